"""The array forms on realistic inputs: the raw call, its numpy counterpart,
and the arrays each one reads, for one image size."""

from dataclasses import dataclass
from typing import Callable

import numpy as np

import _lirvek

from reference import numpy_kernels

from . import scenes

JACOBIAN = ("dxdu", "dxdv", "dydu", "dydv")


@dataclass
class Case:
    form: str  # also the name of the _lirvek function, up to the first space
    n: int
    args: list  # the raw call's arguments before (out, n): floats and arrays
    reference: Callable[[], np.ndarray]  # the numpy implementation
    exact_share: float  # share of pixels that reach the half-plane kernel
    out: np.ndarray = None
    # arrays the kernel reads only for undecided pixels (the disc's and the
    # strut's u and v): not counted in its streaming time
    seldom: tuple = ()

    def __post_init__(self):
        if self.out is None:
            self.out = np.empty(self.n)

    @property
    def inputs(self):
        """The arrays the kernel reads for every pixel, once each."""
        return [a for a in self.args if isinstance(a, np.ndarray)
                and not any(a is b for b in self.seldom)]

    def raw_call(self):
        """The raw _lirvek call writing `out`, with its arguments converted
        beforehand so that only the call itself is timed."""
        fn = getattr(_lirvek, self.form.split()[0])
        args = [a.ctypes.data if isinstance(a, np.ndarray) else float(a)
                for a in self.args] + [self.out.ctypes.data, self.n]
        return lambda: fn(*args)


def cases(side):
    """Every array form over one side x side distorted image."""
    f = scenes.image(side)
    n = side * side
    pix = [f[k] for k in ("x", "y", "u", "v", *JACOBIAN)]  # pixel_frac order
    jac = [f[k] for k in JACOBIAN]
    uvxy = [f[k] for k in ("u", "v", "x", "y")]
    out = np.empty(n)  # shared: the cases run one at a time
    found = []

    ln = scenes.line(side)
    line = [ln["x0"], ln["y0"], ln["a"], ln["b"]]
    found.append(Case("pixel_frac one line", n, line + pix,
                      lambda: numpy_kernels.pixel_frac(*line, *pix), 1.0, out))

    pl = scenes.pixel_lines(f)
    lines = [pl[k] for k in ("x0", "y0", "a", "b")]
    found.append(Case("pixel_frac line per pixel", n, lines + pix,
                      lambda: numpy_kernels.pixel_frac(*lines, *pix), 1.0, out))

    d = scenes.disc(side)
    disc = [d["cx"], d["cy"], d["r"]]
    found.append(Case("enclosed_circle", n, uvxy + disc + jac,
                      lambda: numpy_kernels.enclosed_circle(*uvxy, *disc, *jac),
                      circle_rim_share(f, *disc), out, seldom=(f["u"], f["v"])))

    for kind, width in (("thin", scenes.THIN), ("wide", scenes.wide_width(side))):
        s = scenes.strut(side, width)
        strut = [s[k] for k in ("length", "x1", "y1", "a1", "b1",
                                "x2", "y2", "a2", "b2")]
        found.append(Case(f"enclosed_strut {kind}", n, uvxy + strut + jac,
                          lambda strut=strut: numpy_kernels.enclosed_strut(*uvxy, *strut, *jac),
                          strut_edge_share(f, *strut), out, seldom=(f["u"], f["v"])))
    return found


def disc_grid_case(side):
    """enclosed_circle on an undistorted grid, as photutils' peer sees it."""
    g = scenes.grid_image(side)
    d = scenes.disc(side)
    return Case("enclosed_circle plain grid", side * side,
                [g[k] for k in ("u", "v", "x", "y")] + [d["cx"], d["cy"], d["r"]]
                + [g[k] for k in JACOBIAN], None, 0.0)


def circle_rim_share(f, cx, cy, r):
    """Share of pixels that neither squared-distance test decides."""
    sigma = numpy_kernels.scale_bound(*(f[k] for k in JACOBIAN))
    d2 = (f["x"] - cx) ** 2 + (f["y"] - cy) ** 2
    decided = ((r > sigma) & ((r - sigma) ** 2 > d2)) | (d2 > (sigma + r) ** 2)
    return float(1 - decided.mean())


def strut_edge_share(f, length, x1, y1, a1, b1, x2, y2, a2, b2):
    """Share of pixels inside the limiting disc and within 2 sigma of an edge."""
    sigma = numpy_kernels.scale_bound(*(f[k] for k in JACOBIAN))
    x, y = f["x"], f["y"]
    inside = (x - 0.5 * (x1 + x2)) ** 2 + (y - 0.5 * (y1 + y2)) ** 2 < (0.5 * length) ** 2
    near = (2 * sigma > np.abs((y - y1) * b1 - (x - x1) * a1)) | \
           (2 * sigma > np.abs((y - y2) * b2 - (x - x2) * a2))
    return float((inside & near).mean())


def mismatches(case):
    """Elements where the numpy reference and the module differ (numpy_kernels.differ)."""
    case.out.fill(np.nan)
    case.raw_call()()
    return int(np.count_nonzero(numpy_kernels.differ(case.out, case.reference())))
