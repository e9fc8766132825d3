"""A mapping frame's components: the user's functions called on a band of
rows and what they return checked for its structure, then read by the
engine as a render reads it (values checked finite, the Jacobian of central
differences when no Jacobian function was given)."""

from __future__ import annotations

import functools
from typing import TYPE_CHECKING, Any

import numpy as np

from . import _checks, _engine
from ._frame_input import Float64Array, two_by_two

if TYPE_CHECKING:
    from ._frame import PixelFrame

_PLACES = ("[0][0]", "[0][1]", "[1][0]", "[1][1]")


def grid(frame: PixelFrame, start: int, stop: int) -> tuple[Float64Array, Float64Array]:
    """u as a (1, cols) row and v as a (rows, 1) column of local rows
    start:stop, in global indices."""
    r0, c0 = frame.offset
    u = np.arange(c0, c0 + frame.shape[1], dtype=np.float64)[None, :]
    v = np.arange(r0 + start, r0 + stop, dtype=np.float64)[:, None]
    return u, v


def _returned(name: str, value: Any, shape: tuple[int, int], depth: int, what: str) -> Any:
    """A user function's result, refused when it is a single array that
    would only unpack by its rows (such as u itself)."""
    if isinstance(value, np.ndarray) and value.ndim != len(shape) + depth:
        raise TypeError(f"{name}: expected {what}, got one array of shape {value.shape}")
    return value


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


def block(frame: PixelFrame, start: int, stop: int, jacobian: bool = True
          ) -> tuple[Float64Array, ...]:
    """The user's functions on local rows start:stop, as they returned
    them: float64 arrays of two dimensions that broadcast to the band,
    not expanded and not yet checked for finiteness.

    (x, y, dxdu, dxdv, dydu, dydv) with a Jacobian function; without,
    x and y, then x and y at (u + h, v), (u - h, v), (u, v + h) and
    (u, v - h).  Each call gets u and v of its own, so a function that
    works in place on them changes nothing else.  The engine reads
    these as they are (with the lock released, checking each value)."""
    mapping, given_jacobian, h = frame._data
    band = (stop - start, frame.shape[1])
    row, column = grid(frame, start, stop)

    def at(du: float = 0.0, dv: float = 0.0) -> tuple[Float64Array, Float64Array]:
        u, v = np.empty(band), np.empty(band)
        u[...] = row + du if du else row  # u + h, elementwise, as numpy would
        v[...] = column + dv if dv else column
        return u, v

    def plane(where: tuple[Float64Array, Float64Array]) -> tuple[Float64Array, Float64Array]:
        result = _returned("mapping(u, v)", mapping(*where), band, 1, "a pair (x, y) of arrays")
        x, y = _checks.pair("mapping(u, v)", result, "(x, y)")
        return (_block_array("mapping(u, v)[0]", x, band),
                _block_array("mapping(u, v)[1]", y, band))

    values = plane(at())
    if not jacobian:
        return values
    if given_jacobian is None:
        return (*values, *plane(at(du=h)), *plane(at(du=-h)),
                *plane(at(dv=h)), *plane(at(dv=-h)))
    result = _returned("jacobian(u, v)", given_jacobian(*at()), band, 2,
                       "((dxdu, dxdv), (dydu, dydv))")
    rows = two_by_two("jacobian(u, v)", result)
    return (*values, *(_block_array(f"jacobian(u, v){p}", value, band)
                       for p, value in zip(_PLACES, (*rows[0], *rows[1]))))


def description(frame: PixelFrame, band_rows: int, jacobian: bool = True) -> tuple[Any, ...]:
    """What the engine reads of a mapping frame: ("mapping", shape, offset,
    (block of rows start:stop, the central differences' step or None, rows
    per band)); a block of x and y alone when not `jacobian`."""
    fetch = functools.partial(block, frame, jacobian=jacobian)
    step = frame._data[2] if frame._data[1] is None else None
    return ("mapping", frame.shape, frame.offset, (fetch, step, band_rows))


def components(frame: PixelFrame, start: int, stop: int, *,
               jacobian: bool) -> tuple[Float64Array, ...]:
    """u, v, x, y (and the Jacobian when asked) of local rows start:stop,
    from one call of the functions, read and checked as a render reads
    them (engine/mapping.h, which holds the central differences)."""
    return _engine.mapping_components(description(frame, stop - start, jacobian), start, stop,
                                      jacobian)
