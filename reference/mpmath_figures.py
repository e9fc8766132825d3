"""Exact coverage of one pixel by an ellipse and by a half-disc, in mpmath,
and by a rectangle in rational arithmetic, for the tests of the drawn
shapes.

Independent of the kernels: the ellipse is its quadratic form in the plane
(not a disc under a map), integrated in pixel offsets as
mpmath_pixel.py integrates a disc; the rectangle is a ring of four
rational corners for rational_polygon.py.
"""

from fractions import Fraction as F

import mpmath as mp

from . import mpmath_pixel as ref, rational_polygon


class _Quadric(ref._Disc):
    """(X - C)^T A (X - C) < 1, X = pixel centre + J (s, t)."""

    def __init__(self, px, centre, semi_axes, angle):
        c, s = mp.cos(mp.mpf(angle)), mp.sin(mp.mpf(angle))
        a, b = (mp.mpf(v) for v in semi_axes)
        # A = R diag(1/a^2, 1/b^2) R^T
        self.A = ((c * c / a ** 2 + s * s / b ** 2, c * s * (1 / a ** 2 - 1 / b ** 2)),
                  (c * s * (1 / a ** 2 - 1 / b ** 2), s * s / a ** 2 + c * c / b ** 2))
        self.ox, self.oy = px.x - mp.mpf(centre[0]), px.y - mp.mpf(centre[1])
        self.px = px

    def _form(self, ux, uy, vx, vy):
        (p, q), (_, r) = self.A
        return p * ux * vx + q * (ux * vy + uy * vx) + r * uy * vy

    def _quadratic_in_t(self, s):
        p = self.px
        ux, uy = self.ox + p.xu * s, self.oy + p.yu * s
        return (self._form(p.xv, p.yv, p.xv, p.yv), 2 * self._form(ux, uy, p.xv, p.yv),
                self._form(ux, uy, ux, uy) - 1)

    def breaks(self):
        out = []
        # f(s, t) along t = +-1/2 and the discriminant in t, both quadratics in s
        for t in (-ref.HALF, ref.HALF):
            vals = []
            for k in (-1, 0, 1):
                a, b, c = self._quadratic_in_t(mp.mpf(k))
                vals.append(a * t * t + b * t + c)
            out += ref._roots((vals[2] + vals[0]) / 2 - vals[1], (vals[2] - vals[0]) / 2, vals[1])
        d = [b * b - 4 * a * c for a, b, c in (self._quadratic_in_t(mp.mpf(k)) for k in (-1, 0, 1))]
        out += ref._roots((d[2] + d[0]) / 2 - d[1], (d[2] - d[0]) / 2, d[1])
        return out


def ellipse_fraction(x, y, jac, centre, semi_axes, angle):
    """Area of the pixel's unit square of offsets inside the ellipse."""
    return ref._area([_Quadric(ref._Pixel(x, y, jac), centre, semi_axes, angle)])


def half_disc_fraction(x, y, jac, centre, r, direction):
    """The disc of centre and radius r on the side direction . (X - centre) > 0."""
    px = ref._Pixel(x, y, jac)
    disc = ref._Disc(px, centre, r)
    side = ref._Side(px, centre, (direction[0], -direction[1]))
    return ref._area([disc, side], side.crossings(disc))


def rectangle_ring(centre, half_sizes, direction):
    """The corners centre +- h1 n +- h2 m (m = n turned a quarter), rational."""
    cx, cy = map(F, centre)
    h1, h2 = map(F, half_sizes)
    nx, ny = map(F, direction)
    mx, my = -ny, nx
    return [(cx + i * h1 * nx + j * h2 * mx, cy + i * h1 * ny + j * h2 * my)
            for i, j in ((-1, -1), (1, -1), (1, 1), (-1, 1))]


def ring_fraction(ring, x, y, jac):
    (dxdu, dxdv, dydu, dydv) = jac
    return rational_polygon.pixel_coverage([ring], x, y, dxdu, dxdv, dydu, dydv)
