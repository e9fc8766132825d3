"""The demo's aperture area on a local dask cluster against one machine.

The aperture (outer disc, hole, four vanes, the chord's cut) on a square
affine frame with the demo's geometry, rotated and shifted: its area, the
sum of the coverages times the pixel's area, is computed

- by lirvek.dask on a distributed.LocalCluster of one single-threaded worker
  process per core: one task per chunk draws the chunk and sums it, and
  dask adds the partial sums;
- by the engine on all threads in this process, band of rows by band into
  one reused buffer (the image itself would not fit in memory), each band
  summed after it is drawn; the time compared is the drawing alone, so the
  cluster's time includes work that the single machine's does not.

Both check the area against the closed form.  Each worker's peak resident
memory is read in the worker (getrusage) after the runs, and the task count
is that of the graph as submitted and after dask's optimization.
"""

import math
import os
import resource
import time

import numpy as np

import lirvek
from lirvek import demo

from . import timing
from .presets import PRESETS
from .text import table

BAND_BYTES = 256 << 20  # the single machine's buffer


def frame(side):
    """The demo's image geometry without its distortion: FIELD wide,
    rotated by ROTATION about its centre, shifted by SHIFT."""
    scale = demo.FIELD / side
    c, s = math.cos(math.radians(demo.ROTATION)), math.sin(math.radians(demo.ROTATION))
    middle = (side - 1) / 2
    jacobian = ((scale * c, -scale * s), (scale * s, scale * c))
    origin = (demo.SHIFT[0] - middle * (jacobian[0][0] + jacobian[0][1]),
              demo.SHIFT[1] - middle * (jacobian[1][0] + jacobian[1][1]))
    pixel_area = abs(jacobian[0][0] * jacobian[1][1] - jacobian[0][1] * jacobian[1][0])
    return (lirvek.PixelFrame.from_affine((side, side), origin=origin, jacobian=jacobian),
            scale, pixel_area)


def aperture_lazy(ldask, frame, scale, chunks):
    """The demo's aperture as a dask array: one render per chunk."""
    return ldask.render(demo.aperture_shape(scale), frame, chunks=chunks)


def single_machine(frame, scale):
    """(draw all bands, sum of every band) on this process's engine."""
    rows, cols = frame.shape
    band = max(1, BAND_BYTES // (8 * cols))
    buffer = np.empty((band, cols))
    totals = []

    def draw(summing):
        total = 0.0
        for r0 in range(0, rows, band):
            r1 = min(rows, r0 + band)
            out = buffer[: r1 - r0]
            lirvek.render(demo.aperture_shape(scale), frame[r0:r1, :], out=out)
            if summing:
                total += float(out.sum())
        totals.append(total)
    return (lambda: draw(False)), (lambda: draw(True)), totals


def _peak_rss():
    """This process's peak resident memory, in bytes.  On Linux the memory's
    own high-water mark: getrusage's would carry over the peak of the process
    that spawned this one (the benchmark's, gigabytes before this section)."""
    try:
        with open("/proc/self/status") as fh:
            for line in fh:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def measure(cfg, log):
    """Results of the cluster section, or why it was not measured."""
    try:
        import dask
        import distributed

        import lirvek.dask as ldask
    except ImportError as error:
        return {"absent": f"lirvek.dask: {error}"}
    side, chunk = cfg["cluster_side"], cfg["cluster_chunk"]
    workers = cfg["cluster_workers"] or os.cpu_count()
    f, scale, pixel_area = frame(side)
    exact = demo.exact_areas()["aperture"]
    rec = {"side": side, "pixels": side * side, "chunk": chunk, "workers": workers,
           "threads_per_worker": 1, "exact": exact}

    lazy = aperture_lazy(ldask, f, scale, chunk)
    area = lazy.sum() * pixel_area
    rec["chunks"] = math.prod(lazy.numblocks)
    rec["tasks"] = len(dict(area.__dask_graph__()))
    (optimized,) = dask.optimize(area)
    rec["tasks_optimized"] = len(dict(optimized.__dask_graph__()))

    log(f"  cluster: {workers} worker processes")
    t0 = time.perf_counter()
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  memory_limit="4GiB", host="127.0.0.1",
                                  dashboard_address="127.0.0.1:0", silence_logs=50) as cluster, \
            distributed.Client(cluster, timeout=120) as client:
        client.wait_for_workers(workers, timeout=120)
        rec["start_s"] = time.perf_counter() - t0
        # every worker imports lirvek and runs the engine once before the timing
        warm = aperture_lazy(ldask, frame(min(side, 4 * chunk) or 1)[0], scale, chunk)
        client.compute(warm.sum()).result(timeout=600)
        areas = []

        def on_cluster():
            areas.append(float(client.compute(area).result(timeout=3600)))

        draw, draw_and_sum, totals = single_machine(f, scale)
        log(f"  cluster against one machine: {side}^2, chunks {chunk}^2")
        t = timing.compare({"cluster": on_cluster, "engine": draw}, cfg["cluster_repeats"],
                           budget=cfg["cluster_budget"])
        rec["cluster_s"], rec["engine_s"] = t["cluster"], t["engine"]
        t0 = time.perf_counter()
        draw_and_sum()
        rec["engine_with_sums_s"] = time.perf_counter() - t0
        peaks = client.run(_peak_rss)
        rec["worker_peak_bytes"] = sorted(peaks.values())
    rec["area_cluster"] = areas[-1]
    rec["area_engine"] = totals[-1] * pixel_area
    rec["relative_cluster"] = (rec["area_cluster"] - exact) / exact
    rec["relative_engine"] = (rec["area_engine"] - exact) / exact
    # the composition loses area where shapes cross inside one pixel, and the
    # disc's rim about pi/12 pixel areas a disc: a few pixel areas in all
    rec["tolerance"] = 50 * pixel_area / exact + 1e-12
    rec["area_ok"] = all(abs(rec[k]) <= rec["tolerance"]
                         for k in ("relative_cluster", "relative_engine"))
    return rec


def goals(rec):
    """(goal, value, target) rows of the cluster section."""
    if "absent" in rec:
        return [(f"cluster aperture area ({rec['absent']})", None, "<= 1.5")]
    n = rec["side"]
    return [
        (f"cluster / engine on all threads, aperture area, {n}^2", rec["cluster_s"] / rec["engine_s"],
         "<= 1.5"),
        (f"cluster worker peak memory, GiB, {n}^2", max(rec["worker_peak_bytes"]) / 2 ** 30,
         "<= 1"),
        (f"cluster tasks, {n}^2", rec["tasks"], "<= 10000"),
        (f"cluster and engine area within {rec['tolerance']:.0e} of the closed form, {n}^2",
         1.0 if rec["area_ok"] else 0.0, ">= 1"),
    ]


def report(rec, p, table):
    p("Beyond one machine: the demo's aperture area (one composed shape) on an affine frame, "
      "lirvek.dask on a LocalCluster against the engine in this process")
    if "absent" in rec:
        p(f"  not measured: {rec['absent']}\n")
        return
    gib = lambda b: f"{b / 2 ** 30:.2f}"
    p(table(["what", "value"], [
        ["image", f"{rec['side']}^2 = {rec['pixels']:,} pixels"],
        ["workers", f"{rec['workers']} processes x {rec['threads_per_worker']} thread"],
        ["chunks", f"{rec['chunks']} of {rec['chunk']}^2"],
        ["tasks (as submitted / optimized)", f"{rec['tasks']} / {rec['tasks_optimized']}"],
        ["cluster start", f"{rec['start_s']:.1f} s"],
        ["cluster: area", f"{rec['cluster_s']:.2f} s"],
        ["engine, all threads: drawing", f"{rec['engine_s']:.2f} s"],
        ["engine, all threads: drawing and summing", f"{rec['engine_with_sums_s']:.2f} s"],
        ["cluster / engine drawing", f"{rec['cluster_s'] / rec['engine_s']:.2f}"],
        ["worker peak memory, GiB (least .. most)",
         f"{gib(rec['worker_peak_bytes'][0])} .. {gib(rec['worker_peak_bytes'][-1])}"],
        ["area, cluster", f"{rec['area_cluster']:.9f} ({rec['relative_cluster']:+.1e})"],
        ["area, engine", f"{rec['area_engine']:.9f} ({rec['relative_engine']:+.1e})"],
        ["area, closed form", f"{rec['exact']:.9f}"],
    ]))
    p()


def main(argv=None):
    """python -m bench.cluster [--quick | --smoke]: this section alone."""
    import argparse
    import sys

    ap = argparse.ArgumentParser(prog="python -m bench.cluster", description=__doc__.splitlines()[0])
    ap.add_argument("--quick", action="store_const", dest="preset", const="quick")
    ap.add_argument("--smoke", action="store_const", dest="preset", const="smoke")
    ap.add_argument("--side", type=int, help="the image's side (default: the preset's)")
    ap.add_argument("--chunk", type=int, help="the chunks' side (default: the preset's)")
    args = ap.parse_args(argv)
    cfg = dict(PRESETS[args.preset or "full"])
    cfg.update({k: v for k, v in (("cluster_side", args.side), ("cluster_chunk", args.chunk))
                if v is not None})
    t0 = time.perf_counter()
    log = lambda s: print(f"[{time.perf_counter() - t0:5.0f} s] {s}", file=sys.stderr, flush=True)
    rec = measure(cfg, log)
    report(rec, print, table)
    for what, value, target in goals(rec):
        print(f"  {what}: {value if value is None else f'{value:.3g}'} (goal {target})")
    return rec


if __name__ == "__main__":
    main()
