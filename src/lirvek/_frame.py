"""PixelFrame: a description of where every pixel of an image lies in the plane.

A frame stores what it was made from (eight arrays, six affine numbers, six
polynomial coefficient arrays, or the user's mapping); its components are
evaluated on demand (_frame_values), those of affine and polynomial frames
by the engine's own generator, so that a window, a copy, a pickle and a
render all see the same bits.  Here: the description, its constructors,
windows, components by name, copies and pickles; what the constructors are
given is checked in _frame_input, and the methods for raster transforms and
celestial WCS are those of _transform.RasterFrame and _frame_sky.SkyFrame.
"""

from __future__ import annotations

import math
import operator
from collections.abc import Callable, Iterator
from typing import Any, TypeAlias

import numpy as np
from numpy.typing import ArrayLike

from . import _frame_input, _frame_values
from ._frame_input import Float64Array, Kind, readonly
from ._frame_sky import SkyFrame
from ._transform import RasterFrame

Components: TypeAlias = tuple[Float64Array, Float64Array, Float64Array, Float64Array,
                              Float64Array, Float64Array, Float64Array, Float64Array]
Mapping: TypeAlias = Callable[[Float64Array, Float64Array], tuple[ArrayLike, ArrayLike]]
JacobianMapping: TypeAlias = Callable[
    [Float64Array, Float64Array],
    tuple[tuple[ArrayLike, ArrayLike], tuple[ArrayLike, ArrayLike]]]


class PixelFrame(RasterFrame, SkyFrame):
    """Where each pixel of an image lies in the plane, described once for many calls.

    For every pixel (row j, column k) a frame gives its centre in pixel
    coordinates, u = k and v = j; its centre in the plane (``x``, ``y``); and
    the Jacobian of the pixel-to-plane map there (``dxdu``, ``dxdv``,
    ``dydu``, ``dydv``).  The pixel is the unit square of pixel coordinates
    about (u, v); its image in the plane is the parallelogram spanned by the
    Jacobian's columns.

    A frame is a small value that describes the pixels; it does not store
    its components unless it was made from them.  Its ``kind`` says how:

    - ``"arrays"``: the eight arrays given to this constructor, checked and
      converted once to C-contiguous float64 (arrays that already
      conform are shared, as read-only views: the caller may still write
      into them, and every render reads them again, refusing a NaN or an
      infinity written since with ``ValueError`` naming the component and
      the pixel, as here; the rows before it may have been written by then);
    - ``"affine"`` (:meth:`from_affine`): six numbers;
    - ``"polynomial"`` (:meth:`from_polynomial`): two polynomials in (u, v);
    - ``"mapping"`` (:meth:`from_mapping`): the user's function, called on
      demand, row band by row band.

    The components (``frame.x`` and so on, or :meth:`components` for a band
    of rows) are computed on each request with one stated formula per kind,
    the very code a render makes its pixels with, so every evaluation and
    every render see the same bits.  ``frame[r0:r1, c0:c1]`` is a
    window: a frame of the same kind describing those pixels, which keep
    their indices (``offset``) and so their values.  Frames copy, deep-copy
    and pickle with everything they hold.

    Parameters
    ----------
    u, v, x, y, dxdu, dxdv, dydu, dydv : array_like
        The eight components, real numbers of one 2-D shape (rows, columns);
        numbers and arrays that broadcast to that shape are expanded.  Every
        value must be finite.

    Raises
    ------
    TypeError
        When a component holds no real numbers (bool, complex, object data).
    ValueError
        When the components do not broadcast to one 2-D shape, or one holds
        a NaN or an infinity (the message names it and the first such pixel
        as (row, column)).

    See Also
    --------
    from_affine, from_transform, from_polynomial, from_wcs, from_mapping

    Examples
    --------
    >>> frame = PixelFrame.from_affine((3, 4), origin=(-1.5, -1.0),
    ...                                jacobian=((1.0, 0.0), (0.0, 1.0)))
    >>> frame.kind, frame.shape, float(frame.x[0, 0]), float(frame.y[2, 3])
    ('affine', (3, 4), -1.5, 1.0)
    >>> window = frame[1:3, 2:4]
    >>> window.offset, window.shape, float(window.x[0, 0])
    ((1, 2), (2, 2), 0.5)
    """

    __slots__ = ("_kind", "_shape", "_offset", "_data", "_source")

    _kind: Kind
    _shape: tuple[int, int]
    _offset: tuple[int, int]
    _data: tuple[Any, ...]
    # What the frame was made from, when that says more than its data:
    # ("transform", (a, b, c, d, e, f)) as given, or ("wcs", TangentPoint).
    _source: tuple[str, Any] | None

    def __init__(self, *, u: ArrayLike, v: ArrayLike, x: ArrayLike, y: ArrayLike,
                 dxdu: ArrayLike, dxdv: ArrayLike, dydu: ArrayLike,
                 dydv: ArrayLike) -> None:
        shape, arrays = _frame_input.component_arrays(
            dict(u=u, v=v, x=x, y=y, dxdu=dxdu, dxdv=dxdv, dydu=dydu, dydv=dydv))
        self._set("arrays", shape, (0, 0), arrays)

    def _set(self, kind: Kind, shape: tuple[int, int], offset: tuple[int, int],
             data: tuple[Any, ...], source: tuple[str, Any] | None = None) -> None:
        self._kind, self._shape, self._offset, self._data = kind, shape, offset, data
        self._source = source

    @classmethod
    def _make(cls, kind: Kind, shape: tuple[int, int], offset: tuple[int, int],
              data: tuple[Any, ...], source: tuple[str, Any] | None = None) -> PixelFrame:
        frame = object.__new__(cls)
        frame._set(kind, shape, offset, data, source)
        return frame

    # ---- constructors ------------------------------------------------------------

    @classmethod
    def from_affine(cls, shape: tuple[int, int],
                    origin: tuple[float, float] = (0.0, 0.0),
                    jacobian: tuple[tuple[float, float], tuple[float, float]] = (
                        (1.0, 0.0), (0.0, 1.0))) -> PixelFrame:
        """The frame of an image whose pixels map affinely onto the plane.

        The centre of pixel (row j, column k), u = k and v = j, lies at
        ``x = (ox + dxdu*u) + dxdv*v`` and ``y = (oy + dydu*u) + dydv*v``
        (evaluated in that order, one rounding per operation); the Jacobian
        is the same at every pixel.  The frame keeps the six numbers only.

        Parameters
        ----------
        shape : (int, int)
            The image's (rows, columns).
        origin : (float, float), optional
            The plane position (ox, oy) of the centre of pixel (0, 0).
        jacobian : ((float, float), (float, float)), optional
            ``((dxdu, dxdv), (dydu, dydv))``: the plane step (dxdu, dydu) for
            one pixel along a row and (dxdv, dydv) for one pixel down a column.

        Returns
        -------
        PixelFrame
            A frame of kind ``"affine"``.

        Raises
        ------
        TypeError
            When ``shape`` is not two integers or a number is not real.
        ValueError
            When a size is negative or too large, a number is not finite, or
            the plane positions overflow (naming the first such pixel).

        Examples
        --------
        >>> frame = PixelFrame.from_affine((2, 2), jacobian=((0.5, 0.0), (0.0, 0.5)))
        >>> frame.x.tolist(), frame.y.tolist()
        ([[0.0, 0.5], [0.0, 0.5]], [[0.0, 0.0], [0.5, 0.5]])
        """
        size = _frame_input.image_shape(shape)
        return cls._affine(size, _frame_input.affine_numbers(origin, jacobian))

    @classmethod
    def _affine(cls, shape: tuple[int, int], numbers: tuple[float, ...],
                source: tuple[str, Any] | None = None) -> PixelFrame:
        """An affine frame of checked numbers, refused when its plane
        positions overflow."""
        frame = cls._make("affine", shape, (0, 0), numbers, source)
        _frame_values.check_affine(frame)
        return frame

    @classmethod
    def from_polynomial(cls, shape: tuple[int, int], x_coeffs: ArrayLike,
                        y_coeffs: ArrayLike) -> PixelFrame:
        """The frame of an image whose pixel-to-plane map is a polynomial in (u, v).

        ``x_coeffs[p, q]`` is the coefficient of ``u**p * v**q`` in x (the
        convention of :func:`numpy.polynomial.polynomial.polyval2d`), and
        likewise for y; u is the column index and v the row index.  A
        polynomial c of shape (P+1, Q+1) is evaluated by Horner's rule, first
        in u then in v, each step one product then one sum::

            r_q = c[P, q];  for p = P-1 .. 0:  r_q = c[p, q] + r_q * u
            s   = r_Q;      for q = Q-1 .. 0:  s   = r_q + s * v

        The Jacobian is the exact derivative, evaluated the same way from the
        coefficients ``float(p) * c[p, q]`` (d/du) and ``float(q) * c[p, q]``
        (d/dv), computed once here.

        Parameters
        ----------
        shape : (int, int)
            The image's (rows, columns).
        x_coeffs, y_coeffs : array_like
            2-D arrays of real, finite coefficients, each of at least one
            element along both axes.

        Returns
        -------
        PixelFrame
            A frame of kind ``"polynomial"``.

        Raises
        ------
        TypeError
            When ``shape`` is not two integers or the coefficients are not
            real numbers.
        ValueError
            When the coefficients are not a non-empty 2-D array or are not
            finite; evaluating the components raises it too where a value
            overflows (naming the component and the first such pixel).

        Examples
        --------
        >>> # x = 2 + 3u + uv, y = v**2
        >>> frame = PixelFrame.from_polynomial((2, 3), [[2.0, 0.0], [3.0, 1.0]],
        ...                                    [[0.0, 0.0, 1.0]])
        >>> frame.x.tolist(), frame.dxdv.tolist(), frame.dydv.tolist()
        ([[2.0, 5.0, 8.0], [2.0, 6.0, 10.0]], [[0.0, 1.0, 2.0], [0.0, 1.0, 2.0]], \
[[0.0, 0.0, 0.0], [2.0, 2.0, 2.0]])
        """
        size = _frame_input.image_shape(shape)
        return cls._make("polynomial", size, (0, 0), _frame_input.polynomials(x_coeffs, y_coeffs))

    @classmethod
    def from_mapping(cls, shape: tuple[int, int], mapping: Mapping,
                     jacobian: JacobianMapping | None = None,
                     step: float = 2.0 ** -8) -> PixelFrame:
        """The frame of an image whose pixel-to-plane map is a function.

        ``mapping(u, v)`` receives the pixel coordinates of a block of pixel
        centres as two float64 arrays of one shape (u the column index, v the
        row index) and returns the plane coordinates ``(x, y)``, arrays that
        broadcast to that shape.  ``jacobian(u, v)``, when given, returns
        ``((dxdu, dxdv), (dydu, dydv))`` in the same way.  Without it the
        Jacobian is estimated by central differences, evaluating ``mapping``
        four more times: ``dxdu = (x(u+h, v) - x(u-h, v)) / (2*h)`` and
        likewise, h = ``step`` in pixels (the default, a power of two, keeps
        these coordinates exact).

        The frame keeps the functions and calls them each time components are
        asked for, on the rows asked for: so they must be elementwise (each
        output element depends only on the same input elements), and they
        must pickle for the frame to pickle.  Each call gets new arrays u
        and v, which the function may change in place.  Its results are read
        as they are (a row, a column or a scalar is not expanded).  A render
        calls the functions on bands of rows from its worker threads: on a
        free-threaded interpreter several at once, so they must be safe to
        call from several threads (numpy arithmetic on the arguments is);
        pass ``threads=1`` to a render otherwise.

        Parameters
        ----------
        shape : (int, int)
            The image's (rows, columns).
        mapping : callable
            ``mapping(u, v) -> (x, y)``.
        jacobian : callable or None, optional
            ``jacobian(u, v) -> ((dxdu, dxdv), (dydu, dydv))``, or None for
            central differences.
        step : float, optional
            The central differences' step h, in pixels (> 0).

        Returns
        -------
        PixelFrame
            A frame of kind ``"mapping"``.

        Raises
        ------
        TypeError
            When ``shape`` is not two integers, ``mapping`` or ``jacobian`` is
            not callable, or (on evaluation) a function returns the wrong
            structure or values that are not real numbers.
        ValueError
            When ``step`` is not positive and finite, or (on evaluation) a
            function returns arrays of the wrong shape or values that are not
            finite (naming the component and the first such pixel).

        Examples
        --------
        >>> def barrel(u, v):
        ...     return u + 1e-3 * u**3, v + 1e-3 * v**3
        >>> frame = PixelFrame.from_mapping((1, 3), barrel)
        >>> [round(d, 6) for d in frame.dxdu[0].tolist()]
        [1.0, 1.003, 1.012]
        """
        size = _frame_input.image_shape(shape)
        return cls._make("mapping", size, (0, 0),
                         _frame_input.mapping_arguments(mapping, jacobian, step))

    # ---- what the frame is -----------------------------------------------------------

    @property
    def kind(self) -> Kind:
        """How the frame describes its pixels: ``"arrays"``, ``"affine"``,
        ``"polynomial"`` or ``"mapping"``."""
        return self._kind

    @property
    def shape(self) -> tuple[int, int]:
        """The (rows, columns) of the image (of the window, for a window);
        every component and every result has this shape."""
        return self._shape

    @property
    def size(self) -> int:
        """The number of pixels."""
        return math.prod(self._shape)

    @property
    def offset(self) -> tuple[int, int]:
        """The (row, column) index of the first pixel: (0, 0) for a whole
        frame, the window's start in the whole frame for a window."""
        return self._offset

    def window(self, row_start: int, row_stop: int, col_start: int,
               col_stop: int) -> PixelFrame:
        """The frame of the pixels in rows row_start:row_stop, columns col_start:col_stop.

        The window is a frame of the same kind whose pixels keep their
        indices in the whole frame (``offset``), so its components are
        bit-identical to the same pixels of this frame.  An arrays frame's
        window holds views of its arrays.

        Parameters
        ----------
        row_start, row_stop, col_start, col_stop : int
            Local indices of this frame, 0 <= start <= stop <= size.

        Returns
        -------
        PixelFrame
            The window.

        Raises
        ------
        TypeError
            When an index is not an integer.
        ValueError
            When an index lies outside the frame or a stop is before its start.

        Examples
        --------
        >>> frame = PixelFrame.from_affine((4, 5), origin=(10.0, 0.0))
        >>> part = frame.window(1, 3, 2, 5)
        >>> part.shape, part.offset, part.u[0].tolist()
        ((2, 3), (1, 2), [2.0, 3.0, 4.0])
        """
        bounds = []
        for axis, (name, start, stop) in enumerate((("rows", row_start, row_stop),
                                                    ("columns", col_start, col_stop))):
            try:
                start, stop = operator.index(start), operator.index(stop)
            except TypeError:
                raise TypeError(f"window: expected integer {name} bounds, "
                                f"got {start!r:.30} and {stop!r:.30}") from None
            if not 0 <= start <= stop <= self._shape[axis]:
                raise ValueError(f"window: expected {name} 0 <= start <= stop <= "
                                 f"{self._shape[axis]}, got {start} and {stop}")
            bounds.append((start, stop))
        (r0, r1), (c0, c1) = bounds
        return self._window(r0, r1, c0, c1)

    def _window(self, r0: int, r1: int, c0: int, c1: int) -> PixelFrame:
        """The window of checked local bounds."""
        data = self._data
        if self._kind == "arrays":
            data = tuple(a[r0:r1, c0:c1] for a in data)
        return self._make(self._kind, (r1 - r0, c1 - c0),
                          (self._offset[0] + r0, self._offset[1] + c0), data, self._source)

    def __getitem__(self, key: tuple[slice, slice]) -> PixelFrame:
        """``frame[r0:r1, c0:c1]``: the window of those rows and columns (two
        slices of step 1, with Python's rules for omitted and negative bounds)."""
        if type(key) is tuple and len(key) == 2:
            rows, cols = key
            if (type(rows) is slice and type(cols) is slice and rows.step is None
                    and cols.step is None and type(rows.start) is int and type(rows.stop) is int
                    and type(cols.start) is int and type(cols.stop) is int
                    and 0 <= rows.start <= rows.stop <= self._shape[0]
                    and 0 <= cols.start <= cols.stop <= self._shape[1]):
                return self._window(rows.start, rows.stop, cols.start, cols.stop)  # at once
        if not (isinstance(key, tuple) and len(key) == 2
                and all(isinstance(k, slice) for k in key)):
            raise TypeError(f"PixelFrame: expected two slices frame[r0:r1, c0:c1], got {key!r:.60}")
        bounds = []
        for axis, part in enumerate(key):
            start, stop, stride = part.indices(self._shape[axis])
            if stride != 1:
                raise ValueError(f"PixelFrame: expected slices of step 1, got {part}")
            bounds += [start, max(start, stop)]
        return self.window(*bounds)

    # ---- the components --------------------------------------------------------------

    def components(self, rows: slice | None = None) -> Components:
        """The eight components of a band of rows, as C-contiguous float64 arrays.

        Only that band is evaluated (a mapping is called on it alone).

        Parameters
        ----------
        rows : slice or None, optional
            A slice of step 1 of the frame's own rows; None for all rows.

        Returns
        -------
        tuple of numpy.ndarray
            ``(u, v, x, y, dxdu, dxdv, dydu, dydv)``, each of shape
            (rows in the band, columns).  Arrays of an arrays frame that
            already conform are its own read-only views.

        Raises
        ------
        TypeError
            When ``rows`` is not a slice, or a mapping returns the wrong
            structure.
        ValueError
            When the slice's step is not 1, or an evaluated value is not
            finite (naming the component and the first such pixel).

        Examples
        --------
        >>> frame = PixelFrame.from_affine((3, 2), origin=(0.0, 5.0))
        >>> u, v, x, y, *jacobian = frame.components(slice(1, 3))
        >>> v.tolist(), y.tolist()
        ([[1.0, 1.0], [2.0, 2.0]], [[6.0, 6.0], [7.0, 7.0]])
        """
        start, stop = self._band(rows)
        values = _frame_values.band(self, start, stop)
        return tuple(np.ascontiguousarray(a) for a in values)  # type: ignore[return-value]

    def _band(self, rows: slice | None) -> tuple[int, int]:
        if rows is None:
            return 0, self._shape[0]
        if not isinstance(rows, slice):
            raise TypeError(f"rows: expected a slice of the frame's rows or None, got {rows!r:.60}")
        start, stop, stride = rows.indices(self._shape[0])
        if stride != 1:
            raise ValueError(f"rows: expected a slice of step 1, got {rows}")
        return start, max(start, stop)

    def _bands(self, step: int) -> Iterator[tuple[slice, Components]]:
        """Bands of `step` rows and their components, as :meth:`components`
        gives them."""
        for start in range(0, self._shape[0], step):
            band = slice(start, min(self._shape[0], start + step))
            yield band, self.components(band)

    def _component(self, index: int) -> Float64Array:
        return _frame_values.band(self, 0, self._shape[0], (index,))[0]

    @property
    def u(self) -> Float64Array:
        """Pixel coordinate u (the column index) of each pixel centre."""
        return self._component(0)

    @property
    def v(self) -> Float64Array:
        """Pixel coordinate v (the row index) of each pixel centre."""
        return self._component(1)

    @property
    def x(self) -> Float64Array:
        """Plane x of each pixel centre."""
        return self._component(2)

    @property
    def y(self) -> Float64Array:
        """Plane y of each pixel centre."""
        return self._component(3)

    @property
    def dxdu(self) -> Float64Array:
        """Jacobian entry dx/du of each pixel."""
        return self._component(4)

    @property
    def dxdv(self) -> Float64Array:
        """Jacobian entry dx/dv of each pixel."""
        return self._component(5)

    @property
    def dydu(self) -> Float64Array:
        """Jacobian entry dy/du of each pixel."""
        return self._component(6)

    @property
    def dydv(self) -> Float64Array:
        """Jacobian entry dy/dv of each pixel."""
        return self._component(7)

    def pixel_area(self) -> Float64Array:
        """Each pixel's area in the plane, ``|dxdu*dydv - dxdv*dydu|``, as a new array.

        The sum of a coverage result times this is the covered area in plane
        units.

        Returns
        -------
        numpy.ndarray
            float64, of the frame's shape.

        Raises
        ------
        ValueError
            When evaluating a polynomial or mapping frame gives non-finite
            values.

        Examples
        --------
        >>> frame = PixelFrame.from_affine((2, 3), jacobian=((0.5, 0.0), (0.0, 2.0)))
        >>> float(frame.pixel_area().sum())
        6.0
        """
        dxdu, dxdv, dydu, dydv = _frame_values.band(self, 0, self._shape[0], (4, 5, 6, 7))
        area: Float64Array = np.abs(dxdu * dydv - dxdv * dydu)
        return area

    def _description(self) -> tuple[Any, ...]:
        """What a native engine reads: (kind, shape, offset, parameters).

        The parameters are the six affine numbers, the six polynomial
        coefficient arrays (x, y, dxdu, dxdv, dydu, dydv), the eight arrays
        of an arrays frame (in the order u, v, x, y, then the Jacobian; a
        window's rows may be strided), or None for a mapping (read it with
        :meth:`components`)."""
        parameters: Any = None if self._kind == "mapping" else self._data
        return (self._kind, self._shape, self._offset, parameters)

    # ---- copies and pickles ------------------------------------------------------------

    def __reduce__(self) -> tuple[Any, ...]:
        # Everything the frame holds travels with it; a copy, a deep copy and
        # an unpickled frame read only arrays that they hold themselves.
        return (_rebuild, (self._kind, self._shape, self._offset, self._data, self._source))

    def __repr__(self) -> str:
        offset = f", offset={self._offset}" if self._offset != (0, 0) else ""
        return f"PixelFrame(kind={self._kind!r}, shape={self._shape}{offset})"


def _rebuild(kind: Kind, shape: tuple[int, int], offset: tuple[int, int],
             data: tuple[Any, ...], source: tuple[str, Any] | None = None) -> PixelFrame:
    """A frame from its pickled or copied parts; arrays become read-only views again."""
    if kind in ("arrays", "polynomial"):
        data = tuple(readonly(np.require(a, np.float64, "A")) for a in data)
    return PixelFrame._make(kind, tuple(shape), tuple(offset), data,  # type: ignore[arg-type]
                            source)
