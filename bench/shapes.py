"""The drawn shapes against photutils: an ellipse of semi-axes 0.34 and
0.2 of the side (700 x 400 at 2048^2) against its exact elliptical overlap,
and a rectangle of 0.68 by 0.39 of the side against its rectangular overlap
with 5 x 5 subpixels (photutils has no exact mode for rectangles); both
turned by 0.5 rad, on an axis grid of unit pixels centred on them, one
thread, each time a whole render into a given out."""

import importlib

import numpy as np

import lirvek
from lirvek import Ellipse, PixelFrame, Rectangle

from . import timing

THETA = 0.5
SUBPIXELS = 5


def _geometry():
    try:
        return importlib.import_module("photutils.geometry")
    except Exception:
        return None


def _frame(side):
    return PixelFrame.from_affine((side, side), origin=(-(side - 1) / 2, -(side - 1) / 2))


def measure(cfg, log):
    side = cfg["engine_side"]
    geometry = _geometry()
    frame = _frame(side)
    out = np.empty(frame.shape)
    h = side / 2
    a, b = 0.34 * side, 0.2 * side
    w, t = 0.68 * side, 0.39 * side
    cases = {
        "ellipse": (Ellipse((0.0, 0.0), (a, b), THETA), np.pi * a * b,
                    geometry and (lambda: geometry.elliptical_overlap_grid(
                        -h, h, -h, h, side, side, a, b, THETA, 1, 1)), "exact"),
        "rectangle": (Rectangle((0.0, 0.0), (w, t), THETA), w * t,
                      geometry and (lambda: geometry.rectangular_overlap_grid(
                          -h, h, -h, h, side, side, w, t, THETA, 0, SUBPIXELS)),
                      f"subpixels={SUBPIXELS}"),
    }
    rows = []
    for name, (shape, area, peer, mode) in cases.items():
        fns = {"ours": lambda: lirvek.render(shape, frame, out=out, threads=1)}
        if peer:
            fns["photutils"] = peer
        times = timing.compare(fns, cfg["repeats"], budget=cfg["budget"])
        ours = lirvek.render(shape, frame, threads=1)
        rec = {"shape": name, "side": side, "ours_s": times["ours"],
               "photutils_s": times.get("photutils"), "photutils_mode": mode,
               "area_rel_error": float(abs(ours.sum() / area - 1)),
               "rim_share": float(((ours > 0) & (ours < 1)).mean())}
        if peer:
            rec["photutils_max_diff"] = float(np.abs(ours - peer()).max())
        rows.append(rec)
        log(f"  {name} {side}^2: {times['ours'] * 1e3:.1f} ms")
    return {"rows": rows, "photutils": geometry is not None}


GOALS = {"ellipse": ">= 20", "rectangle": ">= 5"}


def goals(res, met):
    found = []
    for r in res["rows"]:
        if not r["photutils_s"]:
            continue
        value = r["photutils_s"] / r["ours_s"]
        found.append({"goal": f"photutils {r['photutils_mode']} overlap / {r['shape']}, "
                              f"{r['side']}^2, 1 thread", "value": value,
                      "target": GOALS[r["shape"]], "met": met(value, GOALS[r["shape"]])})
    return found


def report(res, p, table, f):
    rows = res["rows"]
    p(f"Drawn shapes against photutils, {rows[0]['side']}^2 axis grid, 1 thread:")
    p(table(["shape", "ours ms", "photutils mode", "photutils ms", "photutils / ours",
             "max |diff|", "|total / area - 1|", "rim share"],
            [[r["shape"], f(r["ours_s"] * 1e3), r["photutils_mode"],
              f(r["photutils_s"] and r["photutils_s"] * 1e3, 1),
              f(r["photutils_s"] and r["photutils_s"] / r["ours_s"], 1),
              f"{r['photutils_max_diff']:.1e}" if "photutils_max_diff" in r else None,
              f"{r['area_rel_error']:.1e}", f"{r['rim_share']:.4f}"] for r in rows]))
    if not res["photutils"]:
        p("  photutils absent")
    p()
