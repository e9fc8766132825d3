// Exact coverage of one pixel by an ellipse: the disc's kernels in the
// ellipse's own coordinates, where it is a disc.  The map
// w = diag(k1, k2) R(-angle) (X - centre), which stretches the shorter axis
// to the longer one's length r (one of k1, k2 is 1, the other the axis
// ratio), takes the pixel's centre offset and its Jacobian there; being
// linear, it keeps every ratio of areas, so the disc's share of the mapped
// parallelogram is the ellipse's share of the pixel.  It divides by
// nothing, so an ellipse at any scale maps to a disc at the same scale,
// which the disc's kernels measure.  The cheap tests take the map in plain arithmetic; a rim
// pixel's centre offset is mapped in double-double, so that the rim keeps
// the disc's accuracy however large the ellipse is next to the pixel (the
// Jacobian's rounding is relative to the pixel's own size).
#pragma once

#include "kernels/exact/clip.h"
#include "kernels/exact/pixel.h"

namespace lirvek::exact {

// The ellipse of centre (cx, cy), angle (c, s) = (cos angle, sin angle),
// through the map above onto the disc of radius r.
struct EllipseMap {
    double cx, cy, c, s, k1, k2, r;
};

// The map of the ellipse of semi-axes a (along (c, s)) and b.
inline EllipseMap ellipse_map(double cx, double cy, double c, double s, double a, double b) {
    return a >= b ? EllipseMap{cx, cy, c, s, 1.0, a / b, a}
                  : EllipseMap{cx, cy, c, s, b / a, 1.0, b};
}

// A pixel in the ellipse's coordinates: its centre and Jacobian.
struct Mapped {
    double x, y, dxdu, dxdv, dydu, dydv;
};

// A plane vector (X, Y) in the ellipse's coordinates.
inline void to_unit(const EllipseMap &m, double X, double Y, double &wx, double &wy) {
    wx = (m.c * X + m.s * Y) * m.k1;
    wy = (m.c * Y - m.s * X) * m.k2;
}

inline Mapped mapped(const EllipseMap &m, double x, double y, double dxdu, double dxdv,
                     double dydu, double dydv) {
    Mapped q;
    to_unit(m, x - m.cx, y - m.cy, q.x, q.y);
    to_unit(m, dxdu, dydu, q.dxdu, q.dydu);
    to_unit(m, dxdv, dydv, q.dxdv, q.dydv);
    return q;
}

// (p X + q Y) k for the exact offset X = x - x0, Y = y - y0, in
// double-double.
inline Twofold mapped_offset(double p, double q, double k, const Twofold &X,
                             const Twofold &Y) {
    Twofold sum = (two_product(p, X.hi) + two_product(q, Y.hi)) + (p * X.lo + q * Y.lo);
    Twofold scaled = two_product(sum.hi, k);
    return quick_two_sum(scaled.hi, scaled.lo + sum.lo * k);
}

// A rim pixel (the cheap tests left it open): the disc's share of the
// mapped pixel, its centre offset hi + lo handed to the disc kernel as the
// pixel centre hi and the disc centre -lo.
inline double ellipse_rim(const EllipseMap &m, double x, double y, double dxdu, double dxdv,
                          double dydu, double dydv) {
    Mapped q = mapped(m, 0.0, 0.0, dxdu, dxdv, dydu, dydv);
    Twofold X = two_sum(x, -m.cx), Y = two_sum(y, -m.cy);
    Twofold wx = mapped_offset(m.c, m.s, m.k1, X, Y), wy = mapped_offset(m.c, -m.s, m.k2, Y, X);
    return within_unit(
        disc_rim(wx.hi, wy.hi, q.dxdu, q.dxdv, q.dydu, q.dydv, -wx.lo, -wy.lo, m.r));
}

inline double ellipse_1(const EllipseMap &m, double x, double y, double dxdu, double dxdv,
                        double dydu, double dydv) {
    Mapped q = mapped(m, x, y, dxdu, dxdv, dydu, dydv);
    double quick = disc_quick(q.x, q.y, m.r, corners_of(q.dxdu, q.dxdv, q.dydu, q.dydv));
    if (quick != undecided) return quick;
    return ellipse_rim(m, x, y, dxdu, dxdv, dydu, dydv);
}

}  // namespace lirvek::exact
