// Exact disc: params cx, cy, r; the area of each pixel's parallelogram
// inside the disc over the parallelogram's area.
#pragma once

#include "engine/core.h"
#include "engine/leaves/exact_pixels.h"
#include "kernels/exact.h"

namespace lirvek {
namespace engine {

inline void disc_exact_run(const double *k, const double *const *, const TilePixels &p,
                           double *out) {
    exact::disc_array(k[0], k[1], k[2], exact_pixels(p), p.jacobian_constant, out, p.n);
}

inline constexpr LeafKind disc_exact_leaf{"disc_exact", 3, 0, disc_exact_run};

}  // namespace engine
}  // namespace lirvek
