// Exact coverage of one pixel by a disc, a strut or a half-plane: the area
// of the pixel's parallelogram inside the shape over the parallelogram's
// area.  Cheap tests settle the pixels wholly inside or outside first (the
// vector loops repeat exactly these steps lane by lane and send only the
// undecided pixels here); only pixels on a boundary pay for the geometry.
#pragma once

#include <cmath>
#include <utility>

#include "kernels/exact/clip.h"
#include "kernels/exact/region.h"
#include "kernels/exact/twofold.h"

namespace lirvek::exact {

// Farthest a corner of the pixel lies from its centre: half the longer
// diagonal of the parallelogram.
inline double corner_reach(double dxdu, double dxdv, double dydu, double dydv) {
    double px = dxdu + dxdv, py = dydu + dydv;
    double mx = dxdu - dxdv, my = dydu - dydv;
    double p2 = px * px + py * py, m2 = mx * mx + my * my;
    return 0.5 * std::sqrt(p2 > m2 ? p2 : m2);
}

// What the cheap tests found: the coverage, or `undecided` for the rim.
constexpr double undecided = -1.0;

// d2: squared distance from the pixel centre to the disc centre.
inline double disc_quick(double d2, double r, double reach) {
    double inner = r - reach;
    if (r > reach && inner * inner > d2) return 1.0;
    double outer = r + reach;
    if (d2 > outer * outer) return 0.0;
    return undecided;
}

// Exact coverage of a rim pixel by the disc.
inline double disc_rim(double x, double y, double dxdu, double dxdv, double dydu,
                       double dydv, double cx, double cy, double r) {
    View w = view_of(x, y, dxdu, dxdv, dydu, dydv, cx, cy, r);
    if (!(w.det > 0)) {
        // A pixel of no area: the centre decides.
        double dx = x - cx, dy = y - cy;
        return double(dx * dx + dy * dy < r * r);
    }
    return area_in_disc(unit_square(), w);
}

inline double disc_1(double x, double y, double dxdu, double dxdv, double dydu,
                     double dydv, double cx, double cy, double r) {
    double dx = x - cx, dy = y - cy;
    double quick = disc_quick(dx * dx + dy * dy, r, corner_reach(dxdu, dxdv, dydu, dydv));
    if (quick != undecided) return quick;
    return disc_rim(x, y, dxdu, dxdv, dydu, dydv, cx, cy, r);
}

// ---- half-plane ------------------------------------------------------------

// a*(x - x0) - b*(y - y0), the line's side value at (x, y), to about an ulp.
inline double side_value(double x, double y, double x0, double y0, double a, double b) {
    Twofold ex = two_sum(x, -x0), ey = two_sum(y, -y0);
    Twofold pa = two_product(a, ex.hi), pb = two_product(b, ey.hi);
    pa = pa + a * ex.lo;
    pb = pb + b * ey.lo;
    return rounded(pa - pb);
}

// Area of the unit square of offsets where g + P*s + Q*t > 0.  P*s + Q*t
// over the square has a trapezoidal density: quadratic tails, a linear
// middle.
inline double square_fraction(double g, double P, double Q) {
    double p = std::fabs(P), q = std::fabs(Q);
    if (p < q) std::swap(p, q);
    double total = p + q;
    if (!(total > 0)) return double(g > 0);
    double z = g / total;  // scaled so that the tails end at -1/2 and 1/2
    if (z <= -0.5) return 0.0;
    if (z >= 0.5) return 1.0;
    double pn = p / total, qn = q / total;
    double knee = 0.5 * (pn - qn);
    if (z < -knee) {
        double e = z + 0.5;
        return (e * e) / (2.0 * pn * qn);
    }
    if (z > knee) {
        double e = 0.5 - z;
        return 1.0 - (e * e) / (2.0 * pn * qn);
    }
    return 0.5 + z / pn;
}

// Fraction of the pixel on the covered side a*(X - x0) - b*(Y - y0) > 0.
inline double half_plane_1(double x0, double y0, double a, double b, double x, double y,
                           double dxdu, double dxdv, double dydu, double dydv) {
    double P = a * dxdu - b * dydu;  // the side value's change per offset s
    double Q = a * dxdv - b * dydv;  // ... and per offset t
    return square_fraction(side_value(x, y, x0, y0, a, b), P, Q);
}

// ---- strut -----------------------------------------------------------------

// An edge line of a strut: covered side a*(X - x0) - b*(Y - y0) > 0.
struct Edge {
    double x0, y0, a, b;
};

// The band between two edges (covered by the first, not by the second)
// within the limiting disc of centre (mx, my) and radius `half_length`
// (infinite for none).
struct Band {
    Edge first, second;
    double mx, my, half_length;
};

namespace strut_detail {

// Where the pixel lies against an edge, from the side value at its centre
// in plain arithmetic, with room for that value's rounding.
struct Against {
    double P, Q;
    int where;  // -1 wholly uncovered, +1 wholly covered, 0 cut
};

inline Against against(const Edge &e, double x, double y, double dxdu, double dxdv,
                       double dydu, double dydv) {
    Against r{e.a * dxdu - e.b * dydu, e.a * dxdv - e.b * dydv, 0};
    double ta = e.a * (x - e.x0), tb = e.b * (y - e.y0);
    double g = ta - tb;
    double slack = 0x1p-50 * (std::fabs(ta) + std::fabs(tb));
    double half = 0.5 * (std::fabs(r.P) + std::fabs(r.Q)) + slack;
    r.where = g > half ? 1 : (g < -half ? -1 : 0);
    return r;
}

}  // namespace strut_detail

inline double strut_1(const Band &band, double x, double y, double dxdu, double dxdv,
                      double dydu, double dydv) {
    using namespace strut_detail;
    double reach = corner_reach(dxdu, dxdv, dydu, dydv);
    double ex = x - band.mx, ey = y - band.my;
    double limit = disc_quick(ex * ex + ey * ey, band.half_length, reach);
    if (limit == 0.0) return 0.0;
    Against one = against(band.first, x, y, dxdu, dxdv, dydu, dydv);
    if (one.where < 0) return 0.0;
    Against two = against(band.second, x, y, dxdu, dxdv, dydu, dydv);
    if (two.where > 0) return 0.0;
    if (one.where > 0 && two.where < 0 && limit == 1.0) return 1.0;

    Polygon poly = unit_square();
    if (one.where == 0) {
        const Edge &e = band.first;
        poly = cut(poly, side_value(x, y, e.x0, e.y0, e.a, e.b), one.P, one.Q);
    }
    if (two.where == 0) {
        const Edge &e = band.second;
        poly = cut(poly, -side_value(x, y, e.x0, e.y0, e.a, e.b), -two.P, -two.Q);
    }
    if (poly.n < 3) return 0.0;
    if (limit == 1.0) return shoelace(poly.corner, poly.n);
    View w = view_of(x, y, dxdu, dxdv, dydu, dydv, band.mx, band.my, band.half_length);
    if (!(w.det > 0)) return double(ex * ex + ey * ey < band.half_length * band.half_length);
    return area_in_disc(poly, w);
}

}  // namespace lirvek::exact
