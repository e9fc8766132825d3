"""Exact coverage fractions by rational arithmetic: a pixel's parallelogram
clipped by half-planes, every number a Fraction of the float it came from."""

from fractions import Fraction


def _clip(polygon, x0, y0, a, b):
    """The part of a convex polygon where a*(X - x0) - b*(Y - y0) > 0
    (Sutherland-Hodgman against one line)."""
    def side(p):
        return a * (p[0] - x0) - b * (p[1] - y0)

    kept = []
    for i, p in enumerate(polygon):
        q = polygon[(i + 1) % len(polygon)]
        sp, sq = side(p), side(q)
        if sp > 0:
            kept.append(p)
        if (sp > 0) != (sq > 0) and sp != sq:
            t = sp / (sp - sq)
            kept.append((p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1])))
    return kept


def _area(polygon):
    twice = sum(p[0] * q[1] - q[0] * p[1]
                for p, q in zip(polygon, polygon[1:] + polygon[:1]))
    return abs(twice) / 2


def pixel(x, y, dxdu, dxdv, dydu, dydv):
    """The pixel's corners x + J (s, t), s, t = +-1/2, in order around it."""
    x, y, j = Fraction(x), Fraction(y), [Fraction(e) for e in (dxdu, dxdv, dydu, dydv)]
    half = Fraction(1, 2)
    return [(x + j[0] * s + j[1] * t, y + j[2] * s + j[3] * t)
            for s, t in ((-half, -half), (half, -half), (half, half), (-half, half))]


def fraction(corners, *lines):
    """The share of the pixel on the covered side of every line (x0, y0, a, b)."""
    part = corners
    for x0, y0, a, b in lines:
        part = _clip(part, *(Fraction(c) for c in (x0, y0, a, b)))
        if not part:
            return Fraction(0)
    return _area(part) / _area(corners)
