"""PixelFrame.from_transform against affine's own arithmetic and rasterio's
pixel centres, and the transform back out."""

import pickle
from fractions import Fraction

import numpy as np
import pytest

import lirvek

affine = pytest.importorskip("affine")
Affine = affine.Affine

# (name, transform): north-up UTM-like, south-up, rotated and sheared,
# geographic degrees with decimal steps, a rotation about a far corner.
TRANSFORMS = [
    ("north-up", Affine(30.0, 0.0, 499980.0, 0.0, -30.0, 4100040.0)),
    ("south-up", Affine(0.25, 0.0, -180.0, 0.0, 0.25, -90.0)),
    ("rotated", Affine.translation(512345.6, 4012345.7) @ Affine.rotation(17.0)
     @ Affine.scale(10.0, -10.0)),
    ("sheared", Affine(0.1, 0.03, -73.123456789, -0.02, -0.1, 40.987654321)),
    ("decimal degrees", Affine(0.000277777777777778, 0.0, 5.999861111111111,
                               0.0, -0.000277777777777778, 46.00013888888889)),
    # Terms of like size and sign, whose partial sums round at a coarser ulp
    # than the largest term's.
    ("steep shear", Affine(-7.26913952346078, -238.64706510578105, -15777.723637141287,
                           -105.53181037907812, -245.59200242318656, 4910863.040552923)),
]
SHAPE = (23, 31)


def centres(transform, shape=SHAPE):
    """Rows and columns of every pixel, and the spacing (ulp) of the largest
    term of x = a*(col + 1/2) + b*(row + 1/2) + c and of y, on which any
    evaluation's rounding depends."""
    rows, cols = (a.ravel() + 0.5 for a in np.mgrid[0:shape[0], 0:shape[1]].astype(float))
    t = transform
    largest_x = np.maximum(np.abs([t.a * cols, t.b * rows]).max(axis=0), abs(t.c))
    largest_y = np.maximum(np.abs([t.d * cols, t.e * rows]).max(axis=0), abs(t.f))
    return rows, cols, np.spacing(largest_x), np.spacing(largest_y)


@pytest.mark.parametrize("name, transform", TRANSFORMS)
def test_centres_within_the_rounding_of_three_sums_of_the_exact_image(name, transform):
    """Within 3 * 2**-53 of |c| + |a|*(col + 1/2) + |b|*(row + 1/2) (and
    likewise for y) of the exact image of each half-integer corner point, in
    exact rational arithmetic: the origin's rounding, then the two products
    and two sums of origin + a*col + b*row."""
    frame = lirvek.PixelFrame.from_transform(SHAPE, transform)
    rows, cols, _, _ = centres(transform)
    a, b, c, d, e, f = (Fraction(value) for value in transform[:6])
    for got, (p, q, r) in ((frame.x.ravel(), (a, b, c)), (frame.y.ravel(), (d, e, f))):
        for value, j, k in zip(got.tolist(), rows.tolist(), cols.tolist()):
            j, k = Fraction(j), Fraction(k)
            bound = Fraction(3, 2**53) * (abs(r) + abs(p) * k + abs(q) * j)
            assert abs(Fraction(value) - (p * k + q * j + r)) <= bound, (name, j, k)
    assert frame.dxdu[0, 0] == transform.a and frame.dxdv[0, 0] == transform.b
    assert frame.dydu[0, 0] == transform.d and frame.dydv[0, 0] == transform.e
    area = abs(transform.a * transform.e - transform.b * transform.d)
    assert np.allclose(frame.pixel_area(), area, rtol=1e-15)


# rasterio evaluates the same sums in its own order (a matrix product):
# each side within about an ulp of the exact value, so within two of each other.
@pytest.mark.parametrize("name, transform", TRANSFORMS)
def test_centres_match_affine_and_rasterio_xy(name, transform):
    frame = lirvek.PixelFrame.from_transform(SHAPE, transform)
    rows, cols, ulp_x, ulp_y = centres(transform)
    x, y = np.array([transform @ (k, j) for j, k in zip(rows, cols)]).T
    assert (np.abs(frame.x.ravel() - x) <= 2 * ulp_x).all(), name
    assert (np.abs(frame.y.ravel() - y) <= 2 * ulp_y).all(), name
    rasterio_transform = pytest.importorskip("rasterio.transform")
    x, y = rasterio_transform.xy(transform, rows - 0.5, cols - 0.5, offset="center")
    assert (np.abs(frame.x.ravel() - np.asarray(x)) <= 2 * ulp_x).all(), name
    assert (np.abs(frame.y.ravel() - np.asarray(y)) <= 2 * ulp_y).all(), name


@pytest.mark.parametrize("name, transform", TRANSFORMS)
def test_gdal_form_and_transform_back_out(name, transform):
    frame = lirvek.PixelFrame.from_transform(SHAPE, transform)
    gdal = lirvek.PixelFrame.from_transform(SHAPE, transform.to_gdal())
    assert all(np.array_equal(a, b) for a, b in zip(frame.components(), gdal.components()))
    # what was given comes back unchanged: through a window and a pickle too
    for made in (frame, gdal, frame[3:9, 4:20], pickle.loads(pickle.dumps(frame))):
        assert made.transform == transform and isinstance(made.transform, Affine)
    assert gdal.transform.to_gdal() == transform.to_gdal()


def test_transform_of_other_affine_frames_is_the_corner_rounded_once():
    frame = lirvek.PixelFrame.from_affine((4, 4), origin=(0.05, 10.0),
                                          jacobian=((0.1, 0.0), (0.0, -0.1)))
    assert frame.transform == Affine(0.1, 0.0, 0.0, 0.0, -0.1, 10.05)
    # from that transform, the frame is the same one
    again = lirvek.PixelFrame.from_transform(frame.shape, frame.transform)
    assert np.array_equal(again.x, frame.x) and np.array_equal(again.y, frame.y)


def test_transform_is_only_for_affine_frames():
    frame = lirvek.PixelFrame.from_polynomial((2, 2), [[0.0, 0.0], [1.0, 0.0]],
                                              [[0.0, 1.0]])
    with pytest.raises(ValueError, match="transform: a polynomial frame has no affine"):
        frame.transform  # noqa: B018


@pytest.mark.parametrize("transform, error, words", [
    ((1.0, 2.0, 3.0), TypeError, "transform: expected an affine.Affine .* GDAL geotransform"),
    ("Affine(1, 0, 0, 0, 1, 0)", TypeError, "transform: expected"),
    (5.0, TypeError, "transform: expected"),
    ((0.0, 1.0, 0.0, 0.0, 0.0, float("nan")), ValueError, r"transform\[5\]"),
    (Affine(1.0, 2.0, 0.0, 2.0, 4.0, 0.0), ValueError, "invertible"),
    ((0.0, 1e308, 0.0, 0.0, 0.0, 1e308), ValueError, "overflow|finite"),
])
def test_bad_transforms_are_refused(transform, error, words):
    with pytest.raises(error, match=words):
        lirvek.PixelFrame.from_transform((4, 4), transform)
