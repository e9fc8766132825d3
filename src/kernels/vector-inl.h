// Vector forms of the coverage kernels, compiled once per instruction set:
// a translation unit includes this file after hwy/foreach_target.h, which
// re-includes that unit per target.  They perform the scalar kernels'
// operations in the same order on whole vectors, with branches turned into
// masked selects, so every target gives the scalar kernels' bits.

// Per-target include guard: toggled by foreach_target on each pass.
#if defined(LIRVEK_KERNELS_VECTOR_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef LIRVEK_KERNELS_VECTOR_INL_H_
#undef LIRVEK_KERNELS_VECTOR_INL_H_
#else
#define LIRVEK_KERNELS_VECTOR_INL_H_
#endif

#include <cstddef>

#include <hwy/highway.h>

#include "kernels/common.h"

HWY_BEFORE_NAMESPACE();
namespace lirvek {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Only exact operations are used: Add, Sub, Mul, Div, Sqrt, Neg (a sign
// flip), Abs (a sign clear), ordered comparisons and selects.  Never MulAdd
// or an approximate reciprocal.

template <class D, class V = hn::Vec<D>>
HWY_INLINE V ScaleBoundV(D d, V dxdu, V dxdv, V dydu, V dydv) {
    V s1 = hn::Add(dxdu, dydv), s2 = hn::Sub(dxdv, dydu);
    V d1 = hn::Sub(dxdu, dydv), d2 = hn::Add(dxdv, dydu);
    V r1 = hn::Sqrt(hn::Add(hn::Mul(s1, s1), hn::Mul(s2, s2)));
    V r2 = hn::Sqrt(hn::Add(hn::Mul(d1, d1), hn::Mul(d2, d2)));
    return hn::Mul(hn::Set(d, 0.5), hn::Add(r1, r2));
}

// pixel_frac_1 on every lane, in two parts so that the loops can overlap
// the divisions of two vectors; the comments there explain the geometry.
template <class D>
struct FracMid {
    hn::Vec<D> W, Z, major, minor, E;
    hn::Mask<D> complement;
};

// Everything up to the crossing E, which needs no branch.
template <class D, class V = hn::Vec<D>>
HWY_INLINE FracMid<D> FracHead(D d, V x0, V y0, V a, V b, V x, V y, V u, V v,
                               V dxdu, V dxdv, V dydu, V dydv) {
    const V zero = hn::Zero(d), half = hn::Set(d, 0.5);
    V ox = hn::Sub(x0, x);
    V oy = hn::Sub(y0, y);
    V P = hn::Sub(hn::Mul(a, dxdu), hn::Mul(b, dydu));
    V Q = hn::Sub(hn::Mul(b, dydv), hn::Mul(a, dxdv));
    V N = hn::Sqrt(hn::Add(hn::Mul(P, P), hn::Mul(Q, Q)));
    V p = hn::Div(P, N);
    V q = hn::Div(Q, N);
    V det = hn::Sub(hn::Mul(dxdu, dydv), hn::Mul(dxdv, dydu));
    V U = hn::Sub(hn::Add(u, hn::Sub(hn::Mul(hn::Div(dydv, det), ox),
                                     hn::Mul(hn::Div(dxdv, det), oy))), u);
    V W0 = hn::Sub(hn::Add(v, hn::Sub(hn::Mul(hn::Div(dxdu, det), oy),
                                      hn::Mul(hn::Div(dydu, det), ox))), v);

    // Mirrors; the complement flag starts set and toggles with each mirror
    // and with the second arrangement, so it ends as mq ^ mp ^ first.
    auto mq = hn::Lt(q, zero);
    q = hn::IfThenElse(mq, hn::Neg(q), q);
    U = hn::IfThenElse(mq, hn::Neg(U), U);
    auto mp = hn::Lt(p, zero);
    p = hn::IfThenElse(mp, hn::Neg(p), p);
    W0 = hn::IfThenElse(mp, hn::Neg(W0), W0);
    auto first = hn::Gt(p, q);  // false also when p or q is NaN
    FracMid<D> m;
    m.complement = hn::Xor(hn::Xor(mq, mp), first);
    m.major = hn::IfThenElse(first, p, q);
    m.minor = hn::IfThenElse(first, q, p);
    m.W = hn::IfThenElse(first, W0, U);
    m.Z = hn::IfThenElse(first, U, W0);
    m.E = hn::Add(hn::Add(hn::Div(hn::Mul(hn::Sub(hn::Set(d, -0.5), m.W), m.minor),
                                  m.major), m.Z), half);
    return m;
}

// The area cases.  The divider bounds this kernel, so F and h are divided
// out only for vectors with a lane that uses them, as the scalar kernel does.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V FracTail(D d, const FracMid<D> &m) {
    const V zero = hn::Zero(d), half = hn::Set(d, 0.5), one = hn::Set(d, 1.0);
    const V E = m.E;
    auto whole = hn::Gt(E, one);
    V A = one;
    if (!hn::AllTrue(d, whole)) {
        V F = hn::Add(hn::Add(hn::Div(hn::Mul(hn::Sub(half, m.W), m.minor), m.major),
                              m.Z), half);
        auto far_end = hn::Ge(F, one);
        auto inner = hn::Gt(E, zero);
        auto corner = hn::Gt(F, zero);
        // The scalar kernel's branches, innermost first, as selects.
        A = hn::IfThenElseZero(inner, hn::Mul(hn::Add(F, E), half));
        auto uses_h = hn::AndNot(whole, hn::Or(far_end, hn::AndNot(inner, corner)));
        if (!hn::AllFalse(d, uses_h)) {
            V h = hn::Div(hn::Mul(half, m.major), m.minor);
            V far = hn::Sub(one, E);
            A = hn::IfThenElse(hn::AndNot(inner, corner), hn::Mul(F, hn::Mul(h, F)), A);
            V far_area = hn::IfThenElse(hn::Eq(far, zero), one,
                                        hn::Sub(one, hn::Mul(hn::Mul(h, far), far)));
            A = hn::IfThenElse(far_end, far_area, A);
        }
        A = hn::IfThenElse(whole, one, A);
    }
    return hn::IfThenElse(m.complement, hn::Sub(one, A), A);
}

template <class D, class V = hn::Vec<D>>
HWY_INLINE V FracV(D d, V x0, V y0, V a, V b, V x, V y, V u, V v,
                   V dxdu, V dxdv, V dydu, V dydv) {
    return FracTail(d, FracHead(d, x0, y0, a, b, x, y, u, v, dxdu, dxdv, dydu, dydv));
}

// Each *Block writes out[i, i + Lanes(d)).  The loops run whole vectors and
// then the remainder one element at a time with the same code on one lane.

// FracHead of the line (x0, y0, a, b) over the pixels [i, i + Lanes(d)).
template <class D, class V = hn::Vec<D>>
HWY_INLINE FracMid<D> FracPixelsHead(D d, std::size_t i, V x0, V y0, V a, V b,
                                     const Pixels &p) {
    return FracHead(d, x0, y0, a, b,
                    hn::LoadU(d, p.x + i), hn::LoadU(d, p.y + i),
                    hn::LoadU(d, p.u + i), hn::LoadU(d, p.v + i),
                    hn::LoadU(d, p.dxdu + i), hn::LoadU(d, p.dxdv + i),
                    hn::LoadU(d, p.dydu + i), hn::LoadU(d, p.dydv + i));
}

template <class D>
HWY_INLINE FracMid<D> FracLineHead(D d, std::size_t i, double x0, double y0,
                                   double a, double b, const Pixels &p) {
    return FracPixelsHead(d, i, hn::Set(d, x0), hn::Set(d, y0), hn::Set(d, a),
                          hn::Set(d, b), p);
}

template <class D>
HWY_INLINE FracMid<D> FracLinesHead(D d, std::size_t i, const double *x0,
                                    const double *y0, const double *a,
                                    const double *b, const Pixels &p) {
    return FracPixelsHead(d, i, hn::LoadU(d, x0 + i), hn::LoadU(d, y0 + i),
                          hn::LoadU(d, a + i), hn::LoadU(d, b + i), p);
}

template <class D>
HWY_INLINE void CircleBlock(D d, std::size_t i, double cx, double cy, double r,
                            const Pixels &p, double *out) {
    using V = hn::Vec<D>;
    const V vcx = hn::Set(d, cx), vcy = hn::Set(d, cy), vr = hn::Set(d, r);
    const V one = hn::Set(d, 1.0);
    V x = hn::LoadU(d, p.x + i), y = hn::LoadU(d, p.y + i);
    V dx = hn::Sub(x, vcx), dy = hn::Sub(y, vcy);
    V d2 = hn::Add(hn::Mul(dx, dx), hn::Mul(dy, dy));
    V j00 = hn::LoadU(d, p.dxdu + i), j01 = hn::LoadU(d, p.dxdv + i);
    V j10 = hn::LoadU(d, p.dydu + i), j11 = hn::LoadU(d, p.dydv + i);
    V sigma = ScaleBoundV(d, j00, j01, j10, j11);
    V inner = hn::Sub(vr, sigma);
    auto inside = hn::And(hn::Gt(vr, sigma), hn::Gt(hn::Mul(inner, inner), d2));
    V outer = hn::Add(sigma, vr);
    auto outside = hn::Gt(d2, hn::Mul(outer, outer));
    V res = hn::IfThenElseZero(inside, one);
    auto rim = hn::Not(hn::Or(inside, outside));
    // Most pixels are decided above; the tangent line and its half-plane
    // fraction (and u, v) are only for vectors with a lane on the rim.
    if (!hn::AllFalse(d, rim)) {
        V dist = hn::Sqrt(d2);
        auto on_centre = hn::Eq(dist, hn::Zero(d));
        auto centre = hn::And(on_centre, hn::Ge(vr, sigma));
        auto small = hn::And(on_centre, hn::Lt(vr, sigma));
        V x0 = hn::Add(hn::Div(hn::Mul(dx, vr), dist), vcx);
        V y0 = hn::Add(hn::Div(hn::Mul(dy, vr), dist), vcy);
        V a = hn::Div(hn::Neg(dx), dist);
        V b = hn::Div(dy, dist);
        V f = FracV(d, x0, y0, a, b, x, y, hn::LoadU(d, p.u + i),
                    hn::LoadU(d, p.v + i), j00, j01, j10, j11);
        // centred_disc of the scalar kernel, only where a lane needs it
        if (!hn::AllFalse(d, small)) {
            V det = hn::Sub(hn::Mul(j00, j11), hn::Mul(j01, j10));
            V area = hn::Div(hn::Mul(hn::Set(d, pi), hn::Mul(vr, vr)), hn::Abs(det));
            V part = hn::IfThenElse(hn::Lt(area, one), area, one);
            f = hn::IfThenElse(small, hn::IfThenElseZero(hn::Gt(vr, hn::Zero(d)), part), f);
        }
        res = hn::IfThenElse(rim, hn::IfThenElse(centre, one, f), res);
    }
    hn::StoreU(res, d, out + i);
}

template <class D>
HWY_INLINE void StrutBlock(D d, std::size_t i, const Strut &s, const Pixels &p,
                           double *out) {
    using V = hn::Vec<D>;
    const V zero = hn::Zero(d), one = hn::Set(d, 1.0);
    V x = hn::LoadU(d, p.x + i), y = hn::LoadU(d, p.y + i);
    V ex = hn::Sub(x, hn::Set(d, s.mx)), ey = hn::Sub(y, hn::Set(d, s.my));
    auto within = hn::Not(hn::Ge(hn::Add(hn::Mul(ex, ex), hn::Mul(ey, ey)),
                                 hn::Set(d, s.half_length_sq)));
    // Outside the limiting disc nothing else is read or computed.
    if (hn::AllFalse(d, within)) {
        hn::StoreU(zero, d, out + i);
        return;
    }
    V j00 = hn::LoadU(d, p.dxdu + i), j01 = hn::LoadU(d, p.dxdv + i);
    V j10 = hn::LoadU(d, p.dydu + i), j11 = hn::LoadU(d, p.dydv + i);
    V sigma = ScaleBoundV(d, j00, j01, j10, j11);
    V reach = hn::Add(sigma, sigma);
    const V x1 = hn::Set(d, s.x1), y1 = hn::Set(d, s.y1);
    const V a1 = hn::Set(d, s.a1), b1 = hn::Set(d, s.b1);
    const V x2 = hn::Set(d, s.x2), y2 = hn::Set(d, s.y2);
    const V a2 = hn::Set(d, s.a2), b2 = hn::Set(d, s.b2);
    V w1 = hn::Sub(hn::Mul(hn::Sub(y, y1), b1), hn::Mul(hn::Sub(x, x1), a1));
    V w2 = hn::Sub(hn::Mul(hn::Sub(y, y2), b2), hn::Mul(hn::Sub(x, x2), a2));
    // The scalar kernel skips w2 when the first edge is near; computing it
    // anyway changes nothing.
    auto near = hn::And(within, hn::Or(hn::Gt(reach, hn::Abs(w1)),
                                       hn::Gt(reach, hn::Abs(w2))));
    V sides = hn::Sub(hn::IfThenElseZero(hn::Lt(w1, zero), one),
                      hn::IfThenElseZero(hn::Lt(w2, zero), one));
    V res = hn::IfThenElseZero(within, sides);
    if (!hn::AllFalse(d, near)) {
        V u = hn::LoadU(d, p.u + i), v = hn::LoadU(d, p.v + i);
        V f1 = FracV(d, x1, y1, a1, b1, x, y, u, v, j00, j01, j10, j11);
        V f2 = FracV(d, x2, y2, a2, b2, x, y, u, v, j00, j01, j10, j11);
        res = hn::IfThenElse(near, hn::Sub(f1, f2), res);
    }
    hn::StoreU(res, d, out + i);
}

// Two vectors per step: their heads are straight-line code that the CPU
// overlaps, keeping the divider busy.  Then one vector, then single lanes.
template <class Head>
HWY_INLINE void FracLoop(const Head &head, double *out, std::size_t n) {
    const hn::ScalableTag<double> d;
    const hn::CappedTag<double, 1> d1;
    const std::size_t N = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + 2 * N <= n; i += 2 * N) {
        auto m0 = head(d, i);
        auto m1 = head(d, i + N);
        auto r0 = FracTail(d, m0);
        auto r1 = FracTail(d, m1);
        hn::StoreU(r0, d, out + i);
        hn::StoreU(r1, d, out + i + N);
    }
    for (; i + N <= n; i += N) hn::StoreU(FracTail(d, head(d, i)), d, out + i);
    for (; i < n; ++i) hn::StoreU(FracTail(d1, head(d1, i)), d1, out + i);
}

void FracLineLoop(double x0, double y0, double a, double b, const Pixels &p,
                  double *out, std::size_t n) {
    FracLoop([&](auto d, std::size_t i) HWY_ATTR {
        return FracLineHead(d, i, x0, y0, a, b, p);
    }, out, n);
}

void FracLinesLoop(const double *x0, const double *y0, const double *a,
                   const double *b, const Pixels &p, double *out, std::size_t n) {
    FracLoop([&](auto d, std::size_t i) HWY_ATTR {
        return FracLinesHead(d, i, x0, y0, a, b, p);
    }, out, n);
}

// Whole vectors, then the remainder one lane at a time with the same code.
template <class Block>
HWY_INLINE void BlockLoop(const Block &block, std::size_t n) {
    const hn::ScalableTag<double> d;
    const std::size_t N = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + N <= n; i += N) block(d, i);
    for (; i < n; ++i) block(hn::CappedTag<double, 1>(), i);
}

void CircleLoop(double cx, double cy, double r, const Pixels &p, double *out,
                std::size_t n) {
    BlockLoop([&](auto d, std::size_t i) HWY_ATTR { CircleBlock(d, i, cx, cy, r, p, out); }, n);
}

void StrutLoop(const Strut &s, const Pixels &p, double *out, std::size_t n) {
    BlockLoop([&](auto d, std::size_t i) HWY_ATTR { StrutBlock(d, i, s, p, out); }, n);
}

}  // namespace HWY_NAMESPACE
}  // namespace lirvek
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
