// Exact half-plane: params x0, y0, a, b (one line for the whole image).
#pragma once

#include "engine/core.h"
#include "engine/leaves/exact_pixels.h"
#include "kernels/exact.h"

namespace lirvek {
namespace engine {

inline void half_plane_exact_run(const double *k, const double *const *, const TilePixels &p,
                                 double *out) {
    exact::half_plane_array({k[0], k[1], k[2], k[3]}, nullptr, exact_pixels(p), out, p.n);
}

inline constexpr LeafKind half_plane_exact_leaf{"half_plane_exact", 4, 0, half_plane_exact_run};

}  // namespace engine
}  // namespace lirvek
