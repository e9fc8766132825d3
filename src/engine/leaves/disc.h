// Disc: params cx, cy, r.
#pragma once

#include "engine/core.h"
#include "engine/leaves/address.h"
#include "kernels.h"

namespace lirvek {
namespace engine {

inline void disc_run(const double *k, const double *const *, const TilePixels &p, double *out) {
    enclosed_circle(addr(p.u), addr(p.v), addr(p.x), addr(p.y), k[0], k[1], k[2],
                    addr(p.dxdu), addr(p.dxdv), addr(p.dydu), addr(p.dydv), addr(out), p.n);
}

inline constexpr LeafKind disc_leaf{"disc", 3, 0, disc_run};

}  // namespace engine
}  // namespace lirvek
