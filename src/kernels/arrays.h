// The coverage array forms: the chosen target's vector loop or the scalar loop over the kernel, element i written to out[i].
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "kernels.h"
#include "kernels/scalar.h"
#include "kernels/target.h"
#include "kernels/common.h"

#if LIRVEK_HAVE_HWY
namespace lirvek {
HWY_EXPORT(FracLineLoop);
HWY_EXPORT(FracLinesLoop);
HWY_EXPORT(CircleLoop);
HWY_EXPORT(StrutLoop);
}  // namespace lirvek
#endif

namespace {

// out overlapping an input at another offset: the vector loop would read
// elements that the scalar loop has already overwritten (or not yet), so
// only the scalar loop gives its results.  out equal to an input is fine,
// since every lane reads its inputs before the store.
bool partial_overlap(const double *out, std::size_t n,
                     std::initializer_list<const double *> inputs) {
    auto o = reinterpret_cast<std::uintptr_t>(out);
    std::uintptr_t bytes = n * sizeof(double);
    for (const double *in : inputs) {
        auto a = reinterpret_cast<std::uintptr_t>(in);
        if (a != o && a < o + bytes && o < a + bytes) return true;
    }
    return false;
}

// Every array form: the vector loop (`loop`, null for the scalar loops)
// unless out overlaps an input in part, else kernel_at(i) for i = 0..n-1
// in ascending order.
template <class Loop, class RunVector, class KernelAt>
void array_form(Loop loop, const RunVector &run_vector, const KernelAt &kernel_at,
                double *out, std::size_t n, const lirvek::Pixels &p,
                std::initializer_list<const double *> more_inputs = {}) {
    if constexpr (!std::is_null_pointer_v<Loop>) {
        if (loop && !partial_overlap(out, n, {p.x, p.y, p.u, p.v, p.dxdu, p.dxdv, p.dydu, p.dydv}) &&
            !partial_overlap(out, n, more_inputs)) {
            run_vector(loop);
            return;
        }
    } else {
        (void)simd_target();  // reports the scalar loops when asked
    }
    for (std::size_t i = 0; i < n; ++i) put(out, i, kernel_at(i));
}

}  // namespace

void pixel_frac(double x0, double y0, double a, double b,
                const double *x, const double *y, const double *u, const double *v,
                const double *dxdu, const double *dxdv, const double *dydu,
                const double *dydv, double *O, std::size_t n) {
    const lirvek::Pixels p{x, y, u, v, dxdu, dxdv, dydu, dydv};
    array_form(
        LIRVEK_VECTOR(lirvek::FracLineLoop),
        [&](auto loop) { loop(x0, y0, a, b, p, O, n); },
        [&](std::size_t i) {
            return pixel_frac_1(x0, y0, a, b, get(p.x, i), get(p.y, i), get(p.u, i),
                                get(p.v, i), get(p.dxdu, i), get(p.dxdv, i),
                                get(p.dydu, i), get(p.dydv, i));
        },
        O, n, p);
}

void pixel_frac(const double *X0, const double *Y0, const double *A, const double *B,
                const double *x, const double *y, const double *u, const double *v,
                const double *dxdu, const double *dxdv, const double *dydu,
                const double *dydv, double *O, std::size_t n) {
    const lirvek::Pixels p{x, y, u, v, dxdu, dxdv, dydu, dydv};
    array_form(
        LIRVEK_VECTOR(lirvek::FracLinesLoop),
        [&](auto loop) { loop(X0, Y0, A, B, p, O, n); },
        [&](std::size_t i) {
            return pixel_frac_1(get(X0, i), get(Y0, i), get(A, i), get(B, i),
                                get(p.x, i), get(p.y, i), get(p.u, i), get(p.v, i),
                                get(p.dxdu, i), get(p.dxdv, i), get(p.dydu, i),
                                get(p.dydv, i));
        },
        O, n, p, {X0, Y0, A, B});
}

void enclosed_circle(const double *u, const double *v, const double *x, const double *y,
                     double cx, double cy, double r,
                     const double *dxdu, const double *dxdv, const double *dydu,
                     const double *dydv, double *O, std::size_t n) {
    const lirvek::Pixels p{x, y, u, v, dxdu, dxdv, dydu, dydv};
    array_form(
        LIRVEK_VECTOR(lirvek::CircleLoop),
        [&](auto loop) { loop(cx, cy, r, p, O, n); },
        [&](std::size_t i) {
            return enclosed_circle_1(get(p.u, i), get(p.v, i), get(p.x, i), get(p.y, i),
                                     cx, cy, r, get(p.dxdu, i), get(p.dxdv, i),
                                     get(p.dydu, i), get(p.dydv, i));
        },
        O, n, p);
}

void enclosed_strut(const double *u, const double *v, const double *x, const double *y,
                    double length, double x1, double y1, double a1, double b1,
                    double x2, double y2, double a2, double b2,
                    const double *dxdu, const double *dxdv, const double *dydu,
                    const double *dydv, double *O, std::size_t n) {
    const lirvek::Pixels p{x, y, u, v, dxdu, dxdv, dydu, dydv};
    // The midpoint and squared half-length once per call, as the kernel forms them.
    const lirvek::Strut s{0.5 * (x1 + x2), 0.5 * (y1 + y2), half_sq(length),
                          x1, y1, a1, b1, x2, y2, a2, b2};
    array_form(
        LIRVEK_VECTOR(lirvek::StrutLoop),
        [&](auto loop) { loop(s, p, O, n); },
        [&](std::size_t i) {
            return strut_at(get(p.u, i), get(p.v, i), get(p.x, i), get(p.y, i), s.mx, s.my,
                            s.half_length_sq, x1, y1, a1, b1, x2, y2, a2, b2,
                            get(p.dxdu, i), get(p.dxdv, i), get(p.dydu, i), get(p.dydv, i));
        },
        O, n, p);
}
