// Vector forms of the ellipse's and the rectangle's cheap tests, compiled
// once per instruction set after kernels/exact/vector-inl.h (whose disc
// tests they reuse).  They repeat the scalar steps of ellipse.h and
// rectangle.h in the same order on whole vectors; the pixels they leave
// undecided go one by one through the scalar geometry, so every target
// gives the scalar kernels' bits.

// Per-target include guard: toggled by foreach_target on each pass.
#if defined(LIRVEK_KERNELS_EXACT_FIGURES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef LIRVEK_KERNELS_EXACT_FIGURES_INL_H_
#undef LIRVEK_KERNELS_EXACT_FIGURES_INL_H_
#else
#define LIRVEK_KERNELS_EXACT_FIGURES_INL_H_
#endif

#include <cstddef>

#include <hwy/highway.h>

#include "kernels/common.h"
#include "kernels/exact/ellipse.h"
#include "kernels/exact/rectangle.h"

// Computes coverage for n pixels by an ellipse or by a four-sided figure, a whole vector at a time
// and then one lane at a time for the remainder. Each block forms a vector holding 0, 1 or the
// undecided mark, then passes it to StoreDecided with a callback that works out one pixel's exact
// coverage. The ellipse path first maps pixels to a plane where the shape is a disc of radius m.r,
// while the quad path combines four side verdicts. A corners cache carries state between ellipse
// blocks, and for a uniform run it has to be filled before the first of them.
HWY_BEFORE_NAMESPACE();
namespace lirvek {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// exact::to_unit on every lane.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void ToUnitV(D d, const exact::EllipseMap &m, V X, V Y, V &wx, V &wy) {
    const V c = hn::Set(d, m.c), s = hn::Set(d, m.s);
    // Separate Mul and Add keep the scalar rounding; a fused multiply-add would round once and
    // could change the last bit. No centre is subtracted here, so the same map serves offsets and
    // Jacobian columns.
    wx = hn::Mul(hn::Add(hn::Mul(c, X), hn::Mul(s, Y)), hn::Set(d, m.k1));
    wy = hn::Mul(hn::Sub(hn::Mul(c, Y), hn::Mul(s, X)), hn::Set(d, m.k2));
}

template <class D>
HWY_INLINE void ExactEllipseBlock(D d, std::size_t i, const exact::EllipseMap &m,
                                  const Pixels &p, CornersCache<D> &cache, double *out) {
    using V = hn::Vec<D>;
    V wx, wy;
    ToUnitV(d, m, hn::Sub(hn::LoadU(d, p.x + i), hn::Set(d, m.cx)),
            hn::Sub(hn::LoadU(d, p.y + i), hn::Set(d, m.cy)), wx, wy);
    // A fixed cache already holds the corners for this Jacobian. Otherwise each Jacobian column,
    // (dxdu, dydu) and then (dxdv, dydv), is mapped as a vector, which is why the outputs are
    // ordered j00, j10 and j01, j11.
    if (!cache.fixed) {
        V j00, j01, j10, j11;
        ToUnitV(d, m, hn::LoadU(d, p.dxdu + i), hn::LoadU(d, p.dydu + i), j00, j10);
        ToUnitV(d, m, hn::LoadU(d, p.dxdv + i), hn::LoadU(d, p.dydv + i), j01, j11);
        cache.get(d, j00, j01, j10, j11);
    }
    V res = DiscQuickV(d, wx, wy, hn::Set(d, m.r), cache.corners);
    // k indexes the arrays of p directly, so it is a pixel number and not a lane. The rim geometry
    // takes the unmapped pixel along with m.
    StoreDecided(d, i, res, [&](std::size_t k) {
        return exact::ellipse_rim(m, get(p.x, k), get(p.y, k), get(p.dxdu, k), get(p.dxdv, k),
                                  get(p.dydu, k), get(p.dydv, k));
    }, out);
}

// The corners of the one mapped Jacobian of a uniform block.
template <class D>
HWY_INLINE void FixMappedCorners(D d, const exact::EllipseMap &m, const Pixels &p, bool uniform,
                                 std::size_t n, CornersCache<D> &cache) {
    // Element 0 is read below, so an empty run must leave first. A non-uniform run leaves the
    // cache unfixed, and each block then maps its own Jacobians.
    if (!uniform || n == 0) return;
    // The position is a dummy 0, 0, since just the mapped Jacobian is used.
    exact::Mapped q = exact::mapped(m, 0.0, 0.0, p.dxdu[0], p.dxdv[0], p.dydu[0], p.dydv[0]);
    cache.corners = CornersOfV(d, hn::Set(d, q.dxdu), hn::Set(d, q.dxdv), hn::Set(d, q.dydu),
                               hn::Set(d, q.dydv));
    cache.fixed = true;
}

void ExactEllipseLoop(const exact::EllipseMap &m, const Pixels &p, bool uniform, double *out,
                      std::size_t n) {
    const hn::ScalableTag<double> d;
    const hn::CappedTag<double, 1> d1;
    const std::size_t N = hn::Lanes(d);
    // The cache type depends on the vector tag, so the one-lane tail needs its own.
    CornersCache<hn::ScalableTag<double>> cache(d);
    CornersCache<hn::CappedTag<double, 1>> cache1(d1);
    FixMappedCorners(d, m, p, uniform, n, cache);
    FixMappedCorners(d1, m, p, uniform, n, cache1);
    std::size_t i = 0;
    // With n = 10 and N = 4, vector blocks start at 0 and 4, and pixels 8 and 9 go singly, so no
    // load or store passes the end.
    for (; i + N <= n; i += N) ExactEllipseBlock(d, i, m, p, cache, out);
    for (; i < n; ++i) ExactEllipseBlock(d1, i, m, p, cache1, out);
}

// exact::verdict's where on every lane: -1, 1 or 0.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V VerdictV(D d, const exact::Side &e, V x, V y, V dxdu, V dxdv, V dydu, V dydv) {
    const V nx = hn::Set(d, e.nx), ny = hn::Set(d, e.ny), offset = hn::Set(d, e.offset);
    V P = hn::Add(hn::Mul(nx, dxdu), hn::Mul(ny, dydu));
    V Q = hn::Add(hn::Mul(nx, dxdv), hn::Mul(ny, dydv));
    V ta = hn::Mul(nx, hn::Sub(x, hn::Set(d, e.ax)));
    V tb = hn::Mul(ny, hn::Sub(y, hn::Set(d, e.ay)));
    V g = hn::Add(hn::Add(ta, tb), offset);
    V slack = hn::Mul(hn::Set(d, 0x1p-50),
                      hn::Add(hn::Add(hn::Abs(ta), hn::Abs(tb)), hn::Abs(offset)));
    // Over offsets within 1/2 of the centre the side value moves by at most half of |P| + |Q|;
    // slack adds room for rounding in g. With P = 1 and Q = 0, g = 9 gives 1, g = -1 gives -1 and
    // g = 0 gives 0. A NaN fails both comparisons and also gives 0.
    V half = hn::Add(hn::Mul(hn::Set(d, 0.5), hn::Add(hn::Abs(P), hn::Abs(Q))), slack);
    return hn::IfThenElse(hn::Gt(g, half), hn::Set(d, 1.0),
                          hn::IfThenElseZero(hn::Lt(g, hn::Neg(half)), hn::Set(d, -1.0)));
}

template <class D>
HWY_INLINE void ExactQuadBlock(D d, std::size_t i, const exact::Quad &q, const Pixels &p,
                               double *out) {
    using V = hn::Vec<D>;
    const V zero = hn::Zero(d);
    V x = hn::LoadU(d, p.x + i), y = hn::LoadU(d, p.y + i);
    V j00 = hn::LoadU(d, p.dxdu + i), j01 = hn::LoadU(d, p.dxdv + i);
    V j10 = hn::LoadU(d, p.dydu + i), j11 = hn::LoadU(d, p.dydv + i);
    // Comparing zero with itself starts the masks at all false and all true, the neutral values
    // for the Or and And below.
    auto none = hn::Lt(zero, zero);
    auto whole = hn::Eq(zero, zero);
    for (int k = 0; k < 4; ++k) {
        V where = VerdictV(d, q.side[k], x, y, j00, j01, j10, j11);
        none = hn::Or(none, hn::Lt(where, zero));
        whole = hn::And(whole, hn::Gt(where, zero));
        // Lanes are never removed from none, so once it is full the other two sides cannot change
        // the result. A single lane not yet outside keeps the block going.
        if (k == 1 && hn::AllTrue(d, none)) {  // beyond the first pair of sides: 0 whatever
            hn::StoreU(zero, d, out + i);
            return;
        }
    }
    // One uncovered side is enough for 0, but 1 needs all four sides covered. The undecided mark
    // is -1, which no coverage can equal.
    V res = hn::IfThenElse(none, zero,
                           hn::IfThenElse(whole, hn::Set(d, 1.0), hn::Set(d, exact::undecided)));
    // quad_rim runs the side tests again because it needs P and Q of each side that cuts the
    // pixel.
    StoreDecided(d, i, res, [&](std::size_t k) {
        return exact::quad_rim(q, get(p.x, k), get(p.y, k), get(p.dxdu, k), get(p.dxdv, k),
                               get(p.dydu, k), get(p.dydv, k));
    }, out);
}

// Jacobians are loaded afresh in each block, so unlike the ellipse loop this one needs no uniform
// flag or cache.
void ExactQuadLoop(const exact::Quad &q, const Pixels &p, double *out, std::size_t n) {
    const hn::ScalableTag<double> d;
    const std::size_t N = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + N <= n; i += N) ExactQuadBlock(d, i, q, p, out);
    for (; i < n; ++i) ExactQuadBlock(hn::CappedTag<double, 1>(), i, q, p, out);
}

}  // namespace HWY_NAMESPACE
}  // namespace lirvek
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
