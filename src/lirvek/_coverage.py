"""Per-pixel coverage of a half-plane, a disc and a strut."""

from __future__ import annotations

from typing import Any

import numpy as np
from numpy.typing import ArrayLike, NDArray

import _lirvek

from . import _checks, _pixels
from ._frame import PixelFrame

Point = tuple[float, float]
Line = tuple[Point, Point]  # (anchor (x0, y0), side coefficients (a, b))


def _frame(frame: Any) -> PixelFrame:
    if not isinstance(frame, PixelFrame):
        raise TypeError(f"frame: expected a PixelFrame, got {type(frame).__name__}")
    return frame


def _filled(out: Any, frame: PixelFrame,
            lines: dict[str, np.ndarray] | None = None) -> np.ndarray:
    """The checked float64 result array.  It may be exactly one of the
    frame's or the lines' arrays, since the kernels read all of a pixel's
    inputs before they write its result."""
    result = _checks.output(out, frame.shape, np.float64)
    if out is not None:
        spans = _pixels.input_spans(frame)
        spans.update((name, _checks.span(arr)) for name, arr in (lines or {}).items())
        _checks.check_overlap(result, spans, alias_ok=True)
    return result


def half_plane(frame: PixelFrame, *, anchor: tuple[ArrayLike, ArrayLike],
               side: tuple[ArrayLike, ArrayLike],
               out: NDArray[np.float64] | None = None) -> NDArray[np.float64]:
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
        A writable C-contiguous float64 array of the frame's shape to
        fill; it may be exactly one of the frame's arrays or of the anchor
        arrays, but must not overlap one in part.

    Returns
    -------
    numpy.ndarray
        The fractions, float64 of the frame's shape: ``out`` when given.

    Raises
    ------
    TypeError
        When ``frame`` is not a PixelFrame, a value is not made of real
        numbers, or ``out`` is not a plain numpy float64 array.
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
    frame = _frame(frame)
    x0, y0 = _checks.pair("anchor", anchor, "(x0, y0)")
    a, b = _checks.pair("side", side, "(a, b) of side coefficients")
    given = {"anchor[0]": x0, "anchor[1]": y0, "side[0]": a, "side[1]": b}
    # A number is checked finite at once; arrays are checked below.
    checked = {name: _checks.number_or_array(name, value) for name, value in given.items()}
    n_x0, n_y0, n_a, n_b = checked.values()
    if (isinstance(n_x0, float) and isinstance(n_y0, float)
            and isinstance(n_a, float) and isinstance(n_b, float)):
        # Numbers only: the single-line form of the raw function, which
        # Python floats select.
        unit_a, unit_b = _checks.side("side", (n_a, n_b))
        result = _filled(out, frame)
        for band, p in _pixels.bands(frame):
            part = result[band]
            _lirvek.pixel_frac(n_x0, n_y0, unit_a, unit_b,
                               p.x, p.y, p.u, p.v, p.dxdu, p.dxdv, p.dydu, p.dydv,
                               _checks.address(part), part.size)
        return result

    lines = {name: _checks.float64_array(name, value, frame.shape)
             for name, value in checked.items()}
    for name, arr in lines.items():
        _checks.finite(name, arr)
    side_a, side_b = lines.pop("side[0]"), lines.pop("side[1]")
    zero = (side_a == 0) & (side_b == 0)
    if zero.any():
        j, k = (int(i) for i in np.unravel_index(int(np.argmax(zero)), zero.shape))
        raise ValueError("side: expected side coefficients (a, b) not both zero, "
                         f"got (0, 0) at pixel (row {j}, column {k})")
    unit_sides = _checks.unit_sides(side_a, side_b)  # new arrays
    result = _filled(out, frame, lines)
    # Addresses only (ints): the per-pixel-line form.  These names hold the
    # arrays until the calls return.
    per_pixel = (lines["anchor[0]"], lines["anchor[1]"], *unit_sides)
    for band, p in _pixels.bands(frame):
        part = result[band]
        at_x0, at_y0, at_a, at_b = (_checks.address(arr[band]) for arr in per_pixel)
        _lirvek.pixel_frac(at_x0, at_y0, at_a, at_b, p.x, p.y, p.u, p.v, p.dxdu, p.dxdv, p.dydu, p.dydv,
                           _checks.address(part), part.size)
    return result


def disc(frame: PixelFrame, *, centre: tuple[float, float], radius: float,
         out: NDArray[np.float64] | None = None) -> NDArray[np.float64]:
    """Fraction of each pixel inside the disc of ``centre`` (x, y) and ``radius``.

    Pixels near the rim get the exact fraction on the disc's side of the
    circle's tangent at the rim point nearest the pixel centre; pixels
    farther inside or outside get 1 or 0.  The tangent line is off the true
    rim by at most about 0.12*sigma/r of a pixel for a pixel of scale sigma
    (its Jacobian's largest singular value) on a disc of radius r, and the
    errors do not cancel: every disc's total comes out about pi/12 pixel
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
        A writable C-contiguous float64 array of the frame's shape to
        fill; it may be exactly one of the frame's arrays, but must not
        overlap one in part.

    Returns
    -------
    numpy.ndarray
        The fractions, float64 of the frame's shape: ``out`` when given.

    Raises
    ------
    TypeError
        When ``frame`` is not a PixelFrame, a value is not a real number, or
        ``out`` is not a plain numpy float64 array.
    ValueError
        When a value is not finite, the radius is negative, or ``out`` has
        another shape, is read-only, strided or overlaps an input in part.
        Nothing is written then.

    Examples
    --------
    >>> frame = PixelFrame.from_affine((1, 4), origin=(0.0, 0.0))
    >>> disc(frame, centre=(0.0, 0.0), radius=2.0).tolist()
    [[1.0, 1.0, 0.5, 0.0]]
    """
    frame = _frame(frame)
    cx, cy = _checks.point("centre", centre)
    r = _checks.real_number("radius", radius, minimum=0.0)
    result = _filled(out, frame)
    for band, p in _pixels.bands(frame):
        part = result[band]
        _lirvek.enclosed_circle(p.u, p.v, p.x, p.y, cx, cy, r, p.dxdu, p.dxdv, p.dydu, p.dydv,
                                _checks.address(part), part.size)
    return result


def _edge(name: str, value: Any) -> tuple[float, float, float, float]:
    anchor, side = _checks.pair(name, value, "(anchor, side) of the edge line")
    x, y = _checks.point(f"{name} anchor", anchor)
    a, b = _checks.side(f"{name} side", side)
    return x, y, a, b


def strut(frame: PixelFrame, *, edges: tuple[Line, Line], length: float,
          out: NDArray[np.float64] | None = None) -> NDArray[np.float64]:
    """Fraction of each pixel inside a strut: the band between two edge lines.

    ``edges`` is ``((anchor1, side1), (anchor2, side2))``, two lines given as
    for :func:`half_plane` (sides of any finite non-zero length, scaled to
    unit length first); the band is the covered side of the first edge less
    the covered side of the second, so the second anchor must lie on the
    covered side of the first edge and both sides must face the same way
    (a1*a2 + b1*b2 > 0).  For a band of parallel edges give both the same
    side coefficients.

    Only pixels whose centre lies within 2*sigma (plane distance, sigma the
    pixel's scale) of an edge get the exact fraction; others get 0, so the
    inside of a band wider than 4*sigma reads 0: a strut is for thin
    features such as vanes.  The strut counts only for pixels whose centre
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
        A writable C-contiguous float64 array of the frame's shape to
        fill; it may be exactly one of the frame's arrays, but must not
        overlap one in part.

    Returns
    -------
    numpy.ndarray
        The fractions, float64 of the frame's shape: ``out`` when given.

    Raises
    ------
    TypeError
        When ``frame`` is not a PixelFrame, ``edges`` is not two lines, a
        value is not a real number, or ``out`` is not a plain numpy float64
        array.
    ValueError
        When a value is not finite, a side is (0, 0), the edges are in the
        wrong order or face apart, ``length`` is negative, or ``out`` has
        another shape, is read-only, strided or overlaps an input in part.
        Nothing is written then.

    Examples
    --------
    >>> frame = PixelFrame.from_affine((1, 4), origin=(-1.5, 0.0))
    >>> band = strut(frame, edges=(((-0.7, 0.0), (1.0, 0.0)),
    ...                            ((0.7, 0.0), (1.0, 0.0))), length=10.0)
    >>> [round(f, 12) for f in band[0].tolist()]
    [0.0, 0.7, 0.7, 0.0]
    """
    frame = _frame(frame)
    first, second = _checks.pair("edges", edges, "(first edge, second edge)")
    x1, y1, a1, b1 = _edge("edges[0]", first)
    x2, y2, a2, b2 = _edge("edges[1]", second)
    if not a1 * (x2 - x1) - b1 * (y2 - y1) > 0:
        raise ValueError("edges: expected the second edge's anchor on the covered side "
                         "of the first edge (a1*(x2 - x1) - b1*(y2 - y1) > 0); "
                         "swap the edges")
    if not a1 * a2 + b1 * b2 > 0:
        raise ValueError("edges: expected both edges' sides to face the same way "
                         "(a1*a2 + b1*b2 > 0)")
    limit = _checks.real_number("length", length, minimum=0.0, allow_inf=True)
    result = _filled(out, frame)
    for band, p in _pixels.bands(frame):
        part = result[band]
        _lirvek.enclosed_strut(p.u, p.v, p.x, p.y, limit, x1, y1, a1, b1, x2, y2, a2, b2,
                               p.dxdu, p.dxdv, p.dydu, p.dydv, _checks.address(part), part.size)
    return result
