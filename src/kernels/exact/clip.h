// The unit square of pixel offsets and its cut by a line: Sutherland-
// Hodgman against one half-plane, in pixel offsets, keeping a convex
// polygon counter-clockwise.
#pragma once

#include "kernels/exact/region.h"

namespace lirvek::exact {

inline Polygon unit_square() {
    Polygon p;
    p.corner[0] = {-0.5, -0.5};
    p.corner[1] = {0.5, -0.5};
    p.corner[2] = {0.5, 0.5};
    p.corner[3] = {-0.5, 0.5};
    p.n = 4;
    return p;
}

// A share of the unit square's area, in [0, 1] less the ulp or so that
// rounding can take it beyond.
inline double within_unit(double area) { return area < 0 ? 0.0 : (area > 1 ? 1.0 : area); }

// The part of `poly` where g + P*s + Q*t > 0.  Cutting a convex polygon by
// a line adds at most one corner; the caller leaves room for it.
inline Polygon cut(const Polygon &poly, double g, double P, double Q) {
    Polygon out;
    double f[max_corners];
    for (int i = 0; i < poly.n; ++i) f[i] = g + (P * poly.corner[i].s + Q * poly.corner[i].t);
    for (int i = 0; i < poly.n; ++i) {
        int j = i + 1 == poly.n ? 0 : i + 1;
        const Offsets &a = poly.corner[i], &b = poly.corner[j];
        bool keep_a = f[i] > 0, keep_b = f[j] > 0;
        if (keep_a) out.corner[out.n++] = a;
        if (keep_a != keep_b && out.n < max_corners) {
            double tau = f[i] / (f[i] - f[j]);
            out.corner[out.n++] = Offsets{a.s + tau * (b.s - a.s), a.t + tau * (b.t - a.t)};
        }
    }
    return out;
}

}  // namespace lirvek::exact
