"""lirvek.measure: coverage-weighted statistics of many shapes over an image."""

from __future__ import annotations

from typing import Any

import numpy as np

# A shape's sums are formed in one order whatever the threads and tiles:
# each row of its window left to right, the rows of each band of BAND_ROWS
# (counted from the window's first row) top to bottom, then the bands in order.
BAND_ROWS = 64


def _ordered_sum(terms: np.ndarray) -> float:
    """The sum of a window's terms in the fixed order (cumsum is sequential)."""
    if terms.size == 0:
        return 0.0
    rows = np.cumsum(terms, axis=1)[:, -1]
    total = 0.0
    for start in range(0, rows.size, BAND_ROWS):
        band = np.cumsum(rows[start:start + BAND_ROWS])[-1]
        total = total + float(band)
    return total


def reduce_cutout(cut: Any, image: np.ndarray) -> float:
    """Cutout.sum: coverage * value over the window, in the fixed order."""
    values = image[cut.slices].astype(np.float64)
    coverage = cut.coverage.astype(np.float64)
    keep = (coverage != 0) & ~np.isnan(values)
    with np.errstate(invalid="ignore", over="ignore"):
        terms = np.where(keep, coverage * values, 0.0)
    return _ordered_sum(terms)
