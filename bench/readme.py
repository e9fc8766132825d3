"""The figures the README and the Benchmarks page quote, made from the runs
bench/sample/ keeps, so that the text cannot drift from the results.

    python -m bench.readme            # rewrite the marked regions from bench/sample/
    python -m bench --sample NAME     # a full run, kept in bench/sample/NAME/, then the same

bench/sample/results.json is the headline run (its plot is the README's);
each folder under bench/sample/ holds the runs of one more machine, numbered
results-N.json, report-N.txt and throughput-N.png.  A region is the text
between `<!-- bench:NAME ... -->` and `<!-- bench:NAME end -->`: `speed`
(the README's figures) and `goals:FOLDER` (every goal of that folder's runs,
as bench.goals_table prints them).
"""

import json
import math
import re
import shutil
import sys
from pathlib import Path

from . import goals_table

SAMPLE = Path(__file__).resolve().parent / "sample"
DOCS = ("README.md", "docs/benchmarks.md")  # from the repository's root
REGION = re.compile(r"(<!-- bench:(\S+) [^\n]*-->\n)(.*?)(<!-- bench:\2 end -->)", re.S)
KEPT = (("results.json", "results-{}.json"), ("report.txt", "report-{}.txt"),
        ("throughput.png", "throughput-{}.png"))
TARGETS = {"avx512": "AVX-512", "avx2": "AVX2", "sse4": "SSE4", "sse2": "SSE2",
           "scalar": "no vectors"}
COUNTS = {1: "One", 2: "Two", 3: "Three", 4: "Four", 5: "Five"}


def runs(folder):
    """A sample folder's runs, in the order they were kept."""
    paths = sorted(folder.glob("results-*.json"), key=lambda p: int(p.stem.split("-")[1]))
    return [json.loads(p.read_text()) for p in paths]


def keep(out, name, sample=SAMPLE):
    """Copy the run written to `out` into sample/NAME/, numbered after the
    runs already there; returns the files written."""
    folder = sample / name
    folder.mkdir(parents=True, exist_ok=True)
    taken = [int(p.stem.split("-")[1]) for p in folder.glob("results-*.json")]
    k = max(taken, default=0) + 1
    kept = []
    for src, dst in KEPT:
        if (out / src).exists():
            kept.append(folder / dst.format(k))
            shutil.copyfile(out / src, kept[-1])
    return kept


def _num(v):
    """Two significant digits, no exponent: 0.86, 4.7, 40, 24,000."""
    r = float(f"{v:.2g}")
    return f"{r:,.{max(0, 1 - math.floor(math.log10(abs(r))))}f}" if r else "0"


def _span(values):
    lo, hi = _num(min(values)), _num(max(values))
    return lo if lo == hi else f"{lo}–{hi}"


def _values(res_list, pattern):
    """Each run's values of the goals whose names match `pattern`."""
    found = [g["value"] for res in res_list for g in res["goals"]
             if re.fullmatch(pattern, g["goal"]) and g["value"] is not None]
    if not found:
        raise KeyError(f"no goal matches {pattern!r}")
    return found


def _machine(res):
    m = res["meta"]
    cpu = re.sub(r"\((R|TM)\)|\b(Processor|CPU)\b", "", m["cpu"])
    best = res["targets"]["best"]
    return f"{m['cores']}-core {' '.join(cpu.split())} ({TARGETS.get(best, best)})"


# The goals each sentence quotes, by name (sizes and thread counts vary).
STREAM = r"(pixel_frac line per pixel|enclosed_circle|enclosed_strut thin) / stream, \d+ px"
DISC = r"disc on a plain \d+\^2 grid, photutils / engine \(1 thread\)"
EXACT_DISC = r"photutils / exact disc, axis grid, \d+ px, 1 thread"
EXACTEXTRACT = r"polygon \d+\^2, 1000 vertices, 1 thread: exactextract fractions / ours"
MASK = r"polygon_mask \d+\^2, .* ours / OpenCV \(1 thread\)"
MEASURE = r"\d+ discs .*, photutils exact / measure, "


def speed(sample=SAMPLE):
    """The README's figures: the headline run, then each other machine's."""
    head = [json.loads((sample / "results.json").read_text())]
    text = (f"One `make bench` run on a {_machine(head[0])}, on one thread: the array forms "
            f"take {_span(_values(head, STREAM))} times as long as streaming their bytes "
            f"once, photutils' disc overlap {_span(_values(head, DISC))} times as long as "
            f"`disc` ({_span(_values(head, EXACT_DISC))} times as long as the exact one), "
            f"exactextract's coverage fractions {_span(_values(head, EXACTEXTRACT))} times "
            f"as long as `polygon`, and `polygon_mask` {_span(_values(head, MASK))} times as "
            "long as OpenCV's `fillPoly`.")
    for folder in sorted(p for p in sample.iterdir() if p.is_dir()):
        rs = runs(folder)
        if not rs:
            continue
        text += (f"  {COUNTS.get(len(rs), len(rs))} run{'s' if len(rs) > 1 else ''} on a "
                 f"{_machine(rs[0])}: the array forms {_span(_values(rs, STREAM))} times as "
                 f"long as streaming, exactextract {_span(_values(rs, EXACTEXTRACT))} times as "
                 "long as `polygon`")
        try:
            alone = _values(rs, MEASURE + "1 thread")
            every = _values(rs, MEASURE + r"\d\d+ threads")
        except KeyError:  # runs from before the measure section
            text += "."
        else:
            text += (f", and photutils' exact photometry {_span(alone)} times as long as "
                     f"`lirvek.measure` on one thread and {_span(every)} times on all cores.")
    return _wrap(text) + "\n"


def _wrap(text, width=72):
    """Lines of at most `width` (sentences two spaces apart, as in the README)."""
    lines, line, gap = [], "", " "
    for word in text.split(" "):
        if not word:
            gap = "  "
            continue
        if line and len(line) + len(gap) + len(word) > width:
            lines.append(line)
            line = word
        else:
            line = line + gap + word if line else word
        gap = " "
    return "\n".join(lines + [line])


def region(name, sample=SAMPLE):
    """The text of one region, by its name."""
    if name == "speed":
        return speed(sample)
    if name.startswith("goals:"):
        return goals_table.table(runs(sample / name.split(":", 1)[1])) + "\n\n"
    raise KeyError(f"no bench region is named {name!r}")


def rewrite(text, sample=SAMPLE):
    """`text` with every bench region made anew from the sample."""
    return REGION.sub(lambda m: m[1] + region(m[2], sample) + m[4], text)


def write(root=SAMPLE.parent.parent, sample=SAMPLE):
    """Rewrite the regions of the README and the Benchmarks page; returns
    the files that changed."""
    changed = []
    for doc in DOCS:
        path = root / doc
        old = path.read_text()
        new = rewrite(old, sample)
        if new != old:
            path.write_text(new)
            changed.append(path)
    return changed


if __name__ == "__main__":
    if sys.argv[1:]:
        sys.exit(__doc__)
    done = write()
    print("rewrote " + ", ".join(map(str, done)) if done else "the figures are up to date")
