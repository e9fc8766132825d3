"""Properties of the coverage fractions and the polygon mask, checked against
independent computations: exact clipping of the pixel square, the exact area
of a disc within the pixel's parallelogram, and a per-point even-odd count.
"""

import math
from fractions import Fraction

import numpy as np
import pytest
from hypothesis import assume, given, settings
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp

import _lirvek
from reference.clipped_pixel import SQUARE, area, clip, half_plane_fraction, side
from reference.numpy_kernels import even_odd, same
from support import (addr, bits, enclosed_circle, enclosed_strut, pixel_frac, pixel_frac_lines,
                     poly_grid_contains)

# ---- independent geometry ----------------------------------------------------

def disc_in_triangle(p, q, r):
    """Signed area of the disc of radius r about the origin within the
    triangle (origin, p, q)."""
    dx, dy = q[0] - p[0], q[1] - p[1]
    qa = dx * dx + dy * dy
    qb = 2 * (p[0] * dx + p[1] * dy)
    qc = p[0] * p[0] + p[1] * p[1] - r * r
    ts = [0.0, 1.0]
    disc = qb * qb - 4 * qa * qc
    if qa > 0 and disc > 0:
        root = math.sqrt(disc)
        ts += [t for t in ((-qb - root) / (2 * qa), (-qb + root) / (2 * qa)) if 0 < t < 1]
    ts.sort()
    total = 0.0
    for t0, t1 in zip(ts, ts[1:]):
        ax, ay = p[0] + t0 * dx, p[1] + t0 * dy
        bx, by = p[0] + t1 * dx, p[1] + t1 * dy
        cross = ax * by - ay * bx
        mx, my = (ax + bx) / 2, (ay + by) / 2
        if mx * mx + my * my <= r * r:
            total += cross / 2
        else:
            total += r * r / 2 * math.atan2(cross, ax * bx + ay * by)
    return total


def disc_fraction(cx, cy, r, x, y, jac):
    """Exact share of the pixel's parallelogram inside the disc."""
    j00, j01, j10, j11 = jac
    corners = [(x - cx + j00 * s + j01 * t, y - cy + j10 * s + j11 * t) for s, t in SQUARE]
    inside = sum(disc_in_triangle(p, q, r) for p, q in zip(corners, corners[1:] + corners[:1]))
    return abs(inside) / abs(j00 * j11 - j01 * j10)


def sigma_of(jac):
    return float(np.linalg.svd(np.reshape(jac, (2, 2)), compute_uv=False)[0])


# ---- strategies ----------------------------------------------------------------

def finite(lo, hi):
    return st.floats(lo, hi, allow_nan=False, allow_infinity=False)


@st.composite
def jacobians(draw):
    """Well-conditioned Jacobians: rotation, shear, unequal scales, mirror;
    and a few exact ones, along whose pixel edges the axis-parallel
    lines can run."""
    if draw(st.booleans()):
        return draw(st.sampled_from([(1.0, 0.0, 0.0, 1.0), (2.0, 0.0, 0.0, 2.0),
                                     (0.0, -1.0, 1.0, 0.0), (1.0, 1.0, 0.0, 1.0),
                                     (-0.5, 0.0, 0.0, 0.75)]))
    theta = draw(finite(-math.pi, math.pi))
    s1 = draw(finite(0.25, 4.0))
    s2 = s1 * draw(finite(0.5, 1.0))
    shear = draw(finite(-0.5, 0.5))
    mirror = draw(st.sampled_from([1.0, -1.0]))
    c, s = math.cos(theta), math.sin(theta)
    m = np.array([[c, -s], [s, c]]) @ np.array([[s1, shear * s1], [0.0, s2]]) @ np.diag([1.0, mirror])
    return tuple(float(v) for v in m.ravel())


directions = st.one_of(
    st.sampled_from([(1.0, 0.0), (-1.0, 0.0), (0.0, 1.0), (0.0, -1.0), (1.0, -1.0), (2.0, -1.0)]),
    finite(-math.pi, math.pi).map(lambda phi: (math.cos(phi), math.sin(phi))))

centres = finite(-100, 100)
pixel_coords = finite(-1e4, 1e4)


# ---- half-plane ----------------------------------------------------------------

# Anchor offsets in pixel units; +-1/2 puts the line along a pixel edge when
# it runs parallel to one.
offsets = st.one_of(finite(-2, 2), st.sampled_from([-0.5, 0.5]))


@given(jac=jacobians(), x=centres, y=centres, u=pixel_coords, v=pixel_coords,
       direction=directions, scale=st.sampled_from([1e-3, 0.1, 1.0, 7.0, 1e3]),
       offset=st.tuples(offsets, offsets))
@settings(max_examples=300)
def test_half_plane_fraction_is_the_clipped_area(jac, x, y, u, v, direction, scale, offset):
    j00, j01, j10, j11 = jac
    x0 = x + (j00 * offset[0] + j01 * offset[1])
    y0 = y + (j10 * offset[0] + j11 * offset[1])
    a, b = scale * direction[0], scale * direction[1]
    want = half_plane_fraction(x0, y0, a, b, x, y, jac)
    got = pixel_frac(x0, y0, a, b, x, y, u, v, jac)
    assert 0.0 <= got <= 1.0
    assert abs(got - want) < 1e-9
    # The per-pixel-line form computes the same kernel.
    assert bits(pixel_frac_lines(x0, y0, a, b, x, y, u, v, jac)) == bits(got)


# ---- disc ------------------------------------------------------------------------

@given(jac=jacobians(), cx=centres, cy=centres, u=pixel_coords, v=pixel_coords,
       radius=st.floats(0.01, 1e3).map(float), reach=finite(0, 1.2), psi=finite(-math.pi, math.pi))
@settings(max_examples=200)
def test_disc_fraction_lies_in_unit_interval(jac, cx, cy, u, v, radius, reach, psi):
    sigma = sigma_of(jac)
    r = radius * sigma
    d = reach * (r + 3 * sigma)
    got = enclosed_circle(cx, cy, r, cx + d * math.cos(psi), cy + d * math.sin(psi), u, v, jac)
    assert 0.0 <= got <= 1.0


@given(jac=jacobians(), cx=centres, cy=centres, u=pixel_coords, v=pixel_coords,
       radius=st.one_of(finite(5, 100), finite(100, 2000)), across=finite(-3, 3),
       psi=finite(-math.pi, math.pi))
@settings(max_examples=300)
def test_disc_fraction_near_the_rim_matches_the_exact_area(jac, cx, cy, u, v, radius,
                                                           across, psi):
    # The tangent line stands in for the circle.  What it adds is the part
    # of the pixel between line and circle: points within sigma/sqrt(2) of
    # the tangent point along the line, each at most rho^2/(2r) deep, so
    # at most sigma^3/(6 sqrt(2) r) of area; below 0.01 of a pixel for
    # r >= 100 sigma and these Jacobians.
    sigma = sigma_of(jac)
    r = radius * sigma
    d = r + across * sigma
    x, y = cx + d * math.cos(psi), cy + d * math.sin(psi)
    got = enclosed_circle(cx, cy, r, x, y, u, v, jac)
    det = abs(jac[0] * jac[3] - jac[1] * jac[2])
    bound = sigma**3 / (6 * math.sqrt(2) * r * det) * 1.001 + 1e-9
    assert 0.0 <= got <= 1.0
    assert abs(got - disc_fraction(cx, cy, r, x, y, jac)) <= bound
    if radius >= 100:
        assert bound < 0.01


# pi to 36 digits, exact as a fraction: independent of the double nearest pi
PI = Fraction("3.14159265358979323846264338327950288")


@given(jac=jacobians(), cx=centres, cy=centres, u=pixel_coords, v=pixel_coords,
       share=st.one_of(finite(1e-6, 0.999), st.just(1e-150)))
@settings(max_examples=300)
def test_disc_centred_on_the_pixel_centre_within_the_pixel_is_its_exact_area(jac, cx, cy, u, v,
                                                                            share):
    # r below the pixel's inradius, half its smaller height |D| / |column|:
    # the disc lies wholly inside, so its share is pi r^2 / |D| exactly.
    j00, j01, j10, j11 = jac
    det = j00 * j11 - j01 * j10
    r = share * 0.5 * abs(det) / max(math.hypot(j00, j10), math.hypot(j01, j11))
    got = enclosed_circle(cx, cy, r, cx, cy, u, v, jac)
    exact_det = Fraction(j00) * Fraction(j11) - Fraction(j01) * Fraction(j10)
    want = PI * Fraction(r) ** 2 / abs(exact_det)
    assert 0.0 < got <= 1.0
    assert abs(Fraction(float(got)) - want) <= want * Fraction(1, 10**15)
    # the independent area of the disc within the pixel's parallelogram agrees
    assert got == pytest.approx(disc_fraction(cx, cy, r, cx, cy, jac), rel=1e-9)


# ---- strut -----------------------------------------------------------------------

@given(jac=jacobians(), x1=centres, y1=centres, u=pixel_coords, v=pixel_coords,
       direction=finite(-math.pi, math.pi), width=finite(0.1, 20), slide=finite(-5, 5),
       room=finite(1.2, 3), across=finite(-3, 23), along=finite(-0.7, 0.7))
@settings(max_examples=300)
def test_strut_with_parallel_unit_edges_is_the_band_fraction(jac, x1, y1, u, v, direction,
                                                             width, slide, room, across,
                                                             along):
    sigma = sigma_of(jac)
    a, b = math.cos(direction), math.sin(direction)
    # The covered side of a*(X - x1) - b*(Y - y1) > 0 lies along (a, -b).
    nx_, ny_ = a, -b
    w = width * sigma
    x2 = x1 + w * nx_ + slide * sigma * b
    y2 = y1 + w * ny_ + slide * sigma * a
    mx, my = 0.5 * (x1 + x2), 0.5 * (y1 + y2)
    half = room * (w / 2 + 4 * sigma)
    length = 2 * half
    t = across * sigma - w / 2  # from the midline, across the band
    x = mx + t * nx_ + along * half * b
    y = my + t * ny_ + along * half * a
    dist = math.hypot(x - mx, y - my)
    assume(abs(dist - half) > 1.01 * sigma)  # not cut by the limiting circle

    got = enclosed_strut(length, (x1, y1, a, b), (x2, y2, a, b), x, y, u, v, jac)
    if dist > half:
        assert got == 0.0
    else:
        band = clip(clip(SQUARE, side(x1, y1, a, b, x, y, jac)),
                    lambda s, t_: -side(x2, y2, a, b, x, y, jac)(s, t_))
        assert 0.0 <= got <= 1.0
        assert abs(got - area(band)) < 1e-9


# ---- polygon mask ----------------------------------------------------------------

coords = st.one_of(st.integers(-12, 12).map(lambda i: i / 4), finite(-3.5, 3.5))


polygons = st.lists(st.tuples(coords, coords), max_size=40)
columns = st.lists(coords, max_size=24).map(sorted)
rows = st.lists(coords, max_size=12)


@given(vertices=polygons, gx=columns, gy=rows)
@settings(max_examples=200)
def test_mask_is_the_even_odd_rule_over_ascending_columns(vertices, gx, gy):
    px = [p[0] for p in vertices]
    py = [p[1] for p in vertices]
    got = poly_grid_contains(px, py, gx, gy)
    np.testing.assert_array_equal(got, even_odd(px, py, gx, gy))


@given(vertices=polygons, gx=st.lists(coords, max_size=24), gy=rows, data=st.data())
@settings(max_examples=100)
def test_mask_rows_do_not_depend_on_the_other_rows(vertices, gx, gy, data):
    # Any column order: each row is computed on its own, however large the
    # crossing list grew for the rows before it.
    px = [p[0] for p in vertices]
    py = [p[1] for p in vertices]
    whole = poly_grid_contains(px, py, gx, gy)
    for j, y in enumerate(gy):
        np.testing.assert_array_equal(whole[j], poly_grid_contains(px, py, gx, [y])[0])
    order = data.draw(st.permutations(range(len(gy))))
    np.testing.assert_array_equal(poly_grid_contains(px, py, gx, [gy[j] for j in order]),
                                  whole[list(order)].reshape(len(gy), len(gx)))


# ---- independence of position and length -----------------------------------------

# Per form: number of scalar parameters, number of per-pixel arrays, and the
# argument list from the scalars and the arrays' addresses.
FORMS = {
    "pixel_frac": (4, 8, lambda s, c: [*s, *c]),
    "pixel_frac_lines": (0, 12, lambda s, c: c),
    "enclosed_circle": (3, 8, lambda s, c: [*c[:4], *s, *c[4:]]),
    "enclosed_strut": (9, 8, lambda s, c: [*c[:4], *s, *c[4:]]),
}


def run(form, scalars, table, alias=None):
    """out for the rows of `table` (one column per per-pixel array); with
    `alias`, out is that input array itself."""
    columns = [np.ascontiguousarray(table[:, k]) for k in range(table.shape[1])]
    n = table.shape[0]
    out = columns[alias] if alias is not None else np.full(n, -7.0)
    fn = _lirvek.pixel_frac if form.startswith("pixel_frac") else getattr(_lirvek, form)
    build = FORMS[form][2]
    fn(*build([float(s) for s in scalars], [addr(c) for c in columns]), addr(out), n)
    return out.copy()


# Values where the kernels branch, mixed with arbitrary doubles.
values = st.one_of(
    st.sampled_from([0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 2.0, 0.25, 0.7, 5.0,
                     math.inf, -math.inf, math.nan, 5e-324, 1e300, 2.0**52]),
    finite(-6, 6), st.floats())


@st.composite
def cases(draw, form):
    n_scalars, n_arrays, _ = FORMS[form]
    scalars = draw(st.lists(values, min_size=n_scalars, max_size=n_scalars))
    table = draw(hnp.arrays(np.float64, st.tuples(st.integers(1, 40), st.just(n_arrays)),
                            elements=values))
    return scalars, table


@pytest.mark.parametrize("form", FORMS)
@given(data=st.data())
@settings(max_examples=60)
def test_results_do_not_depend_on_position_length_or_aliased_output(form, data):
    scalars, table = data.draw(cases(form))
    n = table.shape[0]
    whole = run(form, scalars, table)
    for i in range(n):
        assert same(run(form, scalars, table[i:i + 1]), whole[i:i + 1]), i
    assert same(run(form, scalars, table[::-1]), whole[::-1])
    m = data.draw(st.integers(0, n))
    assert same(run(form, scalars, table[m:]), whole[m:])
    assert same(run(form, scalars, table[:m]), whole[:m])
    alias = data.draw(st.integers(0, table.shape[1] - 1))
    assert same(run(form, scalars, table, alias=alias), whole)

