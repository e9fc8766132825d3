"""The goals of one benchmark run as a Markdown table, for the documentation.

    python -m bench.goals_table [RESULTS_JSON]   # default bench/sample/results.json

Prints the machine line and one row per goal (value, target, met), with the
second target's value beside it when the run measured one.
"""

import json
import sys
from pathlib import Path


def _value(v):
    return f"{v:.3g}" if isinstance(v, float) else str(v)


def table(res):
    m = res["meta"]
    second = res.get("second", {})
    again = second.get("goals", {})
    lines = [f"{m['cpu']}, {m['cores']} cores, load {m['load']}, {m['date']}, "
             f"{m['seconds']:.0f} s ({m['preset']} preset)", ""]
    head = ["goal", "value"] + ([f"under {second['target']}"] if again else []) + ["target", ""]
    lines += ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for g in res["goals"]:
        row = [g["goal"].replace("|", "\\|"), _value(g["value"])]
        if again:
            other = again.get(g["goal"])
            row.append(_value(other["value"]) if other else "")
        row += [g["target"].replace("<=", "≤").replace(">=", "≥"), "met" if g["met"] else "**not met**"]
        lines.append("| " + " | ".join(row) + " |")
    return "\n".join(lines)


if __name__ == "__main__":
    path = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent / "sample" / "results.json"
    print(table(json.loads(path.read_text())))
