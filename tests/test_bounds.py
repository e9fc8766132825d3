"""Shape.pixel_bounds: no pixel outside the window has non-zero coverage
(each shape rendered on the whole frame, every frame kind), and on affine
frames the window is tight to a pixel."""

import math

import numpy as np
import pytest

import lirvek
from lirvek import (Annulus, Disc, Ellipse, EllipticalAnnulus, HalfPlane, PixelFrame, Polygon,
                    Rectangle, Segment, Strut)

SIZE = (40, 48)


def _barrel(u, v):
    return 0.2 * u + 3e-5 * u * v, 0.21 * v - 2e-4 * u * u


def _arrays():
    rows, cols = SIZE
    v, u = np.indices((rows + 4, cols + 6), dtype=np.float64)
    rng = np.random.default_rng(7)
    whole = PixelFrame(u=u, v=v, x=0.25 * u + 0.002 * v * v, y=0.26 * v + 0.01 * u,
                       dxdu=0.25 + 0.02 * rng.random(u.shape),
                       dxdv=0.01 * rng.standard_normal(u.shape),
                       dydu=0.01 + 0.01 * rng.standard_normal(u.shape),
                       dydv=0.26 + 0.02 * rng.random(u.shape))
    return whole[3:3 + rows, 4:4 + cols]


FRAMES = {
    "axis": lambda: PixelFrame.from_affine(SIZE),
    "decimal": lambda: PixelFrame.from_affine(SIZE, origin=(-1.495, -0.295),
                                              jacobian=((0.01, 0.0), (0.0, 0.01))),
    "rotated": lambda: PixelFrame.from_affine(
        SIZE, origin=(3.0, -2.0), jacobian=((0.3 * math.cos(0.4), -0.3 * math.sin(0.4)),
                                            (0.3 * math.sin(0.4), 0.3 * math.cos(0.4)))),
    "sheared-mirrored": lambda: PixelFrame.from_affine(
        SIZE, origin=(1.0, 12.0), jacobian=((0.3, 0.12), (0.02, -0.25))),
    "affine-window": lambda: PixelFrame.from_affine((60, 70), origin=(-0.4, 0.3),
                                                    jacobian=((0.2, 0.05), (-0.03, 0.22)))[
        7:7 + SIZE[0], 11:11 + SIZE[1]],
    "polynomial": lambda: PixelFrame.from_polynomial(
        SIZE, [[0.0, 0.01], [0.2, 1e-4], [1e-4, 0.0]], [[0.5, 0.22], [0.02, 0.0], [0.0, 0.0]]),
    "mapping": lambda: PixelFrame.from_mapping(SIZE, _barrel),
    "arrays-window": _arrays,
}


def _place(frame, j, k):
    """The plane position of pixel (j, k) and the frame's pixel size there."""
    u, v, x, y, a, b, c, d = (float(arr[0, 0]) for arr in
                              frame[j:j + 1, k:k + 1].components())
    return x, y, math.sqrt(abs(a * d - b * c))


def _shapes(frame):
    """Shapes across, inside, at the edge of and beyond the frame, in units of
    its pixels, exact and with the tangent-line rim."""
    x, y, s = _place(frame, 20, 24)
    xe, ye, _ = _place(frame, 1, 46)  # near a corner
    xo, yo, _ = _place(frame, 38, 2)
    out = {}
    for exact in (False, True):
        tag = "exact" if exact else "default"
        out |= {
            f"disc-{tag}": Disc((x + 0.3 * s, y - 0.2 * s), 3.0 * s, exact=exact),
            f"small-disc-{tag}": Disc((x, y), 0.2 * s, exact=exact),
            f"edge-disc-{tag}": Disc((xe, ye), 4.0 * s, exact=exact),
            f"beyond-disc-{tag}": Disc((xe + 60 * s, ye), 4.0 * s, exact=exact),
            f"half-plane-{tag}": HalfPlane((x, y), (1.0, 0.3), exact=exact),
            f"corner-half-plane-{tag}": HalfPlane((xe, ye), (-0.6, 1.0), exact=exact),
            f"strut-{tag}": Strut((((x, y), (1.0, 0.2)), ((x + s, y), (1.0, 0.1))), 9 * s,
                                  exact=exact),
            f"ellipse-{tag}": Ellipse((xo, yo), (5 * s, 1.5 * s), 0.7, exact=exact),
            f"annulus-{tag}": Annulus((x, y), 2 * s, 5 * s, exact=exact),
            f"elliptical-annulus-{tag}": EllipticalAnnulus((xe, ye), (s, 0.5 * s),
                                                           (4 * s, 2 * s), -0.3, exact=exact),
        }
    ring = np.array([(x, y), (x + 6 * s, y + s), (x + 2 * s, y + 5 * s)])
    hole = np.array([(x + 2 * s, y + 1.5 * s), (x + 3 * s, y + 2 * s), (x + 2.5 * s, y + 2.5 * s)])
    out |= {
        "polygon": Polygon([ring, hole]),
        "corner-polygon": Polygon([(xe, ye), (xe + 9 * s, ye), (xe, ye + 9 * s)]),
        "empty-polygon": Polygon([]),
        "rectangle": Rectangle((xo, yo), (6 * s, 2 * s), 1.1),
        "butt-segment": Segment((x, y), (xe, ye), 0.7 * s),
        "square-segment": Segment((x, y), (xo, yo), 1.5 * s, "square"),
        "round-segment": Segment((xo, yo), (xo + 3 * s, yo + s), 2 * s, "round"),
    }
    a, b = out["disc-default"], out["ellipse-exact"]
    c = Disc((x + 2 * s, y), 2 * s, exact=True)
    out |= {
        "product": a * c,
        "disjoint-product": a * b,
        "sum": a + b,
        "difference": (b - a).clip(0.0, 1.0),
        "complement": 1.0 - c,
        "scaled": 2.5 * c - 0.5 * a,
        "zero-times": 0.0 * a,
        "clip-up": c.clip(0.1, 1.0),
        "nested": -((a + c) * out["half-plane-exact"]).clip(None, 0.7),
    }
    return out


def _check(shape, frame, full=None):
    if full is None:
        full = lirvek.render(shape, frame)
    r0, r1, c0, c1 = shape.pixel_bounds(frame)
    assert 0 <= r0 <= r1 <= frame.shape[0] and 0 <= c0 <= c1 <= frame.shape[1]
    outside = np.ones(frame.shape, dtype=bool)
    outside[r0:r1, c0:c1] = False
    bad = np.argwhere(outside & (full != 0))
    assert bad.size == 0, (f"pixel {tuple(bad[0])} = {full[tuple(bad[0])]!r} outside "
                           f"{(r0, r1, c0, c1)}")
    return full, (r0, r1, c0, c1)


def _covered(full):
    rows, cols = np.flatnonzero((full != 0).any(axis=1)), np.flatnonzero((full != 0).any(axis=0))
    if rows.size == 0:
        return None
    return rows[0], rows[-1] + 1, cols[0], cols[-1] + 1


@pytest.mark.parametrize("frame_name", FRAMES)
def test_no_covered_pixel_lies_outside_the_window(frame_name):
    frame = FRAMES[frame_name]()
    affine = frame.kind == "affine"
    for name, shape in _shapes(frame).items():
        full, (r0, r1, c0, c1) = _check(shape, frame)
        covered = _covered(full)
        if covered is None:
            assert (r0, r1, c0, c1) == (0, 0, 0, 0) or not affine or "half-plane" in name \
                or name in ("complement", "clip-up"), name
            continue
        loose = ("half-plane", "strut", "ellipse-default", "elliptical-annulus-default",
                 "complement", "clip-up", "nested", "difference", "product", "sum")
        inside = 0 < r0 and r1 < frame.shape[0] and 0 < c0 and c1 < frame.shape[1]
        if affine and inside and not any(name.startswith(n) for n in loose):
            # tight to a pixel: each side within one pixel of the covered ones
            j0, j1, k0, k1 = covered
            assert j0 - 1 <= r0 and r1 <= j1 + 1 and k0 - 1 <= c0 and c1 <= k1 + 1, \
                (name, (r0, r1, c0, c1), covered)


# Tangencies on grids of decimal steps: the rim through pixel edges and
# corners, off by an ulp either way, and lines along pixel edges.
TANGENT_GRIDS = {
    "unit": (1.0, (0.0, 0.0)),
    "tenth": (0.1, (-1.95, -1.95)),
    "hundredth": (0.01, (-0.195, -0.195)),
    "seven-thousandths": (0.007, (-0.1365, -0.1365)),
}


@pytest.mark.parametrize("grid", TANGENT_GRIDS)
def test_tangent_and_edge_cases_stay_inside_the_window(grid):
    step, origin = TANGENT_GRIDS[grid]
    frame = PixelFrame.from_affine(SIZE, origin=origin, jacobian=((step, 0.0), (0.0, step)))
    turned = PixelFrame.from_affine(SIZE, origin=origin,
                                    jacobian=((step * 0.6, -step * 0.8), (step * 0.8, step * 0.6)))
    centre = (origin[0] + 20 * step, origin[1] + 20 * step)   # a pixel centre
    corner = (centre[0] + 0.5 * step, centre[1] + 0.5 * step)  # a pixel corner
    shapes = []
    for exact in (False, True):
        for r in (2.5 * step, 3.0 * step, 5.5 * step, 0.5 * step):
            for radius in (r, math.nextafter(r, 0), math.nextafter(r, math.inf)):
                shapes += [Disc(centre, radius, exact=exact), Disc(corner, radius, exact=exact)]
        for dx, dy in ((0.5, 0.0), (0.0, -0.5), (0.5, 0.5)):
            anchor = (centre[0] + dx * step, centre[1] + dy * step)
            shapes += [HalfPlane(anchor, (-1.0, 0.0), exact=exact),
                       HalfPlane(anchor, (0.0, 1.0), exact=exact),
                       HalfPlane(anchor, (1.0, 1.0), exact=exact)]
        shapes.append(Ellipse(centre, (4.5 * step, 2.5 * step), 0.0, exact=exact))
    shapes += [Rectangle(corner, (4 * step, 6 * step)),
               Polygon([corner, (corner[0] + 5 * step, corner[1]),
                        (corner[0], corner[1] + 3 * step)]),
               Segment(corner, (corner[0] + 4 * step, corner[1]), 2 * step, "square")]
    for f in (frame, turned):
        for shape in shapes:
            _check(shape, f)


def test_windows_of_frames_and_frames_of_windows_agree():
    """A window's bounds are the frame's, in the window's own indices."""
    frame = FRAMES["rotated"]()
    part = frame[5:35, 8:40]
    for shape in (Disc(_place(frame, 20, 24)[:2], 1.0, exact=True),
                  Disc(_place(frame, 2, 2)[:2], 1.5)):
        r0, r1, c0, c1 = shape.pixel_bounds(frame)
        got = shape.pixel_bounds(part)
        want = (max(r0, 5) - 5, min(r1, 35) - 5, max(c0, 8) - 8, min(c1, 40) - 8)
        if want[0] >= want[1] or want[2] >= want[3]:
            want = (0, 0, 0, 0)
        assert got == want


def test_bounds_of_the_docstring_and_errors():
    frame = PixelFrame.from_affine((100, 100))
    assert Disc((50.0, 20.0), 3.0, exact=True).pixel_bounds(frame) == (17, 24, 47, 54)
    assert Disc((500.0, 20.0), 3.0).pixel_bounds(frame) == (0, 0, 0, 0)
    assert Disc((50.0, 20.0), 3.0).pixel_bounds(PixelFrame.from_affine((0, 5))) == (0, 0, 0, 0)
    # A singular frame: nothing can be said.
    flat = PixelFrame.from_affine((4, 5), jacobian=((1.0, 2.0), (0.5, 1.0)))
    assert Disc((0.0, 0.0), 1.0).pixel_bounds(flat) == (0, 4, 0, 5)
    with pytest.raises(TypeError, match="frame"):
        Disc((0.0, 0.0), 1.0).pixel_bounds("frame")


def test_deep_expressions_need_no_recursion():
    frame = PixelFrame.from_affine((30, 30))
    total = Disc((3.0, 3.0), 1.0)
    for k in range(5000):
        total = total + Disc((3.0 + k % 20, 3.0), 1.0)
    assert total.pixel_bounds(frame) == (2, 5, 2, 24)  # reach 1 + sqrt(2) / 2
