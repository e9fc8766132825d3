"""The whole run's report on stdout: each table in the order measured, the
sections' own tables, and every goal on the best target (and under the
second run's target beside it).
"""

from . import cluster, engine, exact, measure, overheads, peers, shapes
from .presets import SECOND_TARGET
from .text import f, table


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
