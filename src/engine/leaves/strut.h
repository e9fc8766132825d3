// Strut: params length, x1, y1, a1, b1, x2, y2, a2, b2.
#pragma once

#include "engine/core.h"
#include "kernels.h"

namespace lirvek {
namespace engine {

inline void strut_run(const double *k, const double *const *, const TilePixels &p, double *out) {
    enclosed_strut(p.u, p.v, p.x, p.y, k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8],
                   p.dxdu, p.dxdv, p.dydu, p.dydv, out, p.n);
}

inline constexpr LeafKind strut_leaf{"strut", 9, 0, strut_run};

}  // namespace engine
}  // namespace lirvek
