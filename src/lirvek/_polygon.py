"""Exact coverage of polygons: the Polygon shape and lirvek.polygon."""

from __future__ import annotations

import importlib
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Any, TypeAlias, TypeVar, overload

import numpy as np
from numpy.typing import ArrayLike, NDArray

from . import _checks, _render
from ._frame import PixelFrame
from ._shapes import Leaf

RULES = ("evenodd", "nonzero")
# Coordinates beyond this would overflow the exact products of the edges'
# cuts; no image comes near it.
LARGEST = 1e100


def _signed_area(ring: np.ndarray) -> float:
    x, y = ring[:, 0], ring[:, 1]
    return 0.5 * float(np.dot(x, np.roll(y, -1)) - np.dot(np.roll(x, -1), y))


def _shapely_rings(geometry: Any) -> list[np.ndarray] | None:
    """The rings of a shapely Polygon or MultiPolygon, exteriors
    anticlockwise and holes clockwise (so both rules agree on them), or
    None when `geometry` is not a shapely geometry."""
    if not type(geometry).__module__.startswith("shapely"):
        return None
    kind = getattr(geometry, "geom_type", None)
    if kind == "Polygon":
        polygons = [geometry]
    elif kind == "MultiPolygon":
        polygons = list(geometry.geoms)
    else:
        raise TypeError(f"geometry: expected a shapely Polygon or MultiPolygon, got a {kind}")
    rings = []
    for part in polygons:
        if part.is_empty:
            continue
        for k, ring in enumerate([part.exterior, *part.interiors]):
            coords = importlib.import_module("shapely").get_coordinates(ring)
            xy = np.ascontiguousarray(coords[:-1], dtype=np.float64)  # less the closing repeat
            if len(xy) and (_signed_area(xy) < 0) == (k == 0):
                xy = xy[::-1]
            rings.append(xy)
    return rings


def _ring(name: str, value: Any) -> np.ndarray:
    arr = _checks.as_real(name, value)
    if arr.shape == (0,):  # [] or an empty array: a ring of no vertices
        return np.empty((0, 2))
    if arr.ndim != 2 or arr.shape[1] != 2:
        raise ValueError(f"{name}: expected an (n, 2) array of vertices (x, y), "
                         f"got shape {arr.shape}")
    return np.array(arr, dtype=np.float64, order="C")


def rings_of(geometry: Any) -> list[np.ndarray]:
    """`geometry` as a list of (n, 2) float64 rings, every vertex finite."""
    rings = _shapely_rings(geometry)
    if rings is None:
        if isinstance(geometry, (str, bytes)) or not isinstance(geometry, (Sequence, np.ndarray)):
            raise TypeError("geometry: expected an (n, 2) array of vertices, a sequence of "
                            "such rings, or a shapely Polygon or MultiPolygon; got "
                            f"{type(geometry).__name__}")
        try:
            whole = np.asarray(geometry)
        except ValueError:  # rings of different lengths
            whole = None
        # (k, 0): k rings of no vertices, as [[], []] reads
        if whole is not None and whole.dtype != object and whole.ndim == 2 and whole.shape[1]:
            rings = [_ring("geometry", whole)]
        else:
            rings = [_ring(f"geometry[{i}]", ring) for i, ring in enumerate(geometry)]
    for i, ring in enumerate(rings):
        bad = np.flatnonzero(~(np.abs(ring) <= LARGEST).all(axis=1))
        if bad.size:
            where = f"vertex {bad[0]}" if len(rings) == 1 else f"ring {i}, vertex {bad[0]}"
            raise ValueError(f"geometry: expected finite vertex coordinates of magnitude at "
                             f"most {LARGEST:g}, got {tuple(ring[bad[0]].tolist())} at {where}")
    return rings


@dataclass(frozen=True, eq=False, slots=True, init=False)
class Polygon(Leaf):
    """The region that polygon rings enclose, by the even-odd or non-zero rule.

    Each pixel gets the exact fraction of its parallelogram inside the
    region (closed-form areas, no sampling), however the rings cross
    themselves or each other; polygons that share edges give coverages that
    sum to 1 along them.

    Parameters
    ----------
    geometry : array_like or sequence of array_like or shapely geometry
        An (n, 2) array of vertices (x, y) in the plane, one ring closed
        implicitly; a sequence of such rings; or a shapely ``Polygon`` or
        ``MultiPolygon`` (its holes included).  Vertices must be finite,
        of magnitude at most 1e100.
    rule : {"evenodd", "nonzero"}
        Which points are inside: those an odd number of rings wind round,
        or those with a non-zero winding number.  A valid shapely geometry
        (``is_valid``) is oriented so that both rules give it; where the
        parts of an invalid one overlap, "evenodd" leaves the overlap out
        and "nonzero" keeps it.

    Raises
    ------
    TypeError, ValueError
        When the geometry is not one of these, a vertex is NaN or infinite,
        or the rule is unknown.

    Examples
    --------
    >>> import lirvek
    >>> frame = lirvek.PixelFrame.from_affine((1, 3), origin=(0.0, 0.0))
    >>> triangle = lirvek.Polygon([(-0.5, -0.5), (2.5, -0.5), (-0.5, 0.5)])
    >>> [round(f, 12) for f in lirvek.render(triangle, frame, threads=1)[0].tolist()]
    [0.833333333333, 0.5, 0.166666666667]
    """

    rings: tuple[NDArray[np.float64], ...]
    rule: str

    def __init__(self, geometry: Any, rule: str = "evenodd") -> None:
        if rule not in RULES:
            raise ValueError(f"rule: expected 'evenodd' or 'nonzero', got {rule!r:.60}")
        rings = []
        for ring in rings_of(geometry):
            ring.flags.writeable = False
            rings.append(ring)
        object.__setattr__(self, "rings", tuple(rings))
        object.__setattr__(self, "rule", rule)

    def _leaf(self, shape: tuple[int, int]) -> tuple[str, tuple[float, ...] | NDArray[np.float64],
                                                    tuple[NDArray[np.float64], ...]]:
        rings = [r for r in self.rings if len(r)]
        ends = np.cumsum([len(r) for r in rings], dtype=np.float64)
        xy = np.concatenate(rings) if rings else np.empty((0, 2))
        numbers = np.concatenate(([float(RULES.index(self.rule)), float(len(rings))], ends,
                                  xy[:, 0], xy[:, 1]))
        numbers.flags.writeable = False
        return "polygon", numbers, ()  # one array: the engine copies it at once

    def _reach(self, sigma: Any, jacobian: Any = None) -> list[tuple[Any, ...]]:
        rings = [r for r in self.rings if len(r)]
        if not rings:
            return [("nowhere",)]
        xy = np.concatenate(rings)
        return [("hull", xy[:, 0], xy[:, 1], 0.0, True)]

    def __repr__(self) -> str:
        vertices = sum(len(r) for r in self.rings)
        return f"Polygon(<{len(self.rings)} rings, {vertices} vertices>, rule={self.rule!r})"


# out, when given, is what comes back (float64 or float32).
Out = TypeVar("Out", bound=NDArray[Any])
Geometry: TypeAlias = "ArrayLike | Sequence[ArrayLike] | Any"


@overload
def polygon(frame: PixelFrame, geometry: Geometry, *, rule: str = "evenodd",
            out: None = None, threads: int | None = None) -> NDArray[np.float64]: ...
@overload
def polygon(frame: PixelFrame, geometry: Geometry, *, rule: str = "evenodd",
            out: Out, threads: int | None = None) -> Out: ...
def polygon(frame: PixelFrame, geometry: Geometry, *, rule: str = "evenodd",
            out: NDArray[Any] | None = None, threads: int | None = None) -> NDArray[Any]:
    """Exact fraction of each pixel inside a polygon region.

    Each pixel's parallelogram (the frame's model of the pixel) is measured
    exactly, within about 1e-15 of its area, however the rings cross
    themselves or each other and however many windings overlap inside one
    pixel; polygons that share edges give coverages that sum to 1 along
    them.  On an affine frame every pixel is the same parallelogram and the
    polygon is scanned row by row; on other frames only pixels whose
    parallelogram an edge comes near are measured, the others take the
    rule's value at their centre.  This is
    ``render(Polygon(geometry, rule=rule), frame, out=out, threads=threads)``.

    Parameters
    ----------
    frame : PixelFrame
        Where the pixels lie.
    geometry : array_like, sequence of array_like or shapely geometry
        An (n, 2) array of vertices (x, y) in the plane, one ring closed
        implicitly; a sequence of such rings; or a shapely ``Polygon`` or
        ``MultiPolygon``, holes included (shapely is imported only then).
        Vertices finite, of magnitude at most 1e100.
    rule : {"evenodd", "nonzero"}
        Inside are the points an odd number of rings wind round, or those
        of non-zero winding number.  A valid shapely geometry
        (``is_valid``) is oriented so that both rules give it; where the
        parts of an invalid one overlap, "evenodd" leaves the overlap out
        and "nonzero" keeps it.
    out : numpy.ndarray, optional
        A writable aligned C-contiguous float64 or float32 array (each value
        rounded once), a :class:`numpy.memmap` too, of the frame's shape to
        fill; it may be exactly one of the frame's arrays, but must not
        overlap one in part.
    threads : int, optional
        Worker threads (the default: the cores this process may use; 1: none).

    Returns
    -------
    numpy.ndarray
        The fractions, float64 of the frame's shape, or ``out``; NaN for a
        pixel of zero area.  The same bits whatever the thread count.

    Raises
    ------
    TypeError
        When ``frame`` is not a PixelFrame, ``geometry`` is none of the
        forms above or holds values that are not real numbers, ``out`` is
        not a plain numpy float64 or float32 array, or ``threads`` is not an
        integer.
    ValueError
        When a ring is not an (n, 2) array, a vertex is NaN, infinite or
        beyond 1e100, the rule is unknown, ``out`` has another shape, is
        read-only, strided or overlaps an input in part, or ``threads`` is
        below 1.  Nothing is written then.

    Examples
    --------
    >>> frame = PixelFrame.from_affine((2, 2), origin=(0.0, 0.0))
    >>> polygon(frame, [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)]).tolist()
    [[0.25, 0.25], [0.25, 0.25]]
    """
    frame = _render.frame_arg(frame)
    return _render.render(Polygon(geometry, rule=rule), frame, out=out, threads=threads)
