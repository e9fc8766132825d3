"""Many threads calling every function at once, each on output arrays of
its own, get exactly the results of serial calls.

On an interpreter with the lock these tests cannot see a race: no binding
releases the lock, so the calls run one at a time (and so they do in this
process on a free-threaded interpreter, where importing the module switched
the lock on).  Only a free-threaded interpreter run with PYTHON_GIL=0 runs
them in parallel: those tests start a fresh interpreter with the lock forced
off, where the threads also make the process's first calls together, which
choose the instruction set.  The native calls in parallel are also tested
under ThreadSanitizer (tests/native/threads.cpp, make test-sanitize)."""

import os
import pathlib
import subprocess
import sys
import sysconfig
import threading

import numpy as np
import pytest

import _lirvek
import lirvek
from support import addr

FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))
needs_free_threading = pytest.mark.skipif(
    not FREE_THREADED,
    reason="needs a free-threaded interpreter (python3.14t); this one always holds the GIL")

N = 4096


def make_work(seed):
    """Inputs for one thread: pixels, lines, a disc, a strut and a polygon
    with a grid, all drawn from its own seed."""
    rng = np.random.default_rng(seed)

    def arr(lo, hi, n=N):
        return rng.uniform(lo, hi, n)

    pixels = [arr(-20, 20), arr(-20, 20), arr(0, 4000), arr(0, 4000),
              arr(0.5, 2), arr(-0.5, 0.5), arr(-0.5, 0.5), arr(0.5, 2)]
    lines = [arr(-20, 20), arr(-20, 20), arr(-1, 1), arr(-1, 1)]
    # A star polygon, larger for later seeds so that some rows outgrow
    # the crossing list's first room.
    m = 8 + 12 * seed
    angle = np.sort(rng.uniform(0, 2 * np.pi, m))
    radius = rng.uniform(2, 15, m)
    polygon = [radius * np.cos(angle), radius * np.sin(angle)]
    # Narrow grids flip a byte per crossing; wide ones fill the runs
    # between sorted crossings.
    grid = [np.sort(arr(-16, 16, 96 if seed % 2 else 2048)), arr(-16, 16, 64)]
    x, y, u, v, dxdu, dxdv, dydu, dydv = pixels
    # one row of N pixels: frames are two-dimensional
    frame = lirvek.PixelFrame(**{name: a.reshape(1, N) for name, a in dict(
        u=u, v=v, x=x, y=y, dxdu=dxdu, dxdv=dxdv, dydu=dydu, dydv=dydv).items()})
    return {
        "frame": frame,
        "pixels": pixels,
        "lines": lines,
        "line": [float(v) for v in rng.uniform(-1, 1, 4)],
        "disc": [float(v) for v in (*rng.uniform(-5, 5, 2), rng.uniform(3, 15))],
        "strut": [30.0, -1.0, 0.5, 0.6, 0.8, 1.0, -0.5, 0.6, 0.8],
        "polygon": polygon,
        "grid": grid,
    }


def run_all(w):
    """Every binding once on the inputs of `w`, each into a fresh output."""
    x, y, u, v, *jac = map(addr, w["pixels"])
    outs = [np.full(N, -7.0) for _ in range(4)]
    o = [addr(a) for a in outs]
    _lirvek.pixel_frac(*w["line"], x, y, u, v, *jac, o[0], N)
    _lirvek.pixel_frac(*map(addr, w["lines"]), x, y, u, v, *jac, o[1], N)
    _lirvek.enclosed_circle(u, v, x, y, *w["disc"], *jac, o[2], N)
    _lirvek.enclosed_strut(u, v, x, y, *w["strut"], *jac, o[3], N)
    px, py = w["polygon"]
    gx, gy = w["grid"]
    mask = np.full((gy.size, gx.size), 0xAB, dtype=np.uint8)
    _lirvek.poly_grid_contains(addr(px), addr(py), px.size, addr(gx), addr(gy),
                               addr(mask), gx.size, gy.size)
    return [a.view(np.uint64) for a in outs] + [mask] + run_package(w)


def run_package(w):
    """The lirvek package's functions on the same inputs, through the frame
    that a pair of threads shares."""
    frame = w["frame"]
    x0, y0, a, b = w["line"]
    cx, cy, r = w["disc"]
    limit, *edge_values = w["strut"]
    edges = ((edge_values[0:2], edge_values[2:4]), (edge_values[4:6], edge_values[6:8]))
    px, py = w["polygon"]
    gx, gy = w["grid"]
    lx, ly, la, lb = w["lines"]
    results = [
        lirvek.half_plane(frame, anchor=(x0, y0), side=(a, b)),
        lirvek.half_plane(frame, anchor=(lx, ly), side=(la, lb)),
        lirvek.disc(frame, centre=(cx, cy), radius=r),
        lirvek.strut(frame, edges=edges, length=limit),
    ]
    return ([c.view(np.uint64) for c in results]
            + [lirvek.polygon_mask(vertex_x=px, vertex_y=py, grid_x=gx, grid_y=gy)])


def hammer(threads=8, rounds=4):
    """Start all threads together; pairs of threads share their (read-only)
    inputs, every call writes outputs of its own.  The serial results are
    taken afterwards, so in a fresh process the threads make the first
    calls.  Raises on any difference from the serial results."""
    works = [make_work(seed) for seed in range(threads // 2)]
    barrier = threading.Barrier(threads)
    got = [[None] * rounds for _ in range(threads)]
    failures = []

    def worker(i):
        try:
            barrier.wait()
            for r in range(rounds):
                got[i][r] = run_all(works[i // 2])
        except Exception as e:  # a thread's exception would otherwise vanish
            failures.append(f"thread {i}: {e!r}")

    pool = [threading.Thread(target=worker, args=(i,)) for i in range(threads)]
    for t in pool:
        t.start()
    for t in pool:
        t.join()
    assert not failures, failures
    serial = [run_all(w) for w in works]
    assert all(np.array_equal(a, b) for a, b in zip(serial[0], run_all(works[0])))
    for i in range(threads):
        for r in range(rounds):
            for k, (a, b) in enumerate(zip(got[i][r], serial[i // 2], strict=True)):
                if not np.array_equal(a, b):
                    failures.append(f"thread {i}, round {r}, output {k}")
    assert not failures, failures


def test_concurrent_calls_get_the_serial_results():
    hammer()


def _python(code, **env_changes):
    env = {k: v for k, v in os.environ.items() if k != "PYTHON_GIL"}
    env.update(env_changes)
    tests = str(pathlib.Path(__file__).resolve().parent)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [env.get("PYTHONPATH"), tests]))
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                          text=True, timeout=300)


@needs_free_threading
def test_without_the_lock_concurrent_calls_get_the_serial_results():
    # The target is reported when it is chosen: once in each module that
    # runs kernels (_lirvek, and lirvek._engine under the package), though
    # sixteen threads make the first calls at once; both choose alike.
    code = ("import sys, _lirvek, test_threads\n"
            "assert not sys._is_gil_enabled(), 'the lock came on'\n"
            "test_threads.hammer(threads=16, rounds=8)\n"
            "assert not sys._is_gil_enabled()\n")
    done = _python(code, PYTHON_GIL="0", LIRVEK_TARGET_REPORT="1")
    assert done.returncode == 0, done.stderr
    reports = [line for line in done.stderr.splitlines() if line.startswith("lirvek: target ")]
    assert len(reports) in (1, 2) and len(set(reports)) == 1, done.stderr


@needs_free_threading
def test_importing_switches_the_lock_on():
    code = ("import sys, warnings\n"
            "assert not sys._is_gil_enabled()\n"
            "with warnings.catch_warnings(record=True) as seen:\n"
            "    warnings.simplefilter('always')\n"
            "    import _lirvek\n"
            "assert sys._is_gil_enabled(), 'the lock stayed off'\n"
            "assert any(issubclass(w.category, RuntimeWarning) and '_lirvek' in str(w.message)\n"
            "           for w in seen), [str(w.message) for w in seen]\n")
    done = _python(code)
    assert done.returncode == 0, done.stderr


@needs_free_threading
def test_the_package_keeps_the_lock_off_and_renders_from_many_threads():
    # The package runs on lirvek._engine alone, which declares that it runs
    # without the lock; renders from many Python threads at once, each on
    # engine threads of its own, give one thread's bits.
    code = ("import sys, threading, numpy as np, lirvek\n"
            "assert not sys._is_gil_enabled(), 'the lock came on'\n"
            "assert '_lirvek' not in sys.modules\n"
            "frame = lirvek.PixelFrame.from_affine((301, 257), origin=(-150.0, -128.0))\n"
            "shape = (lirvek.Disc((0.3, 0.1), 90.0) - lirvek.Disc((0.3, 0.1), 20.0)).clip(0, 1)"
            " * lirvek.HalfPlane((0.0, 50.0), (0.0, -1.0))\n"
            "serial = lirvek.render(shape, frame, threads=1)\n"
            "bad = []\n"
            "def work(k):\n"
            "    for _ in range(5):\n"
            "        if not np.array_equal(lirvek.render(shape, frame, threads=1 + k % 4), serial):\n"
            "            bad.append(k)\n"
            "pool = [threading.Thread(target=work, args=(k,)) for k in range(8)]\n"
            "[t.start() for t in pool]; [t.join() for t in pool]\n"
            "assert not bad, bad\n"
            "assert not sys._is_gil_enabled()\n")
    done = _python(code)
    assert done.returncode == 0, done.stderr
