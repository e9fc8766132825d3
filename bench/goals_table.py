"""The goals of benchmark runs as a Markdown table, for the documentation.

    python -m bench.goals_table [RESULTS_JSON ...]   # default bench/sample/results.json

Prints each run's machine line and one row per goal: its value in each run
(and under the second target where a run measured one), the target, and
whether every run met it.
"""

import json
import sys
from pathlib import Path


def _value(v):
    return f"{v:.3g}" if isinstance(v, float) else str(v)


def table(runs):
    lines = []
    head = ["goal"]
    for k, res in enumerate(runs, 1):
        m = res["meta"]
        lines.append(f"- run {k}: {m['cpu']}, {m['cores']} cores, load {m['load']}, {m['date']}, "
                     f"{m['seconds']:.0f} s ({m['preset']} preset)")
        head.append(f"run {k}")
        if res.get("second", {}).get("goals"):
            head.append(f"run {k} under {res['second']['target']}")
    head += ["target", ""]
    lines += ["", "| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for g in runs[0]["goals"]:
        row, met = [g["goal"].replace("|", "\\|")], True
        for res in runs:
            mine = next((h for h in res["goals"] if h["goal"] == g["goal"]), None)
            row.append(_value(mine["value"]) if mine else "")
            met = met and bool(mine and mine["met"])
            again = res.get("second", {}).get("goals")
            if again:
                other = again.get(g["goal"])
                row.append(_value(other["value"]) if other else "")
        row += [g["target"].replace("<=", "≤").replace(">=", "≥"), "met" if met else "**not met**"]
        lines.append("| " + " | ".join(row) + " |")
    return "\n".join(lines)


if __name__ == "__main__":
    paths = [Path(a) for a in sys.argv[1:]] or [Path(__file__).parent / "sample" / "results.json"]
    print(table([json.loads(p.read_text()) for p in paths]))
