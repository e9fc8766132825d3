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


def per_call(fn, repeats, min_time=0.02, budget=5.0):
    """Median seconds per call of fn() over `repeats` repetitions, each of
    enough calls to last min_time, cut short (to no fewer than 3, or 1 for
    calls slower than budget/3) when they would take over `budget` seconds."""
    enabled = gc.isenabled()
    gc.disable()
    try:
        first = _timed(fn)  # also the warm-up: page faults, caches, imports
        if first * 3 > budget:
            # Slow: warm-up effects are small beside the call, so it counts.
            samples = [first]
            while len(samples) < repeats and (len(samples) + 1) * first <= budget:
                samples.append(_timed(fn))
            return statistics.median(samples)
        once = max(_timed(fn), 1e-9)
        number = max(1, math.ceil(min_time / once))
        repeats = max(min(repeats, int(budget / (once * number))), min(3, repeats))
        return statistics.median(_timed(fn, number) for _ in range(repeats))
    finally:
        if enabled:
            gc.enable()


_SOURCE = Path(__file__).with_name("stream.c")


def _library():
    """Build the probe once per build folder (it measures this machine, so
    it may use every instruction the machine has)."""
    folder = Path(os.environ.get("LIRVEK_BUILD", "build")) / "bench"
    lib = folder / "stream.so"
    if not lib.exists() or lib.stat().st_mtime < _SOURCE.stat().st_mtime:
        folder.mkdir(parents=True, exist_ok=True)
        subprocess.run(["cc", "-O3", "-march=native", "-shared", "-fPIC",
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
