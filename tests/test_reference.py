"""The benchmark's numpy implementation against the module, bit for bit.

Both do the same binary64 operations in the same order, so any difference
is a fault in one of them (or a kernel change the numpy side lacks).
"""

import math

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

from bench import forms
from reference import numpy_kernels
import support

NAN, INF = math.nan, math.inf
ID = support.IDENTITY


# (x0, y0, a, b, x, y, u, v, jacobian): each case aims at one branch.
PIXEL_CASES = [
    (0, 0, 1, 0, 0, 0, 0, 0, ID),             # line through the centre
    (0, 0, 1, 0, 0, 0, 0, 0, (1, 1, 0, 1)),   # sheared
    (0.5, 0, 1, -1, 0, 0, 0, 0, ID),          # far triangle, equal components
    (-0.5, 0, 1, -1, 0, 0, 0, 0, ID),         # near corner
    (1.25, 0, 1, -1, 0, 0, 0, 0, ID),         # E > 1
    (0.1, 0.2, 1, -0.5, 0, 0, 0, 0, ID),      # trapezoid
    (0.4, 0, 2, -1, 0, 0, 0, 0, ID),
    (2.5, 0, -1, 0, 2, 0, 0, 0, ID),          # E == 1 with an infinite slope factor
    (2.5, 0, 1, 0, 2, 0, 0, 0, ID),
    (0.25, 0, -1, 0, 0, 0, 2.0 ** 52, 0, ID),  # offset lost in the pixel coordinate
    (0, 0, 0, 0, 0, 0, 0, 0, ID),             # zero normal
    (0.3, 0, 1, 0, 0, 0, 0, 0, (1, 0, 0, 0)),  # singular Jacobian
    (0.3, 0, 1, 0, 0, 0, 0, 0, (0, 0, 0, 0)),
    (NAN, 0, 1, 0, 0, 0, 0, 0, ID),
    (0, 0, NAN, 0, 0, 0, 0, 0, ID),
    (INF, 0, -1, 0, 0, 0, 0, 0, ID),
    (0, 0, 1, 0, 0, 0, 0, 0, (INF, 0, 0, 1)),
    (-0.0, -0.0, -0.0, 1, 0, 0, 0, 0, ID),
    (1e308, 1e-308, 3, 5e-324, -1e308, 2, 7, 3, (1e-300, 1e300, -1, 2)),
]


@pytest.mark.parametrize("case", PIXEL_CASES)
def test_pixel_frac_cases(case):
    x0, y0, a, b, x, y, u, v, jac = case
    ref = numpy_kernels.pixel_frac(*map(np.float64, (x0, y0, a, b, x, y, u, v, *jac)))
    assert numpy_kernels.same(support.pixel_frac(x0, y0, a, b, x, y, u, v, jac), ref)
    assert numpy_kernels.same(support.pixel_frac_lines(x0, y0, a, b, x, y, u, v, jac), ref)


# (cx, cy, r, x, y, jacobian)
CIRCLE_CASES = [
    (0.79, 0, 0.2, 0, 0, ID),      # inside by the squared test with r < sigma
    (0.81, 0, 0.2, 0, 0, ID),      # rim
    (0, 0, 1, 0, 0, ID),           # r == sigma, centre on centre: d == 0 gives 1
    (0, 0, 0.5, 0, 0, ID),         # r < sigma, d == 0
    (0, 0, 5, 4, 0, ID),           # d == r - sigma
    (0, 0, 5, 6, 0, ID),           # d == r + sigma
    (0, 0, -5, 3, 0, ID),          # negative radius
    (0, 0, 3, 3, 0, (0, 0, 0, 0)),  # zero Jacobian on the circle
    (0, 0, 300, 212.1, 212.3, (1.01, 0.02, 0.001, 0.99)),
    (NAN, 0, 1, 0, 0, ID),
    (0, 0, INF, 1, 0, ID),
]


@pytest.mark.parametrize("case", CIRCLE_CASES)
def test_enclosed_circle_cases(case):
    cx, cy, r, x, y, jac = case
    ref = numpy_kernels.enclosed_circle(*map(np.float64, (0, 0, x, y)), cx, cy, r,
                                    *map(np.float64, jac))
    assert numpy_kernels.same(support.enclosed_circle(cx, cy, r, x, y, jac=jac), ref)


THIN = ((-0.7, 0, 1, 0), (0.7, 0, 1, 0))
WIDE = ((-5, 0, 1, 0), (5, 0, 1, 0))
# (length, edge1, edge2, x, y, jacobian)
STRUT_CASES = [
    (100, *THIN, 0, 0, ID),
    (100, *THIN, -0.5, 0, ID),
    (100, *THIN, 1.0, 0, ID),
    (100, THIN[1], THIN[0], 0, 0, ID),      # swapped edges
    (100, THIN[0], (0.7, 0, -1, 0), 1.5, 0, ID),
    (100, *WIDE, 0, 0, ID),                  # far from both edges, inside
    (100, *WIDE, -3, 0, ID),                 # exactly 2 sigma from an edge
    (100, *WIDE, -3.001, 0, ID),
    (100, *WIDE, 4.8, 0, ID),
    (100, *WIDE, 9, 0, ID),                  # far, outside
    (100, (-5, 0, 10, 0), (5, 0, 10, 0), -3.5, 0, ID),
    (10, *THIN, 0, 5, ID),                   # on the limiting circle
    (10, *THIN, 0, 4.999, ID),
    (0, *THIN, 0, 0, ID),
    (NAN, *THIN, 0, 0, ID),
    (100, *THIN, 0, 0, (0, 0, 0, 0)),
    (100, (0, -0.7, 0, -1), (0, 0.7, 0, -1), 0, 0, ID),
]


@pytest.mark.parametrize("case", STRUT_CASES)
def test_enclosed_strut_cases(case):
    length, e1, e2, x, y, jac = case
    ref = numpy_kernels.enclosed_strut(*map(np.float64, (0, 0, x, y)), length, *e1, *e2,
                                   *map(np.float64, jac))
    assert numpy_kernels.same(support.enclosed_strut(length, e1, e2, x, y, jac=jac), ref)


# Numbers near the kernels' thresholds mixed with any float at all.
number = st.one_of(
    st.floats(-4, 4),
    st.sampled_from([0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 2.0, NAN, INF, -INF]),
    st.floats(allow_nan=True, allow_infinity=True),
)


def columns(k):
    """k float64 arrays of one length, drawn element by element."""
    return st.lists(st.tuples(*[number] * k), min_size=1, max_size=40).map(
        lambda rows: [np.array(c, dtype=np.float64) for c in zip(*rows)])


@settings(max_examples=300, deadline=None)
@given(columns(12))
def test_pixel_frac_per_pixel_lines_agree(cols):
    x0, y0, a, b, x, y, u, v, *jac = cols
    assert numpy_kernels.same(support.pixel_frac_lines(x0, y0, a, b, x, y, u, v, jac),
         numpy_kernels.pixel_frac(*cols))


@settings(max_examples=200, deadline=None)
@given(st.tuples(*[number] * 4), columns(8))
def test_pixel_frac_one_line_agrees(line, cols):
    x, y, u, v, *jac = cols
    assert numpy_kernels.same(support.pixel_frac(*line, x, y, u, v, jac),
         numpy_kernels.pixel_frac(*map(np.float64, line), *cols))


@settings(max_examples=300, deadline=None)
@given(st.tuples(*[number] * 3), columns(8))
def test_enclosed_circle_agrees(disc, cols):
    u, v, x, y, *jac = cols
    assert numpy_kernels.same(support.enclosed_circle(*disc, x, y, u, v, jac),
         numpy_kernels.enclosed_circle(u, v, x, y, *map(np.float64, disc), *jac))


@settings(max_examples=300, deadline=None)
@given(st.tuples(*[number] * 9), columns(8))
def test_enclosed_strut_agrees(strut, cols):
    u, v, x, y, *jac = cols
    length, *edges = strut
    assert numpy_kernels.same(support.enclosed_strut(length, edges[:4], edges[4:], x, y, u, v, jac),
         numpy_kernels.enclosed_strut(u, v, x, y, *map(np.float64, strut), *jac))


@pytest.mark.parametrize("case", forms.cases(40), ids=lambda c: c.form)
def test_benchmark_scenes_agree(case):
    assert forms.mismatches(case) == 0
