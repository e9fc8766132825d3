// The exact kernels of `exact=True` over n contiguous pixels, out[i] for
// pixel i: any translation unit may call them; kernels/exact/arrays.h
// defines them in the one that compiles the vector loops (as kernels.h
// declares what kernels/arrays.h defines).
#pragma once

#include <cstddef>

#include "kernels/common.h"
#include "kernels/exact/ellipse.h"
#include "kernels/exact/pixel.h"
#include "kernels/exact/rectangle.h"

namespace lirvek::exact {

// The strut of the given edges within the disc of diameter `length` about
// the anchors' midpoint (infinite: no limit).
inline Band band_of(double length, const Edge &first, const Edge &second) {
    return Band{first, second, 0.5 * (first.x0 + second.x0), 0.5 * (first.y0 + second.y0),
                0.5 * length};
}

// `uniform`: every pixel has the first one's Jacobian (the cheap tests
// then read only the centres; the results are the same).
void disc_array(double cx, double cy, double r, const Pixels &p, bool uniform, double *out,
                std::size_t n);

void strut_array(const Band &band, const Pixels &p, bool uniform, double *out, std::size_t n);

// The lines are numbers (`lines` null) or per-pixel arrays x0, y0, a, b.
void half_plane_array(const Edge &line, const double *const *lines, const Pixels &p,
                      double *out, std::size_t n);

// `uniform`: every pixel has the first one's Jacobian (its mapped corners
// are then worked out once; the results are the same).
void ellipse_array(const EllipseMap &m, const Pixels &p, bool uniform, double *out,
                   std::size_t n);

void quad_array(const Quad &q, const Pixels &p, double *out, std::size_t n);

}  // namespace lirvek::exact
