// A half-plane on a tile with one Jacobian: the parts of pixel_frac_1
// (kernels/scalar.h) that depend only on the line and the Jacobian, worked
// out once with the kernel's own operations, so that each pixel does only
// the kernel's remaining operations in its order and gets its bits.
#pragma once

#include <cmath>

namespace lirvek {
namespace engine {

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
    double P = a * dxdu - b * dydu;
    double Q = b * dydv - a * dxdv;
    double N = std::sqrt(P * P + Q * Q);
    double p = P / N;
    double q = Q / N;
    double D = dxdu * dydv - dxdv * dydu;
    c.u_ox = dydv / D, c.u_oy = dxdv / D, c.v_oy = dxdu / D, c.v_ox = dydu / D;
    c.complement = true;
    c.mirror_u = q < 0;
    if (c.mirror_u) q = -q, c.complement = !c.complement;
    c.mirror_v = p < 0;
    if (c.mirror_v) p = -p, c.complement = !c.complement;
    c.first = p > q;  // false also when p or q is NaN
    if (c.first) {
        c.major = p, c.minor = q;
    } else {
        c.major = q, c.minor = p;
        c.complement = !c.complement;
    }
    c.h = (0.5 * c.major) / c.minor;
    return c;
}

// The kernel's E and F for the pixel at (x, y), (u, v): its two edges'
// crossings, as pixel_frac_1 computes them.  A = 1 when E > 1 and A = 0
// when F <= 0 (E <= F always); in between the area cases below.
struct LineCrossings {
    double W, Z, E, F;
};

inline LineCrossings affine_line_crossings(const AffineLine &c, double x, double y, double u,
                                           double v) {
    double ox = c.x0 - x;
    double oy = c.y0 - y;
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

// pixel_frac_1 from the anchor on, for the pixel at (x, y), (u, v).
inline double affine_line_frac(const AffineLine &c, double x, double y, double u, double v) {
    const LineCrossings k = affine_line_crossings(c, x, y, u, v);
    const double E = k.E, F = k.F;
    double A;
    if (E > 1) {
        A = 1;
    } else if (F >= 1) {
        double far = 1 - E;
        A = (far == 0) ? 1.0 : 1 - (c.h * far) * far;
    } else if (E > 0) {
        A = (F + E) * 0.5;
    } else if (F > 0) {
        A = F * (c.h * F);
    } else {
        A = 0;
    }
    return c.complement ? 1 - A : A;
}

}  // namespace engine
}  // namespace lirvek
