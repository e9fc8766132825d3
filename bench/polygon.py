"""Exact polygon coverage (lirvek.polygon) against its peers: time on a
2048^2 image with a 1,000-vertex polygon, one thread, and the largest error
of each peer against exact rational areas on a smaller scene."""

import importlib

import numpy as np

import lirvek
from reference.rational_polygon import affine_coverage

from . import peers, scenes, timing

EXACTEXTRACT = "exactextract coverage fractions"
SHAPELY = "shapely per-pixel intersection"
RASTERIO = "rasterio rasterize"
REGIONS = "regions PolygonPixelRegion"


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
    cv2 = peers._have(peers.OPENCV, "cv2")
    if cv2 is None:
        return None
    pts = [np.round(np.column_stack([px, py]) * (1 << peers.CV_SHIFT)).astype(np.int32)]
    img = np.empty((side, side), np.uint8)

    def call():
        img.fill(0)
        cv2.fillPoly(img, pts, 255, cv2.LINE_AA, peers.CV_SHIFT)
        return img / 255.0
    return call


def rasterio_rasterize(px, py, side, all_touched):
    """call() -> rasterio's 0/1 burn of the polygon: the pixels whose centre
    is inside, or with all_touched every pixel the polygon touches."""
    features = peers._have(RASTERIO, "rasterio.features")
    shapely = _shapely()
    if features is None or shapely is None:
        return None
    # pixel (j, k) spans [k - 1/2, k + 1/2] x [j - 1/2, j + 1/2], as ours
    transform = importlib.import_module("rasterio.transform").Affine.translation(-0.5, -0.5)
    shapes = [shapely.Polygon(np.column_stack([px, py]))]
    return lambda: features.rasterize(shapes, out_shape=(side, side), transform=transform,
                                      all_touched=all_touched, dtype=np.uint8)


def regions_mask(px, py, side, mode, subpixels=1):
    """call() -> the (side, side) image of regions' polygon mask in one of
    its modes: 'exact' overlap, 'center' (0/1) or 'subpixels' (the share of
    subpixels x subpixels points inside)."""
    regions = peers._have(REGIONS, "regions")
    if regions is None:
        return None
    region = regions.PolygonPixelRegion(regions.PixCoord(px, py))
    return lambda: region.to_mask(mode=mode, subpixels=subpixels).to_image((side, side))


def _rasterio_modes(px, py, side):
    """name -> setup of rasterio's two burn modes."""
    return {RASTERIO + " (0/1, centres)": rasterio_rasterize(px, py, side, False),
            RASTERIO + " all_touched (0/1)": rasterio_rasterize(px, py, side, True)}


def notes():
    """Why a peer of the bench extra has no row: it does not import, or it
    has no polygon overlap."""
    found = [f"{name}: absent ({why})" for name, why in peers.ABSENT.items()
             if name in (EXACTEXTRACT, SHAPELY, RASTERIO, REGIONS, peers.OPENCV)]
    try:
        photutils = importlib.import_module("photutils")
        geometry = importlib.import_module("photutils.geometry")
    except Exception as e:
        return found + [f"photutils: absent ({type(e).__name__}: {e})"]
    grids = sorted(n for n in dir(geometry) if n.endswith("_overlap_grid"))
    if not any("poly" in n for n in grids):
        found.append(f"photutils {photutils.__version__}: no polygon overlap (photutils.geometry "
                     f"has {', '.join(grids)}; no polygon aperture; its converters hand shapely "
                     "polygons to regions' PolygonPixelRegion, measured above)")
    return found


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
    # regions' center and subpixels modes take seconds to a minute here: not timed
    others = {**_rasterio_modes(px, py, side), REGIONS + " exact": regions_mask(px, py, side, "exact")}
    kept = {}
    for name, call in others.items():
        if call:
            fns[name] = timing.keeping(kept, name, call)
    t = timing.compare(fns, cfg["repeats"], budget=cfg["budget"])
    ours = lirvek.polygon(frame, ring, threads=1)
    rec = {"side": side, "vertices": nvert, "ours_s": t["ours"],
           "opencv_s": t.get(peers.OPENCV), "exactextract_s": t.get(EXACTEXTRACT),
           "shapely_s": t[SHAPELY] * side * side / sample if sp else None,
           "shapely_sample": sample,
           "peers": {name: {"s": t[name], "diff": float(np.abs(kept[name] - ours).max())}
                     for name in kept}}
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
    modes = {**_rasterio_modes(px, py, side),
             REGIONS + " exact": regions_mask(px, py, side, "exact"),
             REGIONS + " center (0/1)": regions_mask(px, py, side, "center")}
    for n in (5, 16):
        modes[REGIONS + f" subpixels={n}"] = regions_mask(px, py, side, "subpixels", n)
    for name, call in modes.items():
        if call:
            found[name] = call().astype(np.float64)
    log(f"  exact polygon coverage: errors on a {side}^2 scene")
    return {"side": side, "vertices": nvert, "notes": notes(),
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
    for name, r in s.get("peers", {}).items():
        rows.append([name, f(r["s"] * 1e3, 2), f(r["s"] / s["ours_s"], 3), f"{r['diff']:.1e}"])
    p(table(["method", "ms", "time / ours", "max |diff| from ours"], rows))
    if any(name.startswith(REGIONS) for name in s.get("peers", {})):
        p("  regions' center and subpixels modes are not timed (seconds to a minute at this size)")
    err = e["errors"]
    p(f"  largest error against exact rational areas, {err['side']}^2 pixels, "
      f"{err['vertices']}-vertex polygon:")
    p(table(["peer", "max |error| (pixel areas)", "|total error|"],
            [[r["peer"], f"{r['max_error']:.1e}", f"{r['total_error']:.1e}"] for r in err["rows"]]))
    for note in err.get("notes", []):
        p(f"  {note}")
    p()
