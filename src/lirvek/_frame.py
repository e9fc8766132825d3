"""PixelFrame: a description of where every pixel of an image lies in the plane.

A frame stores what it was made from (eight arrays, six affine numbers, six
polynomial coefficient arrays, or the user's mapping) and evaluates the
pixels' components on demand with one fixed formula per kind, so that a
window, a copy, a pickle and a native engine all see the same bits.
"""

from __future__ import annotations

import math
import operator
from collections.abc import Callable, Iterator
from typing import TYPE_CHECKING, Any, Literal, TypeAlias

import numpy as np
from numpy.typing import ArrayLike, NDArray

from . import _checks, _transform, _wcs

if TYPE_CHECKING:
    from ._figures import Ellipse

Float64Array: TypeAlias = NDArray[np.float64]
Components: TypeAlias = tuple[Float64Array, Float64Array, Float64Array, Float64Array,
                              Float64Array, Float64Array, Float64Array, Float64Array]
Kind: TypeAlias = Literal["arrays", "affine", "polynomial", "mapping"]
Mapping: TypeAlias = Callable[[Float64Array, Float64Array], tuple[ArrayLike, ArrayLike]]
JacobianMapping: TypeAlias = Callable[
    [Float64Array, Float64Array],
    tuple[tuple[ArrayLike, ArrayLike], tuple[ArrayLike, ArrayLike]]]

COMPONENTS = ("u", "v", "x", "y", "dxdu", "dxdv", "dydu", "dydv")
_JACOBIAN = COMPONENTS[4:]
_PLACES = ("[0][0]", "[0][1]", "[1][0]", "[1][1]")

# One float64 array of the whole frame must be addressable, so that the
# components can always be materialized; beyond that numpy fails obscurely.
_MAX_PIXELS = np.iinfo(np.intp).max // 8


def _image_shape(shape: Any) -> tuple[int, int]:
    try:
        rows, cols = _checks.pair("shape", shape, "(rows, columns)")
        if isinstance(rows, (bool, np.bool_)) or isinstance(cols, (bool, np.bool_)):
            raise TypeError
        rows, cols = operator.index(rows), operator.index(cols)
    except (TypeError, ValueError):
        raise TypeError(f"shape: expected (rows, columns) as two integers, got {shape!r}") from None
    if rows < 0 or cols < 0:
        raise ValueError(f"shape: expected non-negative sizes, got {(rows, cols)}")
    if max(rows, cols) > _MAX_PIXELS or rows * cols > _MAX_PIXELS:
        raise ValueError(f"shape: {rows} x {cols} pixels is too large; at most {_MAX_PIXELS} "
                         "pixels (one float64 array of them must fit in memory addresses)")
    return rows, cols


def _two_by_two(name: str, value: Any) -> tuple[tuple[Any, Any], tuple[Any, Any]]:
    """The entries of ((dxdu, dxdv), (dydu, dydv)), unconverted."""
    first, second = _checks.pair(name, value, "((dxdu, dxdv), (dydu, dydv))")
    return (_checks.pair(f"{name}[0]", first, "(dxdu, dxdv)"),
            _checks.pair(f"{name}[1]", second, "(dydu, dydv)"))


def _returned(name: str, value: Any, shape: tuple[int, int], depth: int, what: str) -> Any:
    """A user function's result, refused when it is a single array that
    would only unpack by its rows (such as u itself)."""
    if isinstance(value, np.ndarray) and value.ndim != len(shape) + depth:
        raise TypeError(f"{name}: expected {what}, got one array of shape {value.shape}")
    return value


def _readonly(arr: Float64Array) -> Float64Array:
    # A read-only view: the caller's array stays writable, the frame's
    # reference to it cannot be written through.
    view = arr.view()
    view.flags.writeable = False
    return view


def _block_array(name: str, value: Any, shape: tuple[int, int]) -> Float64Array:
    """A user function's result as a float64 array of two dimensions that
    broadcasts to `shape`, without expanding it (converted once when it
    holds other real numbers)."""
    arr = _checks.as_real(name, value)
    if arr.dtype != np.float64:
        arr = arr.astype(np.float64)
    if arr.ndim > 2 or any(n not in (1, want) for n, want in zip(arr.shape[::-1], shape[::-1])):
        raise ValueError(f"{name}: expected a scalar or an array of shape {shape} "
                         f"(or one that broadcasts to it), got shape {arr.shape}")
    return arr.reshape((1,) * (2 - arr.ndim) + arr.shape) if arr.ndim < 2 else arr


def _full(shape: tuple[int, int], value: Any) -> Float64Array:
    """`value` (a number or an array that broadcasts) as a C-contiguous array
    of `shape`: itself when it is one already, else a new one."""
    arr = np.asarray(value, dtype=np.float64)
    if arr.shape == shape and arr.flags.c_contiguous:
        return arr
    return np.array(np.broadcast_to(arr, shape), order="C")


# ---- the formulas ----------------------------------------------------------------
# u and v are passed as a (1, cols) row and a (rows, 1) column: numpy's
# broadcasting then does per pixel exactly the operations written, one
# rounding each, in the order written.

def _affine(c0: float, cu: float, cv: float,
            u: Float64Array, v: Float64Array) -> Float64Array:
    """(c0 + cu*u) + cv*v."""
    return c0 + cu * u + cv * v


def _horner(c: Float64Array, u: Float64Array, v: Float64Array) -> Float64Array:
    """sum c[p, q] u**p v**q by Horner, first in u (for each q), then in v."""
    top_p, top_q = c.shape[0] - 1, c.shape[1] - 1
    in_u: list[Any] = []
    for q in range(top_q + 1):
        r: Any = c[top_p, q]
        for p in range(top_p - 1, -1, -1):
            r = c[p, q] + r * u
        in_u.append(r)
    s = in_u[top_q]
    for q in range(top_q - 1, -1, -1):
        s = in_u[q] + s * v
    return np.asarray(s, dtype=np.float64)


def _derivative(c: Float64Array, axis: int) -> Float64Array:
    """The coefficients of d/du (axis 0) or d/dv (axis 1) of the polynomial c:
    float(p) * c[p, q] moved down one power; [[0.0]] for degree 0."""
    n = c.shape[axis]
    if n == 1:
        return np.zeros((1, 1))
    powers = np.arange(1, n, dtype=np.float64)
    with np.errstate(all="ignore"):  # an overflow is refused by the caller, by name
        if axis == 0:
            return np.ascontiguousarray(powers[:, None] * c[1:, :])
        return np.ascontiguousarray(powers[None, :] * c[:, 1:])


class PixelFrame:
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
    so every evaluation gives the same bits.  ``frame[r0:r1, c0:c1]`` is a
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
    from_affine, from_polynomial, from_mapping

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
        given = dict(u=u, v=v, x=x, y=y, dxdu=dxdu, dxdv=dxdv, dydu=dydu, dydv=dydv)
        checked = {name: _checks.as_real(name, value) for name, value in given.items()}
        try:
            shape = np.broadcast_shapes(*(a.shape for a in checked.values()))
        except ValueError:
            shapes = ", ".join(f"{n} {a.shape}" for n, a in checked.items())
            raise ValueError("PixelFrame: expected u, v, x, y, dxdu, dxdv, dydu and dydv "
                             f"of one shape, or broadcastable to one; got {shapes}") from None
        if len(shape) != 2:
            raise ValueError("PixelFrame: expected components of two dimensions "
                             f"(rows, columns), got shape {shape}")
        rows, cols = shape
        arrays = tuple(_readonly(_checks.float64_array(name, a, (rows, cols)))
                       for name, a in checked.items())
        for name, arr in zip(COMPONENTS, arrays):
            _checks.finite(name, arr)
        self._set("arrays", (rows, cols), (0, 0), arrays)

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
        size = _image_shape(shape)
        ox, oy = _checks.point("origin", origin)
        entries = [_checks.real_number(f"jacobian[{i}][{j}]", value)
                   for i, row in enumerate(_two_by_two("jacobian", jacobian))
                   for j, value in enumerate(row)]
        frame = cls._make("affine", size, (0, 0), (ox, oy, *entries))
        frame._check_affine_corners()
        return frame

    @classmethod
    def from_transform(cls, shape: tuple[int, int], transform: Any) -> PixelFrame:
        """The frame of a raster from its affine transform (GeoTIFF, rasterio, GDAL).

        A raster transform maps pixel *corners*: grid corner (col, row) lies
        at ``x = a*col + b*row + c``, ``y = d*col + e*row + f``, so pixel
        (row j, column k) has its centre at the image of (k + 1/2, j + 1/2).
        This is :meth:`from_affine` with ``jacobian = ((a, b), (d, e))`` and
        ``origin`` the centre of pixel (0, 0), ``(c + (a + b)/2, f + (d +
        e)/2)``, each rounded once; rotated and sheared transforms included.
        The centres are then within ``3 * 2**-53 * (|c| + |a|*(col + 1/2)
        + |b|*(row + 1/2))`` of their exact values (and likewise for y), as
        are those of ``rasterio.transform.xy(transform, row, col,
        offset="center")``, which rounds the same sums in its own order: the
        two agree to twice that.  North-up rasters have ``e < 0``: their rows run down the
        plane, as the image's rows do.

        Parameters
        ----------
        shape : (int, int)
            The raster's (rows, columns), ``(dataset.height, dataset.width)``.
        transform : affine.Affine or sequence of six numbers
            An ``affine.Affine(a, b, c, d, e, f)`` (rasterio's
            ``dataset.transform``; anything with those six attributes), or a
            GDAL geotransform ``(c, a, b, f, d, e)`` (GDAL's
            ``GetGeoTransform()``, ``Affine.to_gdal()``).  affine is not
            needed for the second form.

        Returns
        -------
        PixelFrame
            A frame of kind ``"affine"`` that keeps the transform as given
            (:attr:`transform`).

        Raises
        ------
        TypeError
            When ``shape`` is not two integers or ``transform`` is neither
            form.
        ValueError
            When a number is not finite, the transform is singular
            (``a*e - b*d == 0``), or the plane positions overflow.

        See Also
        --------
        transform : the transform back out.

        Examples
        --------
        >>> # GDAL's (c, a, b, f, d, e): 30 m pixels, north up
        >>> frame = PixelFrame.from_transform((2, 3), (500000.0, 30.0, 0.0, 4100000.0, 0.0, -30.0))
        >>> frame.x[0].tolist(), frame.y[:, 0].tolist()
        ([500015.0, 500045.0, 500075.0], [4099985.0, 4099955.0])
        """
        size = _image_shape(shape)
        numbers = _transform.corner_numbers(transform)
        a, b, _, d, e, _ = numbers
        origin = _transform.centre_of_first_pixel(*numbers)
        frame = cls._make("affine", size, (0, 0), (*origin, a, b, d, e), ("transform", numbers))
        frame._check_affine_corners()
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
        size = _image_shape(shape)
        cx = cls._coefficients("x_coeffs", x_coeffs)
        cy = cls._coefficients("y_coeffs", y_coeffs)
        derived = {}
        for name, c, source in (("dxdu", cx, "x_coeffs"), ("dxdv", cx, "x_coeffs"),
                                ("dydu", cy, "y_coeffs"), ("dydv", cy, "y_coeffs")):
            d = _derivative(c, 0 if name.endswith("du") else 1)
            _checks.finite(f"{name} (the derivative of {source})", d, where="coefficient")
            derived[name] = _readonly(d)
        data = (cx, cy, derived["dxdu"], derived["dxdv"], derived["dydu"], derived["dydv"])
        return cls._make("polynomial", size, (0, 0), data)

    @staticmethod
    def _coefficients(name: str, value: ArrayLike) -> Float64Array:
        arr = _checks.as_real(name, value)
        if arr.ndim != 2 or 0 in arr.shape:
            raise ValueError(f"{name}: expected a 2-D array c[p, q] of the coefficients "
                             f"of u**p * v**q, got shape {arr.shape}")
        c = np.array(arr, dtype=np.float64, order="C")
        _checks.finite(name, c, where="coefficient")
        return _readonly(c)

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
        size = _image_shape(shape)
        if not callable(mapping):
            raise TypeError(f"mapping: expected a function (u, v) -> (x, y), got {mapping!r:.60}")
        if jacobian is not None and not callable(jacobian):
            raise TypeError("jacobian: expected a function (u, v) -> "
                            f"((dxdu, dxdv), (dydu, dydv)) or None, got {jacobian!r:.60}")
        h = _checks.real_number("step", step)
        if not h > 0:
            raise ValueError(f"step: expected a positive number of pixels, got {h}")
        return cls._make("mapping", size, (0, 0), (mapping, jacobian, h))

    @classmethod
    def from_wcs(cls, wcs: Any, shape: tuple[int, int] | None = None, *,
                 units: Literal["deg", "arcsec"] = "deg") -> PixelFrame:
        """The frame of an astronomical image from its celestial WCS, in the tangent plane.

        The plane is the TAN projection's tangent plane at the reference
        point CRVAL, in intermediate world coordinates (wcslib's
        ``imgcrd``: x along the first WCS axis, usually RA, y along the
        second), in degrees or arcseconds; there a :class:`Disc` is a
        circle on the sky (to the bound :meth:`plane_coordinates` states,
        :meth:`sky_circle` the exact one) and pixel areas are solid angles
        to the same order.  With SIP
        distortion the map from pixels is, exactly, the polynomial::

            (x, y) = M (U + f(U, V), V + g(U, V)),  U = u + 1 - CRPIX1,  V = v + 1 - CRPIX2,

        with M = CDELT·PC (or CD), f and g the SIP polynomials A and B (of
        any order) and (u, v) lirvek's 0-based column and row (FITS pixels
        are 1-based): its coefficients in (u, v) are composed in exact
        rational arithmetic and rounded once each, and the frame is
        :meth:`from_polynomial` of them, of the SIP's degree (without SIP,
        :meth:`from_affine`, the same sums).  Every pixel
        centre then lies within about 1e-13 pixels of where astropy puts it
        (``sip_pix2foc`` then ``wcs.wcs.p2s``), and the Jacobian is the
        exact derivative.  The frame keeps the tangent point for
        :meth:`plane_coordinates`.  Needs astropy (``lirvek[astro]``).

        Parameters
        ----------
        wcs : astropy.wcs.WCS
            A WCS of two celestial axes with a TAN projection (``RA---TAN``,
            ``RA---TAN-SIP``, ``GLON-TAN``...), with or without SIP; it is
            not changed.
        shape : (int, int), optional
            The image's (rows, columns); by default ``wcs.array_shape``
            (NAXIS2, NAXIS1).
        units : {"deg", "arcsec"}, optional
            The plane's unit (and that of radii drawn in it).

        Returns
        -------
        PixelFrame
            A frame of kind ``"polynomial"``, or ``"affine"`` without SIP.

        Raises
        ------
        TypeError
            When ``wcs`` is not an astropy WCS or ``shape`` not two integers.
        ValueError
            When the WCS is not one of these, naming what it holds: another
            projection (TPV, SIN, ZEA...), PV parameters, lookup-table
            distortions (CPDIS, D2IM) or other distortions, axes that are
            not two celestial ones; use :meth:`from_mapping` for those.
            Also when ``shape`` is None and the WCS gives no size, or
            ``units`` is unknown.
        ImportError
            When astropy is not installed.

        See Also
        --------
        plane_coordinates : sky positions on this frame's plane.
        sky_circle : a circle on the sky as its exact shape on the plane.

        Examples
        --------
        >>> from astropy.wcs import WCS
        >>> wcs = WCS(naxis=2)
        >>> wcs.wcs.ctype = ["RA---TAN", "DEC--TAN"]
        >>> wcs.wcs.crpix, wcs.wcs.crval = [50.0, 40.0], [150.0, 2.0]
        >>> wcs.wcs.cdelt = [-0.1 / 3600, 0.1 / 3600]
        >>> frame = PixelFrame.from_wcs(wcs, (80, 100), units="arcsec")
        >>> round(float(frame.x[39, 49]), 9), round(float(frame.dxdu[0, 0]), 9)
        (0.0, -0.1)
        """
        checked = _wcs.checked(wcs, units)
        size = _image_shape(_wcs.image_shape(checked) if shape is None else shape)
        cx, cy, point = _wcs.tangent_plane(checked, size, units)
        if cx.shape == (2, 2) and cx[1, 1] == 0 and cy[1, 1] == 0:
            # No SIP: the same sums as the polynomial's, on the affine path
            frame = cls.from_affine(size, (cx[0, 0], cy[0, 0]),
                                    ((cx[1, 0], cx[0, 1]), (cy[1, 0], cy[0, 1])))
        else:
            frame = cls.from_polynomial(size, cx, cy)
        frame._source = ("wcs", point)
        return frame

    def plane_coordinates(self, skycoord: Any) -> tuple[Any, Any]:
        """Sky positions on the tangent plane of a frame made by :meth:`from_wcs`.

        The gnomonic (TAN) projection about the WCS's tangent point, in
        the frame's units, after converting the positions to the WCS's
        celestial frame (ICRS, FK5, galactic...): the inverse of the
        frame's map from the plane to the sky, so a pixel's sky position
        (``wcs.pixel_to_world``) comes back to that pixel's centre, SIP
        included.

        A sky circle is, on this plane, an ellipse (the projection maps
        circles on the sphere to conics): for a circle of angular radius ρ
        whose centre lies θ from the tangent point, its boundary's
        distance from the centre's projection runs from ``tan(θ + ρ) -
        tan θ`` outwards to ``tan θ - tan(θ - ρ)`` inwards, and is about
        ``ρ sec θ`` across (in radians of the plane).  So the disc of
        radius ρ (in the frame's units) about ``plane_coordinates(centre)``
        has its boundary within ``ρ tan²(θ + ρ)`` of the true one: 3e-4 of
        its radius 1° from the tangent point, 1e-6 at 3.4'.  The disc's
        area is smaller than the sky circle's by about 1.5 θ² of it.
        :meth:`sky_circle` gives the ellipse itself.

        Parameters
        ----------
        skycoord : astropy.coordinates.SkyCoord
            One position or an array of them (any frame astropy converts
            from).

        Returns
        -------
        (float, float) or (numpy.ndarray, numpy.ndarray)
            x and y, floats for one position, else arrays of its shape.

        Raises
        ------
        ValueError
            When the frame was not made by :meth:`from_wcs`, its WCS names
            no celestial frame astropy knows, or a position lies 90° or
            more from the tangent point.
        TypeError
            When ``skycoord`` is not an astropy coordinate.

        Examples
        --------
        >>> from astropy.coordinates import SkyCoord
        >>> from astropy.wcs import WCS
        >>> import astropy.units as u
        >>> wcs = WCS(naxis=2)
        >>> wcs.wcs.ctype = ["RA---TAN", "DEC--TAN"]
        >>> wcs.wcs.crpix, wcs.wcs.crval = [50.0, 40.0], [150.0, 2.0]
        >>> wcs.wcs.cdelt = [-0.1 / 3600, 0.1 / 3600]
        >>> frame = PixelFrame.from_wcs(wcs, (80, 100), units="arcsec")
        >>> star = SkyCoord(150.0 * u.deg, 2.0005 * u.deg)   # 1.8" north
        >>> centre = frame.plane_coordinates(star)
        >>> [round(c, 6) for c in centre]
        [0.0, 1.8]
        >>> import lirvek
        >>> aperture = lirvek.Disc(centre, 0.5, exact=True)  # 0.5" in radius on the sky
        """
        if self._source is None or self._source[0] != "wcs":
            raise ValueError("plane_coordinates: only a frame made by PixelFrame.from_wcs "
                             "knows its tangent point")
        return _wcs.gnomonic(self._source[1], skycoord)


    def sky_circle(self, skycoord: Any, radius: float, *, exact: bool = True) -> Ellipse:
        """The exact shape, on a :meth:`from_wcs` frame's plane, of a circle on the sky.

        The gnomonic projection maps a sky circle to an ellipse: for
        angular radius ρ about a position θ from the tangent point, with
        ``K = cos²θ - sin²ρ``, its semi-axes are ``sin ρ cos ρ / K`` along
        the ray from the tangent point and ``sin ρ / √K`` across it, and
        its centre lies ``sin θ cos θ / K`` out along that ray (in radians
        of the plane), a little beyond the position's projection.  This is
        that :class:`~lirvek.Ellipse`: unlike ``Disc(plane_coordinates(c),
        ρ)``, which is within ``ρ tan²(θ + ρ)`` of it, it has no error
        from the projection, however far from the tangent point.

        Parameters
        ----------
        skycoord : astropy.coordinates.SkyCoord
            The circle's centre, one position.
        radius : float
            Its angular radius ρ, in the frame's units (degrees or
            arcseconds), > 0; the circle must lie within 90° of the tangent
            point.
        exact : bool, optional
            The ellipse's coverage: exact (the default), or the disc's
            tangent-line rim.

        Returns
        -------
        Ellipse
            The shape to render on this frame.

        Raises
        ------
        ValueError
            As :meth:`plane_coordinates`, and when ``skycoord`` holds more
            than one position or the radius is not positive or reaches 90°
            from the tangent point.

        Examples
        --------
        >>> from astropy.coordinates import SkyCoord
        >>> from astropy.wcs import WCS
        >>> import astropy.units as u
        >>> import lirvek
        >>> wcs = WCS(naxis=2)
        >>> wcs.wcs.ctype = ["RA---TAN", "DEC--TAN"]
        >>> wcs.wcs.crpix, wcs.wcs.crval = [50.0, 40.0], [150.0, 2.0]
        >>> wcs.wcs.cdelt = [-0.1 / 3600, 0.1 / 3600]
        >>> frame = PixelFrame.from_wcs(wcs, (80, 100), units="arcsec")
        >>> aperture = frame.sky_circle(SkyCoord(150.0 * u.deg, 2.0005 * u.deg), 0.5)
        >>> flux = lirvek.render(aperture, frame)   # 0.5" about the star
        """
        if self._source is None or self._source[0] != "wcs":
            raise ValueError("sky_circle: only a frame made by PixelFrame.from_wcs knows "
                             "its tangent point")
        rho = _checks.real_number("radius", radius)
        centre, semi_axes, angle = _wcs.sky_ellipse(self._source[1], skycoord, rho)
        from ._figures import Ellipse  # the figures' bounds import frames
        return Ellipse(centre, semi_axes, angle, exact=exact)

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

    @property
    def transform(self) -> Any:
        """The raster transform of an affine frame, as an ``affine.Affine``.

        ``Affine(a, b, c, d, e, f)`` maps pixel corners: grid corner (col,
        row) to ``(a*col + b*row + c, d*col + e*row + f)``, pixel (row j,
        column k) spanning corners (k, j) to (k + 1, j + 1), in the whole
        frame's indices (a window's too).  A frame from
        :meth:`from_transform` gives back the transform it was made from,
        unchanged; for another affine frame, ``a, b, d, e`` are its
        Jacobian and ``(c, f)`` the corner of pixel (0, 0), each rounded
        once.  ``frame.transform.to_gdal()`` is GDAL's geotransform.
        Needs the affine package (``lirvek[geo]``).

        Raises
        ------
        ValueError
            When the frame is not affine (its pixels are not all one
            parallelogram).
        ImportError
            When affine is not installed.
        """
        if self._kind != "affine":
            raise ValueError(f"transform: a {self._kind} frame has no affine transform; only "
                             "frames of kind 'affine' do (from_affine, from_transform)")
        if self._source is not None and self._source[0] == "transform":
            numbers = self._source[1]
        else:
            ox, oy, dxdu, dxdv, dydu, dydv = self._data
            c, f = _transform.corner_of_first_pixel(*self._data)
            numbers = (dxdu, dxdv, c, dydu, dydv, f)
        return _transform.as_affine(numbers)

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
        values = self._evaluate(start, stop, jacobian=True)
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

    def _grid(self, start: int, stop: int) -> tuple[Float64Array, Float64Array]:
        """u as a (1, cols) row and v as a (rows, 1) column, global indices."""
        r0, c0 = self._offset
        u = np.arange(c0, c0 + self._shape[1], dtype=np.float64)[None, :]
        v = np.arange(r0 + start, r0 + stop, dtype=np.float64)[:, None]
        return u, v

    def _bands(self, step: int) -> Iterator[tuple[slice, Components]]:
        """Bands of `step` rows and their components, as :meth:`components`
        gives them; bands of one height share their arrays of u and of
        constant Jacobian entries (the kernels only read them)."""
        shared: dict[tuple[int, int], Float64Array] = {}
        for start in range(0, self._shape[0], step):
            stop = min(self._shape[0], start + step)
            values = self._evaluate(start, stop, jacobian=True, shared=shared)
            yield slice(start, stop), tuple(np.ascontiguousarray(a) for a in values)  # type: ignore[misc]

    def _evaluate(self, start: int, stop: int, *, jacobian: bool,
                  shared: dict[tuple[int, int], Float64Array] | None = None
                  ) -> tuple[Float64Array, ...]:
        """u, v, x, y (and the Jacobian when asked) of local rows start:stop.

        `shared` keeps the arrays that depend on the band's height alone
        (u, constant Jacobian entries), by (component, height), for the next
        band of that height."""
        if self._kind == "arrays":
            return tuple(a[start:stop] for a in self._data[:8 if jacobian else 4])
        band = (stop - start, self._shape[1])
        if self._kind == "mapping":
            return self._evaluate_mapping(start, stop, jacobian=jacobian)
        u, v = self._grid(start, stop)
        values: list[Any]
        with np.errstate(all="ignore"):  # an overflow is refused below, by name
            values = self._formulas(u, v, jacobian=jacobian)
        lasting = {} if shared is None else shared

        def full(index: int, value: Any, *, same_for_every_band: bool) -> Float64Array:
            if not same_for_every_band:
                return _full(band, value)
            key = (index, band[0])
            if key not in lasting:
                lasting[key] = _full(band, value)
            return lasting[key]

        constant = self._kind == "affine"
        arrays = [full(0, u, same_for_every_band=True), full(1, v, same_for_every_band=False),
                  *(full(i, a, same_for_every_band=constant and i >= 4)
                    for i, a in enumerate(values, start=2))]
        if self._kind == "polynomial":
            for name, arr in zip(COMPONENTS[2:], arrays[2:]):
                _checks.finite(name, arr, origin=(self._offset[0] + start, self._offset[1]))
        return tuple(arrays)

    def _formulas(self, u: Float64Array, v: Float64Array, *, jacobian: bool) -> list[Any]:
        """x, y (and the Jacobian) of an affine or polynomial frame."""
        values: list[Any]
        if self._kind == "affine":
            ox, oy, dxdu, dxdv, dydu, dydv = self._data
            values = [_affine(ox, dxdu, dxdv, u, v), _affine(oy, dydu, dydv, u, v)]
            if jacobian:
                values += [dxdu, dxdv, dydu, dydv]
        else:
            coefficients = self._data if jacobian else self._data[:2]
            values = [_horner(c, u, v) for c in coefficients]
        return values

    def _mapping_block(self, start: int, stop: int, jacobian: bool = True
                       ) -> tuple[Float64Array, ...]:
        """The user's functions on local rows start:stop, as they returned
        them: float64 arrays of two dimensions that broadcast to the band,
        not expanded and not yet checked for finiteness.

        (x, y, dxdu, dxdv, dydu, dydv) with a Jacobian function; without,
        x and y, then x and y at (u + h, v), (u - h, v), (u, v + h) and
        (u, v - h).  Each call gets u and v of its own, so a function that
        works in place on them changes nothing else.  The engine reads
        these as they are (with the lock released, checking each value)."""
        mapping, given_jacobian, h = self._data
        band = (stop - start, self._shape[1])
        row, column = self._grid(start, stop)

        def grid(du: float = 0.0, dv: float = 0.0) -> tuple[Float64Array, Float64Array]:
            u, v = np.empty(band), np.empty(band)
            u[...] = row + du if du else row  # u + h, elementwise, as numpy would
            v[...] = column + dv if dv else column
            return u, v

        def plane(at: tuple[Float64Array, Float64Array]) -> tuple[Float64Array, Float64Array]:
            result = _returned("mapping(u, v)", mapping(*at), band, 1, "a pair (x, y) of arrays")
            x, y = _checks.pair("mapping(u, v)", result, "(x, y)")
            return (_block_array("mapping(u, v)[0]", x, band),
                    _block_array("mapping(u, v)[1]", y, band))

        values = plane(grid())
        if not jacobian:
            return values
        if given_jacobian is None:
            return (*values, *plane(grid(du=h)), *plane(grid(du=-h)),
                    *plane(grid(dv=h)), *plane(grid(dv=-h)))
        result = _returned("jacobian(u, v)", given_jacobian(*grid()), band, 2,
                           "((dxdu, dxdv), (dydu, dydv))")
        rows = _two_by_two("jacobian(u, v)", result)
        return (*values, *(_block_array(f"jacobian(u, v){p}", value, band)
                           for p, value in zip(_PLACES, (*rows[0], *rows[1]))))

    def _evaluate_mapping(self, start: int, stop: int, *,
                          jacobian: bool) -> tuple[Float64Array, ...]:
        band = (stop - start, self._shape[1])
        row, column = self._grid(start, stop)
        origin = (self._offset[0] + start, self._offset[1])
        values = self._mapping_block(start, stop, jacobian)
        x, y = (_full(band, a) for a in values[:2])
        _checks.finite("x (mapping(u, v)[0])", x, origin=origin)
        _checks.finite("y (mapping(u, v)[1])", y, origin=origin)
        u, v = _full(band, row), _full(band, column)
        if not jacobian:
            return u, v, x, y
        if len(values) == 10:
            # (f(+h) - f(-h)) / (2*h); an overflow is refused below, by name.
            h = self._data[2]
            x_right, y_right, x_left, y_left, x_down, y_down, x_up, y_up = values[2:]
            with np.errstate(all="ignore"):
                differences = [(x_right - x_left) / (2 * h), (x_down - x_up) / (2 * h),
                               (y_right - y_left) / (2 * h), (y_down - y_up) / (2 * h)]
            entries = [_full(band, d) for d in differences]
            names = [f"{n} (central differences of mapping(u, v))" for n in _JACOBIAN]
        else:
            entries = [_full(band, a) for a in values[2:]]
            names = [f"{n} (jacobian(u, v){p})" for n, p in zip(_JACOBIAN, _PLACES)]
        for name, arr in zip(names, entries):
            _checks.finite(name, arr, origin=origin)
        return (u, v, x, y, *entries)

    def _component(self, index: int) -> Float64Array:
        if self._kind == "arrays":
            arr: Float64Array = self._data[index]
            return arr
        return self._evaluate(0, self._shape[0], jacobian=index >= 4)[index]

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
        _, _, _, _, dxdu, dxdv, dydu, dydv = self._evaluate(0, self._shape[0], jacobian=True)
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

    def _check_affine_corners(self) -> None:
        """Refuse affine plane positions that overflow.  Each operation of the
        formula is monotone in u and v, so an overflow anywhere shows at a
        corner; then the rows are searched for the first bad pixel."""
        rows, cols = self._shape
        if rows == 0 or cols == 0:
            return
        ox, oy, dxdu, dxdv, dydu, dydv = self._data
        u = np.array([[0.0, cols - 1.0]])
        v = np.array([[0.0], [rows - 1.0]])
        with np.errstate(all="ignore"):
            corners = (_affine(ox, dxdu, dxdv, u, v), _affine(oy, dydu, dydv, u, v))
        if all(np.isfinite(c).all() for c in corners):
            return
        band = max(1, (1 << 16) // cols)
        for start in range(0, rows, band):
            self._evaluate_checked(start, min(rows, start + band))

    def _evaluate_checked(self, start: int, stop: int) -> None:
        _, _, x, y = self._evaluate(start, stop, jacobian=False)
        origin = (self._offset[0] + start, self._offset[1])
        _checks.finite("x (origin[0] + dxdu*u + dxdv*v)", x, origin=origin)
        _checks.finite("y (origin[1] + dydu*u + dydv*v)", y, origin=origin)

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
        data = tuple(_readonly(np.require(a, np.float64, "A")) for a in data)
    return PixelFrame._make(kind, tuple(shape), tuple(offset), data,  # type: ignore[arg-type]
                            source)
