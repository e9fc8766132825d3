// Area, in pixel offsets, of a convex polygon of the pixel's unit square
// that lies inside a disc.  The polygon is given in pixel offsets (s, t),
// counter-clockwise; the plane sees it through the Jacobian.  The area is
// the polygon cut at the circle, with each run of circle between an exit
// and the next entry replaced by its chord (a shoelace sum in pixel
// offsets), plus the circular segments on those chords (in the plane,
// divided by the Jacobian's determinant).
//
// Rounding: plane coordinates are taken from a point within an ulp of the
// disc centre's difference from the pixel centre, so the pixel's corners
// are small numbers known to an ulp of the pixel's size and the disc centre
// is one exact double.  With Precise, everything that decides where an edge
// meets the circle (the power of a corner, the line's distance from the
// centre) is formed in double-double, and the errors amount to moving an
// edge or the circle by a few ulps of the pixel's size, whatever the
// radius.  In plain arithmetic they are a few ulps of the radius, which is
// good to 1e-14 while the radius is within 64 times the pixel's size.
#pragma once

#include <cmath>

#include "kernels/exact/segment.h"
#include "kernels/double_double.h"

namespace lirvek::exact {

struct Offsets {
    double s, t;
};

// Up to six corners: the unit square cut by two lines.
constexpr int max_corners = 6;

struct Polygon {
    Offsets corner[max_corners];
    int n = 0;
};

// The pixel's Jacobian with a positive determinant (a mirror in the plane
// when it was negative: areas and the circle are unchanged) and the disc
// as the pixel sees it.
struct View {
    double xu, xv, yu, yv;  // plane step per pixel offset
    double det;             // xu * yv - xv * yu, > 0
    double shift_x, shift_y;  // plane point of offset (0, 0): -(low part of centre)
    double cx, cy;          // disc centre
    double r;               // radius
    double power0;          // cx^2 + cy^2 - r^2, rounded once
};

// The view of a disc of centre (cx, cy) and radius r from the pixel at
// (x, y) with the given Jacobian and its determinant det (non-zero, to
// about an ulp), the large products in double-double when Precise.
template <bool Precise>
inline View view_of(double x, double y, double dxdu, double dxdv, double dydu,
                    double dydv, double det, double cx, double cy, double r) {
    Twofold ox = two_sum(cx, -x), oy = two_sum(cy, -y);
    View w{dxdu, dxdv, dydu, dydv, det, -ox.lo, -oy.lo, ox.hi, oy.hi, r, 0.0};
    if (w.det < 0) {  // mirror y
        w.yu = -w.yu, w.yv = -w.yv, w.shift_y = -w.shift_y, w.cy = -w.cy;
        w.det = -w.det;
    }
    w.power0 = rounded(product<Precise>(w.cx, w.cx) + product<Precise>(w.cy, w.cy) -
                       product<Precise>(r, r));
    return w;
}

// Shoelace area of a closed sequence of points in pixel offsets.
inline double shoelace(const Offsets *p, int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const Offsets &a = p[i], &b = p[i + 1 == n ? 0 : i + 1];
        sum += a.s * b.t - b.s * a.t;
    }
    return 0.5 * sum;
}

namespace region_detail {

struct Plane {
    double x, y;
};

// Where the line through corner A along D (D = B - A, parameter tau from
// A) meets the circle: tau_in < tau_out, valid when `meets`.
struct Crossings {
    double tau_in, tau_out;
    double lever;  // D x (centre - A): |D| times the centre's distance, left positive
    bool meets;    // the line cuts the circle (not merely touches it)
    bool foot_within;  // the point nearest the centre lies strictly inside the edge
};

template <bool Precise>
inline Crossings crossings(const View &w, Plane A, Plane D, double power_A) {
    Crossings c{};
    auto length_sq = product<Precise>(D.x, D.x) + product<Precise>(D.y, D.y);
    double d2 = rounded(length_sq);
    if (!(d2 > 0)) return c;
    // lever = D x (c - A) and reach = D . (c - A), the large parts exactly.
    auto lever = product<Precise>(D.x, w.cy) - product<Precise>(D.y, w.cx) +
                 -(D.x * A.y - D.y * A.x);
    auto reach = product<Precise>(D.x, w.cx) + product<Precise>(D.y, w.cy) +
                 -(D.x * A.x + D.y * A.y);
    c.lever = rounded(lever);
    // (Half chord * |D|)^2 = r^2 |D|^2 - lever^2: both terms near r^2 |D|^2.
    double disc = rounded(product<Precise>(w.r, w.r) * length_sq - lever * lever);
    double foot = rounded(reach) / d2;
    c.foot_within = foot > 0 && foot < 1;
    c.meets = disc > 0;
    if (!c.meets) return c;
    double half = std::sqrt(disc) / d2;
    // The root farther from A directly; the nearer from the product of the
    // roots, power_A / |D|^2, when the difference would cancel.
    if (foot > 1) {
        c.tau_out = foot + half;
        c.tau_in = (power_A / d2) / c.tau_out;
    } else if (foot < -1) {
        c.tau_in = foot - half;
        c.tau_out = (power_A / d2) / c.tau_in;
    } else {
        c.tau_in = foot - half;
        c.tau_out = foot + half;
    }
    return c;
}

inline double clamp_unit(double t) { return t < 0 ? 0.0 : (t > 1 ? 1.0 : t); }

// A point where the boundary crosses the circle.
struct Crossing {
    Plane plane;
    int edge;
    bool exit;  // leaves the disc (walking counter-clockwise)
    double lever;  // its edge's
};

// The signed angle about the disc centre from plane point a to plane point b.
inline double turn(const View &w, Plane a, Plane b) {
    double ax = a.x - w.cx, ay = a.y - w.cy, bx = b.x - w.cx, by = b.y - w.cy;
    double cross = ax * by - ay * bx, angle = angle_upper(std::fabs(cross), ax * bx + ay * by);
    return cross < 0 ? -angle : angle;
}

// Whether the arc from exit e counter-clockwise to the next entry f is the
// longer one.  The boundary between them runs outside the disc, so it
// sweeps the arc's angle about the centre: near 0 or near 2 pi for a short
// chord, each step's angle well defined since no step comes near the centre.
inline bool arc_is_major(const Crossing &e, const Crossing &f, const Plane *corner, int n,
                         const View &w) {
    double sweep = 0;
    Plane from = e.plane;
    int i = e.edge;
    do {  // once round the whole polygon when e and f share an edge
        i = i + 1 == n ? 0 : i + 1;
        sweep += turn(w, from, corner[i]);
        from = corner[i];
    } while (i != f.edge);
    return sweep + turn(w, from, f.plane) > pi;
}

// Chords shorter than this times r, squared, are within reach of the
// crossings' rounding: about sqrt(ulp) of r where an edge is tangent in
// plain arithmetic, a few ulps of r in double-double.
template <bool Precise>
constexpr double short_chord = Precise ? 0x1p-80 : 0x1p-40;

}  // namespace region_detail

// Area in pixel offsets of the polygon inside the disc (a view made with
// the same Precise).
template <bool Precise>
inline double area_in_disc(const Polygon &poly, const View &w) {
    using namespace region_detail;
    const int n = poly.n;
    if (n < 3) return 0.0;
    Plane corner[max_corners];
    double power[max_corners];
    bool inside[max_corners];
    int n_inside = 0;
    for (int i = 0; i < n; ++i) {
        const Offsets &o = poly.corner[i];
        Plane p{(w.xu * o.s + w.xv * o.t) + w.shift_x, (w.yu * o.s + w.yv * o.t) + w.shift_y};
        corner[i] = p;
        power[i] = (w.power0 + (p.x * p.x + p.y * p.y)) - 2.0 * (p.x * w.cx + p.y * w.cy);
        inside[i] = power[i] < 0;
        n_inside += inside[i];
    }
    if (n_inside == n) return shoelace(poly.corner, n);

    // Walk the boundary: the corners inside the disc and the crossings, in order.
    Offsets path[3 * max_corners];
    Crossing cross[2 * max_corners];
    int n_path = 0, n_cross = 0;
    for (int i = 0; i < n; ++i) {
        int j = i + 1 == n ? 0 : i + 1;
        if (inside[i]) path[n_path++] = poly.corner[i];
        if (inside[i] && inside[j]) continue;
        Plane A = corner[i], B = corner[j];
        Plane D{B.x - A.x, B.y - A.y};
        Crossings c = crossings<Precise>(w, A, D, power[i]);
        bool enters, leaves;
        if (inside[i]) {
            enters = false, leaves = true;
        } else if (inside[j]) {
            enters = true, leaves = false;
        } else {  // both corners outside: the edge meets the disc in its middle or not at all
            enters = leaves = c.meets && c.foot_within;
        }
        const Offsets &oa = poly.corner[i], &ob = poly.corner[j];
        auto add = [&](double tau, bool exit) {
            tau = clamp_unit(c.meets ? tau : (exit ? 0.0 : 1.0));
            Offsets at = tau == 0 ? oa : tau == 1 ? ob
                         : Offsets{oa.s + tau * (ob.s - oa.s), oa.t + tau * (ob.t - oa.t)};
            Plane pl = tau == 0 ? A : tau == 1 ? B : Plane{A.x + tau * D.x, A.y + tau * D.y};
            path[n_path++] = at;
            cross[n_cross++] = Crossing{pl, i, exit, c.lever};
        };
        if (enters) add(c.tau_in, false);
        if (leaves) add(c.tau_out, true);
    }

    const double r2 = w.r * w.r;
    if (n_cross == 0) {
        // The circle meets no edge and no corner is inside: the disc lies
        // within the polygon or away from it.
        // Inside, every edge lies at least r from the centre; a centre
        // merely on the inner side of every edge to within rounding (on a
        // sliver's long axis) is not enough.
        for (int i = 0; i < n; ++i) {
            int j = i + 1 == n ? 0 : i + 1;
            double ex = corner[j].x - corner[i].x, ey = corner[j].y - corner[i].y;
            double lever = ex * (w.cy - corner[i].y) - ey * (w.cx - corner[i].x);
            if (!(lever > 0 && lever * lever >= 0.5 * r2 * (ex * ex + ey * ey))) return 0.0;
        }
        return (pi * r2) / w.det;
    }

    // Each exit runs along the circle (counter-clockwise in the plane) to
    // the next entry: the chord between them is in the shoelace path, the
    // circular segment beyond it is added here.
    double segments = 0;
    for (int k = 0; k < n_cross; ++k) {
        if (!cross[k].exit) continue;
        const Crossing &e = cross[k];
        const Crossing &f = cross[k + 1 == n_cross ? 0 : k + 1];
        double nx = f.plane.x - e.plane.x, ny = f.plane.y - e.plane.y;
        double L2 = nx * nx + ny * ny;
        if (L2 < short_chord<Precise> * r2) {
            // A chord within the crossings' rounding of a point (an edge
            // tangent to the circle, a corner on it, a sliver of a pixel):
            // the sign of its lever is noise, and with the wrong sign the
            // segment is the rest of the disc.  The boundary's own sweep
            // about the centre says which arc it is.  Found by the unit
            // disc on a grid of 0.01 pixels: the pixel at (1.005, 0.005)
            // read 24839.
            double minor = segment_area(w.r, L2, std::sqrt(L2) * std::sqrt(r2 - 0.25 * L2));
            segments += arc_is_major(e, f, corner, n, w) ? pi * r2 - minor : minor;
            continue;
        }
        double lever = nx * (w.cy - e.plane.y) - ny * (w.cx - e.plane.x);
        segments += segment_area(w.r, L2, lever);
    }
    return shoelace(path, n_path) + segments / w.det;
}

}  // namespace lirvek::exact
