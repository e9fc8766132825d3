"""Demonstration: a telescope aperture on a slightly distorted image.

    python -m lirvek.demo [--size 2048] [--threads N] [--out build/demo]

The aperture is an outer disc less a central hole and four spider vanes,
clipped along a straight chord on one side.  The image's pixels map onto the
plane through a cubic distortion along each detector axis followed by a small
rotation and shift.  The aperture is one shape, rendered in one pass on the
tile engine; the demo prints the time of each stage (the frame, the render,
the checks, writing the files), compares the covered area (coverage
fractions times each pixel's plane area) with the area of the shape in
closed form, and writes the aperture as a float64 .npy array and, with
Pillow, as a PNG picture.

The chord is clipped twice, to show the difference: with half_plane, which
gives the exact fraction of each pixel that the chord crosses (in the
shape), and with polygon_mask, whose 0/1 mask decides each pixel by its
centre (a check).  The files hold the anti-aliased aperture.

With shapely installed, the same aperture is also composed exactly as a
polygon (discs as fine polygons of the discs' own areas, the vanes and the
chord cut from them) and rasterised with lirvek.polygon, which measures
every pixel exactly, crossings of vanes and rims included: its area is
printed beside the shapes', on the distorted frame and on the same image
without the distortion (an affine frame, whose pixels tile the plane
exactly), and it is written as exact_aperture.png.

A second picture, shapes.png, draws an ellipse, a rectangle and a thick
segment with round caps on the same distorted image, each exact, with a
zoomed inset of the ellipse's rim where the anti-aliased edge pixels show
as blocks of grey; their area is checked as the aperture's.
"""

from __future__ import annotations

import argparse
import importlib
import math
import time
from collections.abc import Callable
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, TypeVar

import numpy as np
from numpy.typing import NDArray

from . import (Disc, Ellipse, HalfPlane, PixelFrame, Rectangle, Segment, Shape, Strut, polygon,
               polygon_mask, render)

__all__ = ["Report", "main", "run"]

Floats = NDArray[np.float64]
Point = tuple[float, float]
Edge = tuple[Point, Point]  # (anchor, side coefficients)
T = TypeVar("T")

# The shape, in plane units, centred on the plane's origin.
RADIUS = 1.0
HOLE_RADIUS = 0.3
VANE_WIDTH = 0.012
VANE_ANGLES = (20.0, 110.0, 200.0, 290.0)  # degrees
CHORD_DISTANCE = 0.8  # from the centre to the clipping chord
CHORD_ANGLE = 65.0  # direction (degrees) of the chord's outward normal

# Vertices of the outer rim's polygon in the exact aperture (the hole's a
# quarter as many): its straight sides depart from the circle by under 1e-9.
EXACT_VERTICES = 1 << 16

# The second picture's shapes, apart from each other, and where its inset
# looks: the rim point of the ellipse at this parameter, INSET_PIXELS across,
# drawn over INSET_SHARE of the picture's width in its top right corner.
SCENE_ELLIPSE = ((-0.45, 0.4), (0.42, 0.2), 0.5)  # centre, semi-axes, angle (radians)
SCENE_RECTANGLE = ((0.45, -0.4), (0.55, 0.3), -0.4)  # centre, size, angle
SCENE_SEGMENT = ((-0.8, -0.75), (0.0, -0.1), 0.1)  # start, end, width; round caps
INSET_AT = 1.2  # radians along the ellipse from its first semi-axis
INSET_PIXELS = 12
INSET_SHARE = 0.4

# The pixel-to-plane map.
FIELD = 2.3  # plane width of the image along each detector axis, undistorted
DISTORTION = (0.06, -0.04)  # cubic terms: +1.5 % and -1 % at the image edges
ROTATION = 7.0  # degrees
SHIFT = (0.03, -0.02)  # plane position of the image centre


class Detector:
    """The pixel-to-plane map of an image of size x size pixels.

    Along each detector axis a cubic distortion, then a rotation and shift.
    Pixel centres therefore form a rectilinear grid in detector axes, which
    is the grid that polygon_mask needs.
    """

    middle: float
    scale: float
    cubic: tuple[float, float]
    cos: float
    sin: float

    def __init__(self, size: int) -> None:
        self.middle = (size - 1) / 2
        self.scale = FIELD / size
        self.cubic = (DISTORTION[0] / size**2, DISTORTION[1] / size**2)
        angle = math.radians(ROTATION)
        self.cos, self.sin = math.cos(angle), math.sin(angle)

    def axis_x(self, u: Floats) -> Floats:
        d = u - self.middle
        return self.scale * (d + self.cubic[0] * d * d * d)

    def axis_y(self, v: Floats) -> Floats:
        d = v - self.middle
        return self.scale * (d + self.cubic[1] * d * d * d)

    def __call__(self, u: Floats, v: Floats) -> tuple[Floats, Floats]:
        ax, ay = self.axis_x(u), self.axis_y(v)
        return (SHIFT[0] + self.cos * ax - self.sin * ay,
                SHIFT[1] + self.sin * ax + self.cos * ay)

    def jacobian(self, u: Floats,
                 v: Floats) -> tuple[tuple[Floats, Floats], tuple[Floats, Floats]]:
        du, dv = u - self.middle, v - self.middle
        gx = self.scale * (1 + 3 * self.cubic[0] * du * du)
        gy = self.scale * (1 + 3 * self.cubic[1] * dv * dv)
        return ((self.cos * gx, -self.sin * gy), (self.sin * gx, self.cos * gy))

    def _axis_coefficients(self, cubic: float) -> Floats:
        """scale * (d + cubic * d**3), d = t - middle, as coefficients of t**p."""
        m = self.middle
        return self.scale * np.array([-m - cubic * m**3, 1 + 3 * cubic * m**2,
                                      -3 * cubic * m, cubic])

    def frame(self, size: int) -> PixelFrame:
        """The image's frame: the map is a cubic polynomial in u and v, so a
        polynomial frame (the engine evaluates it and its exact Jacobian
        per tile)."""
        ax, ay = self._axis_coefficients(self.cubic[0]), self._axis_coefficients(self.cubic[1])
        x, y = np.zeros((4, 4)), np.zeros((4, 4))
        x[:, 0], y[:, 0] = self.cos * ax, self.sin * ax  # the terms in u alone
        x[0, :] -= self.sin * ay  # and in v alone
        y[0, :] += self.cos * ay
        x[0, 0] += SHIFT[0]
        y[0, 0] += SHIFT[1]
        return PixelFrame.from_polynomial((size, size), x, y)

    def mapping_frame(self, size: int) -> PixelFrame:
        """The same frame through the map itself, a function called band by
        band: the form for maps that are no polynomial."""
        return PixelFrame.from_mapping((size, size), self, jacobian=self.jacobian)

    def affine_frame(self, size: int) -> PixelFrame:
        """The same image without the distortion: the rotation and shift of
        pixels `scale` wide."""
        offset = -self.middle * self.scale
        return PixelFrame.from_affine(
            (size, size),
            origin=(SHIFT[0] + self.cos * offset - self.sin * offset,
                    SHIFT[1] + self.sin * offset + self.cos * offset),
            jacobian=((self.cos * self.scale, -self.sin * self.scale),
                      (self.sin * self.scale, self.cos * self.scale)))

    def to_axes(self, x: Floats, y: Floats) -> tuple[Floats, Floats]:
        """Plane points in detector axes (the inverse rotation and shift)."""
        x, y = x - SHIFT[0], y - SHIFT[1]
        return self.cos * x + self.sin * y, -self.sin * x + self.cos * y


def _unit(degrees: float) -> tuple[float, float]:
    return math.cos(math.radians(degrees)), math.sin(math.radians(degrees))


def vane_edges(angle: float) -> tuple[Edge, Edge]:
    """The two edges of the vane along the ray at `angle` (degrees).

    Both edges face the ray's left-hand normal n, so the band is the covered
    side of the first (offset -w/2 along n) less that of the second (+w/2).
    The anchors' midpoint, where the strut's limiting disc is centred, lies
    halfway between the hole and the rim.
    """
    dx, dy = _unit(angle)
    nx, ny = -dy, dx
    middle = 0.5 * (HOLE_RADIUS + RADIUS)
    side = (nx, -ny)  # covered side a*X - b*Y > 0 is n . X > 0
    half = 0.5 * VANE_WIDTH
    return (((middle * dx - half * nx, middle * dy - half * ny), side),
            ((middle * dx + half * nx, middle * dy + half * ny), side))


def vane_length(scale: float) -> float:
    """Diameter of each vane's limiting disc, for pixels `scale` wide.

    The strut counts only where a pixel centre lies inside the disc, so its
    ends are cut pixel by pixel; they must fall where the vane does not
    matter, inside the hole and beyond the rim, farther from both than a
    pixel reaches (1.05 scale at most: the distortion adds under 5 %).  A
    margin of 5 pixels at each end does that; the band's corners lie within
    1e-4 of the disc's axis, well inside it.
    """
    return (RADIUS - HOLE_RADIUS) + 2 * 5 * scale


def chord_polygon(reach: float = 3 * RADIUS) -> Floats:
    """The side kept by the chord, as a polygon: one edge along the chord,
    the others beyond the image."""
    nx, ny = _unit(CHORD_ANGLE)
    tx, ty = -ny, nx
    h = CHORD_DISTANCE
    corners = [(h, -reach), (h, reach), (h - reach, reach), (h - reach, -reach)]
    return np.array([(a * nx + b * tx, a * ny + b * ty) for a, b in corners])


def chord() -> HalfPlane:
    """The half-plane kept by the chord: n . X < h."""
    nx, ny = _unit(CHORD_ANGLE)
    h = CHORD_DISTANCE
    return HalfPlane((h * nx, h * ny), (-nx, ny))


def uncut_shape(scale: float) -> Shape:
    """The aperture before the chord, for pixels `scale` wide.

    Subtracting every vane over its whole length leaves values below 0
    where a vane crosses the hole or runs beyond the rim: clipped to 0.
    """
    open_part: Shape = Disc((0.0, 0.0), RADIUS) - Disc((0.0, 0.0), HOLE_RADIUS)
    for angle in VANE_ANGLES:
        open_part = open_part - Strut(vane_edges(angle), vane_length(scale))
    return open_part.clip(0.0, 1.0)


def aperture_shape(scale: float) -> Shape:
    """The aperture as one shape, for pixels `scale` wide."""
    return uncut_shape(scale) * chord()


def circle_ring(radius: float, n: int) -> np.ndarray:
    """A regular n-gon about the origin with the disc's own area (its
    vertices a little outside the circle), anticlockwise."""
    t = 2 * math.pi * np.arange(n) / n
    r = radius * math.sqrt((2 * math.pi / n) / math.sin(2 * math.pi / n))
    return np.column_stack([r * np.cos(t), r * np.sin(t)])


def vane_polygon(angle: float) -> np.ndarray:
    """The vane along the ray at `angle` (degrees) as a rectangle from the
    centre to beyond the rim."""
    dx, dy = _unit(angle)
    nx, ny = -dy, dx
    half, reach = 0.5 * VANE_WIDTH, 2 * RADIUS
    return np.array([(-half * nx, -half * ny), (reach * dx - half * nx, reach * dy - half * ny),
                     (reach * dx + half * nx, reach * dy + half * ny), (half * nx, half * ny)])


def exact_aperture() -> Any:
    """The aperture composed in shapely: the disc with its hole, less the
    four vanes, cut by the chord.  None without shapely."""
    try:
        shapely = importlib.import_module("shapely")
    except ImportError:
        return None
    ring = shapely.Polygon(circle_ring(RADIUS, EXACT_VERTICES),
                           [circle_ring(HOLE_RADIUS, EXACT_VERTICES // 4)[::-1]])
    vanes = shapely.union_all([shapely.Polygon(vane_polygon(a)) for a in VANE_ANGLES])
    return ring.difference(vanes).intersection(shapely.Polygon(chord_polygon()))


def _band_in_disc(radius: float, half_width: float) -> float:
    """Area of the disc of `radius` within |offset| <= half_width of a line
    through its centre, on one side of the centre."""
    a = half_width
    return a * math.sqrt(radius**2 - a**2) + radius**2 * math.asin(a / radius)


def exact_areas() -> dict[str, float]:
    """The shape's areas in closed form."""
    half = 0.5 * VANE_WIDTH
    vane = _band_in_disc(RADIUS, half) - _band_in_disc(HOLE_RADIUS, half)
    h = CHORD_DISTANCE
    segment = RADIUS**2 * math.acos(h / RADIUS) - h * math.sqrt(RADIUS**2 - h**2)
    # The vanes keep clear of the cut-off segment, and the chord of the hole.
    for angle in VANE_ANGLES:
        apart = math.radians(angle - CHORD_ANGLE)
        assert RADIUS * math.cos(apart) + half < h, "a vane reaches the segment"
    assert HOLE_RADIUS < h
    outer, hole = math.pi * RADIUS**2, math.pi * HOLE_RADIUS**2
    return {"outer disc": outer, "central hole": hole,
            "aperture": outer - hole - len(VANE_ANGLES) * vane - segment}


@dataclass
class Report:
    """What one demonstration run measured and wrote.

    Parameters
    ----------
    size : int
        The image's width and height in pixels.
    pixel_area : float
        The largest pixel's area in the plane.
    times : dict of str to float, optional
        Seconds taken by each step, by name.
    areas : dict of str to (float, float), optional
        For each shape, the covered area measured and the exact area.
    files : list of pathlib.Path, optional
        The files written: ``aperture.png`` (with Pillow), ``aperture.npy``,
        then ``exact_aperture.png`` (with Pillow and shapely).

    Examples
    --------
    >>> report = Report(size=16, pixel_area=0.02, areas={"disc": (3.15, 3.14)})
    >>> round(report.relative("disc"), 4)
    0.0032
    """

    size: int
    pixel_area: float  # the largest pixel's area in the plane
    times: dict[str, float] = field(default_factory=dict)  # seconds
    areas: dict[str, tuple[float, float]] = field(default_factory=dict)  # sum, exact
    files: list[Path] = field(default_factory=list)
    exact: np.ndarray | None = None  # the exact polygon's aperture, with shapely

    def relative(self, name: str) -> float:
        """The relative difference of shape `name`'s measured area from its exact one."""
        measured, exact = self.areas[name]
        return (measured - exact) / exact


class _Clock:
    def __init__(self, report: Report) -> None:
        self.report = report

    def __call__(self, name: str, function: Callable[..., T], *args: Any, **kwargs: Any) -> T:
        start = time.perf_counter()
        result = function(*args, **kwargs)
        self.report.times[name] = self.report.times.get(name, 0.0) + time.perf_counter() - start
        return result


def pixel_areas(frame: PixelFrame, rows: int = 4) -> Floats:
    """frame.pixel_area(), a few rows at a time (the mapping's temporaries
    then stay in cache)."""
    area = np.empty(frame.shape)
    for start in range(0, frame.shape[0], rows):
        _, _, _, _, dxdu, dxdv, dydu, dydv = frame.components(slice(start, start + rows))
        np.abs(dxdu * dydv - dxdv * dydu, out=area[start:start + rows])
    return area


def aperture(size: int, report: Report, threads: int | None = None) -> Floats:
    """The anti-aliased aperture over a size x size image; fills `report`."""
    clock = _Clock(report)
    detector = Detector(size)
    frame = clock("frame: PixelFrame.from_polynomial", detector.frame, size)
    image = clock("render: the aperture, one shape (2 disc (, 4 strut (, 1 half_plane ()",
                  render, aperture_shape(detector.scale), frame, threads=threads)

    # The checks: each pixel's plane area, the discs alone, the chord as a mask.
    area = clock("check: pixel areas", pixel_areas, frame)
    report.pixel_area = float(area.max())
    exact = exact_areas()

    def measured(coverage: Floats) -> float:
        return float(np.dot(coverage.ravel(), area.ravel()))

    scratch = np.empty(frame.shape)
    for name, radius in (("outer disc", RADIUS), ("central hole", HOLE_RADIUS)):
        clock(f"check: disc ({name}) alone", render, Disc((0.0, 0.0), radius), frame,
              out=scratch, threads=threads)
        report.areas[name] = measured(scratch), exact[name]

    detector_x = detector.axis_x(np.arange(size, dtype=np.float64))
    detector_y = detector.axis_y(np.arange(size, dtype=np.float64))
    chord_ring = chord_polygon()
    ax, ay = detector.to_axes(chord_ring[:, 0], chord_ring[:, 1])
    mask = clock("check: polygon_mask (chord)", polygon_mask, vertex_x=ax, vertex_y=ay,
                 grid_x=detector_x, grid_y=detector_y, threads=threads)
    clock("check: the aperture before the chord", render, uncut_shape(detector.scale),
          frame, out=scratch, threads=threads)
    np.multiply(scratch, mask, out=scratch)
    report.areas["aperture, polygon_mask clip"] = measured(scratch), exact["aperture"]
    report.areas["aperture, half_plane clip"] = measured(image), exact["aperture"]

    # The exact aperture: a polygon from shapely, measured pixel by pixel.
    geometry = clock("exact: the aperture composed in shapely", exact_aperture)
    if geometry is None:
        return image
    report.exact = clock("exact: render the aperture, one polygon", polygon, frame, geometry,
                         threads=threads)
    report.areas["aperture, exact polygon"] = measured(report.exact), exact["aperture"]
    # The same image without the distortion, where the pixels' parallelograms
    # tile the plane: shapes and polygon side by side.
    flat = detector.affine_frame(size)
    flat_area = float(flat.pixel_area()[0, 0])
    for name, shape in (("shapes", aperture_shape(detector.scale)), ("exact polygon", None)):
        if shape is None:
            clock("exact: render on the undistorted frame", polygon, flat, geometry,
                  out=scratch, threads=threads)
        else:
            render(shape, flat, out=scratch, threads=threads)
        report.areas[f"undistorted, {name}"] = float(scratch.sum()) * flat_area, exact["aperture"]
    return image


def scene_shape() -> Shape:
    """The second picture: an ellipse, a rectangle and a round-capped segment."""
    return (Ellipse(*SCENE_ELLIPSE) + Rectangle(*SCENE_RECTANGLE)
            + Segment(*SCENE_SEGMENT, cap="round"))


def scene_area() -> float:
    """The scene's area in closed form (its shapes do not overlap)."""
    (_, (a, b), _), (_, (w, h), _) = SCENE_ELLIPSE, SCENE_RECTANGLE
    (x1, y1), (x2, y2), width = SCENE_SEGMENT
    return (math.pi * a * b + w * h + width * math.hypot(x2 - x1, y2 - y1)
            + math.pi * (width / 2) ** 2)


def inset_point() -> Point:
    (cx, cy), (a, b), angle = SCENE_ELLIPSE
    p, q = a * math.cos(INSET_AT), b * math.sin(INSET_AT)
    return (cx + p * math.cos(angle) - q * math.sin(angle),
            cy + p * math.sin(angle) + q * math.cos(angle))


def nearest_pixel(frame: PixelFrame, point: Point, rows: int = 4) -> tuple[int, int]:
    """(row, column) of the pixel whose centre is nearest `point`, a few
    rows at a time."""
    best, found = math.inf, (0, 0)
    for start in range(0, frame.shape[0], rows):
        _, _, x, y, _, _, _, _ = frame.components(slice(start, start + rows))
        d2 = (x - point[0]) ** 2 + (y - point[1]) ** 2
        k = int(np.argmin(d2))
        if d2.flat[k] < best:
            best, found = float(d2.flat[k]), (start + k // x.shape[1], k % x.shape[1])
    return found


def with_inset(image: Floats, row: int, col: int) -> Floats:
    """`image` with a zoomed copy of the INSET_PIXELS square about pixel
    (row, col), each pixel a block, framed in its top right corner (the
    picture's first row is its bottom), and the square outlined."""
    size = image.shape[0]
    k = INSET_PIXELS
    r0 = min(max(int(row) - k // 2, 0), size - k)
    c0 = min(max(int(col) - k // 2, 0), size - k)
    zoom = max(1, int(INSET_SHARE * size) // k)
    line = max(1, size // 512)
    inset = np.kron(image[r0:r0 + k, c0:c0 + k], np.ones((zoom, zoom)))
    out = image.copy()
    # the square outlined, its pixels kept
    a, b, c, d = (min(max(v, 0), size) for v in (r0 - line, r0 + k + line, c0 - line,
                                                c0 + k + line))
    out[a:b, c:d] = 1.0
    out[a + line:b - line, c + line:d - line] = image[a + line:b - line, c + line:d - line]
    n = inset.shape[0]
    top = left = size - n - 2 * line  # a line's margin, a line's frame
    if top >= 0 and left >= 0:
        out[top - line:top + n + line, left - line:left + n + line] = 1.0
        out[top:top + n, left:left + n] = inset
    return out


def scene(size: int, report: Report, threads: int | None = None) -> Floats:
    """The second picture over a size x size image of the demo's distorted
    frame, its area checked into `report`."""
    clock = _Clock(report)
    frame = Detector(size).frame(size)
    image = clock("render: the shapes picture (ellipse, rectangle, round-capped segment)",
                  render, scene_shape(), frame, threads=threads)
    area = pixel_areas(frame)
    report.areas["shapes picture"] = float(np.dot(image.ravel(), area.ravel())), scene_area()
    row, col = clock("files: the shapes picture's inset", nearest_pixel, frame, inset_point())
    return with_inset(image, row, col)


def write_png(path: Path, image: Floats) -> bool:
    """An 8-bit greyscale PNG of `image` (values 0 to 1), first row at the
    bottom so that the plane's y axis points up, written by Pillow.  False,
    and nothing written, without Pillow."""
    try:
        from PIL import Image
    except ImportError:
        return False
    grey = np.rint(np.clip(image[::-1], 0.0, 1.0) * 255).astype(np.uint8)
    Image.fromarray(grey).save(path)
    return True


def run(size: int = 2048, out: Path | str = Path("build/demo"),
        threads: int | None = None) -> Report:
    """Build the aperture, check its area and write the two files into `out`.

    Parameters
    ----------
    size : int, optional
        The image's width and height in pixels.
    out : pathlib.Path or str, optional
        The folder for ``aperture.png`` and ``aperture.npy`` (made if missing).
    threads : int, optional
        Worker threads for the renders (default: the cores this process may use).

    Returns
    -------
    Report
        The times, areas and files.

    Raises
    ------
    OSError
        When the files cannot be written.

    Examples
    --------
    >>> import tempfile
    >>> with tempfile.TemporaryDirectory() as folder:
    ...     report = run(64, folder)
    >>> abs(report.relative("aperture, half_plane clip")) < 0.05
    True
    """
    report = Report(size=size, pixel_area=0.0)
    image = aperture(size, report, threads)
    folder = Path(out)
    folder.mkdir(parents=True, exist_ok=True)
    clock = _Clock(report)
    pictures = clock("files: aperture.png", write_png, folder / "aperture.png", image)
    if pictures:
        report.files.append(folder / "aperture.png")
    clock("files: aperture.npy", np.save, folder / "aperture.npy", image)
    report.files.append(folder / "aperture.npy")
    if report.exact is not None and pictures:
        report.files.append(folder / "exact_aperture.png")
        clock("files: exact_aperture.png", write_png, report.files[-1], report.exact)
    picture = scene(size, report, threads)
    if pictures:
        report.files.append(folder / "shapes.png")
        clock("files: shapes.png", write_png, report.files[-1], picture)
    return report


def describe(report: Report) -> str:
    n = report.size
    lines = [f"lirvek demo: an aperture on a {n} x {n} image ({n * n:,} pixels), "
             "slightly distorted pixel-to-plane map",
             "",
             "time by stage"]
    for name, seconds in report.times.items():
        rate = f"{n * n / seconds / 1e6:8.1f} Mpixel/s" if seconds > 0 else ""
        lines.append(f"  {name:<72} {seconds * 1e3:9.1f} ms  {rate}")
    lines += ["",
              "area in plane units: sum of coverage x pixel area, against the exact area"]
    for name, (measured, exact) in report.areas.items():
        lines.append(f"  {name:<32} {measured:.12f}  exact {exact:.12f}  "
                     f"relative difference {report.relative(name):+.1e}")
    if report.exact is None:
        lines.append("  (the exact polygon aperture needs shapely)")
    if not any(path.suffix == ".png" for path in report.files):
        lines.append("  (the pictures need Pillow: pip install pillow)")
    lines += ["", f"one pixel is at most {report.pixel_area:.2e} in area, "
              f"{report.pixel_area / report.areas['aperture, half_plane clip'][1]:.1e} "
              "of the aperture",
              "wrote " + ", ".join(map(str, report.files))]
    return "\n".join(lines)


def main(argv: list[str] | None = None) -> None:
    """The command line: ``python -m lirvek.demo [--size N] [--threads N] [--out FOLDER]``.

    Parameters
    ----------
    argv : list of str, optional
        The arguments; None for ``sys.argv[1:]``.

    Raises
    ------
    SystemExit
        For ``--help`` and for bad arguments.

    Examples
    --------
    >>> main(["--size", "8"])
    Traceback (most recent call last):
    ...
    SystemExit: 2
    """
    parser = argparse.ArgumentParser(prog="python -m lirvek.demo", description=__doc__.split("\n")[0])
    parser.add_argument("--size", type=int, default=2048, help="image width and height in pixels")
    parser.add_argument("--threads", type=int, default=None,
                        help="worker threads (default: the cores this process may use)")
    parser.add_argument("--out", type=Path, default=Path("build/demo"),
                        help="folder for aperture.png and aperture.npy")
    args = parser.parse_args(argv)
    if args.size < 16:
        parser.error("--size: expected at least 16 pixels")
    if args.threads is not None and args.threads < 1:
        parser.error("--threads: expected at least 1")
    print(describe(run(args.size, args.out, args.threads)))


if __name__ == "__main__":
    main()
