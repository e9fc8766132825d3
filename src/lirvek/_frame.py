"""PixelFrame: where every pixel of an image lies in the plane."""

from __future__ import annotations

import math
import operator
from collections.abc import Callable
from typing import Any

import numpy as np
from numpy.typing import ArrayLike, NDArray

from . import _checks

_COMPONENTS = ("u", "v", "x", "y", "dxdu", "dxdv", "dydu", "dydv")

Mapping = Callable[[NDArray[np.float64], NDArray[np.float64]], Any]


def _image_shape(shape: Any) -> tuple[int, int]:
    try:
        rows, cols = (operator.index(n) for n in shape)
    except (TypeError, ValueError):
        raise TypeError(f"shape: expected (rows, columns) as two integers, got {shape!r}") from None
    if rows < 0 or cols < 0:
        raise ValueError(f"shape: expected non-negative sizes, got {(rows, cols)}")
    return rows, cols


def _pixel_grid(shape: tuple[int, int]) -> tuple[np.ndarray, np.ndarray]:
    """u (the column index) and v (the row index) of every pixel centre."""
    v, u = np.indices(shape, dtype=np.float64)
    return u, v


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


def _readonly(arr: np.ndarray) -> np.ndarray:
    # A read-only view: the caller's array stays writable, the frame's
    # reference to it cannot be written through.
    view = arr.view()
    view.flags.writeable = False
    return view


def _component(index: int, doc: str) -> property:
    return property(lambda self: self._arrays[index], doc=doc)


class PixelFrame:
    """Where each pixel of an image lies in the plane, held once for many calls.

    A pixel frame holds, for every pixel of an image, its centre in pixel
    coordinates (``u``, ``v``), its centre in the plane (``x``, ``y``) and the
    Jacobian of the pixel-to-plane map there (``dxdu``, ``dxdv``, ``dydu``,
    ``dydv``).  The pixel is the unit square of pixel coordinates about
    (u, v); its image in the plane is the parallelogram spanned by the
    Jacobian's columns.  For the constructors below, pixel (row j, column k)
    has its centre at u = k, v = j.

    All eight arrays have the frame's ``shape`` and are C-contiguous float64
    arrays, checked and, when needed, converted once here, so that
    :func:`half_plane`, :func:`disc` and :func:`strut` pass them on as they
    are.  They are read-only views; arrays given to the constructor are not
    copied when they already conform, so the frame shares their memory, and
    writing to those arrays (for instance by passing one as ``out=``)
    changes the frame.

    Build one with :meth:`from_affine` or :meth:`from_mapping`, or give the
    eight arrays (scalars and broadcastable arrays are expanded to a common
    shape):

    >>> frame = PixelFrame.from_affine((3, 4), origin=(-1.5, -1.0),
    ...                                jacobian=((1.0, 0.0), (0.0, 1.0)))
    >>> frame.shape, float(frame.x[0, 0]), float(frame.y[2, 3])
    ((3, 4), -1.5, 1.0)
    """

    __slots__ = ("_arrays", "_shape", "_addresses", "_spans")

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
        self._shape: tuple[int, ...] = tuple(shape)
        self._arrays = tuple(_readonly(_checks.float64_array(name, a, self._shape))
                             for name, a in checked.items())
        # Taken once: every call passes these, and checks `out` against them.
        self._addresses = tuple(_checks.address(a) for a in self._arrays)
        self._spans = {f"frame.{name}": _checks.span(a)
                       for name, a in zip(_COMPONENTS, self._arrays)}

    @classmethod
    def from_affine(cls, shape: tuple[int, int], *,
                    origin: tuple[float, float] = (0.0, 0.0),
                    jacobian: Any = ((1.0, 0.0), (0.0, 1.0))) -> PixelFrame:
        """The frame of an image whose pixels map affinely onto the plane.

        ``origin`` is the plane position (x, y) of the centre of pixel (0, 0),
        and ``jacobian`` is ``((dxdu, dxdv), (dydu, dydv))``: the plane step
        (dxdu, dydu) for one pixel along a row and (dxdv, dydv) for one pixel
        down a column.  So the centre of pixel (row j, column k) lies at
        x = origin[0] + dxdu*k + dxdv*j, y = origin[1] + dydu*k + dydv*j.

        >>> frame = PixelFrame.from_affine((2, 2), jacobian=((0.5, 0.0), (0.0, 0.5)))
        >>> frame.x.tolist(), frame.y.tolist()
        ([[0.0, 0.5], [0.0, 0.5]], [[0.0, 0.0], [0.5, 0.5]])
        """
        shape = _image_shape(shape)
        ox, oy = _checks.point("origin", origin)
        entries = [_checks.real_number(f"jacobian[{i}][{j}]", value)
                   for i, row in enumerate(_two_by_two("jacobian", jacobian))
                   for j, value in enumerate(row)]
        dxdu, dxdv, dydu, dydv = entries
        u, v = _pixel_grid(shape)
        x = ox + dxdu * u + dxdv * v
        y = oy + dydu * u + dydv * v
        # Equal Jacobian entries share one constant array.
        constants: dict[float, np.ndarray] = {}
        jac = [constants.setdefault(e, np.full(shape, e)) for e in entries]
        return cls(u=u, v=v, x=x, y=y, dxdu=jac[0], dxdv=jac[1], dydu=jac[2], dydv=jac[3])

    @classmethod
    def from_mapping(cls, shape: tuple[int, int], mapping: Mapping, *,
                     jacobian: Mapping | None = None,
                     step: float = 2.0 ** -8) -> PixelFrame:
        """The frame of an image whose pixel-to-plane map is a function.

        ``mapping(u, v)`` receives the pixel coordinates of every pixel centre
        as two float64 arrays of ``shape`` (u the column index, v the row
        index) and returns the plane coordinates ``(x, y)``, arrays that
        broadcast to ``shape``.  ``jacobian(u, v)``, when given, returns
        ``((dxdu, dxdv), (dydu, dydv))`` in the same way.  Without it the
        Jacobian is estimated by central differences, evaluating ``mapping``
        four more times at ``u ± step`` and ``v ± step`` (``step`` in pixels;
        the default, a power of two, keeps these coordinates exact).

        >>> def barrel(u, v):
        ...     return u + 1e-3 * u**3, v + 1e-3 * v**3
        >>> frame = PixelFrame.from_mapping((1, 3), barrel)
        >>> [round(d, 6) for d in frame.dxdu[0].tolist()]
        [1.0, 1.003, 1.012]
        """
        shape = _image_shape(shape)
        if not callable(mapping):
            raise TypeError(f"mapping: expected a function (u, v) -> (x, y), got {mapping!r:.60}")
        if jacobian is not None and not callable(jacobian):
            raise TypeError("jacobian: expected a function (u, v) -> "
                            f"((dxdu, dxdv), (dydu, dydv)) or None, got {jacobian!r:.60}")
        h = _checks.real_number("step", step)
        if not h > 0:
            raise ValueError(f"step: expected a positive number of pixels, got {h}")
        u, v = _pixel_grid(shape)

        def plane(at_u: np.ndarray, at_v: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
            result = _returned("mapping(u, v)", mapping(at_u, at_v), shape, 1,
                               "a pair (x, y) of arrays")
            x, y = _checks.pair("mapping(u, v)", result, "(x, y)")
            return (_checks.float64_array("mapping(u, v)[0]", x, shape),
                    _checks.float64_array("mapping(u, v)[1]", y, shape))

        x, y = plane(u, v)
        if jacobian is None:
            x_right, y_right = plane(u + h, v)
            x_left, y_left = plane(u - h, v)
            dxdu = (x_right - x_left) / (2 * h)
            dydu = (y_right - y_left) / (2 * h)
            del x_right, y_right, x_left, y_left
            x_down, y_down = plane(u, v + h)
            x_up, y_up = plane(u, v - h)
            dxdv = (x_down - x_up) / (2 * h)
            dydv = (y_down - y_up) / (2 * h)
        else:
            result = _returned("jacobian(u, v)", jacobian(u, v), shape, 2,
                               "((dxdu, dxdv), (dydu, dydv))")
            (dxdu, dxdv), (dydu, dydv) = _two_by_two("jacobian(u, v)", result)
        return cls(u=u, v=v, x=x, y=y, dxdu=dxdu, dxdv=dxdv, dydu=dydu, dydv=dydv)

    @property
    def shape(self) -> tuple[int, ...]:
        """The image's shape; every array of the frame and every result has it."""
        return self._shape

    @property
    def size(self) -> int:
        """The number of pixels."""
        return math.prod(self._shape)

    u = _component(0, "Pixel coordinate u (along a row) of each pixel centre.")
    v = _component(1, "Pixel coordinate v (down a column) of each pixel centre.")
    x = _component(2, "Plane x of each pixel centre.")
    y = _component(3, "Plane y of each pixel centre.")
    dxdu = _component(4, "Jacobian entry dx/du of each pixel.")
    dxdv = _component(5, "Jacobian entry dx/dv of each pixel.")
    dydu = _component(6, "Jacobian entry dy/du of each pixel.")
    dydv = _component(7, "Jacobian entry dy/dv of each pixel.")

    def pixel_area(self) -> NDArray[np.float64]:
        """Each pixel's area in the plane, |det J|, as a new array.

        The sum of a coverage result times this is the covered area in plane
        units.

        >>> frame = PixelFrame.from_affine((2, 3), jacobian=((0.5, 0.0), (0.0, 2.0)))
        >>> float(frame.pixel_area().sum())
        6.0
        """
        return np.abs(self.dxdu * self.dydv - self.dxdv * self.dydu)

    def __repr__(self) -> str:
        return f"PixelFrame(shape={self._shape})"

    # Addresses for the raw kernels, in the two orders they take them.
    def _pixel_addresses(self) -> tuple[int, ...]:
        """u, v, x, y then the Jacobian (disc and strut)."""
        return self._addresses

    def _plane_first_addresses(self) -> tuple[int, ...]:
        """x, y, u, v then the Jacobian (half-plane)."""
        u, v, x, y, *jacobian = self._addresses
        return (x, y, u, v, *jacobian)
