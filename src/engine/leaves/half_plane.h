// Half-plane: params x0, y0, a, b (one line for the whole image).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/core.h"
#include "kernels/half_plane_line.h"
#include "engine/rows.h"
#include "kernels.h"

namespace lirvek {
namespace engine {

// Along a row of an affine frame the kernel's E and F are affine in the
// column but for rounding (U drops by one a column, V stays), so columns
// that the row's two ends put beyond the line by far more than rounding can
// move E or F (E > 1: A = 1; F <= 0: A = 0, for the kernel itself) are
// filled without it; only the columns along the line run its operations.
inline void half_plane_affine_row(const AffineLine &c, const double *x, const double *y,
                                  const double *u, const double *v, double *out,
                                  std::size_t n) {
    const auto kernel = [&](std::size_t i0, std::size_t i1) {
        Rows::half_plane_affine(c, x + i0, y + i0, u + i0, v + i0, out + i0, i1 - i0);
    };
    if (n < 64) return kernel(0, n);
    const std::size_t b = n - 1;
    const LineCrossings k0 = affine_line_crossings(c, x[0], y[0], u[0], v[0]);
    const LineCrossings kb = affine_line_crossings(c, x[b], y[b], u[b], v[b]);
    using std::abs;
    using std::max;
    // Each operation from x, y, u, v to E and F is off by half an ulp of
    // magnitudes at most `scale` (the row's largest are at its ends): a
    // margin of 2^-30 of it is some 2^19 times what rounding can do.
    const double scale =
        (1 + abs(c.x0) + abs(c.y0) + max(abs(x[0]), abs(x[b])) + max(abs(y[0]), abs(y[b]))) *
            (abs(c.u_ox) + abs(c.u_oy) + abs(c.v_ox) + abs(c.v_oy)) +
        1 + max(abs(u[0]), abs(u[b])) + max(abs(v[0]), abs(v[b])) + abs(k0.W) + abs(kb.W) +
        abs(k0.Z) + abs(kb.Z);
    const double margin = 0x1p-30 * scale;
    const double slope_e = (kb.E - k0.E) / double(b), slope_f = (kb.F - k0.F) / double(b);
    if (!(std::isfinite(margin) && std::isfinite(k0.E) && std::isfinite(k0.F) &&
          std::isfinite(slope_e) && std::isfinite(slope_f)))
        return kernel(0, n);  // NaN or overflow: the kernel decides each pixel
    const double whole = c.complement ? 0.0 : 1.0, none = c.complement ? 1.0 : 0.0;
    // 1 where A = 1 at column i for sure, 0 where A = 0, -1 undecided.
    const auto decided = [&](double i) {
        if (k0.E + i * slope_e > 1 + margin) return 1;
        if (k0.F + i * slope_f <= -margin) return 0;
        return -1;
    };
    // Columns i0..i1 (inclusive) filled when both ends are decided alike:
    // E and F are monotone along the row, so all between are too.
    const auto fill_or_run = [&](std::size_t i0, std::size_t i1) {
        if (i0 > i1) return;
        const int a = decided(double(i0));
        if (a >= 0 && a == decided(double(i1)))
            Rows::fill(out + i0, a ? whole : none, i1 - i0 + 1);
        else
            kernel(i0, i1 + 1);
    };
    // Where E reaches 1 + margin and F reaches -margin: the undecided
    // columns lie between, widened by two for the rounding of these.
    double lo = 0, hi = double(b);
    if (slope_e != 0 && slope_f != 0) {
        const double at_e = (1 + margin - k0.E) / slope_e, at_f = (-margin - k0.F) / slope_f;
        lo = std::floor(std::min(at_e, at_f)) - 2;
        hi = std::ceil(std::max(at_e, at_f)) + 2;
    }
    if (hi < 0 || lo > double(b)) return fill_or_run(0, b);  // the line misses the row
    const std::size_t l = lo <= 0 ? 0 : static_cast<std::size_t>(lo);
    const std::size_t h = hi >= double(b) ? b : static_cast<std::size_t>(hi);
    if (l > 0) fill_or_run(0, l - 1);
    kernel(l, h + 1);
    if (h < b) fill_or_run(h + 1, b);
}

// With one Jacobian for the tile, the kernel's parts that depend only on
// the line and the Jacobian are worked out once (kernels/half_plane_line.h).
inline void half_plane_run(const double *k, const double *const *, const TilePixels &p,
                           double *out) {
    if (p.jacobian_constant && p.n > 0) {
        const AffineLine c = affine_line(k[0], k[1], k[2], k[3], p.dxdu[0], p.dxdv[0],
                                         p.dydu[0], p.dydv[0]);
        for (std::size_t r = 0, at = 0; r < p.rows; ++r, at += p.cols)
            half_plane_affine_row(c, p.x + at, p.y + at, p.u + at, p.v + at, out + at, p.cols);
        return;
    }
    pixel_frac(k[0], k[1], k[2], k[3], p.x, p.y, p.u, p.v, p.dxdu, p.dxdv, p.dydu, p.dydv, out,
               p.n);
}

inline constexpr LeafKind half_plane_leaf{"half_plane", 4, 0, half_plane_run};

}  // namespace engine
}  // namespace lirvek
