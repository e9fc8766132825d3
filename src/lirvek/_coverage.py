"""Per-pixel coverage of a half-plane, a disc and a strut: each a render of
one shape on the engine."""

from __future__ import annotations

from typing import Any, TypeVar, overload

import numpy as np
from numpy.typing import ArrayLike, NDArray

from . import _render
from ._frame import PixelFrame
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

    Returns
    -------
    numpy.ndarray
        The fractions, float64 of the frame's shape, or ``out``.
        The same bits whatever the thread count.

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
    out : numpy.ndarray, optional
        A writable C-contiguous float64 or float32 array (each value
        rounded once), a :class:`numpy.memmap` too, of the frame's shape to
        fill; it may be exactly one of the frame's arrays, but must not
        overlap one in part.
    threads : int, optional
        Worker threads (the default: the cores this process may use; 1: none).
    exact : bool, optional
        False (the default): the tangent-line rim above.  True: the area of
        each pixel's parallelogram inside the disc over the parallelogram's
        area, within about 1e-14 for any radius, centre and Jacobian (so a
        disc's total is pi r^2): discs smaller than a pixel, circles tangent
        to pixel edges or through corners, sliver pixels and plane units
        near the ends of the double range included.  A pixel of no area
        reads 1 or 0 as its centre lies inside or not.

    Returns
    -------
    numpy.ndarray
        The fractions, float64 of the frame's shape, or ``out``.
        The same bits whatever the thread count.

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
    out : numpy.ndarray, optional
        A writable C-contiguous float64 or float32 array (each value
        rounded once), a :class:`numpy.memmap` too, of the frame's shape to
        fill; it may be exactly one of the frame's arrays, but must not
        overlap one in part.
    threads : int, optional
        Worker threads (the default: the cores this process may use; 1: none).
    exact : bool, optional
        False (the default): the closed-form strut above.  True: the area of
        each pixel's parallelogram inside both the band and the limiting disc
        over the parallelogram's area (within about 1e-14): its ends are
        anti-aliased along the limiting circle; the sides are then scaled by a power of two only.

    Returns
    -------
    numpy.ndarray
        The fractions, float64 of the frame's shape, or ``out``.
        The same bits whatever the thread count.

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
