// The array forms declared in kernels/exact/figures.h: the chosen target's
// vector loop or the scalar loop, as kernels/exact/array_forms.h does for
// the disc.  Compiled in one translation unit, after kernels/arrays.h.
#pragma once

#include <cstddef>

#include "kernels/arrays.h"
#include "kernels/common.h"
#include "kernels/exact/figures.h"

#if LIRVEK_HAVE_HWY
namespace lirvek {
HWY_EXPORT(ExactEllipseLoop);
HWY_EXPORT(ExactQuadLoop);
}  // namespace lirvek
#endif

namespace lirvek::exact {

void ellipse_array(const EllipseMap &m, const Pixels &p, bool uniform, double *out,
                   std::size_t n) {
    array_form(
        LIRVEK_VECTOR(lirvek::ExactEllipseLoop),
        [&](auto loop) { loop(m, p, uniform, out, n); },
        [&](std::size_t i) {
            return ellipse_1(m, get(p.x, i), get(p.y, i), get(p.dxdu, i), get(p.dxdv, i),
                             get(p.dydu, i), get(p.dydv, i));
        },
        out, n, p);
}

void quad_array(const Quad &q, const Pixels &p, double *out, std::size_t n) {
    array_form(
        LIRVEK_VECTOR(lirvek::ExactQuadLoop),
        [&](auto loop) { loop(q, p, out, n); },
        [&](std::size_t i) {
            return quad_1(q, get(p.x, i), get(p.y, i), get(p.dxdu, i), get(p.dxdv, i),
                          get(p.dydu, i), get(p.dydv, i));
        },
        out, n, p);
}

}  // namespace lirvek::exact
