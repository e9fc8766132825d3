// Disc: params cx, cy, r.
#pragma once

#include <algorithm>

#include "engine/core.h"
#include "engine/rows.h"
#include "kernels.h"
#include "kernels/scalar.h"

namespace lirvek {
namespace engine {

inline void disc_all(const double *k, const TilePixels &p, double *out, std::size_t i,
                     std::size_t n) {
    enclosed_circle(p.u + i, p.v + i, p.x + i, p.y + i, k[0], k[1], k[2], p.dxdu + i, p.dxdv + i,
                    p.dydu + i, p.dydv + i, out + i, n);
}

// With one Jacobian for the tile, the pixel's scale is one number: the
// kernel's own tests for wholly inside (1) and wholly outside (0), the same
// operations on the same values, decide most pixels without its square
// roots; runs holding a rim pixel go to the kernel whole.
inline void disc_run(const double *k, const double *const *, const TilePixels &p, double *out) {
    if (!p.jacobian_constant || p.n == 0) return disc_all(k, p, out, 0, p.n);
    const double cx = k[0], cy = k[1], r = k[2];
    const double sigma = scale_bound(p.dxdu[0], p.dxdv[0], p.dydu[0], p.dydv[0]);
    const double inner = r - sigma, outer = sigma + r;
    const bool can_hold = r > sigma;
    const double inner_sq = inner * inner, outer_sq = outer * outer;
    constexpr std::size_t run = 32;
    for (std::size_t i = 0; i < p.n; i += run) {
        const std::size_t m = std::min(run, p.n - i);
        if (Rows::disc_decide(p.x + i, p.y + i, cx, cy, inner_sq, outer_sq, can_hold, out + i, m))
            disc_all(k, p, out, i, m);
    }
}

inline constexpr LeafKind disc_leaf{"disc", 3, 0, disc_run};

}  // namespace engine
}  // namespace lirvek
