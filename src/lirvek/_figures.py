"""The shapes people draw, exact: ellipses, rectangles, annuli and thick
segments with caps.

Each composes with every other shape (see :mod:`lirvek._shapes`) and
renders on the engine.  Angles are in radians, counter-clockwise from the
x axis to the first semi-axis or side (photutils' ``theta``).
"""

from __future__ import annotations

import math
from dataclasses import dataclass
from typing import Any

import numpy as np
from numpy.typing import NDArray

from . import _bounds, _checks
from ._shapes import Disc, Instruction, Leaf, Point, Shape

CAPS = ("butt", "square", "round")


def _positive(name: str, value: Any) -> float:
    number = _checks.real_number(name, value)
    if not number > 0:
        raise ValueError(f"{name}: expected a number > 0, got {number}")
    return number


def _positive_pair(name: str, value: Any, what: str) -> tuple[float, float]:
    first, second = _checks.pair(name, value, what)
    return _positive(f"{name}[0]", first), _positive(f"{name}[1]", second)


@dataclass(frozen=True, eq=False, slots=True, init=False)
class Ellipse(Leaf):
    """The ellipse of ``centre``, ``semi_axes`` (a, b) and ``angle``.

    Each pixel gets the area of its parallelogram inside the ellipse over
    the parallelogram's area: the exact disc's kernel run in the ellipse's
    own coordinates (each pixel's centre offset and Jacobian taken through
    the inverse of rotation(angle) * diag(a, b)), within about 1e-14 plus
    1e-16 times the larger semi-axis in pixel sizes, on any frame.  With
    a = b it is :class:`Disc` itself, bit for bit.

    Parameters
    ----------
    centre : (float, float)
        The centre (x, y) in the plane, finite.
    semi_axes : (float, float)
        (a, b): a along the direction ``angle``, b across it; finite, > 0.
    angle : float
        Radians counter-clockwise from the x axis to the semi-axis a.
    exact : bool
        True (the default): the exact area.  False: the disc's tangent-line
        rim in the ellipse's coordinates (as ``Disc(..., exact=False)``).

    Raises
    ------
    TypeError, ValueError
        When a value is not a finite real number (ValueError for NaN), or a
        semi-axis is not > 0, naming the parameter.

    Examples
    --------
    >>> import lirvek
    >>> frame = lirvek.PixelFrame.from_affine((200, 200), origin=(-99.5, -99.5))
    >>> cover = lirvek.render(lirvek.Ellipse((0.0, 0.0), (80.0, 30.0), 0.5), frame)
    >>> round(float(cover.sum()) / (3.141592653589793 * 80 * 30), 12)
    1.0
    """

    centre: Point
    semi_axes: tuple[float, float]
    angle: float
    exact: bool

    def __init__(self, centre: Point, semi_axes: tuple[float, float], angle: float = 0.0, *,
                 exact: bool = True) -> None:
        object.__setattr__(self, "exact", _checks.flag("exact", exact))
        object.__setattr__(self, "centre", _checks.point("centre", centre))
        object.__setattr__(self, "semi_axes",
                           _positive_pair("semi_axes", semi_axes, "(a, b) of semi-axes"))
        object.__setattr__(self, "angle", _checks.real_number("angle", angle))

    def _numbers(self) -> tuple[float, ...]:
        a, b = self.semi_axes
        return (*self.centre, math.cos(self.angle), math.sin(self.angle), a, b)

    def _leaf(self, shape: tuple[int, int]) -> tuple[str, tuple[float, ...],
                                                    tuple[NDArray[np.float64], ...]]:
        a, b = self.semi_axes
        if a == b:  # a disc, whatever the angle
            return Disc(self.centre, a, exact=self.exact)._leaf(shape)
        return "ellipse_exact" if self.exact else "ellipse", self._numbers(), ()

    def _reach(self, sigma: Any, jacobian: Any = None) -> list[tuple[Any, ...]]:
        _, _, c, s, a, b = self._numbers()
        if self.exact:
            return [("ellipse", *self.centre, a, b, c, s, True)]
        # The disc's rim in the ellipse's coordinates w = diag(k1, k2) R(-angle) X,
        # on the disc of radius r = max(a, b): 0 beyond r plus the mapped
        # pixel's reach (see Disc._reach), at most sigma * r / min(a, b).
        r = max(a, b)
        if jacobian is None:
            grow = 1 + sigma / min(a, b)
        else:
            k1, k2 = (1.0, a / b) if a >= b else (b / a, 1.0)
            dxdu, dxdv, dydu, dydv = jacobian
            mapped = [(c * p + s * q) * k1 if row == 0 else (c * q - s * p) * k2
                      for row in (0, 1) for p, q in ((dxdu, dydu), (dxdv, dydv))]
            grow = 1 + _bounds.half_diagonal(*mapped) / r
        return [("ellipse", *self.centre, a * grow, b * grow, c, s, False)]

    def __repr__(self) -> str:
        switch = "" if self.exact else ", exact=False"
        return (f"Ellipse(centre={self.centre!r}, semi_axes={self.semi_axes!r}, "
                f"angle={self.angle!r}{switch})")


@dataclass(frozen=True, eq=False, slots=True, init=False)
class Rectangle(Leaf):
    """The rectangle of ``centre``, ``size`` (w, h) and ``angle``.

    Each pixel gets the area of its parallelogram inside all four sides at
    once over the parallelogram's area, within about 1e-16, on any frame:
    corners inside a pixel are measured, not a product of fractions, and
    rectangles that tile the plane sum to 1 in every pixel.

    Parameters
    ----------
    centre : (float, float)
        The centre (x, y), finite.
    size : (float, float)
        (w, h): w along the direction ``angle``, h across it; finite, > 0.
    angle : float
        Radians counter-clockwise from the x axis to the side w.

    Raises
    ------
    TypeError, ValueError
        When a value is not a finite real number or a size is not > 0,
        naming the parameter.

    Examples
    --------
    >>> import lirvek
    >>> frame = lirvek.PixelFrame.from_affine((1, 4), origin=(-1.5, 0.0))
    >>> lirvek.render(lirvek.Rectangle((0.0, 0.0), (2.5, 1.0)), frame).tolist()
    [[0.25, 1.0, 1.0, 0.25]]
    """

    centre: Point
    size: tuple[float, float]
    angle: float

    def __init__(self, centre: Point, size: tuple[float, float], angle: float = 0.0) -> None:
        object.__setattr__(self, "centre", _checks.point("centre", centre))
        object.__setattr__(self, "size", _positive_pair("size", size, "(w, h) of side lengths"))
        object.__setattr__(self, "angle", _checks.real_number("angle", angle))

    def _leaf(self, shape: tuple[int, int]) -> tuple[str, tuple[float, ...],
                                                    tuple[NDArray[np.float64], ...]]:
        w, h = self.size
        return ("rectangle_exact",
                (*self.centre, math.cos(self.angle), math.sin(self.angle), 0.5 * w, 0.5 * h), ())

    def _reach(self, sigma: Any, jacobian: Any = None) -> list[tuple[Any, ...]]:
        _, _, c, s, hw, hh = self._leaf((0, 0))[1]
        x, y = self.centre
        xs = [x + i * hw * c - j * hh * s for i, j in ((1, 1), (-1, 1), (-1, -1), (1, -1))]
        ys = [y + i * hw * s + j * hh * c for i, j in ((1, 1), (-1, 1), (-1, -1), (1, -1))]
        return [("hull", xs, ys, 0.0, True)]

    def __repr__(self) -> str:
        return f"Rectangle(centre={self.centre!r}, size={self.size!r}, angle={self.angle!r})"


@dataclass(frozen=True, eq=False, slots=True, init=False)
class Annulus(Shape):
    """The ring between the circles of radii ``inner`` and ``outer``.

    The outer disc less the inner one, each exact (or each with the
    tangent-line rim when ``exact=False``); the inner lies inside the outer,
    so their difference is the ring's share of the pixel.

    Parameters
    ----------
    centre : (float, float)
        The common centre, finite.
    inner, outer : float
        The radii, finite, 0 <= inner < outer.
    exact : bool
        True (the default): the exact areas.  False: the tangent-line rims.

    Raises
    ------
    TypeError, ValueError
        When a value is not a finite real number, ``inner`` is negative or
        ``inner >= outer``, naming the parameter.

    Examples
    --------
    >>> import lirvek
    >>> frame = lirvek.PixelFrame.from_affine((1, 5), origin=(-2.0, 0.0))
    >>> lirvek.render(lirvek.Annulus((0.0, 0.0), 1.0, 3.0), frame)[0, 2]
    np.float64(0.0)
    """

    centre: Point
    inner: float
    outer: float
    exact: bool

    def __init__(self, centre: Point, inner: float, outer: float, *, exact: bool = True) -> None:
        object.__setattr__(self, "exact", _checks.flag("exact", exact))
        object.__setattr__(self, "centre", _checks.point("centre", centre))
        inner_r = _checks.real_number("inner", inner, minimum=0.0)
        outer_r = _checks.real_number("outer", outer)
        if not inner_r < outer_r:
            raise ValueError(f"inner: expected a radius below outer ({outer_r}), got {inner_r}")
        object.__setattr__(self, "inner", inner_r)
        object.__setattr__(self, "outer", outer_r)

    def _emit(self, code: list[Instruction], shape: tuple[int, int]) -> None:
        Disc(self.centre, self.outer, exact=self.exact)._emit(code, shape)
        Disc(self.centre, self.inner, exact=self.exact)._emit(code, shape)
        code.append(("subtract",))

    def _reach(self, sigma: Any, jacobian: Any = None) -> list[tuple[Any, ...]]:
        return Disc(self.centre, self.outer, exact=self.exact)._reach(sigma, jacobian)

    def __repr__(self) -> str:
        switch = "" if self.exact else ", exact=False"
        return (f"Annulus(centre={self.centre!r}, inner={self.inner!r}, "
                f"outer={self.outer!r}{switch})")


@dataclass(frozen=True, eq=False, slots=True, init=False)
class EllipticalAnnulus(Shape):
    """The ring between two ellipses of one centre and angle.

    The outer :class:`Ellipse` less the inner one; each inner semi-axis is
    below the outer one, so the inner ellipse lies inside the outer and
    the difference is the ring's share of the pixel.

    Parameters
    ----------
    centre : (float, float)
        The common centre, finite.
    inner_semi_axes, outer_semi_axes : (float, float)
        (a, b) of each ellipse, finite, > 0, inner a < outer a and inner
        b < outer b.
    angle : float
        Radians counter-clockwise from the x axis to the semi-axes a.
    exact : bool
        True (the default): the exact areas.  False: the tangent-line rims.

    Raises
    ------
    TypeError, ValueError
        When a value is not a finite real number, a semi-axis is not > 0 or
        an inner semi-axis is not below the outer one, naming the parameter.

    Examples
    --------
    >>> import lirvek
    >>> frame = lirvek.PixelFrame.from_affine((1, 5), origin=(-2.0, 0.0))
    >>> ring = lirvek.EllipticalAnnulus((0.0, 0.0), (1.0, 0.6), (3.0, 2.0))
    >>> lirvek.render(ring, frame)[0, 2]
    np.float64(0.0)
    """

    centre: Point
    inner_semi_axes: tuple[float, float]
    outer_semi_axes: tuple[float, float]
    angle: float
    exact: bool

    def __init__(self, centre: Point, inner_semi_axes: tuple[float, float],
                 outer_semi_axes: tuple[float, float], angle: float = 0.0, *,
                 exact: bool = True) -> None:
        object.__setattr__(self, "exact", _checks.flag("exact", exact))
        object.__setattr__(self, "centre", _checks.point("centre", centre))
        inner = _positive_pair("inner_semi_axes", inner_semi_axes, "(a, b) of semi-axes")
        outer = _positive_pair("outer_semi_axes", outer_semi_axes, "(a, b) of semi-axes")
        for k in (0, 1):
            if not inner[k] < outer[k]:
                raise ValueError(f"inner_semi_axes[{k}]: expected a semi-axis below the outer "
                                 f"one ({outer[k]}), got {inner[k]}")
        object.__setattr__(self, "inner_semi_axes", inner)
        object.__setattr__(self, "outer_semi_axes", outer)
        object.__setattr__(self, "angle", _checks.real_number("angle", angle))

    def _parts(self) -> tuple[Ellipse, Ellipse]:
        return (Ellipse(self.centre, self.outer_semi_axes, self.angle, exact=self.exact),
                Ellipse(self.centre, self.inner_semi_axes, self.angle, exact=self.exact))

    def _emit(self, code: list[Instruction], shape: tuple[int, int]) -> None:
        outer, inner = self._parts()
        outer._emit(code, shape)
        inner._emit(code, shape)
        code.append(("subtract",))

    def _reach(self, sigma: Any, jacobian: Any = None) -> list[tuple[Any, ...]]:
        return self._parts()[0]._reach(sigma, jacobian)

    def __repr__(self) -> str:
        switch = "" if self.exact else ", exact=False"
        return (f"EllipticalAnnulus(centre={self.centre!r}, "
                f"inner_semi_axes={self.inner_semi_axes!r}, "
                f"outer_semi_axes={self.outer_semi_axes!r}, angle={self.angle!r}{switch})")


@dataclass(frozen=True, eq=False, slots=True, init=False)
class Segment(Leaf):
    """A thick line from ``start`` to ``end``, ``width`` across, with caps.

    The body is the rectangle of the two points' distance by ``width``
    whose ends pass through the points; ``cap`` "butt" ends it there,
    "square" extends each end by width/2, "round" adds the half-discs of
    radius width/2 beyond each end.  Each pixel gets its exact share, within
    about 1e-16 along the sides and as the exact disc at round caps.

    Parameters
    ----------
    start, end : (float, float)
        The end points in the plane, finite and distinct.
    width : float
        The full width, finite, > 0.
    cap : {"butt", "square", "round"}
        The ends.

    Raises
    ------
    TypeError, ValueError
        When a value is not finite, the points coincide, the width is not
        > 0 or the cap is unknown, naming the parameter.

    Examples
    --------
    >>> import lirvek
    >>> frame = lirvek.PixelFrame.from_affine((1, 4), origin=(0.0, 0.0))
    >>> line = lirvek.Segment((0.5, 0.0), (2.5, 0.0), 0.5)
    >>> lirvek.render(line, frame).tolist()
    [[0.0, 0.5, 0.5, 0.0]]
    """

    start: Point
    end: Point
    width: float
    cap: str

    def __init__(self, start: Point, end: Point, width: float, cap: str = "butt") -> None:
        object.__setattr__(self, "start", _checks.point("start", start))
        object.__setattr__(self, "end", _checks.point("end", end))
        if self.start == self.end:
            raise ValueError(f"end: expected a point other than start, got {self.end}")
        if not all(math.isfinite(e - b) for b, e in zip(self.start, self.end)):
            raise ValueError("end: expected a point within a finite distance of start, "
                             f"got {self.end} from {self.start}")
        object.__setattr__(self, "width", _positive("width", width))
        if not isinstance(cap, str) or cap not in CAPS:
            raise ValueError(f"cap: expected one of {', '.join(map(repr, CAPS))}, got {cap!r:.60}")
        object.__setattr__(self, "cap", cap)

    def _direction(self) -> tuple[float, float]:
        (x1, y1), (x2, y2) = self.start, self.end
        nx, ny = _checks.unit_sides(np.array([x2 - x1]), np.array([y2 - y1]))
        return float(nx[0]), float(ny[0])

    def _leaf(self, shape: tuple[int, int]) -> tuple[str, tuple[float, ...],
                                                    tuple[NDArray[np.float64], ...]]:
        return ("segment_exact", (*self.start, *self.end, *self._direction(), 0.5 * self.width,
                                  float(CAPS.index(self.cap))), ())

    def _reach(self, sigma: Any, jacobian: Any = None) -> list[tuple[Any, ...]]:
        (x1, y1), (x2, y2) = self.start, self.end
        hw = 0.5 * self.width
        if self.cap == "round":
            return [("hull", (x1, x2), (y1, y2), hw, True)]
        nx, ny = self._direction()
        extend = hw if self.cap == "square" else 0.0
        ex, ey = extend * nx, extend * ny  # along the segment
        px, py = -hw * ny, hw * nx  # across it
        xs = [x1 - ex + px, x1 - ex - px, x2 + ex + px, x2 + ex - px]
        ys = [y1 - ey + py, y1 - ey - py, y2 + ey + py, y2 + ey - py]
        return [("hull", xs, ys, 0.0, True)]

    def __repr__(self) -> str:
        return (f"Segment(start={self.start!r}, end={self.end!r}, width={self.width!r}, "
                f"cap={self.cap!r})")

