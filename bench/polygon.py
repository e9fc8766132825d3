"""Exact polygon coverage (lirvek.polygon) against its peers: time on a
2048^2 image with a 1,000-vertex polygon, one thread, and the largest error
of each peer against exact rational areas on a smaller scene."""

import importlib
import sys
from pathlib import Path

import numpy as np

import lirvek

from . import peers, scenes, timing

# The exact reference of the tests (rational arithmetic).
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
from exact_area import affine_coverage  # noqa: E402

EXACTEXTRACT = "exactextract coverage fractions"
SHAPELY = "shapely per-pixel intersection"


def _shapely():
    return peers._have(SHAPELY, "shapely")


def _exactextract():
    if peers._have(EXACTEXTRACT, "exactextract") is None:
        return None
    return (importlib.import_module("exactextract"), importlib.import_module("exactextract.raster"),
            importlib.import_module("exactextract.feature"))


def exactextract_fractions(px, py, side):
    """call() -> the (side, side) coverage fractions of the pixels centred
    on the integer points, from exactextract's cell_id and coverage."""
    found = _exactextract()
    shapely = _shapely()
    if found is None or shapely is None:
        return None
    ee, raster, feature = found
    rast = raster.NumPyRasterSource(np.zeros((side, side)), -0.5, -0.5, side - 0.5, side - 0.5)
    geometry = shapely.geometry.mapping(shapely.Polygon(np.column_stack([px, py])))
    features = [{"type": "Feature", "properties": {}, "geometry": geometry}]

    def call():
        got = ee.exact_extract(rast, feature.JSONFeatureSource(features), ["cell_id", "coverage"])
        p = got[0]["properties"]
        cover = np.zeros(side * side)
        cover[np.asarray(p["cell_id"], dtype=np.int64)] = p["coverage"]
        return cover.reshape(side, side)[::-1]  # its first row is the top one
    return call


def shapely_pixels(px, py, rows, cols):
    """call() -> the areas of the unit pixels (rows[i], cols[i]) inside the
    polygon, one shapely intersection each."""
    shapely = _shapely()
    if shapely is None:
        return None
    poly = shapely.Polygon(np.column_stack([px, py]))
    shapely.prepare(poly)
    boxes = shapely.box(cols - 0.5, rows - 0.5, cols + 0.5, rows + 0.5)
    return lambda: shapely.area(shapely.intersection(boxes, poly))


def opencv_antialiased(px, py, side):
    """call() -> OpenCV's anti-aliased fill (8 bits) as fractions."""
    cv2 = peers._have("OpenCV fillPoly LINE_AA", "cv2")
    if cv2 is None:
        return None
    pts = [np.round(np.column_stack([px, py]) * (1 << peers.CV_SHIFT)).astype(np.int32)]
    img = np.empty((side, side), np.uint8)

    def call():
        img.fill(0)
        cv2.fillPoly(img, pts, 255, cv2.LINE_AA, peers.CV_SHIFT)
        return img / 255.0
    return call


def measure_speed(cfg, log):
    side, nvert = cfg["engine_side"], 1000
    px, py = scenes.polygon(nvert, side, side)
    ring = np.column_stack([px, py])
    frame = lirvek.PixelFrame.from_affine((side, side))
    out = np.empty((side, side))
    fns = {"ours": lambda: lirvek.polygon(frame, ring, out=out, threads=1)}
    cv = peers.polygon_peers().get(peers.OPENCV)
    if cv:
        fns[peers.OPENCV] = cv(px, py, side, side)
    ee = exactextract_fractions(px, py, side)
    if ee:
        fns[EXACTEXTRACT] = ee
    # shapely on a sample of pixels, near the outline and anywhere, scaled up.
    rng = np.random.default_rng(4)
    sample = 4096
    rows = rng.integers(0, side, sample).astype(np.float64)
    cols = rng.integers(0, side, sample).astype(np.float64)
    sp = shapely_pixels(px, py, rows, cols)
    if sp:
        fns[SHAPELY] = sp
    t = timing.compare(fns, cfg["repeats"], budget=cfg["budget"])
    ours = lirvek.polygon(frame, ring, threads=1)
    rec = {"side": side, "vertices": nvert, "ours_s": t["ours"],
           "opencv_s": t.get(peers.OPENCV), "exactextract_s": t.get(EXACTEXTRACT),
           "shapely_s": t[SHAPELY] * side * side / sample if sp else None,
           "shapely_sample": sample}
    if ee:
        rec["exactextract_diff"] = float(np.abs(ee() - ours).max())
    if sp:
        rec["shapely_diff"] = float(np.abs(sp() - ours[rows.astype(int), cols.astype(int)]).max())
    log(f"  exact polygon coverage {side}^2, {nvert} vertices: {t['ours'] * 1e3:.1f} ms")
    return rec


def measure_errors(cfg, log):
    """Largest |peer - exact| over every pixel of a 40 x 40 image and a
    60-vertex polygon (smaller for small runs), the exact areas in rational
    arithmetic."""
    side, nvert = (40, 60) if cfg["engine_side"] >= 1024 else (12, 12)
    px, py = scenes.polygon(nvert, side, side, seed=5)
    ring = np.column_stack([px, py])
    exact = affine_coverage([ring.tolist()], (0.0, 0.0), ((1.0, 0.0), (0.0, 1.0)),
                            range(side), range(side))
    truth = np.array([[float(exact[j, k]) for k in range(side)] for j in range(side)])
    found = {"lirvek.polygon": lirvek.polygon(lirvek.PixelFrame.from_affine((side, side)), ring)}
    ee = exactextract_fractions(px, py, side)
    if ee:
        found[EXACTEXTRACT] = ee()
    v, u = np.indices((side, side), dtype=np.float64)
    sp = shapely_pixels(px, py, v.ravel(), u.ravel())
    if sp:
        found[SHAPELY] = sp().reshape(side, side)
    aa = opencv_antialiased(px, py, side)
    if aa:
        found["OpenCV fillPoly LINE_AA (8 bits)"] = aa()
    cv = peers.polygon_peers().get(peers.OPENCV)
    if cv:
        found[peers.OPENCV + " (0/1)"] = cv(px, py, side, side)().astype(np.float64)
    log(f"  exact polygon coverage: errors on a {side}^2 scene")
    return {"side": side, "vertices": nvert,
            "rows": [{"peer": k, "max_error": float(np.abs(a - truth).max()),
                      "total_error": float(abs(a.sum() - truth.sum()))} for k, a in found.items()]}


def measure(cfg, log):
    return {"speed": measure_speed(cfg, log), "errors": measure_errors(cfg, log)}


def goals(res, met):
    p = res["engine"]["exact_polygon"]
    s = p["speed"]
    found = []

    def add(what, value, target):
        found.append({"goal": what, "value": value, "target": target, "met": met(value, target)})

    name = f"polygon {s['side']}^2, {s['vertices']} vertices, 1 thread"
    if s["opencv_s"]:
        add(f"{name}: ours / OpenCV fillPoly (binary)", s["ours_s"] / s["opencv_s"], "<= 3")
    if s["exactextract_s"]:
        add(f"{name}: exactextract fractions / ours", s["exactextract_s"] / s["ours_s"], ">= 20")
        add(f"{name}: max |exactextract - ours| / 1e-12", s["exactextract_diff"] / 1e-12, "<= 1")
    if s["shapely_s"]:
        add(f"{name}: shapely per-pixel intersection / ours", s["shapely_s"] / s["ours_s"],
            ">= 1000")
    ours = next(r for r in p["errors"]["rows"] if r["peer"] == "lirvek.polygon")
    add("polygon: our max error against exact areas / 1e-12", ours["max_error"] / 1e-12, "<= 1")
    return found


def report(res, p, table, f):
    e = res["engine"]["exact_polygon"]
    s = e["speed"]
    p(f"Exact polygon coverage (lirvek.polygon), {s['side']}^2, {s['vertices']} vertices, 1 thread:")
    rows = [["lirvek.polygon", f(s["ours_s"] * 1e3, 2), "1", ""]]
    if s["opencv_s"]:
        rows.append([peers.OPENCV + " (binary)", f(s["opencv_s"] * 1e3, 2),
                     f(s["opencv_s"] / s["ours_s"], 3), ""])
    if s["exactextract_s"]:
        rows.append([EXACTEXTRACT, f(s["exactextract_s"] * 1e3, 1),
                     f(s["exactextract_s"] / s["ours_s"], 1),
                     f"{s['exactextract_diff']:.1e}"])
    if s["shapely_s"]:
        rows.append([SHAPELY + f" ({s['shapely_sample']} sampled)", f(s["shapely_s"] * 1e3, 0),
                     f(s["shapely_s"] / s["ours_s"], 0), f"{s['shapely_diff']:.1e}"])
    p(table(["method", "ms", "time / ours", "max |diff| from ours"], rows))
    err = e["errors"]
    p(f"  largest error against exact rational areas, {err['side']}^2 pixels, "
      f"{err['vertices']}-vertex polygon:")
    p(table(["peer", "max |error| (pixel areas)", "|total error|"],
            [[r["peer"], f"{r['max_error']:.1e}", f"{r['total_error']:.1e}"] for r in err["rows"]]))
    p()
