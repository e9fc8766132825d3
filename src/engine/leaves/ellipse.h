// Ellipse with the disc's tangent-line rim: params as ellipse_exact; the
// closed-form disc kernel on each pixel mapped into the ellipse's own
// coordinates, where it is a disc.
#pragma once

#include "engine/core.h"
#include "kernels.h"
#include "kernels/exact/ellipse.h"

namespace lirvek {
namespace engine {

inline void ellipse_run(const double *k, const double *const *, const TilePixels &p,
                        double *out) {
    const exact::EllipseMap m = exact::ellipse_map(k[0], k[1], k[2], k[3], k[4], k[5]);
    for (std::size_t i = 0; i < p.n; ++i) {
        exact::Mapped q = exact::mapped(m, p.x[i], p.y[i], p.dxdu[i], p.dxdv[i], p.dydu[i],
                                        p.dydv[i]);
        out[i] = enclosed_circle_1(p.u[i], p.v[i], q.x, q.y, 0.0, 0.0, m.r, q.dxdu, q.dxdv,
                                   q.dydu, q.dydv);
    }
}

inline constexpr LeafKind ellipse_leaf{"ellipse", 6, 0, ellipse_run};

}  // namespace engine
}  // namespace lirvek
