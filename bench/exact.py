"""exact=True against photutils' exact overlap and the engine's tangent disc.

One thread, an axis-aligned grid of unit pixels centred on a disc of radius
0.35 side (the same scene as the raw disc table), plus a sheared grid for
the tangent comparison; each time is a whole lirvek.render into a given
out, so it includes the engine's pixel generation and the writing of out.
"""

import numpy as np

import lirvek
from lirvek import Disc, PixelFrame

from . import peers, scenes, timing

SHEAR = ((1.0, 0.3), (0.0, 1.0))


def _frame(side, jacobian):
    (a, b), (c, d) = jacobian
    return PixelFrame.from_affine((side, side), origin=(-(a + b) * (side - 1) / 2,
                                                       -(c + d) * (side - 1) / 2),
                                  jacobian=jacobian)


def measure(cfg, log):
    peer = peers.disc_peer()
    rows = []
    for side in cfg["sides"]:
        r = scenes.disc(side)["r"]
        for grid, jacobian in (("axis", ((1.0, 0.0), (0.0, 1.0))), ("sheared", SHEAR)):
            frame = _frame(side, jacobian)
            out = np.empty(frame.shape)
            exact, tangent = Disc((0.0, 0.0), r, exact=True), Disc((0.0, 0.0), r)
            fns = {"exact": lambda: lirvek.render(exact, frame, out=out, threads=1),
                   "tangent": lambda: lirvek.render(tangent, frame, out=out, threads=1)}
            if peer is not None and grid == "axis":
                fns["photutils"] = lambda: peer(side, r)
            t = timing.compare(fns, cfg["repeats"], budget=cfg["budget"])
            rec = {"grid": grid, "side": side, "n": side * side, "exact_s": t["exact"],
                   "tangent_s": t["tangent"], "photutils_s": t.get("photutils")}
            ours = lirvek.render(exact, frame, threads=1)
            rec["rim_share"] = float(((ours > 0) & (ours < 1)).mean())
            rec["area_rel_error"] = float(abs(ours.sum() * frame.pixel_area()[0, 0]
                                              / (np.pi * r * r) - 1))
            if "photutils" in fns:
                rec["photutils_max_diff"] = float(np.abs(ours - peer(side, r)).max())
            rows.append(rec)
            log(f"  exact disc {grid} {side}^2")
    return rows


def goals(rows, add, side):
    """The issue's two speed goals at the headline side (the table has the
    other sizes)."""
    for grid in ("axis", "sheared"):
        r = next((q for q in rows if q["grid"] == grid and q["side"] == side), None)
        if r is None:
            continue
        if grid == "axis":
            add(f"photutils / exact disc, axis grid, {r['n']} px, 1 thread",
                r["photutils_s"] and r["photutils_s"] / r["exact_s"], ">= 2")
        add(f"exact disc / tangent disc, {grid} grid, {r['n']} px, 1 thread",
            r["exact_s"] / r["tangent_s"], "<= 1.5")


def report(rows, table, f):
    print("Exact disc (exact=True) on the engine, one thread, radius 0.35 side: against "
          "photutils' exact overlap and the tangent disc")
    if peers.DISC in peers.ABSENT:
        print(f"  photutils absent: {peers.ABSENT[peers.DISC]}")
    print(table(["grid", "pixels", "exact ns/px", "tangent ns/px", "photutils ns/px",
                 "photutils/exact", "exact/tangent", "rim share", "|area/(pi r^2) - 1|",
                 "max |exact - photutils|"],
                [[r["grid"], r["n"], f(r["exact_s"] / r["n"] * 1e9),
                  f(r["tangent_s"] / r["n"] * 1e9),
                  f(r["photutils_s"] and r["photutils_s"] / r["n"] * 1e9),
                  f(r["photutils_s"] and r["photutils_s"] / r["exact_s"]),
                  f(r["exact_s"] / r["tangent_s"]), f(r["rim_share"], 4),
                  f"{r['area_rel_error']:.1e}",
                  f"{r['photutils_max_diff']:.1e}" if "photutils_max_diff" in r else None]
                 for r in rows]))
    print()
