"""Median-of-repetitions timing, and the memory-streaming probe."""

import ctypes
import gc
import math
import os
import statistics
import subprocess
import time
from pathlib import Path

import numpy as np


def _timed(fn, number=1):
    t0 = time.perf_counter()
    for _ in range(number):
        fn()
    return (time.perf_counter() - t0) / number


def compare(fns, repeats, min_time=0.02, budget=5.0):
    """Median seconds per call of each fn() in the dict, by name.

    A repetition is enough calls to last min_time.  Each fn gets `repeats`
    of them, cut short (to no fewer than 3) when they would take over
    `budget` seconds; a fn slower than budget/3 gets as many single calls as
    the budget holds, its warm-up call counting as one.  The functions take
    turns, one repetition each per round, so that a burst of load from
    elsewhere on the machine falls on all of them alike.
    """
    enabled = gc.isenabled()
    gc.disable()
    try:
        first = {k: _timed(f) for k, f in fns.items()}  # warm-up: page faults, imports
        samples, number, wanted = {}, {}, {}
        for k, f in fns.items():
            if first[k] * 3 > budget:
                samples[k], number[k] = [first[k]], 1
                wanted[k] = max(1, min(repeats, int(budget / first[k])))
            else:
                once = max(_timed(f), 1e-9)
                samples[k], number[k] = [], max(1, math.ceil(min_time / once))
                wanted[k] = max(min(repeats, int(budget / (once * number[k]))), min(3, repeats))
        while any(len(samples[k]) < wanted[k] for k in fns):
            for k, f in fns.items():
                if len(samples[k]) < wanted[k]:
                    samples[k].append(_timed(f, number[k]))
        return {k: statistics.median(v) for k, v in samples.items()}
    finally:
        if enabled:
            gc.enable()


def per_call(fn, repeats, min_time=0.02, budget=5.0):
    """Median seconds per call of fn(), as compare() times it."""
    return compare({"fn": fn}, repeats, min_time, budget)["fn"]


_SOURCE = Path(__file__).with_name("stream.c")


def _library():
    """Build the probe once per build folder (it measures this machine, so
    it may use every instruction the machine has)."""
    folder = Path(os.environ.get("LIRVEK_BUILD", "build")) / "bench"
    lib = folder / "stream.so"
    if not lib.exists() or lib.stat().st_mtime < _SOURCE.stat().st_mtime:
        folder.mkdir(parents=True, exist_ok=True)
        subprocess.run([os.environ.get("CC", "cc"), "-O3", "-march=native", "-shared", "-fPIC",
                        "-o", str(lib), str(_SOURCE)], check=True)
    so = ctypes.CDLL(str(lib))
    so.stream_sum.argtypes = [ctypes.POINTER(ctypes.c_void_p), ctypes.c_size_t,
                              ctypes.c_void_p, ctypes.c_size_t]
    so.stream_sum.restype = None
    return so


_lib = None


def stream_call(inputs, out):
    """A call that reads every input array once and writes out once."""
    global _lib
    if _lib is None:
        _lib = _library()
    ptrs = (ctypes.c_void_p * len(inputs))(*(a.ctypes.data for a in inputs))
    k, n, o = len(inputs), out.size, out.ctypes.data
    return lambda: _lib.stream_sum(ptrs, k, o, n)


def copy_bandwidth(nbytes=256 << 20, repeats=5):
    """Bytes per second moved (read + written) by numpy copying a large array."""
    a = np.ones(nbytes // 8)
    b = np.empty_like(a)
    t = per_call(lambda: np.copyto(b, a), repeats)
    return 2 * nbytes / t


def keeping(kept, name, call):
    """call, keeping its last result in kept[name] (to compare after timing)."""
    def run():
        kept[name] = call()
    return run
