"""lirvek.dask: coverages as dask arrays, against the single-machine result.

Every chunk must hold the bits of the same pixels of the whole-image call,
on dask's threaded scheduler and on a local cluster of worker processes,
also when a worker dies mid-computation; the graph carries the frame once.
"""

import doctest
import math
import os
import pickle
import sys

import cloudpickle
import dask
import dask.array as da
import numpy as np
import pytest

import lirvek
import lirvek.dask as ldask
from lirvek import demo
from support import same_bits

distributed = pytest.importorskip("distributed")

# Each cluster step waits at most this long (seconds), so that a hung
# cluster fails the test instead of stalling the suite.
CLUSTER_TIMEOUT = 120

# The frame's mapping and the mapping that kills its worker are pickled by
# value: worker processes need not import this test module.
cloudpickle.register_pickle_by_value(sys.modules[__name__])


# ---- frames -------------------------------------------------------------------

SHAPE = (203, 240)  # no chunk size below divides either side
SCALE = 2.3 / 240
ANGLE = math.radians(7.0)
JACOBIAN = ((SCALE * math.cos(ANGLE), -SCALE * math.sin(ANGLE)),
            (SCALE * math.sin(ANGLE), SCALE * math.cos(ANGLE)))
ORIGIN = (-1.1, -0.95)


class Barrel:
    """An elementwise pixel-to-plane map with a cubic distortion."""

    def __init__(self, table_size=0):
        self.table = np.zeros(table_size)  # ballast: shows what travels with the frame

    def __call__(self, u, v):
        du, dv = u - 120.0, v - 101.0
        s = SCALE * (1 + 2e-6 * (du * du + dv * dv))
        return s * du, s * dv


def affine_frame(shape=SHAPE):
    return lirvek.PixelFrame.from_affine(shape, origin=ORIGIN, jacobian=JACOBIAN)


def polynomial_frame(shape=SHAPE, degree=2):
    cx = np.zeros((degree + 1, degree + 1))
    cy = np.zeros((degree + 1, degree + 1))
    cx[0, 0], cx[1, 0], cx[0, 1], cx[2, 0] = ORIGIN[0], JACOBIAN[0][0], JACOBIAN[0][1], 1e-7
    cy[0, 0], cy[1, 0], cy[0, 1], cy[1, 1] = ORIGIN[1], JACOBIAN[1][0], JACOBIAN[1][1], -2e-7
    return lirvek.PixelFrame.from_polynomial(shape, cx, cy)


def mapping_frame(shape=SHAPE, mapping=None):
    return lirvek.PixelFrame.from_mapping(shape, mapping or Barrel())


def arrays_frame(shape=SHAPE):
    f = affine_frame(shape)
    return lirvek.PixelFrame(**{n: np.array(getattr(f, n)) for n in ldask.COMPONENTS})


FRAMES = {"affine": affine_frame, "polynomial": polynomial_frame,
          "mapping": mapping_frame, "arrays": arrays_frame}


@pytest.fixture(params=list(FRAMES))
def frame(request):
    return FRAMES[request.param]()


# ---- the demo's aperture, built with either module ------------------------------

def aperture(kit, frame, **chunks):
    """Outer disc less the hole and four vanes, clipped, times the chord's
    cut: the same arithmetic with lirvek (numpy arrays) or lirvek.dask."""
    shape = (kit.disc(frame, centre=(0.0, 0.0), radius=demo.RADIUS, **chunks)
             - kit.disc(frame, centre=(0.0, 0.0), radius=demo.HOLE_RADIUS, **chunks))
    for angle in demo.VANE_ANGLES:
        shape = shape - kit.strut(frame, edges=demo.vane_edges(angle),
                                  length=demo.vane_length(SCALE), **chunks)
    nx, ny = math.cos(math.radians(demo.CHORD_ANGLE)), math.sin(math.radians(demo.CHORD_ANGLE))
    h = demo.CHORD_DISTANCE
    cut = kit.half_plane(frame, anchor=(h * nx, h * ny), side=(-nx, ny), **chunks)
    return shape.clip(0.0, 1.0) * cut


def aperture_shape():
    """The same aperture as one composed shape, for render."""
    shape = lirvek.Disc(centre=(0.0, 0.0), radius=demo.RADIUS) - lirvek.Disc(
        centre=(0.0, 0.0), radius=demo.HOLE_RADIUS)
    for angle in demo.VANE_ANGLES:
        shape = shape - lirvek.Strut(edges=demo.vane_edges(angle),
                                     length=demo.vane_length(SCALE))
    nx, ny = math.cos(math.radians(demo.CHORD_ANGLE)), math.sin(math.radians(demo.CHORD_ANGLE))
    h = demo.CHORD_DISTANCE
    return shape.clip(0.0, 1.0) * lirvek.HalfPlane(anchor=(h * nx, h * ny), side=(-nx, ny))


# A pentagram (its centre wound twice) with a square hole wound once the
# other way: the non-zero rule keeps the centre, less the hole's overlap.
STAR = [(0.9 * math.cos(t), 0.9 * math.sin(t))
        for t in np.linspace(0.3, 0.3 + 4 * math.pi, 5, endpoint=False)]
HOLE = [(-0.2, -0.2), (-0.2, 0.25), (0.25, 0.25), (0.25, -0.2)]

COVERAGES = {
    "half_plane": dict(anchor=(0.3, -0.1), side=(0.6, 0.8)),
    "disc": dict(centre=(0.05, -0.02), radius=0.7),
    "strut": dict(edges=demo.vane_edges(20.0), length=1.6),
    "polygon": dict(geometry=[STAR, HOLE], rule="nonzero"),
}

CHUNKINGS = [(64, 100), ((3, 200), (17, 100, 123)), 1000, "auto"]


# ---- on dask's threaded scheduler ---------------------------------------------

@pytest.mark.parametrize("chunks", CHUNKINGS, ids=str)
@pytest.mark.parametrize("name", list(COVERAGES))
def test_every_chunk_holds_the_single_machine_bits(frame, name, chunks):
    lazy = getattr(ldask, name)(frame, **COVERAGES[name], chunks=chunks)
    assert isinstance(lazy, da.Array) and lazy.dtype == np.float64
    assert isinstance(lazy._meta, np.ndarray) and lazy.shape == frame.shape
    want = getattr(lirvek, name)(frame, **COVERAGES[name])
    assert same_bits(lazy.compute(scheduler="threads"), want)
    # one block alone, computed by itself, is the same pixels of the whole
    block = lazy.blocks[lazy.numblocks[0] - 1, 0]
    rows = slice(sum(lazy.chunks[0][:-1]), frame.shape[0])
    assert same_bits(block.compute(scheduler="sync"), want[rows, :lazy.chunks[1][0]])


@pytest.mark.parametrize("shape", [(0, 7), (7, 0), (1, 1), (13, 1)], ids=str)
def test_empty_and_single_pixel_frames(shape):
    frame = lirvek.PixelFrame.from_affine(shape, origin=(-0.5, -0.5))
    lazy = ldask.disc(frame, **COVERAGES["disc"], chunks=3)
    assert lazy.shape == shape
    assert same_bits(lazy.compute(scheduler="threads"), lirvek.disc(frame, **COVERAGES["disc"]))


def test_per_pixel_lines_are_chunked_with_the_result(frame):
    rows, cols = SHAPE
    rng = np.random.default_rng(7)
    x0 = rng.uniform(-1.0, 1.0, SHAPE)
    y0 = np.linspace(-0.5, 0.5, rows)[:, None]  # broadcast along each row
    a = da.from_array(rng.uniform(0.5, 1.0, SHAPE), chunks=(100, 100))  # chunked otherwise
    want = lirvek.half_plane(frame, anchor=(x0, np.broadcast_to(y0, SHAPE)),
                             side=(np.asarray(a), 0.25))
    lazy = ldask.half_plane(frame, anchor=(x0, y0), side=(a, 0.25), chunks=(64, 100))
    assert lazy.chunks == ((64, 64, 64, 11), (100, 100, 40))
    assert same_bits(lazy.compute(scheduler="threads"), want)


def test_an_aperture_composes_lazily_and_reduces_without_materializing(frame):
    lazy = aperture(ldask, frame, chunks=(64, 100))
    want = aperture(lirvek, frame)
    assert same_bits(lazy.compute(scheduler="threads"), want)
    area = lazy.sum() * float(np.abs(np.linalg.det(np.array(JACOBIAN))))
    assert area.shape == () and isinstance(area, da.Array)
    assert float(area.compute(scheduler="threads")) == pytest.approx(
        float(want.sum()) * float(np.abs(np.linalg.det(np.array(JACOBIAN)))), rel=1e-12)


@pytest.mark.skipif(not hasattr(lirvek, "render"), reason="lirvek.render not built yet")
def test_render_draws_a_composed_shape_per_chunk(frame):
    lazy = ldask.render(aperture_shape(), frame, chunks=(50, 77))
    assert same_bits(lazy.compute(scheduler="threads"), lirvek.render(aperture_shape(), frame))


def test_render_takes_a_deep_expression_and_tokenizes_it_by_value():
    # dask walks what the graph holds to name it: a running sum of
    # thousands of shapes is as deep as it is long.
    small = lirvek.PixelFrame.from_affine((3, 4), origin=(-1.0, -1.0))
    shape = lirvek.Disc((0.0, 0.0), 1.5)
    for k in range(5000):
        shape = 0.5 * shape + lirvek.Disc((0.0, 0.0), 1.0 + k / 5000)
    lazy = ldask.render(shape, small, chunks=2)
    assert same_bits(lazy.compute(scheduler="threads"), lirvek.render(shape, small))
    again = pickle.loads(pickle.dumps(shape))
    assert dask.base.tokenize(again) == dask.base.tokenize(shape)
    assert dask.base.tokenize(shape + 0.0) != dask.base.tokenize(shape)


GRID_X = np.linspace(-1.3, 1.2, 301)
GRID_Y = np.linspace(1.1, -1.0, 157)  # rows in any order
BLOB = np.array([(math.cos(t) * (1 + 0.3 * math.sin(5 * t)),
                  math.sin(t) * (1 + 0.3 * math.sin(5 * t)))
                 for t in np.linspace(0, 2 * math.pi, 97, endpoint=False)])


def test_polygon_mask_chunks_hold_the_single_machine_bits():
    gx, gy, blob = GRID_X, GRID_Y, BLOB
    want = lirvek.polygon_mask(blob, grid_x=gx, grid_y=gy)
    for args in (dict(vertices=blob), dict(vertex_x=blob[:, 0], vertex_y=blob[:, 1])):
        lazy = ldask.polygon_mask(**args, grid_x=gx, grid_y=gy, chunks=(40, 64))
        assert lazy.dtype == np.uint8 and lazy.numblocks == (4, 5)
        assert same_bits(lazy.compute(scheduler="threads"), want)
    # grids that are dask arrays already
    lazy = ldask.polygon_mask(blob, grid_x=da.from_array(gx, chunks=100),
                              grid_y=da.from_array(gy, chunks=50))
    assert same_bits(lazy.compute(scheduler="threads"), want)


def test_an_arrays_frame_of_dask_arrays_keeps_their_chunks():
    f = affine_frame()
    lazy_components = {n: da.from_array(np.array(getattr(f, n)), chunks=(70, 90))
                       for n in ldask.COMPONENTS}
    frame = ldask.ArraysFrame(**lazy_components)
    want = lirvek.disc(f, **COVERAGES["disc"])
    lazy = ldask.disc(frame, **COVERAGES["disc"])
    assert lazy.chunks == lazy_components["u"].chunks
    assert same_bits(lazy.compute(scheduler="threads"), want)
    rechunked = ldask.disc(frame, **COVERAGES["disc"], chunks=(41, 240))
    assert rechunked.chunks[0][0] == 41
    assert same_bits(rechunked.compute(scheduler="threads"), want)


def test_arrays_that_travelled_by_pickle_are_float64_to_the_engine():
    # dask's workers receive blocks unpickled, each with a float64 dtype
    # object of its own; out too may be one
    f = affine_frame()
    travelled = {n: pickle.loads(pickle.dumps(np.array(getattr(f, n)), protocol=5))
                 for n in ldask.COMPONENTS}
    assert travelled["u"].dtype is not np.dtype(np.float64)
    out = pickle.loads(pickle.dumps(np.empty(SHAPE, np.float32)))
    frame = lirvek.PixelFrame(**travelled)
    want = lirvek.disc(f, **COVERAGES["disc"])
    assert same_bits(lirvek.disc(frame, **COVERAGES["disc"]), want)
    assert same_bits(lirvek.disc(frame, **COVERAGES["disc"], out=out), want.astype(np.float32))


# ---- what the graph carries -----------------------------------------------------

def graph_bytes(arr):
    return len(cloudpickle.dumps(dict(arr.__dask_graph__())))


@pytest.mark.parametrize("make", [
    lambda shape: polynomial_frame(shape, degree=40),  # 6 coefficient arrays, ~80 kB
    lambda shape: mapping_frame(shape, Barrel(table_size=10_000)),  # a mapping of 80 kB
], ids=["polynomial", "mapping"])
def test_the_graph_holds_the_frame_once_and_grows_only_with_the_chunks(make):
    frame = make((1024, 1024))
    frame_bytes = len(cloudpickle.dumps(frame))
    assert frame_bytes > 50_000
    one = ldask.disc(frame, **COVERAGES["disc"], chunks=1024)
    many = ldask.disc(frame, **COVERAGES["disc"], chunks=64)  # 256 chunks
    assert len(dict(many.__dask_graph__())) == 256 + 1  # the chunks and the frame's key
    per_task = (graph_bytes(many) - graph_bytes(one)) / 255
    assert per_task < 500, per_task
    assert graph_bytes(one) < frame_bytes + 2_000
    # dask's optimization (what a client sends) keeps the frame's key apart
    (optimized,) = dask.optimize(many)
    assert len(dict(optimized.__dask_graph__())) == 256 + 1
    assert graph_bytes(optimized) < graph_bytes(many) + 256 * 100


# ---- errors ---------------------------------------------------------------------

@pytest.mark.parametrize("call, error, name", [
    (lambda f: ldask.disc(f, centre=(0.0, 0.0), radius=-1.0), ValueError, "radius"),
    (lambda f: ldask.disc(f, centre=(0.0, math.nan), radius=1.0), ValueError, "centre"),
    (lambda f: ldask.half_plane(f, anchor=(0.0, 0.0), side=(0.0, 0.0)), ValueError, "side"),
    (lambda f: ldask.strut(f, edges=demo.vane_edges(20.0)[::-1], length=1.0),
     ValueError, "edges"),
    (lambda f: ldask.disc(f.x, centre=(0.0, 0.0), radius=1.0), TypeError, "frame"),
    (lambda f: ldask.half_plane(f, anchor=(np.zeros(5), 0.0), side=(1.0, 0.0)),
     ValueError, r"anchor\[0\]"),
    (lambda f: ldask.half_plane(f, anchor=(0.0, 0.0), side=(np.ones(SHAPE, complex), 0.0)),
     TypeError, r"side\[0\]"),
    (lambda f: ldask.render(lirvek.HalfPlane((np.zeros(SHAPE), 0.0), (1.0, 0.0)), f),
     ValueError, "shape"),
    (lambda f: ldask.render(lirvek.disc, f), TypeError, "shape"),
    (lambda f: ldask.disc(f, centre=(0.0, 0.0), radius=1.0, chunks=(0, 5)), ValueError, "chunks"),
    (lambda f: ldask.polygon(f, [(0.0, 0.0), (1.0, math.inf), (0.0, 1.0)]), ValueError,
     "geometry"),
    (lambda f: ldask.polygon(f, STAR, rule="winding"), ValueError, "rule"),
    (lambda f: ldask.polygon_mask([(0, 0), (1, 0), (0, 1)], grid_x=[1.0, 0.0], grid_y=[0.0]),
     ValueError, "grid_x"),
    (lambda f: ldask.polygon_mask([(0, 0), (1, 0), (0, 1)], grid_x=[0.0], grid_y=[math.nan]),
     ValueError, "grid_y"),
], ids=["radius", "centre", "side", "edges", "frame", "lines shape", "lines complex",
        "render lines", "render shape", "chunks", "polygon geometry", "polygon rule", "grid_x",
        "grid_y"])
def test_bad_arguments_are_refused_when_the_array_is_made(call, error, name):
    with pytest.raises(error, match=name):
        call(affine_frame())


def test_a_per_pixel_nan_is_refused_by_the_chunk_that_reads_it():
    x0 = np.zeros(SHAPE)
    x0[150, 7] = math.nan
    lazy = ldask.half_plane(affine_frame(), anchor=(x0, 0.0), side=(1.0, 0.0), chunks=64)
    lazy[:64].compute(scheduler="threads")  # the chunks without it are fine
    with pytest.raises(ValueError, match=r"anchor\[0\]"):
        lazy.compute(scheduler="threads")


# ---- storing chunk by chunk ---------------------------------------------------------

def test_a_coverage_stores_chunk_by_chunk_into_zarr(tmp_path):
    zarr = pytest.importorskip("zarr")
    frame = affine_frame()
    lazy = aperture(ldask, frame, chunks=(64, 80))
    lazy.to_zarr(str(tmp_path / "aperture.zarr"))
    stored = zarr.open_array(str(tmp_path / "aperture.zarr"), mode="r")
    assert stored.chunks == (64, 80)
    assert same_bits(stored[...], aperture(lirvek, frame))


# ---- on a cluster of worker processes ------------------------------------------------

def local_cluster(workers=2):
    """Worker processes, small memory; every server (the scheduler's HTTP
    routes too, on a free port) on the loopback interface only."""
    return distributed.LocalCluster(
        n_workers=workers, threads_per_worker=1, processes=True, memory_limit="1GiB",
        host="127.0.0.1", dashboard_address="127.0.0.1:0", scheduler_port=0,
        silence_logs=40, death_timeout=CLUSTER_TIMEOUT)


@pytest.fixture(scope="module")
def client():
    with local_cluster() as cluster, distributed.Client(cluster, timeout=CLUSTER_TIMEOUT) as c:
        yield c


def on_cluster(client, lazy):
    return client.compute(lazy).result(timeout=CLUSTER_TIMEOUT)


@pytest.mark.parametrize("kind", list(FRAMES))
def test_a_cluster_computes_the_single_machine_bits(client, kind):
    frame = FRAMES[kind]()
    for name, args in COVERAGES.items():
        lazy = getattr(ldask, name)(frame, **args, chunks=(50, 64))
        assert same_bits(on_cluster(client, lazy), getattr(lirvek, name)(frame, **args))
    want = aperture(lirvek, frame)
    assert same_bits(on_cluster(client, aperture(ldask, frame, chunks=(50, 64))), want)
    total = on_cluster(client, aperture(ldask, frame, chunks=(50, 64)).sum())
    assert float(total) == pytest.approx(float(want.sum()), rel=1e-12)


@pytest.mark.skipif(not hasattr(lirvek, "render"), reason="lirvek.render not built yet")
def test_a_cluster_renders_a_composed_shape(client):
    frame = affine_frame()
    lazy = ldask.render(aperture_shape(), frame, chunks=(50, 64))
    assert same_bits(on_cluster(client, lazy), lirvek.render(aperture_shape(), frame))


def test_a_cluster_computes_polygon_masks(client):
    lazy = ldask.polygon_mask(BLOB, grid_x=GRID_X, grid_y=GRID_Y, chunks=(40, 64))
    want = lirvek.polygon_mask(BLOB, grid_x=GRID_X, grid_y=GRID_Y)
    assert same_bits(on_cluster(client, lazy), want)


class KillsItsWorker(Barrel):
    """A mapping that ends its own worker process the first time it runs
    there on a block below `row`; the file `flag` records that it did."""

    def __init__(self, flag, row, parent):
        super().__init__()
        self.flag, self.row, self.parent = flag, row, parent

    def __call__(self, u, v):
        if (os.getpid() != self.parent and v.size and v.max() >= self.row
                and not os.path.exists(self.flag)):
            with open(self.flag, "w") as fh:
                fh.write(str(os.getpid()))
            os._exit(1)
        return super().__call__(u, v)


def test_a_worker_killed_mid_computation_is_replaced_and_the_bits_hold(tmp_path):
    flag = str(tmp_path / "killed")
    frame = mapping_frame(mapping=KillsItsWorker(flag, row=150, parent=os.getpid()))
    want = aperture(lirvek, mapping_frame())
    with local_cluster() as cluster, distributed.Client(cluster, timeout=CLUSTER_TIMEOUT) as c:
        before = set(c.scheduler_info()["workers"])
        got = on_cluster(c, aperture(ldask, frame, chunks=(25, 60)))
        assert os.path.exists(flag), "no worker was killed"
        c.wait_for_workers(2, timeout=CLUSTER_TIMEOUT)
        after = set(c.scheduler_info()["workers"])
    assert same_bits(got, want)
    assert before - after, "the killed worker is still listed"


def test_docstring_examples_hold():
    result = doctest.testmod(ldask)
    assert result.attempted > 0 and result.failed == 0


# ---- measure ------------------------------------------------------------------------------

def test_measure_on_a_cluster_matches_the_single_machine_and_keeps_its_bits(client):
    rng = np.random.default_rng(8)
    frame = lirvek.PixelFrame.from_affine((120, 130), origin=(0.2, 0.1),
                                          jacobian=((1.0, 0.1), (0.0, 0.9)))
    image = rng.normal(100.0, 5.0, frame.shape).astype(np.float32)
    image[40, 40] = np.nan
    mask = np.zeros(frame.shape, dtype=bool)
    mask[60:70, :] = True
    stats = ("sum", "mean", "coverage", "area", "min", "max", "std")
    for shapes in (lirvek.Discs(rng.uniform(0, 130, (30, 2)), rng.uniform(1, 30, 30)),
                   [lirvek.Polygon([(10.0, 10.0), (110.0, 30.0), (70.0, 100.0)]),
                    lirvek.Disc((60.0, 60.0), 45.0, exact=True) - lirvek.Disc((60.0, 60.0), 9.0)]):
        want = lirvek.measure(image, shapes, frame, stats=stats, mask=mask)
        lazy = ldask.measure(da.from_array(image, chunks=(35, 50)), shapes, frame, stats=stats,
                             mask=da.from_array(mask, chunks=20))
        got = on_cluster(client, lazy)
        again = on_cluster(client, ldask.measure(da.from_array(image, chunks=(35, 50)), shapes,
                                                 frame, stats=stats, mask=mask))
        for name in stats:
            assert got[name].tobytes() == again[name].tobytes(), name
            assert np.allclose(got[name], want[name], rtol=1e-9, atol=1e-9, equal_nan=True), name


def test_measure_names_bad_arguments():
    frame = lirvek.PixelFrame.from_affine((10, 10))
    image = da.ones((10, 10), chunks=5)
    for kwargs, error, name in (({"stats": "median"}, ValueError, "stats"),
                                ({"mask": np.ones((10, 10))}, TypeError, "mask"),
                                ({"stats": "weighted_sum"}, ValueError, "weights")):
        with pytest.raises(error, match=f"^{name}"):
            ldask.measure(image, [lirvek.Disc((1.0, 1.0), 1.0)], frame, **kwargs)
    with pytest.raises(ValueError, match="^image"):
        ldask.measure(da.ones((9, 10)), [lirvek.Disc((1.0, 1.0), 1.0)], frame)
