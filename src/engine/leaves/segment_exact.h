// Exact thick segment: params x1, y1, x2, y2, nx, ny, hw, cap, with (nx, ny)
// the unit direction from the start to the end, hw the half-width and cap
// 0 (butt), 1 (square) or 2 (round).  The body is a rectangle anchored at
// the end points; a round cap is the half-disc beyond its end, the disc of
// radius hw cut at the body's end line, measured as a strut whose second
// edge lies beyond the disc.  The pieces do not overlap, so their sum is
// the segment's share of the pixel.
#pragma once

#include <vector>

#include "engine/core.h"
#include "engine/leaves/exact_pixels.h"
#include "kernels/exact.h"

namespace lirvek {
namespace engine {

// The half-disc of radius hw about (x, y), on the side n . (X - (x, y)) > 0.
inline exact::Band round_cap(double x, double y, double nx, double ny, double hw) {
    exact::Edge near{x, y, nx, -ny};  // covered where n . (X - (x, y)) > 0
    exact::Edge far{x + 2 * hw * nx, y + 2 * hw * ny, nx, -ny};
    return exact::Band{near, far, x, y, hw};
}

inline void segment_exact_run(const double *k, const double *const *, const TilePixels &p,
                              double *out) {
    const double x1 = k[0], y1 = k[1], x2 = k[2], y2 = k[3], nx = k[4], ny = k[5], hw = k[6];
    const int cap = int(k[7]);
    const Pixels px = exact_pixels(p);
    exact::quad_array(exact::segment_body(x1, y1, x2, y2, nx, ny, hw, cap == 1 ? hw : 0.0), px,
                      out, p.n);
    if (cap != 2) return;
    thread_local std::vector<double> start, end;
    start.resize(p.n), end.resize(p.n);
    exact::strut_array(round_cap(x1, y1, -nx, -ny, hw), px, p.jacobian_constant, start.data(),
                       p.n);
    exact::strut_array(round_cap(x2, y2, nx, ny, hw), px, p.jacobian_constant, end.data(), p.n);
    for (std::size_t i = 0; i < p.n; ++i) out[i] = (out[i] + start[i]) + end[i];
}

inline constexpr LeafKind segment_exact_leaf{"segment_exact", 8, 0, segment_exact_run};

}  // namespace engine
}  // namespace lirvek
