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
#include "kernels/double_double.h"

namespace lirvek::exact {

// The pixel's corners about its centre: +-e1 = +-J(1/2, 1/2) and
// +-e2 = +-J(1/2, -1/2); `reach`, the longer of the two, bounds how far
// any point of the pixel lies from its centre.
struct Corners {
    double e1x, e1y, e2x, e2y, e1sq, e2sq, reach;
};

inline Corners corners_of(double dxdu, double dxdv, double dydu, double dydv) {
    Corners k;
    k.e1x = 0.5 * (dxdu + dxdv), k.e1y = 0.5 * (dydu + dydv);
    k.e2x = 0.5 * (dxdu - dxdv), k.e2y = 0.5 * (dydu - dydv);
    k.e1sq = k.e1x * k.e1x + k.e1y * k.e1y;
    k.e2sq = k.e2x * k.e2x + k.e2y * k.e2y;
    k.reach = std::sqrt(k.e1sq > k.e2sq ? k.e1sq : k.e2sq);
    return k;
}

// What the cheap tests found: the coverage, or `undecided` for the rim.
constexpr double undecided = -1.0;

// (dx, dy): the pixel centre less the disc centre.  Wholly outside when
// the disc misses the circle of radius `reach` about the pixel centre;
// wholly inside when that circle lies in the disc, or else when the
// farthest corner does (the pixel is convex).  The first two tests settle
// most pixels, and a vector of them, without the corners.
inline double disc_quick(double dx, double dy, double r, const Corners &k) {
    double d2 = dx * dx + dy * dy;
    double outer = r + k.reach;
    if (d2 > outer * outer) return 0.0;
    double inner = r - k.reach;
    if (inner > 0 && d2 < inner * inner) return 1.0;
    double f1 = k.e1sq + 2.0 * std::fabs(dx * k.e1x + dy * k.e1y);
    double f2 = k.e2sq + 2.0 * std::fabs(dx * k.e2x + dy * k.e2y);
    if (d2 + (f1 > f2 ? f1 : f2) < r * r) return 1.0;
    return undecided;
}

// The polygon's area inside the disc of centre (cx, cy) and radius r, in
// double-double where the radius is large next to the pixel's smaller
// size (det / reach), in plain arithmetic otherwise: some 1.6 times as
// fast, and its error, about 1e-16 * r / size, stays below 1e-14 there.  Plane
// units within 2^+-100 of 1 (see polygon_in_disc).
inline double polygon_in_disc_at_scale(const Polygon &poly, double x, double y, double dxdu,
                                       double dxdv, double dydu, double dydv, double cx,
                                       double cy, double r) {
    double det = cross_difference(dxdu, dydv, dxdv, dydu);
    double area = std::fabs(det);
    if (!(area > 0)) {
        // A pixel of no area: its centre decides for the disc.
        double dx = x - cx, dy = y - cy;
        return dx * dx + dy * dy < r * r ? shoelace(poly.corner, poly.n) : 0.0;
    }
    // r * reach <= 64 * area, squared: reach^2 is the larger of the two
    // half-diagonals' squares
    double px = dxdu + dxdv, py = dydu + dydv, mx = dxdu - dxdv, my = dydu - dydv;
    double p2 = px * px + py * py, m2 = mx * mx + my * my;
    double reach2 = 0.25 * (p2 > m2 ? p2 : m2);
    if ((r * r) * reach2 <= (4096.0 * area) * area)
        return area_in_disc<false>(poly, view_of<false>(x, y, dxdu, dxdv, dydu, dydv, det, cx, cy, r));
    return area_in_disc<true>(poly, view_of<true>(x, y, dxdu, dxdv, dydu, dydv, det, cx, cy, r));
}

// The power of two that brings `big` near 1.
[[gnu::noinline]] inline double unit_scale(double big) {
    int e;
    std::frexp(big, &e);
    return std::ldexp(1.0, -e);
}

inline double polygon_in_disc(const Polygon &poly, double x, double y, double dxdu,
                              double dxdv, double dydu, double dydv, double cx, double cy,
                              double r) {
    // Plane units far from 1 (the products would overflow or underflow):
    // everything scaled by one power of two, which changes no fraction.
    auto larger = [](double a, double b) { return a > b ? a : b; };
    double size = larger(larger(std::fabs(dxdu), std::fabs(dxdv)),
                         larger(std::fabs(dydu), std::fabs(dydv)));
    double big = larger(larger(std::fabs(cx - x), std::fabs(cy - y)), larger(r, size));
    // The double-double products reach the fourth power of the lengths, and
    // their low parts some 2^-106 below that.
    double k = 1.0;  // exact when it stays 1
    if (!(big < 0x1p100 && size > 0x1p-100) && big > 0 && big < HUGE_VAL) k = unit_scale(big);
    double area = polygon_in_disc_at_scale(poly, x * k, y * k, dxdu * k, dxdv * k, dydu * k,
                                           dydv * k, cx * k, cy * k, r * k);
    // Rounding may leave the area a few ulps outside [0, 1].
    return area < 0 ? 0.0 : (area > 1 ? 1.0 : area);
}

// Exact coverage of a rim pixel by the disc.
inline double disc_rim(double x, double y, double dxdu, double dxdv, double dydu,
                       double dydv, double cx, double cy, double r) {
    return polygon_in_disc(unit_square(), x, y, dxdu, dxdv, dydu, dydv, cx, cy, r);
}

inline double disc_1(double x, double y, double dxdu, double dxdv, double dydu,
                     double dydv, double cx, double cy, double r) {
    double quick = disc_quick(x - cx, y - cy, r, corners_of(dxdu, dxdv, dydu, dydv));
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
    // The side value's change per offset s and per offset t, each to one
    // rounding: on a sliver pixel along the line both nearly cancel.
    double P = cross_difference(a, dxdu, b, dydu);
    double Q = cross_difference(a, dxdv, b, dydv);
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
    Against r{cross_difference(e.a, dxdu, e.b, dydu), cross_difference(e.a, dxdv, e.b, dydv), 0};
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
    double ex = x - band.mx, ey = y - band.my;
    double limit = disc_quick(ex, ey, band.half_length, corners_of(dxdu, dxdv, dydu, dydv));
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
    return polygon_in_disc(poly, x, y, dxdu, dxdv, dydu, dydv, band.mx, band.my,
                           band.half_length);
}

}  // namespace lirvek::exact
