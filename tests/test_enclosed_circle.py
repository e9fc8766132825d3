"""Disc coverage: the inside/outside tests, the tangent-line rim, array form."""

import math

import numpy as np
import pytest

import _lirvek
from reference.numpy_kernels import pixel_points
from support import addr, bits, enclosed_circle

NAN = math.nan
ZERO = (0.0, 0.0, 0.0, 0.0)


# disc (cx, cy, r), pixel keywords, exact result; unit Jacobian, sigma = 1,
# pixel centre at the origin unless given
CASES = [
    # a disc smaller than the pixel is never taken as covering it whole
    ((0.79, 0, 0.2), {}, 0.0),
    ((0.81, 0, 0.2), {}, 0.0),
    # the tests are strict: d exactly r - sigma and r + sigma reach the rim
    ((3.0, 0, 4.0), {}, 1.0),
    ((5.0, 0, 4.0), {}, 0.0),
    ((2.9, 0, 4.0), {}, 1.0),  # inside test
    ((5.1, 0, 4.0), {}, 0.0),  # outside test
    # centre on the pixel centre with r == sigma: no tangent, whole pixel
    ((0.0, 0, 1.0), {}, 1.0),
    ((0.0, 0, 1.0), {"x": 7.0, "u": 3.0}, 0.0),
    # centre on the pixel centre with r < sigma: the disc's area pi r^2 over
    # the pixel's, at most 1 (a centre 1e-12 away takes the rim step: 1 - 1e-12)
    ((0.0, 0, 0.5), {}, math.pi / 4),
    ((0.0, 0, 0.5), {"x": 1e-12}, 0.999999999999),
    ((7.25, -3, 0.5), {"x": 7.25, "y": -3.0}, math.pi / 4),
    ((0.0, 0, 0.9), {}, 1.0),  # pi * 0.81 > 1
    ((0.0, 0, 0.5), {"jac": (2.0, 0.0, 0.0, 2.0)}, math.pi / 16),
    ((0.0, 0, 0.5), {"jac": (1.0, 0.0, 0.0, 0.0)}, 1.0),  # a pixel of no area
    ((0.0, 0, 0.0), {}, 0.0),
    ((0.0, 0, -0.5), {}, 0.0),
    ((0.0, 0, 5e-324), {}, 0.0),  # r * r is 0
    # a negative radius encloses nothing
    ((0.0, 0, -5.0), {}, 0.0),
    ((3.0, 0, -5.0), {}, 0.0),
    ((5.9, 0, -5.0), {}, 0.0),
    ((7.0, 0, -5.0), {}, 0.0),
    # zero Jacobian: only the centre's side of the circle counts
    ((0.5, 0, 1.0), {"jac": ZERO}, 1.0),
    ((2.5, 0, 1.0), {"jac": ZERO}, 0.0),
    # NaN reaches the half-plane kernel, whose comparisons all fail
    ((NAN, 0, 3.0), {}, 0.0),
    ((0.0, 0, NAN), {}, 0.0),
    ((0.0, 0, 3.0), {"jac": (NAN, 0.0, 0.0, 1.0)}, 0.0),
]


@pytest.mark.parametrize("disc, pixel, expected", CASES)
def test_decided_values(disc, pixel, expected):
    assert bits(enclosed_circle(*disc, **pixel)) == bits(expected)


def test_zero_jacobian_centre_on_circle_goes_to_the_rim():
    # the half-plane of a zero map has a zero normal, so the rim step gives 0
    assert enclosed_circle(1.0, 0.0, 1.0, jac=ZERO) == 0.0


def test_rim_is_tangent_half_plane():
    # the pixel at distance 3.5 from the centre of a disc of radius 3.5 + 0.25
    # is cut by the tangent x = 0.25 (for the pixel centred at the origin)
    got = enclosed_circle(-3.5, 0.0, 3.75)
    assert got == 0.75


def supersampled(cx, cy, r, x, y, jac, k=400):
    X, Y = pixel_points(x, y, jac, k)
    return np.mean((X - cx) ** 2 + (Y - cy) ** 2 < r * r)


def test_rim_band_matches_true_area_for_a_large_disc():
    jac = (0.9, 0.15, -0.1, 1.05)
    sigma = 0.5 * (math.hypot(jac[0] + jac[3], jac[1] - jac[2])
                   + math.hypot(jac[0] - jac[3], jac[1] + jac[2]))
    r = 100 * sigma
    rng = np.random.default_rng(2)
    angle = rng.uniform(0, 2 * np.pi, 60)
    dist = r + rng.uniform(-sigma, sigma, 60)
    x, y = dist * np.cos(angle) + 3.0, dist * np.sin(angle) - 1.0
    got = enclosed_circle(3.0, -1.0, r, x=x, y=y, jac=jac)
    for gi, xi, yi in zip(got, x, y):
        assert gi == pytest.approx(supersampled(3.0, -1.0, r, xi, yi, jac), abs=0.01)


def realistic_pixels(n, rng):
    x = rng.uniform(-20, 20, n)
    y = rng.uniform(-20, 20, n)
    u, v = x * 1.01 + 1000.0, y * 0.99 + 500.0
    jac = (np.full(n, 0.99), rng.uniform(-0.05, 0.05, n), rng.uniform(-0.05, 0.05, n),
           np.full(n, 1.02))
    return x, y, u, v, jac


def test_array_form_equals_kernel_element_by_element():
    # each element computed alone must give the same bits as in a long call
    rng = np.random.default_rng(4)
    x, y, u, v, jac = realistic_pixels(400, rng)
    x[::17] = NAN
    whole = enclosed_circle(1.0, -2.0, 12.5, x=x, y=y, u=u, v=v, jac=jac)
    alone = [enclosed_circle(1.0, -2.0, 12.5, x=x[i], y=y[i], u=u[i], v=v[i],
                             jac=tuple(j[i] for j in jac)) for i in range(x.size)]
    assert np.array_equal(bits(whole), bits(np.array(alone)))
    assert 0 < np.mean((whole > 0) & (whole < 1)) < 1  # the rim was exercised


@pytest.mark.parametrize("alias", range(8))
def test_out_may_be_any_input(alias):
    rng = np.random.default_rng(9)
    x, y, u, v, jac = realistic_pixels(301, rng)
    arrays = [u, v, x, y, *jac]
    want = enclosed_circle(1.0, -2.0, 12.5, x=x, y=y, u=u, v=v, jac=jac)
    shared = [a.copy() for a in arrays]
    _lirvek.enclosed_circle(*map(addr, shared[:4]), 1.0, -2.0, 12.5,
                            *map(addr, shared[4:]), addr(shared[alias]), 301)
    assert np.array_equal(bits(shared[alias]), bits(want))


def test_element_count_zero_reads_and_writes_nothing():
    out = np.full(2, 9.0)
    _lirvek.enclosed_circle(0, 0, 0, 0, 0.0, 0.0, 1.0, 0, 0, 0, 0, addr(out), 0)
    assert np.array_equal(out, [9.0, 9.0])
