// The scalar coverage kernels: one pixel each, every floating-point step
// one binary64 operation in the order written (the build forbids
// contraction into fused multiply-adds), so results are reproducible to the
// bit.  The vector forms follow these steps lane by lane.
#pragma once

#include <cmath>

#include "kernels.h"
#include "kernels/common.h"
#include "kernels/half_plane_line.h"

namespace {

// Largest singular value of the Jacobian: every point of the pixel lies
// within it of the pixel centre.
inline double scale_bound(double dxdu, double dxdv, double dydu, double dydv) {
    double s1 = dxdu + dydv, s2 = dxdv - dydu;
    double d1 = dxdu - dydv, d2 = dxdv + dydu;
    return 0.5 * (std::sqrt(s1 * s1 + s2 * s2) + std::sqrt(d1 * d1 + d2 * d2));
}

// A disc of radius r < sigma centred on the pixel centre: its area over the
// pixel's, pi*r^2 / |D|, or 1 where that is not below 1; 0 for r <= 0.
inline double centred_disc(double r, double dxdu, double dxdv, double dydu, double dydv) {
    if (r <= 0) return 0;
    double D = dxdu * dydv - dxdv * dydu;
    double A = (pi * (r * r)) / std::fabs(D);
    return A < 1 ? A : 1;
}

}  // namespace

// ---- half-plane ------------------------------------------------------------

double pixel_frac_1(double x0, double y0, double a, double b,
                    double x, double y, double u, double v,
                    double dxdu, double dxdv, double dydu, double dydv) {
    const lirvek::AffineLine line = lirvek::affine_line(x0, y0, a, b, dxdu, dxdv, dydu, dydv);
    return lirvek::affine_line_frac(line, x, y, u, v);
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
    // Pixel centre on the disc centre: no tangent direction.  A disc at
    // least as large as the bounding circle covers the whole pixel; a
    // smaller one gets its own area over the pixel's, at most 1 (exact
    // when the disc lies wholly inside the pixel).
    if (d == 0 && r >= sigma) return 1;
    if (d == 0 && r < sigma) return centred_disc(r, dxdu, dxdv, dydu, dydv);
    double x0 = (dx * r) / d + cx;
    double y0 = (dy * r) / d + cy;
    double a = (-dx) / d;
    double b = dy / d;
    return pixel_frac_1(x0, y0, a, b, x, y, u, v, dxdu, dxdv, dydu, dydv);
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
