// The area between a chord of a circle and one of its arcs, from the chord
// and the centre alone.  The arc angle comes from an arctangent written out
// here in plain binary64 steps, so it has the same bits on every machine
// (a C library's atan2 may pick an FMA variant by CPU).
#pragma once

#include <cmath>

namespace lirvek::exact {

constexpr double pi = 3.141592653589793;
constexpr double half_pi = 1.5707963267948966;

// atan(z) for 0 <= z <= 1 to about an ulp: reduced about the nearest
// multiple k/8 of 1/8, so the series runs on an argument of at most 1/16.
inline double atan_unit(double z) {
    static constexpr double eighths[9] = {  // atan(k/8), correctly rounded
        0.0,
        0.12435499454676144,
        0.24497866312686414,
        0.35877067027057225,
        0.4636476090008061,
        0.5585993153435624,
        0.6435011087932844,
        0.7188299996216245,
        0.7853981633974483,
    };
    int k = static_cast<int>(z * 8.0 + 0.5);
    double t = k * 0.125;
    double w = (z - t) / (1.0 + z * t);
    double w2 = w * w;
    double series =
        1.0 - w2 * (1.0 / 3 - w2 * (1.0 / 5 - w2 * (1.0 / 7 - w2 * (1.0 / 9 -
        w2 * (1.0 / 11 - w2 * (1.0 / 13))))));
    return eighths[k] + w * series;
}

// The angle of (x, y) for y >= 0, in [0, pi]; 0 for (0, 0).
inline double angle_upper(double y, double x) {
    double ax = std::fabs(x);
    if (!(y > 0)) return x < 0 ? pi : 0.0;
    if (ax >= y) {
        double a = atan_unit(y / ax);
        return x > 0 ? a : pi - a;
    }
    double a = atan_unit(ax / y);
    return x > 0 ? half_pi - a : half_pi + a;
}

// (b - sin b) / 2 for 0 <= b < 1/2 by its series (relative error ~1e-18
// from truncation): the difference itself would cancel.
inline double half_excess_small(double b) {
    double b2 = b * b;
    double s = 1.0 / 12 - b2 * (1.0 / 240 - b2 * (1.0 / 10080 - b2 * (1.0 / 725760 -
               b2 * (1.0 / 79833600 - b2 * (1.0 / 12454041600.0 - b2 * (1.0 / 2615348736000.0 -
               b2 * (1.0 / 711374856192000.0)))))));
    return b2 * b * s;
}

// Area between the chord from E to N and the circle's arc that runs
// counter-clockwise from E to N about the centre, given the chord's squared
// length L2 and lever = (N - E) x (centre - E), which is L times the signed
// distance from the chord to the centre (positive: the centre lies to the
// chord's left, and the arc is the minor one).
inline double segment_area(double r, double L2, double lever) {
    // Half the arc angle: the chord subtends 2*alpha, with
    // tan(alpha) = (L/2) / distance = L2 / (2 * lever).
    double alpha = angle_upper(L2, lever + lever);
    if (alpha < 0.25) {
        return (r * r) * half_excess_small(alpha + alpha);
    }
    // Sector less the triangle on the chord: r^2 alpha - (L/2) * distance.
    return (r * r) * alpha - 0.5 * lever;
}

}  // namespace lirvek::exact
