// The half-plane kernel in two steps: what depends only on the line and
// the Jacobian (affine_line), then what each pixel adds (affine_line_frac).
// pixel_frac_1 (kernels/scalar.h) is the two in a row; the engine works
// out the first once per tile of one Jacobian.  Every step is one binary64
// operation in the order written, so both give the same bits.
#pragma once

#include <cmath>

namespace lirvek {

struct AffineLine {
    double x0, y0;
    double u_ox, u_oy, v_oy, v_ox;  // dydv/D, dxdv/D, dxdu/D, dydu/D
    bool mirror_u, mirror_v;        // q < 0, p < 0: U and V change sign
    bool first;                     // p > q: W is V, Z is U
    bool complement;
    double major, minor, h;
};

inline AffineLine affine_line(double x0, double y0, double a, double b, double dxdu,
                              double dxdv, double dydu, double dydv) {
    AffineLine c;
    c.x0 = x0, c.y0 = y0;
    // Line normal in pixel offsets (s, t): covered where P*(s-U) - Q*(t-V) > 0.
    double P = a * dxdu - b * dydu;
    double Q = b * dydv - a * dxdv;
    double N = std::sqrt(P * P + Q * Q);
    double p = P / N;
    double q = Q / N;
    // The inverse Jacobian, which takes the anchor into pixel offsets.
    double D = dxdu * dydv - dxdv * dydu;
    c.u_ox = dydv / D, c.u_oy = dxdv / D, c.v_oy = dxdu / D, c.v_ox = dydu / D;
    // The low side of the line is the uncovered one until a mirror or the
    // exchange of s and t swaps the sides.  Mirror the pixel until both
    // normal components are non-negative.
    c.complement = true;
    c.mirror_u = q < 0;
    if (c.mirror_u) q = -q, c.complement = !c.complement;
    c.mirror_v = p < 0;
    if (c.mirror_v) p = -p, c.complement = !c.complement;
    // The line crosses the two edges across the major component.
    c.first = p > q;  // false also when p or q is NaN
    if (c.first) {
        c.major = p, c.minor = q;
    } else {
        c.major = q, c.minor = p;
        c.complement = !c.complement;
    }
    c.h = (0.5 * c.major) / c.minor;  // slope factor, infinite for minor = 0
    return c;
}

// E, F for the pixel at (x, y), (u, v): where the line meets the edges at
// -1/2 and +1/2, as positions 0..1 along them (E <= F always).  W is the
// anchor's offset across those edges, Z its offset along them.
struct LineCrossings {
    double W, Z, E, F;
};

inline LineCrossings affine_line_crossings(const AffineLine &c, double x, double y, double u,
                                           double v) {
    double ox = c.x0 - x;
    double oy = c.y0 - y;
    // Anchor in pixel offsets.  The pixel coordinate is added and taken off
    // again, so the anchor carries the rounding of its own pixel coordinate.
    double U = (u + (c.u_ox * ox - c.u_oy * oy)) - u;
    double V = (v + (c.v_oy * oy - c.v_ox * ox)) - v;
    if (c.mirror_u) U = -U;
    if (c.mirror_v) V = -V;
    LineCrossings k;
    k.W = c.first ? V : U, k.Z = c.first ? U : V;
    k.E = ((-0.5 - k.W) * c.minor) / c.major + k.Z + 0.5;
    k.F = ((0.5 - k.W) * c.minor) / c.major + k.Z + 0.5;
    return k;
}

// The covered fraction of the pixel at (x, y), (u, v).  A is the area on
// the low side (towards position 0).
inline double affine_line_frac(const AffineLine &c, double x, double y, double u, double v) {
    const LineCrossings k = affine_line_crossings(c, x, y, u, v);
    const double E = k.E, F = k.F;
    double A;
    if (E > 1) {
        A = 1;  // the whole pixel is on the low side
    } else if (F >= 1) {
        // Pixel less the triangle beyond the line at the far end.  When the
        // line runs along the far edge (E = 1) nothing is cut off, and h may
        // be infinite, so the area is taken as exactly 1.
        double far = 1 - E;
        A = (far == 0) ? 1.0 : 1 - (c.h * far) * far;
    } else if (E > 0) {
        A = (F + E) * 0.5;  // trapezoid: both crossings inside
    } else if (F > 0) {
        A = F * (c.h * F);  // triangle at the near corner
    } else {
        A = 0;
    }
    return c.complement ? 1 - A : A;
}

}  // namespace lirvek
