"""exact=True: discs, struts and half-planes against an mpmath reference,
and the same bits on every tile size, thread count and dispatch target.

The reference (reference/mpmath_pixel.py) integrates the covered length
over the pixel's offsets in 40-digit arithmetic, independently of the kernels'
clipping; every case must agree with it to 1e-12 of a pixel.
"""

import math

import numpy as np
import pytest

import lirvek
import support
from lirvek import Disc, HalfPlane, PixelFrame, Strut
from reference import mpmath_pixel as ref
from support import engine

TOLERANCE = 1e-12

# Jacobians ((dxdu, dxdv), (dydu, dydv)).
JACOBIANS = {
    "unit": ((1.0, 0.0), (0.0, 1.0)),
    "sheared": ((1.0, 0.7), (0.0, 1.0)),
    "anisotropic": ((3.0, 0.0), (0.0, 0.2)),
    "rotated-mirrored": ((0.3, 1.1), (0.9, -0.2)),
    "arcseconds": ((2e-6, 1e-7), (-3e-7, 1.9e-6)),
}
RATIOS = [0.01, 0.1, 0.5, 1.0, 3.7, 10.0, 100.0, 1e3, 1e4]  # r / sigma
BIG = 1 << 20  # rows and columns of the frames the cases look at through windows


def sigma_of(jac):
    (a, b), (c, d) = jac
    return 0.5 * (math.hypot(a + d, b - c) + math.hypot(a - d, b + c))


def grid(jac, far):
    """An affine frame whose pixel (row BIG/2, column BIG/2) has its centre at
    the origin, or (far) about 3e4 pixels away from it."""
    (a, b), (c, d) = jac
    k = BIG // 2 + (30011 if far else 0)
    return PixelFrame.from_affine((BIG, BIG), origin=(-(a + b) * (BIG // 2) + 0.0,
                                                      -(c + d) * (BIG // 2) + 0.0),
                                  jacobian=jac), k


def global_index(frame_jac, point):
    """(column, row) nearest to the plane point on the grid's pixel centres."""
    (a, b), (c, d) = frame_jac
    det = a * d - b * c
    x, y = point
    return (BIG // 2 + round((d * x - b * y) / det), BIG // 2 + round((a * y - c * x) / det))


def plane_point(jac, u, v):
    (a, b), (c, d) = jac
    u, v = u - BIG // 2, v - BIG // 2
    return a * u + b * v, c * u + d * v


def pixel_values(window):
    """Per pixel: (x, y, (dxdu, dxdv, dydu, dydv))."""
    comps = [c.ravel() for c in window.components()]
    return [(comps[2][i], comps[3][i], tuple(comps[k][i] for k in range(4, 8)))
            for i in range(comps[0].size)]


def windows_near(frame, jac, points):
    """2 x 2 windows of the frame about each plane point."""
    for point in points:
        k, j = global_index(jac, point)
        yield frame[j - 1:j + 1, k - 1:k + 1]


def check_against(window, got, reference):
    bad = [(p, g, float(w)) for p, g in zip(pixel_values(window), got.ravel())
           for w in [reference(*p)] if not abs(g - float(w)) <= TOLERANCE]
    assert not bad, bad[:3]


def pixels_frame(x, y, jac):
    """A one-row arrays frame of the given pixel centres, one Jacobian for all."""
    n = x.size
    row = lambda a: np.ascontiguousarray(np.broadcast_to(a, (n,)), dtype=float).reshape(1, n)
    return PixelFrame(u=row(np.arange(n)), v=row(0.0), x=row(x), y=row(y), dxdu=row(jac[0]),
                      dxdv=row(jac[1]), dydu=row(jac[2]), dydv=row(jac[3]))


def worst_error(got, want):
    return max(abs(float(g) - float(w)) for g, w in zip(got, want))


# ---- disc ------------------------------------------------------------------------------

def disc_centre(rng, jac, placement, far):
    """A disc centre on a pixel centre, on a pixel corner or anywhere."""
    offset = {"centre": rng.integers(-3, 4, 2).astype(float),
              "corner": rng.integers(-3, 4, 2) + 0.5,
              "random": rng.uniform(-3, 3, 2)}[placement]
    u = BIG // 2 + (30011 if far else 0) + offset[0]
    v = BIG // 2 + (30011 if far else 0) + offset[1]
    return plane_point(jac, u, v)


@pytest.mark.parametrize("ratio", RATIOS)
@pytest.mark.parametrize("jac_name", JACOBIANS)
def test_disc_matches_mpmath(jac_name, ratio):
    """Pixels near the rim of discs centred on pixel centres, on corners and
    anywhere, near the plane's origin and 3e4 pixels from it."""
    jac = JACOBIANS[jac_name]
    sig = sigma_of(jac)
    r = ratio * sig
    rng = np.random.default_rng([len(jac_name), int(ratio * 100)])
    frame, _ = grid(jac, False)
    for placement in ("centre", "corner", "random"):
        for far in (False, True):
            centre = disc_centre(rng, jac, placement, far)
            angles = rng.uniform(0, 2 * math.pi, 2)
            rho = r + rng.uniform(-0.7, 0.7, 2) * sig if r > sig else rng.uniform(0, r + sig, 2)
            points = [(centre[0] + q * math.cos(t), centre[1] + q * math.sin(t))
                      for q, t in zip(rho, angles)]
            for window in windows_near(frame, jac, points):
                got = lirvek.disc(window, centre=centre, radius=r, exact=True, threads=1)
                check_against(window, got,
                              lambda x, y, J: ref.disc_fraction(x, y, J, centre, r))


def test_disc_on_a_distorted_frame_matches_mpmath():
    """Every pixel's own Jacobian: a barrel mapping with estimated Jacobians."""
    def barrel(u, v):
        s = 1 + 3e-4 * ((u - 20) ** 2 + (v - 15) ** 2)
        return 0.3 * (u - 20) * s + 0.02 * v, 0.31 * (v - 15) * s
    frame = PixelFrame.from_mapping((30, 40), barrel)
    centre, r = (0.37, -0.21), 2.9
    got = lirvek.disc(frame, centre=centre, radius=r, exact=True)
    rim = np.argwhere((got > 0) & (got < 1))
    assert len(rim) > 20
    window = frame  # all rim pixels and a few decided ones beside them
    values = pixel_values(window)
    picks = [j * 40 + k for j, k in rim] + [int(np.argmax(got == 1)), int(np.argmax(got == 0))]
    for i in picks:
        x, y, J = values[i]
        assert abs(got.ravel()[i] - float(ref.disc_fraction(x, y, J, centre, r))) <= TOLERANCE


SPECIAL_DISCS = [
    # (name, pixel centre, Jacobian, centre, radius, exact fraction)
    ("inscribed circle, tangent to all four edges", (0.0, 0.0), (1.0, 0.0, 0.0, 1.0),
     (0.0, 0.0), 0.5, math.pi / 4),
    ("circle through the four corners", (0.0, 0.0), (1.0, 0.0, 0.0, 1.0), (0.0, 0.0),
     math.sqrt(0.5), None),
    ("quarter disc on a corner", (0.0, 0.0), (1.0, 0.0, 0.0, 1.0), (0.5, 0.5), 0.3,
     math.pi * 0.09 / 4),
    ("half disc on an edge of a sheared pixel", (0.0, 0.0), (1.0, 0.7, 0.0, 1.0), (0.5, 0.0),
     0.1, None),
    ("disc well inside a large pixel", (0.0, 0.0), (4.0, 1.0, -1.0, 3.0), (0.1, 0.2), 0.2,
     math.pi * 0.04 / 13),
    ("disc of radius 0", (0.0, 0.0), (1.0, 0.0, 0.0, 1.0), (0.1, 0.0), 0.0, 0.0),
    ("disc covering the pixel, rim beyond its corners", (0.0, 0.0), (1.0, 0.0, 0.0, 1.0),
     (0.0, 0.0), 0.7072, 1.0),
    ("rim along the far edge, r = k + 1/2", (10.0, 0.0), (1.0, 0.0, 0.0, 1.0), (0.0, 0.0),
     10.5, None),
    ("rim through the near edge's ends", (3.0, 4.0), (1.0, 0.0, 0.0, 1.0), (0.0, 0.0),
     math.hypot(2.5, 3.5), None),
    ("pixel centre on the disc centre, r = the corner reach", (0.0, 0.0),
     (1.0, 0.0, 0.0, 1.0), (0.0, 0.0), math.sqrt(0.5), None),
    ("a huge disc's rim on a far pixel", (70710.5, 70710.5), (1.0, 0.0, 0.0, 1.0),
     (0.0, 0.0), 1e5, None),
]


@pytest.mark.parametrize("name, pixel, jac, centre, r, fraction", SPECIAL_DISCS,
                         ids=[c[0] for c in SPECIAL_DISCS])
def test_disc_special_positions(name, pixel, jac, centre, r, fraction):
    window = PixelFrame(u=[[0.0]], v=[[0.0]], x=[[pixel[0]]], y=[[pixel[1]]],
                        dxdu=[[jac[0]]], dxdv=[[jac[1]]], dydu=[[jac[2]]], dydv=[[jac[3]]])
    got = float(lirvek.disc(window, centre=centre, radius=r, exact=True)[0, 0])
    want = float(ref.disc_fraction(*pixel, jac, centre, r)) if fraction is None else fraction
    assert abs(got - want) <= TOLERANCE


@pytest.mark.parametrize("scale", [2.0 ** 900, 2.0 ** -900, 2.0 ** 520, 2.0 ** -520])
def test_disc_and_strut_in_extreme_plane_units(scale):
    """Plane units so large or small that products overflow or underflow:
    the fractions of the same geometry at scale 1."""
    jac = np.array([0.9, 0.3, -0.2, 1.1])
    x, y = np.array([3.4, -2.05, 0.5]), np.array([0.7, 2.9, -0.45])
    edges = (((0.2, 0.1), (0.6, 0.8)), ((0.38, -0.14), (0.6, 0.8)))
    scaled_edges = tuple(((ax * scale, ay * scale), side) for (ax, ay), side in edges)
    for frame_scale, centre, r, e, length in ((1.0, (0.1, 0.2), 3.3, edges, 6.0),
                                              (scale, (0.1 * scale, 0.2 * scale), 3.3 * scale,
                                               scaled_edges, 6.0 * scale)):
        frame = pixels_frame(x * frame_scale, y * frame_scale, jac * frame_scale)
        disc = lirvek.disc(frame, centre=centre, radius=r, exact=True)
        strut = lirvek.strut(frame, edges=e, length=length, exact=True)
        if frame_scale == 1.0:
            want_disc, want_strut = disc, strut
    assert np.abs(disc - want_disc).max() <= TOLERANCE
    assert np.abs(strut - want_strut).max() <= TOLERANCE
    assert 0 < want_disc.min() < 1


@pytest.mark.parametrize("jac_name", ["unit", "sheared", "anisotropic", "rotated-mirrored"])
@pytest.mark.parametrize("r", [0.01, 0.3, 2.5, 17.3, 60.0])
def test_disc_total_is_its_area(jac_name, r):
    """Summed over a frame that holds it, coverage times pixel area is pi r^2;
    the tangent-line disc is about pi/12 pixel areas over."""
    jac = JACOBIANS[jac_name]
    (a, b), (c, d) = jac
    det = abs(a * d - b * c)
    # the disc's extent in pixel coordinates, with room around it
    side = 2 * int(r * max(math.hypot(d, b), math.hypot(c, a)) / det) + 8
    frame = PixelFrame.from_affine((side, side), origin=(-(a + b) * side / 2 + 0.123,
                                                        -(c + d) * side / 2 - 0.077),
                                   jacobian=jac)
    cover = lirvek.disc(frame, centre=(0.0, 0.0), radius=r, exact=True)
    edge = np.concatenate([cover[0], cover[-1], cover[:, 0], cover[:, -1]])
    assert not edge.any(), "the frame must hold the disc"
    total = math.fsum(cover.ravel()) * det
    assert abs(total / (math.pi * r * r) - 1) <= 1e-12


def test_disc_matches_photutils_on_the_axis_grid():
    """photutils' exact overlap, a peer, on a unit grid: radii small and large,
    centres anywhere."""
    geometry = pytest.importorskip("photutils.geometry")
    rng = np.random.default_rng(7)
    n = 48
    frame = PixelFrame.from_affine((n, n), origin=(-n / 2 + 0.5, -n / 2 + 0.5))
    for r in [0.2, 0.7, 3.3, 19.0]:
        cx, cy = rng.uniform(-1, 1, 2)
        ours = lirvek.disc(frame, centre=(cx, cy), radius=r, exact=True)
        theirs = geometry.circular_overlap_grid(-n / 2 - cx, n / 2 - cx, -n / 2 - cy,
                                                n / 2 - cy, n, n, r, 1, 1)
        assert np.abs(ours - theirs).max() <= TOLERANCE


# ---- strut -----------------------------------------------------------------------------

def strut_cases():
    rng = np.random.default_rng(11)
    for jac_name, jac in JACOBIANS.items():
        sig = sigma_of(jac)
        for width in [0.05, 0.4, 6.0]:
            for half_length in [math.inf, 0.6, 300.0]:
                theta = rng.uniform(0, 2 * math.pi)
                a, b = math.cos(theta), math.sin(theta)
                yield jac_name, jac, sig * width, sig * half_length, (a, b), rng.uniform(-1, 1, 2)


@pytest.mark.parametrize("jac_name, jac, width, half_length, side, shift",
                         list(strut_cases()))
def test_strut_matches_mpmath(jac_name, jac, width, half_length, side, shift):
    """Pixels along both edges and across the limiting circle, near the band's
    middle and at its ends."""
    a, b = side
    sig = sigma_of(jac)
    # The band's first edge passes near the origin; its normal is (a, -b).
    x1, y1 = shift[0] * sig, shift[1] * sig
    x2, y2 = x1 + width * a, y1 - width * b
    edges = (((x1, y1), (a, b)), ((x2, y2), (a, b)))
    mx, my = 0.5 * (x1 + x2), 0.5 * (y1 + y2)
    frame, _ = grid(jac, False)
    along = min(half_length, 50 * sig)
    points = [(x1, y1), (x2, y2), (mx + along * b, my + along * a),
              (mx - 0.9 * along * b, my - 0.9 * along * a)]
    length = 2 * half_length
    for window in windows_near(frame, jac, points):
        got = lirvek.strut(window, edges=edges, length=length, exact=True, threads=1)
        check_against(window, got, lambda x, y, J: ref.strut_fraction(
            x, y, J, (((x1, y1), (a, b)), ((x2, y2), (a, b))), half_length))


@pytest.mark.parametrize("tilt", [0.2, -0.7])
def test_strut_of_edges_not_parallel_matches_mpmath(tilt):
    """Edges facing the same way but not parallel: covered by the first,
    not by the second, within the limiting disc."""
    jac = JACOBIANS["sheared"]
    a1, b1 = math.cos(0.4), math.sin(0.4)
    a2, b2 = math.cos(0.4 + tilt), math.sin(0.4 + tilt)
    edges = (((0.1, -0.2), (a1, b1)), ((0.1 + 0.9 * a1, -0.2 - 0.9 * b1), (a2, b2)))
    frame, _ = grid(jac, False)
    for half_length in (math.inf, 2.5):
        for window in windows_near(frame, jac, [(0.1, -0.2), (0.6, -0.5), (1.5, 1.0)]):
            got = lirvek.strut(window, edges=edges, length=2 * half_length, exact=True)
            check_against(window, got, lambda x, y, J: ref.strut_fraction(
                x, y, J, edges, half_length))


def test_strut_inside_is_whole_and_its_area_exact():
    """A band 9 pixels wide reads 1 inside, and its coverage sums to the area of the band within the limiting disc."""
    n = 64
    # pixel (32, 32) centred near the origin
    frame = PixelFrame.from_affine((n, n), origin=(-1.2 * 32 + 0.0123, -0.8 * 32),
                                   jacobian=((1.0, 0.2), (-0.1, 0.9)))
    w, R = 9.0, 20.0
    theta = 0.3
    a, b = math.cos(theta), math.sin(theta)
    edges = (((-w / 2 * a, w / 2 * b), (a, b)), ((w / 2 * a, -w / 2 * b), (a, b)))
    cover = lirvek.strut(frame, edges=edges, length=2 * R, exact=True)
    assert (cover[28:37, 30:35] == 1.0).all()
    h = w / 2
    area = 2 * (h * math.sqrt(R * R - h * h) + R * R * math.asin(h / R))
    total = math.fsum(cover.ravel()) * abs(1.0 * 0.9 + 0.2 * 0.1)
    assert abs(total / area - 1) <= 1e-12


# ---- half-plane ------------------------------------------------------------------------

HALF_PLANE_JACOBIANS = dict(JACOBIANS, **{
    # condition 2e12: the inverse Jacobian of the closed-form kernel loses ~3e-5 here
    "near-singular": ((1.0, 1.0), (1.0, 1.0 + 1e-12)),
})


@pytest.mark.parametrize("jac_name", HALF_PLANE_JACOBIANS)
def test_half_plane_matches_mpmath(jac_name):
    """Lines at every angle through pixels near the origin and 3e4 pixels
    out, anchored beside the pixel or 1e4 pixels along the line."""
    jac = HALF_PLANE_JACOBIANS[jac_name]
    sig = sigma_of(jac)
    rng = np.random.default_rng(len(jac_name))
    for far in (False, True):
        frame, k = grid(jac, far)
        window = frame[k - 1:k + 2, k - 1:k + 2]
        values = pixel_values(window)
        for _ in range(6):
            theta = rng.uniform(0, 2 * math.pi)
            a, b = math.cos(theta) * rng.choice([1.0, 3.3]), math.sin(theta)
            if rng.random() < 0.3:
                a, b = (a, 0.0) if rng.random() < 0.5 else (0.0, b)
            n = math.hypot(a, b)
            along = rng.choice([0.0, 1e4, -3e3]) * sig
            x, y = values[4][:2]
            dist = rng.uniform(-1.5, 1.5) * sig
            x0 = x + dist * a / n + along * b / n
            y0 = y - dist * b / n + along * a / n
            got = lirvek.half_plane(window, anchor=(x0, y0), side=(a, b), exact=True)
            check_against(window, got, lambda px, py, J: ref.half_plane_fraction(
                px, py, J, (x0, y0), (a, b)))


@pytest.mark.parametrize("flatness", [1e-6, 1e-12])
def test_near_singular_pixels_match_mpmath(flatness):
    """Parallelograms almost flat (condition ~4/flatness): exact discs and
    half-planes stay exact; the closed-form half-plane loses about
    condition x 1e-16 through its inverse Jacobian."""
    jac = (1.0, 1.0, 1.0, 1.0 + flatness)
    rng = np.random.default_rng(int(-math.log10(flatness)))
    n = 24
    r = rng.choice([0.3, 2.0, 50.0], n)
    t, q = rng.uniform(0, 2 * math.pi, n), r + rng.uniform(-1.5, 1.5, n)
    x, y = q * np.cos(t), q * np.sin(t)
    theta = rng.uniform(0, 2 * math.pi, n)
    a, b = np.cos(theta), np.sin(theta)
    x0, y0 = x + rng.uniform(-1, 1, n), y + rng.uniform(-1, 1, n)
    frame = pixels_frame(x, y, np.array(jac))
    got = lirvek.half_plane(frame, anchor=(x0, y0), side=(a, b), exact=True)[0]
    closed = lirvek.half_plane(frame, anchor=(x0, y0), side=(a, b))[0]
    want = [ref.half_plane_fraction(*p, jac, (p0, q0), (s, c))
            for p, p0, q0, s, c in zip(zip(x, y), x0, y0, a, b)]
    assert worst_error(got, want) <= TOLERANCE
    if flatness == 1e-12:
        assert worst_error(closed, want) > 1e-6
    for k in range(n):
        one = lirvek.disc(frame[0:1, k:k + 1], centre=(0.0, 0.0), radius=float(r[k]),
                          exact=True)[0, 0]
        assert abs(one - float(ref.disc_fraction(x[k], y[k], jac, (0.0, 0.0), r[k]))) <= TOLERANCE


def test_half_plane_per_pixel_lines_give_the_single_lines_bits():
    frame = PixelFrame.from_affine((7, 9), origin=(-4.1, -3.3), jacobian=((0.9, 0.3), (0.2, 1.1)))
    rng = np.random.default_rng(3)
    lines = [rng.uniform(-3, 3, frame.shape), rng.uniform(-3, 3, frame.shape),
             rng.standard_normal(frame.shape) * 1e3, rng.standard_normal(frame.shape)]
    got = lirvek.half_plane(frame, anchor=lines[:2], side=lines[2:], exact=True)
    for j in range(frame.shape[0]):
        for k in range(frame.shape[1]):
            one = lirvek.half_plane(frame[j:j + 1, k:k + 1], exact=True,
                                    anchor=(lines[0][j, k], lines[1][j, k]),
                                    side=(lines[2][j, k], lines[3][j, k]))
            assert one[0, 0].tobytes() == got[j, k].tobytes()


# ---- the switch ------------------------------------------------------------------------

@pytest.mark.parametrize("make", [
    lambda exact: Disc((0.0, 0.0), 1.0, exact=exact),
    lambda exact: Strut((((0.0, 0.0), (1.0, 0.0)), ((1.0, 0.0), (1.0, 0.0))), 3.0, exact=exact),
    lambda exact: HalfPlane((0.0, 0.0), (1.0, 0.0), exact=exact),
])
@pytest.mark.parametrize("bad", ["yes", 1, None, 0.0])
def test_exact_must_be_a_bool(make, bad):
    with pytest.raises(TypeError, match="exact"):
        make(bad)


def test_default_is_the_closed_form_kernel():
    frame = PixelFrame.from_affine((9, 11), origin=(-5.0, -4.0), jacobian=((1.0, 0.2), (0.0, 1.0)))
    for call in (lambda **k: lirvek.disc(frame, centre=(0.3, 0.1), radius=2.7, **k),
                 lambda **k: lirvek.strut(frame, edges=(((0.0, 0.0), (1.0, 0.0)),
                                                        ((0.8, 0.0), (1.0, 0.0))),
                                          length=6.0, **k)):
        assert call().tobytes() == call(exact=False).tobytes()
        assert call().tobytes() != call(exact=True).tobytes()


# ---- bits: tiles, threads, windows and targets -----------------------------------------

def exact_shapes(shape):
    rows, cols = shape
    return {
        "disc": Disc((0.21, -0.13), 0.3 * max(shape) * 0.3, exact=True),
        "small_disc": Disc((0.0, 0.05), 0.35, exact=True),
        "strut": Strut((((-0.5, 0.0), (0.6, 0.8)), ((0.7, 0.3), (0.6, 0.8))),
                       0.3 * max(shape), exact=True),
        "half_plane": HalfPlane((0.37, -0.2), (0.8, -0.6), exact=True),
        "half_plane_lines": HalfPlane(
            (np.linspace(-2, 2, cols), 0.1),
            (np.cos(np.arange(rows * cols)).reshape(shape),
             np.sin(np.arange(rows * cols)).reshape(shape)), exact=True),
    }


def frames(shape):
    return {kind: support.make_frame(kind, shape) for kind in ("affine", "unit", "window")}


def test_any_tile_and_thread_count_give_the_same_bits():
    size = (37, 53)
    for frame_name, frame in frames(size).items():
        for name, shape in exact_shapes(size).items():
            expect = engine(shape, frame, 1, size)
            for threads, tile in ((1, (1, 1)), (2, (3, 7)), (7, (5, 13)), (7, (64, 1)),
                                  (2, (2, 1000))):
                got = engine(shape, frame, threads, tile)
                assert got.tobytes() == expect.tobytes(), (frame_name, name, threads, tile)


def test_a_window_gives_the_whole_frames_bits():
    """Tiles at odd positions: a window's pixels are the whole frame's."""
    size = (37, 53)
    frame = frames(size)["affine"]
    for name, shape in exact_shapes(size).items():
        if name == "half_plane_lines":
            continue  # its arrays have the whole frame's shape
        whole = lirvek.render(shape, frame, threads=3)
        part = lirvek.render(shape, frame[5:30, 7:46], threads=2)
        assert part.tobytes() == whole[5:30, 7:46].copy().tobytes(), name


@pytest.mark.parametrize("name", ["disc", "small_disc", "strut", "half_plane", "half_plane_lines"])
@pytest.mark.parametrize("component", ["x", "dxdv"])
def test_out_may_be_an_input_itself(name, component):
    """Each pixel's inputs are read before its value is written, also when
    the rim pixels go through the scalar geometry after the vector tests."""
    size = (37, 53)
    rows, cols = size
    v, u = np.indices(size, dtype=np.float64)
    arrays = dict(u=u, v=v, x=0.3 * (u - cols / 2) + 0.002 * v * v, y=0.32 * (v - rows / 2),
                  dxdu=np.full(size, 0.3), dxdv=np.full(size, 0.01),
                  dydu=np.full(size, -0.02), dydv=np.full(size, 0.32))
    shape = exact_shapes(size)[name]
    expect = lirvek.render(shape, PixelFrame(**{k: a.copy() for k, a in arrays.items()}), threads=1)
    out = arrays[component]  # the frame shares it
    lirvek.render(shape, PixelFrame(**arrays), out=out, threads=7)
    assert out.tobytes() == expect.tobytes()


def results():
    """Every exact shape on every frame kind, one array per case."""
    return support.every_case(frames, exact_shapes,
                              lambda shape, frame: engine(shape, frame, 7, (5, 13)))


@pytest.mark.parametrize("target", support.VECTOR_TARGETS)
def test_every_target_gives_the_scalar_loops_bits(target, tmp_path_factory):
    assert not support.differing_from_scalar(target, "test_exact_coverage", tmp_path_factory)
