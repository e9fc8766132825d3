"""Half-plane fraction of a pixel: worked values, degenerate input, array forms."""

import math

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

import _lirvek
from reference.clipped_pixel import half_plane_fraction
from support import IDENTITY, addr, bits, f64, pixel_arrays, pixel_frac, pixel_frac_lines

NAN = math.nan
SHEAR = (1.0, 1.0, 0.0, 1.0)
SCALE2 = (2.0, 0.0, 0.0, 2.0)
ROTATE = (0.0, -1.0, 1.0, 0.0)
SINGULAR = (1.0, 0.0, 0.0, 0.0)
ZERO = (0.0, 0.0, 0.0, 0.0)

# (anchor x0, y0), (a, b), pixel keywords, exact result
WORKED = [
    # line through the centre, both with and without shear
    ((0, 0), (1, 0), {}, 0.5),
    ((0, 0), (1, 0), {"jac": SHEAR}, 0.5),
    # the minus sign in front of b: (0, 1) covers Y < y0
    ((0.25, 0), (-1, 0), {}, 0.75),
    ((0.25, 0), (1, 0), {}, 0.25),
    ((0, 0.25), (0, 1), {}, 0.75),
    ((0, 0.25), (0, -1), {}, 0.25),
    # (1, -1): mirrored once, then p == q takes the second arrangement
    ((0.5, 0), (1, -1), {}, 0.125),  # far triangle
    ((0.25, 0), (1, -1), {}, 0.28125),
    ((-0.5, 0), (1, -1), {}, 0.875),  # near corner
    ((1.25, 0), (1, -1), {}, 0.0),  # E > 1
    ((1, 0), (1, -1), {}, 0.0),
    ((-1, 0), (1, -1), {}, 1.0),
    ((0.1, 0.2), (1, -0.5), {}, 0.30000000000000004),  # trapezoid
    ((0.4, 0), (2, -1), {}, 0.12249999999999998),  # near corner, first arrangement
    ((-0.6, 0), (2, -1), {}, 0.9775),
    ((0.5, 0), (-1, 0), {"jac": SCALE2}, 0.75),
    ((0.25, 0), (-1, 0), {"jac": ROTATE}, 0.75),
    # a line along the near edge of the pixel centred at (2, 0)
    ((1.5, 0), (-1, 0), {"x": 2.0}, 0.0),
    ((1.5, 0), (1, 0), {"x": 2.0}, 1.0),
    # along the far edge: the slope factor is infinite and E == 1 exactly;
    # the whole pixel is on the low side
    ((2.5, 0), (-1, 0), {"x": 2.0}, 1.0),
    ((2.5, 0), (1, 0), {"x": 2.0}, 0.0),
    ((2.5 + 2.0**-40, 0), (-1, 0), {"x": 2.0}, 1.0),
    ((2.5 - 2.0**-40, 0), (-1, 0), {"x": 2.0}, 1 - 2.0**-40),
    # the anchor's offset is rounded through the pixel coordinate
    ((0.25, 0), (-1, 0), {"u": 2.0**52}, 0.5),
    ((0.25, 0), (-1, 0), {"u": 100.5}, 0.75),
    # degenerate maps: only the complement flag decides
    ((0.3, -7), (1, 0), {"jac": SINGULAR}, 1.0),
    ((0.3, -7), (-1, 0), {"jac": SINGULAR}, 0.0),
    ((5, 5), (1, 0), {"jac": SINGULAR}, 1.0),
    ((0, 0), (1, 0), {"jac": ZERO}, 0.0),
    ((0.2, 0.1), (-1, 2), {"jac": ZERO}, 0.0),
    # zero normal: the covered side is empty
    ((0, 0), (0, 0), {}, 0.0),
    ((3, -2), (0, 0), {"x": 3.0}, 0.0),
    # NaN in the normal gives 0; NaN in the anchor leaves only the flag
    ((0, 0), (NAN, 0), {}, 0.0),
    ((NAN, 0), (-1, 0), {}, 0.0),
    ((NAN, 0), (1, 0), {}, 1.0),
    ((0, 0), (1, 0), {"jac": (NAN, 0.0, 0.0, 1.0)}, 0.0),
]


@pytest.mark.parametrize("anchor, coeffs, pixel, expected", WORKED)
def test_worked_values_exact_in_both_forms(anchor, coeffs, pixel, expected):
    single = pixel_frac(*anchor, *coeffs, **pixel)
    per_line = pixel_frac_lines(*anchor, *coeffs, **pixel)
    assert bits(single) == bits(expected)
    assert bits(per_line) == bits(expected)


def test_coefficient_length_does_not_matter():
    rng = np.random.default_rng(1)
    x = rng.uniform(-1, 1, 200)
    y = rng.uniform(-1, 1, 200)
    unit = pixel_frac(0.1, 0.2, 0.6, -0.8, x=x, y=y)
    long = pixel_frac(0.1, 0.2, 6.0, -8.0, x=x, y=y)
    np.testing.assert_allclose(unit, long, rtol=0, atol=1e-15)


def test_random_lines_and_maps_match_clipped_area():
    rng = np.random.default_rng(7)
    for _ in range(300):
        jac = tuple(rng.uniform(-1.5, 1.5, 4))
        if abs(jac[0] * jac[3] - jac[1] * jac[2]) < 0.2:
            continue
        x0, y0, x, y = rng.uniform(-1.5, 1.5, 4)
        a, b = rng.normal(size=2)
        got = pixel_frac(x0, y0, a, b, x=x, y=y, u=3.0, v=-2.0, jac=jac)
        want = half_plane_fraction(x0, y0, a, b, x, y, jac)
        assert got == pytest.approx(want, abs=1e-12), (x0, y0, a, b, x, y, jac)


@settings(max_examples=400, deadline=None)
@given(st.lists(st.floats(allow_nan=False, allow_infinity=False), min_size=12, max_size=12))
def test_finite_inputs_never_give_nan(values):
    # the one 0 * inf of the far-triangle formula is decided as a whole pixel
    x0, y0, a, b, x, y, u, v, *jac = values
    assert not math.isnan(pixel_frac(x0, y0, a, b, x=x, y=y, u=u, v=v, jac=tuple(jac)))


def random_pixels(rng, n):
    """Pixels with a mix of ordinary and awkward values."""
    cols = [rng.normal(scale=s, size=n) for s in (3, 3, 50, 50, 1, 0.3, 0.3, 1)]
    special = np.array([0.0, -0.0, np.inf, -np.inf, np.nan, 5e-324, 1e300, 0.5])
    for c in cols:
        pick = rng.random(n) < 0.05
        c[pick] = rng.choice(special, pick.sum())
    return cols


def test_single_line_form_equals_per_pixel_form_fed_constants():
    rng = np.random.default_rng(3)
    n = 5000
    px = random_pixels(rng, n)
    for x0, y0, a, b in [(0.3, -0.2, 0.6, 0.8), (0.0, 0.0, -1.0, 0.0),
                         (1e10, -3.0, 1e-300, 2.0), (np.nan, 0.0, 1.0, 1.0)]:
        single = np.empty(n)
        _lirvek.pixel_frac(x0, y0, a, b, *map(addr, px), addr(single), n)
        lines = [f64(c, n) for c in (x0, y0, a, b)]
        per_line = np.empty(n)
        _lirvek.pixel_frac(*map(addr, lines), *map(addr, px), addr(per_line), n)
        # NaN results must agree as NaN; everything else to the bit
        assert np.array_equal(np.isnan(single), np.isnan(per_line))
        ok = ~np.isnan(single)
        assert np.array_equal(bits(single[ok]), bits(per_line[ok]))


def test_element_count_zero_reads_and_writes_nothing():
    out = np.full(3, 9.0)
    # address 0 for every input: any read would crash
    _lirvek.pixel_frac(0.0, 0.0, 1.0, 0.0, *[0] * 8, addr(out), 0)
    _lirvek.pixel_frac(*[0] * 12, addr(out), 0)
    assert np.array_equal(out, [9.0, 9.0, 9.0])


@pytest.fixture(scope="module")
def mixed_pixels():
    rng = np.random.default_rng(5)
    n = 257
    return [rng.normal(size=n) for _ in range(4)], random_pixels(rng, n)


@pytest.mark.parametrize("alias", range(8))
def test_out_may_be_any_input_of_the_single_line_form(mixed_pixels, alias):
    _, px = mixed_pixels
    n = px[0].size
    want = np.empty(n)
    _lirvek.pixel_frac(0.1, 0.2, 1.0, -0.5, *map(addr, px), addr(want), n)
    shared = [c.copy() for c in px]
    _lirvek.pixel_frac(0.1, 0.2, 1.0, -0.5, *map(addr, shared), addr(shared[alias]), n)
    assert np.array_equal(bits(shared[alias]), bits(want))


@pytest.mark.parametrize("alias", range(12))
def test_out_may_be_any_input_of_the_per_pixel_line_form(mixed_pixels, alias):
    lines, px = mixed_pixels
    n = px[0].size
    want = np.empty(n)
    _lirvek.pixel_frac(*map(addr, lines + px), addr(want), n)
    shared = [c.copy() for c in lines + px]
    _lirvek.pixel_frac(*map(addr, shared), addr(shared[alias]), n)
    assert np.array_equal(bits(shared[alias]), bits(want))


def test_only_out_is_written():
    rng = np.random.default_rng(11)
    n = 64
    px = random_pixels(rng, n)
    before = [c.copy() for c in px]
    out = np.empty(n + 2)
    out[[0, -1]] = 42.0
    view = out[1:-1]
    _lirvek.pixel_frac(0.1, 0.2, 1.0, -0.5, *map(addr, px), addr(view), n)
    assert out[0] == 42.0 and out[-1] == 42.0
    for c, b in zip(px, before):
        assert np.array_equal(bits(c), bits(b))
