"""The coverage kernels in numpy, for the benchmark and the tests.

The coverage kernels written as whole-array numpy, as a Python user would:
each function does the kernel's binary64 operations in the kernel's order on
whole arrays, so its results should match the module's bit for bit.  Branches
become masks: every case is computed for every element and np.where picks the
one the kernel would have taken.  Arguments are float64 arrays of one length
(or scalars where the kernel takes a scalar); each function returns a new
array.

Then what the tests hold the module to besides: the comparison of results
(`same`), points spread over the pixel for supersampling (`pixel_points`),
and the polygon mask by the even-odd rule (`even_odd`).
"""

import numpy as np


def scale_bound(dxdu, dxdv, dydu, dydv):
    s1 = dxdu + dydv
    s2 = dxdv - dydu
    d1 = dxdu - dydv
    d2 = dxdv + dydu
    return 0.5 * (np.sqrt(s1 * s1 + s2 * s2) + np.sqrt(d1 * d1 + d2 * d2))


def pixel_frac(x0, y0, a, b, x, y, u, v, dxdu, dxdv, dydu, dydv):
    with np.errstate(all="ignore"):
        ox = x0 - x
        oy = y0 - y
        P = a * dxdu - b * dydu
        Q = b * dydv - a * dxdv
        N = np.sqrt(P * P + Q * Q)
        p = P / N
        q = Q / N
        D = dxdu * dydv - dxdv * dydu
        U = (u + ((dydv / D) * ox - (dxdv / D) * oy)) - u
        V = (v + ((dxdu / D) * oy - (dydu / D) * ox)) - v

        # Mirrors: negation is exact, and `complement` starts set.
        mq = q < 0
        q = np.where(mq, -q, q)
        U = np.where(mq, -U, U)
        mp = p < 0
        p = np.where(mp, -p, p)
        V = np.where(mp, -V, V)
        first = p > q  # false when p or q is NaN
        complement = ~(mq ^ mp ^ ~first)

        major = np.where(first, p, q)
        minor = np.where(first, q, p)
        W = np.where(first, V, U)
        Z = np.where(first, U, V)

        E = ((-0.5 - W) * minor) / major + Z + 0.5
        F = ((0.5 - W) * minor) / major + Z + 0.5
        h = (0.5 * major) / minor
        far = 1 - E
        A = np.where(
            E > 1, 1.0,
            np.where(F >= 1, np.where(far == 0, 1.0, 1 - (h * far) * far),
                     np.where(E > 0, (F + E) * 0.5,
                              np.where(F > 0, F * (h * F), 0.0))))
        return np.where(complement, 1 - A, A)


def enclosed_circle(u, v, x, y, cx, cy, r, dxdu, dxdv, dydu, dydv):
    with np.errstate(all="ignore"):
        dx = x - cx
        dy = y - cy
        d2 = dx * dx + dy * dy
        sigma = scale_bound(dxdu, dxdv, dydu, dydv)
        inner = r - sigma
        inside = (r > sigma) & (inner * inner > d2)
        outer = sigma + r
        outside = d2 > outer * outer

        d = np.sqrt(d2)
        centre = (d == 0) & (r >= sigma)
        small = (d == 0) & (r < sigma)  # a disc within the bounding circle, centred
        D = dxdu * dydv - dxdv * dydu
        A = (np.pi * (r * r)) / np.abs(D)
        part = np.where(r > 0, np.where(A < 1, A, 1.0), 0.0)
        rim = pixel_frac((dx * r) / d + cx, (dy * r) / d + cy, (-dx) / d, dy / d,
                         x, y, u, v, dxdu, dxdv, dydu, dydv)
        return np.where(inside, 1.0,
                        np.where(outside, 0.0,
                                 np.where(centre, 1.0, np.where(small, part, rim))))


def enclosed_strut(u, v, x, y, length, x1, y1, a1, b1, x2, y2, a2, b2,
                   dxdu, dxdv, dydu, dydv):
    with np.errstate(all="ignore"):
        mx = 0.5 * (x1 + x2)
        my = 0.5 * (y1 + y2)
        half = 0.5 * length
        ex = x - mx
        ey = y - my
        excluded = ex * ex + ey * ey >= half * half

        sigma = scale_bound(dxdu, dxdv, dydu, dydv)
        reach = sigma + sigma
        # Minus each edge's side value at the pixel centre.
        w1 = (y - y1) * b1 - (x - x1) * a1
        w2 = (y - y2) * b2 - (x - x2) * a2
        far = ~(reach > np.abs(w1)) & ~(reach > np.abs(w2))
        sides = (w1 < 0).astype(np.float64) - (w2 < 0).astype(np.float64)

        f1 = pixel_frac(x1, y1, a1, b1, x, y, u, v, dxdu, dxdv, dydu, dydv)
        f2 = pixel_frac(x2, y2, a2, b2, x, y, u, v, dxdu, dxdv, dydu, dydv)
        return np.where(excluded, 0.0, np.where(far, sides, f1 - f2))


# ---- comparison ----------------------------------------------------------------

def differ(a, b):
    """Where a and b differ in any bit, except that any NaN equals any NaN:
    IEEE 754 leaves open which NaN an operation on NaNs returns, and so the
    compiler may too."""
    a, b = np.asarray(a, dtype=np.float64), np.asarray(b, dtype=np.float64)
    return (a.view(np.uint64) != b.view(np.uint64)) & ~(np.isnan(a) & np.isnan(b))


def same(a, b):
    """Equal in shape (a scalar as one element) and element by element as
    `differ` compares them."""
    a, b = np.atleast_1d(a), np.atleast_1d(b)
    return a.shape == b.shape and not differ(a, b).any()


# ---- points over a pixel ----------------------------------------------------------

def pixel_points(x, y, jac, k):
    """The centres (X, Y) of the pixel's k x k sub-pixels in the plane: the
    mean of a test over them is the share of the pixel that passes it, to
    about 1/k."""
    s = (np.arange(k) + 0.5) / k - 0.5
    S, T = np.meshgrid(s, s)
    return x + jac[0] * S + jac[1] * T, y + jac[2] * S + jac[3] * T


# ---- polygon mask ----------------------------------------------------------------

def even_odd(px, py, gx, gy):
    """The polygon's mask over the grid as a (len(gy), len(gx)) uint8 array,
    row by row: the edges crossing row y (strictly above their lower end, up
    to and including their upper end; flat and NaN edges never) in path
    order, each crossing inserted at its lower-bound position by halving (a
    NaN goes first); then each column, left to right, passes the crossings
    strictly left of it and takes the parity so far.  Over ascending columns
    without NaN this is the parity of the crossings left of each point."""
    px, py, gx, gy = ([float(c) for c in a] for a in (px, py, gx, gy))
    n = len(px)
    mask = np.zeros((len(gy), len(gx)), dtype=np.uint8)
    for j, y in enumerate(gy):
        xs = []
        for e in range(1, n + 1):
            xp, yp, xc, yc = px[e - 1], py[e - 1], px[e % n], py[e % n]
            if not ((yp < y <= yc) or (yc < y <= yp)):
                continue
            cross = ((y - yp) * (xc - xp)) / (yc - yp) + xp
            first, length = 0, len(xs)
            while length > 0:
                half = length // 2
                if cross > xs[first + half]:
                    first += half + 1
                    length -= half + 1
                else:
                    length = half
            xs.insert(first, cross)
        inside, cursor = 0, 0
        for k, x in enumerate(gx):
            while cursor < len(xs) and x > xs[cursor]:
                inside ^= 1
                cursor += 1
            mask[j, k] = inside
    return mask
