"""Exact coverage of polygons: the Polygon shape and lirvek.polygon."""

from __future__ import annotations

import collections.abc
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Any, TypeAlias, TypeVar, overload

import numpy as np
from numpy.typing import ArrayLike, NDArray

from . import _checks, _extras, _render
from ._docs import documented
from ._frame import PixelFrame
from ._shapes import Leaf, Shape

RULES = ("evenodd", "nonzero")
# Coordinates beyond this would overflow the exact products of the edges'
# cuts; no image comes near it.
LARGEST = 1e100


def _signed_area(ring: np.ndarray) -> float:
    x, y = ring[:, 0], ring[:, 1]
    # np.roll(a, -1), without its cost (thousands of rings at once)
    y_next, x_next = np.concatenate((y[1:], y[:1])), np.concatenate((x[1:], x[:1]))
    return 0.5 * float(np.dot(x, y_next) - np.dot(x_next, y))


_POLYGONAL = ("Polygon", "MultiPolygon", "GeometryCollection")


def _shapely() -> Any:
    return _extras.require(
        "shapely", "geometry: GeoJSON and __geo_interface__ geometry is read with shapely", "geo")


def _is_shapely(value: Any) -> bool:
    return type(value).__module__.startswith("shapely")


def _geojson(name: str, value: Any) -> Any:
    """A GeoJSON mapping or an object's __geo_interface__ as a shapely
    geometry (a Feature as its geometry), or None when `value` is neither;
    collections of features are refused: they are many shapes."""
    interface = getattr(value, "__geo_interface__", None)
    mapping = interface if interface is not None else value
    if not isinstance(mapping, collections.abc.Mapping):
        if interface is not None:
            raise TypeError(f"{name}: expected __geo_interface__ to be a GeoJSON mapping, "
                            f"got {type(mapping).__name__}")
        return None
    kind = mapping.get("type")
    if kind == "Feature":
        mapping = mapping.get("geometry")
        kind = mapping.get("type") if isinstance(mapping, collections.abc.Mapping) else None
    if kind == "FeatureCollection" or _is_geopandas(value):
        raise TypeError(f"{name}: expected one geometry, got a {type(value).__name__} of "
                        "many (a FeatureCollection): one Polygon per row, e.g. "
                        "[lirvek.Polygon(g) for g in frame.geometry]")
    if kind not in _POLYGONAL:
        what = f"a {kind}" if isinstance(kind, str) else "no geometry type"
        raise TypeError(f"{name}: expected a polygonal geometry (Polygon, MultiPolygon or a "
                        f"GeometryCollection of them), got {what}")
    shapely = _shapely()
    try:
        return shapely.geometry.shape(mapping)
    except (LookupError, TypeError, ValueError, AttributeError, shapely.errors.ShapelyError) as e:
        # shapely reads the members as it goes: a missing or ill-shaped one
        # fails inside it, with a message that names no argument.
        raise ValueError(f"{name}: expected well-formed GeoJSON for a {kind}, "
                         f"could not read it ({type(e).__name__}: {e})") from None


def _is_geopandas(value: Any) -> bool:
    return type(value).__module__.startswith("geopandas")


def _polygons(name: str, geometry: Any) -> list[Any]:
    """The shapely Polygons that a shapely geometry is made of; lines and
    points refused by their type."""
    kind = getattr(geometry, "geom_type", None)
    if kind == "Polygon":
        return [geometry]
    if kind in ("MultiPolygon", "GeometryCollection"):
        parts = []
        for i, part in enumerate(geometry.geoms):
            parts += _polygons(f"{name} (part {i} of the {kind})", part)
        return parts
    raise TypeError(f"{name}: expected a polygonal geometry (Polygon, MultiPolygon or a "
                    f"GeometryCollection of them), got a {kind}")


def _shapely_rings(name: str, geometry: Any) -> list[np.ndarray] | None:
    """The rings of a polygonal shapely geometry, exteriors anticlockwise
    and holes clockwise (so both rules agree on them), or None when
    `geometry` is not a shapely geometry."""
    if not _is_shapely(geometry):
        return None
    rings = []
    for part in _polygons(name, geometry):
        if part.is_empty:
            continue
        for k, ring in enumerate([part.exterior, *part.interiors]):
            coords = _shapely().get_coordinates(ring)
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


def rings_of(geometry: Any, name: str = "geometry") -> list[np.ndarray]:
    """`geometry` as a list of (n, 2) float64 rings, every vertex finite."""
    if isinstance(geometry, Shape):
        raise TypeError(f"{name}: expected polygon vertices or a polygonal geometry, got the "
                        f"lirvek shape {type(geometry).__name__}")
    if not _is_shapely(geometry):
        read = _geojson(name, geometry)
        geometry = geometry if read is None else read
    rings = _shapely_rings(name, geometry)
    if rings is None:
        if isinstance(geometry, (str, bytes)) or not isinstance(geometry, (Sequence, np.ndarray)):
            raise TypeError(f"{name}: expected an (n, 2) array of vertices, a sequence of "
                            "such rings, a polygonal shapely geometry, GeoJSON or an object "
                            f"with __geo_interface__; got {type(geometry).__name__}")
        try:
            whole = np.asarray(geometry)
        except ValueError:  # rings of different lengths
            whole = None
        # (k, 0): k rings of no vertices, as [[], []] reads
        if whole is not None and whole.dtype != object and whole.ndim == 2 and whole.shape[1]:
            rings = [_ring(name, whole)]
        else:
            rings = [_ring(f"{name}[{i}]", ring) for i, ring in enumerate(geometry)]
    for i, ring in enumerate(rings):
        bad = np.flatnonzero(~(np.abs(ring) <= LARGEST).all(axis=1))
        if bad.size:
            where = f"vertex {bad[0]}" if len(rings) == 1 else f"ring {i}, vertex {bad[0]}"
            raise ValueError(f"{name}: expected finite vertex coordinates of magnitude at "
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
    geometry : array_like, sequence of array_like, or polygonal geometry
        An (n, 2) array of vertices (x, y) in the plane, one ring closed
        implicitly; a sequence of such rings; or one polygonal geometry,
        holes included: a shapely ``Polygon``, ``MultiPolygon`` or
        ``GeometryCollection`` of them, a GeoJSON mapping of those types
        (or a ``Feature`` of one), or any object with
        ``__geo_interface__`` (such as a geopandas row's geometry), read
        with ``shapely.geometry.shape`` (shapely is imported only for
        these).  Vertices must be finite, of magnitude at most 1e100.
    rule : {"evenodd", "nonzero"}
        Which points are inside: those an odd number of rings wind round,
        or those with a non-zero winding number.  A valid shapely geometry
        (``is_valid``) is oriented so that both rules give it; where the
        parts of an invalid one overlap, "evenodd" leaves the overlap out
        and "nonzero" keeps it.

    Raises
    ------
    TypeError
        When the geometry is none of these: lines and points are refused
        naming their type, and many geometries at once (a GeoJSON
        ``FeatureCollection``, a geopandas ``GeoSeries`` or
        ``GeoDataFrame``) are one Polygon each.
    ValueError
        When a ring is not an (n, 2) array, a vertex is NaN, infinite or
        beyond 1e100, or the rule is unknown.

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

    def __init__(self, geometry: Any, rule: str = "evenodd", *, _name: str = "geometry") -> None:
        if rule not in RULES:
            raise ValueError(f"rule: expected 'evenodd' or 'nonzero', got {rule!r:.60}")
        rings = []
        for ring in rings_of(geometry, _name):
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
@documented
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
    geometry : array_like, sequence of array_like, or polygonal geometry
        An (n, 2) array of vertices (x, y) in the plane, one ring closed
        implicitly; a sequence of such rings; or one polygonal geometry,
        holes included: shapely, GeoJSON or ``__geo_interface__``, as
        :class:`Polygon` takes it.  Vertices finite, of magnitude at most
        1e100.
    rule : {"evenodd", "nonzero"}
        Inside are the points an odd number of rings wind round, or those
        of non-zero winding number.  A valid shapely geometry
        (``is_valid``) is oriented so that both rules give it; where the
        parts of an invalid one overlap, "evenodd" leaves the overlap out
        and "nonzero" keeps it.
    {out_threads}

    Returns
    -------
    numpy.ndarray
        The fractions, float64 of the frame's shape, or ``out``; NaN for a
        pixel of zero area.  The same bits whatever the thread count.

    Raises
    ------
    TypeError
        When ``frame`` is not a PixelFrame, ``geometry`` is none of the
        forms above (a line or a point, named by its type; many geometries)
        or holds values that are not real numbers, ``out`` is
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


def holds_many(value: Any) -> bool:
    """Whether `value` is many geometries by itself: a geopandas GeoSeries
    or GeoDataFrame, or a FeatureCollection (a GeoJSON mapping or an
    object's __geo_interface__), each row or feature one shape."""
    if _is_geopandas(value):
        return True
    interface = getattr(value, "__geo_interface__", None)
    mapping = interface if interface is not None else value
    return isinstance(mapping, collections.abc.Mapping) and mapping.get("type") == "FeatureCollection"


def shapes_of(value: Any, name: str = "shapes", rule: str = "evenodd") -> list[Shape]:
    """Many shapes from what holds them: one shape per row, feature or item.

    Where a function takes a sequence of shapes, this reads it:

    - a geopandas ``GeoSeries`` or ``GeoDataFrame`` (its active geometry
      column): one :class:`Polygon` per row, in order;
    - a GeoJSON ``FeatureCollection`` mapping, or an object whose
      ``__geo_interface__`` is one: one Polygon per feature;
    - one lirvek shape, or one geometry (shapely, GeoJSON,
      ``__geo_interface__``): a list of it alone;
    - a list or tuple: each item a lirvek shape, kept, or one geometry as
      :class:`Polygon` takes it (an (n, 2) array of vertices, rings, a
      polygonal geometry), which becomes a Polygon.

    Parameters
    ----------
    value : object
        The shapes, in one of the forms above.
    name : str, optional
        The argument's name in error messages; an item is named
        ``name[i]``.
    rule : {"evenodd", "nonzero"}, optional
        The fill rule of the Polygons made here.

    Returns
    -------
    list of Shape
        The shapes, in order.

    Raises
    ------
    TypeError, ValueError
        As :class:`Polygon` raises them, naming the item (``shapes[3]``),
        and when a row holds no geometry (None).
    """
    if isinstance(value, Shape):
        return [value]
    if _is_geopandas(value):
        column = getattr(value, "geometry", value)  # a GeoDataFrame's active column
        items: list[Any] = list(column)
    elif isinstance(value, (list, tuple)):
        items = list(value)
    elif holds_many(value):
        mapping = getattr(value, "__geo_interface__", value)
        items = [feature.get("geometry") if isinstance(feature, collections.abc.Mapping)
                 else feature for feature in mapping.get("features", ())]
    else:
        return [Polygon(value, rule, _name=name)]
    shapes: list[Shape] = []
    for i, item in enumerate(items):
        if isinstance(item, Shape):
            shapes.append(item)
        elif item is None:
            raise TypeError(f"{name}[{i}]: expected a geometry, got None (a row without one)")
        else:
            shapes.append(Polygon(item, rule, _name=f"{name}[{i}]"))
    return shapes
