// Exact coverage of one pixel by an ellipse: the disc's kernels in the
// ellipse's own coordinates, where it is the unit disc.  The map
// w = diag(1/a, 1/b) R(-angle) (X - centre) takes the pixel's centre offset
// and its Jacobian there; being linear, it keeps every ratio of areas, so
// the unit disc's share of the mapped parallelogram is the ellipse's share
// of the pixel.  Each mapped value is rounded once or twice relative to its
// own size, which moves the rim by about 1e-16 of the larger semi-axis.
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

// A rim pixel (the cheap tests left it open) in the ellipse's coordinates.
inline double ellipse_rim(const Mapped &q) {
    return disc_rim(q.x, q.y, q.dxdu, q.dxdv, q.dydu, q.dydv, 0.0, 0.0, 1.0);
}

inline double ellipse_1(const EllipseMap &m, double x, double y, double dxdu, double dxdv,
                        double dydu, double dydv) {
    Mapped q = mapped(m, x, y, dxdu, dxdv, dydu, dydv);
    return disc_1(q.x, q.y, q.dxdu, q.dxdv, q.dydu, q.dydv, 0.0, 0.0, 1.0);
}

}  // namespace lirvek::exact
