"""What a whole run's figures come to: every goal with its target and
whether the run meets it (informative: nothing is asserted), in the order
the report and the results list them; the scaling exponents; and the array
form furthest from the memory limit.
"""

import numpy as np

from . import cluster, engine, exact, measure, overheads, peers, shapes
from .presets import HEADLINE_GRID, headline_side
from .text import met


def slope(xs, ys):
    """Exponent b of y ~ x^b by least squares on logs (None for < 2 points)."""
    if len(xs) < 2:
        return None
    return float(np.polyfit(np.log(xs), np.log(ys), 1)[0])


def scaling(res):
    out = {}
    for form in dict.fromkeys(r["form"] for r in res["forms"]):
        rs = [r for r in res["forms"] if r["form"] == form and r["n"] >= 10 ** 4]
        out[f"{form} vs pixels"] = slope([r["n"] for r in rs], [r["ours_s"] for r in rs])
    grids = res["config"]["grids"]
    grid = HEADLINE_GRID if HEADLINE_GRID in grids else max(grids)
    # the largest three vertex counts: the edge scan's share grows with them
    rs = sorted((r for r in res["polygons"] if r["grid"] == grid),
                key=lambda r: r["vertices"])[-3:]
    out[f"poly_grid_contains {grid}^2 vs vertices "
        f"({rs[0]['vertices']}..{rs[-1]['vertices']})"] = slope(
        [r["vertices"] for r in rs], [r["ours_s"] for r in rs])
    rs = res["rows"]
    out[f"poly_grid_contains {res['config']['rows_nx']} columns vs rows"] = slope(
        [r["ny"] for r in rs], [r["ours_s"] for r in rs])
    return out


def collect(res):
    """Every goal of a whole run, each as {goal, value, target, met}."""
    t = res["targets"]
    at = {r["form"]: r for r in t["rows"]}
    best, n = t["best"], t["n"]
    found = []

    def add(what, value, target):
        found.append({"goal": what, "value": value, "target": target,
                      "met": met(value, target)})

    def over_stream(form):
        return at[form]["targets"][best] / at[form]["stream_s"]

    pp = at["pixel_frac line per pixel"]
    add(f"pixel_frac line per pixel / stream, {n} px", over_stream(pp["form"]), "<= 1.6")
    add(f"pixel_frac line per pixel, scalar / {best}",
        pp["targets"]["scalar"] / pp["targets"][best] if "scalar" in pp["targets"] else None,
        ">= 3.5")
    add(f"pixel_frac line per pixel, numpy / {best}",
        pp["numpy_s"] and pp["numpy_s"] / pp["targets"][best], ">= 15")
    add(f"enclosed_circle / stream, {n} px", over_stream("enclosed_circle"), "<= 1.2")
    add(f"enclosed_strut thin / stream, {n} px", over_stream("enclosed_strut thin"), "<= 1.2")
    g = at["enclosed_circle plain grid"]
    add(f"photutils / enclosed_circle, plain grid, {n} px",
        g["photutils_s"] and g["photutils_s"] / g["targets"][best], ">= 1")
    for r in res["shapes"]:
        add(f"poly_grid_contains / OpenCV fillPoly, {r['grid']}^2, {r['vertices']} vertices, "
            f"{r['shape']}", r["opencv_s"] and r["ours_s"] / r["opencv_s"], "<= 1")
    for nvert, target, peer, ours_first in ((10, "<= 3", peers.OPENCV, True),
                                            (1000, ">= 100", "skimage polygon2mask", False)):
        rec = next((r for r in res["polygons"]
                    if r["grid"] == HEADLINE_GRID and r["vertices"] == nvert), None)
        p = rec and rec["peers"].get(peer)
        what = (f"poly_grid_contains / {peer}" if ours_first else f"{peer} / poly_grid_contains")
        what += f", {HEADLINE_GRID}^2, {nvert} vertices"
        if not p or "s" not in p:
            add(what + " (not measured in this preset)", None, target)
            continue
        add(what, rec["ours_s"] / p["s"] if ours_first else p["s"] / rec["ours_s"], target)
    for what, value, target in cluster.goals(res["cluster"]):
        add(what, value, target)
    exact.goals(res["exact"], add, headline_side(res["config"]))
    found += shapes.goals(res["figures"], met)
    return (found + engine.goals(res, met) + overheads.goals(res["overheads"], met)
            + measure.goals(res["measure"], met))


def furthest(res):
    """The array form furthest from the memory limit at the headline size,
    on the best target."""
    t = res["targets"]
    r = max((r for r in t["rows"] if r["form"] != "enclosed_circle plain grid"),
            key=lambda r: r["targets"][t["best"]] / r["stream_s"])
    return {"form": r["form"], "n": r["n"], "target": t["best"],
            "over_stream": r["targets"][t["best"]] / r["stream_s"]}
