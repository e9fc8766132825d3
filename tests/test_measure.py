"""lirvek.measure against independent references: math.fsum of the
materialized coverage times the image, exact rational polygon areas; the
same bits whatever the threads, tiles and instruction set; bad input named
before anything is computed."""

import math
import os
import subprocess
import sys
from fractions import Fraction

import numpy as np
import pytest

import lirvek
from lirvek import Disc, Discs, PixelFrame, Polygon, _measure
from reference import rational_polygon
from test_bounds import FRAMES, _place

STATS = ("sum", "mean", "coverage", "area", "min", "max", "std", "weighted_sum", "weighted_mean")


def _scene(frame):
    """A few shapes of every kind, some beyond the frame's edges."""
    x, y, s = _place(frame, 20, 24)
    xe, ye, _ = _place(frame, 1, 46)
    ring = np.array([(x, y), (x + 9 * s, y + 2 * s), (x + 2 * s, y + 8 * s)])
    hole = np.array([(x + 2 * s, y + 2 * s), (x + 4 * s, y + 3 * s), (x + 3 * s, y + 4 * s)])
    return [Disc((x + 0.3 * s, y - 0.2 * s), 3.1 * s, exact=True),
            Disc((xe, ye), 4.0 * s),
            Polygon([ring, hole]),
            lirvek.Ellipse((x - 5 * s, y + 4 * s), (4 * s, 2 * s), 0.4),
            (Disc((x, y), 6 * s, exact=True) - 0.5 * Disc((x, y), 2 * s)).clip(0.0, 1.0),
            Disc((xe + 900 * s, ye), 2.0 * s, exact=True)]  # covers nothing


def _image(shape, dtype, rng):
    values = rng.normal(50.0, 20.0, shape)
    if np.dtype(dtype).kind in "iu":
        return np.clip(values, 0, 200).astype(dtype)
    image = values.astype(dtype)
    image[3, 5] = image[20, 22] = np.nan
    return image


def _reference(shape, frame, image, mask=None, nodata=None, weights=None):
    """Every statistic from the whole-frame render, summed with math.fsum."""
    cover = lirvek.render(shape, frame)
    values = image.astype(np.float64)
    keep = (cover != 0) & ~np.isnan(values)
    if mask is not None:
        keep &= ~mask
    if nodata is not None:
        keep &= values != nodata
    c, v = cover[keep], values[keep]
    area = frame.pixel_area()[keep]
    ref = {"coverage": math.fsum(c.tolist()), "sum": math.fsum((c * v).tolist()),
           "area": math.fsum((c * area).tolist())}
    ref["mean"] = ref["sum"] / ref["coverage"] if ref["coverage"] else math.nan
    pos = v[c > 0]
    ref["min"] = float(pos.min()) if pos.size else math.nan
    ref["max"] = float(pos.max()) if pos.size else math.nan
    ref["std"] = (math.sqrt(math.fsum((c * (v - ref["mean"]) ** 2).tolist()) / ref["coverage"])
                  if ref["coverage"] else math.nan)
    if weights is not None:
        w = weights[keep]
        ok = ~np.isnan(w)
        ref["weighted_sum"] = math.fsum((c[ok] * w[ok] * v[ok]).tolist())
        weight = math.fsum((c[ok] * w[ok]).tolist())
        ref["weighted_mean"] = ref["weighted_sum"] / weight if weight else math.nan
    return ref, float(np.abs(cover[keep] * values[keep]).sum())


def _close(got, want, scale, name):
    if math.isnan(want):
        assert math.isnan(got), name
    else:
        assert abs(got - want) <= 1e-13 * scale + 1e-13 * abs(want), (name, got, want)


@pytest.mark.parametrize("frame_name", FRAMES)
def test_statistics_match_the_materialized_coverage(frame_name):
    frame = FRAMES[frame_name]()
    rng = np.random.default_rng(5)
    shapes = _scene(frame)
    weights = rng.random(frame.shape)
    weights[7, 7] = np.nan
    for dtype in (np.float32, np.float64, np.int16, np.uint8):
        image = _image(frame.shape, dtype, rng)
        got = lirvek.measure(image, shapes, frame, stats=STATS, weights=weights)
        assert list(got) == list(STATS)
        for i, shape in enumerate(shapes):
            ref, scale = _reference(shape, frame, image, weights=weights)
            for name in STATS:
                _close(float(got[name][i]), ref[name],
                       scale * (50 if name in ("std", "weighted_sum", "weighted_mean") else 1),
                       (dtype, i, name))


def _star(image):
    image[28:37, 28:37] = 1e7  # a bright star inside the ring's hole, at its window's middle


def _left_out_middle(image):
    image[32, 32] = -9999.0


@pytest.mark.parametrize("shape, scene, kwargs", [
    (lirvek.Annulus((32.0, 32.0), 10.0, 15.0), _star, {}),
    (lirvek.Annulus((32.0, 32.0), 10.0, 15.0, exact=False), _star, {}),
    (Disc((32.0, 32.0), 6.0, exact=True), _left_out_middle, {"nodata": -9999.0}),
    (Disc((32.0, 32.0), 40.0), None, {"mask": np.arange(64 * 64).reshape(64, 64)
                                       == 31 * 64 + 31}),  # the window's middle
])
def test_std_is_accurate_to_its_own_size_whatever_lies_outside(shape, scene, kwargs):
    """A background ring's spread about a bright star, and a window whose
    middle pixel is left out (a value far from the rest): the spread is held
    to its own size, not to the image's values."""
    frame = PixelFrame.from_affine((64, 64))
    image = 1000.0 + np.random.default_rng(3).normal(0.0, 1e-3, (64, 64))
    if scene:
        scene(image)
    got = float(lirvek.measure(image, [shape], frame, stats="std", **kwargs)["std"][0])
    ref, _ = _reference(shape, frame, image, mask=kwargs.get("mask"), nodata=kwargs.get("nodata"))
    assert abs(got - ref["std"]) <= 1e-9 * ref["std"], (got, ref["std"])


def test_layouts_memmaps_masks_and_nodata(tmp_path):
    frame = FRAMES["rotated"]()
    rng = np.random.default_rng(9)
    image = _image(frame.shape, np.float32, rng)
    shapes = _scene(frame)
    plain = lirvek.measure(image, shapes, frame, stats=STATS[:7])
    stored = np.lib.format.open_memmap(tmp_path / "image.npy", mode="w+", dtype=np.float32,
                                       shape=image.shape, fortran_order=True)
    stored[...] = image
    for layout in (np.asfortranarray(image), image[::-1][::-1], stored,
                   np.ascontiguousarray(image[:, ::-1])[:, ::-1]):
        got = lirvek.measure(layout, shapes, frame, stats=STATS[:7])
        for name in got:
            assert got[name].tobytes() == plain[name].tobytes(), name
    # A masked pixel, a nodata value, and NaN are all left out alike.
    mask = np.zeros(frame.shape, dtype=bool)
    mask[18:23, 20:30] = True
    marked = image.copy()
    marked[mask] = -9999.0
    for kwargs in ({"mask": mask}, {"nodata": -9999.0}):
        got = lirvek.measure(marked, shapes, frame, stats=STATS[:7], **kwargs)
        for i, shape in enumerate(shapes):
            ref, scale = _reference(shape, frame, image, mask=mask)
            for name in got:
                _close(float(got[name][i]), ref[name], scale * 50, (kwargs, i, name))
    nan = image.copy()
    nan[mask] = np.nan
    assert lirvek.measure(nan, shapes, frame)["sum"].tobytes() == lirvek.measure(
        marked, shapes, frame, mask=mask)["sum"].tobytes()
    ints = np.full(frame.shape, 7, dtype=np.int32)
    ints[mask] = -1
    mean = lirvek.measure(ints, shapes[:3], frame, nodata=-1, stats="mean")["mean"]
    assert np.allclose(mean, 7.0, rtol=1e-14, atol=0)


def test_the_same_bits_for_any_threads_tiles_and_cutouts():
    frame = PixelFrame.from_affine((300, 310), origin=(0.3, -0.2),
                                   jacobian=((1.0, 0.1), (-0.05, 0.9)))
    rng = np.random.default_rng(2)
    image = rng.random(frame.shape).astype(np.float32)
    big = Polygon([(5.0, 5.0), (290.0, 20.0), (200.0, 260.0), (10.0, 250.0)])
    shapes = [big, Disc((100.0, 100.0), 70.0, exact=True),
              *(Disc(tuple(p), 3.0, exact=True) for p in rng.uniform(0, 300, (40, 2)))]
    discs = Discs(rng.uniform(0, 300, (60, 2)), rng.uniform(0, 9, 60))
    wants = ("area", "moments", "extremes")
    for items in (shapes, discs):
        expect = _measure.sums(image, items, frame, None, None, None, wants, 1)
        for threads, tile in ((2, (1, 1)), (7, (3, 5)), (16, (64, 7)), (16, (1, 1000)),
                              (3, (200, 37))):
            got = _measure.sums(image, items, frame, None, None, None, wants, threads, tile)
            assert got.tobytes() == expect.tobytes(), (threads, tile)
    # Cutout.sum adds in the same order.
    got = lirvek.measure(image, shapes[:2], frame, stats="sum", threads=5)["sum"]
    assert [lirvek.cutout(s, frame).sum(image) for s in shapes[:2]] == got.tolist()
    # Discs are the discs one by one.
    one_by_one = [Disc(tuple(c), float(r), exact=True) for c, r in zip(discs.centres, discs.radii)]
    for name, values in lirvek.measure(image, discs, frame, stats=STATS[:7]).items():
        assert values.tobytes() == lirvek.measure(image, one_by_one, frame,
                                                  stats=STATS[:7])[name].tobytes()


_TARGET_RUN = """
import sys, numpy as np, lirvek
frame = lirvek.PixelFrame.from_affine((200, 210), origin=(0.3, -0.2),
                                      jacobian=((1.0, 0.1), (-0.05, 0.9)))
rng = np.random.default_rng(4)
image = rng.random(frame.shape)
shapes = [lirvek.Disc(tuple(p), 6.5, exact=e) for p in rng.uniform(0, 200, (20, 2))
          for e in (False, True)]
shapes.append(lirvek.Polygon([(5.0, 5.0), (190.0, 20.0), (100.0, 160.0)]))
got = lirvek.measure(image, shapes, frame, stats=("sum", "std", "area"))
sys.stdout.write(b"".join(v.tobytes() for v in got.values()).hex())
"""


def test_the_same_bits_on_every_instruction_set():
    outputs = set()
    for target in ("scalar", "sse4", "avx2"):
        env = dict(os.environ, LIRVEK_TARGET=target)
        done = subprocess.run([sys.executable, "-c", _TARGET_RUN], env=env, capture_output=True,
                              text=True, timeout=120)
        if done.returncode != 0 and "does not run here" in done.stderr:
            continue
        assert done.returncode == 0, done.stderr
        outputs.add(done.stdout)
    assert len(outputs) == 1


def test_polygon_areas_are_exact_rationals():
    """On the unit grid the area statistic is the sum of exact areas."""
    frame = PixelFrame.from_affine((12, 14))
    polygons = [
        [(0.5, 0.5), (7.3, 1.1), (3.9, 6.7)],
        [(1.0, 1.0), (11.25, 1.5), (12.0, 9.0), (6.5, 4.0), (2.0, 10.5)],
        [(2.1, 0.2), (2.1, 9.9), (2.2, 9.9), (2.2, 0.2)],  # a sliver
    ]
    got = lirvek.measure(np.ones(frame.shape), [Polygon(p) for p in polygons], frame,
                         stats=("area", "sum"))
    for i, points in enumerate(polygons):
        ring = [tuple(Fraction(c) for c in p) for p in points]
        cells = rational_polygon.coverage(rational_polygon.ring_edges([ring]), range(12),
                                          range(14), "evenodd")
        want = sum(cells.values())
        assert abs(got["area"][i] - float(want)) <= 1e-12 * float(want), i
        assert got["sum"][i] == got["area"][i]


def test_discs_match_photutils_on_an_axis_grid():
    photutils = pytest.importorskip("photutils.aperture")
    rng = np.random.default_rng(11)
    image = rng.random((80, 90))
    centres = rng.uniform(5, 80, (30, 2))
    frame = PixelFrame.from_affine(image.shape)
    got = lirvek.measure(image, Discs(centres, 3.7), frame, stats="sum")["sum"]
    table = photutils.aperture_photometry(image, photutils.CircularAperture(centres, 3.7),
                                          method="exact")
    assert np.allclose(got, np.asarray(table["aperture_sum"]), rtol=1e-10, atol=0)


def test_many_shapely_polygons_read_at_once_as_one_by_one():
    shapely = pytest.importorskip("shapely")
    frame = PixelFrame.from_affine((60, 70), origin=(0.3, 0.1), jacobian=((1.0, 0.2), (0.1, 0.9)))
    rng = np.random.default_rng(12)
    image = rng.random(frame.shape)
    geoms = [shapely.Point(x, y).buffer(r) for x, y, r in rng.uniform(0, 60, (12, 3))]
    geoms[3] = geoms[3].difference(shapely.Point(geoms[3].centroid).buffer(1.0))  # a hole
    geoms[5] = shapely.MultiPolygon([geoms[5], shapely.box(100.0, 100.0, 101.0, 101.0)])
    geoms[7] = shapely.Polygon()
    bulk = _measure.shape_items(geoms)
    single = [Polygon(g) for g in geoms]
    for a, b in zip(bulk, single):
        assert len(a.rings) == len(b.rings)
        assert all(np.array_equal(p, q) for p, q in zip(a.rings, b.rings))
    assert _measure.windows_of(bulk, frame).tolist() == [list(p.pixel_bounds(frame))
                                                          for p in single]
    got = lirvek.measure(image, geoms, frame, stats=STATS[:7])
    want = lirvek.measure(image, single, frame, stats=STATS[:7])
    for name in got:
        assert got[name].tobytes() == want[name].tobytes(), name


def test_empty_and_missing_shapes():
    frame = PixelFrame.from_affine((10, 10))
    image = np.ones((10, 10))
    assert lirvek.measure(image, [], frame)["sum"].shape == (0,)
    got = lirvek.measure(image, Discs(np.zeros((0, 2)), 1.0), frame, stats=("sum", "min"))
    assert got["sum"].shape == (0,)
    got = lirvek.measure(image, [Disc((50.0, 50.0), 1.0)], frame, stats=STATS[:7])
    assert got["sum"][0] == got["coverage"][0] == 0.0
    assert all(math.isnan(got[n][0]) for n in ("mean", "min", "max", "std"))


def test_a_generator_of_shapes_is_read_as_its_list():
    frame = PixelFrame.from_affine((12, 12))
    image = np.arange(144.0).reshape(12, 12)
    centres = [(3.0, 4.0), (7.5, 6.25)]
    want = lirvek.measure(image, [Disc(c, 2.0) for c in centres], frame)
    got = lirvek.measure(image, (Disc(c, 2.0) for c in centres), frame)
    assert all(got[k].tobytes() == want[k].tobytes() for k in want)


@pytest.mark.parametrize("kwargs, error, name", [
    ({"image": np.ones((10,))}, ValueError, "image"),
    ({"image": np.ones((9, 10))}, ValueError, "image"),
    ({"image": np.ones((10, 10), dtype=bool)}, TypeError, "image"),
    ({"image": np.ones((10, 10), dtype=complex)}, TypeError, "image"),
    ({"mask": np.zeros((10, 9), dtype=bool)}, ValueError, "mask"),
    ({"mask": np.zeros((10, 10))}, TypeError, "mask"),
    ({"stats": ("sum", "median")}, ValueError, "stats"),
    ({"stats": ("weighted_sum",)}, ValueError, "weights"),
    ({"weights": np.ones((3, 3)), "stats": "weighted_mean"}, ValueError, "weights"),
    ({"nodata": 0.5, "image": np.ones((10, 10), dtype=np.int16)}, ValueError, "nodata"),
    ({"nodata": 70000, "image": np.ones((10, 10), dtype=np.int16)}, ValueError, "nodata"),
    ({"shapes": "disc"}, TypeError, "shapes"),
    ({"shapes": [Disc((1.0, 1.0), 1.0), "polygon"]}, TypeError, r"shapes\[1\]"),
    ({"shapes": [[(0.0, 0.0), (1.0, 0.0), (0.0, 1.0)], [(0.0, math.nan), (1.0, 0.0)]]},
     ValueError, r"shapes\[1\]"),
    ({"shapes": [Disc((1.0, 1.0), 1.0), 3.0]}, TypeError, r"shapes\[1\]"),
    ({"frame": "frame"}, TypeError, "frame"),
    ({"threads": 0}, ValueError, "threads"),
])
def test_bad_arguments_are_named_before_anything_runs(kwargs, error, name):
    args = {"image": np.ones((10, 10)), "shapes": [Disc((1.0, 1.0), 1.0)],
            "frame": PixelFrame.from_affine((10, 10))} | kwargs
    image, shapes, frame = args.pop("image"), args.pop("shapes"), args.pop("frame")
    with pytest.raises(error, match=f"^{name}"):
        lirvek.measure(image, shapes, frame, **args)


@pytest.mark.parametrize("centres, radii, name", [
    ([(0.0, 0.0), (1.0, math.nan)], 1.0, "centres: .* at disc 1"),
    ([(0.0, 0.0), (1.0, 2.0)], [1.0, -1.0], "radii: .* at disc 1"),
    ([(0.0, 0.0), (1.0, 2.0)], [1.0, math.inf], "radii: .* at disc 1"),
    ([(0.0, 0.0)], [1.0, 2.0], "radii"),
    ([0.0, 1.0], 1.0, "centres"),
])
def test_bad_discs_name_the_first_bad_one(centres, radii, name):
    with pytest.raises(ValueError, match=f"^{name}"):
        Discs(centres, radii)
