// Exact half-plane with a line per pixel: arrays x0, y0, a, b.
#pragma once

#include "engine/core.h"
#include "engine/leaves/exact_pixels.h"
#include "kernels/exact.h"

namespace lirvek {
namespace engine {

inline void half_plane_exact_lines_run(const double *, const double *const *a,
                                       const TilePixels &p, double *out) {
    exact::half_plane_array({}, a, exact_pixels(p), out, p.n);
}

inline constexpr LeafKind half_plane_exact_lines_leaf{"half_plane_exact_lines", 0, 4,
                                                      half_plane_exact_lines_run};

}  // namespace engine
}  // namespace lirvek
