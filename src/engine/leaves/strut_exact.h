// Exact strut: params length, x1, y1, a1, b1, x2, y2, a2, b2; the area of
// each pixel's parallelogram inside the band and the limiting disc.
#pragma once

#include "engine/core.h"
#include "engine/leaves/exact_pixels.h"
#include "kernels/exact.h"

namespace lirvek {
namespace engine {

inline void strut_exact_run(const double *k, const double *const *, const TilePixels &p,
                            double *out) {
    exact::Band band = exact::band_of(k[0], {k[1], k[2], k[3], k[4]}, {k[5], k[6], k[7], k[8]});
    exact::strut_array(band, exact_pixels(p), p.jacobian_constant, out, p.n);
}

inline constexpr LeafKind strut_exact_leaf{"strut_exact", 9, 0, strut_exact_run};

}  // namespace engine
}  // namespace lirvek
