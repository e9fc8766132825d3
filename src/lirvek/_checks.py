"""Argument checks shared by the public functions.

Every check runs before anything is written.  An array that is already a
C-contiguous float64 array is used as it is, at any byte address (the kernels
read and write any); anything else that holds real numbers is converted with
a single copy.
"""

from __future__ import annotations

import collections.abc
import decimal
import math
import numbers
from typing import Any

import numpy as np

# Integer and floating-point numbers; bool, complex, object, strings, dates
# and structured data are refused.
_REAL_KINDS = "iuf"
_FLOATS = (float, np.float64)


def as_real(name: str, value: Any) -> np.ndarray:
    """`value` as a numpy array of real numbers, not converted yet."""
    if isinstance(value, np.ma.MaskedArray):
        raise TypeError(f"{name}: expected real numbers, got a masked array "
                        "(fill it first, for example with .filled(0.0))")
    try:
        arr = np.asarray(value)
    except (TypeError, ValueError) as err:
        raise TypeError(f"{name}: expected real numbers, got {value!r:.60} ({err})") from None
    if arr.dtype.kind not in _REAL_KINDS:
        what = {"b": "bool", "c": "complex"}.get(arr.dtype.kind, str(arr.dtype))
        raise TypeError(f"{name}: expected real numbers (integer or floating point), "
                        f"got {what} values")
    return arr


def conforms(arr: np.ndarray) -> bool:
    return arr.dtype == np.float64 and arr.flags.c_contiguous


def float64_array(name: str, value: Any, shape: tuple[int, ...] | None = None) -> np.ndarray:
    """`value` as a C-contiguous float64 array of `shape`.

    A scalar or an array that broadcasts to `shape` is expanded (one copy);
    `shape` None keeps the value's own shape.
    """
    arr = as_real(name, value)
    if shape is None or arr.shape == shape:
        return arr if conforms(arr) else np.array(arr, dtype=np.float64, order="C")
    try:
        wide = np.broadcast_to(arr, shape)
    except ValueError:
        raise ValueError(f"{name}: expected a scalar or an array of shape {shape} "
                         f"(or one that broadcasts to it), got shape {arr.shape}") from None
    return np.array(wide, dtype=np.float64, order="C")


def finite(name: str, arr: np.ndarray, *, origin: tuple[int, int] = (0, 0),
           where: str = "pixel") -> None:
    """Refuse NaN and infinities in a 2-D array, naming the first one (in row
    order) by its (row, column), counted from `origin`; `where` "coefficient"
    names it as an index [p, q] instead."""
    ok = np.isfinite(arr)
    if ok.all():
        return
    j, k = (int(i) for i in np.unravel_index(int(np.argmin(ok)), arr.shape))
    value = float(arr[j, k])
    if where == "coefficient":
        place = f"coefficient [{j}, {k}]"
    else:
        place = f"pixel (row {origin[0] + j}, column {origin[1] + k})"
    raise ValueError(f"{name}: expected finite values, got {value} at {place}")


def real_number(name: str, value: Any, *, minimum: float | None = None,
                allow_inf: bool = False) -> float:
    """A finite Python float (or +inf when `allow_inf`), at least `minimum`.

    Real numbers of any Python type that converts to float (int, float,
    fractions.Fraction, decimal.Decimal, numpy scalars) are accepted; bool is not.
    """
    if (type(value) in _FLOATS and value - value == 0.0
            and (minimum is None or value >= minimum)):
        return float(value)  # the common cases, at once
    if (isinstance(value, (numbers.Real, decimal.Decimal))
            and not isinstance(value, (bool, np.generic))):
        try:
            number = float(value)
        except (OverflowError, ValueError):  # beyond float's range; a signalling NaN
            raise ValueError(f"{name}: expected a finite number, got {value!r:.60}") from None
    else:
        arr = as_real(name, value)
        if arr.ndim != 0:
            raise TypeError(f"{name}: expected a real number, got an array of shape {arr.shape}")
        number = float(arr)
    if math.isnan(number) or (math.isinf(number) and not (allow_inf and number > 0)):
        allowed = "a number or +inf" if allow_inf else "a finite number"
        raise ValueError(f"{name}: expected {allowed}, got {number}")
    if minimum is not None and number < minimum:
        raise ValueError(f"{name}: expected a value >= {minimum}, got {number}")
    return number


def number_or_array(name: str, value: Any) -> float | np.ndarray:
    """A finite float for a number (or 0-d array), else the array of real
    numbers, not converted yet."""
    if isinstance(value, (numbers.Real, decimal.Decimal)) and not isinstance(value, bool):
        return real_number(name, value)
    arr = as_real(name, value)
    return real_number(name, arr) if arr.ndim == 0 else arr


def pair(name: str, value: Any, what: str) -> tuple[Any, Any]:
    """The two items of `value`, which must hold exactly two, in order (a set
    or a mapping has none)."""
    if isinstance(value, (str, bytes, collections.abc.Set, collections.abc.Mapping)):
        raise TypeError(f"{name}: expected a pair {what}, got {value!r:.60}")
    try:
        first, second = value
    except (TypeError, ValueError):
        raise TypeError(f"{name}: expected a pair {what}, got {value!r:.60}") from None
    return first, second


def point(name: str, value: Any) -> tuple[float, float]:
    x, y = pair(name, value, "(x, y)")
    return real_number(f"{name}[0]", x), real_number(f"{name}[1]", y)


def side(name: str, value: Any, *, unit: bool = True) -> tuple[float, float]:
    """Finite side coefficients (a, b), not both zero, scaled to unit length
    (or, with `unit` false, only by a power of two: see binary_scaled_sides)."""
    a, b = pair(name, value, "(a, b) of side coefficients")
    a, b = real_number(f"{name}[0]", a), real_number(f"{name}[1]", b)
    if a == 0 and b == 0:
        raise ValueError(f"{name}: expected side coefficients (a, b) not both zero")
    # Through one-element arrays: a number and an array of it scale alike.
    scale = unit_sides if unit else binary_scaled_sides
    unit_a, unit_b = scale(np.array([a]), np.array([b]))
    return float(unit_a[0]), float(unit_b[0])


def binary_scaled_sides(a: np.ndarray, b: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """(a, b) with the larger component brought into [0.5, 1) by a power of
    two, elementwise: exact, so the line keeps the direction given, and far
    from overflow in the exact kernels' products."""
    _, exponent = np.frexp(np.maximum(np.abs(a), np.abs(b)))
    return np.ldexp(a, -exponent), np.ldexp(b, -exponent)


def unit_sides(a: np.ndarray, b: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """(a, b) / |(a, b)| elementwise, for any finite (a, b) not both zero.

    The larger component is first brought into [0.5, 1) by a power of two
    (exact, and the same for both), so the length neither overflows nor
    underflows; then both are divided by it.
    """
    _, exponent = np.frexp(np.maximum(np.abs(a), np.abs(b)))
    a, b = np.ldexp(a, -exponent), np.ldexp(b, -exponent)
    length = np.hypot(a, b)
    return a / length, b / length


def flag(name: str, value: Any) -> bool:
    """A bool switch (True or False, numpy's bool too); anything else is refused."""
    if isinstance(value, (bool, np.bool_)):
        return bool(value)
    raise TypeError(f"{name}: expected True or False, got {value!r:.60}")


def output(out: Any, shape: tuple[int, ...], dtypes: tuple[type, ...]) -> np.ndarray:
    """`out`, checked to be filled in place: a writable C-contiguous plain
    numpy array (a numpy.memmap too) of `shape` and one of `dtypes`, at any
    byte address; a new array of the first dtype when it is None.

    Every `out` of the package, images and masks: the engine trusts it."""
    if out is None:
        return np.empty(shape, dtypes[0])
    if (type(out) is np.ndarray and out.shape == shape and out.dtype.type in dtypes
            and out.flags.writeable and out.flags.c_contiguous):
        return out  # the common case, at once; else the checks below say what is wrong
    names = " or ".join(np.dtype(d).name for d in dtypes)
    if not isinstance(out, np.ndarray):
        raise TypeError(f"out: expected a numpy {names} array, got {type(out).__name__}")
    # A subclass would be filled, but its own meaning (a mask, matrix rules)
    # ignored; a memory-mapped file is plain memory.
    if type(out) not in (np.ndarray, np.memmap):
        raise TypeError(f"out: expected a plain numpy {names} array (numpy.ndarray or "
                        f"numpy.memmap), got the subclass {type(out).__name__}")
    if out.dtype not in dtypes:
        raise TypeError(f"out: expected a {names} array, got dtype {out.dtype}")
    if out.shape != shape:
        raise ValueError(f"out: expected shape {shape}, got {out.shape}")
    if not out.flags.writeable:
        raise ValueError("out: expected a writable array, got a read-only one")
    if not out.flags.c_contiguous:
        raise ValueError("out: expected a C-contiguous array "
                         "(it is filled in place, so it cannot be copied)")
    return out
