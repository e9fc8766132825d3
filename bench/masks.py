"""The raw polygon mask (poly_grid_contains) on integer grids: against the
peers a user would reach for, against the grid's rows, and on a smooth and
a jagged polygon against OpenCV.
"""

import numpy as np

import _lirvek

from . import peers, scenes, timing
from .presets import HEADLINE_GRID


def _poly_call(px, py, gx, gy, out):
    args = (px.ctypes.data, py.ctypes.data, px.size, gx.ctypes.data, gy.ctypes.data,
            out.ctypes.data, gx.size, gy.size)
    return lambda: _lirvek.poly_grid_contains(*args)


def _predicted(done, points, nvert):
    """Upper estimate of a peer's time from its largest measured case that is
    no bigger either way: time grows at most linearly in points and vertices
    for these peers."""
    below = [(p, v, t) for p, v, t in done if p <= points and v <= nvert]
    if not below:
        return 0.0
    p, v, t = max(below, key=lambda c: c[0] * c[1])
    return t * (points / p) * (nvert / v)


def measure_polygons(cfg, log):
    found = peers.polygon_peers()
    done = {name: [] for name in found}
    rows = []
    for size in cfg["grids"]:
        gx = np.arange(size, dtype=np.float64)
        gy = gx.copy()
        out = np.empty((size, size), np.uint8)
        for nvert in cfg["vertices"]:
            px, py = scenes.polygon(nvert, size, size)
            ours = _poly_call(px, py, gx, gy, out)
            ours()
            mask = out.astype(bool)
            rec = {"grid": size, "vertices": nvert, "inside_share": float(mask.mean()),
                   "peers": {}}
            fns, masks = {}, {}
            for name, setup in found.items():
                guess = _predicted(done[name], size * size, nvert)
                if guess > cfg["peer_cap"] and (name, size, nvert) not in cfg["must"]:
                    rec["peers"][name] = {"capped": True, "predicted_s": guess}
                    continue
                fns[name] = timing.keeping(masks, name, setup(px, py, size, size))
            # the peers' calls may take seconds: give them room
            t = timing.compare({"ours": ours, "fill": lambda: out.fill(0), **fns},
                               cfg["repeats"], budget=max(cfg["budget"], 2 * cfg["peer_cap"]))
            rec["ours_s"], rec["fill_s"] = t["ours"], t["fill"]
            for name in fns:
                agree = float((np.asarray(masks[name]).astype(bool) == mask).mean())
                rec["peers"][name] = {"s": t[name], "agree": agree}
                done[name].append((size * size, nvert, t[name]))
            rows.append(rec)
            log(f"  polygon {size}^2 x {nvert}")
    return rows


def measure_rows(cfg):
    nx, nvert = cfg["rows_nx"], cfg["rows_vertices"]
    gx = np.arange(nx, dtype=np.float64)
    rows = []
    for ny in cfg["rows"]:
        gy = np.arange(ny, dtype=np.float64)
        out = np.empty((ny, nx), np.uint8)
        px, py = scenes.polygon(nvert, nx, ny)
        t = timing.per_call(_poly_call(px, py, gx, gy, out), cfg["repeats"],
                            budget=cfg["budget"])
        rows.append({"nx": nx, "ny": ny, "vertices": nvert, "ours_s": t})
    return rows


def measure_shapes(cfg, log):
    """Ours against OpenCV fillPoly on a smooth and a jagged polygon of the
    same vertex count: the row scan's cost follows the crossings per row."""
    grids, verts = cfg["grids"], cfg["vertices"]
    size = HEADLINE_GRID if HEADLINE_GRID in grids else max(grids)
    nvert = 1000 if 1000 in verts else max(verts)
    cv = peers.polygon_peers().get(peers.OPENCV)
    g = np.arange(size, dtype=np.float64)
    rows = []
    for shape, make in (("smooth", scenes.polygon), ("jagged", scenes.jagged_polygon)):
        px, py = make(nvert, size, size)
        out = np.empty((size, size), np.uint8)
        ours = _poly_call(px, py, g, g, out)
        ours()
        mask = out.astype(bool)
        masks = {}
        fns = {"ours": ours, "fill": lambda: out.fill(0)}
        if cv:
            fns["opencv"] = timing.keeping(masks, "opencv", cv(px, py, size, size))
        t = timing.compare(fns, cfg["repeats"], budget=cfg["budget"])
        mean, most = scenes.crossings_per_row(py, size)
        rec = {"shape": shape, "grid": size, "vertices": nvert, "crossings_mean": mean,
               "crossings_max": most, "ours_s": t["ours"], "fill_s": t["fill"],
               "opencv_s": t.get("opencv")}
        if cv:
            rec["opencv_agree"] = float((masks["opencv"].astype(bool) == mask).mean())
        rows.append(rec)
        log(f"  polygon {shape} {size}^2 x {nvert}")
    return rows
