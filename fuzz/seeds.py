"""Writes the seed corpus fuzz/corpus/<target>/ in the byte format that
fuzz/common.h reads: python3 fuzz/seeds.py (from the worktree root).

Each seed is a known case (lines through and along pixel edges, the disc's
rim and centre, a small disc on pixel centres, a strut's band and limiting disc, polygons through grid
points, rings on pixel corners that cross themselves and each other, exact discs tangent to pixel
edges on decimal grids) or one with NaN, infinities, subnormals and aliased output.
"""

import math
import pathlib
import struct

INF, NAN = math.inf, math.nan
IDENTITY = [1.0, 0.0, 0.0, 1.0]


def real(x):
    s = x * 64
    if math.isfinite(x) and s == int(s) and -32768 <= s < 32768:
        return bytes([0]) + struct.pack("<h", int(s))
    return bytes([7]) + struct.pack("<d", x)


def reals(xs):
    return b"".join(real(x) for x in xs)


def arrays(columns, out_init=-7.0, alias=None, pad=0):
    """columns: one list per input array, all of length n.  alias: (input
    index, offset) for an output sharing a block with that input.  pad:
    doubles between each block's 64-byte aligned start and its first
    element (0 to 7)."""
    n = len(columns[0])
    head = bytes([n])
    pads = bytes([pad + 8 if pad else 0])
    if n == 0:
        return head + pads * (len(columns) + 1)
    if alias is None:
        return (head + bytes([1]) + pads * (len(columns) + 1)
                + b"".join(reals(c) for c in columns) + reals([out_init] * n))
    j, shift = alias
    head += bytes([0, j, shift + n - 1]) + pads * len(columns)
    body = b""
    for i, c in enumerate(columns):
        if i == j:
            pad = [out_init] * abs(shift)
            c = (c + pad) if shift > 0 else (pad + c)
        body += reals(c)
    return head + body


def pixels(xs, ys=None, us=None, vs=None, jac=None):
    n = len(xs)
    ys = ys or [0.0] * n
    us = us or [0.0] * n
    vs = vs or [0.0] * n
    jac = jac or [IDENTITY] * n
    return xs, ys, us, vs, [[j[k] for j in jac] for k in range(4)]


def seeds():
    odd_jac = [[1.0, 0.0, 0.0, 1.0], [1, 1, 0, 1], [2, 0, 0, 2], [0, -1, 1, 0],
               [1, 0, 0, 0], [0, 0, 0, 0], [NAN, 0, 0, 1], [1e-300, 0, 0, 1e-300],
               [5e-324, 0, 0, 1], [INF, 0, 0, 1]]
    x, y, u, v, j = pixels([0.0, -0.25, -0.5, 0.75, 1.0, -1.0, 2.0, 0.5, NAN, -0.0],
                           us=[0, 0, 2.0**52, 100.5, 0, 0, 0, 0, 0, 0], jac=odd_jac)
    pf = {
        "through_centre": reals([0, 0, 1, -1]) + arrays([x, y, u, v, *j]),
        "far_edge": reals([2.5, 0, -1, 0]) + arrays(list(pixels([2.0, 2.0 - 2**-40, 2.0 + 2**-40])[:4]) + pixels([0, 0, 0])[4]),
        "nan_line": reals([NAN, 0, 1, 0]) + arrays([x, y, u, v, *j], pad=1),
        "aliased": reals([0.25, 0, -1, 0]) + arrays([x, y, u, v, *j], alias=(0, 0)),
        "overlap": reals([0.1, 0.2, 1, -0.5]) + arrays([x, y, u, v, *j], alias=(4, 3)),
        "empty": reals([0, 0, 1, 0]) + bytes([0]),
    }
    lines = [[0, 0.25, 0.5, 1.25, -1, 0.1, 0.4, 1.5, 0, 2.5],
             [0, 0, 0, 0, 0, 0.2, 0, 0, 0.25, 0],
             [1, -1, 1, 1, 1, 1, 2, -1, 0, -1],
             [0, 0, -1, -1, -1, -0.5, -1, 0, 1, 0]]
    xl, yl, ul, vl, jl = pixels([0, 0, 0, 0, 0, 0, 0, 2, 0, 2])
    pfl = {
        "cases": arrays(lines + [xl, yl, ul, vl, *jl]),
        "odd_pixels": arrays(lines + [x, y, u, v, *j], pad=3),
        "aliased_b": arrays(lines + [xl, yl, ul, vl, *jl], alias=(3, 0)),
        "overlap_back": arrays(lines + [xl, yl, ul, vl, *jl], alias=(11, -2)),
        "empty": bytes([0]),
    }
    cx = [0.79, 0.81, 0.0, 5.0, 6.0, 100.5, -99.0, 0.0, NAN, 1e300]
    cc, cy0, cu, cv, cj = pixels(cx, jac=[IDENTITY] * 8 + [odd_jac[1], odd_jac[5]])
    ec = {
        "small_disc": reals([0, 0, 0.2]) + arrays([cu, cv, cc, cy0, *cj]),
        "rim": reals([0, 0, 100]) + arrays([cu, cv, cc, cy0, *cj], pad=1),
        "at_centre": reals([0, 0, 1]) + arrays([cu, cv, [0.0] * 10, cy0, *cj]),
        "negative_r": reals([0, 0, -5]) + arrays([cu, cv, cc, cy0, *cj], alias=(2, 0)),
        "nan_r": reals([0, 0, NAN]) + arrays([cu, cv, cc, cy0, *[c[:] for c in cj]], alias=(7, 1)),
        # centred on every pixel centre, smaller than most pixels: its area
        # over theirs, at most 1, beside pixels a little off the centre
        "centred_small": reals([0, 0, 0.45]) + arrays([cu, cv, [0, 0, 0, 0, 0, 0, 0, 0, 2**-40, 0], cy0, *j]),
    }
    sx = [0.0, -0.5, 0.7, 1.0, -1.5, -3.0, -3.001, 3.5, 4.8, 5.3]
    sc, sy, su, sv, sj = pixels(sx)
    es = {
        "thin": reals([100, -0.7, 0, 1, 0, 0.7, 0, 1, 0]) + arrays([su, sv, sc, sy, *sj]),
        "wide": reals([100, -5, 0, 1, 0, 5, 0, 1, 0]) + arrays([su, sv, sc, sy, *sj], pad=5),
        "opposite": reals([100, -0.7, 0, 1, 0, 0.7, 0, -1, 0]) + arrays([su, sv, sc, sy, *sj], alias=(2, 0)),
        "limit": reals([10, 0, -0.7, 0, -1, 0, 0.7, 0, -1]) + arrays([su, sv, [0.0] * 10, [5, 4.999, -5, 0, 0, 0, 0, 0, 0, 0], *sj]),
        "nan_length": reals([NAN, -0.7, 0, 10, 0, 0.7, 0, 10, 0]) + arrays([su, sv, sc, sy, *sj], alias=(4, -3)),
    }

    def poly(vertices, gx, gy, ascending=False):
        b = bytes([len(vertices), len(gx), len(gy)])
        b += b"".join(real(px) + real(py) for px, py in vertices)
        b += bytes([0])  # columns as given (not the generated ascending run)
        b += reals([0]) + b"".join(real(g) + bytes([0]) for g in gx)
        return b + reals(gy)

    cols = [-0.5, 0, 0.5, 1, 1.5]
    comb = []
    for i in range(20):
        comb += [(i + 0.1, 0), (i + 0.1, 2), (i + 0.6, 2), (i + 0.6, 0)]
    comb += [(19.9, -1), (-0.5, -1)]
    pg = {
        "square": poly([(0, 0), (1, 0), (1, 1), (0, 1)], cols, cols),
        "triangle_apex": poly([(0, 0), (4, 0), (2, 2)], [0.5, 1.5, 2.5, 3.5], [0, 1, 2]),
        "diamond": poly([(1, 0), (2, 1), (1, 2), (0, 1)], [-0.5, 0, 0.5, 1, 1.5, 2, 2.5], [1]),
        "nan_vertex": poly([(0, 0), (2, 0), (NAN, 2), (0, 2)], [-0.5, 0.5, NAN, 1.5, 2.5], [1, NAN]),
        "descending": poly([(0, 0), (1, 0), (1, 1), (0, 1)], cols[::-1], [0.5]),
        "comb": poly(comb[:48], [0.25 + 0.5 * k for k in range(40)], [1, 0.5]),
    }
    def rings(rs, rule=0, split=(3, 5)):
        """fuzz/polygon.cpp's bytes: vertices on the quarter grid from -2."""
        b = bytes([len(rs) - 1])
        for ring in rs:
            b += bytes([len(ring) - 1])
            for x, y in ring:
                b += bytes([int((x + 2) * 4), 1, int((y + 2) * 4), 1])
        return b + bytes([rule, *split])

    pc = {
        "corners": rings([[(-0.5, -0.5), (3.5, -0.5), (3.5, 2.5), (-0.5, 2.5)]]),
        "bowtie": rings([[(0.5, 0.75), (5.5, 5.25), (5.5, 0.5), (0.5, 6.0)]], rule=1),
        "star": rings([[(3, 0), (5, 6), (0, 2), (6, 2), (1, 6)]], rule=1, split=(8, 0)),
        "overlap": rings([[(0, 0), (4, 0), (4, 4), (0, 4)], [(2, 1), (6, 1), (6, 5), (2, 5)]]),
        "in_a_pixel": rings([[(2.25, 2.25), (2.75, 2.75), (2.75, 2.25), (2.25, 2.75)]]),
    }
    def disc(step, angle=0, shear=4, stretch=0, cu=(8, 2), cv=(8, 2), du=(24, 2), dv=None,
             ulps=(0,), uniform=1):
        """fuzz/exact_disc.cpp's bytes: indices into its steps, angles and
        half-pixel offsets (value, then how it is moved: 2 not at all)."""
        b = bytes([step, angle, shear, stretch, *cu, *cv, *du])
        b += bytes([1]) if dv is None else bytes([0, *dv])
        return b + bytes([*ulps, uniform])

    ed = {
        # the unit disc on 0.1 pixels, centre on a corner: tangent at corners
        "decimal_tangent": disc(0, cu=(9, 2), cv=(9, 2), du=(44, 2)),
        "rotated_sheared": disc(2, angle=5, shear=6, stretch=1, du=(40, 2), dv=(30, 2)),
        "ulps_off": disc(4, du=(48, 0, 3, 1, 0, 1), ulps=(2, 1, 0), uniform=0),
    }
    return {"pixel_frac": pf, "pixel_frac_lines": pfl, "enclosed_circle": ec,
            "enclosed_strut": es, "poly_grid_contains": pg, "polygon": pc, "exact_disc": ed}


if __name__ == "__main__":
    root = pathlib.Path(__file__).parent / "corpus"
    for target, files in seeds().items():
        (root / target).mkdir(parents=True, exist_ok=True)
        for name, data in files.items():
            (root / target / name).write_bytes(data)
