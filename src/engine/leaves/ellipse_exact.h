// Exact ellipse: params cx, cy, c, s, a, b (the first semi-axis a along
// (c, s) = (cos angle, sin angle)); the exact disc in the ellipse's own
// coordinates.
#pragma once

#include "engine/core.h"
#include "engine/leaves/exact_pixels.h"
#include "kernels/exact.h"

namespace lirvek {
namespace engine {

inline void ellipse_exact_run(const double *k, const double *const *, const TilePixels &p,
                              double *out) {
    exact::ellipse_array(exact::ellipse_map(k[0], k[1], k[2], k[3], k[4], k[5]),
                         exact_pixels(p), p.jacobian_constant, out, p.n);
}

inline constexpr LeafKind ellipse_exact_leaf{"ellipse_exact", 6, 0, ellipse_exact_run};

}  // namespace engine
}  // namespace lirvek
