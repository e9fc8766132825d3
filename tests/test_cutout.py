"""lirvek.cutout: the window's coverage is the render's, bit for bit."""

import math

import numpy as np
import pytest

import lirvek
from lirvek import Disc, PixelFrame
from test_bounds import FRAMES, _place, _shapes


@pytest.mark.parametrize("frame_name", FRAMES)
def test_cutouts_are_the_windows_of_the_render(frame_name):
    frame = FRAMES[frame_name]()
    for name, shape in _shapes(frame).items():
        full = lirvek.render(shape, frame)
        cut = lirvek.cutout(shape, frame)
        assert cut.coverage.tobytes() == full[cut.slices].tobytes(), name
        image = cut.to_image()
        assert (image == full).all() and image[cut.slices].tobytes() == cut.coverage.tobytes()
        single = lirvek.cutout(shape, frame, dtype=np.float32, threads=1)
        assert single.coverage.tobytes() == full[single.slices].astype(np.float32).tobytes()
        tight = lirvek.cutout(shape, frame, exact=True)
        if tight.coverage.size:
            assert tight.coverage.tobytes() == full[tight.slices].tobytes()
            for edge in (tight.coverage[0], tight.coverage[-1],
                         tight.coverage[:, 0], tight.coverage[:, -1]):
                assert edge.any(), name
        else:
            assert not full.any(), name


def test_values_sum_and_geometry():
    frame = PixelFrame.from_affine((50, 60), origin=(0.25, -0.1))
    rng = np.random.default_rng(3)
    image = rng.random((50, 60)).astype(np.float32)
    image[20, 20] = np.nan
    cut = lirvek.cutout(Disc((21.0, 20.5), 6.2, exact=True), frame)
    assert np.shares_memory(cut.values(image), image)
    values = cut.values(image).astype(np.float64)
    keep = (cut.coverage != 0) & ~np.isnan(values)
    want = math.fsum((cut.coverage[keep] * values[keep]).tolist())
    assert abs(cut.sum(image) - want) <= 1e-14 * want
    assert cut.sum(np.asfortranarray(image)) == cut.sum(image)
    # Vertices, rings and shapely geometry are polygons.
    shapely = pytest.importorskip("shapely")
    square = [(10.5, 10.5), (20.5, 10.5), (20.5, 15.5), (10.5, 15.5)]
    for geometry in (square, [square], shapely.Polygon(square)):
        got = lirvek.cutout(geometry, frame, exact=True)
        assert abs(math.fsum(got.coverage.ravel().tolist()) - 50.0) < 1e-13
    out = np.full((50, 60), 7.0)
    assert got.to_image(out) is out and abs(out.sum() - 50.0) < 1e-13


@pytest.mark.parametrize("frame_name", ["rotated", "polynomial", "arrays-window"])
def test_shapes_of_per_pixel_arrays_are_cut_with_their_window(frame_name):
    """A half-plane of one line per pixel (arrays of the frame's shape):
    the cutout and measure take the arrays' window with the frame's."""
    frame = FRAMES[frame_name]()
    rng = np.random.default_rng(4)
    x, y, s = (np.full(frame.shape, v) for v in _place(frame, 20, 24))
    angle = rng.uniform(0.0, 2.0 * math.pi, frame.shape)
    sides = (np.cos(angle), np.sin(angle))
    for shape in (lirvek.HalfPlane((x, y), sides) * Disc((float(x[0, 0]), float(y[0, 0])),
                                                          5.0 * float(s[0, 0]), exact=True),
                  lirvek.HalfPlane((x, y), sides, exact=True) * lirvek.Rectangle(
                      (float(x[0, 0]), float(y[0, 0])), (4.0 * float(s[0, 0]),) * 2)):
        whole = lirvek.render(shape, frame)
        cut = lirvek.cutout(shape, frame)
        assert cut.coverage.tobytes() == whole[cut.slices].tobytes()
        image = rng.normal(size=frame.shape)
        want = math.fsum((whole * image).ravel().tolist())
        got = float(lirvek.measure(image, [shape], frame, stats="sum")["sum"][0])
        assert abs(got - want) <= 1e-13 * float(np.abs(whole * image).sum())


@pytest.mark.parametrize("call, error, name", [
    (lambda f: lirvek.cutout("disc", f), TypeError, "shape"),
    (lambda f: lirvek.cutout([(0.0, 0.0), (1.0, math.nan), (0.0, 1.0)], f), ValueError, "shape"),
    (lambda f: lirvek.cutout(Disc((0.0, 0.0), 1.0), "frame"), TypeError, "frame"),
    (lambda f: lirvek.cutout(Disc((0.0, 0.0), 1.0), f, dtype=np.int32), TypeError, "dtype"),
    (lambda f: lirvek.cutout(Disc((0.0, 0.0), 1.0), f, exact=1), TypeError, "exact"),
    (lambda f: lirvek.cutout(Disc((0.0, 0.0), 1.0), f).sum(np.ones((3, 3))), ValueError, "image"),
    (lambda f: lirvek.cutout(Disc((0.0, 0.0), 1.0), f).values(np.ones((4, 5), bool)), TypeError,
     "image"),
    (lambda f: lirvek.cutout(Disc((0.0, 0.0), 1.0), f).to_image(np.ones((4, 5), np.float32)),
     TypeError, "out"),
])
def test_bad_arguments_are_named(call, error, name):
    with pytest.raises(error, match=f"^{name}"):
        call(PixelFrame.from_affine((4, 5)))
