"""A pixel clipped by half-planes: in floats, in its offsets (s, t) from the
centre (`half_plane_fraction`), and exactly, its parallelogram in the plane
with every number a Fraction of the float it came from (`fraction`)."""

from fractions import Fraction


def clip(polygon, g):
    """The part of a convex polygon where g(X, Y) >= 0, g affine
    (Sutherland-Hodgman against one line): exact for Fractions."""
    kept = []
    for i, p in enumerate(polygon):
        q = polygon[(i + 1) % len(polygon)]
        gp, gq = g(*p), g(*q)
        if gp >= 0:
            kept.append(p)
        if (gp >= 0) != (gq >= 0):
            w = gp / (gp - gq)
            kept.append((p[0] + w * (q[0] - p[0]), p[1] + w * (q[1] - p[1])))
    return kept


def area(polygon):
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
        x0, y0, a, b = (Fraction(c) for c in (x0, y0, a, b))
        part = clip(part, lambda X, Y, x0=x0, y0=y0, a=a, b=b: a * (X - x0) - b * (Y - y0))
        if not part:
            return Fraction(0)
    return area(part) / area(corners)


# ---- in floats ------------------------------------------------------------------

# The pixel in its offsets (s, t) from the centre; point (s, t) of the pixel
# at (x, y) with Jacobian (dxdu, dxdv, dydu, dydv) lies at
# (x + dxdu*s + dxdv*t, y + dydu*s + dydv*t).  Its area is 1.
SQUARE = [(-0.5, -0.5), (0.5, -0.5), (0.5, 0.5), (-0.5, 0.5)]


def side(x0, y0, a, b, x, y, jac):
    """a*(X - x0) - b*(Y - y0) at the point (s, t) of the pixel, as g(s, t)."""
    j00, j01, j10, j11 = jac
    return lambda s, t: (a * ((x - x0) + j00 * s + j01 * t)
                         - b * ((y - y0) + j10 * s + j11 * t))


def half_plane_fraction(x0, y0, a, b, x, y, jac):
    """Share of the pixel on the covered side a*(X - x0) - b*(Y - y0) > 0."""
    return area(clip(SQUARE, side(x0, y0, a, b, x, y, jac)))
