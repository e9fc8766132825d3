"""Ctrl-C ends every long engine call within a fraction of a second.

A child process runs each call below, any one of which takes seconds, and
a timer thread sends the process SIGINT shortly after it starts; the call
must raise KeyboardInterrupt soon after the signal, and the interpreter
go on (a render after it gives the right values).

    python tests/test_interrupt.py   # the child: one JSON line per call
"""

import json
import math
import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import lirvek

# The signal goes this long after a call starts (well inside its work),
# and KeyboardInterrupt must follow it within LATE seconds.
DELAY = 0.25
LATE = 0.5


def star(n, radius):
    """A polygon of n short edges, all about one circle."""
    t = np.linspace(0, 2 * np.pi, n, endpoint=False)
    r = radius * (1 + 0.2 * np.cos(997 * t))
    return np.column_stack([r * np.cos(t), r * np.sin(t)])


def zigzag(n, height):
    """A polygon whose n teeth cross every row of the grid: each row meets
    n edges, so a mask or a coverage of it takes a while per row."""
    x = np.linspace(-height, height, n)
    y = np.where(np.arange(n) % 2 == 0, height, -height)
    return np.column_stack([np.r_[x, height, -height], np.r_[y, -2 * height, -2 * height]])


NAMES = ["exact aperture, one thread", "exact aperture, three threads",
         "polygon, polynomial frame", "polygon, affine frame", "polygon_mask, one thread",
         "polygon_mask, three threads", "mapping frame", "measure, three threads",
         "a polynomial frame's x"]


def calls():
    """name -> the call (NAMES), each seconds long.  `python
    tests/test_interrupt.py --time` times them uninterrupted."""
    side = 2048
    affine = lirvek.PixelFrame.from_affine((side, side), origin=(-side / 2, -side / 2))
    polynomial = lirvek.PixelFrame.from_polynomial(
        (side, side), [[-side / 2, 0.0, 1e-7], [1.0, 1e-7, 0.0]], [[-side / 2, 1.0], [1e-7, 0.0]])
    mapping = lirvek.PixelFrame.from_mapping((side, side),
                                             lambda u, v: (u - side / 2, v - side / 2 + 1e-7 * u * u))
    aperture = sum(lirvek.Disc((0.37 * k, -0.21 * k), 100.0 + 2.3 * k, exact=True)
                   for k in range(1000))
    spiky, teeth = star(500_000, side / 3), zigzag(200_000, side / 2)
    grid = np.linspace(-side / 2, side / 2, side)
    image = np.ones((side, side), dtype=np.float32)
    # x of 601 terms in v (all but one zero: no overflow), made row by row
    long_poly = lirvek.PixelFrame.from_polynomial((side, side), np.eye(1, 601), [[0.0]])
    apertures = lirvek.Discs(np.random.default_rng(0).uniform(0, side, (2000, 2)), 300.0)
    made = {
        "exact aperture, one thread": lambda: lirvek.render(aperture, affine, threads=1),
        "exact aperture, three threads": lambda: lirvek.render(aperture, affine, threads=3),
        "polygon, polynomial frame": lambda: lirvek.polygon(polynomial, spiky, threads=1),
        "polygon, affine frame": lambda: lirvek.polygon(affine, zigzag(10_000, side / 2), threads=2),
        "polygon_mask, one thread": lambda: lirvek.polygon_mask(teeth, grid_x=grid,
                                                                grid_y=grid, threads=1),
        "polygon_mask, three threads": lambda: lirvek.polygon_mask(teeth, grid_x=grid,
                                                                   grid_y=grid, threads=3),
        "mapping frame": lambda: lirvek.render(aperture, mapping, threads=2),
        "measure, three threads": lambda: lirvek.measure(image, apertures, affine, threads=3),
        "a polynomial frame's x": lambda: long_poly.x,
    }
    assert list(made) == NAMES
    return made


def child():
    if sys.argv[1:] == ["--time"]:
        for name, call in calls().items():
            started = time.monotonic()
            call()
            print(f"{name}: {time.monotonic() - started:.2f} s", flush=True)
        return
    small = lirvek.PixelFrame.from_affine((1, 4), origin=(0.0, 0.0))
    for name, call in calls().items():
        sent = []

        def interrupt():
            sent.append(time.monotonic())
            os.kill(os.getpid(), signal.SIGINT)

        timer = threading.Timer(DELAY, interrupt)
        started = time.monotonic()
        timer.start()
        try:
            call()
            outcome, late = "finished", time.monotonic() - started
            timer.join()
            time.sleep(0.1)  # the signal lands outside the call
        except KeyboardInterrupt:
            outcome, late = "interrupted", time.monotonic() - sent[0]
        except BaseException as e:  # noqa: BLE001 - reported to the parent
            outcome, late = f"raised {type(e).__name__}: {e}", math.nan
        again = lirvek.render(lirvek.Disc((0.0, 0.0), 2.0), small, threads=2).tolist()
        print(json.dumps({"name": name, "outcome": outcome, "late": late,
                          "again": again == [[1.0, 1.0, 0.5, 0.0]]}), flush=True)


@pytest.fixture(scope="module")
def reports():
    run = subprocess.run([sys.executable, __file__], capture_output=True, text=True,
                         timeout=120)
    found = {}
    for line in run.stdout.splitlines():
        report = json.loads(line)
        found[report.pop("name")] = report
    return run, found


@pytest.mark.parametrize("name", NAMES)
def test_ctrl_c_ends_the_call_soon(reports, name):
    run, found = reports
    assert name in found, run.stderr[-2000:]
    report = found[name]
    assert report["outcome"] == "interrupted", report
    assert report["late"] < LATE, report
    assert report["again"], "the interpreter renders as before after the interrupt"


if __name__ == "__main__":
    child()
