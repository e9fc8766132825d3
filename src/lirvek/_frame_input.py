"""What the PixelFrame constructors are given, checked and converted: the
image's shape, the eight component arrays, the six affine numbers, the
polynomial coefficients (and those of their derivatives, computed once)
and a mapping's functions, each refused by name when it is wrong."""

from __future__ import annotations

import operator
from typing import Any, Literal, TypeAlias

import numpy as np
from numpy.typing import ArrayLike, NDArray

from . import _checks

Float64Array: TypeAlias = NDArray[np.float64]
Kind: TypeAlias = Literal["arrays", "affine", "polynomial", "mapping"]

COMPONENTS = ("u", "v", "x", "y", "dxdu", "dxdv", "dydu", "dydv")

# One float64 array of the whole frame must be addressable, so that the
# components can always be materialized; beyond that numpy fails obscurely.
MAX_PIXELS = np.iinfo(np.intp).max // 8


def image_shape(shape: Any) -> tuple[int, int]:
    try:
        rows, cols = _checks.pair("shape", shape, "(rows, columns)")
        if isinstance(rows, (bool, np.bool_)) or isinstance(cols, (bool, np.bool_)):
            raise TypeError
        rows, cols = operator.index(rows), operator.index(cols)
    except (TypeError, ValueError):
        raise TypeError(f"shape: expected (rows, columns) as two integers, got {shape!r}") from None
    if rows < 0 or cols < 0:
        raise ValueError(f"shape: expected non-negative sizes, got {(rows, cols)}")
    if max(rows, cols) > MAX_PIXELS or rows * cols > MAX_PIXELS:
        raise ValueError(f"shape: {rows} x {cols} pixels is too large; at most {MAX_PIXELS} "
                         "pixels (one float64 array of them must fit in memory addresses)")
    return rows, cols


def two_by_two(name: str, value: Any) -> tuple[tuple[Any, Any], tuple[Any, Any]]:
    """The entries of ((dxdu, dxdv), (dydu, dydv)), unconverted."""
    first, second = _checks.pair(name, value, "((dxdu, dxdv), (dydu, dydv))")
    return (_checks.pair(f"{name}[0]", first, "(dxdu, dxdv)"),
            _checks.pair(f"{name}[1]", second, "(dydu, dydv)"))


def readonly(arr: Float64Array) -> Float64Array:
    # A read-only view: the caller's array stays writable, the frame's
    # reference to it cannot be written through.
    view = arr.view()
    view.flags.writeable = False
    return view


def component_arrays(given: dict[str, ArrayLike]) -> tuple[tuple[int, int],
                                                           tuple[Float64Array, ...]]:
    """The shape and the eight components of an arrays frame, in the order
    of COMPONENTS: C-contiguous float64 (shared as read-only views when
    they conform), every value finite."""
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
    arrays = tuple(readonly(_checks.float64_array(name, checked[name], (rows, cols)))
                   for name in COMPONENTS)
    for name, arr in zip(COMPONENTS, arrays):
        _checks.finite(name, arr)
    return (rows, cols), arrays


def affine_numbers(origin: Any, jacobian: Any) -> tuple[float, ...]:
    """(ox, oy, dxdu, dxdv, dydu, dydv)."""
    ox, oy = _checks.point("origin", origin)
    entries = [_checks.real_number(f"jacobian[{i}][{j}]", value)
               for i, row in enumerate(two_by_two("jacobian", jacobian))
               for j, value in enumerate(row)]
    return (ox, oy, *entries)


def coefficients(name: str, value: ArrayLike) -> Float64Array:
    """A polynomial's c[p, q], read-only C-contiguous float64, finite."""
    arr = _checks.as_real(name, value)
    if arr.ndim != 2 or 0 in arr.shape:
        raise ValueError(f"{name}: expected a 2-D array c[p, q] of the coefficients "
                         f"of u**p * v**q, got shape {arr.shape}")
    c = np.array(arr, dtype=np.float64, order="C")
    _checks.finite(name, c, where="coefficient")
    return readonly(c)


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


def polynomials(x_coeffs: ArrayLike, y_coeffs: ArrayLike) -> tuple[Float64Array, ...]:
    """The six polynomials of a polynomial frame: x, y, dxdu, dxdv, dydu, dydv."""
    cx = coefficients("x_coeffs", x_coeffs)
    cy = coefficients("y_coeffs", y_coeffs)
    derived = []
    for name, c, source in (("dxdu", cx, "x_coeffs"), ("dxdv", cx, "x_coeffs"),
                            ("dydu", cy, "y_coeffs"), ("dydv", cy, "y_coeffs")):
        d = _derivative(c, 0 if name.endswith("du") else 1)
        _checks.finite(f"{name} (the derivative of {source})", d, where="coefficient")
        derived.append(readonly(d))
    return (cx, cy, *derived)


def mapping_arguments(mapping: Any, jacobian: Any, step: Any) -> tuple[Any, Any, float]:
    """(mapping, jacobian or None, the central differences' step h)."""
    if not callable(mapping):
        raise TypeError(f"mapping: expected a function (u, v) -> (x, y), got {mapping!r:.60}")
    if jacobian is not None and not callable(jacobian):
        raise TypeError("jacobian: expected a function (u, v) -> "
                        f"((dxdu, dxdv), (dydu, dydv)) or None, got {jacobian!r:.60}")
    h = _checks.real_number("step", step)
    if not h > 0:
        raise ValueError(f"step: expected a positive number of pixels, got {h}")
    return mapping, jacobian, h
