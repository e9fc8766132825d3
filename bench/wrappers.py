"""The `lirvek` package's cost over the raw calls.

The frame is built once, outside the timing, as a user would keep it; each
timed call is then the package function with out= the case's output array.
Where `import lirvek` fails, the wrapper rows are reported absent with the
reason.
"""

import importlib

import numpy as np


def package():
    """(module, None) or (None, why it is absent)."""
    try:
        return importlib.import_module("lirvek"), None
    except Exception as e:
        return None, f"import lirvek failed ({type(e).__name__}: {e})"


# Where the side coefficients stand in each form's raw arguments.
SIDES = {"pixel_frac": [(2, 3)], "enclosed_strut": [(7, 8), (11, 12)]}


def _unit_sides(lirvek, case):
    """The package scales side coefficients to unit length before the raw
    call; give the raw call of `case` the same sides, so both compute alike."""
    for ia, ib in SIDES.get(case.form.split()[0], []):
        a, b = case.args[ia], case.args[ib]
        if isinstance(a, np.ndarray):
            a[...], b[...] = lirvek._checks.unit_sides(a, b)
        else:
            case.args[ia], case.args[ib] = lirvek._checks.side("side", (a, b))


def wrapped_call(lirvek, case):
    """(call, None), call being a zero-argument call of the package function
    that computes what case.raw_call() does, writing case.out; or (None, why)."""
    _unit_sides(lirvek, case)
    # A frame is 2-D: the flat arrays as one row (views, nothing copied).
    args = [a.reshape(1, -1) if isinstance(a, np.ndarray) else a for a in case.args]
    out = case.out.reshape(1, -1)
    kind = case.form.split()[0]
    if kind == "pixel_frac":
        x0, y0, a, b, x, y, u, v, *jac = args
    else:
        u, v, x, y, *params = args
        jac, params = params[-4:], params[:-4]
    dxdu, dxdv, dydu, dydv = jac
    try:
        frame = lirvek.PixelFrame(u=u, v=v, x=x, y=y, dxdu=dxdu, dxdv=dxdv,
                                  dydu=dydu, dydv=dydv)
        if kind == "pixel_frac":
            def call():
                lirvek.half_plane(frame, anchor=(x0, y0), side=(a, b), out=out, threads=1)
        elif kind == "enclosed_circle":
            cx, cy, r = params

            def call():
                lirvek.disc(frame, centre=(cx, cy), radius=r, out=out, threads=1)
        elif kind == "enclosed_strut":
            length, x1, y1, a1, b1, x2, y2, a2, b2 = params
            edges = (((x1, y1), (a1, b1)), ((x2, y2), (a2, b2)))

            def call():
                lirvek.strut(frame, edges=edges, length=length, out=out, threads=1)
        else:
            return None, f"no package function for {case.form}"
        call()
    except Exception as e:
        return None, f"lirvek present, call failed ({type(e).__name__}: {e})"
    return call, None
