"""lirvek.cutout: a shape's coverage on its own window of a frame only."""

from __future__ import annotations

from typing import Any

import numpy as np
from numpy.typing import DTypeLike, NDArray

from . import _checks, _render
from ._bounds import EMPTY, Window
from ._frame import PixelFrame
from ._measure import window_code
from ._polygon import Polygon
from ._shapes import Shape, program


def shape_arg(name: str, value: Any) -> Shape:
    """A lirvek shape, or a polygon from anything lirvek.polygon accepts."""
    if isinstance(value, Shape):
        return value
    return Polygon(value, _name=name)


def _dtype(dtype: Any) -> np.dtype[Any]:
    kind: np.dtype[Any] | None
    try:
        kind = np.dtype(dtype)
    except TypeError:
        kind = None
    if kind is None or kind not in (np.dtype(np.float64), np.dtype(np.float32)):
        raise TypeError(f"dtype: expected float64 or float32, got {dtype!r:.60}")
    return kind


def _trim(coverage: np.ndarray, window: Window) -> Window:
    """The smallest window holding every non-zero value of `coverage`, which
    covers `window`."""
    touched = coverage != 0
    rows, cols = np.flatnonzero(touched.any(axis=1)), np.flatnonzero(touched.any(axis=0))
    if rows.size == 0:
        return EMPTY
    r0, c0 = window[0], window[2]
    return (r0 + int(rows[0]), r0 + int(rows[-1]) + 1, c0 + int(cols[0]), c0 + int(cols[-1]) + 1)


class Cutout:
    """A shape's coverage on the window of a frame outside which it is 0.

    Made by :func:`lirvek.cutout`.  ``coverage`` holds the window's pixels
    only; the rest of the frame's pixels have coverage exactly 0.

    Parameters
    ----------
    window : (int, int, int, int)
        ``(r0, r1, c0, c1)``: the window's rows r0:r1 and columns c0:c1.
    coverage : numpy.ndarray
        The coverage of the window's pixels, of shape (r1 - r0, c1 - c0).
    shape : (int, int)
        The frame's (rows, columns).

    Attributes
    ----------
    slices : (slice, slice)
        The window's rows and columns in the frame, ``frame[slices]``
        (``image[cutout.slices]`` is the image's part under it).
    coverage : numpy.ndarray
        The coverage of the window's pixels, bit for bit those of
        ``lirvek.render(shape, frame)[slices]``.
    shape : (int, int)
        The frame's (rows, columns), of which the window is part.

    Examples
    --------
    >>> import numpy as np, lirvek
    >>> frame = lirvek.PixelFrame.from_affine((64, 64))
    >>> cut = lirvek.cutout(lirvek.Disc((20.0, 30.0), 2.0, exact=True), frame)
    >>> cut.slices
    (slice(28, 33, None), slice(18, 23, None))
    >>> image = np.ones((64, 64))
    >>> round(cut.sum(image), 12)  # pi * 2**2
    12.566370614359
    """

    __slots__ = ("slices", "coverage", "shape")

    def __init__(self, window: Window, coverage: NDArray[Any], shape: tuple[int, int]) -> None:
        r0, r1, c0, c1 = window
        self.slices = (slice(r0, r1), slice(c0, c1))
        self.coverage = coverage
        self.shape = shape

    def _image(self, name: str, image: Any) -> np.ndarray:
        arr = _checks.as_real(name, image)
        if arr.shape != self.shape:
            raise ValueError(f"{name}: expected an image of the frame's shape {self.shape}, "
                             f"got shape {arr.shape}")
        return arr

    def to_image(self, out: NDArray[Any] | None = None) -> NDArray[Any]:
        """The coverage on the whole frame: the window's values, 0 elsewhere.

        Parameters
        ----------
        out : numpy.ndarray, optional
            A writable array of the frame's shape and the coverage's dtype to
            fill (every pixel is written).

        Returns
        -------
        numpy.ndarray
            ``out``, or a new array.

        Raises
        ------
        TypeError, ValueError
            When ``out`` is not a writable array of that shape and dtype.

        Examples
        --------
        >>> import lirvek
        >>> frame = lirvek.PixelFrame.from_affine((1, 4))
        >>> lirvek.cutout(lirvek.Disc((1.0, 0.0), 0.5), frame).to_image().tolist()
        [[0.0, 1.0, 0.0, 0.0]]
        """
        image = _checks.output(out, self.shape, (self.coverage.dtype.type,))
        image[...] = 0
        image[self.slices] = self.coverage
        return image

    def values(self, image: Any) -> np.ndarray:
        """The image's pixels under the window, ``image[slices]`` (a view).

        Parameters
        ----------
        image : array_like
            An array of real numbers of the frame's shape.

        Returns
        -------
        numpy.ndarray
            Of the coverage's shape.

        Raises
        ------
        TypeError, ValueError
            When the image holds no real numbers or has another shape.

        Examples
        --------
        >>> import numpy as np, lirvek
        >>> frame = lirvek.PixelFrame.from_affine((1, 4))
        >>> cut = lirvek.cutout(lirvek.Disc((1.0, 0.0), 0.5), frame)
        >>> cut.values(np.arange(4.0)).tolist()
        [[1.0]]
        """
        return self._image("image", image)[self.slices]

    def sum(self, image: Any) -> float:
        """The coverage-weighted sum of the image's pixels, NaN pixels left out.

        The products are added in :func:`lirvek.measure`'s order (each row
        in four running sums, then the rows and bands of 64 rows in order),
        so this is its ``"sum"`` of the shape, bit for bit.

        Parameters
        ----------
        image : array_like
            An array of real numbers of the frame's shape (any dtype, any
            order, a memory map too).

        Returns
        -------
        float
            Sum of coverage * value over the window's pixels whose coverage
            is not 0 and whose value is not NaN.

        Raises
        ------
        TypeError, ValueError
            When the image holds no real numbers or has another shape.

        Examples
        --------
        >>> import numpy as np, lirvek
        >>> frame = lirvek.PixelFrame.from_affine((1, 4))
        >>> lirvek.cutout(lirvek.Rectangle((1.5, 0.0), (2.0, 1.0)), frame).sum(np.arange(4.0))
        3.0
        """
        from ._measure import reduce_cutout
        return reduce_cutout(self, self._image("image", image))

    def __repr__(self) -> str:
        rows, cols = self.slices
        return (f"Cutout(rows {rows.start}:{rows.stop}, columns {cols.start}:{cols.stop} "
                f"of {self.shape})")


def cutout(shape: Any, frame: PixelFrame, *, exact: bool = False, dtype: DTypeLike = np.float64,
           threads: int | None = None) -> Cutout:
    """A shape's coverage on its window of the frame only (no full-size image).

    The window is :meth:`Shape.pixel_bounds`: every pixel outside it has
    coverage 0, and the values inside are bit for bit those of the same
    pixels of ``lirvek.render(shape, frame)``.

    Parameters
    ----------
    shape : Shape or geometry
        A lirvek shape, or a polygon in any form :func:`lirvek.polygon`
        accepts (vertices, rings, a shapely Polygon or MultiPolygon).
    frame : PixelFrame
        Where the pixels lie.
    exact : bool
        False (the default): the window of :meth:`Shape.pixel_bounds`,
        which may hold pixels of coverage 0 around the shape (a few on
        non-affine frames).  True: that window trimmed to the smallest one
        holding every pixel of non-zero coverage (empty when there is none).
    dtype : {float64, float32}
        The coverage's dtype (float32: each value rounded once).
    threads : int, optional
        Worker threads for the render (the default: the cores this process
        may use).

    Returns
    -------
    Cutout

    Raises
    ------
    TypeError, ValueError
        Naming the argument at fault: a shape that is neither a lirvek shape
        nor a polygon geometry, a frame that is not a PixelFrame, a dtype
        other than float64 and float32.

    Examples
    --------
    >>> import lirvek
    >>> frame = lirvek.PixelFrame.from_affine((100, 100))
    >>> cut = lirvek.cutout([(10.0, 10.0), (14.0, 10.0), (10.0, 13.0)], frame)
    >>> cut.slices, float(cut.coverage.sum())
    ((slice(10, 14, None), slice(10, 15, None)), 6.0)
    """
    shape = shape_arg("shape", shape)
    frame = _render.frame_arg(frame)
    exact = _checks.flag("exact", exact)
    kind = _dtype(dtype)
    window = shape.pixel_bounds(frame)
    r0, r1, c0, c1 = window
    coverage = np.zeros((r1 - r0, c1 - c0), dtype=kind)
    count = _render.threads_count(threads, coverage.size)
    if coverage.size:
        # The program of the whole frame, its per-pixel arrays cut to the window.
        code = window_code(program(shape, frame.shape), r0, r1, c0, c1)
        _render.run(code, frame[r0:r1, c0:c1], coverage, count)
    if exact:
        trimmed = _trim(coverage, window)
        t0, t1, s0, s1 = trimmed
        coverage = np.ascontiguousarray(coverage[t0 - r0:t1 - r0, s0 - c0:s1 - c0])
        window = trimmed
    return Cutout(window, coverage, frame.shape)
