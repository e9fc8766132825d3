// Half-plane with a line per pixel: arrays x0, y0, a, b.
#pragma once

#include "engine/core.h"
#include "kernels.h"

namespace lirvek {
namespace engine {

inline void half_plane_lines_run(const double *, const double *const *a, const TilePixels &p,
                                 double *out) {
    pixel_frac(a[0], a[1], a[2], a[3], p.x, p.y, p.u, p.v, p.dxdu, p.dxdv, p.dydu, p.dydv, out,
               p.n);
}

inline constexpr LeafKind half_plane_lines_leaf{"half_plane_lines", 0, 4, half_plane_lines_run};

}  // namespace engine
}  // namespace lirvek
