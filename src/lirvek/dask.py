"""Coverages as dask arrays, each chunk computed where dask runs it.

    import lirvek.dask   # needs the extra: pip install 'lirvek[dask]'

Every function here takes the arguments of the function of the same name in
:mod:`lirvek`, plus ``chunks=`` (anything :func:`dask.array.from_array`
accepts: ``4096``, ``(2048, 8192)``, ``"auto"`` or explicit block sizes),
and returns a lazy :class:`dask.array.Array` of the frame's shape:

>>> import lirvek, lirvek.dask
>>> frame = lirvek.PixelFrame.from_affine((64, 64), origin=(-31.5, -31.5))
>>> pupil = lirvek.dask.disc(frame, centre=(0.0, 0.0), radius=25.0, chunks=16)
>>> pupil.numblocks, round(float(pupil.sum().compute()), 1)
((4, 4), 1963.8)

A chunk is computed by the tile engine on the window ``frame[r0:r1, c0:c1]``
of its pixels, so it holds the same bits as the same pixels of the
single-machine result.  Affine, polynomial and mapping frames travel as
their description: the frame and the shape are put into the graph once, as
one key that every chunk task depends on, and a chunk task is its location
and that key, a few hundred bytes whatever the frame.  A frame made of
arrays (or :class:`ArraysFrame`, made of dask arrays) is the exception: its
eight components are chunked with the result, and each chunk reads its
blocks of them.

The results are ordinary dask arrays: they compose lazily (an aperture as an
expression of coverages), reduce without being materialized (``.sum()``),
and store chunk by chunk (``.to_zarr``).  Each chunk runs the engine on one
thread, since dask already runs chunks in parallel.
"""

from __future__ import annotations

import functools
from collections.abc import Callable
from typing import Any

import dask
import dask.array as da
import numpy as np
from numpy.typing import ArrayLike

import lirvek

from . import _checks
from ._frame import PixelFrame
from ._shapes import program

__all__ = ["ArraysFrame", "disc", "half_plane", "polygon_mask", "render", "strut"]

COMPONENTS = ("u", "v", "x", "y", "dxdu", "dxdv", "dydu", "dydv")

# What a chunk runs: draw(window frame, *its blocks of per-pixel arrays) -> the chunk.
Draw = Callable[..., np.ndarray]


class ArraysFrame:
    """A frame given by eight dask arrays (or arrays dask can chunk).

    The counterpart of ``PixelFrame(u=..., v=..., ...)`` for components too
    large for one machine, or computed by dask themselves.  The arrays must
    have one 2-D shape; they are brought to common chunks, which the
    coverages of this frame take unless ``chunks=`` asks for others.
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


def _paint_description(spec: tuple[Draw, PixelFrame], *lines: np.ndarray,
                       block_info: Any = None) -> np.ndarray:
    """One chunk of a described frame: the engine on the chunk's window (and
    the chunk's blocks of any per-pixel arrays)."""
    draw, frame = spec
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
    """A described PixelFrame as it is; a frame of arrays as an ArraysFrame."""
    if isinstance(frame, PixelFrame) and frame.kind == "arrays":
        return ArraysFrame(**dict(zip(COMPONENTS, frame._description()[3])))
    if not isinstance(frame, (PixelFrame, ArraysFrame)):
        raise TypeError("frame: expected a PixelFrame or a lirvek.dask.ArraysFrame, "
                        f"got {type(frame).__name__}")
    return frame


def _coverage(draw: Draw, frame: Any, chunks: Any, dtype: Any, token: str,
              per_pixel: tuple[da.Array, ...] = ()) -> da.Array:
    """The dask array of draw over frame, checked now on an empty window.
    `per_pixel` are dask arrays of the frame's shape whose blocks follow the
    window in draw's arguments."""
    dtype = np.dtype(dtype)
    meta = np.empty((0, 0), dtype)
    empty = np.empty((0, 0))
    frame = _frame(frame)
    if isinstance(frame, ArraysFrame):
        blocks = frame.chunks if chunks is None else _blocks(chunks, frame.shape, dtype)
        inputs = [arr.rechunk(blocks) for arr in (*frame.components, *per_pixel)]
        draw(PixelFrame(**{name: empty for name in COMPONENTS}), *(empty for _ in per_pixel))
        return da.map_blocks(_paint_arrays, dask.delayed(draw, pure=True), *inputs,
                             dtype=dtype, meta=meta, token=token)
    blocks = _blocks(chunks, frame.shape, dtype)
    draw(frame[0:0, 0:0], *(empty for _ in per_pixel))  # the arguments' errors now
    # One key holds the frame and the drawing; every chunk task names it.
    spec = dask.delayed((draw, frame), pure=True, traverse=False)
    lines = [arr.rechunk(blocks) for arr in per_pixel]
    return da.map_blocks(_paint_description, spec, *lines, chunks=blocks, dtype=dtype,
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


def half_plane(frame: PixelFrame | ArraysFrame, *, anchor: tuple[Any, Any],
               side: tuple[Any, Any], chunks: Any = None) -> da.Array:
    """:func:`lirvek.half_plane` as a dask array.

    Each of x0, y0, a and b is a number, or (one line per pixel) an array
    that broadcasts to the frame's shape, numpy or dask: dask chunks it with
    the result.  Per-pixel values are checked in the chunks that read them.
    ``chunks`` is the result's chunking, dask's ``"auto"`` when None (for an
    :class:`ArraysFrame`, its own chunks).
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


def disc(frame: PixelFrame | ArraysFrame, *, centre: tuple[float, float], radius: float,
         chunks: Any = None) -> da.Array:
    """:func:`lirvek.disc` as a dask array."""
    draw = functools.partial(lirvek.disc, centre=centre, radius=radius, threads=1)
    return _coverage(draw, frame, chunks, np.float64, "lirvek-disc")


def strut(frame: PixelFrame | ArraysFrame, *, edges: Any, length: float,
          chunks: Any = None) -> da.Array:
    """:func:`lirvek.strut` as a dask array."""
    draw = functools.partial(lirvek.strut, edges=edges, length=length, threads=1)
    return _coverage(draw, frame, chunks, np.float64, "lirvek-strut")


def render(shape: Any, frame: PixelFrame | ArraysFrame, *, chunks: Any = None) -> da.Array:
    """:func:`lirvek.render` of a composed shape as a dask array: every chunk
    evaluates the whole expression at once, and the shape travels to the
    workers as the small value it is."""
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


def _paint_mask(spec: tuple[dict[str, Any]], grid_y: np.ndarray,
                grid_x: np.ndarray) -> np.ndarray:
    (polygon,) = spec
    return lirvek.polygon_mask(**polygon, grid_x=grid_x, grid_y=grid_y, threads=1)


def polygon_mask(vertices: ArrayLike | None = None, *, vertex_x: ArrayLike | None = None,
                 vertex_y: ArrayLike | None = None, grid_x: ArrayLike, grid_y: ArrayLike,
                 chunks: Any = None) -> da.Array:
    """:func:`lirvek.polygon_mask` as a dask array of uint8, of shape
    (len(grid_y), len(grid_x)).  The polygon is put into the graph once; each
    chunk reads its stretch of the two grids."""
    polygon = {"vertices": vertices, "vertex_x": vertex_x, "vertex_y": vertex_y}
    gx = grid_x if isinstance(grid_x, da.Array) else np.asarray(grid_x)
    gy = grid_y if isinstance(grid_y, da.Array) else np.asarray(grid_y)
    if gx.ndim != 1 or gy.ndim != 1:
        name = "grid_x" if gx.ndim != 1 else "grid_y"
        raise ValueError(f"{name}: expected a 1-D array of coordinates")
    if not isinstance(gx, da.Array) and not isinstance(gy, da.Array):
        # Every argument's errors now, each grid checked against no rows or columns.
        lirvek.polygon_mask(**polygon, grid_x=gx, grid_y=gy[:0])
        lirvek.polygon_mask(**polygon, grid_x=gx[:0], grid_y=gy)
    rows, cols = _blocks(chunks, (gy.shape[0], gx.shape[0]), np.uint8)
    spec = dask.delayed((polygon,), pure=True, traverse=False)
    return da.blockwise(_paint_mask, "ij", spec, None,
                        da.asarray(gy).rechunk((rows,)), "i",
                        da.asarray(gx).rechunk((cols,)), "j",
                        dtype=np.uint8, meta=np.empty((0, 0), np.uint8),
                        token="lirvek-polygon_mask")
