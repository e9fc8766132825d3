"""Exact polygon coverage in rational arithmetic, for the tests to hold the
native kernels to.

Independent of the kernels' method: the plane (already in grid
coordinates, where the pixels are unit squares) is cut at every x where a
vertex lies, two edges cross or an edge meets a row line, into slabs where
no two edges cross and none crosses a row line.  In a slab every edge is a
straight segment above or below every other, and the winding number of a
point is the signed count of the edges below it (a downward ray), so each
gap between consecutive edges is in or out as a whole and its area within
a row is a trapezoid.  Everything is a Fraction.
"""

from __future__ import annotations

from fractions import Fraction as F
from itertools import combinations

HALF = F(1, 2)


def fill(w, rule):
    return (w % 2 == 1) if rule == "evenodd" else (w != 0)


def ring_edges(rings):
    """Edges ((x0, y0), (x1, y1)) of closed rings of Fraction points."""
    edges = []
    for ring in rings:
        for i, p in enumerate(ring):
            q = ring[(i + 1) % len(ring)]
            if p != q:
                edges.append((p, q))
    return edges


def _y_at(edge, x):
    (x0, y0), (x1, y1) = edge
    return y0 + (x - x0) * (y1 - y0) / (x1 - x0)


def _crossing_x(e, f):
    """x where two non-vertical segments cross strictly, or None."""
    (ax, ay), (bx, by) = e
    (cx, cy), (dx, dy) = f
    den = (bx - ax) * (dy - cy) - (by - ay) * (dx - cx)
    if den == 0:
        return None
    t = ((cx - ax) * (dy - cy) - (cy - ay) * (dx - cx)) / den
    s = ((cx - ax) * (by - ay) - (cy - ay) * (bx - ax)) / den
    if 0 < t < 1 and 0 < s < 1:
        return ax + t * (bx - ax)
    return None


def coverage(edges, rows, cols, rule):
    """{(j, k): exact area of cell [k-1/2, k+1/2] x [j-1/2, j+1/2] in the
    region} for j in rows, k in cols."""
    result = {}
    edges = [e for e in edges if e[0][0] != e[1][0]]  # vertical edges bound no slab
    jmin, jmax = min(rows), max(rows)
    lines = [F(2 * j - 1, 2) for j in range(jmin, jmax + 2)]
    for k in cols:
        xl, xr = F(2 * k - 1, 2), F(2 * k + 1, 2)
        here = [e for e in edges
                if min(e[0][0], e[1][0]) < xr and max(e[0][0], e[1][0]) > xl]
        cuts = {xl, xr}
        for e in here:
            for x, _ in e:
                if xl < x < xr:
                    cuts.add(x)
            (x0, y0), (x1, y1) = e
            for c in lines:
                if y0 != y1 and min(y0, y1) < c < max(y0, y1):
                    x = x0 + (c - y0) * (x1 - x0) / (y1 - y0)
                    if xl < x < xr:
                        cuts.add(x)
        for e, f in combinations(here, 2):
            x = _crossing_x(e, f)
            if x is not None and xl < x < xr:
                cuts.add(x)
        cuts = sorted(cuts)
        areas = {j: F(0) for j in rows}
        for a, b in zip(cuts, cuts[1:]):
            m = (a + b) / 2
            spanning = [e for e in here if min(e[0][0], e[1][0]) <= a and max(e[0][0], e[1][0]) >= b]
            spanning.sort(key=lambda e: _y_at(e, m))
            heights = [(_y_at(e, a), _y_at(e, b), 1 if e[1][0] > e[0][0] else -1)
                       for e in spanning]
            for j in rows:
                lo, hi = F(2 * j - 1, 2), F(2 * j + 1, 2)

                def under(ya, yb):  # area of the row below the segment in the slab
                    ca, cb = min(max(ya, lo), hi), min(max(yb, lo), hi)
                    return (b - a) * ((ca + cb) / 2 - lo)

                w, below = 0, F(0)
                for ya, yb, d in heights:
                    h = under(ya, yb)
                    if fill(w, rule):
                        areas[j] += h - below
                    below = h
                    w += d
                if fill(w, rule):
                    areas[j] += (b - a) * (hi - lo) - below
        for j in rows:
            result[j, k] = areas[j]
    return result


def affine_coverage(rings, origin, jacobian, rows, cols, rule="evenodd"):
    """Coverage of the affine frame's pixels (global rows, cols), exact."""
    (dxdu, dxdv), (dydu, dydv) = [[F(c) for c in r] for r in jacobian]
    ox, oy = map(F, origin)
    det = dxdu * dydv - dxdv * dydu

    def grid(p):
        dx, dy = F(p[0]) - ox, F(p[1]) - oy
        return ((dydv * dx - dxdv * dy) / det, (dxdu * dy - dydu * dx) / det)

    edges = ring_edges([[grid(p) for p in ring] for ring in rings])
    return coverage(edges, list(rows), list(cols), rule)


def pixel_coverage(rings, x, y, dxdu, dxdv, dydu, dydv, rule="evenodd"):
    """Coverage of one pixel with its own centre and Jacobian, exact."""
    x, y, dxdu, dxdv, dydu, dydv = map(F, (x, y, dxdu, dxdv, dydu, dydv))
    det = dxdu * dydv - dxdv * dydu

    def local(p):
        dx, dy = F(p[0]) - x, F(p[1]) - y
        return ((dydv * dx - dxdv * dy) / det, (dxdu * dy - dydu * dx) / det)

    edges = ring_edges([[local(p) for p in ring] for ring in rings])
    return coverage(edges, [0], [0], rule)[0, 0]
