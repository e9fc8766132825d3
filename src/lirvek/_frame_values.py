"""A frame's components on a band of rows, and the refusal of plane
positions that overflow.

Affine and polynomial frames are evaluated by the engine's own generator
(`_engine.frame_components`), the one that makes the pixels of every
rendered tile, so the components a frame shows are the rendered pixels'
bits; their formulas live there alone (src/engine/generate.h).  A
mapping frame's functions are called by _frame_mapping and what they
return read by the engine as a render reads it (central differences
included); an arrays frame holds its components.
"""

from __future__ import annotations

import math
from typing import TYPE_CHECKING

import numpy as np

from . import _checks, _engine, _frame_mapping
from ._frame_input import COMPONENTS, Float64Array

if TYPE_CHECKING:
    from ._frame import PixelFrame

ALL = tuple(range(8))
# The overflow searches evaluate bands of about this many pixels.
_SEARCH_PIXELS = 1 << 16


def band(frame: PixelFrame, start: int, stop: int,
         wanted: tuple[int, ...] = ALL) -> tuple[Float64Array, ...]:
    """The components of indices `wanted` (into COMPONENTS) of local rows
    start:stop, in that order: an arrays frame's views of its own arrays,
    else new C-contiguous arrays.  A polynomial value that overflows is
    refused by name, with its first pixel."""
    kind = frame.kind
    if kind == "arrays":
        return tuple(frame._data[k][start:stop] for k in wanted)
    if kind == "mapping":
        values = _frame_mapping.components(frame, start, stop, jacobian=max(wanted) >= 4)
        return tuple(values[k] for k in wanted)
    arrays: tuple[Float64Array, ...] = _engine.frame_components(
        frame._description(), start, stop, wanted)
    if kind == "polynomial":
        origin = (frame.offset[0] + start, frame.offset[1])
        for k, arr in zip(wanted, arrays):
            if k >= 2:
                _checks.finite(COMPONENTS[k], arr, origin=origin)
    return arrays


# ---- overflow ------------------------------------------------------------------------
# Both kinds are refused before anything is written: an affine frame when
# it is made, a polynomial frame when it is rendered (its components say
# so themselves when asked for).  Each first tries a cheap bound and only
# when that fails searches the rows, band by band, for the first bad pixel.

def check_affine(frame: PixelFrame) -> None:
    """Refuse affine plane positions that overflow.  Every step of the
    formula is bounded by the sum of the terms' magnitudes at the largest
    |u| and |v|; when that bound is not comfortably finite, each operation
    being monotone in u and v, an overflow anywhere shows at a corner."""
    rows, cols = frame.shape
    if rows == 0 or cols == 0:
        return
    (r0, c0), (ox, oy, dxdu, dxdv, dydu, dydv) = frame.offset, frame._data
    u = float(max(abs(c0), abs(c0 + cols - 1)))
    v = float(max(abs(r0), abs(r0 + rows - 1)))
    bound = max(abs(ox) + abs(dxdu) * u + abs(dxdv) * v, abs(oy) + abs(dydu) * u + abs(dydv) * v)
    if bound * 16 < math.inf:
        return
    corners = [band(frame._window(0, rows, c, c + 1), r, r + 1, (2, 3))
               for r in {0, rows - 1} for c in {0, cols - 1}]
    if all(np.isfinite(a).all() for corner in corners for a in corner):
        return
    step = max(1, _SEARCH_PIXELS // cols)
    for start in range(0, rows, step):
        stop = min(rows, start + step)
        x, y = band(frame, start, stop, (2, 3))
        origin = (frame.offset[0] + start, frame.offset[1])
        _checks.finite("x (origin[0] + dxdu*u + dxdv*v)", x, origin=origin)
        _checks.finite("y (origin[1] + dydu*u + dydv*v)", y, origin=origin)


def check_polynomial(frame: PixelFrame) -> None:
    """Refuse a polynomial frame whose values overflow, by name.  Every
    Horner step is bounded by the polynomial of the coefficients'
    magnitudes at the largest |u| and |v|; only when that bound is not
    comfortably finite are the components evaluated."""
    rows, cols = frame.shape
    if rows == 0 or cols == 0:
        return
    (r0, c0), coefficients = frame.offset, frame._data
    u, v = float(c0 + cols - 1), float(r0 + rows - 1)
    with np.errstate(all="ignore"):
        bound = max(float(np.polynomial.polynomial.polyval2d(u, v, np.abs(c)))
                    for c in coefficients)
    if bound * 16 < math.inf:
        return
    step = max(1, _SEARCH_PIXELS // cols)
    for start in range(0, rows, step):
        band(frame, start, min(rows, start + step))
