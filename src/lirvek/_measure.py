"""lirvek.measure: coverage-weighted statistics of many shapes over an image,
computed by the engine window by window, with no full-size coverage."""

from __future__ import annotations

import importlib
import math
from collections.abc import Iterable, Iterator, Sequence
from typing import Any

import numpy as np
from numpy.typing import ArrayLike, NDArray

from . import _bounds, _checks, _engine, _polygon, _render
from ._frame import PixelFrame
from ._polygon import LARGEST, Polygon
from ._shapes import Instruction, Shape, disc_reach, program

STATS = ("sum", "mean", "coverage", "area", "min", "max", "std", "weighted_sum",
         "weighted_mean")
# A shape's sums are formed in one order whatever the threads and tiles:
# each row of its window in four lanes (column j in lane j % 4), added as
# (s0 + s1) + (s2 + s3); the rows of each band of BAND_ROWS (counted from
# the window's first row) top to bottom; then the bands in order
# (engine/measure.h).
BAND_ROWS = 64
_WEIGHTED = ("weighted_sum", "weighted_mean")


class Discs:
    """Many discs as one value, without a Python object per disc.

    For :func:`lirvek.measure`: photometry in n circular apertures, each
    measured as ``lirvek.Disc(centres[i], radii[i], exact=exact)`` would be.

    Parameters
    ----------
    centres : array_like
        An (n, 2) array of the centres (x, y), finite.
    radii : float or array_like
        One radius for all, or n radii; finite, >= 0.
    exact : bool
        True (the default): each pixel's exact share, as for photometry;
        False: the tangent-line rim of :class:`lirvek.Disc`.

    Raises
    ------
    TypeError, ValueError
        When the centres are not an (n, 2) array of real numbers, the radii
        are not one or n of them, or a value is not finite or a radius is
        negative (naming the index of the first such disc).

    Examples
    --------
    >>> import numpy as np, lirvek
    >>> apertures = lirvek.Discs([(10.0, 12.0), (30.5, 7.25)], 3.0)
    >>> len(apertures)
    2
    """

    __slots__ = ("centres", "radii", "exact")

    def __init__(self, centres: ArrayLike, radii: ArrayLike, *, exact: bool = True) -> None:
        self.exact = _checks.flag("exact", exact)
        xy = np.array(_checks.as_real("centres", centres), dtype=np.float64, order="C")
        if xy.ndim != 2 or xy.shape[1] != 2:
            raise ValueError(f"centres: expected an (n, 2) array of (x, y), got shape {xy.shape}")
        r = np.array(_checks.as_real("radii", radii), dtype=np.float64)
        if r.ndim == 0:
            r = np.full(len(xy), float(r))
        if r.shape != (len(xy),):
            raise ValueError(f"radii: expected one radius or {len(xy)}, got shape {r.shape}")
        for name, bad in (("centres", ~np.isfinite(xy).all(axis=1)),
                          ("radii", ~(np.isfinite(r) & (r >= 0)))):
            if bad.any():
                i = int(np.argmax(bad))
                value = xy[i].tolist() if name == "centres" else float(r[i])
                raise ValueError(f"{name}: expected finite values{'' if name == 'centres' else ' >= 0'}, "
                                 f"got {value} at disc {i}")
        xy.flags.writeable = False
        r.flags.writeable = False
        self.centres, self.radii = xy, r

    def __len__(self) -> int:
        return len(self.centres)

    def __repr__(self) -> str:
        return f"Discs(<{len(self)} discs>, exact={self.exact})"

    def _take(self, index: Any) -> Discs:
        """The discs at `index`, unchecked again."""
        part = object.__new__(Discs)
        part.centres, part.radii, part.exact = self.centres[index], self.radii[index], self.exact
        return part

    def _windows(self, ctx: Any) -> NDArray[np.int64]:
        """Each disc's window, as Disc.pixel_bounds gives it."""
        x, y = self.centres[:, 0], self.centres[:, 1]
        out = np.zeros((len(self), 4), dtype=np.int64)
        if isinstance(ctx, _bounds._Affine) and not ctx.singular:
            reach, squares = disc_reach(self.radii, self.exact, ctx.sigma, ctx.jacobian)
            (r0, r1), (c0, c1) = ctx.spans(x, y, x, y, reach, squares, many=True)
            out[:] = np.stack([r0, r1, c0, c1], axis=1)
            empty = (out[:, 0] >= out[:, 1]) | (out[:, 2] >= out[:, 3])
            out[empty] = 0
            return out
        for i in range(len(self)):
            if isinstance(ctx, _bounds._Affine):
                out[i] = _bounds._whole(ctx.frame)
                continue

            def reach(sigma: Any, i: int = i) -> list[tuple[Any, ...]]:
                radius, squares = disc_reach(self.radii[i], self.exact, sigma, None)
                return [("hull", (x[i],), (y[i],), radius, squares)]
            out[i] = ctx.window(reach)
        return out

    def _params(self) -> NDArray[np.float64]:
        return np.ascontiguousarray(np.column_stack([self.centres, self.radii]))


def check_stats(stats: Any) -> tuple[str, ...]:
    names = (stats,) if isinstance(stats, str) else stats
    try:
        names = tuple(names)
    except TypeError:
        raise TypeError(f"stats: expected statistic names, got {stats!r:.60}") from None
    for name in names:
        if not isinstance(name, str) or name not in STATS:
            raise ValueError(f"stats: unknown statistic {name!r:.60}; expected some of "
                             + ", ".join(STATS))
    if not names:
        raise ValueError("stats: expected at least one statistic")
    return names


def _image(image: Any, shape: tuple[int, int]) -> np.ndarray:
    arr = _checks.as_real("image", image)
    if arr.ndim != 2 or arr.shape != shape:
        raise ValueError(f"image: expected a 2-D image of the frame's shape {shape}, "
                         f"got shape {arr.shape}")
    if arr.dtype == np.float16:
        return arr.astype(np.float32)  # exactly
    if arr.dtype.kind == "f" and arr.dtype.itemsize > 8:
        return arr.astype(np.float64)
    if not arr.dtype.isnative:
        return arr.astype(arr.dtype.newbyteorder("="))
    return arr


def _mask(mask: Any, shape: tuple[int, int]) -> np.ndarray | None:
    if mask is None:
        return None
    arr = np.asarray(mask)
    if arr.dtype != np.bool_:
        raise TypeError(f"mask: expected a bool array (True: left out), got {arr.dtype} values")
    if arr.shape != shape:
        raise ValueError(f"mask: expected the frame's shape {shape}, got shape {arr.shape}")
    return arr


def check_nodata(nodata: Any, dtype: np.dtype[Any]) -> float | None:
    """nodata as the image's pixels hold it, or None."""
    if nodata is None:
        return None
    value = _checks.as_real("nodata", nodata)
    if value.ndim != 0:
        raise TypeError(f"nodata: expected a number, got an array of shape {value.shape}")
    number = float(value)
    if dtype.kind == "f":
        if math.isnan(number):
            return None  # NaN is left out anyway
        return float(np.asarray(number).astype(dtype))
    info = np.iinfo(dtype)
    if not (number == math.floor(number) if math.isfinite(number) else False) or not (
            info.min <= int(number) <= info.max):
        raise ValueError(f"nodata: expected a value that a {dtype} pixel can hold, got {number}")
    return float(int(number))


def _weights(weights: Any, shape: tuple[int, int], names: tuple[str, ...]) -> np.ndarray | None:
    wanted = [n for n in names if n in _WEIGHTED]
    if weights is None:
        if wanted:
            raise ValueError(f"weights: expected an array of weights for {wanted[0]}")
        return None
    arr = _checks.as_real("weights", weights)
    if arr.shape != shape:
        raise ValueError(f"weights: expected the frame's shape {shape}, got shape {arr.shape}")
    return arr if arr.dtype == np.float64 else arr.astype(np.float64)


def sums_wanted(names: tuple[str, ...]) -> tuple[str, ...]:
    """The engine's optional sums that the statistics need, by its names:
    "area", "moments", "weighted", "extremes"."""
    needs = {"area": "area" in names, "moments": "std" in names,
             "weighted": any(n in _WEIGHTED for n in names),
             "extremes": "min" in names or "max" in names}
    return tuple(name for name, needed in needs.items() if needed)


def shape_items(shapes: Any) -> Discs | list[Shape]:
    """The shapes as measure takes them: a Discs as it is, else as
    lirvek.shapes_of reads them (a list of many shapely polygons at once)."""
    if isinstance(shapes, Discs):
        return shapes
    if isinstance(shapes, Iterator):  # a generator of shapes, read once
        shapes = list(shapes)
    if isinstance(shapes, (list, tuple)) or _polygon._is_geopandas(shapes):
        bulk = _shapely_polygons(list(getattr(shapes, "geometry", shapes)))
        if bulk is not None:
            return bulk
    if isinstance(shapes, (str, bytes)):
        raise TypeError("shapes: expected a sequence of shapes or geometries, or a "
                        f"lirvek.Discs; got {type(shapes).__name__}")
    return _polygon.shapes_of(shapes, "shapes")


def combine(count: int, parts: list[tuple[NDArray[np.int64], np.ndarray]]) -> np.ndarray:
    """Each shape's sums from partial sums (the shapes' indices, their (k, 10)
    sums), added in the order given.  Each part's moments, about a K of its
    own, are merged about the running mean (Chan's update) and come out
    about the mean itself: shifted 0, shifted_sq the sum of squares."""
    total = np.zeros((count, 10))
    total[:, 7], total[:, 8] = math.inf, -math.inf
    mean = np.zeros(count)
    for index, part in parts:
        c, p, q = part[:, 0], part[:, 3], part[:, 4]
        with np.errstate(invalid="ignore", divide="ignore"):
            part_mean = np.where(c != 0, part[:, 1] / c, 0.0)
            squares = np.where(c != 0, q - p * (p / c), 0.0)
            before = total[index, 0]
            both = before + c
            delta = part_mean - mean[index]
            spread = np.where(both != 0, delta * delta * (before * c) / both, 0.0)
            mean[index] = np.where(both != 0, mean[index] + delta * (c / both), mean[index])
        total[index, 4] = (total[index, 4] + squares) + spread
        for k in (0, 1, 2, 5, 6, 9):
            total[index, k] += part[:, k]
        total[index, 7] = np.minimum(total[index, 7], part[:, 7])
        total[index, 8] = np.maximum(total[index, 8], part[:, 8])
    return total


def _shapely_polygons(items: list[Any]) -> list[Shape] | None:
    """Many shapely Polygons and MultiPolygons as lirvek Polygons at once,
    through shapely's array functions: the rings Polygon(geometry) gives
    them, bit for bit (less the closing vertex, exteriors anticlockwise and
    holes clockwise as _polygon orients them); None unless every item is
    one and every vertex finite and within the polygons' range (the items
    are then read one by one, the first bad one named)."""
    if not items or not all(type(g).__module__.startswith("shapely") for g in items):
        return None
    shapely = importlib.import_module("shapely")
    geoms = np.empty(len(items), dtype=object)
    geoms[:] = items
    if not np.isin(shapely.get_type_id(geoms), (3, 6)).all():  # Polygon, MultiPolygon
        return None
    parts, part_of = shapely.get_parts(geoms, return_index=True)
    full = ~shapely.is_empty(parts)
    parts, part_of = parts[full], part_of[full]
    rings, ring_of = shapely.get_rings(parts, return_index=True)
    coords, coord_of = shapely.get_coordinates(rings, return_index=True)
    if not (np.abs(coords) <= LARGEST).all():
        return None
    ends = np.searchsorted(coord_of, np.arange(1, len(rings) + 1))
    starts = np.concatenate(([0], ends[:-1]))
    exterior = np.ones(len(rings), dtype=bool)
    exterior[1:] = ring_of[1:] != ring_of[:-1]  # each part's first ring
    shape_of_ring = part_of[ring_of]
    found: list[list[np.ndarray]] = [[] for _ in items]
    for k in range(len(rings)):
        xy = np.ascontiguousarray(coords[starts[k]:ends[k] - 1])  # less the closing repeat
        if len(xy) and (_polygon._signed_area(xy) < 0) == exterior[k]:
            xy = xy[::-1]
        xy.flags.writeable = False
        found[shape_of_ring[k]].append(xy)
    polygons: list[Shape] = []
    for rings_of_one in found:
        p = object.__new__(Polygon)
        object.__setattr__(p, "rings", tuple(rings_of_one))
        object.__setattr__(p, "rule", "evenodd")
        polygons.append(p)
    return polygons


def window_code(code: list[Instruction], r0: int, r1: int, c0: int, c1: int) -> list[Instruction]:
    """The program with its leaves' per-pixel arrays cut to a window."""
    return [(ins[0], ins[1], ins[2], tuple(a[r0:r1, c0:c1] for a in ins[3]))
            if ins[0] == "leaf" else ins for ins in code]


def windows_of(shapes: Discs | list[Shape], frame: PixelFrame) -> NDArray[np.int64]:
    """Each shape's window on the frame, an (n, 4) array of (r0, r1, c0, c1)."""
    ctx = _bounds.context(frame)
    if isinstance(shapes, Discs):
        return shapes._windows(ctx)
    polygons = [s for s in shapes if type(s) is Polygon]
    if (isinstance(ctx, _bounds._Affine) and not ctx.singular and shapes
            and len(polygons) == len(shapes)):
        return ctx.polygon_windows([p.rings for p in polygons])  # all at once
    return np.array([_bounds.window(s, ctx) for s in shapes], dtype=np.int64).reshape(-1, 4)


def sums(image: np.ndarray, shapes: Discs | list[Shape], frame: PixelFrame,
         mask: np.ndarray | None, weights: np.ndarray | None, nodata: float | None,
         wants: tuple[str, ...], threads: int, tile: tuple[int, int] | None = None,
         windows: NDArray[np.int64] | None = None) -> np.ndarray:
    """The engine's (n, 10) sums of each shape (engine/measure.h's Sums), on
    the given windows or the shapes' own, in the engine's tiles unless
    `tile` (rows, columns) is given (any tile gives the same bits)."""
    if windows is None:
        windows = windows_of(shapes, frame)
    description = frame._description()
    if isinstance(shapes, Discs):
        family = [("leaf", "disc_exact" if shapes.exact else "disc", (0.0, 0.0, 0.0), ())]
        parts: Any = ("family", family, shapes._params(), windows)
        if frame.kind != "mapping":
            return _engine.measure(parts, description, image, mask, weights, nodata, wants,
                                   threads, tile)
        codes = [[("leaf", family[0][1], tuple(p), ())] for p in shapes._params().tolist()]
    else:
        codes = [program(s, frame.shape) for s in shapes]
        if frame.kind != "mapping":
            return _engine.measure(("programs", codes, windows), description, image, mask,
                                   weights, nodata, wants, threads, tile)
    # A mapping frame: each window's pixels evaluated once, as an arrays frame.
    sums = np.zeros((len(codes), 10))
    sums[:, 7], sums[:, 8] = math.inf, -math.inf
    for i, (code, (r0, r1, c0, c1)) in enumerate(zip(codes, windows.tolist())):
        if r0 >= r1 or c0 >= c1:
            continue
        names = ("u", "v", "x", "y", "dxdu", "dxdv", "dydu", "dydv")
        part = PixelFrame(**dict(zip(names, frame[r0:r1, c0:c1].components())))
        cut = (slice(r0, r1), slice(c0, c1))
        sums[i] = _engine.measure(
            ("programs", [window_code(code, r0, r1, c0, c1)],
             np.array([[0, r1 - r0, 0, c1 - c0]])), part._description(), image[cut],
            None if mask is None else mask[cut], None if weights is None else weights[cut],
            nodata, wants, threads, tile)[0]
    return sums


def statistics(totals: np.ndarray, names: tuple[str, ...]) -> dict[str, NDArray[np.float64]]:
    """The statistics asked for from each shape's sums."""
    coverage, total, area, shifted, shifted_sq, weighted, weight, lo, hi, count = totals.T
    with np.errstate(invalid="ignore", divide="ignore"):
        mean_shift = shifted / coverage
        found = {
            "sum": total, "coverage": coverage, "area": area,
            "mean": total / coverage,
            "min": np.where(count > 0, lo, np.nan),
            "max": np.where(count > 0, hi, np.nan),
            "std": np.sqrt(np.maximum(shifted_sq / coverage - mean_shift * mean_shift, 0.0)),
            "weighted_sum": weighted, "weighted_mean": weighted / weight,
        }
    return {name: np.ascontiguousarray(found[name]) for name in names}


def measure(image: ArrayLike, shapes: Discs | Sequence[Any] | Iterable[Any], frame: PixelFrame,
            *, stats: str | Sequence[str] = ("sum", "mean", "coverage"),
            mask: ArrayLike | None = None, nodata: float | None = None,
            weights: ArrayLike | None = None, threads: int | None = None
            ) -> dict[str, NDArray[np.float64]]:
    """Coverage-weighted statistics of each shape over an image, in one call.

    For each shape the engine takes its window (:meth:`Shape.pixel_bounds`),
    computes the coverage c tile by tile inside it and reduces it against
    the image's values v in the same pass: no coverage array larger than a
    few tiles is made, whatever the number of shapes, and the shapes (and
    bands of 64 rows of large ones) are spread over the worker threads with
    the interpreter lock released.  Pixels whose value is NaN, masked or
    ``nodata``, and pixels of coverage 0, are left out.

    Each shape's sums are formed in one fixed order, whatever the thread
    count, the tiles and the instruction set: every row of its window in
    four running sums, left to right (the window's column j in sum j % 4),
    added as (s0 + s1) + (s2 + s3); the rows of each band of 64 (from the
    window's first row) top to bottom; then the bands in order.  So the
    results are the same bits on every machine.

    Parameters
    ----------
    image : array_like
        The image, of the frame's shape: float32, float64 or integers, in C
        or Fortran order or any strides, a :class:`numpy.memmap` too (read
        where it lies; float16 and longer floats are converted once).
    shapes : sequence, iterable or Discs
        lirvek shapes (:class:`Disc`, :class:`Polygon`, compositions...),
        or polygon geometries in any form :func:`lirvek.polygon` accepts
        (vertex arrays, rings, shapely, GeoJSON or ``__geo_interface__``
        geometry), or both; a geopandas ``GeoSeries`` or
        ``GeoDataFrame`` or a GeoJSON ``FeatureCollection``, one polygon per
        row or feature; or a :class:`Discs` of many apertures.  A
        generator is read once, into a list.
    frame : PixelFrame
        Where the image's pixels lie.
    stats : str or sequence of str
        Which statistics, each over the pixels left in: ``"sum"`` Σ c·v,
        ``"coverage"`` Σ c, ``"area"`` Σ c·(pixel area), ``"mean"`` Σ c·v /
        Σ c, ``"min"`` and ``"max"`` of v where c > 0, ``"std"`` the
        coverage-weighted standard deviation sqrt(Σ c·(v - mean)² / Σ c),
        ``"weighted_sum"`` Σ c·w·v and ``"weighted_mean"`` Σ c·w·v / Σ c·w
        with the ``weights`` w (a pixel whose weight is NaN is left out of
        these two).
    mask : array_like of bool, optional
        Of the frame's shape; True leaves a pixel out.
    nodata : number, optional
        Pixels of this value are left out (the value as the image's dtype
        holds it: rounded to float32 for a float32 image; an integer image
        needs a value its pixels can hold).
    weights : array_like, optional
        Of the frame's shape, for the weighted statistics (converted to
        float64 once when it is not).
    threads : int, optional
        Worker threads (the default: the cores this process may use).

    Returns
    -------
    dict of str to numpy.ndarray
        One float64 array per statistic asked for, in that order, each of
        one value per shape in the shapes' order (``pandas.DataFrame(result)``
        makes a table).  A shape that covers no pixel left in gets sum and
        coverage 0 and NaN means, extremes and spreads.

    Raises
    ------
    TypeError, ValueError
        Naming the argument at fault (and the index of the first bad
        shape), before anything is computed: an image that is not 2-D or
        not of the frame's shape, a mask of another shape or not bool, an
        unknown statistic, weighted statistics without weights, a shape of
        an unknown kind, NaN centres or radii.

    Examples
    --------
    >>> import numpy as np, lirvek
    >>> frame = lirvek.PixelFrame.from_affine((64, 64))
    >>> image = np.ones((64, 64), dtype=np.float32)
    >>> result = lirvek.measure(image, lirvek.Discs([(20.0, 30.0), (40.5, 9.5)], 5.0), frame)
    >>> [round(s, 9) for s in result["sum"].tolist()]  # pi * 5**2
    [78.53981634, 78.53981634]
    >>> square = [(10.5, 10.5), (20.5, 10.5), (20.5, 20.5), (10.5, 20.5)]
    >>> lirvek.measure(image * 3, [square], frame, stats=("mean", "area"))
    {'mean': array([3.]), 'area': array([100.])}
    """
    frame = _render.frame_arg(frame)
    names = check_stats(stats)
    img = _image(image, frame.shape)
    left_out = _mask(mask, frame.shape)
    value = check_nodata(nodata, img.dtype)
    w = _weights(weights, frame.shape, names)
    count = _render.threads_count(threads)
    items = shape_items(shapes)
    wants = sums_wanted(names)
    if len(items) == 0:
        return {name: np.zeros(0) for name in names}
    return statistics(sums(img, items, frame, left_out, w, value, wants, count), names)


def _ordered_sum(terms: np.ndarray) -> float:
    """The sum of a window's terms in the engine's order: each row in four
    lanes (column j in lane j % 4, each lane summed left to right, cumsum
    being sequential), (s0 + s1) + (s2 + s3); the rows of each band top to
    bottom; the bands in order.  Terms left out are 0, which changes no sum."""
    if terms.size == 0:
        return 0.0
    rows, cols = terms.shape
    padded = np.zeros((rows, -(-cols // 4) * 4))
    padded[:, :cols] = terms
    lanes = np.cumsum(padded.reshape(rows, -1, 4), axis=1)[:, -1, :]
    row_sums = (lanes[:, 0] + lanes[:, 1]) + (lanes[:, 2] + lanes[:, 3])
    total = 0.0
    for start in range(0, rows, BAND_ROWS):
        total = total + float(np.cumsum(row_sums[start:start + BAND_ROWS])[-1])
    return total


def reduce_cutout(cut: Any, image: np.ndarray) -> float:
    """Cutout.sum: coverage * value over the window, in the fixed order."""
    values = image[cut.slices].astype(np.float64)
    coverage = cut.coverage.astype(np.float64)
    keep = (coverage != 0) & ~np.isnan(values)
    with np.errstate(invalid="ignore", over="ignore"):
        terms = np.where(keep, coverage * values, 0.0)
    return _ordered_sum(terms)
