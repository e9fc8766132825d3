// Vector forms of the exact kernels, compiled once per instruction set
// (included after hwy/foreach_target.h, like kernels/vector-inl.h).  They
// repeat the scalar steps of pixel.h in the same order on whole vectors:
// for the disc and the strut only the cheap tests, the pixels those leave
// undecided going one by one through the scalar geometry; the half-plane
// whole.  So every target gives the scalar kernels' bits.

// Per-target include guard: toggled by foreach_target on each pass.
#if defined(LIRVEK_KERNELS_EXACT_VECTOR_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef LIRVEK_KERNELS_EXACT_VECTOR_INL_H_
#undef LIRVEK_KERNELS_EXACT_VECTOR_INL_H_
#else
#define LIRVEK_KERNELS_EXACT_VECTOR_INL_H_
#endif

#include <cstddef>
#include <limits>

#include <hwy/highway.h>

#include "kernels/common.h"
#include "kernels/exact/pixel.h"

HWY_BEFORE_NAMESPACE();
namespace lirvek {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Only exact operations: Add, Sub, Mul, Sqrt, Abs, Neg, ordered
// comparisons and selects.

// exact::Corners on every lane.
template <class D>
struct CornersV {
    hn::Vec<D> e1x, e1y, e2x, e2y, e1sq, e2sq, reach;
};

template <class D, class V = hn::Vec<D>>
HWY_INLINE CornersV<D> CornersOfV(D d, V dxdu, V dxdv, V dydu, V dydv) {
    const V half = hn::Set(d, 0.5);
    CornersV<D> k;
    k.e1x = hn::Mul(half, hn::Add(dxdu, dxdv)), k.e1y = hn::Mul(half, hn::Add(dydu, dydv));
    k.e2x = hn::Mul(half, hn::Sub(dxdu, dxdv)), k.e2y = hn::Mul(half, hn::Sub(dydu, dydv));
    k.e1sq = hn::Add(hn::Mul(k.e1x, k.e1x), hn::Mul(k.e1y, k.e1y));
    k.e2sq = hn::Add(hn::Mul(k.e2x, k.e2x), hn::Mul(k.e2y, k.e2y));
    k.reach = hn::Sqrt(hn::IfThenElse(hn::Gt(k.e1sq, k.e2sq), k.e1sq, k.e2sq));
    return k;
}

// The corners of the last Jacobians seen: on most frames the Jacobian is
// the same from pixel to pixel, and its square root is the costliest step
// of the cheap tests.  A reused value is the one recomputing would give.
template <class D>
struct CornersCache {
    hn::Vec<D> j00, j01, j10, j11;
    CornersV<D> corners;
    bool fixed = false;  // one Jacobian for every pixel: corners hold it, nothing is read
    explicit CornersCache(D d)
        : j00(hn::Set(d, std::numeric_limits<double>::quiet_NaN())), j01(j00), j10(j00),
          j11(j00), corners{j00, j00, j00, j00, j00, j00, j00} {}
    CornersCache(D d, const Pixels &p, bool uniform, std::size_t n) : CornersCache(d) {
        if (uniform && n > 0) {
            corners = CornersOfV(d, hn::Set(d, p.dxdu[0]), hn::Set(d, p.dxdv[0]),
                                 hn::Set(d, p.dydu[0]), hn::Set(d, p.dydv[0]));
            fixed = true;
        }
    }
    HWY_INLINE const CornersV<D> &get(D d, hn::Vec<D> a, hn::Vec<D> b, hn::Vec<D> c,
                                      hn::Vec<D> e) {
        auto same = hn::And(hn::And(hn::Eq(a, j00), hn::Eq(b, j01)),
                            hn::And(hn::Eq(c, j10), hn::Eq(e, j11)));
        if (!hn::AllTrue(d, same)) {
            j00 = a, j01 = b, j10 = c, j11 = e;
            corners = CornersOfV(d, a, b, c, e);
        }
        return corners;
    }
};

// exact::disc_quick on every lane: 1, 0 or exact::undecided; the corner
// test only for vectors that the first two leave open.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V DiscQuickV(D d, V dx, V dy, V r, const CornersV<D> &k) {
    const V zero = hn::Zero(d), one = hn::Set(d, 1.0);
    V d2 = hn::Add(hn::Mul(dx, dx), hn::Mul(dy, dy));
    V outer = hn::Add(r, k.reach);
    auto outside = hn::Gt(d2, hn::Mul(outer, outer));
    V inner = hn::Sub(r, k.reach);
    auto inside = hn::AndNot(outside, hn::And(hn::Gt(inner, zero), hn::Lt(d2, hn::Mul(inner, inner))));
    auto decided = hn::Or(outside, inside);
    if (!hn::AllTrue(d, decided)) {
        const V two = hn::Set(d, 2.0);
        V f1 = hn::Add(k.e1sq, hn::Mul(two, hn::Abs(hn::Add(hn::Mul(dx, k.e1x), hn::Mul(dy, k.e1y)))));
        V f2 = hn::Add(k.e2sq, hn::Mul(two, hn::Abs(hn::Add(hn::Mul(dx, k.e2x), hn::Mul(dy, k.e2y)))));
        auto cornered = hn::Lt(hn::Add(d2, hn::IfThenElse(hn::Gt(f1, f2), f1, f2)), hn::Mul(r, r));
        inside = hn::Or(inside, hn::AndNot(decided, cornered));
    }
    return hn::IfThenElse(inside, one, hn::IfThenElseZero(hn::Not(outside), hn::Set(d, exact::undecided)));
}

// ---- double-double steps of kernels/double_double.h (Twofold), lane by lane.

template <class V>
struct TwofoldV {
    V hi, lo;
};

template <class D, class V = hn::Vec<D>>
HWY_INLINE TwofoldV<V> TwoSumV(V a, V b) {
    V s = hn::Add(a, b);
    V bb = hn::Sub(s, a);
    return {s, hn::Add(hn::Sub(a, hn::Sub(s, bb)), hn::Sub(b, bb))};
}

template <class D, class V = hn::Vec<D>>
HWY_INLINE TwofoldV<V> QuickTwoSumV(V a, V b) {
    V s = hn::Add(a, b);
    return {s, hn::Sub(b, hn::Sub(s, a))};
}

template <class D, class V = hn::Vec<D>>
HWY_INLINE TwofoldV<V> TwoProductV(D d, V a, V b) {
    const V splitter = hn::Set(d, 134217729.0);
    V ca = hn::Mul(splitter, a), cb = hn::Mul(splitter, b);
    V ah = hn::Sub(ca, hn::Sub(ca, a)), al = hn::Sub(a, ah);
    V bh = hn::Sub(cb, hn::Sub(cb, b)), bl = hn::Sub(b, bh);
    V p = hn::Mul(a, b);
    V e = hn::Add(hn::Add(hn::Add(hn::Sub(hn::Mul(ah, bh), p), hn::Mul(ah, bl)), hn::Mul(al, bh)),
                  hn::Mul(al, bl));
    return {p, e};
}

// cross_difference: a*b - c*d to one rounding.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V CrossDifferenceV(D d, V a, V b, V c, V e) {
    TwofoldV<V> p = TwoProductV(d, a, b), q = TwoProductV(d, c, e);
    TwofoldV<V> s = TwoSumV<D>(p.hi, hn::Neg(q.hi));  // p + (-q)
    TwofoldV<V> r = QuickTwoSumV<D>(s.hi, hn::Add(s.lo, hn::Add(p.lo, hn::Neg(q.lo))));
    return hn::Add(r.hi, r.lo);
}

// exact::strut_detail::against's verdict on every lane: -1, 1 or 0.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V AgainstV(D d, const exact::Edge &e, V x, V y, V dxdu, V dxdv, V dydu, V dydv) {
    const V a = hn::Set(d, e.a), b = hn::Set(d, e.b);
    V P = CrossDifferenceV(d, a, dxdu, b, dydu);
    V Q = CrossDifferenceV(d, a, dxdv, b, dydv);
    V ta = hn::Mul(a, hn::Sub(x, hn::Set(d, e.x0)));
    V tb = hn::Mul(b, hn::Sub(y, hn::Set(d, e.y0)));
    V g = hn::Sub(ta, tb);
    V slack = hn::Mul(hn::Set(d, 0x1p-50), hn::Add(hn::Abs(ta), hn::Abs(tb)));
    V half = hn::Add(hn::Mul(hn::Set(d, 0.5), hn::Add(hn::Abs(P), hn::Abs(Q))), slack);
    return hn::IfThenElse(hn::Gt(g, half), hn::Set(d, 1.0),
                          hn::IfThenElseZero(hn::Lt(g, hn::Neg(half)), hn::Set(d, -1.0)));
}

// The lanes left at `undecided` get `rim(i)` in place, the rest are
// stored as they are; every lane's inputs are read before out is written.
template <class D, class Rim>
HWY_INLINE void StoreDecided(D d, std::size_t i, hn::Vec<D> res, const Rim &rim, double *out) {
    const auto open = hn::Eq(res, hn::Set(d, exact::undecided));
    if (hn::AllFalse(d, open)) {
        hn::StoreU(res, d, out + i);
        return;
    }
    HWY_ALIGN double lane[HWY_MAX_LANES_D(D)];
    hn::Store(res, d, lane);
    for (std::size_t k = 0; k < hn::Lanes(d); ++k)
        if (lane[k] == exact::undecided) lane[k] = rim(i + k);
    hn::StoreU(hn::Load(d, lane), d, out + i);
}

template <class D>
HWY_INLINE void ExactDiscBlock(D d, std::size_t i, double cx, double cy, double r,
                               const Pixels &p, CornersCache<D> &cache, double *out) {
    using V = hn::Vec<D>;
    V x = hn::LoadU(d, p.x + i), y = hn::LoadU(d, p.y + i);
    V dx = hn::Sub(x, hn::Set(d, cx)), dy = hn::Sub(y, hn::Set(d, cy));
    const CornersV<D> &k =
        cache.fixed ? cache.corners
                    : cache.get(d, hn::LoadU(d, p.dxdu + i), hn::LoadU(d, p.dxdv + i),
                                hn::LoadU(d, p.dydu + i), hn::LoadU(d, p.dydv + i));
    V res = DiscQuickV(d, dx, dy, hn::Set(d, r), k);
    StoreDecided(d, i, res, [&](std::size_t k) {
        return exact::disc_rim(get(p.x, k), get(p.y, k), get(p.dxdu, k), get(p.dxdv, k),
                               get(p.dydu, k), get(p.dydv, k), cx, cy, r);
    }, out);
}

template <class D>
HWY_INLINE void ExactStrutBlock(D d, std::size_t i, const exact::Band &band,
                                const Pixels &p, CornersCache<D> &cache, double *out) {
    using V = hn::Vec<D>;
    const V zero = hn::Zero(d), one = hn::Set(d, 1.0), open = hn::Set(d, exact::undecided);
    V x = hn::LoadU(d, p.x + i), y = hn::LoadU(d, p.y + i);
    V j00 = hn::LoadU(d, p.dxdu + i), j01 = hn::LoadU(d, p.dxdv + i);
    V j10 = hn::LoadU(d, p.dydu + i), j11 = hn::LoadU(d, p.dydv + i);
    const CornersV<D> &k = cache.fixed ? cache.corners : cache.get(d, j00, j01, j10, j11);
    V ex = hn::Sub(x, hn::Set(d, band.mx)), ey = hn::Sub(y, hn::Set(d, band.my));
    V limit = DiscQuickV(d, ex, ey, hn::Set(d, band.half_length), k);
    V one_side = AgainstV(d, band.first, x, y, j00, j01, j10, j11);
    V two_side = AgainstV(d, band.second, x, y, j00, j01, j10, j11);
    // exact::strut_1's early returns, in its order.
    auto none = hn::Or(hn::Eq(limit, zero),
                       hn::Or(hn::Lt(one_side, zero), hn::Gt(two_side, zero)));
    auto whole = hn::And(hn::And(hn::Gt(one_side, zero), hn::Lt(two_side, zero)),
                         hn::Eq(limit, one));
    V res = hn::IfThenElse(none, zero, hn::IfThenElse(whole, one, open));
    StoreDecided(d, i, res, [&](std::size_t k) {
        return exact::strut_1(band, get(p.x, k), get(p.y, k), get(p.dxdu, k),
                              get(p.dxdv, k), get(p.dydu, k), get(p.dydv, k));
    }, out);
}

// ---- half-plane: every step of pixel.h's side_value and square_fraction,
// branches as selects.

// exact::side_value
template <class D, class V = hn::Vec<D>>
HWY_INLINE V SideValueV(D d, V x, V y, V x0, V y0, V a, V b) {
    TwofoldV<V> ex = TwoSumV<D>(x, hn::Neg(x0)), ey = TwoSumV<D>(y, hn::Neg(y0));
    TwofoldV<V> pa = TwoProductV(d, a, ex.hi), pb = TwoProductV(d, b, ey.hi);
    TwofoldV<V> s = TwoSumV<D>(pa.hi, hn::Mul(a, ex.lo));   // pa + a*ex.lo
    pa = QuickTwoSumV<D>(s.hi, hn::Add(s.lo, pa.lo));
    s = TwoSumV<D>(pb.hi, hn::Mul(b, ey.lo));                // pb + b*ey.lo
    pb = QuickTwoSumV<D>(s.hi, hn::Add(s.lo, pb.lo));
    s = TwoSumV<D>(pa.hi, hn::Neg(pb.hi));                   // pa - pb
    TwofoldV<V> g = QuickTwoSumV<D>(s.hi, hn::Add(s.lo, hn::Add(pa.lo, hn::Neg(pb.lo))));
    return hn::Add(g.hi, g.lo);
}

// exact::square_fraction
template <class D, class V = hn::Vec<D>>
HWY_INLINE V SquareFractionV(D d, V g, V P, V Q) {
    const V zero = hn::Zero(d), one = hn::Set(d, 1.0), half = hn::Set(d, 0.5);
    V p0 = hn::Abs(P), q0 = hn::Abs(Q);
    auto swap = hn::Lt(p0, q0);
    V p = hn::IfThenElse(swap, q0, p0), q = hn::IfThenElse(swap, p0, q0);
    V total = hn::Add(p, q);
    V z = hn::Div(g, total);
    V pn = hn::Div(p, total), qn = hn::Div(q, total);
    V knee = hn::Mul(half, hn::Sub(pn, qn));
    V twice = hn::Mul(hn::Mul(hn::Set(d, 2.0), pn), qn);
    V e_lo = hn::Add(z, half), e_hi = hn::Sub(half, z);
    V res = hn::Add(half, hn::Div(z, pn));
    res = hn::IfThenElse(hn::Gt(z, knee), hn::Sub(one, hn::Div(hn::Mul(e_hi, e_hi), twice)), res);
    res = hn::IfThenElse(hn::Lt(z, hn::Neg(knee)), hn::Div(hn::Mul(e_lo, e_lo), twice), res);
    res = hn::IfThenElse(hn::Ge(z, half), one, res);
    res = hn::IfThenElse(hn::Le(z, hn::Neg(half)), zero, res);
    return hn::IfThenElse(hn::Not(hn::Gt(total, zero)), hn::IfThenElseZero(hn::Gt(g, zero), one),
                          res);
}

template <class D, class V = hn::Vec<D>>
HWY_INLINE V HalfPlaneV(D d, V x0, V y0, V a, V b, V x, V y, V dxdu, V dxdv, V dydu, V dydv) {
    V P = CrossDifferenceV(d, a, dxdu, b, dydu);
    V Q = CrossDifferenceV(d, a, dxdv, b, dydv);
    return SquareFractionV(d, SideValueV(d, x, y, x0, y0, a, b), P, Q);
}

// Whole vectors, then the remainder one lane at a time with the same code.
// `uniform`: every pixel has the first one's Jacobian.
template <class Block>
HWY_INLINE void ExactBlockLoop(const Block &block, const Pixels &p, bool uniform, std::size_t n) {
    const hn::ScalableTag<double> d;
    const hn::CappedTag<double, 1> d1;
    const std::size_t N = hn::Lanes(d);
    CornersCache<hn::ScalableTag<double>> cache(d, p, uniform, n);
    CornersCache<hn::CappedTag<double, 1>> cache1(d1, p, uniform, n);
    std::size_t i = 0;
    for (; i + N <= n; i += N) block(d, i, cache);
    for (; i < n; ++i) block(d1, i, cache1);
}

void ExactDiscLoop(double cx, double cy, double r, const Pixels &p, bool uniform, double *out,
                   std::size_t n) {
    ExactBlockLoop([&](auto d, std::size_t i, auto &cache) HWY_ATTR {
        ExactDiscBlock(d, i, cx, cy, r, p, cache, out);
    }, p, uniform, n);
}

// lines: null for one line (x0, y0, a, b), else per-pixel arrays of them.
void ExactHalfPlaneLoop(const exact::Edge &line, const double *const *lines, const Pixels &p,
                        double *out, std::size_t n) {
    auto block = [&](auto d, std::size_t i) HWY_ATTR {
        using V = hn::Vec<decltype(d)>;
        V x0, y0, a, b;
        if (lines) {
            x0 = hn::LoadU(d, lines[0] + i), y0 = hn::LoadU(d, lines[1] + i);
            a = hn::LoadU(d, lines[2] + i), b = hn::LoadU(d, lines[3] + i);
        } else {
            x0 = hn::Set(d, line.x0), y0 = hn::Set(d, line.y0);
            a = hn::Set(d, line.a), b = hn::Set(d, line.b);
        }
        V f = HalfPlaneV(d, x0, y0, a, b, hn::LoadU(d, p.x + i), hn::LoadU(d, p.y + i),
                         hn::LoadU(d, p.dxdu + i), hn::LoadU(d, p.dxdv + i),
                         hn::LoadU(d, p.dydu + i), hn::LoadU(d, p.dydv + i));
        hn::StoreU(f, d, out + i);
    };
    const hn::ScalableTag<double> d;
    const std::size_t N = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + N <= n; i += N) block(d, i);
    for (; i < n; ++i) block(hn::CappedTag<double, 1>(), i);
}

void ExactStrutLoop(const exact::Band &band, const Pixels &p, bool uniform, double *out,
                    std::size_t n) {
    ExactBlockLoop([&](auto d, std::size_t i, auto &cache) HWY_ATTR {
        ExactStrutBlock(d, i, band, p, cache, out);
    }, p, uniform, n);
}

}  // namespace HWY_NAMESPACE
}  // namespace lirvek
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
