"""Coverages as dask arrays, each chunk computed where dask runs it.

    import lirvek.dask   # needs the extra: pip install 'lirvek[dask]'

Every function here takes the arguments of the function of the same name in
:mod:`lirvek`, plus ``chunks=`` (anything :func:`dask.array.from_array`
accepts: ``4096``, ``(2048, 8192)``, ``"auto"`` or explicit block sizes),
and returns a lazy :class:`dask.array.Array` of the frame's shape.

A chunk is computed by the tile engine on the window ``frame[r0:r1, c0:c1]``
of its pixels, so it holds the same bits as the same pixels of the
single-machine result.  Affine, polynomial and mapping frames travel as
their description: the frame and the shape are put into the graph once, as
one key that every chunk task depends on, and a chunk task is its location
and that key (about 130 bytes of graph a chunk, whatever the frame).  A frame made of
arrays (or :class:`ArraysFrame`, made of dask arrays) is the exception: its
eight components are chunked with the result, and each chunk reads its
blocks of them.

The results are ordinary dask arrays: they compose lazily (an aperture as an
expression of coverages), reduce without being materialized (``.sum()``),
and store chunk by chunk (``.to_zarr``).  Each chunk runs the engine on one
thread, since dask already runs chunks in parallel.
"""

# dask's functions carry no annotations: calling them, and returning what
# they return, is what this module does.
# mypy: disallow-untyped-calls=False, warn-return-any=False

from __future__ import annotations

import functools
from collections.abc import Callable
from typing import Any

import dask.array as da
from dask.delayed import delayed
import numpy as np
from numpy.typing import ArrayLike

import lirvek

from . import _checks, _measure
from ._docs import documented
from ._frame import PixelFrame
from ._frame_input import COMPONENTS
from ._shapes import program

__all__ = ["ArraysFrame", "disc", "half_plane", "measure", "polygon", "polygon_mask", "render",
           "strut"]

# What a chunk runs: draw(window frame, *its blocks of per-pixel arrays) -> the chunk.
Draw = Callable[..., np.ndarray]


class ArraysFrame:
    """A frame given by eight dask arrays (or arrays dask can chunk).

    The counterpart of ``PixelFrame(u=..., v=..., ...)`` for components too
    large for one machine, or computed by dask themselves.  Each chunk of a
    coverage reads its blocks of the eight arrays, and nothing else.

    Parameters
    ----------
    u, v, x, y, dxdu, dxdv, dydu, dydv : dask or numpy arrays
        The components, of one 2-D shape and of real numbers (converted to
        float64).  They are brought to common chunks, which the coverages
        of this frame take unless ``chunks=`` asks for others.

    Raises
    ------
    TypeError
        When a component does not hold real numbers.
    ValueError
        When a component is not 2-D, or the shapes differ.

    Examples
    --------
    >>> import dask.array as da, lirvek, lirvek.dask
    >>> f = lirvek.PixelFrame.from_affine((4, 6))
    >>> frame = lirvek.dask.ArraysFrame(**{n: da.from_array(getattr(f, n), chunks=(2, 3))
    ...                                    for n in ("u", "v", "x", "y",
    ...                                              "dxdu", "dxdv", "dydu", "dydv")})
    >>> lirvek.dask.disc(frame, centre=(0.0, 0.0), radius=2.0).chunks
    ((2, 2), (3, 3))
    """

    __slots__ = ("components",)

    def __init__(self, *, u: Any, v: Any, x: Any, y: Any, dxdu: Any, dxdv: Any,
                 dydu: Any, dydv: Any) -> None:
        given = dict(u=u, v=v, x=x, y=y, dxdu=dxdu, dxdv=dxdv, dydu=dydu, dydv=dydv)
        arrays = {}
        for name, value in given.items():
            arr = value if isinstance(value, da.Array) else da.asarray(value)
            if arr.ndim != 2:
                raise ValueError(f"{name}: expected a 2-D array, got {arr.ndim} dimensions")
            if arr.dtype.kind not in "iuf":
                raise TypeError(f"{name}: expected real numbers, got dtype {arr.dtype}")
            arrays[name] = arr.astype(np.float64)
        shapes = {arr.shape for arr in arrays.values()}
        if len(shapes) != 1:
            listed = ", ".join(f"{n} {a.shape}" for n, a in arrays.items())
            raise ValueError(f"ArraysFrame: expected eight arrays of one shape, got {listed}")
        _, unified = da.core.unify_chunks(*(p for arr in arrays.values() for p in (arr, "ij")))
        self.components: tuple[da.Array, ...] = tuple(unified)

    @property
    def shape(self) -> tuple[int, int]:
        rows, cols = self.components[0].shape
        return rows, cols

    @property
    def chunks(self) -> tuple[tuple[int, ...], tuple[int, ...]]:
        rows, cols = self.components[0].chunks
        return rows, cols

    def __repr__(self) -> str:
        return f"ArraysFrame(shape={self.shape}, chunks={self.components[0].chunksize})"


def _paint_description(job: tuple[Draw, PixelFrame], *lines: np.ndarray,
                       block_info: Any = None) -> np.ndarray:
    """One chunk of a described frame: the engine on the chunk's window (and
    the chunk's blocks of any per-pixel arrays)."""
    draw, frame = job
    (r0, r1), (c0, c1) = block_info[None]["array-location"]
    return draw(frame[r0:r1, c0:c1], *lines)


def _paint_arrays(draw: Draw, *blocks: np.ndarray) -> np.ndarray:
    """One chunk of an arrays frame: the engine on the frame of its blocks."""
    window = PixelFrame(**dict(zip(COMPONENTS, blocks)))
    return draw(window, *blocks[len(COMPONENTS):])


def _blocks(chunks: Any, shape: tuple[int, int], dtype: Any) -> tuple[tuple[int, ...], ...]:
    """dask's block sizes for `chunks`, with an error that names the argument."""
    try:
        blocks = da.core.normalize_chunks("auto" if chunks is None else chunks, shape,
                                          dtype=np.dtype(dtype))
    except (TypeError, ValueError, ZeroDivisionError) as error:
        raise ValueError(f"chunks: {chunks!r} does not chunk an array of shape {shape}: "
                         f"{error}") from None
    if any(size <= 0 for sizes, n in zip(blocks, shape) if n for size in sizes):
        raise ValueError(f"chunks: expected positive block sizes, got {chunks!r}")
    return blocks


def _frame(frame: Any) -> PixelFrame | ArraysFrame:
    if not isinstance(frame, (PixelFrame, ArraysFrame)):
        raise TypeError("frame: expected a PixelFrame or a lirvek.dask.ArraysFrame, "
                        f"got {type(frame).__name__}")
    return frame


def _chunked_components(frame: PixelFrame | ArraysFrame, chunks: Any, dtype: Any
                        ) -> tuple[tuple[tuple[int, ...], ...], list[da.Array] | None]:
    """The result's blocks, and the frame's eight components chunked so when
    the chunks read them (arrays frames), else None (described frames)."""
    if isinstance(frame, ArraysFrame):
        blocks = frame.chunks if chunks is None else _blocks(chunks, frame.shape, dtype)
        return blocks, [arr.rechunk(blocks) for arr in frame.components]
    blocks = _blocks(chunks, frame.shape, dtype)
    if frame.kind != "arrays":
        return blocks, None
    return blocks, [da.from_array(arr, chunks=blocks) for arr in frame._description()[3]]


def _coverage(draw: Draw, frame: Any, chunks: Any, dtype: Any, token: str,
              per_pixel: tuple[da.Array, ...] = ()) -> da.Array:
    """The dask array of draw over frame, checked now on an empty window.
    `per_pixel` are dask arrays of the frame's shape whose blocks follow the
    window in draw's arguments."""
    dtype = np.dtype(dtype)
    meta = np.empty((0, 0), dtype)
    empty = np.empty((0, 0))
    blocks, components = _chunked_components(_frame(frame), chunks, dtype)
    lines = [arr.rechunk(blocks) for arr in per_pixel]
    if components is not None:
        draw(PixelFrame(**{name: empty for name in COMPONENTS}), *(empty for _ in lines))
        return da.map_blocks(_paint_arrays, delayed(draw, pure=True), *components,
                             *lines, dtype=dtype, meta=meta, token=token)
    draw(frame[0:0, 0:0], *(empty for _ in lines))  # the arguments' errors now
    # One key holds the frame and the drawing; every chunk task names it.
    job = delayed((draw, frame), pure=True, traverse=False)
    return da.map_blocks(_paint_description, job, *lines, chunks=blocks, dtype=dtype,
                         meta=meta, token=token)


def _per_pixel(name: str, value: Any, shape: tuple[int, int]) -> da.Array:
    """A per-pixel value as a float64 dask array of the frame's shape."""
    arr = value if isinstance(value, da.Array) else da.asarray(_checks.as_real(name, value))
    if arr.dtype.kind not in "iuf":
        raise TypeError(f"{name}: expected real numbers, got dtype {arr.dtype}")
    try:
        return da.broadcast_to(arr.astype(np.float64), shape)
    except ValueError:
        raise ValueError(f"{name}: expected a scalar or an array of shape {shape} "
                         f"(or one that broadcasts to it), got shape {arr.shape}") from None


def _half_plane_lines(window: PixelFrame, x0: np.ndarray, y0: np.ndarray, a: np.ndarray,
                      b: np.ndarray) -> np.ndarray:
    return lirvek.half_plane(window, anchor=(x0, y0), side=(a, b), threads=1)


@documented
def half_plane(frame: PixelFrame | ArraysFrame, *, anchor: tuple[Any, Any],
               side: tuple[Any, Any], chunks: Any = None) -> da.Array:
    """:func:`lirvek.half_plane` as a dask array.

    Parameters
    ----------
    frame : PixelFrame or ArraysFrame
        The image's pixels.
    anchor, side : pairs
        The line and its covered side, as for :func:`lirvek.half_plane`.
        Each of x0, y0, a and b is a number, or (one line per pixel) an
        array, numpy or dask, that broadcasts to the frame's shape: it is
        chunked with the result.
    {chunks}

    {lazy_fractions}

    {lazy_raises}

    Examples
    --------
    >>> import lirvek, lirvek.dask
    >>> frame = lirvek.PixelFrame.from_affine((2, 3), origin=(-1.0, 0.0))
    >>> lirvek.dask.half_plane(frame, anchor=(0.25, 0.0), side=(-1.0, 0.0),
    ...                        chunks=2).compute().tolist()
    [[1.0, 0.75, 0.0], [1.0, 0.75, 0.0]]
    """
    x0, y0 = _checks.pair("anchor", anchor, "(x0, y0)")
    a, b = _checks.pair("side", side, "(a, b) of side coefficients")
    values = {"anchor[0]": x0, "anchor[1]": y0, "side[0]": a, "side[1]": b}
    if all(np.ndim(v) == 0 and not isinstance(v, da.Array) for v in values.values()):
        draw = functools.partial(lirvek.half_plane, anchor=anchor, side=side, threads=1)
        return _coverage(draw, frame, chunks, np.float64, "lirvek-half_plane")
    frame = _frame(frame)
    lines = tuple(_per_pixel(name, v, frame.shape) for name, v in values.items())
    return _coverage(_half_plane_lines, frame, chunks, np.float64, "lirvek-half_plane", lines)


@documented
def disc(frame: PixelFrame | ArraysFrame, *, centre: tuple[float, float], radius: float,
         chunks: Any = None) -> da.Array:
    """:func:`lirvek.disc` as a dask array.

    Parameters
    ----------
    frame : PixelFrame or ArraysFrame
        The image's pixels.
    centre, radius
        The disc, as for :func:`lirvek.disc`.
    {chunks}

    {lazy_fractions}

    {lazy_raises}

    Examples
    --------
    >>> import lirvek, lirvek.dask
    >>> frame = lirvek.PixelFrame.from_affine((64, 64), origin=(-31.5, -31.5))
    >>> pupil = lirvek.dask.disc(frame, centre=(0.0, 0.0), radius=25.0, chunks=16)
    >>> pupil.numblocks, round(float(pupil.sum().compute()), 1)
    ((4, 4), 1963.8)
    """
    draw = functools.partial(lirvek.disc, centre=centre, radius=radius, threads=1)
    return _coverage(draw, frame, chunks, np.float64, "lirvek-disc")


@documented
def strut(frame: PixelFrame | ArraysFrame, *, edges: Any, length: float,
          chunks: Any = None) -> da.Array:
    """:func:`lirvek.strut` as a dask array.

    Parameters
    ----------
    frame : PixelFrame or ArraysFrame
        The image's pixels.
    edges, length
        The strut, as for :func:`lirvek.strut`.
    {chunks}

    {lazy_fractions}

    {lazy_raises}

    Examples
    --------
    >>> import lirvek, lirvek.dask
    >>> frame = lirvek.PixelFrame.from_affine((1, 4), origin=(-1.5, 0.0))
    >>> band = lirvek.dask.strut(frame, edges=(((-0.7, 0.0), (1.0, 0.0)),
    ...                                        ((0.7, 0.0), (1.0, 0.0))), length=10.0,
    ...                          chunks=(1, 2))
    >>> [round(f, 12) for f in band.compute()[0].tolist()]
    [0.0, 0.7, 0.7, 0.0]
    """
    draw = functools.partial(lirvek.strut, edges=edges, length=length, threads=1)
    return _coverage(draw, frame, chunks, np.float64, "lirvek-strut")


@documented
def render(shape: Any, frame: PixelFrame | ArraysFrame, *, chunks: Any = None) -> da.Array:
    """:func:`lirvek.render` of a composed shape as a dask array.

    Every chunk evaluates the whole expression in one pass of the engine;
    the shape travels to the workers, once, as the small value it is.

    Parameters
    ----------
    shape : lirvek.Shape
        Leaves (:class:`lirvek.HalfPlane`, :class:`lirvek.Disc`,
        :class:`lirvek.Strut`, :class:`lirvek.Polygon`) composed with ``+``, ``-``, ``*`` and
        ``.clip``.  Half-planes of one line per pixel are not split into
        chunks: draw those with :func:`half_plane` and compose the arrays.
    frame : PixelFrame or ArraysFrame
        The image's pixels.
    {chunks}

    Returns
    -------
    dask.array.Array
        The lazy float64 image of the frame's shape; each chunk holds the
        bits of the same pixels of the single-machine result.

    {lazy_raises}

    Examples
    --------
    >>> import lirvek, lirvek.dask
    >>> frame = lirvek.PixelFrame.from_affine((64, 64), origin=(-31.5, -31.5))
    >>> ring = lirvek.Disc((0.0, 0.0), 25.0) - lirvek.Disc((0.0, 0.0), 10.0)
    >>> image = lirvek.dask.render(ring, frame, chunks=32)
    >>> bool((image.compute() == lirvek.render(ring, frame)).all())
    True
    """
    frame = _frame(frame)
    if not isinstance(shape, lirvek.Shape):
        raise TypeError(f"shape: expected a lirvek shape, got {type(shape).__name__}")
    if program(shape, frame.shape).inputs:
        raise ValueError("shape: per-pixel lines of a HalfPlane are not split into chunks; "
                         "use lirvek.dask.half_plane with per-pixel arrays and compose the "
                         "dask arrays")
    draw = functools.partial(_render, shape)
    return _coverage(draw, frame, chunks, np.float64, "lirvek-render")


def _render(shape: Any, window: PixelFrame) -> np.ndarray:
    return lirvek.render(shape, window, threads=1)


@documented
def polygon(frame: PixelFrame | ArraysFrame, geometry: Any, *, rule: str = "evenodd",
            chunks: Any = None) -> da.Array:
    """:func:`lirvek.polygon` as a dask array.

    The polygon's rings are checked now and put into the graph once, with
    the frame; each chunk measures its window's pixels.

    Parameters
    ----------
    frame : PixelFrame or ArraysFrame
        The image's pixels.
    geometry, rule
        The polygon region, as for :func:`lirvek.polygon`.
    {chunks}

    {lazy_fractions}

    Raises
    ------
    TypeError, ValueError
        As :func:`lirvek.polygon` does, naming the argument, when the array
        is made; and for ``chunks`` that do not chunk the frame's shape.

    Examples
    --------
    >>> import lirvek, lirvek.dask
    >>> frame = lirvek.PixelFrame.from_affine((2, 4), origin=(0.0, 0.0))
    >>> square = [(0.0, 0.0), (2.0, 0.0), (2.0, 1.0), (0.0, 1.0)]
    >>> lirvek.dask.polygon(frame, square, chunks=2).compute().tolist()
    [[0.25, 0.5, 0.25, 0.0], [0.25, 0.5, 0.25, 0.0]]
    """
    draw = functools.partial(_render, lirvek.Polygon(geometry, rule=rule))
    return _coverage(draw, frame, chunks, np.float64, "lirvek-polygon")


Polygon = tuple[ArrayLike | None, ArrayLike | None, ArrayLike | None]


def _paint_mask(job: tuple[Polygon], grid_y: np.ndarray, grid_x: np.ndarray) -> np.ndarray:
    ((vertices, vertex_x, vertex_y),) = job
    return lirvek.polygon_mask(vertices, vertex_x=vertex_x, vertex_y=vertex_y,
                               grid_x=grid_x, grid_y=grid_y, threads=1)


def polygon_mask(vertices: ArrayLike | None = None, *, vertex_x: ArrayLike | None = None,
                 vertex_y: ArrayLike | None = None, grid_x: ArrayLike, grid_y: ArrayLike,
                 chunks: Any = None) -> da.Array:
    """:func:`lirvek.polygon_mask` as a dask array.

    The polygon is put into the graph once; each chunk reads its stretch of
    the two grids.

    Parameters
    ----------
    vertices, vertex_x, vertex_y
        The polygon, as for :func:`lirvek.polygon_mask`.
    grid_x, grid_y : 1-D arrays, numpy or dask
        The grid's column and row coordinates.
    chunks : int, tuple, str or None
        The mask's chunking, as :func:`dask.array.from_array` takes it;
        None: dask's ``"auto"``.

    Returns
    -------
    dask.array.Array
        The lazy uint8 mask of shape (len(grid_y), len(grid_x)); each chunk
        holds the bits of the same points of the single-machine mask.

    Raises
    ------
    TypeError, ValueError
        As :func:`lirvek.polygon_mask` does, naming the argument, when the
        array is made (grids given as dask arrays: when a chunk reads them).

    Examples
    --------
    >>> import lirvek.dask
    >>> square = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)]
    >>> lirvek.dask.polygon_mask(square, grid_x=[-0.5, 0.5, 1.5], grid_y=[0.5],
    ...                          chunks=2).compute().tolist()
    [[0, 1, 0]]
    """
    polygon: Polygon = (vertices, vertex_x, vertex_y)
    gx = grid_x if isinstance(grid_x, da.Array) else np.asarray(grid_x)
    gy = grid_y if isinstance(grid_y, da.Array) else np.asarray(grid_y)
    if gx.ndim != 1 or gy.ndim != 1:
        name = "grid_x" if gx.ndim != 1 else "grid_y"
        raise ValueError(f"{name}: expected a 1-D array of coordinates")
    if not isinstance(gx, da.Array) and not isinstance(gy, da.Array):
        # Every argument's errors now, each grid checked against no rows or columns.
        lirvek.polygon_mask(vertices, vertex_x=vertex_x, vertex_y=vertex_y,
                            grid_x=gx, grid_y=gy[:0])
        lirvek.polygon_mask(vertices, vertex_x=vertex_x, vertex_y=vertex_y,
                            grid_x=gx[:0], grid_y=gy)
    rows, cols = _blocks(chunks, (gy.shape[0], gx.shape[0]), np.uint8)
    job = delayed((polygon,), pure=True, traverse=False)
    return da.blockwise(_paint_mask, "ij", job, None,
                        da.asarray(gy).rechunk((rows,)), "i",
                        da.asarray(gx).rechunk((cols,)), "j",
                        dtype=np.uint8, meta=np.empty((0, 0), np.uint8),
                        token="lirvek-polygon_mask")


def _chunk_sums(job: tuple[Any, ...], block: np.ndarray, mask: np.ndarray | None,
                weights: np.ndarray | None, where: tuple[int, int, int, int],
                index: np.ndarray, windows: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """One chunk's partial sums of the shapes `index` whose windows meet it,
    on those windows cut to the chunk."""
    shapes, frame, nodata, wants = job
    r0, r1, c0, c1 = where
    part = shapes._take(index) if isinstance(shapes, _measure.Discs) else [shapes[i] for i in index]
    found = _measure.sums(np.asarray(block), part, frame[r0:r1, c0:c1],
                          None if mask is None else np.asarray(mask),
                          None if weights is None else np.asarray(weights), nodata, wants,
                          threads=1, windows=windows)
    return index, found


def _totals(count: int, *parts: tuple[np.ndarray, np.ndarray]) -> np.ndarray:
    return _measure.combine(count, list(parts))


def measure(image: Any, shapes: Any, frame: PixelFrame, *,
            stats: Any = ("sum", "mean", "coverage"), mask: Any = None, nodata: Any = None,
            weights: Any = None) -> dict[str, da.Array]:
    """:func:`lirvek.measure` of a dask array image, chunk by chunk.

    Each chunk's task computes the partial sums of the shapes whose windows
    meet it (on the window cut to the chunk, one engine thread); one last
    task adds them, chunk by chunk in row-major order, so the results are
    the same bits however the chunks are scheduled.  They equal the
    single-machine ones to rounding: only the grouping of the sums differs.

    Parameters
    ----------
    image : dask.array.Array or array_like
        The image, of the frame's shape (any real dtype), in any chunks.
    shapes, frame, stats, nodata
        As for :func:`lirvek.measure`; the shapes and the frame go into
        the graph once, as one key every chunk's task names.
    mask, weights : dask.array.Array or array_like, optional
        As for :func:`lirvek.measure`, chunked as the image is.

    Returns
    -------
    dict of str to dask.array.Array
        One lazy 1-D float64 array per statistic, of one value per shape.

    Raises
    ------
    TypeError, ValueError
        As :func:`lirvek.measure` does, naming the argument, when called.

    Examples
    --------
    >>> import numpy as np, dask.array as da, lirvek, lirvek.dask
    >>> frame = lirvek.PixelFrame.from_affine((64, 64))
    >>> image = da.ones((64, 64), chunks=16)
    >>> got = lirvek.dask.measure(image, lirvek.Discs([(31.5, 31.5)], 20.0), frame)
    >>> round(float(got["sum"].compute()[0]), 6)  # pi * 20**2
    1256.637061
    """
    if not isinstance(frame, PixelFrame):
        raise TypeError(f"frame: expected a PixelFrame, got {type(frame).__name__}")
    names = _measure.check_stats(stats)
    img = image if isinstance(image, da.Array) else da.asarray(_checks.as_real("image", image))
    if img.dtype.kind not in "iuf":
        raise TypeError(f"image: expected real numbers (integer or floating point), "
                        f"got {img.dtype} values")
    if img.shape != frame.shape:
        raise ValueError(f"image: expected a 2-D image of the frame's shape {frame.shape}, "
                         f"got shape {img.shape}")
    value = _measure.check_nodata(nodata, img.dtype)
    extra = {}
    for name, arr in (("mask", mask), ("weights", weights)):
        if arr is None:
            continue
        arr = arr if isinstance(arr, da.Array) else da.asarray(arr)
        if arr.shape != frame.shape:
            raise ValueError(f"{name}: expected the frame's shape {frame.shape}, "
                             f"got shape {arr.shape}")
        if name == "mask" and arr.dtype != np.bool_:
            raise TypeError(f"mask: expected a bool array (True: left out), got {arr.dtype} values")
        if name == "weights":
            arr = arr.astype(np.float64)
        extra[name] = arr.rechunk(img.chunks)
    if any(n in ("weighted_sum", "weighted_mean") for n in names) and "weights" not in extra:
        raise ValueError("weights: expected an array of weights for the weighted statistics")
    items = _measure.shape_items(shapes)
    windows = _measure.windows_of(items, frame)
    wants = _measure.sums_wanted(names)
    job = delayed((items, frame, value, wants), pure=True, traverse=False)
    blocks = {name: arr.to_delayed() for name, arr in {"image": img, **extra}.items()}
    starts = [np.cumsum((0,) + sizes) for sizes in img.chunks]
    parts = []
    for bi in range(len(img.chunks[0])):
        for bj in range(len(img.chunks[1])):
            r0, r1 = int(starts[0][bi]), int(starts[0][bi + 1])
            c0, c1 = int(starts[1][bj]), int(starts[1][bj + 1])
            cut = np.stack([np.maximum(windows[:, 0], r0), np.minimum(windows[:, 1], r1),
                            np.maximum(windows[:, 2], c0), np.minimum(windows[:, 3], c1)], axis=1)
            index = np.flatnonzero((cut[:, 0] < cut[:, 1]) & (cut[:, 2] < cut[:, 3]))
            if index.size == 0:
                continue
            local = cut[index] - np.array([r0, r0, c0, c0])
            parts.append(delayed(_chunk_sums, pure=True)(
                job, blocks["image"][bi, bj],
                blocks["mask"][bi, bj] if "mask" in blocks else None,
                blocks["weights"][bi, bj] if "weights" in blocks else None,
                (r0, r1, c0, c1), index, local))
    totals = delayed(_totals, pure=True)(len(windows), *parts)
    found = delayed(_measure.statistics, pure=True)(totals, names)
    return {name: da.from_delayed(found[name], shape=(len(windows),), dtype=np.float64)
            for name in names}
