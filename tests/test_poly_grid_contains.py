"""Polygon mask on a grid: the even-odd rule, boundary conventions, growth."""

import math
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import _lirvek
from reference.numpy_kernels import even_odd
from support import addr, f64, poly_grid_contains

NAN = math.nan

SQUARE = ([0, 1, 1, 0], [0, 0, 1, 1])
TRIANGLE = ([0, 4, 2], [0, 0, 2])
V_SHAPE = ([0, 2, 4], [2, 0, 2])
DIAMOND = ([1, 2, 1, 0], [0, 1, 2, 1])
THIN_RECT = ([0.2, 0.4, 0.4, 0.2], [0, 0, 1, 1])
FOUR_CROSSINGS = ([0.1, 0.2, 0.2, 0.3, 0.3, 0.4, 0.4, 0.1], [0, 0, 1, 1, 0, 0, 2, 2])
TWO_VERTICES = ([1, 1], [0, 2])
GRID5 = [-0.5, 0, 0.5, 1, 1.5]

# (polygon, row y, columns, expected row)
ROWS = [
    # the bottom row and left column are outside, the top and right inside
    (SQUARE, -0.5, GRID5, "00000"),
    (SQUARE, 0.0, GRID5, "00000"),
    (SQUARE, 0.5, GRID5, "00110"),
    (SQUARE, 1.0, GRID5, "00110"),
    (SQUARE, 1.5, GRID5, "00000"),
    (TRIANGLE, 0.0, [0.5, 1.5, 2.5, 3.5], "0000"),
    (TRIANGLE, 1.0, [0.5, 1.5, 2.5, 3.5], "0110"),
    (TRIANGLE, 2.0, [0.5, 1.5, 2.5, 3.5], "0000"),  # two equal crossings at the apex
    (V_SHAPE, 0.0, [-1, 0.5, 2, 2.5, 5], "00000"),  # a local bottom adds none
    (DIAMOND, 1.0, [-0.5, 0, 0.5, 1, 1.5, 2, 2.5], "0011110"),
    # several crossings between neighbouring columns are all consumed
    (THIN_RECT, 0.5, [0, 1, 2, 3], "0000"),
    (FOUR_CROSSINGS, 0.5, [0, 1, 2, 3, 4], "00000"),
    (TWO_VERTICES, 1.0, [0, 1, 2, 3], "0000"),
    (([0.5], [0.5]), 0.5, GRID5, "00000"),
    # descending columns are walked as given
    (SQUARE, 0.5, [1.5, 1, 0.5, 0, -0.5], "00000"),
    # NaN row: no edge crosses it; NaN column: consumes nothing
    (SQUARE, NAN, GRID5, "00000"),
    (SQUARE, 0.5, [-0.5, 0.5, NAN, 1.5], "0110"),
    # NaN vertex y: neither edge at that vertex crosses
    (([0, 2, 2, 0], [0, 0, NAN, 2]), 1.0, [-0.5, 0.5, 1.5, 2.5], "0111"),
    # NaN vertex x: its crossing sorts first and is never consumed
    (([0, 2, NAN, 0], [0, 0, 2, 2]), 1.0, [-0.5, 0.5, 1.5, 2.5], "0111"),
    # a closing vertex repeating the first changes nothing
    (([0, 1, 1, 0, 0], [0, 0, 1, 1, 0]), 0.5, GRID5, "00110"),
]


def row_string(mask):
    return "".join(str(b) for b in mask.ravel())


@pytest.mark.parametrize("polygon, y, columns, expected", ROWS)
def test_worked_rows(polygon, y, columns, expected):
    assert row_string(poly_grid_contains(*polygon, columns, [y])) == expected


def comb(teeth=20):
    xs, ys = [], []
    for i in range(teeth):
        xs += [i + 0.1, i + 0.1, i + 0.6, i + 0.6]
        ys += [0, 2, 2, 0]
    return xs + [teeth - 0.1, -0.5], ys + [-1, -1]


def test_rows_with_more_crossings_than_the_initial_room():
    # 40 crossings per row: the list grows twice, and later rows reuse it
    gx = np.arange(42) * 0.5 + 0.25
    mask = poly_grid_contains(*comb(), gx, [1.0, 0.5, 1.9, -0.5, 1.0])
    teeth = "10" * 20 + "00"
    assert [row_string(r) for r in mask] == [teeth, teeth, teeth, "1" * 40 + "00", teeth]


def test_every_byte_is_written():
    mask = poly_grid_contains(*SQUARE, GRID5, GRID5, fill=0xAB)
    assert set(np.unique(mask)) <= {0, 1}
    mask = poly_grid_contains([], [], GRID5, GRID5, fill=0xAB)
    assert not mask.any()


def test_no_vertices_reads_no_vertex():
    gx, gy = f64(GRID5), f64([0.5, 2.0])
    out = np.full((2, 5), 7, dtype=np.uint8)
    _lirvek.poly_grid_contains(0, 0, 0, addr(gx), addr(gy), addr(out), 5, 2)
    assert not out.any()


@pytest.mark.parametrize("nx, ny", [(0, 3), (3, 0), (0, 0)])
def test_empty_grid_writes_nothing(nx, ny):
    px, py = f64(SQUARE[0]), f64(SQUARE[1])
    gx, gy = f64(GRID5), f64(GRID5)
    out = np.full(8, 7, dtype=np.uint8)
    _lirvek.poly_grid_contains(addr(px), addr(py), 4, addr(gx), addr(gy), addr(out), nx, ny)
    assert np.all(out == 7)


def at_byte_offset(values, offset):
    """A copy of the float array starting `offset` bytes past an 8-byte
    boundary (its buffer kept alive with it) and the copy's address."""
    a = f64(values)
    buf = np.zeros(a.nbytes + 16, dtype=np.uint8)
    start = (-buf.ctypes.data) % 8 + offset
    buf[start: start + a.nbytes] = a.view(np.uint8)
    return buf, buf.ctypes.data + start


@pytest.mark.parametrize("offset", [1, 4, 7])
def test_arrays_at_any_byte_address(offset):
    # element i is at address + 8i whatever the address; the sanitizer run
    # reports any access to them as misaligned doubles
    px, py = comb()
    gx = np.arange(42) * 0.5 + 0.25
    gy = [1.0, 0.5, 1.9, -0.5, 1.0]
    want = poly_grid_contains(px, py, gx, gy)
    placed = [at_byte_offset(a, offset) for a in (px, py, gx, gy)]
    out = np.full(want.shape, 0xAB, dtype=np.uint8)
    _lirvek.poly_grid_contains(placed[0][1], placed[1][1], len(px), placed[2][1],
                               placed[3][1], addr(out), gx.size, len(gy))
    assert np.array_equal(out, want)


@pytest.mark.parametrize("seed", range(6))
def test_random_polygons_follow_the_even_odd_rule(seed):
    rng = np.random.default_rng(seed)
    n = int(rng.integers(3, 40))
    px, py = rng.uniform(-1, 11, n), rng.uniform(-1, 11, n)  # self-crossing in general
    gx = np.sort(rng.uniform(-2, 12, 90))
    gy = rng.uniform(-2, 12, 70)
    assert np.array_equal(poly_grid_contains(px, py, gx, gy), even_odd(px, py, gx, gy))


@pytest.mark.skipif(bool(os.environ.get("LIRVEK_SANITIZED")),
                    reason="the sanitizer runtime aborts on a failed allocation instead of failing it")
def test_memory_exhaustion_raises_and_keeps_finished_rows():
    # A zigzag of millions of edges crossing y = 1, plus a tall spike so that
    # the row y = 5 has two crossings only.  With the address space capped the
    # crossing list cannot grow for row 1: row 0 is complete, rows 1 and 2
    # are left as they were.
    script = textwrap.dedent("""
        import resource, sys
        import numpy as np
        import _lirvek
        n = 4_000_000
        px = np.concatenate([np.arange(n, dtype=float), [n, -1.0]])
        py = np.concatenate([np.where(np.arange(n) % 2, 2.0, 0.0), [10.0, 10.0]])
        gx = np.array([-2.0, 0.0, 1e9])
        gy = np.array([5.0, 1.0, 5.0])
        out = np.full((3, 3), 0xAB, dtype=np.uint8)
        with open("/proc/self/status") as f:
            vm = next(int(l.split()[1]) for l in f if l.startswith("VmSize:")) * 1024
        resource.setrlimit(resource.RLIMIT_AS, (vm + (24 << 20), resource.RLIM_INFINITY))
        try:
            _lirvek.poly_grid_contains(px.ctypes.data, py.ctypes.data, px.size,
                                       gx.ctypes.data, gy.ctypes.data, out.ctypes.data, 3, 3)
        except MemoryError as e:
            print("MemoryError", out.ravel().tolist())
        else:
            print("no error", out.ravel().tolist())
    """)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split(" ", 1)[0] == "MemoryError", run.stdout
    assert run.stdout.strip().endswith(str([0, 1, 0] + [0xAB] * 6))
