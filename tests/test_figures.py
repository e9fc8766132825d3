"""Ellipse, Rectangle, Annulus, EllipticalAnnulus and Segment against
independent references (mpmath for curved rims, rational arithmetic for
straight ones, photutils' exact elliptical overlap on the axis grid), their
totals, their errors, and the same bits on every tile, thread count and
dispatch target.
"""

import math
import pickle

import numpy as np
import pytest

import lirvek
import support
from lirvek import (Annulus, Disc, Ellipse, EllipticalAnnulus, PixelFrame, Rectangle,
                    Segment)
from reference import mpmath_figures as fref
from support import engine

TOLERANCE = 1e-12

JACOBIANS = {
    "unit": (1.0, 0.0, 0.0, 1.0),
    "sheared": (1.0, 0.7, 0.0, 1.0),
    "anisotropic": (3.0, 0.0, 0.0, 0.2),
    "rotated-mirrored": (0.3, 1.1, 0.9, -0.2),
}


def pixels_frame(x, y, jac):
    """A one-row arrays frame of the given pixel centres, one Jacobian for all."""
    n = x.size
    row = lambda a: np.ascontiguousarray(np.broadcast_to(a, (n,)), dtype=float).reshape(1, n)
    return PixelFrame(u=row(np.arange(n)), v=row(0.0), x=row(x), y=row(y), dxdu=row(jac[0]),
                      dxdv=row(jac[1]), dydu=row(jac[2]), dydv=row(jac[3]))


def near(points, jac, rng, count):
    """Pixel centres within a pixel of the given plane points."""
    xu, xv, yu, yv = jac
    s, t = rng.uniform(-0.7, 0.7, (2, count))
    px, py = points
    return px + xu * s + xv * t, py + yu * s + yv * t


def check(shape, x, y, jac, reference):
    got = lirvek.render(shape, pixels_frame(x, y, jac), threads=1)[0]
    bad = [(float(a), float(b), g, float(w)) for a, b, g in zip(x, y, got)
           for w in [reference(a, b, jac)] if not abs(g - float(w)) <= TOLERANCE]
    assert not bad, bad[:3]


# ---- ellipse ---------------------------------------------------------------------------

# (semi-axes in pixel sizes, angle, centre placement): below a pixel, a few
# pixels, large, axis ratio 1e-3 both ways round.
ELLIPSES = [
    ((0.3, 0.1), 0.4, "corner"),
    ((3.0, 1.2), 1.1, "centre"),
    ((40.0, 25.0), -0.3, "random"),
    ((700.0, 300.0), 2.0, "random"),
    ((300.0, 0.3), 0.25, "edge"),
    ((1.0, 1e-3), 1.3, "corner"),
]


def placed(placement, rng):
    return {"corner": (0.5, -1.5), "centre": (1.0, 2.0), "edge": (0.5, 3.0),
            "random": tuple(rng.uniform(-3, 3, 2))}[placement]


@pytest.mark.parametrize("jac_name", JACOBIANS)
@pytest.mark.parametrize("axes, angle, placement", ELLIPSES)
def test_ellipse_matches_mpmath(jac_name, axes, angle, placement):
    """Rim pixels on the unit grid's plane scaled by the pixel's size."""
    jac = JACOBIANS[jac_name]
    size = math.sqrt(abs(jac[0] * jac[3] - jac[1] * jac[2]))
    rng = np.random.default_rng([len(jac_name), int(axes[0] * 10)])
    centre = tuple(size * c for c in placed(placement, rng))
    a, b = (size * q for q in axes)
    phi = rng.uniform(0, 2 * math.pi, 10)
    rim = (centre[0] + a * np.cos(phi) * math.cos(angle) - b * np.sin(phi) * math.sin(angle),
           centre[1] + a * np.cos(phi) * math.sin(angle) + b * np.sin(phi) * math.cos(angle))
    x, y = near(rim, jac, rng, 10)
    check(Ellipse(centre, (a, b), angle), x, y, jac,
          lambda px, py, J: fref.ellipse_fraction(px, py, J, centre, (a, b), angle))


def _distorted_cases():
    c, s = math.cos(0.4), math.sin(0.4)
    ring = fref.rectangle_ring((0.3, -0.2), (3.0, 1.25), (c, s))
    hw, n = 0.35, (0.6, 0.8)
    start, end = (-2.0, -1.0), (-2.0 + 5 * 0.6, -1.0 + 5 * 0.8)
    body = fref.rectangle_ring(((start[0] + end[0]) / 2, (start[1] + end[1]) / 2), (2.5, hw), n)
    return [
        (Ellipse((0.3, -0.2), (6.0, 2.5), 0.7),
         lambda x, y, J: fref.ellipse_fraction(x, y, J, (0.3, -0.2), (6.0, 2.5), 0.7)),
        (Rectangle((0.3, -0.2), (6.0, 2.5), 0.4),
         lambda x, y, J: fref.ring_fraction(ring, x, y, J)),
        (Segment(start, end, 2 * hw, "round"),
         lambda x, y, J: (fref.ring_fraction(body, x, y, J)
                          + fref.half_disc_fraction(x, y, J, start, hw, (-n[0], -n[1]))
                          + fref.half_disc_fraction(x, y, J, end, hw, n))),
    ]


def _barrel(u, v):
    du, dv = u - 40.0, v - 30.0
    k = 1 + 3e-5 * (du * du + dv * dv)
    return 0.2 * k * du, 0.2 * k * dv


DISTORTED = {
    "mapping": lambda: PixelFrame.from_mapping((60, 80), _barrel),
    # x = -8 + 0.2 u + 0.004 v + 1e-4 u v + 2e-5 u^2, y = -6 + 0.21 v - 0.003 u + 3e-5 v^2
    "polynomial": lambda: PixelFrame.from_polynomial(
        (60, 80), [[-8.0, 0.004], [0.2, 1e-4], [2e-5, 0.0]],
        [[-6.0, 0.21, 3e-5], [-0.003, 0.0, 0.0]]),
}


@pytest.mark.parametrize("kind", DISTORTED)
@pytest.mark.parametrize("case", range(3))
def test_shapes_on_a_distorted_frame_match_the_references(kind, case):
    frame = DISTORTED[kind]()
    shape, reference = _distorted_cases()[case]
    got = lirvek.render(shape, frame)
    rim = np.argwhere((got > 0) & (got < 1))[::9]
    assert len(rim) > 5
    comps = frame.components()
    for j, k in rim:
        x, y = comps[2][j, k], comps[3][j, k]
        J = tuple(comps[i][j, k] for i in range(4, 8))
        want = float(reference(x, y, J))
        assert abs(got[j, k] - want) <= TOLERANCE, (j, k, got[j, k], want)


def test_ellipse_of_equal_axes_is_the_disc():
    frame = PixelFrame.from_affine((40, 50), origin=(-20.0, -13.0),
                                   jacobian=((0.9, 0.2), (-0.1, 1.1)))
    for exact in (True, False):
        disc = lirvek.render(Disc((0.3, 0.7), 9.5, exact=exact), frame)
        for angle in (0.0, 0.9):
            same = lirvek.render(Ellipse((0.3, 0.7), (9.5, 9.5), angle, exact=exact), frame)
            assert same.tobytes() == disc.tobytes()
    # axes an ulp apart take the mapped path, and still agree
    near_disc = lirvek.render(Ellipse((0.3, 0.7), (9.5, math.nextafter(9.5, 10)), 0.9), frame)
    assert np.abs(near_disc - lirvek.render(Disc((0.3, 0.7), 9.5, exact=True), frame)).max() < 1e-14


def test_ellipse_matches_photutils_on_the_axis_grid():
    geometry = pytest.importorskip("photutils.geometry")
    n = 64
    frame = PixelFrame.from_affine((n, n), origin=(-(n - 1) / 2, -(n - 1) / 2))
    for axes, theta in (((25.0, 9.0), 0.6), ((7.3, 0.4), -1.2), ((0.6, 0.2), 0.3)):
        ours = lirvek.ellipse(frame, centre=(0.0, 0.0), semi_axes=axes, angle=theta)
        theirs = geometry.elliptical_overlap_grid(-n / 2, n / 2, -n / 2, n / 2, n, n, *axes,
                                                  theta, 1, 1)
        assert np.abs(ours - theirs).max() < 1e-10, axes


# Frames whose pixel edges fall on the ellipse's extreme points: centres on
# pixel corners with decimal steps, so the rim is tangent to a pixel edge
# to within rounding.
@pytest.mark.parametrize("step", [1.0, 0.1, 0.01])
def test_ellipse_tangent_to_pixel_edges(step):
    n = 24
    frame = PixelFrame.from_affine((n, n), origin=(-(n - 1) / 2 * step, -(n - 1) / 2 * step),
                                   jacobian=((step, 0.0), (0.0, step)))
    a, b = 7 * step, 3 * step
    got = lirvek.ellipse(frame, centre=(0.0, 0.0), semi_axes=(a, b))
    assert got.min() >= 0 and got.max() <= 1
    assert abs(got.sum() * step * step / (math.pi * a * b) - 1) < 1e-12
    comps = frame.components()
    # the 3 x 3 pixels about two extreme points, each a pixel corner
    near = [(n // 2 + dj, n // 2 + 7 + dk) for dj in (-2, -1, 0) for dk in (-1, 0, 1)]
    near += [(n // 2 + 3 + dj, n // 2 + dk) for dj in (-1, 0, 1) for dk in (-2, -1, 0)]
    for j, k in near:
        x, y = comps[2][j, k], comps[3][j, k]
        want = float(fref.ellipse_fraction(x, y, (step, 0.0, 0.0, step), (0.0, 0.0), (a, b), 0.0))
        assert abs(got[j, k] - want) <= TOLERANCE, (j, k)


# ---- totals on affine frames -------------------------------------------------------------

AFFINE = {
    "axis": ((1.0, 0.0), (0.0, 1.0)),
    "rotated": ((math.cos(0.3), -math.sin(0.3)), (math.sin(0.3), math.cos(0.3))),
    "sheared": ((1.0, 0.45), (0.0, 0.8)),
}


def total(shape, jacobian, n=160):
    (a, b), (c, d) = jacobian
    frame = PixelFrame.from_affine((n, n), origin=(-(a + b) * (n - 1) / 2, -(c + d) * (n - 1) / 2),
                                   jacobian=jacobian)
    cover = lirvek.render(shape, frame)
    assert cover.min() >= -1e-15 and cover.max() <= 1 + 1e-15
    return float(cover.sum()) * abs(a * d - b * c)


@pytest.mark.parametrize("jac_name", AFFINE)
@pytest.mark.parametrize("shape, area", [
    (Ellipse((0.25, -1.5), (50.0, 11.0), 0.7), math.pi * 50 * 11),
    (Ellipse((0.5, 0.5), (60.0, 0.06), -0.2), math.pi * 60 * 0.06),
    (Ellipse((0.1, 0.2), (0.2, 0.07), 1.0), math.pi * 0.2 * 0.07),
    (Rectangle((0.5, 0.5), (70.0, 20.0), 0.3), 70 * 20),
    (Rectangle((0.1, -0.3), (0.4, 0.05), 1.1), 0.4 * 0.05),
    (Annulus((0.5, -0.5), 12.0, 40.0), math.pi * (40 ** 2 - 12 ** 2)),
    (Annulus((0.5, -0.5), 0.0, 40.0), math.pi * 40 ** 2),
    (EllipticalAnnulus((0.2, 0.0), (20.0, 8.0), (50.0, 30.0), 2.5), math.pi * (1500 - 160)),
    (Segment((-40.0, -3.0), (35.5, 20.0), 2.5), 2.5 * math.hypot(75.5, 23.0)),
    (Segment((-40.0, -3.0), (35.5, 20.0), 2.5, "square"), 2.5 * (math.hypot(75.5, 23.0) + 2.5)),
    (Segment((-40.0, -3.0), (35.5, 20.0), 2.5, "round"),
     2.5 * math.hypot(75.5, 23.0) + math.pi * 1.25 ** 2),
    (Segment((0.0, 0.0), (0.3, 0.1), 0.2, "round"), 0.2 * math.hypot(0.3, 0.1) + math.pi * 0.01),
], ids=repr)
def test_totals_are_the_areas(jac_name, shape, area):
    assert abs(total(shape, AFFINE[jac_name]) / area - 1) < 1e-12


def test_shapes_larger_than_the_image_cover_it_whole():
    frame = PixelFrame.from_affine((30, 40), origin=(-20.0, -15.0),
                                   jacobian=((1.0, 0.3), (0.1, 1.0)))
    for shape in (Ellipse((0.0, 0.0), (1e6, 2e5), 0.4), Rectangle((3.0, 1.0), (1e5, 1e4), 0.2),
                  Segment((-1e4, 0.0), (1e4, 0.0), 1e3, "round"),
                  Annulus((0.0, 0.0), 1e-3, 1e5)):
        cover = lirvek.render(shape, frame)
        assert (cover[:, :] == 1.0).all() or isinstance(shape, Annulus)
    ring = lirvek.render(Annulus((0.0, 0.0), 1e-3, 1e5), frame)
    assert abs(ring.sum() - (30 * 40 - math.pi * 1e-6 / abs(1.0 - 0.03))) < 1e-10


# ---- rectangle and segment against rational areas --------------------------------------

RECTANGLES = [
    ((0.0, 0.0), (0.3, 0.1), 0.4),     # inside one pixel: all four sides cut it
    ((0.5, 0.5), (2.0, 1.0), 0.0),     # sides on pixel edges, centre on a corner
    ((0.2, 0.7), (5.5, 0.02), 1.0),    # a sliver
    ((1.0, 0.0), (30.0, 12.0), -0.6),
    ((0.25, 0.0), (0.05, 0.05), 0.0),  # square on a pixel edge
]


@pytest.mark.parametrize("jac_name", JACOBIANS)
@pytest.mark.parametrize("centre, size, angle", RECTANGLES)
def test_rectangle_matches_rational_areas(jac_name, centre, size, angle):
    jac = JACOBIANS[jac_name]
    scale = math.sqrt(abs(jac[0] * jac[3] - jac[1] * jac[2]))
    centre = (centre[0] * scale, centre[1] * scale)
    size = (size[0] * scale, size[1] * scale)
    direction = (math.cos(angle), math.sin(angle))
    ring = fref.rectangle_ring(centre, (size[0] / 2, size[1] / 2), direction)
    corners = np.array([[float(p) for p in c] for c in ring])
    rng = np.random.default_rng(int(size[0] * 100))
    x, y = near((np.repeat(corners[:, 0], 4), np.repeat(corners[:, 1], 4)), jac, rng, 16)
    mid = ((corners + np.roll(corners, 1, axis=0)) / 2)
    x2, y2 = near((np.repeat(mid[:, 0], 2), np.repeat(mid[:, 1], 2)), jac, rng, 8)
    check(Rectangle(centre, size, angle), np.concatenate([x, x2]), np.concatenate([y, y2]), jac,
          lambda px, py, J: fref.ring_fraction(ring, px, py, J))


@pytest.mark.parametrize("scale, turn", [(1.0, 0.0), (0.5, math.atan2(0.6, 0.8))])
@pytest.mark.parametrize("centre, size, angle", [
    ((0.0, 0.0), (1.2, 1.2), math.pi / 4),    # each side cuts a corner off: an octagon
    ((0.03, -0.02), (1.25, 1.1), 0.8),
    ((0.1, 0.05), (1.3, 0.9), 0.6),
])
def test_rectangle_cutting_every_corner_off_a_pixel(scale, turn, centre, size, angle):
    """A pixel cut by all four sides into more corners than one cut
    polygon holds: square pixels (scaled and turned), the rectangle given in
    pixel offsets and carried into the plane with them."""
    c, s = scale * math.cos(turn), scale * math.sin(turn)
    jac = (c, -s, s, c)
    plane_centre = (c * centre[0] - s * centre[1], s * centre[0] + c * centre[1])
    plane_size = (scale * size[0], scale * size[1])
    shape = Rectangle(plane_centre, plane_size, angle + turn)
    direction = (math.cos(angle + turn), math.sin(angle + turn))
    ring = fref.rectangle_ring(plane_centre, (plane_size[0] / 2, plane_size[1] / 2), direction)
    got = lirvek.render(shape, pixels_frame(np.zeros(1), np.zeros(1), jac), threads=1)[0, 0]
    assert 0 < got < 1
    assert abs(got - float(fref.ring_fraction(ring, 0.0, 0.0, jac))) <= 1e-15


def test_rectangles_that_tile_the_plane_sum_to_one():
    frame = PixelFrame.from_affine((40, 40), origin=(-2.0, -2.0),
                                   jacobian=((0.1, 0.02), (-0.01, 0.1)))
    c, s = math.cos(0.5), math.sin(0.5)
    w, h = 0.37, 0.21
    tiles = []
    for i in range(-14, 15):
        for j in range(-24, 25):
            tiles.append(Rectangle((i * w * c - j * h * s, i * w * s + j * h * c), (w, h), 0.5))
    # The tiles' centres are rounded: neighbours' shared sides lie apart by
    # up to an ulp of 3 plane units, some 4e-15 of a pixel here.
    summed = sum(lirvek.render(t, frame) for t in tiles)
    assert np.abs(summed - 1).max() < 1e-14
    # centres exact (dyadic sizes): the shared sides are the same lines
    sheared = PixelFrame.from_affine((16, 16), origin=(-1.0, -1.0),
                                     jacobian=((0.13, 0.05), (-0.02, 0.11)))
    blocks = [Rectangle((0.375 * i, 0.25 * j), (0.375, 0.25)) for i in range(-8, 9)
              for j in range(-8, 9)]
    assert np.abs(sum(lirvek.render(q, sheared) for q in blocks) - 1).max() < 1e-15
    # and a decimal grid of pixel-sized tiles, their sides near pixel edges
    # (rounded centres again: an ulp of 1.2 is 2e-15 of these pixels)
    grid = PixelFrame.from_affine((10, 10), origin=(0.05, 0.05),
                                  jacobian=((0.1, 0.0), (0.0, 0.1)))
    squares = [Rectangle((0.1 * i + 0.03, 0.1 * j + 0.03), (0.1, 0.1)) for i in range(12)
               for j in range(12)]
    assert np.abs(sum(lirvek.render(q, grid) for q in squares) - 1).max() < 4e-15


@pytest.mark.parametrize("jac_name", ["unit", "sheared", "rotated-mirrored"])
@pytest.mark.parametrize("cap", ["butt", "square", "round"])
@pytest.mark.parametrize("start, end, width", [
    ((0.3, -0.2), (6.1, 2.9), 0.8),
    ((0.5, 0.5), (0.5, 4.5), 1.0),      # sides and ends on pixel edges
    ((0.0, 0.1), (0.2, 0.05), 0.07),    # within one pixel
])
def test_segment_matches_references(jac_name, cap, start, end, width):
    jac = JACOBIANS[jac_name]
    dx, dy = end[0] - start[0], end[1] - start[1]
    length = math.hypot(dx, dy)
    n = (dx / length, dy / length)
    hw = width / 2
    extend = hw if cap == "square" else 0.0
    mid = ((start[0] + end[0]) / 2, (start[1] + end[1]) / 2)
    ring = fref.rectangle_ring(mid, (length / 2 + extend, hw), n)

    def reference(px, py, J):
        total = fref.ring_fraction(ring, px, py, J)
        if cap == "round":
            total += fref.half_disc_fraction(px, py, J, start, hw, (-n[0], -n[1]))
            total += fref.half_disc_fraction(px, py, J, end, hw, n)
        return total

    rng = np.random.default_rng(7)
    ends = np.array([start, end, start, end, mid])
    x, y = near((ends[:, 0], ends[:, 1]), jac, rng, 5)
    check(Segment(start, end, width, cap), x, y, jac, reference)


# ---- composition, engine, dask, pickling, bounds -------------------------------------------

def shapes(size):
    rows, cols = size
    r = 0.3 * max(size)
    return {
        "ellipse": Ellipse((0.21, -0.13), (0.3 * r, 0.12 * r), 0.6),
        "small_ellipse": Ellipse((0.0, 0.05), (0.4, 0.1), -1.0),
        "tangent_ellipse": Ellipse((0.21, -0.13), (0.3 * r, 0.12 * r), 0.6, exact=False),
        "rectangle": Rectangle((0.1, 0.2), (0.5 * r, 0.2 * r), 0.3),
        "small_rectangle": Rectangle((0.0, 0.0), (0.2, 0.1), 0.7),
        "annulus": Annulus((0.0, 0.1), 0.1 * r, 0.25 * r),
        "elliptical_annulus": EllipticalAnnulus((0.0, 0.1), (0.1 * r, 0.05 * r),
                                                (0.3 * r, 0.2 * r), 1.2),
        "segment": Segment((-0.3 * r, -0.1 * r), (0.3 * r, 0.2 * r), 0.05 * r, "round"),
        "square_segment": Segment((-0.3 * r, 0.1 * r), (0.2 * r, -0.2 * r), 0.5, "square"),
    }


def frames(size):
    rows, cols = size
    return {
        "affine": support.make_frame("affine", size),
        "polynomial": PixelFrame.from_polynomial(
            size, x_coeffs=[[-0.3 * cols / 2, 0.0], [0.3, 1e-4]],
            y_coeffs=[[-0.3 * rows / 2, 0.31], [0.0, 0.0]]),
        "window": support.make_frame("window", size),
    }


def test_any_tile_and_thread_count_give_the_same_bits():
    size = (37, 53)
    for frame_name, frame in frames(size).items():
        for name, shape in shapes(size).items():
            expect = engine(shape, frame, 1, size)
            for threads, tile in ((1, (1, 1)), (2, (3, 7)), (7, (5, 13)), (7, (64, 1))):
                got = engine(shape, frame, threads, tile)
                assert got.tobytes() == expect.tobytes(), (frame_name, name, threads, tile)


def test_composition_float32_memmap_and_pickling(tmp_path):
    size = (37, 53)
    frame = frames(size)["affine"]
    parts = shapes(size)
    scene = ((parts["ellipse"] + parts["segment"]).clip(0.0, 1.0) - 0.5 * parts["small_rectangle"]
             ) * -(-parts["annulus"])
    separate = {k: lirvek.render(v, frame) for k, v in parts.items()}
    want = (np.clip(separate["ellipse"] + separate["segment"], 0.0, 1.0)
            - 0.5 * separate["small_rectangle"]) * -(-separate["annulus"])
    assert lirvek.render(scene, frame).tobytes() == want.tobytes()
    small = np.empty(size, np.float32)
    lirvek.render(scene, frame, out=small, threads=3)
    assert small.tobytes() == want.astype(np.float32).tobytes()
    disk = np.memmap(tmp_path / "scene.f64", np.float64, "w+", shape=size)
    lirvek.render(scene, frame, out=disk)
    assert np.asarray(disk).tobytes() == want.tobytes()
    again = pickle.loads(pickle.dumps(scene))
    assert lirvek.render(again, frame).tobytes() == want.tobytes()
    for name, shape in parts.items():
        assert repr(pickle.loads(pickle.dumps(shape))) == repr(shape), name


def test_dask_renders_the_same_bits():
    pytest.importorskip("dask")
    import lirvek.dask as ldask
    size = (37, 53)
    frame = frames(size)["affine"]
    scene = sum(shapes(size).values())
    got = ldask.render(scene, frame, chunks=(10, 16)).compute(scheduler="threads")
    assert got.tobytes() == lirvek.render(scene, frame).tobytes()


def test_coverage_is_zero_outside_the_pixel_bounds():
    size = (37, 53)
    for frame_name, frame in frames(size).items():
        for name, shape in shapes(size).items():
            r0, r1, c0, c1 = shape.pixel_bounds(frame)
            cover = lirvek.render(shape, frame)
            assert cover[r0:r1, c0:c1].any(), (frame_name, name)
            cover[r0:r1, c0:c1] = 0
            assert not cover.any(), (frame_name, name)


def test_the_ellipse_reach_is_tight():
    from lirvek import _bounds
    for axes, angle in (((5.0, 2.0), 0.0), ((5.0, 2.0), math.pi / 2), ((3.0, 1.0), 0.7)):
        region, = Ellipse((1.0, -2.0), axes, angle)._reach(0.0)
        xmin, xmax, _ = _bounds._support(region, (1.0, 0.0))
        ymin, ymax, _ = _bounds._support(region, (0.0, 1.0))
        phi = np.linspace(0, 2 * math.pi, 200001)
        a, b = axes
        px = 1.0 + a * np.cos(phi) * math.cos(angle) - b * np.sin(phi) * math.sin(angle)
        py = -2.0 + a * np.cos(phi) * math.sin(angle) + b * np.sin(phi) * math.cos(angle)
        assert xmin - 1e-12 <= px.min() < xmin + 1e-9 and xmax - 1e-9 < px.max() <= xmax + 1e-12
        assert ymin - 1e-12 <= py.min() < ymin + 1e-9 and ymax - 1e-9 < py.max() <= ymax + 1e-12


@pytest.mark.parametrize("make, name", [
    (lambda: Ellipse((0.0, 0.0), (1.0, 0.0)), "semi_axes[1]"),
    (lambda: Ellipse((0.0, 0.0), (-1.0, 2.0)), "semi_axes[0]"),
    (lambda: Ellipse((math.nan, 0.0), (1.0, 2.0)), "centre[0]"),
    (lambda: Ellipse((0.0, 0.0), (1.0, 2.0), math.nan), "angle"),
    (lambda: Rectangle((0.0, 0.0), (0.0, 2.0)), "size[0]"),
    (lambda: Rectangle((0.0, 0.0), (1.0, math.inf)), "size[1]"),
    (lambda: Annulus((0.0, 0.0), 2.0, 2.0), "inner"),
    (lambda: Annulus((0.0, 0.0), 3.0, 2.0), "inner"),
    (lambda: Annulus((0.0, 0.0), -1.0, 2.0), "inner"),
    (lambda: Annulus((0.0, 0.0), 1.0, math.nan), "outer"),
    (lambda: EllipticalAnnulus((0.0, 0.0), (2.0, 1.0), (3.0, 1.0)), "inner_semi_axes[1]"),
    (lambda: EllipticalAnnulus((0.0, 0.0), (2.0, 1.0), (0.0, 3.0)), "outer_semi_axes[0]"),
    (lambda: Segment((0.0, 0.0), (1.0, 1.0), 0.0), "width"),
    (lambda: Segment((0.0, 0.0), (1.0, 1.0), 1.0, cap="rounded"), "cap"),
    (lambda: Segment((1.0, 1.0), (1.0, 1.0), 1.0), "end"),
    (lambda: Segment((0.0, 0.0), (1.0, math.nan), 1.0), "end[1]"),
    (lambda: Segment((-1e308, 0.0), (1e308, 0.0), 1.0), "end"),
])
def test_bad_parameters_raise_naming_them(make, name):
    with pytest.raises(ValueError, match=r"^" + name.replace("[", r"\[").replace("]", r"\]")
                       + ":"):
        make()


def test_functions_render_their_shapes():
    frame = PixelFrame.from_affine((9, 11), origin=(-5.0, -4.0), jacobian=((1.0, 0.2), (0.0, 1.0)))
    cases = [
        (lirvek.ellipse(frame, centre=(0.3, 0.1), semi_axes=(3.0, 1.5), angle=0.2),
         Ellipse((0.3, 0.1), (3.0, 1.5), 0.2)),
        (lirvek.rectangle(frame, centre=(0.3, 0.1), size=(3.0, 1.5), angle=0.2),
         Rectangle((0.3, 0.1), (3.0, 1.5), 0.2)),
        (lirvek.annulus(frame, centre=(0.3, 0.1), inner=1.0, outer=3.0),
         Annulus((0.3, 0.1), 1.0, 3.0)),
        (lirvek.segment(frame, start=(0.3, 0.1), end=(3.0, 1.5), width=0.5, cap="round"),
         Segment((0.3, 0.1), (3.0, 1.5), 0.5, "round")),
    ]
    for got, shape in cases:
        assert got.tobytes() == lirvek.render(shape, frame).tobytes()


# ---- targets ---------------------------------------------------------------------------

def results():
    return support.every_case(frames, shapes, lambda shape, frame: engine(shape, frame, 7, (5, 13)))


@pytest.mark.parametrize("target", support.VECTOR_TARGETS)
def test_every_target_gives_the_scalar_loops_bits(target, tmp_path_factory):
    assert not support.differing_from_scalar(target, "test_figures", tmp_path_factory)
