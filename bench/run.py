"""The benchmark: one run measures everything, prints tables, writes JSON
and a plot of throughput against size.

    python -m bench [--quick | --smoke] [--only polygon] [--out DIR]
"""

import argparse
import json
import os
import platform
import re
import subprocess
import sys
import time
from pathlib import Path

import numpy as np

import _lirvek
from reference import numpy_kernels

from . import (cluster, engine, exact, forms, measure, overheads, peers, polygon, scenes,
               shapes, targets, timing, wrappers)

PRESETS = {
    # sides of the square images (1e3 .. 1e7 pixels); numpy is timed up to
    # numpy_max pixels, as one call beyond takes seconds.  Polygon peers are
    # skipped where their predicted time per mask exceeds peer_cap seconds,
    # except the cases named in `must` (which the goals need).  every_target:
    # measure each instruction set at the headline size, not only the best
    # and the scalar loops.
    "full": dict(sides=[32, 100, 316, 1000, 2048, 3162], numpy_max=2048 ** 2,
                 repeats=7, budget=3.0,
                 grids=[256, 1024, 2048, 4096], vertices=[4, 10, 100, 1000, 10000],
                 rows_nx=1024, rows=[256, 512, 1024, 2048, 4096], rows_vertices=1000,
                 peer_cap=1.0, must=[("skimage polygon2mask", 2048, 1000)], every_target=True,
                 engine_side=2048, thread_counts=[1, 2, 4, 8, 16], rss_side=16384,
                 memmap_side=65536,
                 cluster_side=65536, cluster_chunk=4096, cluster_workers=None,
                 cluster_repeats=3, cluster_budget=120.0,
                 measure=(4096, 10000, 1000, (100, 1000, 10000))),
    "quick": dict(sides=[32, 316, 2048], numpy_max=2048 ** 2, repeats=5, budget=1.0,
                  grids=[256, 2048], vertices=[4, 10, 1000],
                  rows_nx=1024, rows=[256, 1024, 4096], rows_vertices=1000,
                  peer_cap=0.5, must=[], every_target=False,
                  engine_side=2048, thread_counts=[1, 2, 4, 8], rss_side=16384,
                  memmap_side=32768,
                  cluster_side=16384, cluster_chunk=4096, cluster_workers=None,
                  cluster_repeats=3, cluster_budget=30.0,
                  measure=(2048, 3000, 300, (100, 1000, 3000))),
    # seconds in all, for the test suite: exercises every path, measures nothing
    "smoke": dict(sides=[8, 24], numpy_max=24 ** 2, repeats=1, budget=0.05,
                  grids=[16, 32], vertices=[4, 10],
                  rows_nx=16, rows=[8, 16], rows_vertices=10,
                  peer_cap=0.05, must=[], every_target=False,
                  engine_side=64, thread_counts=[1, 2], rss_side=64, memmap_side=64,
                  cluster_side=256, cluster_chunk=64, cluster_workers=2,
                  cluster_repeats=1, cluster_budget=0.05,
                  measure=(96, 20, 6, (5, 20))),
}
HEADLINE_SIDE = 2048  # 4.2 million pixels
HEADLINE_GRID = 2048
WRAPPER_PIXELS = 10 ** 6


# ---- measurements ----------------------------------------------------------

def headline_side(cfg):
    return max(s for s in cfg["sides"] if s <= HEADLINE_SIDE)


def measure_forms(cfg, log):
    rows = []
    for side in cfg["sides"]:
        for case in forms.cases(side):
            rec = {"form": case.form, "side": side, "n": case.n,
                   "exact_share": case.exact_share,
                   "bytes": 8 * (len(case.inputs) + 1) * case.n}
            checked = case.n <= cfg["numpy_max"]
            rec["mismatches"] = forms.mismatches(case) if checked else None
            fns = {"ours": case.raw_call(), "stream": timing.stream_call(case.inputs, case.out)}
            if checked:
                fns["numpy"] = case.reference
            t = timing.compare(fns, cfg["repeats"], budget=cfg["budget"])
            rec["ours_s"], rec["stream_s"], rec["numpy_s"] = t["ours"], t["stream"], t.get("numpy")
            rows.append(rec)
            log(f"  {case.form} {case.n}: {rec['ours_s'] / case.n * 1e9:.1f} ns/px")
    return rows


def measure_disc_grid(cfg, log):
    """enclosed_circle against photutils' exact overlap on a plain grid."""
    peer = peers.disc_peer()
    rows = []
    for side in cfg["sides"]:
        d = scenes.disc(side)
        case = forms.disc_grid_case(side)
        call = case.raw_call()
        fns = {"ours": call}
        if peer is not None:
            fns["photutils"] = lambda: peer(side, d["r"])
        t = timing.compare(fns, cfg["repeats"], budget=cfg["budget"])
        rec = {"side": side, "n": case.n, "ours_s": t["ours"]}
        if peer is not None:
            rec["photutils_s"] = t["photutils"]
            call()
            diff = np.abs(peer(side, d["r"]).ravel() - case.out)
            rec["agree_1e-2"] = float((diff <= 1e-2).mean())
            rec["max_abs_diff"] = float(diff.max())
        rows.append(rec)
        log(f"  disc grid {case.n}")
    return rows


def measure_binding(cfg):
    """Seconds per call with n = 1: the binding's own cost."""
    one = [np.zeros(1) + v for v in (0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0)]
    x, y, u, v, j00, j01, j10, j11 = (a.ctypes.data for a in one)
    line = np.ones(1)  # kept alive: the calls use its address
    lines = [line.ctypes.data] * 4
    out = np.empty(1)
    o = out.ctypes.data
    square = [np.array([0.0, 1.0, 1.0, 0.0]), np.array([0.0, 0.0, 1.0, 1.0])]
    sqx, sqy = (a.ctypes.data for a in square)
    g = np.array([0.5])
    mask = np.empty(1, np.uint8)
    gp, mp = g.ctypes.data, mask.ctypes.data
    calls = {
        "poly_grid_contains (4 vertices, 1 point)": (
            _lirvek.poly_grid_contains, (sqx, sqy, 4, gp, gp, mp, 1, 1)),
        "pixel_frac one line": (
            _lirvek.pixel_frac, (0.25, 0.0, 1.0, 0.0, x, y, u, v, j00, j01, j10, j11, o, 1)),
        "pixel_frac line per pixel": (
            _lirvek.pixel_frac, (*lines, x, y, u, v, j00, j01, j10, j11, o, 1)),
        "enclosed_circle": (
            _lirvek.enclosed_circle, (u, v, x, y, 0.0, 0.0, 10.0, j00, j01, j10, j11, o, 1)),
        "enclosed_strut": (
            _lirvek.enclosed_strut, (u, v, x, y, 100.0, -0.7, 0.0, 1.0, 0.0, 0.7, 0.0, 1.0, 0.0,
                                     j00, j01, j10, j11, o, 1)),
    }
    reps = max(cfg["repeats"], 5)
    return {name: timing.per_call(lambda: fn(*args), reps, min_time=0.05, budget=1.0)
            for name, (fn, args) in calls.items()}


def measure_wrappers(cfg):
    """Wrapper time over raw time, at about a million pixels; or why absent."""
    lirvek, why = wrappers.package()
    if lirvek is None:
        return {"absent": why}
    side = min(cfg["sides"], key=lambda s: abs(s * s - WRAPPER_PIXELS))
    rows = []
    for case in forms.cases(side):
        call, why = wrappers.wrapped_call(lirvek, case)
        rec = {"form": case.form, "n": case.n}
        if call is None:
            rec["absent"] = why
        else:
            raw = case.raw_call()
            raw()
            expect = case.out.copy()
            case.out.fill(np.nan)
            call()
            rec["identical"] = numpy_kernels.same(case.out, expect)
            t = timing.compare({"raw": raw, "wrapper": call}, cfg["repeats"], budget=cfg["budget"])
            rec["raw_s"], rec["wrapper_s"] = t["raw"], t["wrapper"]
        rows.append(rec)
    return {"rows": rows}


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


def _met(value, target):
    if value is None:
        return None
    op, bound = target.split()
    return value <= float(bound) if op == "<=" else value >= float(bound)


def goals(res):
    """The figures the vector work aims at, each with its target and whether
    this run meets it (informative: nothing is asserted)."""
    t = res["targets"]
    at = {r["form"]: r for r in t["rows"]}
    best, n = t["best"], t["n"]
    found = []

    def add(what, value, target):
        found.append({"goal": what, "value": value, "target": target,
                      "met": _met(value, target)})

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
    found += shapes.goals(res["figures"], _met)
    return found


def furthest(res):
    """The array form furthest from the memory limit at the headline size,
    on the best target."""
    t = res["targets"]
    r = max((r for r in t["rows"] if r["form"] != "enclosed_circle plain grid"),
            key=lambda r: r["targets"][t["best"]] / r["stream_s"])
    return {"form": r["form"], "n": r["n"], "target": t["best"],
            "over_stream": r["targets"][t["best"]] / r["stream_s"]}


# ---- report ----------------------------------------------------------------

def table(headers, rows):
    cells = [[str(h) for h in headers]] + [["" if c is None else str(c) for c in r] for r in rows]
    widths = [max(len(r[i]) for r in cells) for i in range(len(headers))]
    fmt = lambda r: "  ".join(c.rjust(w) if i else c.ljust(w)
                              for i, (c, w) in enumerate(zip(r, widths)))
    return "\n".join([fmt(cells[0]), fmt(["-" * w for w in widths])] + [fmt(r) for r in cells[1:]])


def f(x, digits=2):
    return None if x is None else f"{x:.{digits}f}"


def report(res):
    m = res["meta"]
    p = print
    p(f"lirvek benchmark ({m['preset']}), {m['date']}")
    p(f"machine: {m['cpu']}, {m['cores']} cores, load {m['load']}; python {m['python']}")
    p(f"versions: " + ", ".join(f"{k} {v or 'absent'}" for k, v in m["versions"].items()))
    p(f"target of the tables before 'Targets' (LIRVEK_TARGET): {m['target'] or 'not set, the best'}")
    p(f"streaming probe: native sum of the inputs into the output, one pass; "
      f"numpy copy of 256 MiB moves {m['copy_GBps']:.1f} GB/s")
    p("times: median of repetitions; ratios are within this run only\n")

    p("Numpy implementation against the module (bit patterns of every element):")
    checked = [r for r in res["forms"] if r["mismatches"] is not None]
    bad = [r for r in checked if r["mismatches"]]
    p(f"  {len(checked)} form x size runs checked, {len(bad)} with mismatches"
      + "".join(f"\n  MISMATCH {r['form']} n={r['n']}: {r['mismatches']} elements" for r in bad))
    unchecked = sorted({r["n"] for r in res["forms"] if r["mismatches"] is None})
    if unchecked:
        p(f"  not checked or timed beyond {res['config']['numpy_max']} px: {unchecked}")
    p()

    p("Array forms on a mildly distorted image (ns per pixel; x = times slower than ours, "
      "stream = time to read once the arrays it reads for every pixel and write out once; "
      "the disc and strut read u and v only on the rim, so these do not count):")
    p(table(["form", "pixels", "exact share", "ns/px", "Mpx/s", "stream ns/px", "ours/stream",
             "GB/s", "numpy ns/px", "numpy/ours"],
            [[r["form"], r["n"], f(r["exact_share"], 4), f(r["ours_s"] / r["n"] * 1e9),
              f(r["n"] / r["ours_s"] / 1e6, 1), f(r["stream_s"] / r["n"] * 1e9),
              f(r["ours_s"] / r["stream_s"]), f(r["bytes"] / r["ours_s"] / 1e9),
              f(r["numpy_s"] and r["numpy_s"] / r["n"] * 1e9, 1),
              f(r["numpy_s"] and r["numpy_s"] / r["ours_s"], 1)] for r in res["forms"]]))
    p("  exact share: pixels that reach the half-plane kernel; GB/s: the form's bytes over its time\n")

    p("Disc on an axis-aligned grid of unit pixels, radius 0.35 side: ours against photutils' exact overlap")
    if peers.DISC in res["absent"]:
        p(f"  photutils absent: {res['absent'][peers.DISC]}")
    p(table(["pixels", "ours ns/px", "photutils ns/px", "photutils/ours", "agree within 0.01",
             "max |diff|"],
            [[r["n"], f(r["ours_s"] / r["n"] * 1e9), f(r.get("photutils_s") and r["photutils_s"] / r["n"] * 1e9),
              f(r.get("photutils_s") and r["photutils_s"] / r["ours_s"]),
              f(r.get("agree_1e-2"), 6), f"{r['max_abs_diff']:.1e}" if "max_abs_diff" in r else None]
             for r in res["disc_grid"]]))
    p()

    exact.report(res["exact"], table, f)
    shapes.report(res["figures"], p, table, f)

    p("Binding cost: one call with n = 1")
    p(table(["call", "ns/call"], [[k, f(v * 1e9, 0)] for k, v in res["binding"].items()]))
    p()

    w = res["wrappers"]
    p(f"Wrapper cost (package lirvek, one thread on the engine, over the raw call on the same arrays):")
    if "absent" in w:
        p(f"  absent: {w['absent']}")
    else:
        p(table(["form", "pixels", "raw ms", "wrapper ms", "wrapper/raw", "identical"],
                [[r["form"], r["n"], f(r.get("raw_s") and r["raw_s"] * 1e3, 3),
                  f(r.get("wrapper_s") and r["wrapper_s"] * 1e3, 3),
                  f(r.get("wrapper_s") and r["wrapper_s"] / r["raw_s"], 3),
                  r.get("identical", r.get("absent"))] for r in w["rows"]]))
    p()

    names = list(peers.POLYGON)
    p("Polygon masks on an integer grid (ms per mask; xN = N times our time; agreement = "
      "share of grid points where the peer's mask equals ours):")
    for name in names:
        if name in res["absent"]:
            p(f"  {name}: absent ({res['absent'][name]})")
    p(f"  peers are skipped ('capped') where their predicted time exceeds "
      f"{res['config']['peer_cap']} s per mask")

    def cell(r, name):
        q = r["peers"].get(name)
        if q is None:
            return "absent"
        if q.get("capped"):
            return f"capped (~{q['predicted_s']:.0f} s)"
        return f"{q['s'] * 1e3:.3g} x{q['s'] / r['ours_s']:.3g} {100 * q['agree']:.2f}%"
    p(table(["grid", "vertices", "ours ms", "fill ms"] + [n.split()[0] for n in names],
            [[f"{r['grid']}^2", r["vertices"], f"{r['ours_s'] * 1e3:.3g}", f"{r['fill_s'] * 1e3:.3g}"]
             + [cell(r, n) for n in names] for r in res["polygons"]]))
    p("  fill: writing the mask's bytes once (the streaming time of this form)\n")

    p(f"Polygon mask against grid rows ({res['config']['rows_nx']} columns, "
      f"{res['config']['rows_vertices']} vertices):")
    p(table(["rows", "ms", "us/row"], [[r["ny"], f"{r['ours_s'] * 1e3:.3g}",
                                        f(r["ours_s"] / r["ny"] * 1e6)] for r in res["rows"]]))
    p()

    p("Scaling exponents (time ~ size^b; 1 is linear):")
    p(table(["what", "b"], [[k, f(v)] for k, v in res["scaling"].items()]))
    p()

    t = res["targets"]
    names, best = t["names"], t["best"]
    p(f"Targets: each instruction set in a process of its own, {t['n']} px, the same inputs; "
      f"ns per pixel (x its streaming time)")
    p("  LIRVEK_TARGET asked -> target reported: "
      + ", ".join(f"{a} -> {n}" for a, n in t["asked"].items()))

    def per(r, name):
        s = r["targets"][name]
        return f"{s / r['n'] * 1e9:.2f} (x{s / r['stream_s']:.2f})"
    p(table(["form", "stream"] + [n + (" (best)" if n == best else "") for n in names]
            + [f"scalar/{best}", "same bits"],
            [[r["form"], f(r["stream_s"] / r["n"] * 1e9)] + [per(r, n) for n in names]
             + [f(r["targets"]["scalar"] / r["targets"][best]) if "scalar" in names else None,
                "yes" if r["identical"] else "NO"] for r in t["rows"]]))
    p("  same bits: every target's output equal bit for bit.  Below x1: the disc and strut "
      "forms read\n  u, v only for vectors near the rim or an edge, and the strut only x, y "
      "outside its limiting disc")
    p()
    p(f"Polygon shapes, ours against OpenCV fillPoly (crossings: edges spanning a row, "
      f"mean and most):")
    p(table(["shape", "grid", "vertices", "crossings", "ours ms", "fill ms", "OpenCV ms",
             "ours/OpenCV", "agree"],
            [[r["shape"], f"{r['grid']}^2", r["vertices"],
              f"{r['crossings_mean']:.1f} / {r['crossings_max']}", f"{r['ours_s'] * 1e3:.3g}",
              f"{r['fill_s'] * 1e3:.3g}", r["opencv_s"] and f"{r['opencv_s'] * 1e3:.3g}",
              f(r["opencv_s"] and r["ours_s"] / r["opencv_s"]),
              f"{100 * r['opencv_agree']:.2f}%" if "opencv_agree" in r else None]
             for r in res["shapes"]]))
    p("  smooth: the wavy blob of the tables above; jagged: radius varying at random by up "
      "to half\n  from vertex to vertex")
    p()
    engine.report(res, p, table, f)
    cluster.report(res["cluster"], p, table)
    overheads.report(res["overheads"], p, table, f)
    measure.report(res["measure"], p, table, f)
    status = {True: "met", False: "NOT MET", None: "not measured"}
    second = res.get("second")
    if second is None or "error" in second:
        p(f"Goals on the best target ({best}); informative, nothing is asserted:")
        if second:
            p(f"  (the run under LIRVEK_TARGET={SECOND_TARGET} failed: {second['error']})")
        p(table(["goal", "value", "target", "status"],
                [[g["goal"], f(g["value"]), g["target"], status[g["met"]]] for g in res["goals"]]))
    else:
        name = second["target"]
        p(f"Goals on the best target ({best}) and, in a second run of its own, under "
          f"LIRVEK_TARGET={SECOND_TARGET} ({name}); informative, nothing is asserted:")
        rows = []
        for g in res["goals"]:
            o = second["goals"].get(g["goal"], {"value": None, "met": None})
            rows.append([g["goal"], g["target"], f(g["value"]), status[g["met"]], f(o["value"]),
                         status[o["met"]]])
        p(table(["goal", "target", best, "status", name, "status"], rows))
    w = res["furthest"]
    p(f"Furthest from the memory limit at {w['n']} px on {w['target']}: {w['form']}, "
      f"{w['over_stream']:.2f} x its streaming time")


def plot(res, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return False
    fig, (ax1, ax2) = plt.subplots(1, 2, figsize=(13, 6.5))
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    for i, form in enumerate(dict.fromkeys(r["form"] for r in res["forms"])):
        rs = [r for r in res["forms"] if r["form"] == form]
        n = [r["n"] for r in rs]
        c = colours[i % len(colours)]
        ax1.plot(n, [r["n"] / r["ours_s"] / 1e6 for r in rs], "o-", color=c, label=form)
        ax1.plot(n, [r["n"] / r["stream_s"] / 1e6 for r in rs], ":", color=c)
        rn = [r for r in rs if r["numpy_s"]]
        ax1.plot([r["n"] for r in rn], [r["n"] / r["numpy_s"] / 1e6 for r in rn], "x--", color=c)
        sc = [r for r in res["targets"]["rows"] if r["form"] == form and "scalar" in r["targets"]]
        ax1.plot([r["n"] for r in sc], [r["n"] / r["targets"]["scalar"] / 1e6 for r in sc],
                 "+", color=c, ms=12, mew=2)
    d = [r for r in res["disc_grid"] if "photutils_s" in r]
    if d:
        ax1.plot([r["n"] for r in d], [r["n"] / r["photutils_s"] / 1e6 for r in d], "s-.",
                 color="k", label="photutils disc (plain grid)")
    ax1.plot([], [], "k:", label="stream (memory limit)")
    ax1.plot([], [], "kx--", label="numpy implementation")
    ax1.plot([], [], "k+", ms=12, mew=2, label="scalar loops")
    ax1.set(xscale="log", yscale="log", xlabel="pixels", ylabel="Mpixels / s",
            title="Array forms (solid: _lirvek)")
    ax1.legend(fontsize=7, loc="upper center", bbox_to_anchor=(0.5, -0.12), ncol=3)
    ax1.grid(True, which="both", alpha=0.3)

    nvert = max(v for v in res["config"]["vertices"] if v <= 1000)
    rs = [r for r in res["polygons"] if r["vertices"] == nvert]
    pts = [r["grid"] ** 2 for r in rs]
    ax2.plot(pts, [p / r["ours_s"] / 1e6 for p, r in zip(pts, rs)], "o-", lw=2, label="_lirvek")
    ax2.plot(pts, [p / r["fill_s"] / 1e6 for p, r in zip(pts, rs)], "k:", label="fill (memory limit)")
    for name in peers.POLYGON:
        q = [(p, r["peers"][name]["s"]) for p, r in zip(pts, rs) if "s" in r["peers"].get(name, {})]
        if q:
            ax2.plot([a for a, _ in q], [a / t / 1e6 for a, t in q], "x--", label=name)
    ax2.set(xscale="log", yscale="log", xlabel="grid points", ylabel="Mpoints / s",
            title=f"Polygon mask, {nvert} vertices")
    ax2.legend(fontsize=7, loc="upper center", bbox_to_anchor=(0.5, -0.12), ncol=3)
    ax2.grid(True, which="both", alpha=0.3)
    fig.suptitle(f"lirvek benchmark ({res['meta']['preset']}, {res['meta']['date']}), "
                 "median of repetitions")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
    return True


def meta(preset):
    cpu = platform.processor()
    try:
        with open("/proc/cpuinfo") as fh:
            cpu = next(l.split(":", 1)[1].strip() for l in fh if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    return {"preset": preset, "date": time.strftime("%Y-%m-%d %H:%M"),
            "cpu": cpu, "cores": os.cpu_count(),
            "load": " ".join(f"{x:.1f}" for x in os.getloadavg()),
            "python": platform.python_version(), "versions": peers.versions(),
            "target": os.environ.get("LIRVEK_TARGET")}


# Every goal is measured again in a process of its own on this target (an
# AVX-512 machine then shows what an AVX2 machine will see).
SECOND_TARGET = "avx2"


def second_run(preset, out):
    """The whole run again in a child process under LIRVEK_TARGET=SECOND_TARGET:
    its target's name and goals, by goal."""
    env = dict(os.environ, LIRVEK_TARGET=SECOND_TARGET, LIRVEK_TARGET_REPORT="1")
    flags = [] if preset == "full" else [f"--{preset}"]
    done = subprocess.run([sys.executable, "-m", "bench", *flags, "--one-target", "--out", str(out)],
                          cwd=Path(__file__).resolve().parent.parent, env=env,
                          capture_output=True, text=True)
    if done.returncode != 0:
        return {"error": done.stderr.strip().splitlines()[-3:]}
    (out / "report.txt").write_text(done.stdout)
    found = re.search(r"^lirvek: target (\S+)", done.stderr, re.M)
    saved = json.loads((out / "results.json").read_text())
    return {"target": found.group(1) if found else f"{SECOND_TARGET} (unreported)",
            "goals": {g["goal"]: g for g in saved["goals"]}}


# --only: one section measured alone, where it keeps its results, how it is
# printed, and its goals (None: it has none of its own).
SECTIONS = {
    "measure": (("measure",), measure.measure, lambda res: measure.report(res["measure"], print, table, f),
                lambda res: measure.goals(res["measure"], _met)),
    "shapes": (("figures",), shapes.measure, lambda res: shapes.report(res["figures"], print, table, f),
               lambda res: shapes.goals(res["figures"], _met)),
    "polygon": (("engine", "exact_polygon"), polygon.measure,
                lambda res: polygon.report(res, print, table, f), None),
}


def one_section(name, res, cfg, log, out):
    """Measure, print and write one section alone, into results-NAME.json."""
    keys, run, show, section_goals = SECTIONS[name]
    where = res
    for key in keys[:-1]:
        where = where.setdefault(key, {})
    where[keys[-1]] = run(cfg, log)
    m = res["meta"]
    print(f"lirvek benchmark ({m['preset']}, {name} section), {m['date']}\n"
          f"machine: {m['cpu']}, {m['cores']} cores, load {m['load']}; python {m['python']}\n"
          "versions: " + ", ".join(f"{k} {v or 'absent'}" for k, v in m["versions"].items()))
    show(res)
    for g in section_goals(res) if section_goals else []:
        print(f"  {g['goal']}: {g['value']:.3g} (target {g['target']}, "
              f"{'met' if g['met'] else 'not met'})")
    out.mkdir(parents=True, exist_ok=True)
    (out / f"results-{name}.json").write_text(json.dumps(res, indent=1))
    return res


def main(argv=None):
    ap = argparse.ArgumentParser(prog="python -m bench", description=__doc__.splitlines()[0])
    g = ap.add_mutually_exclusive_group()
    g.add_argument("--quick", action="store_const", dest="preset", const="quick",
                   help="fewer sizes and repetitions (well under a minute)")
    g.add_argument("--smoke", action="store_const", dest="preset", const="smoke",
                   help="tiny sizes, seconds in all: checks the bench runs, measures nothing")
    ap.add_argument("--out", type=Path, default=Path(os.environ.get("LIRVEK_BUILD", "build")) / "bench",
                    help="folder for results.json and throughput.png (default: %(default)s)")
    ap.add_argument("--one-target", action="store_true",
                    help="measure on this process's target alone, without the second run "
                         f"under LIRVEK_TARGET={SECOND_TARGET}")
    ap.add_argument("--only", choices=["polygon", "shapes", "measure"],
                    help="measure and print one section alone (polygon: exact polygon coverage "
                         "against its peers; shapes: the ellipse and the rectangle against "
                         "photutils; measure: lirvek.measure against photutils and "
                         "exactextract), into results-SECTION.json")
    args = ap.parse_args(argv)
    preset = args.preset or "full"
    cfg = PRESETS[preset]
    t0 = time.perf_counter()
    log = lambda s: print(f"[{time.perf_counter() - t0:5.0f} s] {s}", file=sys.stderr, flush=True)

    res = {"meta": meta(preset), "config": cfg}
    if args.only:
        return one_section(args.only, res, cfg, log, args.out)
    log(f"{preset}: memory bandwidth")
    res["meta"]["copy_GBps"] = timing.copy_bandwidth(
        (256 << 20) if preset != "smoke" else (1 << 20), cfg["repeats"]) / 1e9
    log("array forms")
    res["forms"] = measure_forms(cfg, log)
    res["disc_grid"] = measure_disc_grid(cfg, log)
    res["exact"] = exact.measure(cfg, log)
    log("drawn shapes")
    res["figures"] = shapes.measure(cfg, log)
    log("binding and wrapper cost")
    res["binding"] = measure_binding(cfg)
    res["wrappers"] = measure_wrappers(cfg)
    log("polygon masks")
    res["polygons"] = measure_polygons(cfg, log)
    res["rows"] = measure_rows(cfg)
    res["shapes"] = measure_shapes(cfg, log)
    log("targets")
    res["targets"] = targets.measure(cfg, headline_side(cfg), log)
    log("beyond one machine")
    res["cluster"] = cluster.measure(cfg, log)
    res["absent"] = dict(peers.ABSENT)
    res["scaling"] = scaling(res)
    res["engine"] = engine.measure(cfg, log)
    res["overheads"] = overheads.measure(cfg, log)
    log("measure: photometry and zonal statistics")
    res["measure"] = measure.measure(cfg, log)
    res["goals"] = (goals(res) + engine.goals(res, _met)
                    + overheads.goals(res["overheads"], _met) + measure.goals(res["measure"], _met))
    res["furthest"] = furthest(res)
    if not args.one_target:
        log(f"every goal again, under LIRVEK_TARGET={SECOND_TARGET}, in a process of its own")
        res["second"] = second_run(preset, args.out / SECOND_TARGET)
    res["meta"]["seconds"] = time.perf_counter() - t0

    report(res)
    args.out.mkdir(parents=True, exist_ok=True)
    (args.out / "results.json").write_text(json.dumps(res, indent=1))
    drew = plot(res, args.out / "throughput.png")
    print(f"\nwrote {args.out / 'results.json'}"
          + (f" and {args.out / 'throughput.png'}" if drew else " (no plot: matplotlib absent)")
          + f"; {res['meta']['seconds']:.0f} s")
    return res
