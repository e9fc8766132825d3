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
    before b); (a, b) need not have unit length.  Each of x0, y0, a and b is
    a number, for one line over the whole image, or an array of the frame's
    shape (or broadcastable to it), for one line per pixel; numbers among
    arrays are then expanded, so pass all four as float64 arrays of the
    frame's shape to avoid that copy.

    Returns a float64 array of the frame's shape, ``out`` when given (it may
    be one of the frame's arrays or of the line arrays, but must not overlap
    one in part).

    >>> frame = PixelFrame.from_affine((1, 3), origin=(-1.0, 0.0))
    >>> half_plane(frame, anchor=(0.25, 0.0), side=(-1.0, 0.0)).tolist()
    [[1.0, 0.75, 0.0]]
    """
    frame = _frame(frame)
    x0, y0 = _checks.pair("anchor", anchor, "(x0, y0)")
    a, b = _checks.pair("side", side, "(a, b) of side coefficients")
    given = {"anchor[0]": x0, "anchor[1]": y0, "side[0]": a, "side[1]": b}
    checked = {name: _checks.as_real(name, value) for name, value in given.items()}
    for name, arr in checked.items():
        if arr.ndim == 0:
            _checks.real_number(name, arr)  # numbers must be finite
    if all(arr.ndim == 0 for arr in checked.values()):
        _checks.side("side", (checked["side[0]"], checked["side[1]"]))
        result = _filled(out, frame)
        # Python floats select the single-line form of the raw function.
        line = [float(checked[name]) for name in given]
        for band, (u, v, x, y, *jacobian) in _pixels.bands(frame):
            part = result[band]
            _lirvek.pixel_frac(*line, *map(_checks.address, (x, y, u, v, *jacobian)),
                               _checks.address(part), part.size)
        return result

    lines = {name: _checks.float64_array(name, arr, frame.shape)
             for name, arr in checked.items()}
    result = _filled(out, frame, lines)
    # Addresses only (ints): the per-pixel-line form.  `lines` holds the
    # arrays until the call returns.
    for band, (u, v, x, y, *jacobian) in _pixels.bands(frame):
        part = result[band]
        _lirvek.pixel_frac(*(_checks.address(arr[band]) for arr in lines.values()),
                           *map(_checks.address, (x, y, u, v, *jacobian)),
                           _checks.address(part), part.size)
    return result


def disc(frame: PixelFrame, *, centre: tuple[float, float], radius: float,
         out: NDArray[np.float64] | None = None) -> NDArray[np.float64]:
    """Fraction of each pixel inside the disc of ``centre`` (x, y) and ``radius``.

    Pixels near the rim get the exact fraction on the disc's side of the
    circle's tangent at the rim point nearest the pixel centre, which is
    close to the true fraction when the radius is large next to the pixel.
    ``radius`` must be >= 0.

    Returns a float64 array of the frame's shape, ``out`` when given (it may
    be one of the frame's arrays, but must not overlap one in part).

    >>> frame = PixelFrame.from_affine((1, 4), origin=(0.0, 0.0))
    >>> disc(frame, centre=(0.0, 0.0), radius=2.0).tolist()
    [[1.0, 1.0, 0.5, 0.0]]
    """
    frame = _frame(frame)
    cx, cy = _checks.point("centre", centre)
    r = _checks.real_number("radius", radius, minimum=0.0)
    result = _filled(out, frame)
    for band, (u, v, x, y, *jacobian) in _pixels.bands(frame):
        part = result[band]
        _lirvek.enclosed_circle(*map(_checks.address, (u, v, x, y)), cx, cy, r,
                                *map(_checks.address, jacobian),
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
    for :func:`half_plane`; the band is the covered side of the first edge
    less the covered side of the second, so the second anchor must lie on
    the covered side of the first edge and both sides must face the same
    way (a1*a2 + b1*b2 > 0).  For a band of parallel edges give both the
    same side coefficients.

    The strut counts only for pixels whose centre lies strictly inside the
    disc of diameter ``length`` about the midpoint of the two anchors
    (``length=math.inf`` for no limit).  That test is on the pixel centre
    alone, so the strut's ends are not anti-aliased: end it where another
    shape covers it.

    Returns a float64 array of the frame's shape, ``out`` when given (it may
    be one of the frame's arrays, but must not overlap one in part).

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
    for band, (u, v, x, y, *jacobian) in _pixels.bands(frame):
        part = result[band]
        _lirvek.enclosed_strut(*map(_checks.address, (u, v, x, y)),
                               limit, x1, y1, a1, b1, x2, y2, a2, b2,
                               *map(_checks.address, jacobian),
                               _checks.address(part), part.size)
    return result
