"""Raster transforms (affine.Affine, GDAL geotransforms): a frame made from
one (PixelFrame.from_transform) and an affine frame's given back
(PixelFrame.transform).

A raster transform maps pixel *corners*: the corner (col, row) of the
grid lies at x = a*col + b*row + c, y = d*col + e*row + f, so the centre
of pixel (row j, column k) is the image of (k + 1/2, j + 1/2).  A frame's
origin is the centre of pixel (0, 0); the two differ by half the
Jacobian's columns.
"""

from __future__ import annotations

import math
from typing import TYPE_CHECKING, Any, cast

from . import _checks, _extras, _frame_input

if TYPE_CHECKING:
    from ._frame import PixelFrame

_AFFINE = ("a", "b", "c", "d", "e", "f")
# GDAL orders them (c, a, b, f, d, e), the corner first on each axis;
_GDAL_ORDER = (1, 2, 0, 4, 5, 3)  # where a, b, c, d, e, f stand in it


def corner_numbers(transform: Any) -> tuple[float, float, float, float, float, float]:
    """(a, b, c, d, e, f) of an affine.Affine (or anything with those six
    attributes) or of a GDAL geotransform (c, a, b, f, d, e)."""
    if all(hasattr(transform, name) for name in _AFFINE):
        values = [getattr(transform, name) for name in _AFFINE]
        names = [f"transform.{name}" for name in _AFFINE]
    else:
        if isinstance(transform, (str, bytes, dict)):
            raise TypeError(_expected(transform))
        try:
            gdal = list(transform)
        except TypeError:
            raise TypeError(_expected(transform)) from None
        if len(gdal) != 6:
            raise TypeError(_expected(transform))
        values = [gdal[i] for i in _GDAL_ORDER]
        names = [f"transform[{i}]" for i in _GDAL_ORDER]
    a, b, c, d, e, f = (_checks.real_number(name, value) for name, value in zip(names, values))
    if a * e - b * d == 0:
        raise ValueError(f"transform: expected an invertible transform, got a*e - b*d = 0 "
                         f"(a, b, c, d, e, f = {(a, b, c, d, e, f)})")
    return a, b, c, d, e, f


def _expected(transform: Any) -> str:
    return ("transform: expected an affine.Affine (as rasterio's dataset.transform) or a "
            f"GDAL geotransform (c, a, b, f, d, e) of six numbers, got {transform!r:.60}")


def centre_of_first_pixel(a: float, b: float, c: float, d: float, e: float,
                          f: float) -> tuple[float, float]:
    """The plane position of the centre of pixel (0, 0), c + (a + b)/2 and
    f + (d + e)/2, each rounded once."""
    return math.fsum((c, 0.5 * a, 0.5 * b)), math.fsum((f, 0.5 * d, 0.5 * e))


def corner_of_first_pixel(ox: float, oy: float, dxdu: float, dxdv: float, dydu: float,
                          dydv: float) -> tuple[float, float]:
    """The plane position of the corner of pixel (0, 0), each rounded once."""
    return math.fsum((ox, -0.5 * dxdu, -0.5 * dxdv)), math.fsum((oy, -0.5 * dydu, -0.5 * dydv))


def as_affine(numbers: tuple[float, ...]) -> Any:
    """affine.Affine(a, b, c, d, e, f), importing affine (lirvek[geo]) now."""
    affine = _extras.require("affine", "PixelFrame.transform needs the affine package", "geo")
    return affine.Affine(*numbers)


class RasterFrame:
    """PixelFrame's methods for raster transforms."""

    __slots__ = ()
    _kind: str
    _data: tuple[Any, ...]
    _source: tuple[str, Any] | None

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
        size = _frame_input.image_shape(shape)
        numbers = corner_numbers(transform)
        a, b, _, d, e, _ = numbers
        origin = centre_of_first_pixel(*numbers)
        made = cast("type[PixelFrame]", cls)
        return made._affine(size, (*origin, a, b, d, e), ("transform", numbers))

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
            c, f = corner_of_first_pixel(*self._data)
            numbers = (dxdu, dxdv, c, dydu, dydv, f)
        return as_affine(numbers)
