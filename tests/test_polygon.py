"""lirvek.polygon and lirvek.Polygon: exact coverage against rational
arithmetic (reference/rational_polygon.py), seam-free partitions, exact totals, bit
identity over tiles, threads, windows and instruction sets, and the
argument checks."""

import math
import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import lirvek
from lirvek import _render, _shapes
from reference.rational_polygon import affine_coverage, pixel_coverage

HERE = Path(__file__).resolve().parent

TOL = 1e-12
RULES = ("evenodd", "nonzero")


def star(cx, cy, r, points=5, step=2, start=0.1):
    return [(cx + r * math.cos(start + 2 * math.pi * step * i / points),
             cy + r * math.sin(start + 2 * math.pi * step * i / points)) for i in range(points)]


def square(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def comb(x0, teeth, width, y0, y1):
    """A zig-zag of `teeth` teeth rightwards from x0, closed along y0:
    every row between y0 and y1 crosses two edges a tooth."""
    top = [(x0 + width * (i + 0.5), y1 if i % 2 else y1 - 0.4) for i in range(teeth)]
    bottom = [(x0 + width * (i + 1), y0 + 0.3) for i in range(teeth)]
    return [(x0, y0)] + [p for pair in zip(top, bottom) for p in pair] + [(x0 + width * teeth, y0)]


# Rings in the plane of a 7 x 7 image whose pixel centres are 0..6.
CASES = {
    "convex": [[(0.3, 0.2), (4.1, 0.7), (5.3, 4.9), (0.2, 3.1)]],
    "pentagram": [star(3.0, 3.0, 2.9)],
    "bowtie": [[(0.5, 0.7), (5.5, 5.2), (5.6, 0.4), (0.4, 5.9)]],
    "overlapping rings": [square(0.2, 0.2, 4.2, 4.2), square(1.7, 1.3, 5.2, 5.5),
                          [(1.9, 1.4), (2.9, 1.45), (2.5, 3.3)]],
    "same ring twice": [square(0.7, 0.9, 3.3, 4.1), square(0.7, 0.9, 3.3, 4.1)],
    "hole, opposite turn": [square(0.1, 0.1, 5.9, 5.9), square(1.2, 1.7, 3.8, 4.4)[::-1]],
    "vertices on corners": [[(-0.5, -0.5), (3.5, -0.5), (3.5, 2.5), (1.5, 2.5), (1.5, 4.5),
                             (-0.5, 4.5)]],
    "vertices on sides": [[(0.5, 0.0), (3.5, 1.0), (3.5, 3.0), (0.5, 3.0), (0.5, 2.0)]],
    "repeated and collinear": [[(0.0, 0.0), (0.0, 0.0), (2.0, 0.0), (4.0, 0.0), (4.0, 0.0),
                                (4.0, 3.0), (2.0, 3.0), (0.0, 3.0), (0.0, 1.5)]],
    "back and forth": [[(1.0, 1.0), (4.0, 2.0), (2.5, 1.5), (4.0, 2.0), (2.0, 5.0)]],
    "smaller than a pixel": [[(2.1, 2.1), (2.3, 2.15), (2.2, 2.4)]],
    "bowtie in a pixel": [[(2.1, 2.1), (2.9, 2.9), (2.9, 2.1), (2.1, 2.9)]],
    "spiral, many windings in a pixel": [
        [(3.2 + (0.05 + 0.02 * i) * math.cos(2.4 * i), 2.8 + (0.05 + 0.02 * i) * math.sin(2.4 * i))
         for i in range(30)]],
    # Rows across tens of edges, their pieces and crossings in runs both ways.
    "combs, rows across many edges": [comb(-0.6, 30, 0.27, -0.4, 6.4),
                                      comb(-0.45, 26, 0.29, -0.2, 6.2)[::-1]],
    "far larger than the image": [[(-1e3, -1e3 + 0.3), (1e3, -1e3), (1e3 + 0.7, 1e3), (-1e3, 1e3)]],
    "edges from 1e6 away": [[(-1e6, -1e6), (1e6, 1e6 + 0.37), (1e6, 1e6 + 3.1)],
                            [(-1e6, 2.3), (1e6, 2.9), (1e6, 3.11), (-1e6, 1.0)]],
}

FRAMES = {
    "unit": ((0.0, 0.0), ((1.0, 0.0), (0.0, 1.0))),
    "sheared": ((0.37, -0.21), ((0.8, 0.35), (-0.3, 1.1))),
    "mirrored": ((6.1, 0.2), ((-0.9, 0.1), (0.05, 1.05))),
}


def worst_affine(rings, origin, jacobian, rule, shape=(7, 7), offset=(0, 0)):
    frame = lirvek.PixelFrame.from_affine((offset[0] + shape[0], offset[1] + shape[1]),
                                          origin=origin, jacobian=jacobian)
    frame = frame[offset[0]:, offset[1]:]
    ours = lirvek.polygon(frame, rings, rule=rule, threads=1)
    rows = range(offset[0], offset[0] + shape[0])
    cols = range(offset[1], offset[1] + shape[1])
    exact = affine_coverage(rings, origin, jacobian, rows, cols, rule)
    return max(abs(float(exact[j, k]) - ours[j - offset[0], k - offset[1]])
               for j in rows for k in cols)


@pytest.mark.parametrize("frame", FRAMES)
@pytest.mark.parametrize("case", CASES)
def test_affine_frames_exact(case, frame):
    origin, jacobian = FRAMES[frame]
    for rule in RULES:
        assert worst_affine(CASES[case], origin, jacobian, rule) <= TOL, rule


def test_random_self_intersecting_rings_exact():
    rng = np.random.default_rng(16)
    for _ in range(12):
        rings = [rng.uniform(-1.5, 7.5, (rng.integers(3, 9), 2)).tolist()
                 for _ in range(rng.integers(1, 3))]
        jacobian = ((rng.uniform(0.6, 1.4), rng.uniform(-0.4, 0.4)),
                    (rng.uniform(-0.4, 0.4), rng.uniform(0.6, 1.4)))
        origin = tuple(rng.uniform(-1, 1, 2))
        for rule in RULES:
            assert worst_affine(rings, origin, jacobian, rule) <= TOL


def test_far_from_the_origin_exact():
    # The image 1e6 pixels from the plane's origin, the polygon around it,
    # with vertices both close and another 1e6 away.
    far = 1e6 + 0.123
    rings = [[(far - 2.2, far - 1.9), (far + 5.3, far + 0.6), (far + 1.1, far + 7.7)],
             [(-1e6, far + 2.3), (3e6, far + 2.9), (3e6, far + 3.31)]]
    for rule in RULES:
        assert worst_affine(rings, (far, far), ((1.0, 0.0), (0.0, 1.0)), rule) <= TOL
        assert worst_affine(rings, (far, far), ((0.9, 0.3), (-0.2, 1.2)), rule) <= TOL


@pytest.mark.parametrize("far", [1e6, 1e12])
def test_edges_between_far_vertices_exact(far):
    # Edges from far vertices to near ones, and between far vertices on
    # either side, crossing the image at shallow angles.
    rings = [[(-far, -far), (2.5, 2.5), (2.7, 1e2), (far, 0.7 * far)],
             [(-far, 2.3), (far, 2.9), (far, 3.11), (-far, 1.0)]]
    for origin, jacobian in FRAMES.values():
        assert worst_affine(rings, origin, jacobian, "evenodd", shape=(6, 6)) <= TOL
    frame = mirrored_frame((5, 5))
    comps = [getattr(frame, c) for c in ("x", "y", "dxdu", "dxdv", "dydu", "dydv")]
    ours = lirvek.polygon(frame, rings)
    for j in range(5):
        for k in range(5):
            exact = pixel_coverage(rings, *(float(c[j, k]) for c in comps))
            assert abs(float(exact) - ours[j, k]) <= TOL


def test_windows_keep_their_global_pixels_exact():
    origin, jacobian = FRAMES["sheared"]
    rings = CASES["overlapping rings"]
    for rule in RULES:
        assert worst_affine(rings, origin, jacobian, rule, shape=(4, 5), offset=(2, 3)) <= TOL


# ---- per-pixel frames --------------------------------------------------------------------

def warped_frame(shape):
    """A polynomial frame: each pixel its own parallelogram, the Jacobian
    varying across the image (x = u + 0.03uv - 0.02v^2, y = v + 0.04u^2)."""
    x = np.zeros((3, 3))
    x[1, 0], x[1, 1], x[0, 2] = 1.0, 0.03, -0.02
    y = np.zeros((3, 3))
    y[0, 1], y[2, 0] = 1.0, 0.04
    return lirvek.PixelFrame.from_polynomial(shape, x, y)


def mirrored_frame(shape):
    """An arrays frame whose pixels are mirrored (det J < 0) and vary."""
    v, u = np.indices(shape, dtype=np.float64)
    return lirvek.PixelFrame(u=u, v=v, x=6 - u + 0.03 * v * v, y=v + 0.02 * u * v,
                             dxdu=-1.0, dxdv=0.06 * v, dydu=0.02 * v, dydv=1 + 0.02 * u)


@pytest.mark.parametrize("make", [warped_frame, mirrored_frame], ids=["warped", "mirrored"])
@pytest.mark.parametrize("case", ["pentagram", "overlapping rings", "vertices on corners",
                                  "spiral, many windings in a pixel", "edges from 1e6 away",
                                  "hole, opposite turn"])
def test_per_pixel_frames_exact(case, make):
    frame = make((6, 6))
    comps = [getattr(frame, c) for c in ("x", "y", "dxdu", "dxdv", "dydu", "dydv")]
    for rule in RULES:
        ours = lirvek.polygon(frame, CASES[case], rule=rule, threads=1)
        for j in range(6):
            for k in range(6):
                exact = pixel_coverage(CASES[case], *(float(c[j, k]) for c in comps), rule=rule)
                assert abs(float(exact) - ours[j, k]) <= TOL, (rule, j, k)


def test_mapping_frame_agrees_with_its_arrays():
    def bent(u, v):
        return u + 0.02 * np.sin(v), v + 0.01 * u * u

    mapping = lirvek.PixelFrame.from_mapping((9, 8), bent)
    arrays = lirvek.PixelFrame(**{c: getattr(mapping, c) for c in
                                  ("u", "v", "x", "y", "dxdu", "dxdv", "dydu", "dydv")})
    rings = CASES["pentagram"]
    assert np.array_equal(lirvek.polygon(mapping, rings), lirvek.polygon(arrays, rings))
    comps = [getattr(mapping, c) for c in ("x", "y", "dxdu", "dxdv", "dydu", "dydv")]
    ours = lirvek.polygon(mapping, rings, threads=1)
    for j, k in [(0, 0), (3, 4), (5, 2), (8, 7)]:
        exact = pixel_coverage(rings, *(float(c[j, k]) for c in comps))
        assert abs(float(exact) - ours[j, k]) <= TOL


# ---- partitions and totals ---------------------------------------------------------------

def triangulation(rng, n):
    """Triangles partitioning the square [0.3, 11.7]^2: a fan around random
    interior points, each triangle split again at a random point inside."""
    corners = [(0.3, 0.3), (11.7, 0.3), (11.7, 11.7), (0.3, 11.7)]
    boundary = []
    for a, b in zip(corners, corners[1:] + corners[:1]):
        for t in sorted(rng.uniform(0, 1, 3)):
            boundary.append((a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])))
        boundary.append(b)
    centre = tuple(rng.uniform(4, 8, 2))
    triangles = []
    for a, b in zip(boundary, boundary[1:] + boundary[:1]):
        w = rng.dirichlet((1, 1, 1))
        p = tuple(w[0] * np.array(a) + w[1] * np.array(b) + w[2] * np.array(centre))
        triangles += [[a, b, p], [b, centre, p], [centre, a, p]]
    return triangles


def hexagons(size, rows, cols):
    """A tiling by regular hexagons (pointy side up), clockwise and
    anticlockwise alternately; the tiled region is their union."""
    tiles = []
    for r in range(rows):
        for c in range(cols):
            cx = 1.0 + size * math.sqrt(3) * (c + 0.5 * (r % 2))
            cy = 1.0 + size * 1.5 * r
            ring = [(cx + size * math.cos(math.pi / 6 + math.pi / 3 * i),
                     cy + size * math.sin(math.pi / 6 + math.pi / 3 * i)) for i in range(6)]
            tiles.append(ring if (r + c) % 2 else ring[::-1])
    return tiles


@pytest.mark.parametrize("frame", [
    lirvek.PixelFrame.from_affine((12, 12), origin=(0.0, 0.0)),
    lirvek.PixelFrame.from_affine((14, 14), origin=(-0.7, 0.4),
                                  jacobian=((0.85, 0.3), (-0.25, 0.9))),
    warped_frame((12, 12)),
], ids=["unit", "sheared", "per-pixel"])
def test_partitions_sum_to_one(frame):
    rng = np.random.default_rng(7)
    pieces = triangulation(rng, 4)
    total = sum(lirvek.polygon(frame, t, threads=1) for t in pieces)
    whole = lirvek.polygon(frame, [(0.3, 0.3), (11.7, 0.3), (11.7, 11.7), (0.3, 11.7)])
    inside = whole == 1.0
    assert inside.sum() > 40
    assert np.abs(total[inside] - 1.0).max() <= TOL
    assert np.abs(total - whole).max() <= TOL  # along the region's border too

    tiles = hexagons(1.3, 6, 6)
    total = sum(lirvek.polygon(frame, t, threads=1) for t in tiles)
    union = lirvek.polygon(frame, tiles, rule="nonzero")  # the tiles overlap nowhere
    assert np.abs(total - union).max() <= TOL
    assert (union > 0.5).sum() > 40


def polygon_area(ring):
    x, y = np.asarray(ring).T
    return 0.5 * abs(float(np.dot(x, np.roll(y, -1)) - np.dot(np.roll(x, -1), y)))


@pytest.mark.parametrize("jacobian", [((1.0, 0.0), (0.0, 1.0)), ((0.021, 0.013), (-0.009, 0.024))])
def test_affine_totals_are_the_area(jacobian):
    frame = lirvek.PixelFrame.from_affine((200, 220), origin=(-2.5, -1.9), jacobian=jacobian)
    # A wavy ring of 400 vertices about the image's middle, 70 pixels across.
    cx, cy = float(frame.x[100, 110]), float(frame.y[100, 110])
    scale = 70 * math.sqrt(float(frame.pixel_area()[0, 0]))
    t = np.linspace(0, 2 * np.pi, 400, endpoint=False)
    r = scale * (1.0 + 0.2 * np.sin(7 * t))
    ring = np.stack([cx + r * np.cos(t), cy + r * np.sin(t)], 1)
    cover = lirvek.polygon(frame, ring)
    total = float((cover * frame.pixel_area()).sum())
    assert abs(total - polygon_area(ring)) <= 1e-12 * polygon_area(ring)


# ---- bits --------------------------------------------------------------------------------

def rendered(shape, frame, tile, threads):
    out = np.full(frame.shape, -7.0)
    _render.run(_shapes.program(shape, frame.shape), frame, out, threads, tile)
    return out


@pytest.mark.parametrize("frame", [
    lirvek.PixelFrame.from_affine((37, 53), origin=(-0.3, 0.2), jacobian=((0.31, 0.05), (-0.04, 0.29))),
    warped_frame((37, 53)),
], ids=["affine", "per-pixel"])
def test_same_bits_for_every_tiling_and_thread_count(frame):
    t = np.linspace(0, 2 * np.pi, 300, endpoint=False)
    ring = np.stack([8 + 6 * np.cos(t) * (1 + 0.3 * np.sin(9 * t)),
                     6 + 5 * np.sin(t) * (1 + 0.3 * np.cos(5 * t))], 1)
    shape = lirvek.Polygon([ring, star(7.0, 5.0, 4.0)], rule="nonzero")
    first = rendered(shape, frame, (37, 53), 1)
    assert 0 < first.sum() < first.size
    for tile, threads in [((1, 1), 3), ((4, 512), 4), ((3, 7), 8), ((16, 16), 2), ((37, 1), 5)]:
        assert rendered(shape, frame, tile, threads).tobytes() == first.tobytes(), tile
    window = frame[5:30, 11:40]
    assert lirvek.render(shape, window).tobytes() == first[5:30, 11:40].tobytes()


def test_same_bits_on_every_instruction_set():
    script = ("import lirvek, numpy as np, sys;"
              "f = lirvek.PixelFrame.from_affine((40, 40), origin=(-3.1, -2.7), jacobian=((0.2, 0.01), (0.0, 0.19)));"
              "s = lirvek.Polygon([[(0, 0), (4, 1), (2, 4.5)], [(1, -1), (3, 3), (-2, 2)]]);"
              "sys.stdout.write(lirvek.render(s * lirvek.Disc((0.5, 0.5), 2.0), f).tobytes().hex())")
    runs = {}
    for target in ("scalar", "best"):
        env = dict(os.environ, LIRVEK_TARGET=target)
        runs[target] = subprocess.run([sys.executable, "-c", script], env=env, check=True,
                                      capture_output=True, text=True).stdout
    assert runs["scalar"] == runs["best"] and runs["scalar"]


def test_one_piece_cells_give_the_bits_of_their_slabs(tmp_path):
    # The closed form for a cell crossed by one piece, natively, against the
    # slab decomposition it shortcuts (tests/native/polygon_cells.cpp).
    compiler = shutil.which("c++")
    if compiler is None:
        pytest.skip("no C++ compiler")
    if not (HERE.parent / "src" / "kernels").is_dir():
        pytest.skip("the kernels' sources are not here (an installed wheel's run)")
    program = tmp_path / "polygon_cells"
    subprocess.run([compiler, "-std=c++17", "-O2", "-ffp-contract=off", "-fno-fast-math",
                    f"-I{HERE.parent / 'src'}", str(HERE / "native" / "polygon_cells.cpp"),
                    "-o", str(program)], check=True)
    done = subprocess.run([str(program)], capture_output=True, text=True)
    assert done.returncode == 0 and " 0 differ" in done.stdout, done.stdout


# ---- the Python interface ----------------------------------------------------------------

UNIT = lirvek.PixelFrame.from_affine((6, 6), origin=(0.0, 0.0))


def test_geometry_forms_agree():
    outer, hole = square(0.2, 0.3, 5.1, 4.7), square(1.1, 1.2, 3.3, 2.9)
    rings = lirvek.polygon(UNIT, [outer, hole])
    assert np.array_equal(lirvek.polygon(UNIT, np.array(outer)), lirvek.polygon(UNIT, [outer]))
    assert np.array_equal(lirvek.polygon(UNIT, (np.array(outer, np.float32), hole)),
                          lirvek.polygon(UNIT, [np.array(outer, np.float32).tolist(), hole]))
    assert abs(rings.sum() - (4.9 * 4.4 - 2.2 * 1.7)) < 1e-12


def test_shapely_geometry_with_holes():
    shapely = pytest.importorskip("shapely")
    outer, hole = square(0.2, 0.3, 5.1, 4.7), square(1.1, 1.2, 3.3, 2.9)
    part = shapely.Polygon(outer[::-1], [hole[::-1]])  # both turning the same way
    expected = lirvek.polygon(UNIT, [outer, hole])
    for rule in RULES:
        assert np.abs(lirvek.polygon(UNIT, part, rule=rule) - expected).max() <= TOL
    multi = shapely.MultiPolygon([part, shapely.box(5.2, 5.0, 5.4, 5.3)])
    both = lirvek.polygon(UNIT, multi, rule="nonzero")
    assert abs(both.sum() - multi.area) <= 1e-12
    with pytest.raises(TypeError, match="geometry"):
        lirvek.Polygon(shapely.LineString([(0, 0), (1, 1)]))


@pytest.mark.parametrize("bad", [np.nan, np.inf, -np.inf, 1e101])
def test_non_finite_vertices_refused_before_writing(bad):
    out = np.full(UNIT.shape, 3.0)
    with pytest.raises(ValueError, match="geometry.*finite.*ring 1, vertex 2"):
        lirvek.polygon(UNIT, [square(0, 0, 1, 1), [(0, 0), (1, 0), (bad, 1)]], out=out)
    assert (out == 3.0).all()


@pytest.mark.parametrize("geometry, error", [
    ("square", TypeError),
    (5.0, TypeError),
    ([[(0, 0), (1, 0), (1, 1)], [(0, 0, 1)]], ValueError),
    (np.zeros((4, 3)), ValueError),
    ([[0j, 1, 2]], TypeError),
])
def test_bad_geometry(geometry, error):
    with pytest.raises(error, match="geometry"):
        lirvek.polygon(UNIT, geometry)


def test_bad_rule_and_out():
    with pytest.raises(ValueError, match="rule"):
        lirvek.polygon(UNIT, square(0, 0, 1, 1), rule="winding")
    with pytest.raises(TypeError, match="out"):
        lirvek.polygon(UNIT, square(0, 0, 1, 1), out=np.zeros(UNIT.shape, np.int32))


def test_float32_out_is_the_float64_result_rounded():
    rings = CASES["pentagram"]
    single = lirvek.polygon(UNIT, rings, out=np.empty(UNIT.shape, np.float32))
    assert single.dtype == np.float32
    assert np.array_equal(single, lirvek.polygon(UNIT, rings).astype(np.float32))


def test_empty_geometry_covers_nothing():
    assert (lirvek.polygon(UNIT, np.empty((0, 2))) == 0).all()
    assert (lirvek.polygon(UNIT, [[(1.0, 1.0), (1.0, 1.0)]]) == 0).all()


@pytest.mark.parametrize("empty", [[], np.array([]), np.empty((0, 2)), ()],
                         ids=["[]", "(0,)", "(0, 2)", "()"])
def test_an_empty_ring_among_rings_adds_nothing(empty):
    outer, hole = square(0.2, 0.3, 5.1, 4.7), square(1.1, 1.2, 3.3, 2.9)
    want = lirvek.polygon(UNIT, [outer, hole])
    for rings in ([outer, empty, hole], [empty, outer, hole], [outer, hole, empty]):
        assert np.array_equal(lirvek.polygon(UNIT, rings), want)
    assert (lirvek.polygon(UNIT, [empty, empty]) == 0).all()


def test_composes_with_other_shapes():
    frame = lirvek.PixelFrame.from_affine((16, 16), origin=(-4.0, -4.0), jacobian=((0.5, 0.0), (0.0, 0.5)))
    poly = lirvek.Polygon(star(0.0, 0.0, 3.5))
    shape = (lirvek.Disc((0.0, 0.0), 3.0) - 0.5 * poly).clip(0.0, 1.0)
    separate = np.clip(lirvek.disc(frame, centre=(0.0, 0.0), radius=3.0)
                       - 0.5 * lirvek.polygon(frame, star(0.0, 0.0, 3.5)), 0.0, 1.0)
    assert lirvek.render(shape, frame).tobytes() == separate.tobytes()


def test_singular_pixels_give_nan():
    flat = lirvek.PixelFrame.from_affine((2, 3), jacobian=((1.0, 2.0), (0.5, 1.0)))
    assert np.isnan(lirvek.polygon(flat, square(-1, -1, 2, 2))).all()
