"""The reports' plain text: aligned tables and numbers, and a goal's target
("<= 1.5", ">= 20") read against a figure.  Imports nothing, so that every
section, run alone or in the whole run, prints the same way.
"""


def table(headers, rows):
    cells = [[str(h) for h in headers]] + [["" if c is None else str(c) for c in r] for r in rows]
    widths = [max(len(r[i]) for r in cells) for i in range(len(headers))]
    fmt = lambda r: "  ".join(c.rjust(w) if i else c.ljust(w)
                              for i, (c, w) in enumerate(zip(r, widths)))
    return "\n".join([fmt(cells[0]), fmt(["-" * w for w in widths])] + [fmt(r) for r in cells[1:]])


def f(x, digits=2):
    return None if x is None else f"{x:.{digits}f}"


def met(value, target):
    if value is None:
        return None
    op, bound = target.split()
    return value <= float(bound) if op == "<=" else value >= float(bound)
