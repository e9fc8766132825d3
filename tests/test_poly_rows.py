"""poly_grid_contains gives the row-by-row scan's mask, byte for byte.

The module visits rows by ascending y through an edge table and fills runs
between crossings with block fills; the reference (reference.numpy_kernels.even_odd)
is the plain scan: every edge in path order for every row, crossings
inserted at their lower-bound position, then the column walk.  Polygons on a coarse lattice
put vertices exactly on rows and columns; NaN, infinities, signed zeros,
descending or NaN columns and shuffled rows cover the other paths.
"""

import math

import numpy as np
import pytest

from reference.numpy_kernels import even_odd
from support import poly_grid_contains

SPECIAL = [math.nan, math.inf, -math.inf, -0.0, 1e300, -1e300, 5e-324]


def polygon(kind, rng):
    n = int(rng.integers(1, 40))
    if kind == "lattice":  # vertices on rows and columns, repeated points
        px = rng.integers(-2, 12, n) * 0.5
        py = rng.integers(-2, 12, n) * 0.5
    elif kind == "random":
        px, py = rng.uniform(-1, 6, (2, n))
    elif kind == "star":  # self-crossing, many crossings per row
        n = int(rng.integers(5, 80)) | 1
        t = 2 * np.pi * np.arange(n) * (n // 2) / n
        px, py = 2.5 + 3 * np.cos(t), 2.5 + 3 * np.sin(t)
    elif kind == "comb":  # more than 16 crossings on a row
        teeth = int(rng.integers(9, 30))
        px, py = [], []
        for i in range(teeth):
            px += [i * 0.2 + 0.02, i * 0.2 + 0.02, i * 0.2 + 0.12, i * 0.2 + 0.12]
            py += [0, 4, 4, 0]
        px += [teeth * 0.2, -0.1]
        py += [-0.5, -0.5]
    elif kind in ("special", "special-x", "special-y"):
        px = rng.integers(-2, 12, n) * 0.5
        py = rng.integers(-2, 12, n) * 0.5
        for arr in ([px, py] if kind == "special" else
                    [px] if kind == "special-x" else [py]):
            hit = rng.random(n) < 0.15
            arr[hit] = rng.choice(SPECIAL, hit.sum())
    else:
        raise ValueError(kind)
    return list(map(float, px)), list(map(float, py))


def grid(kind, rng):
    nx, ny = int(rng.integers(0, 30)), int(rng.integers(0, 30))
    gx = np.sort(rng.integers(-4, 26, nx) * 0.25).astype(float)
    gy = np.sort(rng.integers(-4, 26, ny) * 0.25).astype(float)
    if kind == "shuffled-rows":
        gy = rng.permutation(gy)
    elif kind == "descending":
        gx = gx[::-1]
    elif kind == "nan-column" and nx:
        gx[rng.integers(0, nx)] = math.nan
    elif kind == "nan-row" and ny:
        gy[rng.integers(0, ny)] = math.nan
    elif kind == "unsorted":
        gx, gy = rng.permutation(gx), rng.permutation(gy)
    elif kind == "signed-zero" and nx:
        gx = np.where(gx == 0, -0.0, gx)
        gx = np.sort(np.append(gx, [0.0, -0.0]))
    elif kind == "infinite" and nx > 1:
        gx[0], gx[-1] = -math.inf, math.inf
        gy = np.append(gy, [math.inf, -math.inf])
    return list(map(float, gx)), list(map(float, gy))


POLYGONS = ["lattice", "random", "star", "comb", "special", "special-x", "special-y"]
GRIDS = ["ascending", "shuffled-rows", "descending", "nan-column", "nan-row",
         "unsorted", "signed-zero", "infinite"]


@pytest.mark.parametrize("grid_kind", GRIDS)
@pytest.mark.parametrize("poly_kind", POLYGONS)
def test_mask_equals_row_scan(poly_kind, grid_kind):
    rng = np.random.default_rng([POLYGONS.index(poly_kind), GRIDS.index(grid_kind)])
    for trial in range(25):
        px, py = polygon(poly_kind, rng)
        gx, gy = grid(grid_kind, rng)
        got = poly_grid_contains(px, py, gx, gy)
        want = even_odd(px, py, gx, gy)
        assert np.array_equal(got, want), (trial, px, py, gx, gy)


@pytest.mark.parametrize("px, py, gx, gy", [
    # a NaN crossing arriving after others: its place in the list depends on
    # the arrival order
    ([0, 2, 2, math.nan, 0], [0, 0, 3, 2, 3], [-0.5, 0.5, 1.5, 2.5], [1, 2, 2.5]),
    ([math.nan, 2, 2, 0, 0], [2, 0, 3, 3, 0], [-0.5, 0.5, 1.5, 2.5], [1, 2, 2.5]),
    ([0, 4, 1, 3, 2, math.nan], [0, 0, 2, 2, 1, 1.5], [0.5 * k for k in range(10)], [0.5, 1, 1.5, 1.75]),
    # crossings equal to column coordinates, and crossings all between two columns
    ([0.1, 0.2, 0.2, 0.3, 0.3, 0.4, 0.4, 0.1], [0, 0, 1, 1, 0, 0, 2, 2],
     [0, 1, 2, 3, 4], [0.5]),
    ([0, 1, 1, 0], [0, 0, 1, 1], [-0.5, 0, 0.5, 1, 1.5], [-0.5, 0, 0.5, 1, 1.5]),
    # an infinite vertex: inf - inf and inf / inf crossings
    ([0, math.inf, 0], [0, 1, 2], [-1, 0, 1, 1e308, math.inf], [0.5, 1, 1.5, math.inf]),
    ([0, 2, 1], [0, 0, math.inf], [-1, 0.5, 1, 1.5, 3], [0, 1, 1e300, math.inf]),
])
def test_awkward_polygons(px, py, gx, gy):
    got = poly_grid_contains(px, py, gx, gy)
    assert np.array_equal(got, even_odd(px, py, gx, gy))


def test_large_polygon_over_a_large_grid():
    """Many crossings per row, vertices on rows, over a grid of 300 x 280."""
    rng = np.random.default_rng(7)
    n = 400
    t = np.sort(rng.uniform(0, 2 * np.pi, n))
    r = 120 * (1 + 0.4 * rng.uniform(-1, 1, n))
    px = list(map(float, np.round(150 + r * np.cos(t))))
    py = list(map(float, np.round(140 + r * np.sin(t))))
    gx = [float(k) for k in range(300)]
    gy = [float(k) for k in range(280)]
    assert np.array_equal(poly_grid_contains(px, py, gx, gy), even_odd(px, py, gx, gy))
