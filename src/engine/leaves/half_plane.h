// Half-plane: params x0, y0, a, b (one line for the whole image).
#pragma once

#include "engine/core.h"
#include "engine/leaves/address.h"
#include "kernels.h"

namespace lirvek {
namespace engine {

inline void half_plane_run(const double *k, const double *const *, const TilePixels &p,
                           double *out) {
    pixel_frac(k[0], k[1], k[2], k[3], addr(p.x), addr(p.y), addr(p.u), addr(p.v),
               addr(p.dxdu), addr(p.dxdv), addr(p.dydu), addr(p.dydv), addr(out), p.n);
}

inline constexpr LeafKind half_plane_leaf{"half_plane", 4, 0, half_plane_run};

}  // namespace engine
}  // namespace lirvek
