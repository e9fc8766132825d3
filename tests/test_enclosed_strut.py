"""Strut coverage: the band between two edges within a limiting disc."""

import math

import numpy as np
import pytest

import _lirvek
from reference.numpy_kernels import pixel_points
from support import addr, bits, enclosed_strut

NAN = math.nan
ZERO = (0.0, 0.0, 0.0, 0.0)

THIN = ((-0.7, 0, 1, 0), (0.7, 0, 1, 0))
WIDE = ((-5, 0, 1, 0), (5, 0, 1, 0))
WIDE_LONG = ((-5, 0, 10, 0), (5, 0, 10, 0))
SWAPPED = (THIN[1], THIN[0])
OPPOSITE = ((-0.7, 0, 1, 0), (0.7, 0, -1, 0))
WIDE_SWAPPED = (WIDE[1], WIDE[0])
WIDE_OPPOSITE = ((-5, 0, 1, 0), (5, 0, -1, 0))
ALONG_X_UP = ((0, -0.7, 0, -1), (0, 0.7, 0, -1))
ALONG_X_DOWN = ((0, -0.7, 0, 1), (0, 0.7, 0, 1))
HIGH = ((-0.7, 20, 1, 0), (0.7, 20, 1, 0))

# (length, edges, pixel centre, expected): unit Jacobian (sigma = 1)
CASES = [
    (100, THIN, (0, 0), 1.0),
    (100, THIN, (-0.5, 0), 0.7),
    (100, THIN, (0.7, 0), 0.5),
    (100, THIN, (1.0, 0), 0.2),
    (100, THIN, (-1.5, 0), 0.0),
    (100, SWAPPED, (0, 0), -1.0),
    (100, OPPOSITE, (0, 0), 0.0),
    (100, OPPOSITE, (1.5, 0), 1.0),
    (100, OPPOSITE, (-1.5, 0), -1.0),
    (100, ALONG_X_UP, (0, 0), 1.0),
    (100, ALONG_X_DOWN, (0, 0), -1.0),
    # wide band: pixels 2 sigma or more from both edges take their centre's side
    (100, WIDE, (0, 0), 1.0),
    (100, WIDE, (-3, 0), 1.0),
    (100, WIDE, (-3.001, 0), 1.0),
    (100, WIDE, (3.5, 0), 1.0),
    (100, WIDE, (4.8, 0), 0.7),
    (100, WIDE, (5.3, 0), 0.2),
    (100, WIDE, (-5.3, 0), 0.2),
    (100, WIDE, (-8, 0), 0.0),
    (100, WIDE, (9, 0), 0.0),
    (100, WIDE_LONG, (-3.5, 0), 1.0),
    (100, WIDE_LONG, (-4.9, 0), 0.6),  # within the narrowed range 2 sigma / 10
    (100, WIDE_SWAPPED, (0, 0), -1.0),
    (100, WIDE_OPPOSITE, (0, 0), 0.0),
    (100, WIDE_OPPOSITE, (8, 0), 1.0),
    (100, WIDE_OPPOSITE, (-8, 0), -1.0),
    # limiting disc about the anchors' midpoint; its circle itself is outside
    (10, THIN, (0, 5), 0.0),
    (10, THIN, (0, 4.999), 1.0),
    (-10, THIN, (0, 4.999), 1.0),
    (100, HIGH, (0, 0), 1.0),
    (10, HIGH, (0, 0), 0.0),
    (0, THIN, (0, 0), 0.0),
    (NAN, THIN, (0, 0), 1.0),
]


@pytest.mark.parametrize("length, edges, centre, expected", CASES)
def test_worked_values(length, edges, centre, expected):
    got = enclosed_strut(length, *edges, x=centre[0], y=centre[1])
    assert got == pytest.approx(expected, abs=1e-15)


@pytest.mark.parametrize("x, expected", [(0.0, 1.0), (0.69, 1.0), (0.71, 0.0), (-2.0, 0.0), (NAN, 0.0)])
def test_zero_jacobian_takes_the_centres_side(x, expected):
    assert enclosed_strut(100, *THIN, x=x, jac=ZERO) == expected


def band_fraction(edge_lo, width, angle, x, y, jac, k=300):
    """Supersampled share of the pixel inside {edge_lo < n.(X, Y) < edge_lo + width}."""
    X, Y = pixel_points(x, y, jac, k)
    proj = X * math.cos(angle) + Y * math.sin(angle)
    return np.mean((proj > edge_lo) & (proj < edge_lo + width))


@pytest.mark.parametrize("width", [0.4, 1.3, 6.0])
def test_band_fraction_matches_true_area(width):
    rng = np.random.default_rng(int(width * 10))
    jac = (1.0, 0.1, -0.05, 0.95)
    for _ in range(40):
        angle = rng.uniform(0, 2 * np.pi)
        c, s = math.cos(angle), math.sin(angle)
        lo = rng.uniform(-1, 1)
        # unit side coefficients: covered side a*(X-x0) - b*(Y-y0) > 0 is n.X > lo
        e1 = (lo * c, lo * s, c, -s)
        e2 = ((lo + width) * c, (lo + width) * s, c, -s)
        t = rng.uniform(-3, 3)
        off = rng.uniform(-2, width + 2)
        x, y = (lo + off) * c - t * s, (lo + off) * s + t * c
        got = enclosed_strut(100, e1, e2, x=x, y=y, jac=jac)
        assert got == pytest.approx(band_fraction(lo, width, angle, x, y, jac), abs=0.01)


def realistic_pixels(n, rng):
    x = rng.uniform(-8, 8, n)
    y = rng.uniform(-8, 8, n)
    u, v = x + 400.0, y - 30.0
    jac = (rng.uniform(0.8, 1.2, n), rng.uniform(-0.1, 0.1, n),
           rng.uniform(-0.1, 0.1, n), rng.uniform(0.8, 1.2, n))
    return x, y, u, v, jac


STRUT = (12.0, -0.8, 0.3, 0.6, 0.8, 1.6, -0.9, 0.6, 0.8)  # length, edge 1, edge 2


def test_array_form_equals_kernel_element_by_element():
    rng = np.random.default_rng(6)
    x, y, u, v, jac = realistic_pixels(500, rng)
    y[::23] = NAN
    edges = (STRUT[1:5], STRUT[5:])
    whole = enclosed_strut(STRUT[0], *edges, x=x, y=y, u=u, v=v, jac=jac)
    alone = [enclosed_strut(STRUT[0], *edges, x=x[i], y=y[i], u=u[i], v=v[i],
                            jac=tuple(j[i] for j in jac)) for i in range(x.size)]
    assert np.array_equal(bits(whole), bits(np.array(alone)))
    assert {0.0, 1.0} <= set(whole) and np.any((whole > 0) & (whole < 1))


@pytest.mark.parametrize("alias", range(8))
def test_out_may_be_any_input(alias):
    rng = np.random.default_rng(8)
    x, y, u, v, jac = realistic_pixels(203, rng)
    want = enclosed_strut(STRUT[0], STRUT[1:5], STRUT[5:], x=x, y=y, u=u, v=v, jac=jac)
    shared = [a.copy() for a in (u, v, x, y, *jac)]
    _lirvek.enclosed_strut(*map(addr, shared[:4]), *STRUT, *map(addr, shared[4:]),
                           addr(shared[alias]), 203)
    assert np.array_equal(bits(shared[alias]), bits(want))


def test_element_count_zero_reads_and_writes_nothing():
    out = np.full(2, 9.0)
    _lirvek.enclosed_strut(0, 0, 0, 0, *STRUT, 0, 0, 0, 0, addr(out), 0)
    assert np.array_equal(out, [9.0, 9.0])
