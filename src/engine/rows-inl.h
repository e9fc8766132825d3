// The engine's elementwise row loops, compiled once per instruction set
// (engine.cpp includes this file after hwy/foreach_target.h): filling,
// the affine and Horner steps of frame generation, and the program's
// operations.  Each lane does the scalar code's operations in the same
// order (Add, Sub, Mul, Neg, compares and selects only: no MulAdd), so
// every target gives the scalar loops' bits.

// Per-target include guard: toggled by foreach_target on each pass.
#if defined(LIRVEK_ENGINE_ROWS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef LIRVEK_ENGINE_ROWS_INL_H_
#undef LIRVEK_ENGINE_ROWS_INL_H_
#else
#define LIRVEK_ENGINE_ROWS_INL_H_
#endif

#include <cstddef>

#include <hwy/highway.h>

#include "engine/operations.h"
#include "kernels/half_plane_line.h"
#include "kernels/vector-inl.h"

HWY_BEFORE_NAMESPACE();
namespace lirvek {
namespace engine {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// lane(d, i) for whole vectors, then one lane at a time with the same code.
template <class Lane>
HWY_INLINE void EachLane(std::size_t n, const Lane &lane) {
    const hn::ScalableTag<double> d;
    const std::size_t N = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + N <= n; i += N) lane(d, i);
    for (; i < n; ++i) lane(hn::CappedTag<double, 1>(), i);
}

void FillRow(double *dst, double value, std::size_t n) {
    EachLane(n, [&](auto d, std::size_t i) HWY_ATTR { hn::StoreU(hn::Set(d, value), d, dst + i); });
}

// dst = src + s
void AddScalarRow(double *dst, const double *src, double s, std::size_t n) {
    EachLane(n, [&](auto d, std::size_t i) HWY_ATTR {
        hn::StoreU(hn::Add(hn::LoadU(d, src + i), hn::Set(d, s)), d, dst + i);
    });
}

// s = r + s*v: the product, then the sum
void HornerRow(double *s, const double *r, double v, std::size_t n) {
    EachLane(n, [&](auto d, std::size_t i) HWY_ATTR {
        hn::StoreU(hn::Add(hn::LoadU(d, r + i), hn::Mul(hn::LoadU(d, s + i), hn::Set(d, v))), d,
                   s + i);
    });
}

// left = left op right
void CombineRows(double *left, const double *right, Arithmetic op, std::size_t n) {
    EachLane(n, [&](auto d, std::size_t i) HWY_ATTR {
        auto l = hn::LoadU(d, left + i), r = hn::LoadU(d, right + i);
        hn::StoreU(op == Arithmetic::add        ? hn::Add(l, r)
                   : op == Arithmetic::subtract ? hn::Sub(l, r)
                                                : hn::Mul(l, r),
                   d, left + i);
    });
}

void NegateRow(double *t, std::size_t n) {
    EachLane(n, [&](auto d, std::size_t i) HWY_ATTR { hn::StoreU(hn::Neg(hn::LoadU(d, t + i)), d, t + i); });
}

// numpy.clip(t, lo, hi): a NaN value stays, a NaN bound gives itself, a
// value equal to a bound stays (clip_value in engine/rows.h).
void ClipRow(double *t, double lo, double hi, std::size_t n) {
    EachLane(n, [&](auto d, std::size_t i) HWY_ATTR {
        auto v = hn::LoadU(d, t + i);
        const auto vlo = hn::Set(d, lo), vhi = hn::Set(d, hi);
        v = hn::IfThenElse(hn::AndNot(hn::IsNaN(v), hn::Or(hn::Lt(v, vlo), hn::IsNaN(vlo))), vlo, v);
        v = hn::IfThenElse(hn::AndNot(hn::IsNaN(v), hn::Or(hn::Gt(v, vhi), hn::IsNaN(vhi))), vhi, v);
        hn::StoreU(v, d, t + i);
    });
}

// numpy.maximum(t, b) or numpy.minimum(t, b): t when it is NaN or beyond
// b, else b.
void BoundRow(double *t, double b, Bound op, std::size_t n) {
    EachLane(n, [&](auto d, std::size_t i) HWY_ATTR {
        auto v = hn::LoadU(d, t + i);
        const auto vb = hn::Set(d, b);
        auto keep = hn::Or(hn::IsNaN(v), op == Bound::maximum ? hn::Gt(v, vb) : hn::Lt(v, vb));
        hn::StoreU(hn::IfThenElse(keep, v, vb), d, t + i);
    });
}

// The disc kernel's tests for a pixel wholly inside (out 1) or wholly
// outside (out 0), for one scale: d2 = dx*dx + dy*dy against inner_sq
// (when can_hold) and outer_sq.  Returns whether some pixel is neither.
bool DiscDecideRow(const double *x, const double *y, double cx, double cy, double inner_sq,
                   double outer_sq, bool can_hold, double *out, std::size_t n) {
    bool rim = false;
    EachLane(n, [&](auto d, std::size_t i) HWY_ATTR {
        auto dx = hn::Sub(hn::LoadU(d, x + i), hn::Set(d, cx));
        auto dy = hn::Sub(hn::LoadU(d, y + i), hn::Set(d, cy));
        auto d2 = hn::Add(hn::Mul(dx, dx), hn::Mul(dy, dy));
        auto inside = hn::Gt(hn::Set(d, inner_sq), d2);
        if (!can_hold) inside = hn::MaskFalse(d);
        auto outside = hn::Gt(d2, hn::Set(d, outer_sq));
        hn::StoreU(hn::IfThenElseZero(inside, hn::Set(d, 1.0)), d, out + i);
        rim |= !hn::AllTrue(d, hn::Or(inside, outside));
    });
    return rim;
}

// affine_line_frac on every pixel: the anchor per lane, then the
// kernel's own area cases (FracTail) with the tile's constants.
void HalfPlaneAffineRow(const AffineLine &c, const double *x, const double *y, const double *u,
                        const double *v, double *out, std::size_t n) {
    namespace kv = ::lirvek::HWY_NAMESPACE;
    const double inverse_major = 1.0 / c.major;  // for the bounds only, never a value
    EachLane(n, [&](auto d, std::size_t i) HWY_ATTR {
        using D = decltype(d);
        auto ox = hn::Sub(hn::Set(d, c.x0), hn::LoadU(d, x + i));
        auto oy = hn::Sub(hn::Set(d, c.y0), hn::LoadU(d, y + i));
        auto vu = hn::LoadU(d, u + i), vv = hn::LoadU(d, v + i);
        auto U = hn::Sub(hn::Add(vu, hn::Sub(hn::Mul(hn::Set(d, c.u_ox), ox),
                                             hn::Mul(hn::Set(d, c.u_oy), oy))), vu);
        auto V = hn::Sub(hn::Add(vv, hn::Sub(hn::Mul(hn::Set(d, c.v_oy), oy),
                                             hn::Mul(hn::Set(d, c.v_ox), ox))), vv);
        if (c.mirror_u) U = hn::Neg(U);
        if (c.mirror_v) V = hn::Neg(V);
        kv::FracMid<D> m;
        m.complement = c.complement ? hn::Not(hn::MaskFalse(d)) : hn::MaskFalse(d);
        m.major = hn::Set(d, c.major);
        m.minor = hn::Set(d, c.minor);
        m.W = c.first ? V : U;
        m.Z = c.first ? U : V;
        const auto zero = hn::Zero(d), half = hn::Set(d, 0.5), one = hn::Set(d, 1.0);
        // Pixels away from the line: the quotients of E and F bounded by a
        // product with 1/major widened far past its few roundings (sums and
        // rounding are monotone, and E <= F), so "E > 1" (A = 1) and "F <= 0"
        // (A = 0) hold for the kernel's own E and F.  The constants stored
        // are its bits; NaN or overflow leave a lane undecided.
        auto bounded = [&](auto numerator, bool upper) HWY_ATTR {
            auto q = hn::Mul(hn::Mul(numerator, m.minor), hn::Set(d, inverse_major));
            auto margin = hn::Add(hn::Mul(hn::Abs(q), hn::Set(d, 0x1p-48)), hn::Set(d, 0x1p-1000));
            return hn::Add(hn::Add(upper ? hn::Add(q, margin) : hn::Sub(q, margin), m.Z), half);
        };
        auto whole = hn::Gt(bounded(hn::Sub(hn::Set(d, -0.5), m.W), false), one);
        auto none = hn::Le(bounded(hn::Sub(half, m.W), true), zero);
        if (hn::AllTrue(d, hn::Or(whole, none))) {
            auto A = hn::IfThenElseZero(whole, one);
            hn::StoreU(hn::IfThenElse(m.complement, hn::Sub(one, A), A), d, out + i);
            return;
        }
        m.E = hn::Add(hn::Add(hn::Div(hn::Mul(hn::Sub(hn::Set(d, -0.5), m.W), m.minor), m.major),
                              m.Z), half);
        hn::StoreU(kv::FracTail(d, m), d, out + i);
    });
}

// Whether every value is finite: |t| <= the largest double (false for
// NaN), or-ed over the row in masks.
bool AllFiniteRow(const double *src, std::size_t n) {
    const hn::ScalableTag<double> d;
    const std::size_t N = hn::Lanes(d);
    const auto top = hn::Set(d, 1.7976931348623157e308);
    auto bad = hn::MaskFalse(d);
    std::size_t i = 0;
    for (; i + N <= n; i += N) bad = hn::Or(bad, hn::Not(hn::Le(hn::Abs(hn::LoadU(d, src + i)), top)));
    bool any = !hn::AllFalse(d, bad);
    for (; i < n; ++i) any |= !(std::fabs(src[i]) <= 1.7976931348623157e308);
    return !any;
}

}  // namespace HWY_NAMESPACE
}  // namespace engine
}  // namespace lirvek
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
