"""Per-pixel coverage of a half-plane, a disc and a strut: each a render of
one shape on the engine."""

from __future__ import annotations

from typing import Any

import numpy as np
from numpy.typing import ArrayLike, NDArray

from . import _render
from ._frame import PixelFrame
from ._shapes import Disc, HalfPlane, Line, Shape, Strut


def _render_one(frame: Any, make: Any, out: Any, threads: Any) -> NDArray[Any]:
    frame = _render.frame_arg(frame)
    shape: Shape = make()
    return _render.render(shape, frame, out=out, threads=threads)


def half_plane(frame: PixelFrame, *, anchor: tuple[ArrayLike, ArrayLike],
               side: tuple[ArrayLike, ArrayLike], out: NDArray[Any] | None = None,
               threads: int | None = None) -> NDArray[Any]:
    """Fraction of each pixel on the covered side of a line.

    The line passes through ``anchor`` = (x0, y0) and its covered side is
    a*(X - x0) - b*(Y - y0) > 0 for ``side`` = (a, b) (note the minus sign
    before b); (a, b) need not have unit length.  Each of x0, y0, a and b is
    a number, for one line over the whole image, or an array of the frame's
    shape (or broadcastable to it), for one line per pixel; numbers among
    arrays are then expanded, so pass all four as float64 arrays of the
    frame's shape to avoid that copy.  This is
    ``render(HalfPlane(anchor, side), frame, out=out, threads=threads)``.

    Returns a float64 array of the frame's shape, or ``out`` when given:
    float64 or float32 (rounded once), a :class:`numpy.memmap` too; it may
    be one of the frame's arrays or of the line arrays, but must not overlap
    one in part.  ``threads`` as for :func:`lirvek.render` (default: the
    cores this process may use).

    >>> frame = PixelFrame.from_affine((1, 3), origin=(-1.0, 0.0))
    >>> half_plane(frame, anchor=(0.25, 0.0), side=(-1.0, 0.0)).tolist()
    [[1.0, 0.75, 0.0]]
    """
    return _render_one(frame, lambda: HalfPlane(anchor, side), out, threads)


def disc(frame: PixelFrame, *, centre: tuple[float, float], radius: float,
         out: NDArray[Any] | None = None, threads: int | None = None) -> NDArray[Any]:
    """Fraction of each pixel inside the disc of ``centre`` (x, y) and ``radius``.

    Pixels near the rim get the exact fraction on the disc's side of the
    circle's tangent at the rim point nearest the pixel centre, which is
    close to the true fraction when the radius is large next to the pixel.
    ``radius`` must be >= 0.  This is
    ``render(Disc(centre, radius), frame, out=out, threads=threads)``.

    Returns a float64 array of the frame's shape, or ``out`` (as for
    :func:`half_plane`).

    >>> frame = PixelFrame.from_affine((1, 4), origin=(0.0, 0.0))
    >>> disc(frame, centre=(0.0, 0.0), radius=2.0).tolist()
    [[1.0, 1.0, 0.5, 0.0]]
    """
    return _render_one(frame, lambda: Disc(centre, radius), out, threads)


def strut(frame: PixelFrame, *, edges: tuple[Line, Line], length: float,
          out: NDArray[Any] | None = None, threads: int | None = None) -> NDArray[Any]:
    """Fraction of each pixel inside a strut: the band between two edge lines.

    ``edges`` is ``((anchor1, side1), (anchor2, side2))``, two lines given as
    for :func:`half_plane`; the band is the covered side of the first edge
    less the covered side of the second, so the second anchor must lie on
    the covered side of the first edge and both sides must face the same
    way (a1*a2 + b1*b2 > 0).  For a band of parallel edges give both the
    same side coefficients.

    The strut counts only for pixels whose centre lies strictly inside the
    disc of diameter ``length`` about the midpoint of the two anchors
    (``length=math.inf`` for no limit).  That test is on the pixel centre
    alone, so the strut's ends are not anti-aliased: end it where another
    shape covers it.  This is
    ``render(Strut(edges, length), frame, out=out, threads=threads)``.

    Returns a float64 array of the frame's shape, or ``out`` (as for
    :func:`half_plane`).

    >>> frame = PixelFrame.from_affine((1, 4), origin=(-1.5, 0.0))
    >>> band = strut(frame, edges=(((-0.7, 0.0), (1.0, 0.0)),
    ...                            ((0.7, 0.0), (1.0, 0.0))), length=10.0)
    >>> [round(f, 12) for f in band[0].tolist()]
    [0.0, 0.7, 0.7, 0.0]
    """
    return _render_one(frame, lambda: Strut(edges, length), out, threads)
