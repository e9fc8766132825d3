"""The benchmark: one run measures everything, prints tables, writes JSON
and a plot of throughput against size.

    python -m bench [--quick | --smoke] [--only polygon] [--out DIR] [--sample NAME]
"""

import argparse
import contextlib
import io
import json
import os
import platform
import re
import subprocess
import sys
import time
from pathlib import Path

from . import (arrays, cluster, engine, exact, goals, masks, measure, overheads, peers, plot,
               polygon, readme, report, shapes, targets, timing)
from .presets import PRESETS, SECOND_TARGET, headline_side
from .text import f, met, table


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
                lambda res: measure.goals(res["measure"], met)),
    "shapes": (("figures",), shapes.measure, lambda res: shapes.report(res["figures"], print, table, f),
               lambda res: shapes.goals(res["figures"], met)),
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
    ap.add_argument("--sample", metavar="NAME",
                    help="keep this full run in bench/sample/NAME/ (results, report and plot, "
                         "numbered after the runs there) and rewrite the README's and the "
                         "Benchmarks page's figures from bench/sample/")
    args = ap.parse_args(argv)
    if args.sample is not None and (args.preset or args.only
                                    or not re.fullmatch(r"\w[\w.-]*", args.sample)):
        ap.error("--sample keeps a full run (no --quick, --smoke or --only) under a plain "
                 "folder name")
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
    res["forms"] = arrays.measure_forms(cfg, log)
    res["disc_grid"] = arrays.measure_disc_grid(cfg, log)
    res["exact"] = exact.measure(cfg, log)
    log("drawn shapes")
    res["figures"] = shapes.measure(cfg, log)
    log("binding and wrapper cost")
    res["binding"] = arrays.measure_binding(cfg)
    res["wrappers"] = arrays.measure_wrappers(cfg)
    log("polygon masks")
    res["polygons"] = masks.measure_polygons(cfg, log)
    res["rows"] = masks.measure_rows(cfg)
    res["shapes"] = masks.measure_shapes(cfg, log)
    log("targets")
    res["targets"] = targets.measure(cfg, headline_side(cfg), log)
    log("beyond one machine")
    res["cluster"] = cluster.measure(cfg, log)
    res["absent"] = dict(peers.ABSENT)
    res["scaling"] = goals.scaling(res)
    res["engine"] = engine.measure(cfg, log)
    res["overheads"] = overheads.measure(cfg, log)
    log("measure: photometry and zonal statistics")
    res["measure"] = measure.measure(cfg, log)
    res["goals"] = goals.collect(res)
    res["furthest"] = goals.furthest(res)
    if not args.one_target:
        log(f"every goal again, under LIRVEK_TARGET={SECOND_TARGET}, in a process of its own")
        res["second"] = second_run(preset, args.out / SECOND_TARGET)
    res["meta"]["seconds"] = time.perf_counter() - t0

    with contextlib.redirect_stdout(io.StringIO()) as printed:
        report.report(res)
    print(printed.getvalue(), end="")
    args.out.mkdir(parents=True, exist_ok=True)
    (args.out / "results.json").write_text(json.dumps(res, indent=1))
    drew = plot.plot(res, args.out / "throughput.png")
    print(f"\nwrote {args.out / 'results.json'}"
          + (f" and {args.out / 'throughput.png'}" if drew else " (no plot: matplotlib absent)")
          + f"; {res['meta']['seconds']:.0f} s")
    if args.sample:
        (args.out / "report.txt").write_text(printed.getvalue())
        kept = readme.keep(args.out, args.sample)
        print("kept " + ", ".join(map(str, kept)) + "; rewrote "
              + (", ".join(map(str, readme.write())) or "nothing (the figures are the same)"))
    return res
