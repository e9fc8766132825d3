"""The docstring sections many public functions share, written once.

A docstring names one with a line holding only ``{name}``; `documented`
puts the text there at that line's indentation, so each reads in full in
help() and in the reference.
"""

from __future__ import annotations

import re
import textwrap
from collections.abc import Callable
from typing import Any, TypeVar

SECTIONS = {
    # The parameters of the single-machine renders.
    "out_threads": """\
out : numpy.ndarray, optional
    A writable C-contiguous float64 or float32 array (each value
    rounded once), a :class:`numpy.memmap` too, of the frame's shape to
    fill; it may be exactly one of the frame's arrays, but must not
    overlap one in part.
threads : int, optional
    Worker threads (the default: the cores this process may use; 1: none).
""",
    "fractions": """\
Returns
-------
numpy.ndarray
    The fractions, float64 of the frame's shape, or ``out``.
    The same bits whatever the thread count.
""",
    # What the shapes drawn from a centre share beyond their own values.
    "figure_raises": """\
Raises
------
TypeError
    When ``frame`` is not a PixelFrame, a value is not a real number,
    ``out`` is not a plain numpy float64 or float32 array, or
    ``threads`` is not an integer.
ValueError
    When a value is not finite or out of its range (named), or ``out``
    has another shape, is read-only, strided or overlaps an input in
    part, or ``threads`` is below 1.  Nothing is written then.
""",
    # The dask forms.
    "chunks": """\
chunks : int, tuple, str or None
    The result's chunking, as :func:`dask.array.from_array` takes it
    (``4096``, ``(2048, 8192)``, ``"auto"``, explicit block sizes);
    None: dask's ``"auto"``, or an :class:`ArraysFrame`'s own chunks.
""",
    "lazy_fractions": """\
Returns
-------
dask.array.Array
    Lazy float64 coverages of the frame's shape; each chunk holds the
    bits of the same pixels of the single-machine result.
""",
    "lazy_raises": """\
Raises
------
TypeError, ValueError
    As the single-machine function does, naming the argument, when the
    array is made (per-pixel values: when a chunk reads them); and for
    ``chunks`` that do not chunk the frame's shape.
""",
}

F = TypeVar("F", bound=Callable[..., Any])


def documented(function: F) -> F:
    """The function with each ``{name}`` line of its docstring replaced by
    that section, at the line's indentation (the compiler may have stripped
    the docstring's own)."""
    doc = function.__doc__ or ""

    def section(found: re.Match[str]) -> str:
        return textwrap.indent(SECTIONS[found.group(2)], found.group(1))

    function.__doc__ = re.sub(r"^( *)\{(\w+)\}\n", section, doc, flags=re.M)
    return function
