"""What surrounds the kernels, measured side by side in one process: a
mapping frame's render against calling its functions alone, a new output
against a reused one, and the fixed cost of small calls (with a loop over
many apertures' windows against photutils).

    python -m bench.overheads [--quick | --smoke]

Run on the free-threaded interpreter with PYTHON_GIL=0 (tools/env --ft
--group bench) for the mapping frame's thread scaling."""

import math
import sys
import time

import numpy as np

import lirvek
from lirvek import _render, demo

# Alone, the section imports nothing that needs the interpreter lock (the
# whole bench imports _lirvek, which takes it), so that on a free-threaded
# interpreter it measures the mapping frame without it: timing, presets and
# text import no extension module.
from . import timing
from .presets import PRESETS
from .text import f, met, table


def _gil():
    return getattr(sys, "_is_gil_enabled", lambda: True)()


def measure_mapping(cfg):
    """The demo's aperture on its mapping frame against the mapping and its
    Jacobian function called over the image in blocks (fresh u and v each,
    as a hand-written loop makes them), and over threads."""
    side = cfg["engine_side"]
    detector = demo.Detector(side)
    frame = detector.mapping_frame(side)
    shape = demo.aperture_shape(detector.scale)
    rows = max(1, _render.MAPPING_BLOCK_PIXELS // side)
    out = np.empty((side, side))

    def blocks():
        for start in range(0, side, rows):
            v, u = np.indices((min(rows, side - start), side), dtype=np.float64)
            v += start
            detector(u, v)
            detector.jacobian(u, v)

    counts = [1, 8]
    fns = {"functions alone": blocks}
    fns.update({f"{k} threads": (lambda k=k: lirvek.render(shape, frame, out=out, threads=k))
                for k in counts})
    t = timing.compare(fns, cfg["repeats"], budget=cfg["budget"])
    return {"side": side, "functions_s": t["functions alone"], "gil": _gil(),
            "threads": {k: t[f"{k} threads"] for k in counts}}


def measure_new_outputs(cfg):
    """out=None against a reused out, on all threads."""
    side = cfg["engine_side"]
    c = (side - 1) / 2
    grid = lirvek.PixelFrame.from_affine((side, side), origin=(-c, -c))
    detector = demo.Detector(side)
    cases = {"disc": (lirvek.Disc((0.0, 0.0), 0.4 * side), grid),
             "aperture": (demo.aperture_shape(detector.scale), detector.affine_frame(side))}
    out = np.empty((side, side))
    rows = []
    for name, (shape, frame) in cases.items():
        t = timing.compare({"reused": lambda: lirvek.render(shape, frame, out=out),
                            "new": lambda: lirvek.render(shape, frame)},
                           cfg["repeats"], budget=cfg["budget"])
        rows.append({"shape": name, "side": side, "reused_s": t["reused"], "new_s": t["new"]})
    return rows


def _apertures(count, side, radius, seed=29):
    rng = np.random.default_rng(seed)
    return rng.uniform(radius + 1, side - radius - 2, size=(count, 2))


def measure_small(cfg):
    """Per-call time on a few pixels, and a loop over many apertures'
    windows of one image (each window its own frame, an exact disc, the
    coverage-weighted sum) against photutils' aperture_photometry."""
    small = lirvek.PixelFrame.from_affine((7, 7), origin=(-3.0, -3.0))
    disc = lirvek.Disc((0.1, 0.2), 2.5)
    eight = lirvek.PixelFrame.from_affine((8, 8), origin=(-3.5, -3.5))
    calls = 2000 if cfg["repeats"] > 1 else 10
    t = timing.compare({
        "render": lambda: [lirvek.render(disc, small) for _ in range(calls)],
        "disc exact": lambda: [lirvek.disc(eight, centre=(0.1, 0.2), radius=2.5, exact=True)
                               for _ in range(calls)],
    }, cfg["repeats"], budget=cfg["budget"])
    side, radius = 1024, 3.0
    count = 10_000 if cfg["repeats"] > 1 else 50
    centres = _apertures(count, side, radius)
    data = np.random.default_rng(1).random((side, side))
    image = lirvek.PixelFrame.from_affine((side, side))

    def ours():
        sums = np.empty(count)
        for i, (x, y) in enumerate(centres):
            c0, r0 = math.floor(x - radius + 0.5), math.floor(y - radius + 0.5)
            c1, r1 = math.floor(x + radius + 0.5) + 1, math.floor(y + radius + 0.5) + 1
            cover = lirvek.disc(image[r0:r1, c0:c1], centre=(x, y), radius=radius, exact=True)
            sums[i] = np.vdot(cover, data[r0:r1, c0:c1])
        return sums

    fns = {"lirvek": ours}
    try:
        from photutils.aperture import CircularAperture, aperture_photometry
        fns["photutils"] = lambda: aperture_photometry(
            data, CircularAperture(centres, r=radius), method="exact")["aperture_sum"]
    except ImportError:
        pass
    loop = timing.compare(fns, max(3, cfg["repeats"] // 2), budget=cfg["budget"])
    found = {"render_us": t["render"] / calls * 1e6, "disc_exact_us": t["disc exact"] / calls * 1e6,
             "apertures": count, "ours_s": loop["lirvek"], "photutils_s": loop.get("photutils")}
    if "photutils" in fns:
        found["max_abs_diff"] = float(np.max(np.abs(ours() - np.asarray(fns["photutils"]()))))
    return found


def measure(cfg, log):
    log("overheads: mapping frame, new outputs, small calls")
    return {"mapping": measure_mapping(cfg), "new_outputs": measure_new_outputs(cfg),
            "small": measure_small(cfg)}


def goals(rec, met):
    found = []

    def add(what, value, target):
        found.append({"goal": what, "value": value, "target": target, "met": met(value, target)})

    m = rec["mapping"]
    add(f"mapping-frame aperture {m['side']}^2, 1 thread / its functions over the image in blocks",
        m["threads"][1] / m["functions_s"], "<= 1.3")
    add(f"mapping-frame aperture {m['side']}^2, 1 -> 8 threads, free-threaded with PYTHON_GIL=0"
        + (" (this run holds the lock: not measured)" if m["gil"] else ""),
        None if m["gil"] else m["threads"][1] / m["threads"][8], ">= 4")
    for r in rec["new_outputs"]:
        add(f"{r['shape']} {r['side']}^2 on all threads, out=None / reused out",
            r["new_s"] / r["reused_s"], "<= 1.2")
    s = rec["small"]
    add("render(Disc) on a 7x7 window, microseconds a call", s["render_us"], "<= 3")
    add(f"{s['apertures']} windows, lirvek.disc(exact=True) / photutils aperture_photometry",
        s["photutils_s"] and s["ours_s"] / s["photutils_s"], "<= 1")
    return found


def report(rec, p, table, f):
    m = rec["mapping"]
    p(f"Around the kernels ({'with' if m['gil'] else 'without'} the interpreter lock):")
    p(f"  mapping frame {m['side']}^2: its functions over the image in blocks "
      f"{m['functions_s'] * 1e3:.1f} ms; the aperture's render "
      + ", ".join(f"{k} threads {s * 1e3:.1f} ms" for k, s in m["threads"].items()))
    p(table(["new output", "side", "reused out ms", "out=None ms", "ratio"],
            [[r["shape"], f"{r['side']}^2", f(r["reused_s"] * 1e3, 2), f(r["new_s"] * 1e3, 2),
              f(r["new_s"] / r["reused_s"])] for r in rec["new_outputs"]]))
    s = rec["small"]
    p(f"  small calls: render(Disc) 7x7 {s['render_us']:.2f} us, lirvek.disc 8x8 exact "
      f"{s['disc_exact_us']:.2f} us; {s['apertures']} apertures' windows (exact disc, weighted "
      f"sum) {s['ours_s'] * 1e3:.1f} ms"
      + (f", photutils aperture_photometry {s['photutils_s'] * 1e3:.1f} ms "
         f"(max |diff| {s['max_abs_diff']:.1e})" if s["photutils_s"] else ", photutils absent"))
    p()


def main(argv=None):
    import argparse
    import os
    ap = argparse.ArgumentParser(prog="python -m bench.overheads", description=__doc__.splitlines()[0])
    ap.add_argument("--quick", action="store_const", dest="preset", const="quick")
    ap.add_argument("--smoke", action="store_const", dest="preset", const="smoke")
    args = ap.parse_args(argv)
    cfg = PRESETS[args.preset or "full"]
    t0 = time.perf_counter()
    rec = measure(cfg, lambda s: print(f"[{time.perf_counter() - t0:5.0f} s] {s}", file=sys.stderr))
    load = " ".join(f"{x:.1f}" for x in os.getloadavg())
    print(f"{os.cpu_count()} cores, load {load}; python {sys.version.split()[0]}, "
          f"lock {'on' if _gil() else 'off'}")
    report(rec, print, table, f)
    print(table(["goal", "value", "target", "met"],
                [[g["goal"], f(g["value"]), g["target"],
                  {True: "met", False: "NOT met", None: "-"}[g["met"]]]
                 for g in goals(rec, met)]))
    return rec


if __name__ == "__main__":
    main()
