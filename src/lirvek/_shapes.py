"""Shapes: coverages as values that compose, rendered in one pass.

A shape is a small immutable value (it pickles and copies as it is):
a leaf (:class:`HalfPlane`, :class:`Disc`, :class:`Strut`) or arithmetic on
shapes and numbers (``+``, ``-``, ``*``, unary ``-``, :meth:`Shape.clip`).
:func:`lirvek.render` compiles it to a program that the engine runs on
every tile of a frame; the result is bit for bit the same arithmetic done
with numpy float64 on the separate coverages.

To add a leaf kind: a subclass of :class:`Leaf` whose ``_leaf()`` returns
the engine's name for the kind, its numbers and its per-pixel arrays (see
src/engine/README.md for the C++ side).
"""

from __future__ import annotations

import decimal
import math
import numbers
from collections.abc import Iterator
from dataclasses import dataclass
from typing import Any, TypeAlias

import numpy as np
from numpy.typing import ArrayLike, NDArray

from . import _checks

Point: TypeAlias = tuple[float, float]
Line: TypeAlias = tuple[Point, Point]  # (anchor (x0, y0), side coefficients (a, b))
Operand: TypeAlias = "Shape | float"
# One instruction of an engine program (see src/engine/README.md).
Instruction: TypeAlias = tuple[Any, ...]


def _number(name: str, value: Any) -> float:
    """A real number as a float; NaN and infinities too, as numpy takes them.
    A Python number is converted as numpy converts it in arithmetic with
    float64 (an int of any size that float holds)."""
    if (isinstance(value, (numbers.Real, decimal.Decimal))
            and not isinstance(value, (bool, np.generic))):
        try:
            return float(value)
        except (OverflowError, ValueError):  # beyond float's range; a signalling NaN
            raise ValueError(f"{name}: expected a real number within float64's range, "
                             f"got {value!r:.60}") from None
    arr = _checks.as_real(name, value)
    if arr.ndim != 0:
        raise TypeError(f"{name}: expected a shape or a real number, "
                        f"got an array of shape {arr.shape}")
    return float(arr)


def _operand(name: str, value: Any) -> Shape | float:
    return value if isinstance(value, Shape) else _number(name, value)


class Shape:
    """A coverage to be rendered on a frame: a leaf or arithmetic on shapes.

    Shapes combine with ``+``, ``-`` and ``*`` (with shapes and with
    numbers, in either order), unary ``-`` and :meth:`clip`; the result is
    another shape.  :func:`lirvek.render` evaluates the whole expression per
    pixel, bit for bit as numpy float64 arithmetic on the separate
    coverages would.  An expression may be of any depth: a running sum of
    100,000 shapes renders, prints (in full) and pickles.

    Examples
    --------
    >>> import lirvek
    >>> ring = lirvek.Disc((0.0, 0.0), 3.0) - lirvek.Disc((0.0, 0.0), 1.0)
    >>> frame = lirvek.PixelFrame.from_affine((1, 5), origin=(-2.0, 0.0))
    >>> lirvek.render(ring, frame, threads=1).tolist()
    [[1.0, 0.5, 0.0, 0.5, 1.0]]
    """

    __slots__ = ()
    # numpy defers to the shape's reflected operators (2.0 * shape).
    __array_ufunc__ = None

    def __add__(self, other: Any) -> Shape:
        return Combined("add", self, _operand("other", other))

    def __radd__(self, other: Any) -> Shape:
        return Combined("add", _operand("other", other), self)

    def __sub__(self, other: Any) -> Shape:
        return Combined("subtract", self, _operand("other", other))

    def __rsub__(self, other: Any) -> Shape:
        return Combined("subtract", _operand("other", other), self)

    def __mul__(self, other: Any) -> Shape:
        return Combined("multiply", self, _operand("other", other))

    def __rmul__(self, other: Any) -> Shape:
        return Combined("multiply", _operand("other", other), self)

    def __neg__(self) -> Shape:
        return Negated(self)

    def clip(self, lo: float | None = None, hi: float | None = None) -> Shape:
        """The coverage limited to [lo, hi], as :func:`numpy.clip` does it.

        Parameters
        ----------
        lo, hi : float or None
            The bounds, real numbers (NaN and infinities as numpy takes
            them); ``None`` leaves that side open (numpy's ``maximum`` or
            ``minimum``).  A NaN value or bound gives NaN, as in numpy.

        Returns
        -------
        Shape
            ``numpy.clip(self, lo, hi)`` when rendered.

        Raises
        ------
        TypeError
            When both bounds are None or a bound is not a real number.

        Examples
        --------
        >>> import lirvek
        >>> both = lirvek.Disc((0.0, 0.0), 2.0) + lirvek.Disc((1.0, 0.0), 2.0)
        >>> frame = lirvek.PixelFrame.from_affine((1, 4), origin=(-1.0, 0.0))
        >>> lirvek.render(both.clip(0.0, 1.0), frame).tolist()
        [[1.0, 1.0, 1.0, 1.0]]
        """
        if lo is None and hi is None:
            raise TypeError("clip: expected lo, hi or both")
        return Clipped(self, None if lo is None else _number("lo", lo),
                       None if hi is None else _number("hi", hi))

    def pixel_bounds(self, frame: Any) -> tuple[int, int, int, int]:
        """The window of pixels outside which the shape's coverage is exactly 0.

        ``frame[r0:r1, c0:c1]`` then holds every pixel that the shape may
        cover; the window is clipped to the frame, and ``(0, 0, 0, 0)`` when
        the shape misses it.  A product of shapes gets the meet of their
        windows, a sum or difference the union; a constant other than 0 (as
        in ``1 - shape``) covers the whole frame, and so does a half-plane
        or a strut of infinite length unless the frame's edges cut it.

        On an affine frame the window comes from the inverse map and is
        tight to a pixel for one leaf: the pixels whose parallelogram meets
        the shape (exact kernels, polygons) or whose centre lies within the
        reach of a tangent-line rim (the default disc, ellipse and
        half-plane reach one pixel scale beyond the shape).  On polynomial,
        mapping and arrays frames it is conservative: the frame's pixels
        (their centres and Jacobians) are gathered once per call into
        blocks of 16 x 16, and the window is made of the blocks whose
        pixels may meet the shape's bounding box, so it may be up to 15
        pixels wider on each side than the pixels that do; this evaluates
        every component of the frame once (a mapping frame's function on
        every band of rows).

        Parameters
        ----------
        frame : PixelFrame
            The frame (or a window of one: the bounds are its own local
            indices).

        Returns
        -------
        (int, int, int, int)
            ``(r0, r1, c0, c1)``: rows r0:r1 and columns c0:c1.

        Raises
        ------
        TypeError
            When ``frame`` is not a PixelFrame.

        Examples
        --------
        >>> import lirvek
        >>> frame = lirvek.PixelFrame.from_affine((100, 100))
        >>> lirvek.Disc((50.0, 20.0), 3.0, exact=True).pixel_bounds(frame)
        (17, 24, 47, 54)
        >>> (lirvek.Disc((50.0, 20.0), 3.0) * lirvek.Disc((53.0, 20.0), 3.0)).pixel_bounds(frame)
        (17, 24, 50, 54)
        """
        from . import _bounds
        return _bounds.pixel_bounds(self, frame)

    def _emit(self, code: list[Instruction], shape: tuple[int, int]) -> None:
        # Shape itself (and Leaf) only stand for the kinds; they draw nothing.
        raise TypeError(f"shape: expected a lirvek shape (Disc, HalfPlane, Strut, Polygon or "
                        f"arithmetic on them), got a bare {type(self).__name__}")


_SIGNS = {"add": "+", "subtract": "-", "multiply": "*"}


class _Operation(Shape):
    """Arithmetic on shapes: its operands, then one instruction.  Every walk
    over an expression (its program, repr, pickle, dask token) keeps its
    own stack, so that an expression of any depth (a sum of 100,000 discs)
    needs no recursion."""

    __slots__ = ()

    def _operands(self) -> tuple[Shape | float, ...]:
        raise NotImplementedError

    def _instruction(self) -> Instruction:
        raise NotImplementedError

    def _spelling(self) -> tuple[Any, ...]:
        """repr's pieces: strings as they are, operands spelt in their place."""
        raise NotImplementedError

    def _parameters(self) -> tuple[Any, ...]:
        """What the node holds besides its operands."""
        raise NotImplementedError

    @classmethod
    def _rebuilt(cls, parameters: tuple[Any, ...], operands: list[Any]) -> _Operation:
        raise NotImplementedError

    def _postorder(self) -> Iterator[Shape | float]:
        """Every node of the expression, each after its operands."""
        todo: list[tuple[Shape | float, bool]] = [(self, False)]  # (node, operands seen?)
        while todo:
            node, seen = todo.pop()
            if seen or not isinstance(node, _Operation):
                yield node
            else:
                todo.append((node, True))
                todo.extend((operand, False) for operand in reversed(node._operands()))

    def _emit(self, code: list[Instruction], shape: tuple[int, int]) -> None:
        for node in self._postorder():
            if isinstance(node, _Operation):
                code.append(node._instruction())
            elif isinstance(node, Shape):
                node._emit(code, shape)
            else:
                code.append(("constant", node))

    def __repr__(self) -> str:
        pieces: list[str] = []
        todo: list[Any] = [self]
        while todo:
            item = todo.pop()
            if isinstance(item, str):
                pieces.append(item)
            elif isinstance(item, _Operation):
                todo.extend(reversed(item._spelling()))
            else:
                pieces.append(repr(item))
        return "".join(pieces)

    def _postfix(self) -> list[Any]:
        """The expression in postfix: numbers and other shapes as they are,
        each operation as (its class, its parameters, its operands' count)."""
        return [(type(node), node._parameters(), len(node._operands()))
                if isinstance(node, _Operation) else node for node in self._postorder()]

    def __reduce__(self) -> tuple[Any, ...]:
        return _from_postfix, (self._postfix(),)

    def __dask_tokenize__(self) -> Any:
        return (type(self).__name__, self._postfix())


def _from_postfix(postfix: list[Any]) -> Shape:
    """An expression from _Operation._postfix (unpickling)."""
    stack: list[Any] = []
    for item in postfix:
        if isinstance(item, tuple):
            kind, parameters, count = item
            operands = stack[len(stack) - count:]
            del stack[len(stack) - count:]
            stack.append(kind._rebuilt(parameters, operands))
        else:
            stack.append(item)
    (result,) = stack
    if not isinstance(result, Shape):
        raise TypeError("expected a pickled lirvek shape")
    return result


# Shapes pickled before the operations took numpy's names hold these.
_EARLIER_NAMES = {"sub": "subtract", "mul": "multiply"}


@dataclass(frozen=True, eq=False, slots=True, repr=False)
class Combined(_Operation):
    """``left op right``: numpy's add, subtract or multiply, as op names it."""

    op: str
    left: Shape | float
    right: Shape | float

    def _operands(self) -> tuple[Shape | float, ...]:
        return self.left, self.right

    def _instruction(self) -> Instruction:
        return (self.op,)

    def _spelling(self) -> tuple[Any, ...]:
        return "(", self.left, f" {_SIGNS[self.op]} ", self.right, ")"

    def _parameters(self) -> tuple[Any, ...]:
        return (self.op,)

    @classmethod
    def _rebuilt(cls, parameters: tuple[Any, ...], operands: list[Any]) -> Combined:
        (op,) = parameters
        return cls(_EARLIER_NAMES.get(op, op), *operands)


@dataclass(frozen=True, eq=False, slots=True, repr=False)
class Negated(_Operation):
    """``-shape``."""

    shape: Shape

    def _operands(self) -> tuple[Shape | float, ...]:
        return (self.shape,)

    def _instruction(self) -> Instruction:
        return ("negative",)

    def _spelling(self) -> tuple[Any, ...]:
        return "-", self.shape

    def _parameters(self) -> tuple[Any, ...]:
        return ()

    @classmethod
    def _rebuilt(cls, parameters: tuple[Any, ...], operands: list[Any]) -> Negated:
        return cls(*operands)


@dataclass(frozen=True, eq=False, slots=True, repr=False)
class Clipped(_Operation):
    """``numpy.clip(shape, lo, hi)``; a bound of None is open."""

    shape: Shape
    lo: float | None
    hi: float | None

    def _operands(self) -> tuple[Shape | float, ...]:
        return (self.shape,)

    def _instruction(self) -> Instruction:
        if self.hi is None:
            return ("maximum", self.lo)
        if self.lo is None:
            return ("minimum", self.hi)
        return ("clip", self.lo, self.hi)

    def _spelling(self) -> tuple[Any, ...]:
        return self.shape, f".clip({self.lo!r}, {self.hi!r})"

    def _parameters(self) -> tuple[Any, ...]:
        return self.lo, self.hi

    @classmethod
    def _rebuilt(cls, parameters: tuple[Any, ...], operands: list[Any]) -> Clipped:
        return cls(*operands, *parameters)


class Leaf(Shape):
    """A shape the engine computes directly."""

    __slots__ = ()

    def _leaf(self, shape: tuple[int, int]) -> tuple[str, tuple[float, ...] | NDArray[np.float64],
                                                    tuple[NDArray[np.float64], ...]]:
        """(the engine's name of the kind, its numbers (a tuple, or one
        float64 array when they are many), its per-pixel arrays of the
        frame's `shape`)."""
        raise TypeError(f"shape: expected a lirvek shape (Disc, HalfPlane, Strut, Polygon or "
                        f"arithmetic on them), got a bare {type(self).__name__}")

    # The names of the per-pixel arrays, for error messages.
    _array_names: tuple[str, ...] = ()

    def _emit(self, code: list[Instruction], shape: tuple[int, int]) -> None:
        kind, numbers, arrays = self._leaf(shape)
        if isinstance(code, Code):
            code.inputs.extend(zip(self._array_names or
                                   [f"{kind} array {k}" for k in range(len(arrays))], arrays))
        code.append(("leaf", kind, numbers, arrays))


# ---- the leaves ------------------------------------------------------------------------


@dataclass(frozen=True, eq=False, slots=True, init=False)
class HalfPlane(Leaf):
    """The covered side of a line: ``a*(X - x0) - b*(Y - y0) > 0``.

    Parameters
    ----------
    anchor : (x0, y0)
        A point on the line.
    side : (a, b)
        The side coefficients (note the minus sign before b), of any finite
        non-zero length: they are scaled to unit length first, without
        overflow or underflow.  Each of x0, y0, a and b is a number (one line for
        the whole image) or an array broadcastable to the frame's shape it
        is rendered on (one line per pixel).
    exact : bool
        False (the default): the closed-form kernel, which carries the
        anchor into pixel offsets through the inverse Jacobian: within
        about ``3e-16 * (|u| + |v| + kappa * (1 + L / sigma))``, (u, v) the
        pixel's index, L the plane distance from its centre to the anchor,
        sigma its scale and kappa its Jacobian's condition number (see
        :func:`lirvek.half_plane`).  True: the side
        value a*(x - x0) - b*(y - y0) at the pixel centre is formed to an ulp
        and the area cut from the pixel's square follows from it, within
        about 2.2e-16 for any Jacobian; (a, b) is then scaled only by a power
        of two, so the line keeps exactly the direction given.

    Raises
    ------
    TypeError
        When a value is not a real number or pair.
    ValueError
        When a number is not finite or the side is (0, 0); for per-pixel
        arrays, when the shape is rendered (naming the first such pixel).

    Examples
    --------
    >>> import lirvek
    >>> frame = lirvek.PixelFrame.from_affine((1, 3), origin=(-1.0, 0.0))
    >>> lirvek.render(lirvek.HalfPlane((0.25, 0.0), (-1.0, 0.0)), frame).tolist()
    [[1.0, 0.75, 0.0]]
    """

    anchor: tuple[Any, Any]
    side: tuple[Any, Any]
    exact: bool
    _array_names = ("anchor[0]", "anchor[1]", "side[0]", "side[1]")

    def __init__(self, anchor: tuple[ArrayLike, ArrayLike],
                 side: tuple[ArrayLike, ArrayLike], *, exact: bool = False) -> None:
        exact = _checks.flag("exact", exact)
        x0, y0 = _checks.pair("anchor", anchor, "(x0, y0)")
        a, b = _checks.pair("side", side, "(a, b) of side coefficients")
        given = {"anchor[0]": x0, "anchor[1]": y0, "side[0]": a, "side[1]": b}
        # A number is checked finite at once; arrays when they are expanded.
        values = [_checks.number_or_array(name, value) for name, value in given.items()]
        if all(isinstance(value, float) for value in values):
            values[2:] = _checks.side("side", values[2:], unit=not exact)
        object.__setattr__(self, "anchor", (values[0], values[1]))
        object.__setattr__(self, "side", (values[2], values[3]))
        object.__setattr__(self, "exact", exact)

    def _per_pixel(self) -> bool:
        return not all(isinstance(v, float) for v in (*self.anchor, *self.side))

    def _leaf(self, shape: tuple[int, int]) -> tuple[str, tuple[float, ...],
                                                    tuple[NDArray[np.float64], ...]]:
        if not self._per_pixel():
            return "half_plane_exact" if self.exact else "half_plane", (*self.anchor, *self.side), ()
        x0, y0, a, b = (_checks.float64_array(name, value, shape)
                        for name, value in zip(self._array_names, (*self.anchor, *self.side)))
        for name, arr in zip(self._array_names, (x0, y0, a, b)):
            _checks.finite(name, arr)
        zero = (a == 0) & (b == 0)
        if zero.any():
            j, k = (int(i) for i in np.unravel_index(int(np.argmax(zero)), zero.shape))
            raise ValueError("side: expected side coefficients (a, b) not both zero, "
                             f"got (0, 0) at pixel (row {j}, column {k})")
        if self.exact:
            return "half_plane_exact_lines", (), (x0, y0, *_checks.binary_scaled_sides(a, b))
        return "half_plane_lines", (), (x0, y0, *_checks.unit_sides(a, b))

    def _reach(self, sigma: Any, jacobian: Any = None) -> list[tuple[Any, ...]]:
        if self._per_pixel():
            return [("everywhere",)]
        (x0, y0), (a, b) = self.anchor, self.side
        # covered where -a*x + b*y < -a*x0 + b*y0
        h = -a * x0 + b * y0
        if self.exact:
            return [("side", -a, b, h, True)]
        return [("side", -a, b, h + sigma * math.hypot(a, b), False)]

    def __repr__(self) -> str:
        switch = ", exact=True" if self.exact else ""
        if self._per_pixel():
            return f"HalfPlane(<per-pixel lines>{switch})"
        return f"HalfPlane(anchor={self.anchor!r}, side={self.side!r}{switch})"


@dataclass(frozen=True, eq=False, slots=True, init=False)
class Disc(Leaf):
    """The disc of ``centre`` (x, y) and ``radius`` (>= 0).

    With ``exact=False`` (the default), pixels near the rim get the exact
    fraction on the disc's side of the circle's tangent at the rim point
    nearest the pixel centre (see :func:`lirvek.disc`).  With
    ``exact=True`` each pixel gets the area of its parallelogram inside the
    disc over the parallelogram's area, to about 1e-14, for any radius and
    any Jacobian, tangent and sliver pixels included.

    Parameters
    ----------
    centre : (float, float)
        The centre (x, y) in the plane, finite.
    radius : float
        The radius, finite and >= 0.
    exact : bool
        The exact area (True) or the tangent-line rim (False, the default).


    Raises
    ------
    TypeError, ValueError
        When the centre is not a pair of finite numbers or the radius is not
        a finite number >= 0.

    Examples
    --------
    >>> import lirvek
    >>> frame = lirvek.PixelFrame.from_affine((1, 4), origin=(0.0, 0.0))
    >>> lirvek.render(lirvek.Disc((0.0, 0.0), 2.0), frame).tolist()
    [[1.0, 1.0, 0.5, 0.0]]
    """

    centre: Point
    radius: float
    exact: bool

    def __init__(self, centre: Point, radius: float, *, exact: bool = False) -> None:
        object.__setattr__(self, "exact", _checks.flag("exact", exact))
        object.__setattr__(self, "centre", _checks.point("centre", centre))
        object.__setattr__(self, "radius", _checks.real_number("radius", radius, minimum=0.0))

    def _leaf(self, shape: tuple[int, int]) -> tuple[str, tuple[float, ...],
                                                    tuple[NDArray[np.float64], ...]]:
        return "disc_exact" if self.exact else "disc", (*self.centre, self.radius), ()

    def _reach(self, sigma: Any, jacobian: Any = None) -> list[tuple[Any, ...]]:
        (x, y), r = self.centre, self.radius
        radius, squares = disc_reach(r, self.exact, sigma, jacobian)
        return [("hull", (x,), (y,), radius, squares)]

    def __repr__(self) -> str:
        switch = ", exact=True" if self.exact else ""
        return f"Disc(centre={self.centre!r}, radius={self.radius!r}{switch})"


def disc_reach(r: Any, exact: bool, sigma: Any, jacobian: Any) -> tuple[Any, bool]:
    """How far from its centre a disc of radius r covers pixels, and whether
    that is the pixels' squares (True) or centres: exactly r for the exact
    kernel; for the tangent-line rim, which the kernel sets to 0 where the
    centre is beyond r + sigma, the pixel's half-diagonal past r (the
    tangent at distance d - r from the centre cuts the pixel only within
    it), when the Jacobian is one for the frame."""
    if exact:
        return r, True
    if jacobian is None:
        return r + sigma, False
    from . import _bounds
    return r + _bounds.half_diagonal(*jacobian), False


def _edge(name: str, value: Any, exact: bool) -> tuple[float, float, float, float]:
    anchor, side = _checks.pair(name, value, "(anchor, side) of the edge line")
    x, y = _checks.point(f"{name} anchor", anchor)
    a, b = _checks.side(f"{name} side", side, unit=not exact)
    return x, y, a, b


@dataclass(frozen=True, eq=False, slots=True, init=False)
class Strut(Leaf):
    """The band between two edge lines, within a disc of diameter ``length``.

    ``edges`` is ``((anchor1, side1), (anchor2, side2))``, two lines given as
    for :class:`HalfPlane`; the band is the covered side of the first edge
    less the covered side of the second, so the second anchor must lie on
    the covered side of the first edge and both sides must face the same
    way (a1*a2 + b1*b2 > 0).  The strut counts only for pixels whose centre
    lies strictly inside the disc of diameter ``length`` about the midpoint
    of the two anchors (``length=math.inf`` for no limit); its ends are not
    anti-aliased.

    With ``exact=True`` each pixel instead gets the area of its
    parallelogram inside both the band and the limiting disc over the
    parallelogram's area (to about 1e-14): the ends are anti-aliased along
    the limiting circle.

    Parameters
    ----------
    edges : ((anchor, side), (anchor, side))
        The two edge lines, each an anchor (x, y) and side coefficients
        (a, b), finite, each side not (0, 0) (scaled to unit length first;
        with ``exact=True`` by a power of two only).
    length : float
        The diameter of the limiting disc, >= 0; ``math.inf`` for none.
    exact : bool
        The exact area (True) or the closed-form strut (False, the default).

    Raises
    ------
    TypeError, ValueError
        When an edge is malformed, the edges are in the wrong order or face
        opposite ways, or ``length`` is negative or NaN.

    Examples
    --------
    >>> import lirvek
    >>> frame = lirvek.PixelFrame.from_affine((1, 4), origin=(-1.5, 0.0))
    >>> band = lirvek.Strut((((-0.7, 0.0), (1.0, 0.0)), ((0.7, 0.0), (1.0, 0.0))), 10.0)
    >>> [round(f, 12) for f in lirvek.render(band, frame)[0].tolist()]
    [0.0, 0.7, 0.7, 0.0]
    """

    edges: tuple[tuple[float, float, float, float], tuple[float, float, float, float]]
    length: float
    exact: bool

    def __init__(self, edges: tuple[Line, Line], length: float, *, exact: bool = False) -> None:
        exact = _checks.flag("exact", exact)
        first, second = _checks.pair("edges", edges, "(first edge, second edge)")
        x1, y1, a1, b1 = _edge("edges[0]", first, exact)
        x2, y2, a2, b2 = _edge("edges[1]", second, exact)
        if not a1 * (x2 - x1) - b1 * (y2 - y1) > 0:
            raise ValueError("edges: expected the second edge's anchor on the covered side "
                             "of the first edge (a1*(x2 - x1) - b1*(y2 - y1) > 0); "
                             "swap the edges")
        if not a1 * a2 + b1 * b2 > 0:
            raise ValueError("edges: expected both edges' sides to face the same way "
                             "(a1*a2 + b1*b2 > 0)")
        limit = _checks.real_number("length", length, minimum=0.0, allow_inf=True)
        object.__setattr__(self, "edges", ((x1, y1, a1, b1), (x2, y2, a2, b2)))
        object.__setattr__(self, "length", limit)
        object.__setattr__(self, "exact", exact)

    def _leaf(self, shape: tuple[int, int]) -> tuple[str, tuple[float, ...],
                                                    tuple[NDArray[np.float64], ...]]:
        kind = "strut_exact" if self.exact else "strut"
        return kind, (self.length, *self.edges[0], *self.edges[1]), ()

    def _reach(self, sigma: Any, jacobian: Any = None) -> list[tuple[Any, ...]]:
        # Within the limiting disc (the default tests the centre alone); the
        # edges need not be parallel, so the band itself bounds nothing.
        if math.isinf(self.length):
            return [("everywhere",)]
        (x1, y1, _, _), (x2, y2, _, _) = self.edges
        return [("hull", (0.5 * (x1 + x2),), (0.5 * (y1 + y2),), 0.5 * self.length, self.exact)]

    def __repr__(self) -> str:
        (x1, y1, a1, b1), (x2, y2, a2, b2) = self.edges
        switch = ", exact=True" if self.exact else ""
        return (f"Strut(edges=((({x1!r}, {y1!r}), ({a1!r}, {b1!r})), "
                f"(({x2!r}, {y2!r}), ({a2!r}, {b2!r}))), length={self.length!r}{switch})")


class Code(list[Instruction]):
    """A program being built, with the per-pixel arrays its leaves read
    (name, array) in `inputs`."""

    def __init__(self) -> None:
        super().__init__()
        self.inputs: list[tuple[str, NDArray[np.float64]]] = []


def program(shape: Shape, frame_shape: tuple[int, int]) -> Code:
    """The engine program of `shape` on a frame of `frame_shape`."""
    code = Code()
    shape._emit(code, frame_shape)
    return code
