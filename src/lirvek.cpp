// _lirvek: closed-form pixel coverage and polygon masks.
//
// Every floating-point step below is one binary64 operation in the order
// written: the build forbids contraction into fused multiply-adds and any
// value-changing optimisation, so results are reproducible to the bit.

#include "kernels.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

inline const double *darr(std::size_t address) {
    return reinterpret_cast<const double *>(static_cast<std::uintptr_t>(address));
}
inline double *dout(std::size_t address) {
    return reinterpret_cast<double *>(static_cast<std::uintptr_t>(address));
}

// Largest singular value of the Jacobian: every point of the pixel lies
// within it of the pixel centre.
inline double scale_bound(double dxdu, double dxdv, double dydu, double dydv) {
    double s1 = dxdu + dydv, s2 = dxdv - dydu;
    double d1 = dxdu - dydv, d2 = dxdv + dydu;
    return 0.5 * (std::sqrt(s1 * s1 + s2 * s2) + std::sqrt(d1 * d1 + d2 * d2));
}

}  // namespace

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
    for (std::size_t i = 0; i < n; ++i)
        O[i] = pixel_frac_1(x0, y0, a, b, X[i], Y[i], Uc[i], Vc[i],
                            J00[i], J01[i], J10[i], J11[i]);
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
    for (std::size_t i = 0; i < n; ++i)
        O[i] = pixel_frac_1(X0[i], Y0[i], A[i], B[i], X[i], Y[i], Uc[i], Vc[i],
                            J00[i], J01[i], J10[i], J11[i]);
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
    for (std::size_t i = 0; i < n; ++i)
        O[i] = enclosed_circle_1(Uc[i], Vc[i], X[i], Y[i], cx, cy, r,
                                 J00[i], J01[i], J10[i], J11[i]);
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
    for (std::size_t i = 0; i < n; ++i)
        O[i] = strut_at(Uc[i], Vc[i], X[i], Y[i], mx, my, hl2,
                        x1, y1, a1, b1, x2, y2, a2, b2,
                        J00[i], J01[i], J10[i], J11[i]);
}

// ---- polygon mask ----------------------------------------------------------

void poly_grid_contains(std::size_t px, std::size_t py, std::size_t n,
                        std::size_t gx, std::size_t gy, std::size_t out,
                        std::size_t nx, std::size_t ny) {
    const double *PX = darr(px), *PY = darr(py), *GX = darr(gx), *GY = darr(gy);
    auto *mask = reinterpret_cast<unsigned char *>(static_cast<std::uintptr_t>(out));
    if (n == 0) {
        std::memset(mask, 0, nx * ny);
        return;
    }
    // Rows outside the polygon's y range cross no edge.
    double ymin = PY[0], ymax = PY[0];
    for (std::size_t i = 1; i < n; ++i) {
        if (PY[i] < ymin) ymin = PY[i];
        if (PY[i] > ymax) ymax = PY[i];
    }

    // Crossings of the current row, kept sorted as they arrive; its room
    // starts at 16 and doubles, and serves every row of the call.
    std::vector<double> xs;
    xs.reserve(16);
    for (std::size_t j = 0; j < ny; ++j) {
        const double y = GY[j];
        unsigned char *row = mask + j * nx;
        if (y < ymin || y > ymax) {
            std::memset(row, 0, nx);
            continue;
        }
        xs.clear();
        // Edge e runs from vertex e-1 to vertex e mod n; the closing edge
        // (n-1 -> 0) comes last.
        for (std::size_t e = 1; e <= n; ++e) {
            std::size_t c = (e == n) ? 0 : e;
            double x_prev = PX[e - 1], y_prev = PY[e - 1];
            double xc = PX[c], yc = PY[c];
            // Half-open in y: strictly above the lower end, up to and
            // including the upper end; flat and NaN edges never cross.
            double lo = (y_prev < yc) ? y_prev : yc;
            double hi = (y_prev < yc) ? yc : y_prev;
            if (!(lo < y && y <= hi)) continue;
            double cross = ((y - y_prev) * (xc - x_prev)) / (yc - y_prev) + x_prev;
            // Lower-bound position by halving; a NaN crossing goes first.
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

        // Column walk: each byte is the parity of the crossings strictly
        // left of its point.  Once the last crossing is passed, the rest of
        // the row repeats the flag.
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
