"""Pixel windows: where on a frame a shape's coverage may be non-zero.

Each leaf describes its reach in the plane (``_reach(sigma)``) as a list of
regions whose intersection holds every pixel it may cover:

- ``("hull", xs, ys, r, squares)``: the convex hull of the discs of radius
  r about the points (xs, ys);
- ``("ellipse", cx, cy, a, b, c, s, squares)``: semi-axes a along (c, s)
  and b across it;
- ``("side", nx, ny, h, squares)``: the half-plane nx*x + ny*y <= h;
- ``("nowhere",)`` and ``("everywhere",)``.

``squares`` True: a pixel may be non-zero only where its parallelogram meets
the region (the exact kernels, the polygon); False: only where its centre
lies in the region, which the kernels with a tangent-line rim (the default
disc, ellipse, half-plane and strut) then widen by the pixel's scale
``sigma`` (the largest singular value of its Jacobian, as the kernels
compute it), a number or one per block of pixels.

On an affine frame the regions are taken through the inverse map and the
window is tight to a pixel.  On other frames the pixels' plane boxes
(centre plus or minus half the parallelogram's extent) and scales are
gathered once per call into blocks of BLOCK x BLOCK pixels, and a window is
the blocks whose box meets every region: at most BLOCK - 1 pixels wider on
each side than the pixels that meet the regions' bounding boxes.
"""

from __future__ import annotations

import math
from typing import Any

import numpy as np

from ._frame import PixelFrame
from . import _shapes

Window = tuple[int, int, int, int]  # r0, r1, c0, c1: local rows r0:r1, columns c0:c1
EMPTY: Window = (0, 0, 0, 0)
# Pixel scales and positions are widened by this relative amount (and
# positions by as much of their magnitude), far beyond the kernels' own
# rounding, so that a pixel that touches a region is never left out.
GROWTH = 1e-9
BLOCK = 16   # pixels a side of a block of a non-affine frame's index
COARSE = 16  # blocks a side of the index's coarse level


def scale_bound(dxdu: Any, dxdv: Any, dydu: Any, dydv: Any) -> Any:
    """The kernels' pixel scale: the Jacobian's largest singular value."""
    s1, s2 = dxdu + dydv, dxdv - dydu
    d1, d2 = dxdu - dydv, dxdv + dydu
    return 0.5 * (np.sqrt(s1 * s1 + s2 * s2) + np.sqrt(d1 * d1 + d2 * d2))


def half_diagonal(dxdu: float, dxdv: float, dydu: float, dydv: float) -> float:
    """Half the longer diagonal of the pixel's parallelogram (widened): every
    point of the pixel lies within it of the centre."""
    return 0.5 * max(math.hypot(dxdu + dxdv, dydu + dydv),
                     math.hypot(dxdu - dxdv, dydu - dydv)) * (1 + GROWTH)


def _whole(frame: PixelFrame) -> Window:
    rows, cols = frame.shape
    return (0, rows, 0, cols) if rows and cols else EMPTY


def _meet(a: Window, b: Window) -> Window:
    r0, r1, c0, c1 = max(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), min(a[3], b[3])
    return (r0, r1, c0, c1) if r0 < r1 and c0 < c1 else EMPTY


def _join(a: Window, b: Window) -> Window:
    if a == EMPTY:
        return b
    if b == EMPTY:
        return a
    return (min(a[0], b[0]), max(a[1], b[1]), min(a[2], b[2]), max(a[3], b[3]))


def _indices(lo: Any, hi: Any, grow: Any, size: int, offset: int) -> tuple[Any, Any]:
    """Local indices first:last of the pixels whose global index k satisfies
    lo - grow <= k <= hi + grow, within 0:size (first >= last where none
    does, NaN included): of numbers, or elementwise of arrays."""
    if isinstance(lo, float) and isinstance(hi, float) and isinstance(grow, float):
        if not lo <= hi:
            return 0, 0
        return (min(max(math.ceil(lo - grow) - offset, 0), size),
                min(max(math.floor(hi + grow) - offset + 1, 0), size))
    with np.errstate(invalid="ignore"):
        first = np.clip(np.ceil(np.asarray(lo) - grow) - offset, 0, size)
        last = np.clip(np.floor(np.asarray(hi) + grow) - offset + 1, 0, size)
    ok = np.asarray(lo) <= np.asarray(hi)
    first, last, ok = np.atleast_1d(first, last, ok)
    return np.where(ok, first, 0).astype(np.int64), np.where(ok, last, 0).astype(np.int64)


def _window_of(rows: tuple[Any, Any], cols: tuple[Any, Any]) -> Window:
    r0, r1, c0, c1 = (int(k) if isinstance(k, int) else int(np.ravel(k)[0])
                      for k in (*rows, *cols))
    return (r0, r1, c0, c1) if r0 < r1 and c0 < c1 else EMPTY


class _Affine:
    """An affine frame: pixel coordinates from the plane by the inverse map."""

    def __init__(self, frame: PixelFrame) -> None:
        self.frame = frame
        ox, oy, a, b, c, d = frame._description()[3]
        self.origin = (ox, oy)
        self.jacobian = (a, b, c, d)
        det = a * d - b * c
        self.singular = not (det != 0 and math.isfinite(det))
        if not self.singular:
            # Rows of the inverse: u = w0 . (p - o), v = w1 . (p - o)
            self.w = ((d / det, -b / det), (-c / det, a / det))
            self.singular = not all(math.isfinite(e) for row in self.w for e in row)
        self.sigma = float(scale_bound(a, b, c, d)) * (1 + GROWTH)

    def window(self, reach: list[tuple[Any, ...]]) -> Window:
        win = _whole(self.frame)
        for region in reach:
            if win == EMPTY:
                break
            if region[0] == "nowhere":
                return EMPTY
            if region[0] == "everywhere" or self.singular:
                continue
            win = _meet(win, self._region(region))
        return win

    def _region(self, region: tuple[Any, ...]) -> Window:
        if region[0] == "side":
            return self._side(region)
        if region[0] == "hull":
            _, xs, ys, r, squares = region
            xs, ys = np.asarray(xs, dtype=np.float64), np.asarray(ys, dtype=np.float64)
            rows, cols = self.spans(xs, ys, xs, ys, r, squares)
        else:
            cols, rows = (self._span(*_support(region, w), region[-1], axis)
                          for axis, w in enumerate(self.w))
        return _window_of(rows, cols)

    def spans(self, x_lo: np.ndarray, y_lo: np.ndarray, x_hi: np.ndarray, y_hi: np.ndarray,
              r: Any, squares: bool, many: bool = False) -> tuple[Any, Any]:
        """The (first, last) local rows and columns of the convex hull of
        the discs of radius r about the points: one hull of them all (as
        numbers), or with `many` one disc per point (as arrays)."""
        result = []
        for axis, w in enumerate(self.w):
            norm = math.hypot(*w)
            along = x_lo * w[0] + y_lo * w[1]
            lo: Any
            hi: Any
            spread: Any
            size: Any
            if many:
                lo = hi = along
                spread = np.asarray(r) * norm
                size = np.abs(along) + spread
            else:
                lo, hi = float(along.min()), float(along.max())
                spread = float(r) * norm
                size = max(abs(lo), abs(hi)) + spread
            result.append(self._span(lo - spread, hi + spread, size, squares, axis))
        return result[1], result[0]

    def polygon_windows(self, polygons: list[tuple[np.ndarray, ...]]) -> np.ndarray:
        """The windows of many polygons (their rings), as each one's
        ("hull", its vertices, 0, squares) region gives it: an (n, 4) array."""
        counts = np.array([sum(len(r) for r in rings) for rings in polygons], dtype=np.int64)
        out = np.zeros((len(polygons), 4), dtype=np.int64)
        full = np.flatnonzero(counts)
        if full.size == 0:
            return out
        xy = np.concatenate([r for i in full for r in polygons[i] if len(r)])
        starts = np.concatenate(([0], np.cumsum(counts[full])[:-1]))
        spans = []
        for axis, w in enumerate(self.w):
            along = xy[:, 0] * w[0] + xy[:, 1] * w[1]
            lo, hi = np.minimum.reduceat(along, starts), np.maximum.reduceat(along, starts)
            size = np.maximum(np.abs(lo), np.abs(hi)) + 0.0
            spans.append(self._span(lo - 0.0, hi + 0.0, size, True, axis))
        (c0, c1), (r0, r1) = spans
        found = np.stack([r0, r1, c0, c1], axis=1)
        found[(found[:, 0] >= found[:, 1]) | (found[:, 2] >= found[:, 3])] = 0
        out[full] = found
        return out

    def _span(self, lo: Any, hi: Any, size: Any, squares: bool, axis: int) -> tuple[Any, Any]:
        w = self.w[axis]
        at_origin = w[0] * self.origin[0] + w[1] * self.origin[1]
        grow = (0.5 if squares else 0.0) + GROWTH * (1 + size + abs(at_origin))
        extent, offset = self.frame.shape[1 - axis], self.frame.offset[1 - axis]
        return _indices(lo - at_origin, hi - at_origin, grow, extent, offset)

    def _side(self, region: tuple[Any, ...]) -> Window:
        """The frame's rectangle of pixel centres cut by the half-plane, in
        pixel coordinates m . q <= g."""
        _, nx, ny, h, squares = region
        a, b, c, d = self.jacobian
        m0, m1 = nx * a + ny * c, nx * b + ny * d
        g = h - (nx * self.origin[0] + ny * self.origin[1])
        (rows, cols), (r_off, c_off) = self.frame.shape, self.frame.offset
        corners = [(c_off, r_off), (c_off + cols - 1, r_off),
                   (c_off + cols - 1, r_off + rows - 1), (c_off, r_off + rows - 1)]
        size = abs(m0) + abs(m1)
        reach = (0.5 * size if squares else 0.0)
        slack = GROWTH * (1 + abs(g) + abs(h) + size * (abs(c_off) + abs(r_off) + rows + cols))
        limit = g + reach + slack
        kept = _clip([(float(u), float(v)) for u, v in corners], m0, m1, limit)
        if not kept:
            return EMPTY
        us, vs = [p[0] for p in kept], [p[1] for p in kept]
        return _window_of(_indices(min(vs), max(vs), 1e-6, rows, r_off),
                          _indices(min(us), max(us), 1e-6, cols, c_off))


def _clip(polygon: list[tuple[float, float]], m0: float, m1: float,
          limit: float) -> list[tuple[float, float]]:
    """The convex polygon cut to m0*u + m1*v <= limit."""
    kept = []
    for i, p in enumerate(polygon):
        q = polygon[(i + 1) % len(polygon)]
        fp, fq = m0 * p[0] + m1 * p[1] - limit, m0 * q[0] + m1 * q[1] - limit
        if fp <= 0:
            kept.append(p)
        if (fp < 0) != (fq < 0) and fp != fq and not (fp == 0 or fq == 0):
            t = fp / (fp - fq)
            kept.append((p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1])))
    return kept


def _support(region: tuple[Any, ...], w: tuple[float, float]) -> tuple[float, float, float]:
    """(min, max) of w . p over an ellipse region, and the terms' magnitude."""
    _, cx, cy, a, b, c, s, _ = region
    centre = cx * w[0] + cy * w[1]
    spread = math.hypot(float(a) * (w[0] * c + w[1] * s), float(b) * (w[1] * c - w[0] * s))
    return centre - spread, centre + spread, abs(centre) + spread


class _Blocks:
    """A non-affine frame's pixels gathered into blocks: each block's box in
    the plane (the union of its pixels' parallelograms' boxes, widened) and
    its largest pixel scale; and the same for coarse blocks of them."""

    def __init__(self, frame: PixelFrame) -> None:
        self.frame = frame
        rows, cols = frame.shape
        nb_r, nb_c = -(-rows // BLOCK), -(-cols // BLOCK)
        self.fine = np.empty((5, nb_r, nb_c))  # x0, x1, y0, y1, sigma
        starts = np.arange(0, cols, BLOCK)
        for band, (_, _, x, y, dxdu, dxdv, dydu, dydv) in frame._bands(BLOCK):
            b = band.start // BLOCK
            ex = 0.5 * (np.abs(dxdu) + np.abs(dxdv))
            ey = 0.5 * (np.abs(dydu) + np.abs(dydv))
            gx = GROWTH * (np.abs(x) + ex) + 1e-300
            gy = GROWTH * (np.abs(y) + ey) + 1e-300
            sigma = scale_bound(dxdu, dxdv, dydu, dydv) * (1 + GROWTH)
            for k, (values, fold) in enumerate(((x - ex - gx, np.minimum), (x + ex + gx, np.maximum),
                                                (y - ey - gy, np.minimum), (y + ey + gy, np.maximum),
                                                (sigma, np.maximum))):
                self.fine[k, b] = fold.reduceat(fold.reduce(values, axis=0), starts)
        self.coarse = self._fold(self.fine, COARSE)

    @staticmethod
    def _fold(level: np.ndarray, n: int) -> np.ndarray:
        rows, cols = level.shape[1:]
        out = np.empty((5, -(-rows // n), -(-cols // n)))
        r_starts, c_starts = np.arange(0, rows, n), np.arange(0, cols, n)
        for k, fold in enumerate((np.minimum, np.maximum, np.minimum, np.maximum, np.maximum)):
            out[k] = fold.reduceat(fold.reduceat(level[k], r_starts, axis=0), c_starts, axis=1)
        return out

    def window(self, reach_of: Any) -> Window:
        """`reach_of(sigma)` gives the regions for scales `sigma` (an array)."""
        rows, cols = self.frame.shape
        if rows == 0 or cols == 0:
            return EMPTY
        hit = self._hits(self.coarse, reach_of)
        if hit is None:
            return EMPTY
        (j0, j1), (k0, k1) = hit
        part = self.fine[:, j0 * COARSE:j1 * COARSE, k0 * COARSE:k1 * COARSE]
        hit = self._hits(part, reach_of)
        if hit is None:
            return EMPTY
        (f0, f1), (g0, g1) = hit
        r0, c0 = (j0 * COARSE + f0) * BLOCK, (k0 * COARSE + g0) * BLOCK
        r1 = min(rows, (j0 * COARSE + f1) * BLOCK)
        c1 = min(cols, (k0 * COARSE + g1) * BLOCK)
        return (r0, r1, c0, c1)

    @staticmethod
    def _hits(level: np.ndarray, reach_of: Any) -> tuple[tuple[int, int], tuple[int, int]] | None:
        x0, x1, y0, y1, sigma = level
        meets = np.ones(x0.shape, dtype=bool)
        for region in reach_of(sigma):
            if region[0] == "nowhere":
                return None
            if region[0] == "everywhere":
                continue
            meets &= _box_meets(region, x0, x1, y0, y1)
        rows, cols = np.flatnonzero(meets.any(axis=1)), np.flatnonzero(meets.any(axis=0))
        if rows.size == 0:
            return None
        return (int(rows[0]), int(rows[-1]) + 1), (int(cols[0]), int(cols[-1]) + 1)


def _box_meets(region: tuple[Any, ...], x0: np.ndarray, x1: np.ndarray, y0: np.ndarray,
               y1: np.ndarray) -> np.ndarray:
    """Whether each box [x0, x1] x [y0, y1] may meet the region (its
    bounding box, for hulls and ellipses)."""
    if region[0] == "side":
        _, nx, ny, h, _ = region
        lowest = np.where(nx > 0, nx * x0, nx * x1) + np.where(ny > 0, ny * y0, ny * y1)
        below: np.ndarray = lowest <= h + GROWTH * (np.abs(h) + np.abs(lowest) + 1e-300)
        return below
    if region[0] == "hull":
        _, xs, ys, r, _ = region
        xs, ys = np.asarray(xs), np.asarray(ys)
        lx, hx, ly, hy = xs.min() - r, xs.max() + r, ys.min() - r, ys.max() + r
    else:
        _, cx, cy, a, b, c, s, _ = region
        ex, ey = np.hypot(a * c, b * s), np.hypot(a * s, b * c)
        lx, hx, ly, hy = cx - ex, cx + ex, cy - ey, cy + ey
    meets: np.ndarray = (x0 <= hx) & (lx <= x1) & (y0 <= hy) & (ly <= y1)
    return meets


def context(frame: PixelFrame) -> _Affine | _Blocks:
    """What windows on `frame` are computed from (the blocks evaluate the
    frame's components once)."""
    return _Affine(frame) if frame.kind == "affine" else _Blocks(frame)


def leaf_window(shape: Any, ctx: _Affine | _Blocks) -> Window:
    if isinstance(ctx, _Affine):
        return ctx.window(shape._reach(ctx.sigma, ctx.jacobian))
    return ctx.window(shape._reach)


def window(shape: _shapes.Shape, ctx: _Affine | _Blocks) -> Window:
    """The window of a shape, composed from its parts' without recursion: a
    product of bounded parts is non-zero only where both are, a sum or
    difference where either is, a constant other than 0 everywhere."""
    whole = _whole(ctx.frame)
    # Post-order over the expression: (node, visited)
    results: list[tuple[Window, float]] = []  # (window, bound on |value|)
    stack: list[tuple[Any, bool]] = [(shape, False)]
    while stack:
        node, done = stack.pop()
        if not isinstance(node, _shapes.Shape):
            value = float(node)
            results.append((EMPTY, 0.0) if value == 0 else (whole, abs(value) if value == value
                                                            else math.inf))
        elif isinstance(node, (_shapes.Combined, _shapes.Negated, _shapes.Clipped)):
            if not done:
                stack.append((node, True))
                parts = (node.left, node.right) if isinstance(node, _shapes.Combined) else (node.shape,)
                stack.extend((p, False) for p in reversed(parts))
            elif isinstance(node, _shapes.Combined):
                (wb, mb), (wa, ma) = results.pop(), results.pop()
                if node.op == "multiply":
                    bound = ma * mb
                    results.append((_meet(wa, wb), bound) if math.isfinite(bound)
                                   else (whole, math.inf))
                else:
                    results.append((_join(wa, wb), ma + mb))
            elif isinstance(node, _shapes.Negated):
                pass  # -0 is 0: the same window and bound
            else:
                w, m = results.pop()
                at_zero = float(np.clip(0.0, -math.inf if node.lo is None else node.lo,
                                        math.inf if node.hi is None else node.hi))
                m = max(m, *(abs(b) for b in (node.lo, node.hi) if b is not None))
                results.append((w, m) if at_zero == 0 else (whole, m))
        else:
            results.append((leaf_window(node, ctx), 1.0))
    return results[0][0]


def pixel_bounds(shape: _shapes.Shape, frame: PixelFrame) -> Window:
    """See Shape.pixel_bounds."""
    if not isinstance(frame, PixelFrame):
        raise TypeError(f"frame: expected a PixelFrame, got {type(frame).__name__}")
    if 0 in frame.shape:
        return EMPTY
    return window(shape, context(frame))
