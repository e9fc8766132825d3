"""Raster transforms (affine.Affine, GDAL geotransforms) and frames' centres.

A raster transform maps pixel *corners*: the corner (col, row) of the
grid lies at x = a*col + b*row + c, y = d*col + e*row + f, so the centre
of pixel (row j, column k) is the image of (k + 1/2, j + 1/2).  A frame's
origin is the centre of pixel (0, 0); the two differ by half the
Jacobian's columns.
"""

from __future__ import annotations

import importlib
import math
from typing import Any

from . import _checks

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
    try:
        affine = importlib.import_module("affine")
    except ImportError:
        raise ImportError("PixelFrame.transform needs the affine package: "
                          "pip install 'lirvek[geo]' (or affine)") from None
    return affine.Affine(*numbers)
