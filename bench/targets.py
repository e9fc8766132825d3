"""The array forms on each instruction set, measured in one run.

A process keeps the target it chose at its first array-form call, so each
target runs in a worker process of its own (LIRVEK_TARGET set, and
LIRVEK_TARGET_REPORT so that it says which target it got).  Every worker
builds the same inputs as this process; this process times the workers'
calls in turns with the streaming probe and the peers, one call per request
over a pipe (its round trip, tens of microseconds, is lost in calls of tens
of milliseconds).

    python -m bench.targets SIDE    the worker: a case index per stdin line
"""

import hashlib
import json
import os
import platform
import re
import subprocess
import sys
import tempfile
from pathlib import Path

from . import forms, peers, scenes, timing

# What LIRVEK_TARGET accepts besides best and scalar, on x86-64; a target
# the CPU lacks gives one already measured, and is dropped.
X86 = ("avx512", "avx2", "sse4", "sse2")


def cases(side):
    """The cases every worker holds, in the same order as this process."""
    return forms.cases(side) + [forms.disc_grid_case(side)]


def _digest(case):
    return hashlib.sha256(case.out.tobytes()).hexdigest()[:16]


def serve(side):
    held = cases(side)  # raw calls hold only addresses: keep the arrays alive
    calls, digests = [], []
    for case in held:
        call = case.raw_call()
        call()  # the first call picks the target and reports it
        digests.append(_digest(case))  # now: the cases share their output
        calls.append(call)
    print(json.dumps(digests), flush=True)
    for line in sys.stdin:
        calls[int(line)]()
        print(flush=True)


class Worker:
    def __init__(self, asked, side):
        self.asked = asked
        self._err = tempfile.TemporaryFile("w+")
        env = dict(os.environ, LIRVEK_TARGET=asked, LIRVEK_TARGET_REPORT="1")
        self._proc = subprocess.Popen(
            [sys.executable, "-m", "bench.targets", str(side)],
            cwd=Path(__file__).resolve().parent.parent, env=env, text=True,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._err)

    def ready(self):
        """Wait for the inputs and first calls; learn the target's name."""
        line = self._proc.stdout.readline()
        self._err.seek(0)
        err = self._err.read()
        if not line:
            raise RuntimeError(f"worker for LIRVEK_TARGET={self.asked} failed:\n{err}")
        self.digests = json.loads(line)
        found = re.search(r"^lirvek: target (\S+)", err, re.M)
        self.name = found.group(1) if found else f"{self.asked} (unreported)"

    def call(self, k):
        self._proc.stdin.write(f"{k}\n")
        self._proc.stdin.flush()
        if not self._proc.stdout.readline():
            raise RuntimeError(f"worker for LIRVEK_TARGET={self.asked} died")

    def close(self):
        if self._proc.poll() is None:
            self._proc.stdin.close()
            self._proc.wait()
        self._err.close()


def asked_targets(every):
    """The best target first, the scalar loops last; with every, each
    other target between them."""
    others = list(X86) if every and platform.machine() in ("x86_64", "AMD64") else []
    return ["best"] + others + ["scalar"]


def measure(cfg, side, log):
    """Each case at side x side on every target, against the streaming
    probe (and numpy or photutils where the goals compare with them)."""
    started = [Worker(a, side) for a in asked_targets(cfg["every_target"])]
    workers = {}
    try:
        for w in started:
            w.ready()
            if w.name in workers:  # asked for a target this CPU lacks
                w.close()
            else:
                workers[w.name] = w
        disc, r = peers.disc_peer(), scenes.disc(side)["r"]
        rows = []
        for k, case in enumerate(cases(side)):
            fns = {"stream": timing.stream_call(case.inputs, case.out)}
            fns.update({name: (lambda w=w, k=k: w.call(k)) for name, w in workers.items()})
            if case.form == "pixel_frac line per pixel" and case.n <= cfg["numpy_max"]:
                fns["numpy"] = case.reference
            if case.form == "enclosed_circle plain grid" and disc is not None:
                fns["photutils"] = lambda: disc(side, r)
            t = timing.compare(fns, cfg["repeats"], budget=cfg["budget"])
            rows.append({"form": case.form, "n": case.n, "stream_s": t["stream"],
                         "targets": {name: t[name] for name in workers},
                         "numpy_s": t.get("numpy"), "photutils_s": t.get("photutils"),
                         "identical": len({w.digests[k] for w in workers.values()}) == 1})
            log(f"  targets: {case.form}")
    finally:
        for w in started:
            w.close()
    names = list(workers)
    return {"side": side, "n": side * side, "best": names[0], "names": names,
            "asked": {w.asked: w.name for w in started}, "rows": rows}


if __name__ == "__main__":
    serve(int(sys.argv[1]))
