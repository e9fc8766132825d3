"""exact=True where the geometry is degenerate to within rounding: circles
tangent to pixel edges or through pixel corners on decimal grids, sliver
pixels, and plane units near the ends of the double range.

The unit disc on a grid of 0.01-unit pixels once gave 24839 on the pixel
at (1.005, 0.005), whose left edge is tangent to the circle at its corner:
rounding put the two crossings a few ulps apart, and the short chord
between them was taken for one that cuts off the rest of the disc.  Every
case here checks values against the mpmath reference and totals against
pi r^2.
"""

import math

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

from reference import mpmath_pixel as ref
import lirvek
from lirvek import PixelFrame

TOLERANCE = 1e-12

STEPS = [0.1, 0.02, 0.01, 0.3, 0.007]
GRIDS = {
    "axis": ((1.0, 0.0), (0.0, 1.0)),
    "rotated": ((math.cos(0.3), -math.sin(0.3)), (math.sin(0.3), math.cos(0.3))),
    "sheared": ((1.0, 0.5), (0.0, 1.0)),
}


def grid_frame(step, shape, centre_uv):
    """An affine frame of `shape` with Jacobian step*shape and the pixel
    coordinates centre_uv at the plane origin, with its Jacobian."""
    (a, b), (c, d) = shape
    jac = ((a * step, b * step), (c * step, d * step))
    u0, v0 = centre_uv
    origin = (-(jac[0][0] * u0 + jac[0][1] * v0), -(jac[1][0] * u0 + jac[1][1] * v0))
    return jac, origin


def tangent_points(jac, r):
    """Where the circle about the origin is tangent to lines of constant u
    and of constant v: +-r along each family's unit normal."""
    (a, b), (c, d) = jac
    points = []
    for nx, ny in ((d, -b), (-c, a)):  # normals of the lines of constant u, of constant v
        norm = math.hypot(nx, ny)
        points += [(s * r * nx / norm, s * r * ny / norm) for s in (1, -1)]
    return points


def line_spacing(jac):
    """Plane distance between neighbouring lines of constant u."""
    (a, b), (c, d) = jac
    return abs(a * d - b * c) / math.hypot(b, d)


def pixel_values(frame, rows, cols):
    comps = frame.components()
    return [(comps[2][j, k], comps[3][j, k], tuple(float(comps[m][j, k]) for m in range(4, 8)))
            for j in rows for k in cols]


def check_disc(frame, jac, r, centre=(0.0, 0.0), points=()):
    got = lirvek.disc(frame, centre=centre, radius=r, exact=True)
    assert got.min() >= 0 and got.max() <= 1, (got.min(), got.max())
    (a, b), (c, d) = jac
    total = math.fsum(got.ravel()) * abs(a * d - b * c)
    assert abs(total - math.pi * r * r) <= TOLERANCE * math.pi * r * r, total
    inverse = np.linalg.inv(np.array(jac))
    u, v = frame.u, frame.v
    for point in points:
        # the 3 x 3 pixels about the point
        du, dv = inverse @ (np.array(point) - np.array([frame.x[0, 0], frame.y[0, 0]]))
        k, j = int(round(du + u[0, 0])), int(round(dv + v[0, 0]))
        rows = range(max(j - 1, 0), min(j + 2, got.shape[0]))
        cols = range(max(k - 1, 0), min(k + 2, got.shape[1]))
        for (x, y, J), (jj, kk) in zip(pixel_values(frame, rows, cols),
                                       [(jj, kk) for jj in rows for kk in cols]):
            want = float(ref.disc_fraction(x, y, J, centre, r))
            assert abs(got[jj, kk] - want) <= TOLERANCE, (x, y, got[jj, kk], want)


# The centre on a pixel corner, on an edge's midpoint or on a pixel centre;
# the radius a whole or half number of line spacings that puts the
# tangent points on pixel edges, exactly or off by a few ulps.
PLACEMENTS = [("corner", (0.5, 0.5), 0.0), ("edge", (0.5, 0.0), 0.0), ("centre", (0.0, 0.0), 0.5)]


@pytest.mark.parametrize("grid", GRIDS)
@pytest.mark.parametrize("step", STEPS)
def test_circles_tangent_to_pixel_edges(step, grid):
    spacing = line_spacing(grid_frame(step, GRIDS[grid], (0, 0))[0])
    for name, offset, half in PLACEMENTS:
        lines = 12 + half
        n = 2 * math.ceil(lines / min(1.0, spacing / step)) + 6
        jac, origin = grid_frame(step, GRIDS[grid], (n // 2 + offset[0], n // 2 + offset[1]))
        frame = PixelFrame.from_affine((n, n), origin=origin, jacobian=jac)
        base = lines * spacing
        for r in (base, base * (1 + 4e-16), base * (1 - 4e-16), math.nextafter(base, 0)):
            check_disc(frame, jac, r, points=tangent_points(jac, r) if r == base else ())


def test_the_unit_disc_on_decimal_grids_is_pi():
    """The grids a user draws first: -1.5 ... 1.5 in steps of 0.1, 0.02, 0.01."""
    for step in (0.1, 0.02, 0.01):
        n = round(3 / step)
        frame = PixelFrame.from_affine((n, n), origin=(-1.5 + step / 2, -1.5 + step / 2),
                                       jacobian=((step, 0), (0, step)))
        check_disc(frame, ((step, 0), (0, step)), 1.0,
                   points=[(1.0, 0.0), (-1.0, 0.0), (0.0, 1.0), (0.0, -1.0)])


@settings(max_examples=60, deadline=None)
@given(step=st.sampled_from(STEPS + [0.25, 1.0, 1 / 3]),
       angle=st.sampled_from([0.0, 0.3, math.pi / 6, 1.0]),
       shear=st.sampled_from([0.0, 0.5, -0.2]),
       centre=st.tuples(st.integers(-4, 4), st.integers(-4, 4)).map(lambda t: (t[0] / 2, t[1] / 2)),
       corner=st.one_of(st.tuples(st.integers(1, 9), st.just(0)),
                        st.tuples(st.just(0), st.integers(-9, -1)),
                        st.tuples(st.integers(1, 9), st.integers(-9, 9))),
       ulps=st.integers(-3, 3))
def test_circles_through_pixel_corners_within_ulps(step, angle, shear, centre, corner, ulps):
    """The circle through a pixel corner to within a few ulps, on any grid,
    tangent to the edge there when the corner lies along a grid axis from a
    centre on a corner: values in [0, 1], the total pi r^2, and the pixels
    about that corner against the reference."""
    rot = ((math.cos(angle), -math.sin(angle)), (math.sin(angle), math.cos(angle)))
    shape = ((rot[0][0], rot[0][0] * shear + rot[0][1]), (rot[1][0], rot[1][0] * shear + rot[1][1]))
    n = 2 * (max(abs(corner[0]), abs(corner[1])) + 4) * 2 + 8
    jac, origin = grid_frame(step, shape, (n // 2 + centre[0], n // 2 + centre[1]))
    frame = PixelFrame.from_affine((n, n), origin=origin, jacobian=jac)
    # the plane point of pixel corner `corner` (in half-pixels from the centre's pixel)
    du, dv = corner[0] + 0.5 - centre[0] % 1, corner[1] + 0.5 - centre[1] % 1
    px = jac[0][0] * du + jac[0][1] * dv
    py = jac[1][0] * du + jac[1][1] * dv
    r = math.hypot(px, py)
    for _ in range(abs(ulps)):
        r = math.nextafter(r, math.inf if ulps > 0 else 0)
    check_disc(frame, jac, r, points=[(px, py)])


def test_strut_ends_tangent_to_pixel_edges():
    """A band across the grid's rows whose limiting circle is tangent to
    pixel edges on a 0.01 grid: the total is the circle's strip."""
    step, n = 0.01, 300
    frame = PixelFrame.from_affine((n, n), origin=(-1.5 + step / 2, -1.5 + step / 2),
                                   jacobian=((step, 0), (0, step)))
    half_width, r = 0.3, 1.0
    edges = (((0.0, -half_width), (0.0, -1.0)), ((0.0, half_width), (0.0, -1.0)))
    got = lirvek.strut(frame, edges=edges, length=2 * r, exact=True)
    assert got.min() >= 0 and got.max() <= 1
    cap = r * r * math.acos(half_width / r) - half_width * math.sqrt(r * r - half_width ** 2)
    want = math.pi * r * r - 2 * cap
    assert abs(math.fsum(got.ravel()) * step * step - want) <= TOLERANCE * want
    comps = frame.components()
    for j, k in ((150, 250), (150, 249), (149, 250), (150, 50), (150, 49)):  # x = +-1, y = 0
        x, y = comps[2][j, k], comps[3][j, k]
        want_px = float(ref.strut_fraction(x, y, (step, 0.0, 0.0, step),
                                           ((edges[0][0], edges[0][1]), (edges[1][0], edges[1][1])), r))
        assert abs(got[j, k] - want_px) <= TOLERANCE


# ---- sliver pixels -----------------------------------------------------------------------

def test_sliver_pixel_against_the_reference():
    """A parallelogram of area 2^-52 (its two sides almost parallel) once read 1.4e16."""
    jac = ((1.0, 1.0), (1.0, 1.0 + 2.0 ** -52))
    frame = PixelFrame.from_affine((4, 4), origin=(-1.5, -1.5), jacobian=jac)
    got = lirvek.disc(frame, centre=(0.1, 0.2), radius=1.0, exact=True)
    assert abs(got[0, 0] - 0.0015310806608587588) <= TOLERANCE
    J = (1.0, 1.0, 1.0, 1.0 + 2.0 ** -52)
    for j, k in ((0, 0), (1, 2), (3, 3)):
        x, y = frame.x[j, k], frame.y[j, k]
        assert abs(got[j, k] - float(ref.disc_fraction(x, y, J, (0.1, 0.2), 1.0))) <= TOLERANCE


@pytest.mark.parametrize("condition", [1e12, 1e15, 1e16, 3e16])
def test_sliver_frames_stay_fractions(condition):
    """Random frames of a given condition number: every disc and strut value
    in [0, 1], a few of them against the reference."""
    rng = np.random.default_rng(int(math.log10(condition) * 10))
    for trial in range(40):
        q1, _ = np.linalg.qr(rng.normal(size=(2, 2)))
        q2, _ = np.linalg.qr(rng.normal(size=(2, 2)))
        J = q1 @ np.diag([1.0, 1.0 / condition]) @ q2
        jac = tuple(map(tuple, J.tolist()))
        frame = PixelFrame.from_affine((6, 6), origin=tuple(rng.uniform(-3, 3, 2)), jacobian=jac)
        centre = tuple(rng.uniform(-1, 1, 2))
        d = lirvek.disc(frame, centre=centre, radius=1.0, exact=True)
        s = lirvek.strut(frame, edges=((centre, (0.6, 0.8)), ((centre[0] + 0.3 * 0.6, centre[1] - 0.3 * 0.8), (0.6, 0.8))),
                         length=2.0, exact=True)
        for values in (d, s):
            assert values.min() >= 0 and values.max() <= 1, (jac, values.min(), values.max())
        if trial < 3:
            flat = (J[0, 0], J[0, 1], J[1, 0], J[1, 1])
            for j, k in ((0, 0), (2, 3), (5, 1)):
                want = float(ref.disc_fraction(frame.x[j, k], frame.y[j, k], flat, centre, 1.0))
                assert abs(d[j, k] - want) <= TOLERANCE, (jac, j, k, d[j, k], want)


# ---- extreme plane units -----------------------------------------------------------------

@pytest.mark.parametrize("k", [250, 260, 300, 400, 480, -260, -300, -400])
def test_power_of_two_units_keep_the_bits(k):
    """Every length times 2^k: the same fractions to the bit, affine and
    polynomial frames alike, disc and strut."""
    def frames(scale):
        jac = ((0.9 * scale, 0.3 * scale), (-0.2 * scale, 1.1 * scale))
        affine = PixelFrame.from_affine((40, 40), origin=(-19.5 * scale, -19.5 * scale), jacobian=jac)
        xc = np.array([[-19.5, 0.3], [0.9, 1e-4]]) * scale
        yc = np.array([[-19.5, 1.1], [-0.2, 0.0]]) * scale
        return affine, PixelFrame.from_polynomial((40, 40), xc, yc)

    def shapes(scale):
        edges = (((0.2 * scale, 0.1 * scale), (0.6, 0.8)), ((4.1 * scale, -2.9 * scale), (0.6, 0.8)))
        return ((lirvek.disc, dict(centre=(0.3 * scale, 0.1 * scale), radius=12.7 * scale)),
                (lirvek.strut, dict(edges=edges, length=30.0 * scale)))

    for plain, scaled in zip(frames(1.0), frames(2.0 ** k)):
        for (f, args), (_, scaled_args) in zip(shapes(1.0), shapes(2.0 ** k)):
            want = f(plain, exact=True, **args)
            assert 0 < want.sum() and want.max() <= 1
            np.testing.assert_array_equal(f(scaled, exact=True, **scaled_args), want)


def test_a_disc_of_radius_1e150():
    frame = PixelFrame.from_affine((4, 4), origin=(-1.5, -1.5))
    got = lirvek.disc(frame, centre=(1e150, 0.0), radius=1e150, exact=True)
    # the rim is the line x = 0 to far below an ulp across these pixels
    np.testing.assert_array_equal(got, np.broadcast_to([0.0, 0.0, 1.0, 1.0], (4, 4)))
