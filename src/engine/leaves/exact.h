// The exact leaves: disc_exact (params cx, cy, r), strut_exact (params
// length, x1, y1, a1, b1, x2, y2, a2, b2), half_plane_exact (params x0, y0,
// a, b) and half_plane_exact_lines (arrays x0, y0, a, b): the area of each
// pixel's parallelogram inside the shape, over the parallelogram's area.
#pragma once

#include "engine/core.h"
#include "kernels/exact/arrays.h"

namespace lirvek {
namespace engine {

inline Pixels exact_pixels(const TilePixels &p) {
    return {p.x, p.y, p.u, p.v, p.dxdu, p.dxdv, p.dydu, p.dydv};
}

inline void disc_exact_run(const double *k, const double *const *, const TilePixels &p,
                           double *out) {
    exact::disc_array(k[0], k[1], k[2], exact_pixels(p), out, p.n);
}

inline void strut_exact_run(const double *k, const double *const *, const TilePixels &p,
                            double *out) {
    exact::Band band = exact::band_of(k[0], {k[1], k[2], k[3], k[4]}, {k[5], k[6], k[7], k[8]});
    exact::strut_array(band, exact_pixels(p), out, p.n);
}

inline void half_plane_exact_run(const double *k, const double *const *, const TilePixels &p,
                                 double *out) {
    exact::half_plane_array({k[0], k[1], k[2], k[3]}, nullptr, exact_pixels(p), out, p.n);
}

inline void half_plane_exact_lines_run(const double *, const double *const *a,
                                       const TilePixels &p, double *out) {
    exact::half_plane_array({}, a, exact_pixels(p), out, p.n);
}

inline constexpr LeafKind disc_exact_leaf{"disc_exact", 3, 0, disc_exact_run};
inline constexpr LeafKind strut_exact_leaf{"strut_exact", 9, 0, strut_exact_run};
inline constexpr LeafKind half_plane_exact_leaf{"half_plane_exact", 4, 0, half_plane_exact_run};
inline constexpr LeafKind half_plane_exact_lines_leaf{"half_plane_exact_lines", 0, 4,
                                                      half_plane_exact_lines_run};

}  // namespace engine
}  // namespace lirvek
