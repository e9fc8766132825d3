"""The tile engine's goals, measured in one run: the demo's aperture end to
end against today's path, the disc against photutils and over threads, each
coverage function against writing out once, polygon masks against OpenCV,
and the peak resident memory of very large renders."""

import json
import os
import subprocess
import sys
import time
from pathlib import Path

import numpy as np

import _lirvek
import lirvek
from lirvek import demo

from . import peers, polygon, scenes, timing


def cores():
    return os.process_cpu_count() or 1


# ---- today's path: materialized frame, one raw call per shape, numpy between ------------

def materialized_affine(frame):
    """The eight arrays, as PixelFrame.from_affine built them before frames
    described themselves (equal Jacobian entries share one array)."""
    _, (rows, cols), _, (ox, oy, dxdu, dxdv, dydu, dydv) = frame._description()
    v, u = np.indices((rows, cols), dtype=np.float64)
    x = ox + dxdu * u + dxdv * v
    y = oy + dydu * u + dydv * v
    constants = {}
    jac = [constants.setdefault(e, np.full((rows, cols), e)) for e in (dxdu, dxdv, dydu, dydv)]
    return [u, v, x, y, *jac]


def materialized_mapping(detector, size):
    """The eight arrays, as PixelFrame.from_mapping built them: the mapping
    and its Jacobian called once on the whole image."""
    v, u = np.indices((size, size), dtype=np.float64)
    x, y = detector(u, v)
    (dxdu, dxdv), (dydu, dydv) = detector.jacobian(u, v)
    return [u, v, x, y] + [np.array(np.broadcast_to(a, u.shape)) for a in (dxdu, dxdv, dydu, dydv)]


def raw_coverage(leaf, pixels):
    """One raw _lirvek call over the whole image, into a fresh array."""
    kind, numbers, _ = leaf._leaf(pixels[0].shape)
    u, v, x, y, *jac = (a.ctypes.data for a in pixels)
    out = np.empty(pixels[0].shape)
    n, o = out.size, out.ctypes.data
    if kind == "disc":
        _lirvek.enclosed_circle(u, v, x, y, *numbers, *jac, o, n)
    elif kind == "strut":
        _lirvek.enclosed_strut(u, v, x, y, *numbers, *jac, o, n)
    elif kind == "half_plane":
        _lirvek.pixel_frac(*numbers, x, y, u, v, *jac, o, n)
    else:
        raise ValueError(kind)
    return out


def todays_aperture(pixels, scale):
    """The demo's aperture the way it was built before shapes composed."""
    outer = raw_coverage(lirvek.Disc((0.0, 0.0), demo.RADIUS), pixels)
    hole = raw_coverage(lirvek.Disc((0.0, 0.0), demo.HOLE_RADIUS), pixels)
    shape = outer - hole
    for angle in demo.VANE_ANGLES:
        shape = shape - raw_coverage(lirvek.Strut(demo.vane_edges(angle),
                                                  demo.vane_length(scale)), pixels)
    return np.clip(shape, 0.0, 1.0) * raw_coverage(demo.chord(), pixels)


def measure_apertures(cfg, log):
    size = cfg["engine_side"]
    detector = demo.Detector(size)
    shape = demo.aperture_shape(detector.scale)
    rows = []
    for kind in ("affine", "mapping"):
        if kind == "affine":
            make = lambda: detector.affine_frame(size)
            today = lambda: todays_aperture(materialized_affine(detector.affine_frame(size)),
                                            detector.scale)
        else:
            make = lambda: detector.mapping_frame(size)
            today = lambda: todays_aperture(materialized_mapping(detector, size), detector.scale)
        same = np.array_equal(today().view(np.uint64),
                              lirvek.render(shape, make(), threads=1).view(np.uint64))
        fns = {"today": today,
               "1 thread": lambda: lirvek.render(demo.aperture_shape(detector.scale), make(),
                                                 threads=1),
               "all cores": lambda: lirvek.render(demo.aperture_shape(detector.scale), make())}
        t = timing.compare(fns, cfg["repeats"], budget=cfg["budget"])
        rows.append({"frame": kind, "side": size, "today_s": t["today"], "one_s": t["1 thread"],
                     "all_s": t["all cores"], "threads": cores(), "identical": same})
        log(f"  aperture on a {kind} frame: today {t['today'] * 1e3:.0f} ms, "
            f"1 thread {t['1 thread'] * 1e3:.0f} ms, all {t['all cores'] * 1e3:.0f} ms")
    return rows


# ---- the disc on a plain grid ----------------------------------------------------------

def measure_disc(cfg, log):
    side = cfg["engine_side"]
    d = scenes.disc(side)
    c = (side - 1) / 2
    frame = lirvek.PixelFrame.from_affine((side, side), origin=(-c, -c))
    disc = lirvek.Disc((d["cx"], d["cy"]), d["r"])
    out = np.empty((side, side))
    fns = {f"{k} threads": (lambda k=k: lirvek.render(disc, frame, out=out, threads=k))
           for k in cfg["thread_counts"]}
    peer = peers.disc_peer()
    if peer:
        fns["photutils"] = lambda: peer(side, d["r"])
    t = timing.compare(fns, cfg["repeats"], budget=cfg["budget"])
    one = t["1 threads"]
    rec = {"side": side, "n": side * side, "photutils_s": t.get("photutils"),
           "threads": {k: t[f"{k} threads"] for k in cfg["thread_counts"]}}
    rec["efficiency"] = {k: one / (k * s) for k, s in rec["threads"].items()}
    if peer:
        rec["max_abs_diff"] = float(np.max(np.abs(peer(side, d["r"]) - out)))
    log(f"  disc {side}^2: 1 thread {one * 1e3:.1f} ms")
    return rec


# ---- each coverage function against writing out once ------------------------------------

def measure_functions(cfg, log):
    side = cfg["engine_side"]
    detector = demo.Detector(side)
    frame = detector.affine_frame(side)
    out = np.empty((side, side))
    out.fill(0.0)
    nx, ny = demo._unit(demo.CHORD_ANGLE)
    h = demo.CHORD_DISTANCE
    fns = {
        "half_plane": lambda: lirvek.half_plane(frame, anchor=(h * nx, h * ny), side=(-nx, ny),
                                                out=out, threads=1),
        "disc": lambda: lirvek.disc(frame, centre=(0.0, 0.0), radius=demo.RADIUS, out=out,
                                    threads=1),
        "strut": lambda: lirvek.strut(frame, edges=demo.vane_edges(20.0),
                                      length=demo.vane_length(detector.scale), out=out,
                                      threads=1),
        "write out once": lambda: out.fill(0.5),
    }
    t = timing.compare(fns, cfg["repeats"], budget=cfg["budget"])
    log(f"  coverage functions on {side}^2")
    return {"side": side, "write_s": t["write out once"],
            "rows": [{"function": k, "s": t[k]} for k in ("half_plane", "disc", "strut")]}


# ---- polygon masks against OpenCV ---------------------------------------------------------

def measure_polygons(cfg, log):
    size = cfg["engine_side"]
    cv = peers.polygon_peers().get(peers.OPENCV)
    g = np.arange(size, dtype=np.float64)
    rows = []
    for nvert in (10, 1000):
        for shape, make in (("smooth", scenes.polygon), ("jagged", scenes.jagged_polygon)):
            px, py = make(nvert, size, size)
            out = np.empty((size, size), np.uint8)
            fns = {"1 thread": lambda: lirvek.polygon_mask(vertex_x=px, vertex_y=py, grid_x=g,
                                                           grid_y=g, out=out, threads=1),
                   "all cores": lambda: lirvek.polygon_mask(vertex_x=px, vertex_y=py, grid_x=g,
                                                            grid_y=g, out=out)}
            if cv:
                fns["opencv"] = cv(px, py, size, size)
            t = timing.compare(fns, cfg["repeats"], budget=cfg["budget"])
            rows.append({"shape": shape, "vertices": nvert, "grid": size,
                         "one_s": t["1 thread"], "all_s": t["all cores"],
                         "opencv_s": t.get("opencv")})
    log(f"  polygon masks {size}^2")
    return rows


# ---- peak resident memory of very large renders --------------------------------------------

# The peak is the process's high-water mark of resident memory (VmHWM): its
# ru_maxrss would start at the benchmark's own size, which Linux carries
# over from the parent through fork and exec.
PEAK = """
import sys, time
import numpy as np
import lirvek
from lirvek import demo

def high_water():
    with open("/proc/self/status") as status:
        return next(int(l.split()[1]) * 1024 for l in status if l.startswith("VmHWM:"))

side, where = int(sys.argv[1]), sys.argv[2]
before = high_water()
detector = demo.Detector(side)
frame = detector.affine_frame(side)
if where == "memory":
    out = np.empty((side, side), np.float32)
else:
    out = np.memmap(where, dtype=np.float32, mode="w+", shape=(side, side))
t0 = time.perf_counter()
lirvek.render(demo.aperture_shape(detector.scale), frame, out=out)
seconds = time.perf_counter() - t0
probe = float(out[side // 2, side // 4])
print(before, high_water(), seconds, probe)
"""


def peak_rss(side, where):
    done = subprocess.run([sys.executable, "-c", PEAK, str(side), str(where)],
                          capture_output=True, text=True, timeout=3600)
    if done.returncode != 0:
        return {"side": side, "error": done.stderr.strip().splitlines()[-1:]}
    before, peak, seconds, _ = done.stdout.split()
    return {"side": side, "out_bytes": 4 * side * side, "start_rss": int(before),
            "peak_rss": int(peak), "seconds": float(seconds)}


def measure_memory(cfg, log):
    found = {"memory": peak_rss(cfg["rss_side"], "memory")}
    log(f"  peak RSS of a {cfg['rss_side']}^2 render into float32 out")
    folder = Path(os.environ.get("LIRVEK_BUILD", "build")) / "bench"
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / "memmap.f32"
    try:
        found["memmap"] = peak_rss(cfg["memmap_side"], path)
    finally:
        path.unlink(missing_ok=True)
    log(f"  peak RSS of a {cfg['memmap_side']}^2 render into a float32 memmap")
    return found


def measure(cfg, log):
    log("engine")
    return {"cores": cores(), "apertures": measure_apertures(cfg, log),
            "disc": measure_disc(cfg, log), "functions": measure_functions(cfg, log),
            "polygons": measure_polygons(cfg, log), "exact_polygon": polygon.measure(cfg, log),
            "memory": measure_memory(cfg, log)}


# ---- goals and report -------------------------------------------------------------------------

GiB = 1 << 30


def goals(res, met):
    """(goal, value, target, met) of the engine's goals; thread goals scaled
    to the cores there are (16 is the reference)."""
    e = res["engine"]
    k = e["cores"]
    found = []

    def add(what, value, target):
        found.append({"goal": what, "value": value, "target": target, "met": met(value, target)})

    for r in e["apertures"]:
        name = f"aperture on a {r['side']}^2 {r['frame']} frame, today / engine"
        add(f"{name}, 1 thread", r["today_s"] / r["one_s"], ">= 3" if r["frame"] == "affine"
            else ">= 2")
        if r["frame"] == "affine":
            add(f"{name}, {k} threads", r["today_s"] / r["all_s"], f">= {15 * min(k, 16) / 16:g}")
    d = e["disc"]
    if d.get("photutils_s"):
        add(f"disc on a plain {d['side']}^2 grid, photutils / engine (1 thread)",
            d["photutils_s"] / d["threads"][1], ">= 3")
    most = max(t for t in d["efficiency"] if t <= 8)
    add(f"disc, thread scaling: efficiency on {most} threads (t1 / (k tk))",
        d["efficiency"][most], ">= 0.7")
    f = e["functions"]
    for r in f["rows"]:
        add(f"{r['function']} on a {f['side']}^2 affine frame / writing out once", r["s"] / f["write_s"],
            "<= 2")
    for r in e["polygons"]:
        if r["opencv_s"]:
            add(f"polygon_mask {r['grid']}^2, {r['vertices']} vertices {r['shape']}, "
                "ours / OpenCV (1 thread)", r["one_s"] / r["opencv_s"], "<= 1")
    found += polygon.goals(res, met)
    m = e["memory"]
    if "peak_rss" in m["memory"]:
        add(f"peak RSS, {m['memory']['side']}^2 aperture into float32 out (GiB)",
            m["memory"]["peak_rss"] / GiB, "<= 1.5")
    if "peak_rss" in m["memmap"]:
        add(f"peak RSS, {m['memmap']['side']}^2 aperture into a float32 memmap (GiB)",
            m["memmap"]["peak_rss"] / GiB, "<= 1")
    return found


def report(res, p, table, f):
    e = res["engine"]
    k = e["cores"]
    p(f"Tile engine (lirvek.render), {k} cores this process may use:")
    p(table(["aperture frame", "side", "today ms", "1 thread ms", "today/1", f"{k} threads ms",
             f"today/{k}", "same bits"],
            [[r["frame"], r["side"], f(r["today_s"] * 1e3, 1), f(r["one_s"] * 1e3, 1),
              f(r["today_s"] / r["one_s"]), f(r["all_s"] * 1e3, 1), f(r["today_s"] / r["all_s"]),
              "yes" if r["identical"] else "NO"] for r in e["apertures"]]))
    p("  end to end: the frame, the shapes and their composition; today: eight materialized\n"
      "  arrays, one raw call per shape, numpy arithmetic between (fresh arrays)")
    d = e["disc"]
    p(f"  disc on a plain {d['side']}^2 unit grid: "
      + ", ".join(f"{t} threads {s * 1e3:.2f} ms (efficiency {d['efficiency'][t]:.2f})"
                  for t, s in d["threads"].items())
      + (f"; photutils {d['photutils_s'] * 1e3:.1f} ms, max |diff| {d['max_abs_diff']:.1e}"
         if d.get("photutils_s") else "; photutils absent"))
    fn = e["functions"]
    p(f"  one thread on a {fn['side']}^2 affine frame: writing out once {fn['write_s'] * 1e3:.2f} ms; "
      + ", ".join(f"{r['function']} {r['s'] * 1e3:.2f} ms (x{r['s'] / fn['write_s']:.1f})"
                  for r in fn["rows"]))
    p(table(["polygon", "vertices", "grid", "1 thread ms", f"{k} threads ms", "OpenCV ms",
             "ours/OpenCV"],
            [[r["shape"], r["vertices"], f"{r['grid']}^2", f(r["one_s"] * 1e3, 3),
              f(r["all_s"] * 1e3, 3), f(r["opencv_s"] and r["opencv_s"] * 1e3, 3),
              f(r["opencv_s"] and r["one_s"] / r["opencv_s"])] for r in e["polygons"]]))
    polygon.report(res, p, table, f)
    for name, m in e["memory"].items():
        if "peak_rss" not in m:
            p(f"  {name} {m['side']}^2: failed {m.get('error')}")
            continue
        p(f"  peak RSS, {m['side']}^2 aperture into a float32 {'array' if name == 'memory' else 'memmap'}"
          f" ({m['out_bytes'] / GiB:.2f} GiB): peak {m['peak_rss'] / GiB:.2f} GiB (VmHWM; "
          f"{m['start_rss'] / GiB:.2f} after importing), {m['seconds']:.1f} s")
    p()
