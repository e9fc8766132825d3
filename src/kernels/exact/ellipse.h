// Exact coverage of one pixel by an ellipse: the disc's kernels in the
// ellipse's own coordinates, where it is the unit disc.  The map
// w = diag(1/a, 1/b) R(-angle) (X - centre) takes the pixel's centre offset
// and its Jacobian there; being linear, it keeps every ratio of areas, so
// the unit disc's share of the mapped parallelogram is the ellipse's share
// of the pixel.  The cheap tests take the map in plain arithmetic; a rim
// pixel's centre offset is mapped in double-double, so that the rim keeps
// the disc's accuracy however large the ellipse is next to the pixel (the
// Jacobian's rounding is relative to the pixel's own size).
#pragma once

#include "kernels/exact/pixel.h"

namespace lirvek::exact {

// The ellipse of centre (cx, cy), semi-axes a (along (c, s)) and b, where
// (c, s) = (cos angle, sin angle).
struct EllipseMap {
    double cx, cy, c, s, a, b;
};

// A pixel in the ellipse's coordinates: its centre and Jacobian.
struct Mapped {
    double x, y, dxdu, dxdv, dydu, dydv;
};

// A plane vector (X, Y) in the ellipse's coordinates.
inline void to_unit(const EllipseMap &m, double X, double Y, double &wx, double &wy) {
    wx = (m.c * X + m.s * Y) / m.a;
    wy = (m.c * Y - m.s * X) / m.b;
}

inline Mapped mapped(const EllipseMap &m, double x, double y, double dxdu, double dxdv,
                     double dydu, double dydv) {
    Mapped q;
    to_unit(m, x - m.cx, y - m.cy, q.x, q.y);
    to_unit(m, dxdu, dydu, q.dxdu, q.dydu);
    to_unit(m, dxdv, dydv, q.dxdv, q.dydv);
    return q;
}

// (p X + q Y) / d for the exact offset X = x - x0, Y = y - y0, in
// double-double.
inline Twofold mapped_offset(double p, double q, double d, const Twofold &X,
                             const Twofold &Y) {
    Twofold num = (two_product(p, X.hi) + two_product(q, Y.hi)) + (p * X.lo + q * Y.lo);
    double first = num.hi / d;
    Twofold rest = num - two_product(first, d);
    return quick_two_sum(first, rounded(rest) / d);
}

// A rim pixel (the cheap tests left it open): the unit disc's share of the
// mapped pixel, its centre offset hi + lo handed to the disc kernel as the
// pixel centre hi and the disc centre -lo.
inline double ellipse_rim(const EllipseMap &m, double x, double y, double dxdu, double dxdv,
                          double dydu, double dydv) {
    Mapped q = mapped(m, 0.0, 0.0, dxdu, dxdv, dydu, dydv);
    Twofold X = two_sum(x, -m.cx), Y = two_sum(y, -m.cy);
    Twofold wx = mapped_offset(m.c, m.s, m.a, X, Y), wy = mapped_offset(m.c, -m.s, m.b, Y, X);
    return disc_rim(wx.hi, wy.hi, q.dxdu, q.dxdv, q.dydu, q.dydv, -wx.lo, -wy.lo, 1.0);
}

inline double ellipse_1(const EllipseMap &m, double x, double y, double dxdu, double dxdv,
                        double dydu, double dydv) {
    Mapped q = mapped(m, x, y, dxdu, dxdv, dydu, dydv);
    double quick = disc_quick(q.x, q.y, 1.0, corners_of(q.dxdu, q.dxdv, q.dydu, q.dydv));
    if (quick != undecided) return quick;
    return ellipse_rim(m, x, y, dxdu, dxdv, dydu, dydv);
}

}  // namespace lirvek::exact
