"""Side coefficients of any finite non-zero length give the coverage of
their direction, checked against exact rational areas."""

import math

import numpy as np
import pytest

from reference import clipped_pixel
from lirvek import PixelFrame, half_plane, strut

LENGTHS = [1e-300, 1e-8, 3.0, 1000.0, 1e300]
ANGLES = [0.0, 0.4, 2.3, -1.9]  # radians; 0 is the side (L, 0)
SHAPE = (5, 7)
JACOBIAN = ((1.0, 0.2), (-0.1, 0.9))


@pytest.fixture(scope="module")
def frame():
    return PixelFrame.from_affine(SHAPE, origin=(-3.1, -1.9), jacobian=JACOBIAN)


def side_of(length, angle):
    return length * math.cos(angle), length * math.sin(angle)


def exact_fractions(frame, *lines):
    corners = [[clipped_pixel.pixel(frame.x[j, k], frame.y[j, k], *JACOBIAN[0], *JACOBIAN[1])
                for k in range(SHAPE[1])] for j in range(SHAPE[0])]
    return np.array([[float(clipped_pixel.fraction(c, *lines)) for c in row] for row in corners])


@pytest.mark.parametrize("angle", ANGLES)
@pytest.mark.parametrize("length", LENGTHS)
def test_half_plane_side_of_any_length(frame, length, angle):
    a, b = side_of(length, angle)
    anchor = (0.13, -0.21)
    want = exact_fractions(frame, (*anchor, a, b))
    got = half_plane(frame, anchor=anchor, side=(a, b))
    assert 0 < want.mean() < 1
    np.testing.assert_allclose(got, want, rtol=0, atol=1e-12)


def test_half_plane_per_pixel_sides_of_every_length(frame):
    lengths = np.resize(LENGTHS, SHAPE)
    a, b = lengths * math.cos(2.3), lengths * math.sin(2.3)
    want = exact_fractions(frame, (0.13, -0.21, math.cos(2.3), math.sin(2.3)))
    got = half_plane(frame, anchor=(0.13, -0.21), side=(a, b))
    np.testing.assert_allclose(got, want, rtol=0, atol=1e-12)
    # A number and an array of it are scaled alike, to the bit.
    one = half_plane(frame, anchor=(0.13, -0.21), side=(a[0, 1], b[0, 1]))
    every = half_plane(frame, anchor=(0.13, -0.21),
                       side=(np.full(SHAPE, a[0, 1]), np.full(SHAPE, b[0, 1])))
    assert (one.view(np.uint64) == every.view(np.uint64)).all()


@pytest.mark.parametrize("angle", ANGLES)
@pytest.mark.parametrize("length", LENGTHS)
def test_thin_strut_with_sides_of_any_length(frame, length, angle):
    # A band 1.4 wide (narrower than 4 sigma, so every pixel inside it is
    # near an edge): its coverage is exactly f1 - f2.
    a, b = side_of(length, angle)
    nx, ny = math.cos(angle), -math.sin(angle)  # the covered side's normal (a, -b)
    first = (0.3 - 0.7 * nx, -0.2 - 0.7 * ny)
    second = (0.3 + 0.7 * nx, -0.2 + 0.7 * ny)
    want = (exact_fractions(frame, (*first, a, b)) - exact_fractions(frame, (*second, a, b)))
    got = strut(frame, edges=((first, (a, b)), (second, (a, b))), length=math.inf)
    assert want.max() > 0.9
    np.testing.assert_allclose(got, want, rtol=0, atol=1e-12)


def test_long_sides_keep_the_proximity_range_in_plane_units():
    # Pixel centres 0..3 on a unit grid, band from x = 0.8 to 2.2.
    frame = PixelFrame.from_affine((1, 4))
    band = strut(frame, edges=(((0.8, 0.0), (1000.0, 0.0)), ((2.2, 0.0), (1000.0, 0.0))),
                 length=100.0)
    np.testing.assert_allclose(band, [[0.0, 0.7, 0.7, 0.0]], rtol=0, atol=1e-12)
