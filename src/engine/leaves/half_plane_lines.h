// Half-plane with a line per pixel: arrays x0, y0, a, b.
#pragma once

#include "engine/core.h"
#include "engine/leaves/address.h"
#include "kernels.h"

namespace lirvek {
namespace engine {

inline void half_plane_lines_run(const double *, const double *const *a, const TilePixels &p,
                                 double *out) {
    pixel_frac(addr(a[0]), addr(a[1]), addr(a[2]), addr(a[3]), addr(p.x), addr(p.y),
               addr(p.u), addr(p.v), addr(p.dxdu), addr(p.dxdv), addr(p.dydu),
               addr(p.dydv), addr(out), p.n);
}

inline constexpr LeafKind half_plane_lines_leaf{"half_plane_lines", 0, 4, half_plane_lines_run};

}  // namespace engine
}  // namespace lirvek
