"""0/1 mask of a polygon over a rectilinear grid."""

from __future__ import annotations

from typing import Any

import numpy as np
from numpy.typing import ArrayLike, NDArray

from . import _checks, _engine, _render

# Each worker thread gets at least this many grid points: the mask takes
# well under a nanosecond a point, so a small one is not worth a thread.
POINTS_PER_WORKER = 1 << 21

_FLOAT64 = np.dtype(np.float64)


def _float64(name: str, value: Any) -> np.ndarray:
    """`value` itself when it is a C-contiguous float64 array, else converted
    (one copy); the engine checks shapes and values."""
    if type(value) is np.ndarray and value.dtype is _FLOAT64 and value.flags.c_contiguous:
        return value
    return _checks.float64_array(name, value)


def _vertices(vertices: Any, vertex_x: Any,
              vertex_y: Any) -> tuple[np.ndarray | None, np.ndarray | None, np.ndarray | None]:
    """(vertices, vertex_x, vertex_y) as float64 arrays: the one form given."""
    if vertices is not None:
        if vertex_x is not None or vertex_y is not None:
            raise TypeError("vertices: give either vertices or vertex_x and vertex_y, not both")
        return _float64("vertices", vertices), None, None
    if vertex_x is None or vertex_y is None:
        raise TypeError("vertices: expected an (n, 2) array, or both vertex_x and vertex_y")
    return None, _float64("vertex_x", vertex_x), _float64("vertex_y", vertex_y)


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

    The rule runs in binary64: each row's crossing with an edge is
    ((y - y0) * (x1 - x0)) / (y1 - y0) + x0, rounded, so a point within
    about 1e-15 * M of an edge along its row (M the larger ``|x|`` of the
    edge's ends) can fall on either side of it; every other point gets the
    exact even-odd answer.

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
    KeyboardInterrupt
        On Ctrl-C (or whatever a signal handler raises) while the mask is
        made, within a few milliseconds; what ``out`` holds is then
        unspecified.

    Examples
    --------
    >>> square = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)]
    >>> polygon_mask(square, grid_x=[-0.5, 0.5, 1.5], grid_y=[0.5]).tolist()
    [[0, 1, 0]]
    """
    # Everything that needs Python (conversions, out, the default thread
    # count) here; the engine checks the values before it writes.
    given = _vertices(vertices, vertex_x, vertex_y)
    gx, gy = _float64("grid_x", grid_x), _float64("grid_y", grid_y)
    count = _render.threads_count(threads)
    if gx.ndim == 1 and gy.ndim == 1:  # else the engine refuses the grid, out unread
        out = _checks.output(out, (gy.size, gx.size), (np.uint8,))
    return _engine.polygon_mask(*given, gx, gy, out, count, POINTS_PER_WORKER)
