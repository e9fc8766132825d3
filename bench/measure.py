"""lirvek.measure against photutils' aperture photometry and exactextract's
zonal statistics: time, agreement, peak memory beyond the image, and how
the time grows with the number of shapes."""

import importlib
import math
import os
import subprocess
import sys

import numpy as np

import lirvek

from . import peers, timing

PHOTUTILS = "photutils aperture_photometry"
EXACTEXTRACT = "exactextract zonal statistics"
RADIUS = 3.0
MiB = 1 << 20


def image_of(side, seed=0):
    return np.random.default_rng(seed).normal(100.0, 10.0, (side, side)).astype(np.float32)


def positions(side, n, seed=1):
    return np.random.default_rng(seed).uniform(RADIUS + 1, side - RADIUS - 1, (n, 2))


def voronoi_cells(side, n, seed=2):
    """Voronoi cells of n random points, cut to the raster: every seventh
    with a round hole, every eleventh split in two by a gap (a MultiPolygon)."""
    shapely = importlib.import_module("shapely")
    spatial = importlib.import_module("scipy.spatial")
    rng = np.random.default_rng(seed)
    points = rng.uniform(0, side, (n, 2))
    far = 4.0 * side
    # Mirror points far away close every cell of the real ones.
    guard = np.array([(-far, -far), (-far, far), (far, -far), (far, far)])
    vor = spatial.Voronoi(np.vstack([points, guard]))
    box = shapely.box(-0.5, -0.5, side - 0.5, side - 0.5)
    cells = []
    for i in range(n):
        region = vor.regions[vor.point_region[i]]
        cell = shapely.Polygon(vor.vertices[region]).intersection(box)
        x, y = points[i]
        if i % 7 == 3:
            cell = cell.difference(shapely.Point(x, y).buffer(0.2 * math.sqrt(cell.area / math.pi)))
        if i % 11 == 5:
            cell = cell.difference(shapely.box(x - 1.0, -side, x + 1.0, 2 * side))
        cells.append(cell)
    return cells


def _photometry(image, xy):
    aperture = peers._have(PHOTUTILS, "photutils.aperture")
    if aperture is None:
        return None
    circles = aperture.CircularAperture(xy, RADIUS)
    return lambda: np.asarray(aperture.aperture_photometry(image, circles, method="exact")
                              ["aperture_sum"], dtype=np.float64)


def _zonal(image, cells):
    if peers._have(EXACTEXTRACT, "exactextract") is None:
        return None
    ee = importlib.import_module("exactextract")
    raster = importlib.import_module("exactextract.raster")
    feature = importlib.import_module("exactextract.feature")
    shapely = importlib.import_module("shapely")
    side = image.shape[0]
    # Its first row is the top one: the image upside down, on the same extent.
    source = raster.NumPyRasterSource(np.ascontiguousarray(image[::-1]), -0.5, -0.5, side - 0.5,
                                      side - 0.5)
    features = feature.JSONFeatureSource([{"type": "Feature", "properties": {"id": i},
                                           "geometry": shapely.geometry.mapping(c)}
                                          for i, c in enumerate(cells)])

    def call():
        got = ee.exact_extract(source, features, ["sum", "mean"])
        return (np.array([g["properties"]["sum"] for g in got]),
                np.array([g["properties"]["mean"] for g in got]))
    return call


def _relative(a, b):
    scale = np.maximum(np.abs(a), np.abs(b))
    return float(np.max(np.abs(a - b) / np.where(scale > 0, scale, 1.0))) if len(a) else 0.0


# Peak resident memory beyond the image: the high-water mark reset once the
# image and the shapes are made (clear_refs 5), read after the call.
PEAK = """
import sys, numpy as np, lirvek
from bench import measure as m
def status(key):
    with open("/proc/self/status") as fh:
        return next(int(l.split()[1]) * 1024 for l in fh if l.startswith(key))
kind, side, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
image = m.image_of(side)
frame = lirvek.PixelFrame.from_affine(image.shape)
shapes = (lirvek.Discs(m.positions(side, n), m.RADIUS) if kind == "discs"
          else m.voronoi_cells(side, n))
lirvek.measure(image[:8, :8], [lirvek.Disc((1.0, 1.0), 1.0)],
               lirvek.PixelFrame.from_affine((8, 8)))  # the engine's threads, once
with open("/proc/self/clear_refs", "w") as fh:
    fh.write("5")
before = status("VmRSS:")
lirvek.measure(image, shapes, frame, stats=("sum", "mean"))
print(before, status("VmHWM:"))
"""


def peak_beyond(kind, side, n):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    done = subprocess.run([sys.executable, "-c", PEAK, kind, str(side), str(n)], cwd=root,
                          capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        return {"error": done.stderr.strip().splitlines()[-1:]}
    before, peak = (int(v) for v in done.stdout.split())
    return {"beyond_bytes": peak - before}


def measure(cfg, log):
    # the image's side, the discs, the cells, the disc counts of the scaling
    side, n_discs, n_cells, counts = cfg["measure"]
    repeats, budget = cfg["repeats"], 3 * cfg["budget"]
    image = image_of(side)
    frame = lirvek.PixelFrame.from_affine(image.shape)
    found = {"side": side, "cores": os.process_cpu_count() or 1}

    log(f"  measure: {n_discs} discs of radius {RADIUS} on {side}^2 float32")
    xy = positions(side, n_discs)
    discs = lirvek.Discs(xy, RADIUS)
    fns = {"one": lambda: lirvek.measure(image, discs, frame, stats="sum", threads=1),
           "all": lambda: lirvek.measure(image, discs, frame, stats="sum")}
    peer = _photometry(image, xy)
    if peer:
        fns["photutils"] = peer
    t = timing.compare(fns, repeats, budget=budget)
    d = {"n": n_discs, "one_s": t["one"], "all_s": t["all"], "photutils_s": t.get("photutils")}
    ours = fns["one"]()["sum"]
    if peer:
        d["max_rel_diff"] = _relative(ours, peer())
    # Each aperture on the whole frame: a few, scaled to all of them.
    few = min(3, n_discs)

    def whole():
        for p in xy[:few]:
            cover = lirvek.render(lirvek.Disc(tuple(p), RADIUS, exact=True), frame)
            float((cover * image).sum())
    d["whole_frame_s"] = timing.per_call(whole, 3, budget=budget) / few * n_discs
    d["scaling"] = {k: timing.per_call(
        lambda k=k: lirvek.measure(image, lirvek.Discs(xy[:k], RADIUS), frame, stats="sum",
                                   threads=1), repeats, budget=budget) for k in counts}
    found["discs"] = d

    log(f"  measure: {n_cells} Voronoi cells on {side}^2 float32 against exactextract")
    cells = voronoi_cells(side, n_cells) if peers._have("shapely", "shapely") and \
        peers._have("scipy", "scipy.spatial") else None
    if cells is not None:
        fns = {"one": lambda: lirvek.measure(image, cells, frame, stats=("sum", "mean"), threads=1),
               "all": lambda: lirvek.measure(image, cells, frame, stats=("sum", "mean"))}
        peer = _zonal(image, cells)
        if peer:
            fns["exactextract"] = peer
        t = timing.compare(fns, repeats, budget=budget)
        z = {"n": n_cells, "one_s": t["one"], "all_s": t["all"],
             "exactextract_s": t.get("exactextract"),
             "holes": sum(len(getattr(c, "interiors", ())) > 0 for c in cells),
             "multipolygons": sum(c.geom_type == "MultiPolygon" for c in cells)}
        if peer:
            got, (ee_sum, ee_mean) = fns["one"](), peer()
            z["max_rel_diff_sum"] = _relative(got["sum"], ee_sum)
            z["max_rel_diff_mean"] = _relative(got["mean"], ee_mean)
        found["zonal"] = z

    log("  measure: peak memory beyond the image")
    found["memory"] = {"discs": peak_beyond("discs", side, n_discs)}
    if cells is not None:
        found["memory"]["polygons"] = peak_beyond("polygons", side, n_cells)
    return found


def goals(m, met):
    found = []

    def add(what, value, target):
        found.append({"goal": what, "value": value, "target": target, "met": met(value, target)})

    d, k = m["discs"], m["cores"]
    name = f"{d['n']} discs r={RADIUS:g} on {m['side']}^2 float32, photutils exact / measure"
    if d["photutils_s"]:
        add(f"{name}, 1 thread", d["photutils_s"] / d["one_s"], ">= 10")
        add(f"{name}, {k} threads", d["photutils_s"] / d["all_s"], f">= {50 * min(k, 16) / 16:g}")
        add("discs: sums against photutils, max relative difference", d["max_rel_diff"], "<= 1e-10")
    add(f"discs: rendering each on the whole frame / measure ({k} threads both)",
        d["whole_frame_s"] / d["all_s"], ">= 1000")
    z = m.get("zonal")
    if z and z["exactextract_s"]:
        add(f"{z['n']} Voronoi cells on {m['side']}^2, exactextract sum+mean / measure, 1 thread",
            z["exactextract_s"] / z["one_s"], ">= 5")
        add("cells: sums and means against exactextract, max relative difference",
            max(z["max_rel_diff_sum"], z["max_rel_diff_mean"]), "<= 3e-8")
    for kind, r in m["memory"].items():
        if "beyond_bytes" in r:
            add(f"peak RSS beyond the image, {kind} (MiB)", r["beyond_bytes"] / MiB, "<= 64")
    return found


def report(m, p, table, f):
    d = m["discs"]
    p(f"lirvek.measure, {m['cores']} cores: {d['n']} exact discs of radius {RADIUS:g} at random "
      f"on a {m['side']}^2 float32 image")
    p(table(["what", "ms", "photutils / this"],  # the whole-frame renders on every core
            [["measure, 1 thread", f(d["one_s"] * 1e3, 2),
              f(d["photutils_s"] and d["photutils_s"] / d["one_s"], 1)],
             [f"measure, {m['cores']} threads", f(d["all_s"] * 1e3, 2),
              f(d["photutils_s"] and d["photutils_s"] / d["all_s"], 1)],
             ["photutils aperture_photometry exact", f(d["photutils_s"] and d["photutils_s"] * 1e3, 1),
              "1"],
             [f"each rendered on the whole frame, {m['cores']} threads", f(d["whole_frame_s"] * 1e3, 0),
              f(d["photutils_s"] and d["photutils_s"] / d["whole_frame_s"], 4)]]))
    if "max_rel_diff" in d:
        p(f"  sums against photutils: max relative difference {d['max_rel_diff']:.1e}")
    p("  scaling, 1 thread: " + ", ".join(f"{n} discs {s * 1e3:.2f} ms ({s / n * 1e6:.2f} us each)"
                                          for n, s in d["scaling"].items()))
    z = m.get("zonal")
    if z:
        p(f"  {z['n']} Voronoi cells ({z['holes']} with holes, {z['multipolygons']} "
          f"MultiPolygons), sum and mean: measure 1 thread {z['one_s'] * 1e3:.1f} ms, "
          f"{m['cores']} threads {z['all_s'] * 1e3:.1f} ms"
          + (f"; exactextract {z['exactextract_s'] * 1e3:.1f} ms (x{z['exactextract_s'] / z['one_s']:.1f}"
             f" one thread), max relative difference sum {z['max_rel_diff_sum']:.1e}, "
             f"mean {z['max_rel_diff_mean']:.1e}" if z["exactextract_s"] else "; exactextract absent"))
    for kind, r in m["memory"].items():
        p(f"  peak RSS beyond the image, {kind}: "
          + (f"{r['beyond_bytes'] / MiB:.1f} MiB" if "beyond_bytes" in r else f"failed {r['error']}"))
    p()
