// _lirvek: closed-form pixel coverage and polygon masks.
//
// Every floating-point step below is one binary64 operation in the order
// written: the build forbids contraction into fused multiply-adds and any
// value-changing optimisation, so results are reproducible to the bit.
//
// With Highway (LIRVEK_HAVE_HWY) this file is compiled once per instruction
// set: the vector array forms come first, re-included per target by
// foreach_target; the scalar kernels, the dispatch and the module table are
// compiled once (HWY_ONCE).  The vector forms perform the scalar kernels'
// operations in the same order on whole vectors, with branches turned into
// masked selects, so every target gives the scalar kernels' bits.

#include "kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#if LIRVEK_HAVE_HWY
#ifndef LIRVEK_SHARED_TYPES  // once, not per target: the dispatch tables share them
#define LIRVEK_SHARED_TYPES
namespace lirvek {
// The eight per-pixel arrays every coverage kernel reads.
struct Pixels {
    const double *x, *y, *u, *v, *dxdu, *dxdv, *dydu, *dydv;
};
// A strut with its limiting disc's centre and squared radius.
struct Strut {
    double mx, my, half_length_sq, x1, y1, a1, b1, x2, y2, a2, b2;
};
}  // namespace lirvek
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "lirvek.cpp"
// The later AVX-512 variants add nothing for binary64 arithmetic; SSSE3
// nothing over SSE2.
#define HWY_DISABLED_TARGETS \
    (HWY_SSSE3 | HWY_AVX3_DL | HWY_AVX3_ZEN4 | HWY_AVX3_SPR | HWY_AVX10_2)
#include <hwy/foreach_target.h>  // re-includes this file once per target
#include <hwy/highway.h>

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

template <class D>
HWY_INLINE FracMid<D> FracLineHead(D d, std::size_t i, double x0, double y0,
                                   double a, double b, const Pixels &p) {
    return FracHead(d, hn::Set(d, x0), hn::Set(d, y0), hn::Set(d, a), hn::Set(d, b),
                    hn::LoadU(d, p.x + i), hn::LoadU(d, p.y + i),
                    hn::LoadU(d, p.u + i), hn::LoadU(d, p.v + i),
                    hn::LoadU(d, p.dxdu + i), hn::LoadU(d, p.dxdv + i),
                    hn::LoadU(d, p.dydu + i), hn::LoadU(d, p.dydv + i));
}

template <class D>
HWY_INLINE FracMid<D> FracLinesHead(D d, std::size_t i, const double *x0,
                                    const double *y0, const double *a,
                                    const double *b, const Pixels &p) {
    return FracHead(d, hn::LoadU(d, x0 + i), hn::LoadU(d, y0 + i),
                    hn::LoadU(d, a + i), hn::LoadU(d, b + i),
                    hn::LoadU(d, p.x + i), hn::LoadU(d, p.y + i),
                    hn::LoadU(d, p.u + i), hn::LoadU(d, p.v + i),
                    hn::LoadU(d, p.dxdu + i), hn::LoadU(d, p.dxdv + i),
                    hn::LoadU(d, p.dydu + i), hn::LoadU(d, p.dydv + i));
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
        auto centre = hn::And(hn::Eq(dist, hn::Zero(d)), hn::Ge(vr, sigma));
        V x0 = hn::Add(hn::Div(hn::Mul(dx, vr), dist), vcx);
        V y0 = hn::Add(hn::Div(hn::Mul(dy, vr), dist), vcy);
        V a = hn::Div(hn::Neg(dx), dist);
        V b = hn::Div(dy, dist);
        V f = FracV(d, x0, y0, a, b, x, y, hn::LoadU(d, p.u + i),
                    hn::LoadU(d, p.v + i), j00, j01, j10, j11);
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

void CircleLoop(double cx, double cy, double r, const Pixels &p, double *out,
                std::size_t n) {
    const hn::ScalableTag<double> d;
    const std::size_t N = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + N <= n; i += N) CircleBlock(d, i, cx, cy, r, p, out);
    for (; i < n; ++i) CircleBlock(hn::CappedTag<double, 1>(), i, cx, cy, r, p, out);
}

void StrutLoop(const Strut &s, const Pixels &p, double *out, std::size_t n) {
    const hn::ScalableTag<double> d;
    const std::size_t N = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + N <= n; i += N) StrutBlock(d, i, s, p, out);
    for (; i < n; ++i) StrutBlock(hn::CappedTag<double, 1>(), i, s, p, out);
}

}  // namespace HWY_NAMESPACE
}  // namespace lirvek
HWY_AFTER_NAMESPACE();
#endif  // LIRVEK_HAVE_HWY

#if !LIRVEK_HAVE_HWY || HWY_ONCE

namespace {

inline const double *darr(std::size_t address) {
    return reinterpret_cast<const double *>(static_cast<std::uintptr_t>(address));
}
inline double *dout(std::size_t address) {
    return reinterpret_cast<double *>(static_cast<std::uintptr_t>(address));
}

// A float array need not be 8-byte aligned (element i is at address + 8i),
// so the scalar loops move elements by memcpy: a misaligned double access
// is undefined behaviour.
inline double get(const double *p, std::size_t i) {
    double d;
    std::memcpy(&d, reinterpret_cast<const unsigned char *>(p) + i * sizeof d, sizeof d);
    return d;
}
inline void put(double *p, std::size_t i, double d) {
    std::memcpy(reinterpret_cast<unsigned char *>(p) + i * sizeof d, &d, sizeof d);
}

// Largest singular value of the Jacobian: every point of the pixel lies
// within it of the pixel centre.
inline double scale_bound(double dxdu, double dxdv, double dydu, double dydv) {
    double s1 = dxdu + dydv, s2 = dxdv - dydu;
    double d1 = dxdu - dydv, d2 = dxdv + dydu;
    return 0.5 * (std::sqrt(s1 * s1 + s2 * s2) + std::sqrt(d1 * d1 + d2 * d2));
}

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

}  // namespace

// ---- dispatch --------------------------------------------------------------
// The target is chosen at the first call of an array form and kept for the
// life of the process: LIRVEK_TARGET names it (see kernels.h).

#if LIRVEK_HAVE_HWY
namespace lirvek {
HWY_EXPORT(FracLineLoop);
HWY_EXPORT(FracLinesLoop);
HWY_EXPORT(CircleLoop);
HWY_EXPORT(StrutLoop);
}  // namespace lirvek

namespace {

struct Choice {
    int64_t target;  // a Highway target bit, or 0 for the scalar loops
    std::size_t index;  // its entry in the dispatch tables
    char name[24];
};

// Lower-case copy; a name too long for the room matches nothing.
void target_name_copy(const char *src, char *name, std::size_t room) {
    std::size_t k = 0;
    for (; src[k] && k + 1 < room; ++k)
        name[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(src[k])));
    if (src[k]) name[0] = '?', k = 1;
    name[k] = 0;
}

// Highway's name for a target, lower case; AVX3 is AVX-512.
void target_name(int64_t target, char *name, std::size_t room) {
    const char *src = target ? hwy::TargetName(target) : "scalar";
#if HWY_ARCH_X86
    if (target == HWY_AVX3) src = "avx512";
#endif
    target_name_copy(src, name, room);
}

Choice choose() {
    // Compiled targets that this CPU runs; a lower bit is a better target.
    const int64_t usable = hwy::SupportedTargets() & HWY_TARGETS;
    int64_t floor = 1;  // any target
    const char *env = std::getenv("LIRVEK_TARGET");
    char want[24] = "";
    if (env) target_name_copy(env, want, sizeof want);
    if (*want && std::strcmp(want, "best") != 0) {
        floor = 0;  // unknown names get the scalar loops
        char name[24];
        for (int64_t bits = HWY_TARGETS; bits; bits &= bits - 1) {
            int64_t t = bits & -bits;
            target_name(t, name, sizeof name);
            if (std::strcmp(want, name) == 0) floor = t;
        }
#if HWY_ARCH_X86
        if (std::strcmp(want, "avx3") == 0) floor = HWY_AVX3;
#endif
    }
    // The best usable target no better than the one asked for.
    int64_t pick = floor ? usable & ~(floor - 1) : 0;
    Choice c{};
    c.target = pick & -pick;
    if (c.target) {
        hwy::ChosenTarget chosen;
        chosen.Update(c.target);
        c.index = chosen.GetIndex();
    }
    target_name(c.target, c.name, sizeof c.name);
    const char *report = std::getenv("LIRVEK_TARGET_REPORT");
    if (report && *report) std::fprintf(stderr, "lirvek: target %s\n", c.name);
    return c;
}

const Choice &choice() {
    static const Choice c = choose();
    return c;
}

}  // namespace

const char *simd_target() { return choice().name; }

#define LIRVEK_VECTOR(table) \
    (choice().target ? HWY_DISPATCH_TABLE(table)[choice().index] : nullptr)

#else  // no Highway: always the scalar loops

const char *simd_target() {
    static const bool reported = [] {
        const char *report = std::getenv("LIRVEK_TARGET_REPORT");
        if (report && *report) std::fprintf(stderr, "lirvek: target scalar\n");
        return true;
    }();
    (void)reported;
    return "scalar";
}

#endif  // LIRVEK_HAVE_HWY

// ---- half-plane ------------------------------------------------------------

double pixel_frac_1(double x0, double y0, double a, double b,
                    double x, double y, double u, double v,
                    double dxdu, double dxdv, double dydu, double dydv) {
    double ox = x0 - x;
    double oy = y0 - y;
    // Line normal in pixel offsets (s, t): covered where P*(s-U) - Q*(t-V) > 0.
    double P = a * dxdu - b * dydu;
    double Q = b * dydv - a * dxdv;
    double N = std::sqrt(P * P + Q * Q);
    double p = P / N;
    double q = Q / N;
    // Anchor in pixel offsets: the inverse Jacobian applied to (ox, oy).  The
    // pixel coordinate is added and taken off again, so the anchor carries
    // the rounding of its own pixel coordinate.
    double D = dxdu * dydv - dxdv * dydu;
    double U = (u + ((dydv / D) * ox - (dxdv / D) * oy)) - u;
    double V = (v + ((dxdu / D) * oy - (dydu / D) * ox)) - v;

    // The low side of the line is the uncovered one until a mirror or the
    // exchange of s and t swaps the sides.  Mirror the pixel until both
    // normal components are non-negative.
    bool complement = true;
    if (q < 0) { q = -q; U = -U; complement = !complement; }
    if (p < 0) { p = -p; V = -V; complement = !complement; }

    // The line crosses the two edges across the major component; W is the
    // anchor's offset across them, Z its offset along them.
    double major, minor, W, Z;
    if (p > q) {
        major = p; minor = q; W = V; Z = U;
    } else {  // also when p or q is NaN
        major = q; minor = p; W = U; Z = V;
        complement = !complement;
    }

    // E, F: where the line meets the edges at -1/2 and +1/2, as positions
    // 0..1 along them.  A is the area on the low side (towards position 0).
    double E = ((-0.5 - W) * minor) / major + Z + 0.5;
    double A;
    if (E > 1) {
        A = 1;  // the whole pixel is on the low side
    } else {
        double F = ((0.5 - W) * minor) / major + Z + 0.5;
        double h = (0.5 * major) / minor;  // slope factor, infinite for minor = 0
        if (F >= 1) {
            // Pixel less the triangle beyond the line at the far end.  When
            // the line runs along the far edge (E = 1) nothing is cut off,
            // and h may be infinite, so the area is taken as exactly 1.
            double far = 1 - E;
            A = (far == 0) ? 1.0 : 1 - (h * far) * far;
        } else if (E > 0) {
            A = (F + E) * 0.5;  // trapezoid: both crossings inside
        } else if (F > 0) {
            A = F * (h * F);  // triangle at the near corner
        } else {
            A = 0;
        }
    }
    return complement ? 1 - A : A;
}

void pixel_frac(double x0, double y0, double a, double b,
                std::size_t x, std::size_t y, std::size_t u, std::size_t v,
                std::size_t dxdu, std::size_t dxdv, std::size_t dydu,
                std::size_t dydv, std::size_t out, std::size_t n) {
    const double *X = darr(x), *Y = darr(y), *Uc = darr(u), *Vc = darr(v);
    const double *J00 = darr(dxdu), *J01 = darr(dxdv), *J10 = darr(dydu),
                 *J11 = darr(dydv);
    double *O = dout(out);
#if LIRVEK_HAVE_HWY
    if (auto loop = LIRVEK_VECTOR(lirvek::FracLineLoop);
        loop && !partial_overlap(O, n, {X, Y, Uc, Vc, J00, J01, J10, J11})) {
        loop(x0, y0, a, b, {X, Y, Uc, Vc, J00, J01, J10, J11}, O, n);
        return;
    }
#else
    (void)simd_target();  // reports the scalar loops when asked
#endif
    for (std::size_t i = 0; i < n; ++i)
        put(O, i, pixel_frac_1(x0, y0, a, b, get(X, i), get(Y, i), get(Uc, i), get(Vc, i),
                               get(J00, i), get(J01, i), get(J10, i), get(J11, i)));
}

void pixel_frac(std::size_t x0, std::size_t y0, std::size_t a, std::size_t b,
                std::size_t x, std::size_t y, std::size_t u, std::size_t v,
                std::size_t dxdu, std::size_t dxdv, std::size_t dydu,
                std::size_t dydv, std::size_t out, std::size_t n) {
    const double *X0 = darr(x0), *Y0 = darr(y0), *A = darr(a), *B = darr(b);
    const double *X = darr(x), *Y = darr(y), *Uc = darr(u), *Vc = darr(v);
    const double *J00 = darr(dxdu), *J01 = darr(dxdv), *J10 = darr(dydu),
                 *J11 = darr(dydv);
    double *O = dout(out);
#if LIRVEK_HAVE_HWY
    if (auto loop = LIRVEK_VECTOR(lirvek::FracLinesLoop);
        loop && !partial_overlap(O, n, {X0, Y0, A, B, X, Y, Uc, Vc, J00, J01, J10, J11})) {
        loop(X0, Y0, A, B, {X, Y, Uc, Vc, J00, J01, J10, J11}, O, n);
        return;
    }
#else
    (void)simd_target();  // reports the scalar loops when asked
#endif
    for (std::size_t i = 0; i < n; ++i)
        put(O, i, pixel_frac_1(get(X0, i), get(Y0, i), get(A, i), get(B, i),
                               get(X, i), get(Y, i), get(Uc, i), get(Vc, i),
                               get(J00, i), get(J01, i), get(J10, i), get(J11, i)));
}

// ---- disc ------------------------------------------------------------------

double enclosed_circle_1(double u, double v, double x, double y,
                         double cx, double cy, double r,
                         double dxdu, double dxdv, double dydu, double dydv) {
    double dx = x - cx;
    double dy = y - cy;
    double d2 = dx * dx + dy * dy;
    double sigma = scale_bound(dxdu, dxdv, dydu, dydv);

    // Wholly inside: the pixel's bounding circle fits in the disc.  Only a
    // disc larger than that circle can hold it.
    double inner = r - sigma;
    if (r > sigma && inner * inner > d2) return 1;
    // Wholly outside: the bounding circle misses the disc.
    double outer = sigma + r;
    if (d2 > outer * outer) return 0;

    // Rim: replace the circle by its tangent at the rim point nearest to
    // the pixel centre, covered on the disc centre's side.
    double d = std::sqrt(d2);
    // Pixel centre on the disc centre: no tangent direction, but a disc at
    // least as large as the bounding circle covers the whole pixel.
    if (d == 0 && r >= sigma) return 1;
    double x0 = (dx * r) / d + cx;
    double y0 = (dy * r) / d + cy;
    double a = (-dx) / d;
    double b = dy / d;
    return pixel_frac_1(x0, y0, a, b, x, y, u, v, dxdu, dxdv, dydu, dydv);
}

void enclosed_circle(std::size_t u, std::size_t v, std::size_t x, std::size_t y,
                     double cx, double cy, double r,
                     std::size_t dxdu, std::size_t dxdv, std::size_t dydu,
                     std::size_t dydv, std::size_t out, std::size_t n) {
    const double *Uc = darr(u), *Vc = darr(v), *X = darr(x), *Y = darr(y);
    const double *J00 = darr(dxdu), *J01 = darr(dxdv), *J10 = darr(dydu),
                 *J11 = darr(dydv);
    double *O = dout(out);
#if LIRVEK_HAVE_HWY
    if (auto loop = LIRVEK_VECTOR(lirvek::CircleLoop);
        loop && !partial_overlap(O, n, {Uc, Vc, X, Y, J00, J01, J10, J11})) {
        loop(cx, cy, r, {X, Y, Uc, Vc, J00, J01, J10, J11}, O, n);
        return;
    }
#else
    (void)simd_target();  // reports the scalar loops when asked
#endif
    for (std::size_t i = 0; i < n; ++i)
        put(O, i, enclosed_circle_1(get(Uc, i), get(Vc, i), get(X, i), get(Y, i), cx, cy, r,
                                    get(J00, i), get(J01, i), get(J10, i), get(J11, i)));
}

// ---- strut -----------------------------------------------------------------

namespace {

// Strut coverage with the limiting disc's centre and squared radius given.
inline double strut_at(double u, double v, double x, double y,
                       double mx, double my, double half_length_sq,
                       double x1, double y1, double a1, double b1,
                       double x2, double y2, double a2, double b2,
                       double dxdu, double dxdv, double dydu, double dydv) {
    // Limiting disc: only the pixel centre is tested, without a root.
    double ex = x - mx, ey = y - my;
    if (ex * ex + ey * ey >= half_length_sq) return 0;

    double sigma = scale_bound(dxdu, dxdv, dydu, dydv);
    double reach = sigma + sigma;
    // w = minus the edge's side value at the pixel centre; a pixel farther
    // than 2 sigma from both edges lies wholly on one side of each.
    double w1 = (y - y1) * b1 - (x - x1) * a1;
    if (!(reach > std::fabs(w1))) {
        double w2 = (y - y2) * b2 - (x - x2) * a2;
        if (!(reach > std::fabs(w2)))
            return double(w1 < 0) - double(w2 < 0);
    }
    double f1 = pixel_frac_1(x1, y1, a1, b1, x, y, u, v, dxdu, dxdv, dydu, dydv);
    double f2 = pixel_frac_1(x2, y2, a2, b2, x, y, u, v, dxdu, dxdv, dydu, dydv);
    return f1 - f2;
}

inline double half_sq(double length) {
    double half = 0.5 * length;
    return half * half;
}

}  // namespace

double enclosed_strut_1(double u, double v, double x, double y, double length,
                        double x1, double y1, double a1, double b1,
                        double x2, double y2, double a2, double b2,
                        double dxdu, double dxdv, double dydu, double dydv) {
    return strut_at(u, v, x, y, 0.5 * (x1 + x2), 0.5 * (y1 + y2), half_sq(length),
                    x1, y1, a1, b1, x2, y2, a2, b2, dxdu, dxdv, dydu, dydv);
}

void enclosed_strut(std::size_t u, std::size_t v, std::size_t x, std::size_t y,
                    double length, double x1, double y1, double a1, double b1,
                    double x2, double y2, double a2, double b2,
                    std::size_t dxdu, std::size_t dxdv, std::size_t dydu,
                    std::size_t dydv, std::size_t out, std::size_t n) {
    const double *Uc = darr(u), *Vc = darr(v), *X = darr(x), *Y = darr(y);
    const double *J00 = darr(dxdu), *J01 = darr(dxdv), *J10 = darr(dydu),
                 *J11 = darr(dydv);
    double *O = dout(out);
    double mx = 0.5 * (x1 + x2), my = 0.5 * (y1 + y2), hl2 = half_sq(length);
#if LIRVEK_HAVE_HWY
    if (auto loop = LIRVEK_VECTOR(lirvek::StrutLoop);
        loop && !partial_overlap(O, n, {Uc, Vc, X, Y, J00, J01, J10, J11})) {
        loop({mx, my, hl2, x1, y1, a1, b1, x2, y2, a2, b2},
             {X, Y, Uc, Vc, J00, J01, J10, J11}, O, n);
        return;
    }
#else
    (void)simd_target();  // reports the scalar loops when asked
#endif
    for (std::size_t i = 0; i < n; ++i)
        put(O, i, strut_at(get(Uc, i), get(Vc, i), get(X, i), get(Y, i), mx, my, hl2,
                           x1, y1, a1, b1, x2, y2, a2, b2,
                           get(J00, i), get(J01, i), get(J10, i), get(J11, i)));
}

// ---- polygon mask ----------------------------------------------------------

namespace {

// Edge e (1..n) runs from vertex e-1 to vertex e mod n, so the closing edge
// (n-1 -> 0) comes last; lo and hi are its lower and upper y, with lo < hi
// unless it is flat or has a NaN y.
struct PathEdge {
    double xp, yp, xc, yc, lo, hi;
};

inline PathEdge path_edge(const double *PX, const double *PY, std::size_t n,
                          std::size_t e) {
    std::size_t c = (e == n) ? 0 : e;
    PathEdge g{PX[e - 1], PY[e - 1], PX[c], PY[c], 0, 0};
    g.lo = (g.yp < g.yc) ? g.yp : g.yc;
    g.hi = (g.yp < g.yc) ? g.yc : g.yp;
    return g;
}

// Row y's crossings, kept sorted as they arrive: every edge in path order,
// each crossing at its lower-bound position by halving (a NaN goes first).
void scan_in_path_order(const double *PX, const double *PY, std::size_t n,
                        double y, std::vector<double> &xs) {
    xs.clear();
    for (std::size_t e = 1; e <= n; ++e) {
        const PathEdge g = path_edge(PX, PY, n, e);
        // Half-open in y: strictly above the lower end, up to and
        // including the upper end; flat and NaN edges never cross.
        if (!(g.lo < y && y <= g.hi)) continue;
        double cross = ((y - g.yp) * (g.xc - g.xp)) / (g.yc - g.yp) + g.xp;
        std::size_t first = 0, len = xs.size();
        while (len > 0) {
            std::size_t half = len / 2;
            if (cross > xs[first + half]) {
                first += half + 1;
                len -= half + 1;
            } else {
                len = half;
            }
        }
        if (xs.size() == xs.capacity()) xs.reserve(2 * xs.capacity());
        xs.insert(xs.begin() + static_cast<std::ptrdiff_t>(first), cross);
    }
}

// Column walk: each column passes the crossings strictly left of its point
// and takes the parity so far.  Once the last crossing is passed, the rest
// of the row repeats the flag.
void walk_columns(const double *GX, std::size_t nx, const std::vector<double> &xs,
                  unsigned char *row) {
    unsigned char inside = 0;
    std::size_t cursor = 0, m = xs.size(), k = 0;
    for (; k < nx && cursor < m; ++k) {
        while (cursor < m && GX[k] > xs[cursor]) {
            inside ^= 1;
            ++cursor;
        }
        row[k] = inside;
    }
    if (k < nx) std::memset(row + k, inside, nx - k);
}

// Bytes [p, p + len) set to v; runs between crossings are mostly short,
// where a call of memset costs more than the stores.
inline void fill(unsigned char *p, unsigned char v, std::size_t len) {
    if (len >= 64) {
        std::memset(p, v, len);
        return;
    }
    const std::uint64_t w = v * std::uint64_t(0x0101010101010101);
    if (len >= 8) {
        for (std::size_t k = 0; k + 8 <= len; k += 8) std::memcpy(p + k, &w, 8);
        std::memcpy(p + len - 8, &w, 8);  // the tail, overlapping
        return;
    }
    for (std::size_t k = 0; k < len; ++k) p[k] = v;
}

// Columns laid out for the block fills: ascending without NaN, with a
// guess of where a value falls for evenly spaced columns.
struct Columns {
    const double *x;
    std::size_t n;
    double x0, scale;  // scale 0: no guess
};

// The first column from k on whose x exceeds c.  The guess only saves the
// search: comparisons with the columns decide.
std::size_t first_above(const Columns &g, std::size_t k, double c) {
    const double *X = g.x;
    const std::size_t nx = g.n;
    double t = (c - g.x0) * g.scale + 1;
    std::size_t at = k;
    if (t > double(k)) at = t < double(nx) ? static_cast<std::size_t>(t) : nx;
    if (at < nx && !(X[at] > c)) {  // it lies after the guess
        ++at;
        if (at < nx && !(X[at] > c))
            at = static_cast<std::size_t>(std::upper_bound(X + at + 1, X + nx, c) - X);
    } else if (at > k && !(X[at - 1] <= c)) {  // before it
        --at;
        if (at > k && !(X[at - 1] <= c))
            at = static_cast<std::size_t>(std::upper_bound(X + k, X + at - 1, c) - X);
    }
    return at;
}

// The walk's bytes when the columns ascend and no crossing is NaN: the
// columns past crossing c are those from the first with x greater than it,
// so each run between crossings is one block fill.
void fill_runs(const Columns &g, const std::vector<double> &xs, unsigned char *row) {
    unsigned char inside = 0;
    std::size_t k = 0;
    for (double c : xs) {
        std::size_t to = first_above(g, k, c);
        fill(row + k, inside, to - k);
        k = to;
        inside ^= 1;
    }
    fill(row + k, inside, g.n - k);
}

// The walk's bytes for ascending columns without NaN crossings, by
// counting instead of sorting: column k's byte is the parity of the
// crossings below its x, so each crossing flips the byte of the first
// column above it (on a row of zeros) and spread_flips runs an XOR along
// the flipped span of the row.  With many crossings this beats one short
// fill per run.  The column flipped is returned (nx for none).
inline std::size_t flip_at(const Columns &g, double c, unsigned char *row) {
    const double *X = g.x;
    const std::size_t nx = g.n;
    // The guess, kept when the columns either side confirm it.
    double t = (c - g.x0) * g.scale + 1;
    std::size_t k = t > 0 ? (t < double(nx) ? static_cast<std::size_t>(t) : nx) : 0;
    if ((k < nx && !(X[k] > c)) || (k > 0 && !(X[k - 1] <= c))) k = first_above(g, 0, c);
    if (k < nx) row[k] ^= 1;
    return k;
}

// Flips lie in columns first..last; the bytes before are 0 and those after
// repeat the last.
void spread_flips(unsigned char *row, std::size_t nx, std::size_t first,
                  std::size_t last) {
    if (first >= nx) return;
    std::size_t k = first - first % 8;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Eight bytes at a time.  Each byte is 0 or 1, so multiplying a word
    // by 0x0101...01 puts in byte i the sum of bytes 0..i (at most 8, no
    // carry between bytes); its low bit is the running XOR, to which the
    // parity of the earlier words is added.
    const std::uint64_t ones = 0x0101010101010101;
    std::uint64_t parity = 0;
    for (; k + 8 <= nx && k <= last; k += 8) {
        std::uint64_t w;
        std::memcpy(&w, row + k, 8);
        std::uint64_t sums = w * ones;
        std::uint64_t out = (sums + parity * ones) & ones;
        parity ^= (sums >> 56) & 1;
        std::memcpy(row + k, &out, 8);
    }
    unsigned char inside = static_cast<unsigned char>(parity);
#else
    unsigned char inside = 0;
#endif
    for (; k < nx && k <= last; ++k) row[k] = inside ^= row[k];
    if (k < nx) std::memset(row + k, inside, nx - k);
}

// An edge that crosses some row, in path direction: it crosses row y when
// lo < y <= hi, at ((y - yp) * dx) / dy + xp.
struct Edge {
    double lo, hi, xp, yp, dx, dy;
};

// An edge spanning the current row, with its crossing.
struct Hit {
    double x;
    std::size_t edge;
};

// Insertion sort, linear on a nearly sorted list; a list far from sorted
// goes to std::sort instead.
void sort_hits(std::vector<Hit> &hits) {
    std::size_t budget = 4 * hits.size() + 16;
    for (std::size_t a = 1; a < hits.size(); ++a) {
        Hit h = hits[a];
        std::size_t b = a;
        for (; b > 0 && hits[b - 1].x > h.x; --b) hits[b] = hits[b - 1];
        hits[b] = h;
        if ((budget -= std::min(budget, a - b)) == 0) {
            std::sort(hits.begin(), hits.end(),
                      [](const Hit &p, const Hit &q) { return p.x < q.x; });
            return;
        }
    }
}

// The scan reads its arrays through double pointers, so an array that is
// not 8-byte aligned is first copied to aligned storage.
const double *aligned(std::size_t address, std::size_t n, std::vector<double> &copy) {
    if (address % alignof(double) == 0) return darr(address);
    copy.resize(n);
    if (n > 0)
        std::memcpy(copy.data(), reinterpret_cast<const void *>(static_cast<std::uintptr_t>(address)),
                    n * sizeof(double));
    return copy.data();
}

}  // namespace

void poly_grid_contains(std::size_t px, std::size_t py, std::size_t n,
                        std::size_t gx, std::size_t gy, std::size_t out,
                        std::size_t nx, std::size_t ny) {
    auto *mask = reinterpret_cast<unsigned char *>(static_cast<std::uintptr_t>(out));
    if (n == 0) {  // reads no array
        std::memset(mask, 0, nx * ny);
        return;
    }
    std::vector<double> cpx, cpy, cgx, cgy;
    const double *PX = aligned(px, n, cpx), *PY = aligned(py, n, cpy),
                 *GX = aligned(gx, nx, cgx), *GY = aligned(gy, ny, cgy);
    // Rows outside the polygon's y range cross no edge.
    double ymin = PY[0], ymax = PY[0];
    for (std::size_t i = 1; i < n; ++i) {
        if (PY[i] < ymin) ymin = PY[i];
        if (PY[i] > ymax) ymax = PY[i];
    }

    // Crossings of the current row; their room serves every row of the call.
    std::vector<double> xs;
    xs.reserve(16);

    // The fast way needs its room before the first row is written, so that
    // running out of memory leaves the mask as the row-by-row scan would;
    // without that room the rows are scanned one by one in path order.
    std::vector<Edge> edges;
    std::vector<Hit> active;
    std::vector<std::size_t> rows;
    try {
        edges.reserve(n);
        active.reserve(n);
        rows.reserve(ny);
        xs.reserve(n);  // a row crosses each edge at most once
    } catch (const std::bad_alloc &) {
        for (std::size_t j = 0; j < ny; ++j) {
            const double y = GY[j];
            unsigned char *row = mask + j * nx;
            if (y < ymin || y > ymax) {
                std::memset(row, 0, nx);
                continue;
            }
            scan_in_path_order(PX, PY, n, y, xs);
            walk_columns(GX, nx, xs, row);
        }
        return;
    }

    // Edge table: the edges that can cross a row, by lower end.
    for (std::size_t e = 1; e <= n; ++e) {
        const PathEdge g = path_edge(PX, PY, n, e);
        if (g.lo < g.hi)  // neither flat nor NaN
            edges.push_back({g.lo, g.hi, g.xp, g.yp, g.xc - g.xp, g.yc - g.yp});
    }
    std::sort(edges.begin(), edges.end(),
              [](const Edge &a, const Edge &b) { return a.lo < b.lo; });

    // Block fills need ascending columns without NaN.
    bool ascending = nx == 0 || !std::isnan(GX[0]);
    for (std::size_t k = 1; ascending && k < nx; ++k) ascending = GX[k - 1] <= GX[k];
    Columns columns{GX, nx, 0, 0};
    if (ascending && nx > 1) {
        columns.x0 = GX[0];
        double span = GX[nx - 1] - GX[0];
        if (span > 0 && span < INFINITY) columns.scale = double(nx - 1) / span;
    }

    // Rows that no edge crosses (outside the range, or NaN) are all 0; the
    // others are visited by ascending y, so that the edges spanning each row
    // are those already reached by their lower end and not yet left below.
    for (std::size_t j = 0; j < ny; ++j) {
        const double y = GY[j];
        if (y < ymin || y > ymax || std::isnan(y))
            std::memset(mask + j * nx, 0, nx);
        else
            rows.push_back(j);
    }
    std::sort(rows.begin(), rows.end(),
              [GY](std::size_t a, std::size_t b) { return GY[a] < GY[b]; });

    // Crossings in a row at which flipping beats run fills: one per this
    // many columns (measured on 2048-column grids).
    const std::size_t flips_per_column = 128;
    std::size_t next = 0;
    for (std::size_t j : rows) {
        const double y = GY[j];
        unsigned char *row = mask + j * nx;
        while (next < edges.size() && edges[next].lo < y) active.push_back({0, next++});
        // Many crossings to a row: flips need no order, and a pass along
        // the row costs less than that many short runs.  A NaN crossing
        // sends the row to the path-order scan, which rewrites it whole.
        const bool flips = ascending && active.size() * flips_per_column > nx;
        if (flips) std::memset(row, 0, nx);
        std::size_t first = nx, last = 0;
        bool nan = false;
        std::size_t kept = 0;
        for (Hit h : active) {
            const Edge &g = edges[h.edge];
            if (!(y <= g.hi)) continue;  // left below for good
            h.x = ((y - g.yp) * g.dx) / g.dy + g.xp;
            nan |= std::isnan(h.x);
            active[kept++] = h;
            if (flips) {
                std::size_t k = flip_at(columns, h.x, row);
                if (k < nx) {
                    first = std::min(first, k);
                    last = std::max(last, k);
                }
            }
        }
        active.resize(kept);
        if (nan) {
            // Where a NaN sits in the list depends on the order crossings
            // arrive in: take them in path order, as the scan does.
            scan_in_path_order(PX, PY, n, y, xs);
            walk_columns(GX, nx, xs, row);
            continue;
        }
        if (flips) {
            spread_flips(row, nx, first, last);
            continue;
        }
        xs.clear();
        // Without NaN the sorted list is the same whatever the order of
        // arrival (equal crossings are interchangeable).  The active edges
        // stay in the previous row's order, so the list is nearly sorted.
        sort_hits(active);
        for (const Hit &h : active) xs.push_back(h.x);
        if (ascending)
            fill_runs(columns, xs, row);
        else
            walk_columns(GX, nx, xs, row);
    }
}

// ---- module ----------------------------------------------------------------
// Native harnesses (fuzzers) build the kernels alone with LIRVEK_KERNELS_ONLY.
#ifndef LIRVEK_KERNELS_ONLY
#include <pybind11/pybind11.h>

using pixel_frac_single_line = void (*)(double, double, double, double,
                                        std::size_t, std::size_t, std::size_t,
                                        std::size_t, std::size_t, std::size_t,
                                        std::size_t, std::size_t, std::size_t,
                                        std::size_t);
using pixel_frac_per_pixel_line = void (*)(std::size_t, std::size_t, std::size_t,
                                           std::size_t, std::size_t, std::size_t,
                                           std::size_t, std::size_t, std::size_t,
                                           std::size_t, std::size_t, std::size_t,
                                           std::size_t, std::size_t);

// Multi-phase module.  It says nothing about running without the global
// lock, so a free-threaded interpreter switches the lock on when it imports
// it; and it refuses to load into more than one interpreter, stated here
// rather than left to the library's default.  Registration order makes the
// single-line pixel_frac overload 1.
PYBIND11_MODULE(_lirvek, m, pybind11::multiple_interpreters::not_supported()) {
    m.def("poly_grid_contains", &poly_grid_contains);
    m.def("pixel_frac", static_cast<pixel_frac_single_line>(&pixel_frac));
    m.def("pixel_frac", static_cast<pixel_frac_per_pixel_line>(&pixel_frac));
    m.def("enclosed_circle", &enclosed_circle);
    m.def("enclosed_strut", &enclosed_strut);
}
#endif  // LIRVEK_KERNELS_ONLY
#endif  // !LIRVEK_HAVE_HWY || HWY_ONCE
