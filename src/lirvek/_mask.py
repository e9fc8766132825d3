"""0/1 mask of a polygon over a rectilinear grid."""

from __future__ import annotations

from typing import Any

import numpy as np
from numpy.typing import ArrayLike, NDArray

from . import _checks, _engine, _render

# Each worker thread gets at least this many grid points: the mask takes
# well under a nanosecond a point, so a small one is not worth a thread.
POINTS_PER_WORKER = 1 << 21


def _vertices(vertices: Any, vertex_x: Any, vertex_y: Any) -> dict[str, np.ndarray]:
    """The vertex coordinates x and y under the names the caller gave them."""
    if vertices is not None:
        if vertex_x is not None or vertex_y is not None:
            raise TypeError("vertices: give either vertices or vertex_x and vertex_y, not both")
        arr = _checks.as_real("vertices", vertices)
        if arr.shape == (0,):
            arr = arr.reshape(0, 2)  # [] is the empty polygon, like np.zeros((0, 2))
        if arr.ndim != 2 or arr.shape[1] != 2:
            raise ValueError(f"vertices: expected an (n, 2) array of (x, y), got shape {arr.shape}")
        # The columns of an (n, 2) array are strided: copied, n values each.
        px = np.array(arr[:, 0], dtype=np.float64, order="C")
        py = np.array(arr[:, 1], dtype=np.float64, order="C")
        names = ("vertices[:, 0]", "vertices[:, 1]")
    else:
        if vertex_x is None or vertex_y is None:
            raise TypeError("vertices: expected an (n, 2) array, or both vertex_x and vertex_y")
        px = _checks.vector("vertex_x", vertex_x)
        py = _checks.vector("vertex_y", vertex_y)
        if px.size != py.size:
            raise ValueError(f"vertex_y: expected {px.size} values like vertex_x, got {py.size}")
        names = ("vertex_x", "vertex_y")
    coordinates = dict(zip(names, (px, py)))
    for name, values in coordinates.items():
        if not np.isfinite(values).all():
            raise ValueError(f"{name}: expected finite vertex coordinates")
    return coordinates


def polygon_mask(vertices: ArrayLike | None = None, *,
                 vertex_x: ArrayLike | None = None, vertex_y: ArrayLike | None = None,
                 grid_x: ArrayLike, grid_y: ArrayLike,
                 out: NDArray[np.uint8] | None = None,
                 threads: int | None = None) -> NDArray[np.uint8]:
    """1 where a grid point lies inside a polygon, 0 elsewhere (even-odd rule).

    The polygon is closed implicitly and may cross itself.  The grid is every
    point (grid_x[k], grid_y[j]); the result has shape (len(grid_y),
    len(grid_x)), row j for grid_y[j].  A point exactly on a left or lower
    boundary is outside, on a right or upper boundary inside.

    Parameters
    ----------
    vertices : array_like, optional
        An (n, 2) array of finite (x, y) in path order; ``[]`` or an empty
        array is the empty polygon.  Give either this or both of
        ``vertex_x`` and ``vertex_y``.
    vertex_x, vertex_y : array_like, optional
        The same vertices as two 1-D arrays of equal length.
    grid_x : array_like
        The grid's column coordinates, 1-D, non-decreasing, without NaN.
    grid_y : array_like
        The grid's row coordinates, 1-D, in any order, without NaN.
    out : numpy.ndarray, optional
        A writable C-contiguous uint8 array of shape
        (len(grid_y), len(grid_x)) to fill; it must not share memory with
        any input.
    threads : int, optional
        Worker threads over bands of rows (default: the cores this process
        may use; 1: none); the same bytes whatever the count.

    Returns
    -------
    numpy.ndarray
        The mask, uint8 (``mask.view(bool)`` views it as booleans): ``out``
        when given.

    Raises
    ------
    TypeError
        When the vertices are given both ways or not at all, a value is not
        made of real numbers, ``out`` is not a plain numpy uint8 array, or
        ``threads`` is not an integer.
    ValueError
        When the vertices are not (n, 2) or not finite, the vertex arrays
        differ in length, a grid is not 1-D, holds NaN or (grid_x) descends,
        ``out`` has another shape, is read-only, strided or shares memory
        with an input, or ``threads`` is below 1.  Nothing is written then.

    Examples
    --------
    >>> square = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)]
    >>> polygon_mask(square, grid_x=[-0.5, 0.5, 1.5], grid_y=[0.5]).tolist()
    [[0, 1, 0]]
    """
    polygon = _vertices(vertices, vertex_x, vertex_y)
    px, py = polygon.values()
    gx = _checks.vector("grid_x", grid_x)
    gy = _checks.vector("grid_y", grid_y)
    if np.isnan(gx).any():
        raise ValueError("grid_x: expected column coordinates without NaN")
    if (gx[1:] < gx[:-1]).any():
        raise ValueError("grid_x: expected column coordinates in ascending order")
    if np.isnan(gy).any():
        raise ValueError("grid_y: expected row coordinates without NaN")
    count = _render.threads_count(threads)
    mask = _checks.output(out, (gy.size, gx.size), (np.uint8,))
    inputs = {**polygon, "grid_x": gx, "grid_y": gy}
    # Each address once (numpy's ctypes lookup is the costly part of a small call).
    at = {name: _checks.address(arr) for name, arr in inputs.items()}
    if out is not None:
        spans = {name: (at[name], at[name] + arr.nbytes) for name, arr in inputs.items()}
        _checks.check_overlap(mask, spans, alias_ok=False)
    px_at, py_at, gx_at, gy_at = at.values()
    _engine.polygon_mask(px_at, py_at, px.size, gx_at, gy_at,
                         _checks.address(mask), gx.size, gy.size, count, POINTS_PER_WORKER)
    return mask
