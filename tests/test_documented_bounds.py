"""The accuracy figures the README and the docstrings state, measured
against independent references: rational arithmetic
(reference/clipped_pixel.py, reference/rational_polygon.py), mpmath
(reference/mpmath_pixel.py), shapely's areas and photutils.  Each test measures a stated bound where it is reached, so the
text and the measurement agree: the worst error found lies within the bound
and near it."""

import math
from fractions import Fraction
from pathlib import Path

import numpy as np
import pytest

from reference import clipped_pixel
from reference import mpmath_pixel as ref
import lirvek
from lirvek import PixelFrame

EPS = 2.0 ** -53


def one_pixel(u, v, x, y, jac):
    """An arrays frame of one pixel, with any pixel index."""
    (dxdu, dxdv), (dydu, dydv) = jac
    values = dict(u=u, v=v, x=x, y=y, dxdu=dxdu, dxdv=dxdv, dydu=dydu, dydv=dydv)
    return PixelFrame(**{k: np.full((1, 1), float(c)) for k, c in values.items()})


def corners(x, y, jac):
    (dxdu, dxdv), (dydu, dydv) = jac
    return clipped_pixel.pixel(x, y, dxdu, dxdv, dydu, dydv)


# ---- the default half-plane: index, anchor distance, condition ---------------------------

# (u, anchor distance L along the line, condition kappa, the line along the
# sliver's long side); sigma is 1 for every pixel here.
HALF_PLANE_CASES = {
    "index 2^16": (2 ** 16, 0.0, 1.0, False),
    "index 2^24": (2 ** 24, 0.0, 1.0, False),
    "anchor 1e8 away": (0, 1e8, 1.0, False),
    "anchor 1e12 away": (0, 1e12, 1.0, False),
    "condition 1e8 along a sliver": (0, 0.0, 1e8, True),
    "condition 1e4, anchor 1e4 away": (0, 1e4, 1e4, True),
    "condition 1e8, anchor 1e8 away": (0, 1e8, 1e8, True),
    "all three": (2 ** 20, 1e3, 1e3, True),
}


def half_plane_errors(u, distance, kappa, aligned, exact_flag, n=120):
    """The worst error of n pixels of index (u, u/2), each the rotation of
    diag(1, 1/kappa), cut by a line through a random point of the pixel
    whose anchor lies `distance` away along the line."""
    rng = np.random.default_rng([u % 1000, int(math.log10(distance + 1)), int(kappa)])
    worst = 0.0
    for _ in range(n):
        theta = rng.uniform(0, 2 * math.pi)
        c, s = math.cos(theta), math.sin(theta)
        jac = ((c, -s / kappa), (s, c / kappa))
        x, y = rng.uniform(-1, 1, 2)
        # the line's direction (b, a): along the long side (c, s), or anywhere
        phi = theta + rng.uniform(-3, 3) / kappa if aligned else rng.uniform(0, 2 * math.pi)
        b, a = math.cos(phi), math.sin(phi)
        ds, dt = rng.uniform(-0.5, 0.5, 2)
        px, py = x + jac[0][0] * ds + jac[0][1] * dt, y + jac[1][0] * ds + jac[1][1] * dt
        anchor = (px + distance * b, py + distance * a)
        got = lirvek.half_plane(one_pixel(u, u / 2, x, y, jac), anchor=anchor, side=(a, b),
                                exact=exact_flag, threads=1)[0, 0]
        want = clipped_pixel.fraction(corners(x, y, jac), (*anchor, a, b))
        worst = max(worst, abs(float(Fraction(float(got)) - want)))
    return worst


@pytest.mark.parametrize("case", HALF_PLANE_CASES)
def test_default_half_plane_error_grows_with_index_distance_and_condition(case):
    """Default: within 3e-16 * (|u| + |v| + kappa * (1 + L / sigma)), and near
    it; exact=True: within 2.2e-16 whatever the index, the anchor's distance
    and the condition."""
    u, distance, kappa, aligned = HALF_PLANE_CASES[case]
    bound = 3e-16 * (u + u / 2 + kappa * (1 + distance))
    worst = half_plane_errors(u, distance, kappa, aligned, False)
    assert bound / 30 <= worst <= bound
    assert half_plane_errors(u, distance, kappa, aligned, True) <= 2.2e-16


@pytest.mark.parametrize("kappa", [1e12, 1e15])
def test_exact_half_plane_along_a_sliver_is_within_an_ulp(kappa):
    """The side value's change across a sliver along the line nearly
    cancels; formed in plain arithmetic it once erred by 6e-18 * kappa."""
    assert half_plane_errors(0, 0.0, kappa, True, True) <= 2.2e-16


# ---- the default strut: a wide band's inside ----------------------------------------------

@pytest.mark.parametrize("jac", [((1.0, 0.0), (0.0, 1.0)), ((1.0, 0.7), (0.0, 1.0)),
                                 ((0.6, -0.8), (0.8, 0.6))],
                         ids=["unit", "sheared", "rotated"])
@pytest.mark.parametrize("width", [3.0, 8.0, 30.0])
def test_default_strut_reads_one_inside_a_band_of_any_width(width, jac):
    """Every pixel of a row across the band against the exact band area:
    exactly 1 inside beyond 2 sigma of both edges however wide the band, as
    the half-plane within 2 sigma (1e-13 of the exact area on these pixels)."""
    n = 64
    (dxdu, dxdv), (dydu, dydv) = jac
    frame = PixelFrame.from_affine((1, n), origin=(-(n // 2) * dxdu, -(n // 2) * dydu + 0.3),
                                   jacobian=jac)
    sigma = 0.5 * (math.hypot(dxdu + dydv, dxdv - dydu) + math.hypot(dxdu - dydv, dxdv + dydu))
    side = (1.0, 0.0)
    first, second = (-width / 2, 0.0), (width / 2, 0.0)
    got = lirvek.strut(frame, edges=((first, side), (second, side)), length=math.inf)[0]
    deep = 0
    for k in range(n):
        x, y = float(frame.x[0, k]), float(frame.y[0, k])
        want = clipped_pixel.fraction(corners(x, y, jac), (*first, *side), (*second, -1.0, 0.0))
        assert abs(got[k] - float(want)) <= 1e-13, k
        if abs(x) < width / 2 - 2 * sigma:
            assert got[k] == 1.0, k
            deep += 1
    assert got.max() == 1.0 and deep >= (width / 2 - 2 * sigma - 1) * 2 / abs(dxdu)


# ---- the default disc: the tangent-line rim ------------------------------------------------

# Jacobian, and the figure the text quotes for it in units of sigma / r.
DISC_CASES = {
    "square": (((1.0, 0.0), (0.0, 1.0)), 0.12),
    "shear 1": (((1.0, 1.0), (0.0, 1.0)), 0.29),
    "15:1": (((3.0, 0.0), (0.0, 0.2)), 0.63),
    "rotated-mirrored": (((0.3, 1.1), (0.9, -0.2)), None),
}


def disc_geometry(jac):
    """sigma, the longer diagonal (as a vector) and the area |D|."""
    (a, b), (c, d) = jac
    sigma = 0.5 * (math.hypot(a + d, b - c) + math.hypot(a - d, b + c))
    diagonal = max([(a + b, c + d), (a - b, c - d)], key=lambda p: math.hypot(*p))
    return sigma, diagonal, abs(a * d - b * c)


def disc_error(jac, x, y, r):
    got = lirvek.disc(one_pixel(0, 0, x, y, jac), centre=(0.0, 0.0), radius=r, threads=1)
    return abs(float(got[0, 0]) - float(ref.disc_fraction(x, y, sum(jac, ()), (0.0, 0.0), r)))


@pytest.mark.parametrize("ratio", [2, 8, 64, 256])
@pytest.mark.parametrize("case", DISC_CASES)
def test_default_disc_rim_error_is_the_diagonal_cubed_over_24_area_r(case, ratio):
    """Up to d^3 / (24 |D| r): not passed at rim pixels anywhere, and from
    r = 64 sigma on reached within 5 % where the tangent runs along the
    pixel's longer diagonal through its centre (at 8 sigma within 20 %)."""
    jac, quoted = DISC_CASES[case]
    sigma, (dx, dy), area = disc_geometry(jac)
    r = ratio * sigma
    d = math.hypot(dx, dy)
    bound = d ** 3 / (24 * area * r)
    if quoted is not None:
        assert round(bound * r / sigma, 2) == quoted
    # the pixel centre on the rim where the rim runs along the diagonal
    worst = 0.0
    for sign in (1, -1):
        angle = math.atan2(sign * dx, -sign * dy)
        for step in (-0.05, 0.0, 0.05):
            q = r + step * sigma
            worst = max(worst, disc_error(jac, q * math.cos(angle), q * math.sin(angle), r))
    assert {2: 0.0, 8: 0.8}.get(ratio, 0.95) * bound <= worst <= bound
    rng = np.random.default_rng([ratio, len(case)])
    for angle, step in zip(rng.uniform(0, 2 * math.pi, 40), rng.uniform(-1, 1, 40)):
        q = r + step * sigma
        assert disc_error(jac, q * math.cos(angle), q * math.sin(angle), r) <= bound


# ---- photutils, the peer of the exact disc --------------------------------------------------

@pytest.mark.parametrize("r", [19.0, 1e3, 1e4])
def test_photutils_error_grows_with_the_radius(r):
    """photutils' exact overlap is off by about 1.3e-16 * r / sigma on the
    rim (1.3e-12 at r = 1e4 pixels); the exact disc by 1.1e-16 beyond 256
    pixel radii."""
    geometry = pytest.importorskip("photutils.geometry")
    rng = np.random.default_rng(int(r))
    n = 8
    theirs_worst = ours_worst = 0.0
    for angle in (0.0, 0.3, math.pi / 4):
        x0 = math.floor(r * math.cos(angle)) - n // 2
        y0 = math.floor(r * math.sin(angle)) - n // 2
        cx, cy = rng.uniform(-0.5, 0.5, 2)
        theirs = geometry.circular_overlap_grid(x0 - cx, x0 + n - cx, y0 - cy, y0 + n - cy,
                                                n, n, r, 1, 1)
        frame = PixelFrame.from_affine((n, n), origin=(x0 + 0.5, y0 + 0.5))
        ours = lirvek.disc(frame, centre=(cx, cy), radius=r, exact=True, threads=1)
        for j, k in zip(*np.nonzero((theirs > 0) & (theirs < 1))):
            want = float(ref.disc_fraction(x0 + 0.5 + k, y0 + 0.5 + j,
                                           (1.0, 0.0, 0.0, 1.0), (cx, cy), r))
            theirs_worst = max(theirs_worst, abs(theirs[j, k] - want))
            ours_worst = max(ours_worst, abs(ours[j, k] - want))
    assert 0.5e-16 * r <= theirs_worst <= 2.5e-16 * r
    if r > 256:
        assert ours_worst <= 2.2e-16


# ---- a mapping frame's rows before a bad band ----------------------------------------------

def test_a_mapping_that_returns_nan_late_leaves_the_rows_before_its_band_written():
    rows, cols, bad_row = 2048, 64, 2000

    def mapping(u, v):
        x = u * 0.01
        return np.where(v == bad_row, math.nan, x), v * 0.01

    frame = PixelFrame.from_mapping((rows, cols), mapping)
    out = np.full(frame.shape, -7.0)
    with pytest.raises(ValueError, match="nan"):
        lirvek.disc(frame, centre=(0.3, 10.0), radius=5.0, out=out, threads=1)
    written = (out != -7.0).all(axis=1)
    first_untouched = int(np.argmin(written))
    assert 0 < first_untouched <= bad_row  # written before the bad band, as documented
    assert not written[first_untouched:].any() and (out[first_untouched:] == -7.0).all()


# ---- polygon_mask: the rule in binary64 -----------------------------------------------------

def exact_even_odd(px, py, x, y):
    """The mask's rule (half-open in y, crossings strictly left) in rationals."""
    x, y, inside = Fraction(x), Fraction(y), False
    for e in range(len(px)):
        xp, yp, xc, yc = (Fraction(float(c)) for c in (px[e - 1], py[e - 1], px[e], py[e]))
        if (yp < y <= yc) or (yc < y <= yp):
            inside ^= x > xp + (y - yp) * (xc - xp) / (yc - yp)
    return int(inside)


def misjudged_near_edges(scale, shift, offset_ulps, polygons=30, points=20):
    """How many of the points placed `offset_ulps` * EPS * M to the left or
    right of an edge's exact crossing with their row (M the larger |x| of the
    edge's ends) the mask decides against the exact rule."""
    rng = np.random.default_rng([int(scale), int(offset_ulps * 4)])
    wrong = 0
    for _ in range(polygons):
        angles = np.sort(rng.uniform(0, 2 * math.pi, 12))
        radii = rng.uniform(0.3, 1.0, 12) * scale
        px, py = shift + radii * np.cos(angles), shift + radii * np.sin(angles)
        xs, ys = [], []
        for _ in range(points):
            e = int(rng.integers(12))
            xp, yp, xc, yc = px[e - 1], py[e - 1], px[e], py[e]
            y = float(yp + rng.uniform(0.05, 0.95) * (yc - yp))
            cross = Fraction(xp) + (Fraction(y) - Fraction(yp)) * (
                Fraction(xc) - Fraction(xp)) / (Fraction(yc) - Fraction(yp))
            reach = offset_ulps * EPS * max(abs(xp), abs(xc))
            xs.append(float(cross + Fraction(reach) * int(rng.choice([-1, 1]))))
            ys.append(y)
        for x, y in zip(xs, ys):
            got = lirvek.polygon_mask(np.c_[px, py], grid_x=[x], grid_y=[y], threads=1)[0, 0]
            wrong += int(got != exact_even_odd(px, py, x, y))
    return wrong


@pytest.mark.parametrize("scale, shift", [(1e3, 0.0), (1e3, 1e3), (1.0, 0.0), (1e8, 1e8)],
                         ids=["1e3", "1e3 off the origin", "1", "1e8 off the origin"])
def test_polygon_mask_is_exact_beyond_1e15_of_the_coordinates(scale, shift):
    """Points 9 ulps (1e-15 * M) or more from an edge along their row are
    decided exactly; points within a quarter ulp fall either way."""
    assert misjudged_near_edges(scale, shift, 9) == 0
    assert misjudged_near_edges(scale, shift, 0.25) > 0


def test_polygon_mask_of_huge_coordinates_rounds_near_its_edges():
    """x + y = 0 of a triangle 2e16 across: (0, 1), 0.7 from it, within
    1e-15 * 1e16, is marked inside where the exact rule has it outside."""
    triangle = np.array([(-1e16, -1e16), (1e16, -1e16), (-1e16, 1e16)])
    assert exact_even_odd(triangle[:, 0], triangle[:, 1], 0.0, 1.0) == 0
    assert lirvek.polygon_mask(triangle, grid_x=[0.0], grid_y=[1.0])[0, 0] == 1


# ---- shapely geometry under both rules ------------------------------------------------------

def test_both_rules_agree_on_valid_shapely_geometry_only():
    shapely = pytest.importorskip("shapely")
    frame = PixelFrame.from_affine((8, 8), origin=(0.5, 0.5))

    def total(geometry, rule):
        return math.fsum(lirvek.polygon(frame, geometry, rule=rule).ravel())

    holed = shapely.Polygon(shapely.box(0, 0, 5, 5).exterior.coords,
                            [shapely.box(1, 1, 3, 2).exterior.coords[::-1]])  # hole turned alike
    valid = shapely.MultiPolygon([holed, shapely.box(6, 6, 8, 7)])
    assert valid.is_valid
    for rule in ("evenodd", "nonzero"):
        assert total(valid, rule) == valid.area == 25 - 2 + 2
    overlapping = shapely.MultiPolygon([shapely.box(0, 0, 2, 3), shapely.box(1, 0, 3, 2)])
    assert not overlapping.is_valid
    # evenodd leaves the overlap out, nonzero keeps it
    parts = list(overlapping.geoms)
    assert total(overlapping, "evenodd") == parts[0].symmetric_difference(parts[1]).area == 6
    assert total(overlapping, "nonzero") == parts[0].union(parts[1]).area == 8


# ---- the figures above are the ones the text states -----------------------------------------

def test_the_text_states_the_measured_figures():
    def words(text):
        return " ".join(text.split())

    root = Path(__file__).resolve().parents[1]
    readme = words(" ".join((root / name).read_text()
                            for name in ("README.md", "docs/accuracy.md", "docs/user/guide.md")))
    for figure in ["3e-16 × (\\|u\\| + \\|v\\| + κ·(1 + L/σ))", "slivers included",
                   "d³/(24·\\|D\\|·r)",
                   "0.12·σ/r on square pixels, 0.29·σ/r at shear 1, 0.63·σ/r on 15:1 pixels",
                   "pixels farther from both edges read 1 inside the band",
                   "about 1.3e-16·r/σ: 1.3e-12 at r = 1e4 pixels",
                   "within about 1e-15·M of an edge along its row",
                   "agree on a valid geometry"]:
        assert words(figure) in readme, figure
    for function, figure in [(lirvek.half_plane, "3e-16 * (|u| + |v| + kappa * (1 + L / sigma))"),
                             (lirvek.half_plane, "within about 2.2e-16 for any Jacobian, slivers included"),
                             (lirvek.HalfPlane, "3e-16 * (|u| + |v| + kappa * (1 + L / sigma))"),
                             (lirvek.disc, "d**3 / (24 * |D| * r)"),
                             (lirvek.strut, "get 1 inside the band"),
                             (lirvek.polygon_mask, "1e-15 * M"),
                             (lirvek.polygon, "valid shapely geometry")]:
        assert words(figure) in words(function.__doc__), (function, figure)
