// The ellipse's and the rectangle's exact kernels over n contiguous pixels,
// out[i] for pixel i: any translation unit may call them;
// kernels/exact/figure_forms.h defines them in the one that compiles the
// vector loops.
#pragma once

#include <cstddef>

#include "kernels/common.h"
#include "kernels/exact/ellipse.h"
#include "kernels/exact/rectangle.h"

namespace lirvek::exact {

// `uniform`: every pixel has the first one's Jacobian (its mapped corners
// are then worked out once; the results are the same).
void ellipse_array(const EllipseMap &m, const Pixels &p, bool uniform, double *out,
                   std::size_t n);

void quad_array(const Quad &q, const Pixels &p, double *out, std::size_t n);

}  // namespace lirvek::exact
