// Exact coverage of one pixel by a rectangle: the area of the pixel's
// parallelogram inside all four sides at once, the pixel's square of
// offsets cut by each side that crosses it (clip.h).  Cheap tests settle
// the pixels wholly inside or outside first; the vector loops repeat them
// lane by lane.
#pragma once

#include <cmath>

#include "kernels/exact/clip.h"
#include "kernels/exact/region.h"
#include "kernels/double_double.h"

namespace lirvek::exact {

// A side: covered where n . (X - A) + offset > 0.
struct Side {
    double ax, ay, nx, ny, offset;
};

// Four sides in two pairs of opposite normals (0 and 1, 2 and 3).
struct Quad {
    Side side[4];
};

// The rectangle of centre (cx, cy) and half-sizes hw along (c, s), hh
// across it.
inline Quad rectangle_of(double cx, double cy, double c, double s, double hw, double hh) {
    return Quad{{{cx, cy, c, s, hw}, {cx, cy, -c, -s, hw}, {cx, cy, -s, c, hh},
                 {cx, cy, s, -c, hh}}};
}

// The body of a thick segment from (x1, y1) to (x2, y2) along the unit
// direction (nx, ny): half-width hw across, each end moved out by `extend`
// (0 for butt ends, hw for square caps).  Each side is anchored at an end
// point, so round caps cut at the same lines fit it exactly.
inline Quad segment_body(double x1, double y1, double x2, double y2, double nx, double ny,
                         double hw, double extend) {
    return Quad{{{x1, y1, nx, ny, extend}, {x2, y2, -nx, -ny, extend}, {x1, y1, -ny, nx, hw},
                 {x1, y1, ny, -nx, hw}}};
}

// n . (x - A) + offset at a pixel centre, to about an ulp.
inline double offset_value(const Side &e, double x, double y) {
    Twofold ex = two_sum(x, -e.ax), ey = two_sum(y, -e.ay);
    Twofold px = two_product(e.nx, ex.hi) + e.nx * ex.lo;
    Twofold py = two_product(e.ny, ey.hi) + e.ny * ey.lo;
    return rounded((px + py) + e.offset);
}

// The side's change per pixel offset (P along s, Q along t) and where the
// pixel lies against it, from the value at its centre in plain arithmetic
// with room for that value's rounding.
struct Verdict {
    double P, Q;
    int where;  // -1 wholly uncovered, +1 wholly covered, 0 cut
};

inline Verdict verdict(const Side &e, double x, double y, double dxdu, double dxdv,
                       double dydu, double dydv) {
    Verdict r{e.nx * dxdu + e.ny * dydu, e.nx * dxdv + e.ny * dydv, 0};
    double ta = e.nx * (x - e.ax), tb = e.ny * (y - e.ay);
    double g = (ta + tb) + e.offset;
    double slack = 0x1p-50 * ((std::fabs(ta) + std::fabs(tb)) + std::fabs(e.offset));
    double half = 0.5 * (std::fabs(r.P) + std::fabs(r.Q)) + slack;
    r.where = g > half ? 1 : (g < -half ? -1 : 0);
    return r;
}

// A cut of the square of offsets: keep g + P*s + Q*t > 0.
struct Cut {
    double g, P, Q;
};

// Area of `poly` after every cut.  Each cut adds at most a corner; once a
// further one would not fit, the polygon's fan of triangles is cut
// instead, piece by piece, and the pieces' areas summed.
inline double area_after(Polygon poly, const Cut *cuts, int n) {
    int k = 0;
    for (; k < n && poly.n < max_corners; ++k) poly = cut(poly, cuts[k].g, cuts[k].P, cuts[k].Q);
    if (poly.n < 3) return 0.0;
    if (k == n) return shoelace(poly.corner, poly.n);
    double sum = 0;
    for (int i = 1; i + 1 < poly.n; ++i) {
        Polygon piece;
        piece.corner[0] = poly.corner[0], piece.corner[1] = poly.corner[i];
        piece.corner[2] = poly.corner[i + 1], piece.n = 3;
        sum += area_after(piece, cuts + k, n - k);
    }
    return sum;
}

// A pixel the cheap tests left open: cut by the sides that cross it.
inline double quad_rim(const Quad &q, double x, double y, double dxdu, double dxdv,
                       double dydu, double dydv) {
    Cut cuts[4];
    int n = 0;
    for (const Side &e : q.side) {
        Verdict v = verdict(e, x, y, dxdu, dxdv, dydu, dydv);
        if (v.where < 0) return 0.0;
        if (v.where == 0) cuts[n++] = Cut{offset_value(e, x, y), v.P, v.Q};
    }
    return within_unit(area_after(unit_square(), cuts, n));
}

inline double quad_1(const Quad &q, double x, double y, double dxdu, double dxdv, double dydu,
                     double dydv) {
    bool inside = true;
    for (const Side &e : q.side) {
        int where = verdict(e, x, y, dxdu, dxdv, dydu, dydv).where;
        if (where < 0) return 0.0;
        inside = inside && where > 0;
    }
    if (inside) return 1.0;
    return quad_rim(q, x, y, dxdu, dxdv, dydu, dydv);
}

}  // namespace lirvek::exact
