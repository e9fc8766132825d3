"""A frame's pixels as the raw kernels take them, band of rows by band.

This is the one place where a frame becomes arrays for `_lirvek`.  The
addresses passed on are taken from the arrays yielded here, which live until
the call returns; nothing keeps them.
"""

from __future__ import annotations

from collections.abc import Iterator
from typing import NamedTuple

from . import _checks
from ._frame import COMPONENTS, PixelFrame

# Affine components are generated this many pixels at a time: a band's
# arrays (128 KiB each; u and the Jacobian's are made once per call, v, x
# and y per band) stay in a core's cache while the kernel reads them, and a
# call needs no memory beyond `out` worth mentioning.
BAND_PIXELS = 1 << 14


class Addresses(NamedTuple):
    """Where the components of a band of pixels lie in memory."""

    u: int
    v: int
    x: int
    y: int
    dxdu: int
    dxdv: int
    dydu: int
    dydv: int


def bands(frame: PixelFrame) -> Iterator[tuple[slice, Addresses]]:
    """(rows, the addresses of those rows' eight components), covering the frame.

    The arrays behind the addresses live while the generator waits at its
    yield, so call the kernel in the loop's body.  Affine frames, which
    cannot fail once made, come in small bands; the other kinds in one
    band, so that anything an evaluation refuses (or any copy of a strided
    window) comes before the first result is written.
    """
    rows, cols = frame.shape
    if rows == 0 or cols == 0:
        return
    step = max(1, BAND_PIXELS // cols) if frame.kind == "affine" else rows
    for band, arrays in frame._bands(step):
        yield band, Addresses(*(_checks.address(a) for a in arrays))
        del arrays


def input_spans(frame: PixelFrame) -> dict[str, tuple[int, int]]:
    """Byte ranges of the frame's memory that the kernels read as they write:
    an arrays frame's own contiguous arrays (generated bands and copies of
    strided windows are fresh memory)."""
    if frame.kind != "arrays":
        return {}
    return {f"frame.{name}": _checks.span(arr)
            for name, arr in zip(COMPONENTS, frame._description()[3])
            if arr.flags.c_contiguous}
