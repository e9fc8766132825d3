// Exact rectangle: params cx, cy, c, s, hw, hh (half-sizes, hw along
// (c, s) = (cos angle, sin angle)); the area of each pixel's parallelogram
// inside all four sides over the parallelogram's area.
#pragma once

#include "engine/core.h"
#include "engine/leaves/exact_pixels.h"
#include "kernels/exact.h"

namespace lirvek {
namespace engine {

inline void rectangle_exact_run(const double *k, const double *const *, const TilePixels &p,
                                double *out) {
    exact::quad_array(exact::rectangle_of(k[0], k[1], k[2], k[3], k[4], k[5]), exact_pixels(p),
                      out, p.n);
}

inline constexpr LeafKind rectangle_exact_leaf{"rectangle_exact", 6, 0, rectangle_exact_run};

}  // namespace engine
}  // namespace lirvek
