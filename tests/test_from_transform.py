"""PixelFrame.from_transform against affine's own arithmetic and rasterio's
pixel centres, and the transform back out."""

import pickle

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
]
SHAPE = (23, 31)


def ulps(got, want):
    """|got - want| in units of the spacing of the larger magnitude."""
    return np.abs(got - want) / np.spacing(np.maximum(np.abs(got), np.abs(want)))


@pytest.mark.parametrize("name, transform", TRANSFORMS)
def test_centres_are_the_transforms_image_of_half_integers(name, transform):
    frame = lirvek.PixelFrame.from_transform(SHAPE, transform)
    rows, cols = np.mgrid[0:SHAPE[0], 0:SHAPE[1]].astype(float)
    # affine's own arithmetic, a*x + b*y + c in that order, for each centre
    want = np.vectorize(lambda c, r: transform @ (c + 0.5, r + 0.5), otypes=[float, float])
    x, y = want(cols, rows)
    assert ulps(frame.x, x).max() <= 1 and ulps(frame.y, y).max() <= 1, name
    assert frame.dxdu[0, 0] == transform.a and frame.dxdv[0, 0] == transform.b
    assert frame.dydu[0, 0] == transform.d and frame.dydv[0, 0] == transform.e
    area = abs(transform.a * transform.e - transform.b * transform.d)
    assert np.allclose(frame.pixel_area(), area, rtol=1e-15)


@pytest.mark.parametrize("name, transform", TRANSFORMS)
def test_centres_match_rasterio_xy(name, transform):
    rasterio_transform = pytest.importorskip("rasterio.transform")
    frame = lirvek.PixelFrame.from_transform(SHAPE, transform)
    rows, cols = np.mgrid[0:SHAPE[0], 0:SHAPE[1]]
    x, y = rasterio_transform.xy(transform, rows.ravel(), cols.ravel(), offset="center")
    assert ulps(frame.x.ravel(), np.asarray(x)).max() <= 1, name
    assert ulps(frame.y.ravel(), np.asarray(y)).max() <= 1, name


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
