// Half-plane: params x0, y0, a, b (one line for the whole image).
#pragma once

#include "engine/core.h"
#include "engine/affine_line.h"
#include "engine/leaves/address.h"
#include "engine/rows.h"
#include "kernels.h"

namespace lirvek {
namespace engine {

// With one Jacobian for the tile, the kernel's parts that depend only on
// the line and the Jacobian are worked out once (engine/affine_line.h).
inline void half_plane_run(const double *k, const double *const *, const TilePixels &p,
                           double *out) {
    if (p.jacobian_constant && p.n > 0) {
        const AffineLine c = affine_line(k[0], k[1], k[2], k[3], p.dxdu[0], p.dxdv[0],
                                         p.dydu[0], p.dydv[0]);
        return Rows::half_plane_affine(c, p.x, p.y, p.u, p.v, out, p.n);
    }
    pixel_frac(k[0], k[1], k[2], k[3], addr(p.x), addr(p.y), addr(p.u), addr(p.v),
               addr(p.dxdu), addr(p.dxdv), addr(p.dydu), addr(p.dydv), addr(out), p.n);
}

inline constexpr LeafKind half_plane_leaf{"half_plane", 4, 0, half_plane_run};

}  // namespace engine
}  // namespace lirvek
