// A polygon's edges, each stored once in a canonical direction, and the
// cutting of an edge into the pieces that lie in one scan band and one
// cell of a unit grid.
//
// Every edge is kept from its lower end to its upper end (by plane y, then
// x), whichever way its ring runs, and every cut is computed from the edge
// so stored: two polygons that share an edge cut it into the same pieces,
// which is what makes coverages of polygons that tile a region sum to 1.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "kernels/double_double.h"
#include "kernels/polygon_cell.h"

namespace {

using lirvek::dd;
using lirvek::DD;
using lirvek::offset;
using lirvek::two_product;
using lirvek::two_sum;

// An edge in the plane from (xa, ya) to (xb, yb), (ya, xa) < (yb, xb);
// `forward` when its ring runs from a to b.
struct PlaneEdge {
    double xa, ya, xb, yb;
    bool forward;
};

// Edges of the rings: ring r is vertices [ends[r-1], ends[r]) (from 0),
// closed implicitly; edges joining equal points are left out.
inline std::vector<PlaneEdge> plane_edges(const double *vx, const double *vy,
                                          const std::size_t *ends, std::size_t rings) {
    std::vector<PlaneEdge> edges;
    edges.reserve(rings ? ends[rings - 1] : 0);
    std::size_t start = 0;
    for (std::size_t r = 0; r < rings; ++r) {
        const std::size_t end = ends[r];
        for (std::size_t i = start; i < end; ++i) {
            const std::size_t k = (i + 1 == end) ? start : i + 1;
            double x0 = vx[i], y0 = vy[i], x1 = vx[k], y1 = vy[k];
            if (x0 == x1 && y0 == y1) continue;
            if (y0 < y1 || (y0 == y1 && x0 < x1))
                edges.push_back({x0, y0, x1, y1, true});
            else
                edges.push_back({x1, y1, x0, y0, false});
        }
        start = end;
    }
    return edges;
}

// An edge in a grid's coordinates (u along rows, v down columns), the ends
// in the order of its PlaneEdge; `forward` as there.
struct GridEdge {
    DD ua, va, ub, vb;
    DD slope;  // du/dv, when va != vb
    bool forward;
};

// The map from the plane to grid coordinates, (X, Y) -> J^-1 (X - ox, Y - oy),
// carried in double-double (the inverse's entries too): far vertices keep
// their accuracy.
struct ToGrid {
    double ox, oy;
    DD det, inverse[4];  // J^-1 row by row
};

inline ToGrid to_grid(double ox, double oy, double dxdu, double dxdv, double dydu,
                      double dydv) {
    ToGrid m{ox, oy, two_product<DD>(dxdu, dydv) - two_product<DD>(dxdv, dydu), {}};
    m.inverse[0] = dd(dydv) / m.det;
    m.inverse[1] = dd(-dxdv) / m.det;
    m.inverse[2] = dd(-dydu) / m.det;
    m.inverse[3] = dd(dxdu) / m.det;
    return m;
}

inline void grid_point(const ToGrid &m, double X, double Y, DD &u, DD &v) {
    const DD dx = two_sum<DD>(X, -m.ox), dy = two_sum<DD>(Y, -m.oy);
    u = m.inverse[0] * dx + m.inverse[1] * dy;
    v = m.inverse[2] * dx + m.inverse[3] * dy;
}

// grid_point, remembering the last two points made: an edge's ends are
// mostly the ends of the edge before.  Points are matched by their bits.
class GridPoints {
  public:
    explicit GridPoints(const ToGrid &m) : m_(m) {}
    void operator()(double X, double Y, DD &u, DD &v) {
        for (const Made &p : made_)
            if (p.valid && std::memcmp(&p.X, &X, sizeof X) == 0 &&
                std::memcmp(&p.Y, &Y, sizeof Y) == 0) {
                u = p.u;
                v = p.v;
                return;
            }
        grid_point(m_, X, Y, u, v);
        made_[next_] = {X, Y, u, v, true};
        next_ ^= 1;
    }

  private:
    struct Made {
        double X, Y;
        DD u, v;
        bool valid;
    };
    const ToGrid &m_;
    Made made_[2] = {};
    int next_ = 0;
};

// The edge's ends by `points` (grid_point, or GridPoints).
template <class Points>
inline GridEdge grid_edge_by(Points &&points, const PlaneEdge &e) {
    GridEdge g;
    points(e.xa, e.ya, g.ua, g.va);
    points(e.xb, e.yb, g.ub, g.vb);
    g.slope = g.va == g.vb ? dd(0.0) : (g.ub - g.ua) / (g.vb - g.va);
    g.forward = e.forward;
    return g;
}

inline GridEdge grid_edge(const ToGrid &m, const PlaneEdge &e) {
    return grid_edge_by([&m](double X, double Y, DD &u, DD &v) { grid_point(m, X, Y, u, v); },
                        e);
}

// u where the edge meets the line v = c (the edge not parallel to it).
inline DD u_at(const GridEdge &g, double c) {
    if (dd(c) == g.va) return g.ua;
    if (dd(c) == g.vb) return g.ub;
    // From the nearer end, so that a far end does not set the error.
    const DD from_a = dd(c) - g.va, from_b = g.vb - dd(c);
    const bool a_nearer = std::fabs(from_a.hi) <= std::fabs(from_b.hi);
    return a_nearer ? g.ua + from_a * g.slope : g.ub - from_b * g.slope;
}

// Does the ring run towards larger v / larger u along this edge?
inline bool runs_up(const GridEdge &g) { return (g.va < g.vb) == g.forward; }
inline bool runs_right(const GridEdge &g) { return (g.ua < g.ub) == g.forward; }

// The edge's piece in band j (j - 1/2 <= v <= j + 1/2), ends ordered by u;
// y in band coordinates (v - j).  False when the edge has no piece of
// positive u extent in the band.
struct BandPiece {
    DD x0, x1;
    double y0, y1;
    int dir;  // change of winding crossing it upwards
};

// `at_bottom`, when given, is u_at(g, j - 1/2) already made; `at_top`,
// when given, gets u_at(g, j + 1/2) if that is made here (`top_made`).
inline bool band_piece(const GridEdge &g, double j, BandPiece &p,
                       const DD *at_bottom = nullptr, DD *at_top = nullptr,
                       bool *top_made = nullptr) {
    const double bottom = j - 0.5, top = j + 0.5;
    const bool a_low = g.va <= g.vb;
    const DD vl = a_low ? g.va : g.vb, vh = a_low ? g.vb : g.va;
    const DD ul = a_low ? g.ua : g.ub, uh = a_low ? g.ub : g.ua;
    if (!(vl < dd(top) && dd(bottom) < vh)) return false;
    if (g.ua == g.ub) return false;  // parallel to v: no area
    DD x0, x1;
    double y0, y1;
    if (vl < dd(bottom)) {
        x0 = at_bottom ? *at_bottom : u_at(g, bottom);
        y0 = -0.5;
    } else {
        x0 = ul;
        y0 = offset(vl, j);
    }
    if (dd(top) < vh) {
        x1 = u_at(g, top);
        y1 = 0.5;
        if (at_top) {
            *at_top = x1;
            *top_made = true;
        }
    } else {
        x1 = uh;
        y1 = offset(vh, j);
    }
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    if (x0 == x1) return false;
    p = {x0, x1, y0, y1, runs_right(g) ? 1 : -1};
    return true;
}

// Where the edge crosses the band's bottom side from below it to within
// it, or from within to below: true when v_low <= j - 1/2 < v_high.
// Going right along the side past the crossing changes the winding by dir.
inline bool crosses_bottom(const GridEdge &g, double j, int &dir) {
    const double bottom = j - 0.5;
    const bool a_low = g.va <= g.vb;
    const DD vl = a_low ? g.va : g.vb, vh = a_low ? g.vb : g.va;
    if (!(vl <= dd(bottom) && dd(bottom) < vh)) return false;
    dir = runs_up(g) ? -1 : 1;
    return true;
}

inline bool bottom_crossing(const GridEdge &g, double j, DD &x, int &dir) {
    if (!crosses_bottom(g, j, dir)) return false;
    x = u_at(g, j - 0.5);
    return true;
}

// The cell k of u (k - 1/2 <= u < k + 1/2).
inline double cell_of(DD u) {
    double k = std::floor(u.hi + 0.5);
    if (u < dd(k - 0.5)) k -= 1;
    else if (!(u < dd(k + 0.5))) k += 1;
    return k;
}

// The band piece within cell k, in cell coordinates; false when it has
// no positive width there.
inline bool cell_piece(const BandPiece &p, double k, CellPiece &c) {
    double x0 = offset(p.x0, k), x1 = offset(p.x1, k);
    if (!(x0 < 0.5 && x1 > -0.5)) return false;
    double y0 = p.y0, y1 = p.y1;
    const double slope = (p.y1 - p.y0) / (x1 - x0);
    if (x0 < -0.5) {
        y0 = p.y0 + (-0.5 - x0) * slope;
        x0 = -0.5;
    }
    if (x1 > 0.5) {
        y1 = p.y1 - (x1 - 0.5) * slope;
        x1 = 0.5;
    }
    if (!(x0 < x1)) return false;
    c = {x0, y0, x1, y1, p.dir};
    return true;
}

}  // namespace
