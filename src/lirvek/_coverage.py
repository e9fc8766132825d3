"""Per-pixel coverage of a half-plane, a disc, a strut, an ellipse, a
rectangle, an annulus and a thick segment: each a render of one shape on
the engine."""

from __future__ import annotations

from typing import Any, TypeVar, overload

import numpy as np
from numpy.typing import ArrayLike, NDArray

from . import _render
from ._docs import documented
from ._frame import PixelFrame
from ._figures import Annulus, Ellipse, Rectangle, Segment
from ._shapes import Disc, HalfPlane, Line, Shape, Strut

# out, when given, is what comes back (float64 or float32).
Out = TypeVar("Out", bound=NDArray[Any])
Floats = NDArray[np.float64]


def _render_one(frame: Any, make: Any, out: Any, threads: Any) -> NDArray[Any]:
    frame = _render.frame_arg(frame)
    shape: Shape = make()
    return _render.render(shape, frame, out=out, threads=threads)


@overload
def half_plane(frame: PixelFrame, *, anchor: tuple[ArrayLike, ArrayLike],
               side: tuple[ArrayLike, ArrayLike], out: None = None,
               threads: int | None = None, exact: bool = False) -> Floats: ...
@overload
def half_plane(frame: PixelFrame, *, anchor: tuple[ArrayLike, ArrayLike],
               side: tuple[ArrayLike, ArrayLike], out: Out,
               threads: int | None = None, exact: bool = False) -> Out: ...
@documented
def half_plane(frame: PixelFrame, *, anchor: tuple[ArrayLike, ArrayLike],
               side: tuple[ArrayLike, ArrayLike],
               out: NDArray[Any] | None = None,
               threads: int | None = None, exact: bool = False) -> NDArray[Any]:
    """Fraction of each pixel on the covered side of a line.

    The line passes through ``anchor`` = (x0, y0) and its covered side is
    a*(X - x0) - b*(Y - y0) > 0 for ``side`` = (a, b) (note the minus sign
    before b).  (a, b) may have any finite non-zero length: it is scaled to
    unit length first, without overflow or underflow.  Each of x0, y0, a and
    b is a number, for one line over the whole image, or an array of the
    frame's shape (or broadcastable to it), for one line per pixel; numbers
    among arrays are then expanded, so pass the anchors as float64 arrays of
    the frame's shape to avoid that copy.

    Parameters
    ----------
    frame : PixelFrame
        Where the pixels lie.
    anchor : (array_like, array_like)
        (x0, y0), a point on the line: finite numbers or per-pixel arrays.
    side : (array_like, array_like)
        (a, b), the side coefficients: finite, not both zero (at any pixel).
    out : numpy.ndarray, optional
        A writable C-contiguous float64 or float32 array (each value
        rounded once), a :class:`numpy.memmap` too, of the frame's shape to
        fill; it may be exactly one of the frame's arrays or of the anchor
        arrays, but must not overlap one in part.
    threads : int, optional
        Worker threads (the default: the cores this process may use; 1: none).
    exact : bool, optional
        False (the default): the closed-form kernel, within about
        ``3e-16 * (|u| + |v| + kappa * (1 + L / sigma))`` of the true fraction:
        (u, v) the pixel's index, L the plane distance from its centre to
        the anchor, sigma the pixel's scale and kappa its Jacobian's
        condition number (in full for lines along a sliver pixel's long
        side), outside [0, 1] once that passes 1.  True (which does not
        depend on the index or the anchor's distance): the side value at the
        pixel centre and its change across the pixel each formed to an ulp,
        within about 2.2e-16 for any Jacobian, slivers included; (a, b) is
        then scaled by a power of two only, keeping the direction given
        exactly.

    {fractions}

    Raises
    ------
    TypeError
        When ``frame`` is not a PixelFrame, a value is not made of real
        numbers, ``out`` is not a plain numpy float64 or float32 array, or
        ``threads`` is not an integer.
    ValueError
        When a value is not finite, a side is (0, 0) (naming the first such
        pixel for arrays), an array does not broadcast to the frame's shape,
        or ``out`` has another shape, is read-only, strided or overlaps an
        input in part.  Nothing is written then.

    Examples
    --------
    >>> frame = PixelFrame.from_affine((1, 3), origin=(-1.0, 0.0))
    >>> half_plane(frame, anchor=(0.25, 0.0), side=(-1.0, 0.0)).tolist()
    [[1.0, 0.75, 0.0]]
    >>> half_plane(frame, anchor=(0.25, 0.0), side=(-1e300, 0.0)).tolist()
    [[1.0, 0.75, 0.0]]
    """
    return _render_one(frame, lambda: HalfPlane(anchor, side, exact=exact), out, threads)


@overload
def disc(frame: PixelFrame, *, centre: tuple[float, float], radius: float,
         out: None = None, threads: int | None = None, exact: bool = False) -> Floats: ...
@overload
def disc(frame: PixelFrame, *, centre: tuple[float, float], radius: float,
         out: Out, threads: int | None = None, exact: bool = False) -> Out: ...
@documented
def disc(frame: PixelFrame, *, centre: tuple[float, float], radius: float,
         out: NDArray[Any] | None = None,
         threads: int | None = None, exact: bool = False) -> NDArray[Any]:
    """Fraction of each pixel inside the disc of ``centre`` (x, y) and ``radius``.

    Pixels near the rim get the exact fraction on the disc's side of the
    circle's tangent at the rim point nearest the pixel centre; pixels
    farther inside or outside get 1 or 0.  The tangent line is off the true
    rim by at most about ``d**3 / (24 * |D| * r)`` of a pixel, d the pixel's
    longer diagonal and ``|D|`` its area, on a disc of radius r: 0.12*sigma/r
    on square pixels of scale sigma (the Jacobian's largest singular value),
    0.29*sigma/r at shear 1, 0.63*sigma/r on 15:1 pixels; the errors do not
    cancel: every disc's total comes out about pi/12 pixel
    areas too large, whatever its radius.  Discs smaller than a pixel are
    approximate.

    Parameters
    ----------
    frame : PixelFrame
        Where the pixels lie.
    centre : (float, float)
        The disc's centre (x, y) in the plane, finite.
    radius : float
        The disc's radius, finite and >= 0 (any real number that converts to
        float, such as fractions.Fraction or decimal.Decimal).
    {out_threads}
    exact : bool, optional
        False (the default): the tangent-line rim above.  True: the area of
        each pixel's parallelogram inside the disc over the parallelogram's
        area, within about 1e-14 for any radius, centre and Jacobian (so a
        disc's total is pi r^2): discs smaller than a pixel, circles tangent
        to pixel edges or through corners, sliver pixels and plane units
        near the ends of the double range included.  A pixel of no area
        reads 1 or 0 as its centre lies inside or not.

    {fractions}

    Raises
    ------
    TypeError
        When ``frame`` is not a PixelFrame, a value is not a real number, or
        ``out`` is not a plain numpy float64 or float32 array, or ``threads``
        is not an integer.
    ValueError
        When a value is not finite, the radius is negative, or ``out`` has
        another shape, is read-only, strided or overlaps an input in part, or
        ``threads`` is below 1.
        Nothing is written then.

    Examples
    --------
    >>> frame = PixelFrame.from_affine((1, 4), origin=(0.0, 0.0))
    >>> disc(frame, centre=(0.0, 0.0), radius=2.0).tolist()
    [[1.0, 1.0, 0.5, 0.0]]
    """
    return _render_one(frame, lambda: Disc(centre, radius, exact=exact), out, threads)


@overload
def strut(frame: PixelFrame, *, edges: tuple[Line, Line], length: float,
          out: None = None, threads: int | None = None, exact: bool = False) -> Floats: ...
@overload
def strut(frame: PixelFrame, *, edges: tuple[Line, Line], length: float,
          out: Out, threads: int | None = None, exact: bool = False) -> Out: ...
@documented
def strut(frame: PixelFrame, *, edges: tuple[Line, Line], length: float,
          out: NDArray[Any] | None = None,
          threads: int | None = None, exact: bool = False) -> NDArray[Any]:
    """Fraction of each pixel inside a strut: the band between two edge lines.

    ``edges`` is ``((anchor1, side1), (anchor2, side2))``, two lines given as
    for :func:`half_plane` (sides of any finite non-zero length, scaled to
    unit length first); the band is the covered side of the first edge less
    the covered side of the second, so the second anchor must lie on the
    covered side of the first edge and both sides must face the same way
    (a1*a2 + b1*b2 > 0).  For a band of parallel edges give both the same
    side coefficients.

    Pixels whose centre lies within 2*sigma (plane distance, sigma the
    pixel's scale) of an edge get the fraction as :func:`half_plane` gives
    it; others lie wholly on one side of each edge and get 1 inside the
    band, 0 outside it.  The strut counts only for pixels whose centre
    lies strictly inside the disc of diameter ``length`` about the midpoint
    of the two anchors (``length=math.inf`` for no limit).  That test is on
    the pixel centre alone, so the strut's ends are not anti-aliased: end it
    where another shape covers it.

    Parameters
    ----------
    frame : PixelFrame
        Where the pixels lie.
    edges : ((anchor, side), (anchor, side))
        The two edge lines, each an anchor (x, y) and side coefficients (a, b),
        finite, each side not (0, 0).
    length : float
        The diameter of the limiting disc, >= 0; ``math.inf`` for none.
    {out_threads}
    exact : bool, optional
        False (the default): the closed-form strut above.  True: the area of
        each pixel's parallelogram inside both the band and the limiting disc
        over the parallelogram's area (within about 1e-14): its ends are
        anti-aliased along the limiting circle; the sides are then scaled by a power of two only.

    {fractions}

    Raises
    ------
    TypeError
        When ``frame`` is not a PixelFrame, ``edges`` is not two lines, a
        value is not a real number, ``out`` is not a plain numpy float64 or
        float32 array, or ``threads`` is not an integer.
    ValueError
        When a value is not finite, a side is (0, 0), the edges are in the
        wrong order or face apart, ``length`` is negative, or ``out`` has
        another shape, is read-only, strided or overlaps an input in part, or
        ``threads`` is below 1.
        Nothing is written then.

    Examples
    --------
    >>> frame = PixelFrame.from_affine((1, 4), origin=(-1.5, 0.0))
    >>> band = strut(frame, edges=(((-0.7, 0.0), (1.0, 0.0)),
    ...                            ((0.7, 0.0), (1.0, 0.0))), length=10.0)
    >>> [round(f, 12) for f in band[0].tolist()]
    [0.0, 0.7, 0.7, 0.0]
    """
    return _render_one(frame, lambda: Strut(edges, length, exact=exact), out, threads)




@overload
def ellipse(frame: PixelFrame, *, centre: tuple[float, float], semi_axes: tuple[float, float],
            angle: float = 0.0, exact: bool = True, out: None = None,
            threads: int | None = None) -> Floats: ...
@overload
def ellipse(frame: PixelFrame, *, centre: tuple[float, float], semi_axes: tuple[float, float],
            angle: float = 0.0, exact: bool = True, out: Out,
            threads: int | None = None) -> Out: ...
@documented
def ellipse(frame: PixelFrame, *, centre: tuple[float, float], semi_axes: tuple[float, float],
            angle: float = 0.0, exact: bool = True, out: NDArray[Any] | None = None,
            threads: int | None = None) -> NDArray[Any]:
    """Fraction of each pixel inside an ellipse: a render of
    :class:`lirvek.Ellipse`.

    Parameters
    ----------
    frame : PixelFrame
        Where the pixels lie.
    centre : (float, float)
        The centre (x, y), finite.
    semi_axes : (float, float)
        (a, b), a along ``angle``; finite, > 0.
    angle : float, optional
        Radians counter-clockwise from the x axis to the semi-axis a.
    exact : bool, optional
        True (the default): the exact area.  False: the disc's tangent-line
        rim in the ellipse's coordinates.
    {out_threads}

    {fractions}

    {figure_raises}

    Examples
    --------
    >>> frame = PixelFrame.from_affine((1, 3), origin=(-1.0, 0.0))
    >>> [round(f, 6) for f in ellipse(frame, centre=(0.0, 0.0), semi_axes=(0.5, 0.5))[0].tolist()]
    [0.0, 0.785398, 0.0]
    """
    return _render_one(frame, lambda: Ellipse(centre, semi_axes, angle, exact=exact), out,
                       threads)


@overload
def rectangle(frame: PixelFrame, *, centre: tuple[float, float], size: tuple[float, float],
              angle: float = 0.0, out: None = None, threads: int | None = None) -> Floats: ...
@overload
def rectangle(frame: PixelFrame, *, centre: tuple[float, float], size: tuple[float, float],
              angle: float = 0.0, out: Out, threads: int | None = None) -> Out: ...
@documented
def rectangle(frame: PixelFrame, *, centre: tuple[float, float], size: tuple[float, float],
              angle: float = 0.0, out: NDArray[Any] | None = None,
              threads: int | None = None) -> NDArray[Any]:
    """Fraction of each pixel inside a rectangle, exact: a render of
    :class:`lirvek.Rectangle`.

    Parameters
    ----------
    frame : PixelFrame
        Where the pixels lie.
    centre : (float, float)
        The centre (x, y), finite.
    size : (float, float)
        (w, h), w along ``angle``; finite, > 0.
    angle : float, optional
        Radians counter-clockwise from the x axis to the side w.
    {out_threads}

    {fractions}

    {figure_raises}

    Examples
    --------
    >>> frame = PixelFrame.from_affine((1, 4), origin=(-1.5, 0.0))
    >>> rectangle(frame, centre=(0.0, 0.0), size=(2.5, 1.0)).tolist()
    [[0.25, 1.0, 1.0, 0.25]]
    """
    return _render_one(frame, lambda: Rectangle(centre, size, angle), out, threads)


@overload
def annulus(frame: PixelFrame, *, centre: tuple[float, float], inner: float, outer: float,
            exact: bool = True, out: None = None, threads: int | None = None) -> Floats: ...
@overload
def annulus(frame: PixelFrame, *, centre: tuple[float, float], inner: float, outer: float,
            exact: bool = True, out: Out, threads: int | None = None) -> Out: ...
@documented
def annulus(frame: PixelFrame, *, centre: tuple[float, float], inner: float, outer: float,
            exact: bool = True, out: NDArray[Any] | None = None,
            threads: int | None = None) -> NDArray[Any]:
    """Fraction of each pixel between two circles: a render of
    :class:`lirvek.Annulus`.

    Parameters
    ----------
    frame : PixelFrame
        Where the pixels lie.
    centre : (float, float)
        The common centre (x, y), finite.
    inner, outer : float
        The radii, finite, 0 <= inner < outer.
    exact : bool, optional
        True (the default): the exact areas.  False: the tangent-line rims.
    {out_threads}

    {fractions}

    {figure_raises}

    Examples
    --------
    >>> frame = PixelFrame.from_affine((1, 5), origin=(-2.0, 0.0))
    >>> annulus(frame, centre=(0.0, 0.0), inner=1.0, outer=3.0)[0, 2]
    np.float64(0.0)
    """
    return _render_one(frame, lambda: Annulus(centre, inner, outer, exact=exact), out, threads)


@overload
def segment(frame: PixelFrame, *, start: tuple[float, float], end: tuple[float, float],
            width: float, cap: str = "butt", out: None = None,
            threads: int | None = None) -> Floats: ...
@overload
def segment(frame: PixelFrame, *, start: tuple[float, float], end: tuple[float, float],
            width: float, cap: str = "butt", out: Out, threads: int | None = None) -> Out: ...
@documented
def segment(frame: PixelFrame, *, start: tuple[float, float], end: tuple[float, float],
            width: float, cap: str = "butt", out: NDArray[Any] | None = None,
            threads: int | None = None) -> NDArray[Any]:
    """Fraction of each pixel inside a thick line, exact: a render of
    :class:`lirvek.Segment`.

    Parameters
    ----------
    frame : PixelFrame
        Where the pixels lie.
    start, end : (float, float)
        The end points (x, y), finite and distinct.
    width : float
        The full width, finite, > 0.
    cap : {"butt", "square", "round"}, optional
        The ends: cut at the points, moved out by width/2, or half-discs.
    {out_threads}

    {fractions}

    {figure_raises}

    Examples
    --------
    >>> frame = PixelFrame.from_affine((1, 4), origin=(0.0, 0.0))
    >>> segment(frame, start=(0.5, 0.0), end=(2.5, 0.0), width=0.5).tolist()
    [[0.0, 0.5, 0.5, 0.0]]
    """
    return _render_one(frame, lambda: Segment(start, end, width, cap), out, threads)
