"""What several test files use: the raw _lirvek functions called with
arrays (they take addresses; these helpers own the arrays for the duration
of the call, so a test can think in values), bit comparisons, frames of
every kind, the engine run in given tiles, and a test module run again
under another dispatch target.
"""

import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import _lirvek
from lirvek import PixelFrame

HERE = Path(__file__).resolve().parent
VECTOR_TARGETS = ["sse2", "sse4", "avx2", "avx512"]

IDENTITY = (1.0, 0.0, 0.0, 1.0)  # dxdu, dxdv, dydu, dydv


def f64(values, n=None):
    """A fresh C-contiguous float64 array (a scalar is repeated n times)."""
    a = np.asarray(values, dtype=np.float64)
    if a.ndim == 0:
        a = np.full(1 if n is None else n, float(a))
    return np.ascontiguousarray(a)


def unit(a, b):
    """Side coefficients (a, b) scaled to unit length, as the package passes
    them to the raw functions (for lengths far from overflow)."""
    length = np.hypot(a, b)
    return a / length, b / length


def addr(a):
    """The address of an array's first element, as the raw functions take it."""
    return a.ctypes.data


def pixel_arrays(n, x=0.0, y=0.0, u=0.0, v=0.0, jac=IDENTITY):
    """x, y, u, v, dxdu, dxdv, dydu, dydv as float arrays of length n."""
    return [f64(c, n) for c in (x, y, u, v, *jac)]


def pixel_frac(x0, y0, a, b, x=0.0, y=0.0, u=0.0, v=0.0, jac=IDENTITY):
    """Single-line form; per-pixel values may be arrays of one length."""
    n = np.broadcast(*map(np.asarray, (x, y, u, v, *jac))).size
    px = pixel_arrays(n, x, y, u, v, jac)
    out = np.full(n, -7.0)
    _lirvek.pixel_frac(float(x0), float(y0), float(a), float(b),
                       *map(addr, px), addr(out), n)
    return out if n > 1 else out[0]


def pixel_frac_lines(x0, y0, a, b, x=0.0, y=0.0, u=0.0, v=0.0, jac=IDENTITY):
    """Per-pixel-line form; every argument may be an array of one length."""
    n = np.broadcast(*map(np.asarray, (x0, y0, a, b, x, y, u, v, *jac))).size
    lines = [f64(c, n) for c in (x0, y0, a, b)]
    px = pixel_arrays(n, x, y, u, v, jac)
    out = np.full(n, -7.0)
    _lirvek.pixel_frac(*map(addr, lines), *map(addr, px), addr(out), n)
    return out if n > 1 else out[0]


def enclosed_circle(cx, cy, r, x=0.0, y=0.0, u=0.0, v=0.0, jac=IDENTITY):
    n = np.broadcast(*map(np.asarray, (x, y, u, v, *jac))).size
    xs, ys, us, vs, *js = pixel_arrays(n, x, y, u, v, jac)
    out = np.full(n, -7.0)
    _lirvek.enclosed_circle(addr(us), addr(vs), addr(xs), addr(ys),
                            float(cx), float(cy), float(r),
                            *map(addr, js), addr(out), n)
    return out if n > 1 else out[0]


def enclosed_strut(length, edge1, edge2, x=0.0, y=0.0, u=0.0, v=0.0,
                   jac=IDENTITY):
    """edge1, edge2: (anchor x, anchor y, a, b)."""
    n = np.broadcast(*map(np.asarray, (x, y, u, v, *jac))).size
    xs, ys, us, vs, *js = pixel_arrays(n, x, y, u, v, jac)
    out = np.full(n, -7.0)
    _lirvek.enclosed_strut(addr(us), addr(vs), addr(xs), addr(ys),
                           float(length), *map(float, edge1), *map(float, edge2),
                           *map(addr, js), addr(out), n)
    return out if n > 1 else out[0]


def poly_grid_contains(px, py, gx, gy, fill=0xAB):
    """The mask as a (len(gy), len(gx)) uint8 array, prefilled with `fill`."""
    px, py, gx, gy = f64(px), f64(py), f64(gx), f64(gy)
    assert px.size == py.size
    out = np.full((gy.size, gx.size), fill, dtype=np.uint8)
    _lirvek.poly_grid_contains(addr(px), addr(py), px.size, addr(gx), addr(gy),
                               addr(out), gx.size, gy.size)
    return out


def bits(a):
    """The bit patterns of float64 (or float32) values, for exact comparisons
    that see -0 and NaN; a mask's bytes as they are."""
    a = np.asarray(a)
    if a.dtype == np.float32:
        return a.view(np.uint32)
    if a.dtype == np.uint8:
        return a
    return np.asarray(a, dtype=np.float64).view(np.uint64)


def same_bits(a, b):
    """Equal shapes, dtypes and bits."""
    a, b = np.asarray(a), np.asarray(b)
    return a.shape == b.shape and a.dtype == b.dtype and bool((bits(a) == bits(b)).all())


def engine(shape, frame, threads=1, tile=(3, 7), dtype=np.float64):
    """The engine's program of a shape run on the frame in the given tiles,
    into an image prefilled with -7."""
    from lirvek import _render, _shapes
    out = np.full(frame.shape, -7.0, dtype)
    _render.run(_shapes.program(shape, frame.shape), frame, out, threads, tile)
    return out


def distorted_arrays(shape, scale=0.3):
    """u, v, x, y and a Jacobian that varies from pixel to pixel: a grid of
    about `scale` units a pixel about the origin, bent and sheared."""
    rng = np.random.default_rng(list(shape))
    v, u = np.indices(shape, dtype=np.float64)
    s = scale / 0.3
    return dict(u=u, v=v, x=0.3 * s * (u - shape[1] / 2) + 0.002 * s * v * v,
                y=0.32 * s * (v - shape[0] / 2) + 0.01 * s * u,
                dxdu=s * (0.3 + 0.02 * rng.random(shape)),
                dxdv=s * 0.01 * rng.standard_normal(shape),
                dydu=s * 0.01 * rng.standard_normal(shape),
                dydv=s * (0.32 + 0.02 * rng.random(shape)))


# ---- frames of every kind ----------------------------------------------------------

X_COEFFS = np.array([[-3.3, 0.21, 1e-4], [0.98, 2e-4, -1e-7], [1e-4, 3e-7, 0.0],
                     [-2e-7, 0.0, 0.0]])
Y_COEFFS = np.array([[-2.1, 1.02, -3e-4, 2e-7], [0.03, 1e-4, 0.0, 0.0]])


def barrel(u, v):
    s = 1 + 1e-4 * ((u - 20) ** 2 + (v - 15) ** 2)
    return 0.3 * (u - 20) * s, 0.31 * (v - 15) * s + 0.01 * u


def barrel_jacobian(u, v):
    return ((0.3 + 0.0 * u, 0.01 + 0.0 * v), (0.02 + 0.0 * u, 0.31 + 0.0 * v))


def make_frame(kind, shape):
    """A frame of the given kind and shape, about the origin at about 0.3 units a
    pixel, with rims and edges of the tests' shapes crossing it."""
    rows, cols = shape
    if kind == "affine":
        return PixelFrame.from_affine(shape, origin=(-0.3 * cols / 2 + 0.013, -0.29 * rows / 2),
                                      jacobian=((0.3, 0.021), (-0.017, 0.29)))
    if kind == "unit":  # pixel centres on integers: rims and edges through them
        return PixelFrame.from_affine(shape, origin=(-(cols // 2), -(rows // 2)))
    if kind == "singular":  # a zero determinant: NaN coverages to compose
        return PixelFrame.from_affine(shape, origin=(-3.0, -2.0), jacobian=((0.3, 0.0), (0.0, 0.0)))
    if kind == "polynomial":
        return PixelFrame.from_polynomial(shape, X_COEFFS * [[1], [0.3], [1], [1]], Y_COEFFS * 0.3)
    if kind == "arrays":
        return PixelFrame(**distorted_arrays(shape))
    if kind == "window":  # an arrays window: rows strided in memory
        whole = PixelFrame(**distorted_arrays((shape[0] + 3, shape[1] + 5)))
        return whole[2:2 + shape[0], 3:3 + shape[1]]
    if kind == "mapping":
        return PixelFrame.from_mapping(shape, barrel)
    if kind == "mapping-jacobian":
        return PixelFrame.from_mapping(shape, barrel, jacobian=barrel_jacobian)
    raise ValueError(kind)


# ---- dispatch targets: chosen once per process -----------------------------------

def on_target(target, module, statement, *args):
    """Run `statement` (Python, the test module `module` imported as t, its
    string arguments in sys.argv[2:]) in a fresh interpreter under
    LIRVEK_TARGET=target; returns the target that ran and the lines the
    statement printed."""
    env = dict(os.environ, LIRVEK_TARGET=target)
    code = (f"import sys; sys.path.insert(0, sys.argv[1]); import {module} as t; "
            f"from lirvek import _engine; print(_engine.simd_target()); {statement}")
    done = subprocess.run([sys.executable, "-c", code, str(HERE), *map(str, args)], env=env,
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    ran, *lines = done.stdout.splitlines()
    return ran, lines


def every_case(frames, shapes, render, sizes=((1, 1), (3, 17), (37, 53))):
    """render(shape, frame) of every shape of shapes(size) on every frame of
    frames(size), by name: what a module's results() returns."""
    return {f"{size} {frame_name} {name}": render(shape, frame)
            for size in sizes for frame_name, frame in frames(size).items()
            for name, shape in shapes(size).items()}


_scalar_results = {}


def results_on_target(target, module, directory):
    """The arrays of `module`.results() computed under `target` (skipped
    where it does not run)."""
    path = Path(directory) / f"{target}.npz"
    ran, _ = on_target(target, module, "import numpy; numpy.savez(sys.argv[2], **t.results())",
                       path)
    if ran != target:
        pytest.skip(f"{target} does not run here (got {ran})")
    return dict(np.load(path))


def differing_from_scalar(target, module, tmp_path_factory):
    """The names of `module`.results() whose arrays under `target` differ in
    any bit from the scalar loops' (computed once per module)."""
    if module not in _scalar_results:
        directory = tmp_path_factory.mktemp(module)
        _scalar_results[module] = results_on_target("scalar", module, directory)
    want = _scalar_results[module]
    got = results_on_target(target, module, tmp_path_factory.mktemp(target))
    return sorted(k for k in got.keys() | want.keys()
                  if k not in got or k not in want or got[k].tobytes() != want[k].tobytes())
