"""lirvek.render: a shape on a frame, tile by tile on the native engine."""

from __future__ import annotations

import ctypes
import errno
import mmap
import operator
import os
import sys
from collections.abc import Callable
from typing import Any, TypeVar, overload

import numpy as np
from numpy.typing import NDArray

from . import _checks, _engine, _frame_mapping, _frame_values
from ._frame import PixelFrame
from ._frame_input import COMPONENTS
from ._shapes import Code, Instruction, Shape, program

# out, when given, is what comes back (float64 or float32).
Out = TypeVar("Out", bound=NDArray[Any])

# Each worker thread gets at least this many tiles (starting one costs
# about as much as a few tiles take), so small images use fewer threads:
# the engine's count, which chooses the tiles from the program's leaves.
TILES_PER_WORKER = _engine.TILES_PER_WORKER
# Mapping frames are evaluated in bands of rows of about this many pixels
# (numpy's temporaries then stay in cache), each by the worker thread that
# renders it.
MAPPING_BLOCK_PIXELS = 1 << 13
_GIL_ENABLED = getattr(sys, "_is_gil_enabled", lambda: True)()
# New images of this many bytes or more take their memory from the
# engine's pool of released ones (smaller ones, malloc's own).
POOLED_BYTES = 1 << 20
# A memory-mapped out that writes through to its file is written in bands
# of about this many bytes, each band's pages then let go from this process
# (the file keeps them), so that its resident memory stays small whatever
# the image's size.
MEMMAP_BAND_BYTES = 64 << 20
# posix_fallocate's errors that say the file system cannot reserve blocks
# at all (the image is then written unreserved), not that it has no room.
_UNRESERVABLE = {errno.EOPNOTSUPP, errno.EINVAL, errno.ENODEV, errno.ESPIPE}
# The engine counts threads in a signed 64-bit integer; any count beyond
# the tiles gives the same bits as the tiles' count.
MAX_THREADS = (1 << 63) - 1


def threads_count(threads: Any, pixels: int | None = None) -> int:
    """`threads` checked: None for the cores this process may use (one for
    an image of `pixels` too small to give a second worker its tiles)."""
    if threads is None:
        rows, cols = _engine.TILE  # the engine's default tile
        if pixels is not None and pixels <= rows * cols * TILES_PER_WORKER:
            return 1
        return os.process_cpu_count() or 1
    if isinstance(threads, bool):
        raise TypeError("threads: expected an integer >= 1 or None, got a bool")
    try:
        count = operator.index(threads)
    except TypeError:
        raise TypeError(f"threads: expected an integer >= 1 or None, got {threads!r:.60}") from None
    if not 1 <= count <= MAX_THREADS:
        raise ValueError(f"threads: expected an integer from 1 to 2**63 - 1 or None, "
                         f"got {count}")
    return count


def frame_arg(frame: Any) -> PixelFrame:
    if not isinstance(frame, PixelFrame):
        raise TypeError(f"frame: expected a PixelFrame, got {type(frame).__name__}")
    return frame


def image_out(out: Any, shape: tuple[int, int]) -> tuple[NDArray[Any], bool]:
    """`out` checked, or a new float64 array: a float64 or float32 image,
    and whether it is new memory none of whose pages were touched yet.

    A new image of POOLED_BYTES or more comes from the engine's pool: the
    memory of such images that were let go, kept for the next (a fresh
    page costs a zeroing by the system on first write)."""
    if out is None and shape[0] * shape[1] * 8 >= POOLED_BYTES:
        image, fresh = _engine.new_image(*shape)
        return image, fresh
    return _checks.output(out, shape, (np.float64, np.float32)), out is None


def _inputs(frame: PixelFrame, code: Code) -> list[tuple[str, np.ndarray]]:
    """The arrays the engine reads while it writes: an arrays frame's
    components and the leaves' per-pixel arrays."""
    kind, _, _, data = frame._description()
    found = list(zip((f"frame.{name}" for name in COMPONENTS), data)) if kind == "arrays" else []
    return found + code.inputs


def check_overlap(out: np.ndarray, inputs: list[tuple[str, np.ndarray]]) -> None:
    """`out` may be exactly an input (each pixel's inputs are read before its
    value is written) but must not overlap one otherwise."""
    for name, arr in inputs:
        same = (arr.ctypes.data == out.ctypes.data and arr.shape == out.shape
                and arr.strides == out.strides and arr.dtype == out.dtype)
        if not same and np.may_share_memory(arr, out):
            raise ValueError(f"out: overlaps {name} in part; it may be the very "
                             f"same memory as {name}, or separate from it")


def _band(code: list[Instruction], rows: slice) -> list[Instruction]:
    """The program with its leaves' per-pixel arrays cut to a band of rows."""
    return [(ins[0], ins[1], ins[2], tuple(a[rows] for a in ins[3])) if ins[0] == "leaf"
            else ins for ins in code]


def _file_position(out: np.ndarray) -> tuple[str, int] | None:
    """The file `out` maps and where its first byte lies in it, when what is
    written to it goes to the file: a numpy.memmap of mode "r+" or "w+" (a
    shared mapping).  None for any other array: one of mode "c" maps the
    file copy-on-write, so its written pages hold the only copy."""
    if not isinstance(out, np.memmap) or out.mode not in ("r+", "w+") or not out.filename:
        return None
    mapped: Any = out
    while isinstance(mapped, np.ndarray):
        mapped = mapped.base
    if not isinstance(mapped, mmap.mmap):
        return None
    start = np.frombuffer(mapped, np.uint8, count=0).ctypes.data
    first = out.offset - out.offset % mmap.ALLOCATIONGRANULARITY  # where numpy mapped from
    return out.filename, first + out.ctypes.data - start


def _reserve(out: np.ndarray, filename: str, position: int) -> None:
    """Has the file system give the file its blocks for every byte `out`
    writes, so that writing cannot meet a full disk (a SIGBUS, which ends
    the interpreter); raises OSError naming `out` when they cannot be had."""
    if not hasattr(os, "posix_fallocate"):  # not every system has it
        return
    try:
        fd = os.open(filename, os.O_RDWR | getattr(os, "O_CLOEXEC", 0))
    except OSError:
        return  # the file is no longer there under its name: written as it is
    try:
        os.posix_fallocate(fd, position, out.nbytes)
    except OSError as e:
        if e.errno in _UNRESERVABLE:
            return
        raise OSError(e.errno, f"out: the memmap's file {filename!r} has no room for the "
                               f"{out.nbytes} bytes to be written ({e.strerror}); nothing "
                               f"was written") from None
    finally:
        os.close(fd)


class _Pages:
    """Lets go of the written pages of an array that maps a file shared
    (madvise DONTNEED): the file holds what was written, so a later read
    maps it in again.  Only for such arrays: on a private mapping it would
    throw away what was written."""

    def __init__(self) -> None:
        self.page = mmap.PAGESIZE
        self.madvise: Callable[..., int] | None
        try:
            self.madvise = ctypes.CDLL(None, use_errno=True).madvise
            self.madvise.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
        except (OSError, AttributeError):
            self.madvise = None

    def release(self, part: np.ndarray) -> None:
        if self.madvise is None or not hasattr(mmap, "MADV_DONTNEED"):
            return
        start = -(-part.ctypes.data // self.page) * self.page  # whole pages within
        stop = (part.ctypes.data + part.nbytes) // self.page * self.page
        if stop > start:
            self.madvise(start, stop - start, mmap.MADV_DONTNEED)


_pages = _Pages()


def run(code: list[Instruction], frame: PixelFrame, out: np.ndarray, threads: int,
        tile: tuple[int, int] | None = None, *, fresh: bool = False) -> None:
    """Evaluate a checked program on every pixel of `frame` into `out`, in
    tiles of `tile` (rows, columns), by default those the engine chooses for
    the program's leaves.  `fresh`: `out` was just made and none of its
    pages touched yet (written through the caches then, unless it is far
    larger than they are).  A memmap that writes through to its file has the
    file's blocks reserved first, and is written in bands whose pages are
    let go once written."""
    rows, cols = frame.shape
    mapped = _file_position(out)
    if mapped is None or out.nbytes == 0:
        _run(code, frame, out, threads, tile, fresh)
        return
    _reserve(out, *mapped)
    if rows > 1 and out.nbytes > MEMMAP_BAND_BYTES:
        step = max(1, MEMMAP_BAND_BYTES // max(1, out[0].nbytes))
        if frame.kind == "polynomial":
            _frame_values.check_polynomial(frame)  # before the first band is written
        for start in range(0, rows, step):
            band = slice(start, min(rows, start + step))
            part = out[band]
            _run(_band(code, band), frame[band, :], part, threads, tile, fresh)
            _pages.release(part)
        return
    _run(code, frame, out, threads, tile, fresh)


def _run(code: list[Instruction], frame: PixelFrame, out: np.ndarray, threads: int,
         tile: tuple[int, int] | None, fresh: bool) -> None:
    kind, shape, offset, data = frame._description()
    rows, cols = shape
    if rows == 0 or cols == 0:
        return
    if kind != "mapping":
        if kind == "polynomial":
            _frame_values.check_polynomial(frame)
        _engine.render(code, (kind, shape, offset, data), out, threads, tile=tile,
                       tiles_per_worker=TILES_PER_WORKER, fresh=fresh)
        return
    # The engine's workers call the mapping band by band and read what it
    # returns.  Under the interpreter lock only one calls it at a time: a
    # second worker renders a band while the first calls the next, and more
    # would only queue for the lock.
    if _GIL_ENABLED:
        threads = min(threads, 2)
    description = _frame_mapping.description(frame, max(1, MAPPING_BLOCK_PIXELS // cols))
    _engine.render(code, description, out, threads, tile=tile,
                   tiles_per_worker=TILES_PER_WORKER, fresh=fresh)


@overload
def render(shape: Shape, frame: PixelFrame, *, out: None = None,
           threads: int | None = None) -> NDArray[np.float64]: ...
@overload
def render(shape: Shape, frame: PixelFrame, *, out: Out,
           threads: int | None = None) -> Out: ...
def render(shape: Shape, frame: PixelFrame, *, out: NDArray[Any] | None = None,
           threads: int | None = None) -> NDArray[Any]:
    """Evaluate a shape on every pixel of a frame, in one pass.

    The whole expression runs per tile of pixels in cache, on ``threads``
    threads with the interpreter lock released, and each pixel of ``out`` is
    written once.  The values are bit for bit those of the same arithmetic
    done with numpy float64 on the separate coverages, whatever the thread
    count.

    Parameters
    ----------
    shape : Shape
        A :class:`HalfPlane`, :class:`Disc`, :class:`Strut`,
        :class:`Polygon` or arithmetic on them.
    frame : PixelFrame
        Where the pixels lie.  A mapping frame's functions are called band
        of rows by band from the worker threads (several at once on a
        free-threaded interpreter, see :meth:`PixelFrame.from_mapping`).
    out : numpy.ndarray, optional
        A writable C-contiguous array of the frame's shape, float64
        or float32 (each value the float64 result rounded once), possibly a
        :class:`numpy.memmap`, so that an image larger than memory is written
        to disk tile by tile.  A memmap that writes to its file (mode "r+"
        or "w+") has the file's blocks reserved first and its pages let go
        band by band once written; a copy-on-write one (mode "c") keeps
        its written pages in memory.  It may be exactly one of the frame's
        or the leaves' arrays, but must not overlap one in part.
    threads : int, optional
        Worker threads; the default is the number of cores this process may
        use (:func:`os.process_cpu_count`), 1 uses none.

    Returns
    -------
    numpy.ndarray
        ``out``, or a new float64 array of the frame's shape.  A new
        array of 1 MiB or more holds memory from the engine's pool: that
        of such arrays let go before (a few, up to 256 MiB, are kept for
        the next), whose pages need no zeroing by the system again.

    Raises
    ------
    TypeError, ValueError
        Naming the argument at fault, before anything is written.  A
        mapping that returns bad values, or an arrays frame whose arrays
        were given NaN or infinities after it was made, raises when the
        engine reads them; other rows may be written by then.
    OSError
        When the file behind a memmap ``out`` cannot get the blocks it
        would be written to (a full file system), before anything is
        written.
    KeyboardInterrupt
        On Ctrl-C (or whatever a signal handler raises) while the engine
        runs, within a few milliseconds; what ``out`` holds is then
        unspecified.

    Examples
    --------
    >>> import lirvek
    >>> frame = lirvek.PixelFrame.from_affine((1, 4), origin=(0.0, 0.0))
    >>> aperture = lirvek.Disc((0.0, 0.0), 2.0) - 0.5 * lirvek.Disc((0.0, 0.0), 1.0)
    >>> lirvek.render(aperture, frame, threads=1).tolist()
    [[0.5, 0.75, 0.5, 0.0]]
    """
    if not isinstance(shape, Shape):
        what, hint = type(shape).__name__, ""
        if hasattr(shape, "__geo_interface__") or isinstance(shape, dict):
            what = f"{type(shape).__module__.split('.')[0]}.{what}"  # not lirvek's Polygon
            hint = "; a polygonal geometry is drawn as lirvek.Polygon(geometry)"
        raise TypeError(f"shape: expected a lirvek shape (Disc, HalfPlane, Strut, Polygon or "
                        f"arithmetic on them), got {what}{hint}")
    frame = frame_arg(frame)
    count = threads_count(threads, frame.size)
    code = program(shape, frame.shape)
    result, fresh = image_out(out, frame.shape)
    if out is not None:
        check_overlap(result, _inputs(frame, code))
    run(code, frame, result, count, fresh=fresh)
    return result
