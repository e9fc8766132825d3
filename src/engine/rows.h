// The row loops of engine/rows-inl.h on the target the kernels run (the
// same choice, LIRVEK_TARGET included), or their scalar forms: the same
// operations in the same order, so the same bits either way.
#pragma once

#include <cmath>
#include <cstddef>

#include "engine/operations.h"
#include "kernels/half_plane_line.h"
#include "kernels/target.h"

#if LIRVEK_HAVE_HWY
namespace lirvek {
namespace engine {
HWY_EXPORT(FillRow);
HWY_EXPORT(AddScalarRow);
HWY_EXPORT(HornerRow);
HWY_EXPORT(CombineRows);
HWY_EXPORT(NegateRow);
HWY_EXPORT(ClipRow);
HWY_EXPORT(BoundRow);
HWY_EXPORT(DiscDecideRow);
HWY_EXPORT(HalfPlaneAffineRow);
HWY_EXPORT(AllFiniteRow);
}  // namespace engine
}  // namespace lirvek
#endif

namespace lirvek {
namespace engine {

// numpy.clip(t, lo, hi) elementwise: a NaN value or bound gives NaN, and a
// value equal to a bound is kept (numpy's order of tests).
inline double clip_value(double t, double lo, double hi) {
    if (!std::isnan(t)) t = (t < lo || std::isnan(lo)) ? lo : t;
    if (!std::isnan(t)) t = (t > hi || std::isnan(hi)) ? hi : t;
    return t;
}
// numpy.maximum / numpy.minimum: NaN in either gives that NaN; on a tie
// the second operand.
inline double maximum_value(double t, double lo) { return (std::isnan(t) || t > lo) ? t : lo; }
inline double minimum_value(double t, double hi) { return (std::isnan(t) || t < hi) ? t : hi; }

#if LIRVEK_HAVE_HWY
// The chosen target's loop when there is one.
#define LIRVEK_ROW(table, ...) \
    if (auto vector_loop = LIRVEK_VECTOR(table)) return vector_loop(__VA_ARGS__)
#else
#define LIRVEK_ROW(table, ...) (void)0
#endif

struct Rows {
    static bool all_finite(const double *src, std::size_t n) {
        LIRVEK_ROW(AllFiniteRow, src, n);
        bool ok = true;
        for (std::size_t i = 0; i < n; ++i) ok &= std::fabs(src[i]) <= 1.7976931348623157e308;
        return ok;
    }
    static void fill(double *dst, double value, std::size_t n) {
        LIRVEK_ROW(FillRow, dst, value, n);
        for (std::size_t i = 0; i < n; ++i) dst[i] = value;
    }
    static void add_scalar(double *dst, const double *src, double s, std::size_t n) {
        LIRVEK_ROW(AddScalarRow, dst, src, s, n);
        for (std::size_t i = 0; i < n; ++i) dst[i] = src[i] + s;
    }
    static void horner(double *s, const double *r, double v, std::size_t n) {
        LIRVEK_ROW(HornerRow, s, r, v, n);
        for (std::size_t i = 0; i < n; ++i) s[i] = r[i] + s[i] * v;
    }
    static void combine(double *left, const double *right, Arithmetic op, std::size_t n) {
        LIRVEK_ROW(CombineRows, left, right, op, n);
        for (std::size_t i = 0; i < n; ++i)
            left[i] = op == Arithmetic::add        ? left[i] + right[i]
                      : op == Arithmetic::subtract ? left[i] - right[i]
                                                   : left[i] * right[i];
    }
    static void negate(double *t, std::size_t n) {
        LIRVEK_ROW(NegateRow, t, n);
        for (std::size_t i = 0; i < n; ++i) t[i] = -t[i];
    }
    static void clip(double *t, double lo, double hi, std::size_t n) {
        LIRVEK_ROW(ClipRow, t, lo, hi, n);
        for (std::size_t i = 0; i < n; ++i) t[i] = clip_value(t[i], lo, hi);
    }
    // The disc kernel's inside (1) and outside (0) tests for one scale;
    // whether some pixel is neither.
    static bool disc_decide(const double *x, const double *y, double cx, double cy,
                            double inner_sq, double outer_sq, bool can_hold, double *out,
                            std::size_t n) {
        LIRVEK_ROW(DiscDecideRow, x, y, cx, cy, inner_sq, outer_sq, can_hold, out, n);
        bool rim = false;
        for (std::size_t i = 0; i < n; ++i) {
            const double dx = x[i] - cx, dy = y[i] - cy;
            const double d2 = dx * dx + dy * dy;
            const bool inside = can_hold && inner_sq > d2;
            out[i] = inside ? 1.0 : 0.0;
            rim |= !(inside || d2 > outer_sq);
        }
        return rim;
    }
    // The half-plane kernel on pixels that share the Jacobian of c.
    static void half_plane_affine(const AffineLine &c, const double *x, const double *y,
                                  const double *u, const double *v, double *out,
                                  std::size_t n) {
        LIRVEK_ROW(HalfPlaneAffineRow, c, x, y, u, v, out, n);
        for (std::size_t i = 0; i < n; ++i) out[i] = affine_line_frac(c, x[i], y[i], u[i], v[i]);
    }
    static void bound(double *t, double b, Bound op, std::size_t n) {
        LIRVEK_ROW(BoundRow, t, b, op, n);
        for (std::size_t i = 0; i < n; ++i)
            t[i] = op == Bound::maximum ? maximum_value(t[i], b) : minimum_value(t[i], b);
    }
};

}  // namespace engine
}  // namespace lirvek
