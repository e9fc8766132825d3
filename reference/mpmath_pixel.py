"""Exact coverage of one pixel by a disc, a strut or a half-plane, in mpmath.

Independent of the kernels' geometry: the covered area is integrated in
pixel offsets.  For each offset s the covered offsets t form one interval
(the square's, cut by each line and by the disc's ellipse); its length is
integrated over s by tanh-sinh quadrature between the points where that
length stops being smooth, so the result is good to far below 1e-20.
The inputs are doubles taken exactly.
"""

import mpmath as mp

mp.mp.dps = 40
HALF = mp.mpf(1) / 2


def _roots(a, b, c):
    """Real roots of a*s^2 + b*s + c = 0 (any of a, b, c may vanish)."""
    if a == 0:
        return [] if b == 0 else [-c / b]
    disc = b * b - 4 * a * c
    if disc < 0:
        return []
    root = mp.sqrt(disc)
    return [(-b - root) / (2 * a), (-b + root) / (2 * a)]


class _Pixel:
    def __init__(self, x, y, jac):
        self.x, self.y = mp.mpf(x), mp.mpf(y)
        self.xu, self.xv, self.yu, self.yv = map(mp.mpf, jac)


class _Disc:
    """|J (s, t) - c|^2 < r^2 with c the disc centre seen from the pixel."""

    def __init__(self, px, centre, r):
        self.cx = mp.mpf(centre[0]) - px.x
        self.cy = mp.mpf(centre[1]) - px.y
        self.r2 = mp.mpf(r) ** 2
        self.px = px

    def _quadratic_in_t(self, s):
        p = self.px
        ux, uy = p.xu * s - self.cx, p.yu * s - self.cy
        a = p.xv ** 2 + p.yv ** 2
        b = 2 * (ux * p.xv + uy * p.yv)
        c = ux ** 2 + uy ** 2 - self.r2
        return a, b, c

    def interval(self, s):
        a, b, c = self._quadratic_in_t(s)
        disc = b * b - 4 * a * c
        if disc <= 0:
            return None
        root = mp.sqrt(disc)
        return (-b - root) / (2 * a), (-b + root) / (2 * a)

    def breaks(self):
        p = self.px
        out = []
        # where the circle meets t = +-1/2, and where it is tangent to an s line
        for t in (-HALF, HALF):
            ax, ay = p.xu, p.yu
            bx, by = p.xv * t - self.cx, p.yv * t - self.cy
            out += _roots(ax * ax + ay * ay, 2 * (ax * bx + ay * by),
                          bx * bx + by * by - self.r2)
        # discriminant of the quadratic in t as a quadratic in s
        samples = [self._quadratic_in_t(mp.mpf(k)) for k in (-1, 0, 1)]
        d = [b * b - 4 * a * c for a, b, c in samples]
        out += _roots((d[2] + d[0]) / 2 - d[1], (d[2] - d[0]) / 2, d[1])
        return out


class _Side:
    """g + P s + Q t > 0 (or < 0 with keep_positive False), exact."""

    def __init__(self, px, anchor, side, keep_positive=True):
        a, b = mp.mpf(side[0]), mp.mpf(side[1])
        self.g = a * (px.x - mp.mpf(anchor[0])) - b * (px.y - mp.mpf(anchor[1]))
        self.P = a * px.xu - b * px.yu
        self.Q = a * px.xv - b * px.yv
        if not keep_positive:
            self.g, self.P, self.Q = -self.g, -self.P, -self.Q

    def interval(self, s):
        value = self.g + self.P * s
        if self.Q == 0:
            return (-mp.inf, mp.inf) if value > 0 else None
        edge = -value / self.Q
        return (edge, mp.inf) if self.Q > 0 else (-mp.inf, edge)

    def breaks(self):
        if self.P == 0:
            return []
        return [(-self.g - self.Q * t) / self.P for t in (-HALF, HALF)]

    def meets(self, other):
        """Where this line and another cross, as offsets s (where the bound
        on t that is in force can change)."""
        denominator = self.P * other.Q - other.P * self.Q
        if denominator == 0:
            return []
        return [(other.g * self.Q - self.g * other.Q) / denominator]

    def crossings(self, disc):
        """Where the line meets the disc's ellipse, as offsets s."""
        if self.Q == 0:
            return [] if self.P == 0 else [-self.g / self.P]
        # t = -(g + P s) / Q into the disc's quadratic in t, as a function of s
        samples = []
        for k in (-1, 0, 1):
            s = mp.mpf(k)
            a, b, c = disc._quadratic_in_t(s)
            t = -(self.g + self.P * s) / self.Q
            samples.append(a * t * t + b * t + c)
        d = samples
        return _roots((d[2] + d[0]) / 2 - d[1], (d[2] - d[0]) / 2, d[1])


def _area(parts, extra_breaks=()):
    def length(s):
        lo, hi = -HALF, HALF
        for part in parts:
            got = part.interval(s)
            if got is None:
                return mp.mpf(0)
            lo, hi = max(lo, got[0]), min(hi, got[1])
        return max(hi - lo, mp.mpf(0))

    points = {-HALF, HALF}
    for part in parts:
        points.update(part.breaks())
    points.update(extra_breaks)
    points = sorted(p for p in points if -HALF <= p <= HALF)
    total = mp.mpf(0)
    for lo, hi in zip(points, points[1:]):
        if hi > lo:
            total += mp.quad(length, [lo, hi])
    return total


def disc_fraction(x, y, jac, centre, r):
    """Area of the pixel's unit square of offsets inside the disc."""
    px = _Pixel(x, y, jac)
    return _area([_Disc(px, centre, r)])


def half_plane_fraction(x, y, jac, anchor, side):
    px = _Pixel(x, y, jac)
    return _area([_Side(px, anchor, side)])


def strut_fraction(x, y, jac, edges, half_length):
    """Covered by the first edge, not by the second, within the limiting
    disc about the anchors' midpoint (half_length may be infinite)."""
    px = _Pixel(x, y, jac)
    (anchor1, side1), (anchor2, side2) = edges
    sides = [_Side(px, anchor1, side1), _Side(px, anchor2, side2, keep_positive=False)]
    meet = sides[0].meets(sides[1])
    if mp.isinf(half_length):
        return _area(sides, meet)
    # The midpoint as the kernels form it, in binary64.
    mx = 0.5 * (anchor1[0] + anchor2[0])
    my = 0.5 * (anchor1[1] + anchor2[1])
    disc = _Disc(px, (mx, my), half_length)
    extra = [s for side in sides for s in side.crossings(disc)] + meet
    return _area([disc, *sides], extra)
