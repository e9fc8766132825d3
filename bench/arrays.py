"""The raw module's array forms on a mildly distorted image: against
streaming the same bytes and a numpy implementation of the same formulas
(checked bit for bit first), the disc against photutils on a plain grid, the
cost of one call with n = 1, and the package's cost over the raw calls.
"""

import numpy as np

import _lirvek
from reference import numpy_kernels

from . import forms, peers, scenes, timing, wrappers
from .presets import WRAPPER_PIXELS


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
