// Polygon coverage on a frame whose pixels each have their own
// parallelogram (polynomial, mapping and array frames).
//
// Pixels are taken in blocks.  The edges are sorted once per block: those
// that meet the block's bounding box are candidates, those wholly left of
// it decide the winding number of its points through their y range alone,
// and the rest cannot reach it.  A pixel that no candidate's box and line
// come near takes the rule's value at its centre; the others are measured
// in their own coordinates (s, t) = J^-1 (X - x, Y - y), where the pixel is
// the unit cell, with the winding numbers fixed at one point well inside a
// gap of the cell.  A pixel's value depends on the pixel alone.
#pragma once

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstddef>
#include <vector>

#include "kernels/polygon_cell.h"
#include "kernels/polygon_edges.h"

namespace {

// A block of pixels: row r, column c of component i at p[i][r * stride + c].
struct PixelBlock {
    const double *x, *y, *dxdu, *dxdv, *dydu, *dydv;
    std::ptrdiff_t stride;
};

struct Box {
    double x0, x1, y0, y1;
};

// The pixel's parallelogram's bounding box, widened by far more than the
// rounding of its corners.
inline Box pixel_box(double x, double y, double dxdu, double dxdv, double dydu, double dydv) {
    const double hx = 0.5 * (std::fabs(dxdu) + std::fabs(dxdv));
    const double hy = 0.5 * (std::fabs(dydu) + std::fabs(dydv));
    const double pad = (hx + hy) * 0x1p-30 + (std::fabs(x) + std::fabs(y)) * 0x1p-48;
    return {x - hx - pad, x + hx + pad, y - hy - pad, y + hy + pad};
}

inline bool boxes_meet(const Box &a, const Box &b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

inline Box edge_box(const PlaneEdge &e) {
    return {std::min(e.xa, e.xb), std::max(e.xa, e.xb), e.ya, e.yb};
}

// Could the edge meet the box?  Its own box must meet it and the box's
// corners must not all lie strictly on one side of its line (by a margin
// far above rounding).
inline bool edge_near(const PlaneEdge &e, const Box &b) {
    if (!boxes_meet(edge_box(e), b)) return false;
    const double dx = e.xb - e.xa, dy = e.yb - e.ya;
    const double c[4] = {(b.x0 - e.xa) * dy - (b.y0 - e.ya) * dx,
                         (b.x1 - e.xa) * dy - (b.y0 - e.ya) * dx,
                         (b.x0 - e.xa) * dy - (b.y1 - e.ya) * dx,
                         (b.x1 - e.xa) * dy - (b.y1 - e.ya) * dx};
    const double scale = (std::fabs(dx) + std::fabs(dy)) *
                         (std::fabs(b.x0 - e.xa) + std::fabs(b.x1 - e.xa) +
                          std::fabs(b.y0 - e.ya) + std::fabs(b.y1 - e.ya)) * 0x1p-40;
    bool above = true, below = true;
    for (double v : c) {
        above = above && v > scale;
        below = below && v < -scale;
    }
    return !(above || below);
}

// The change of winding number that the edge makes on a leftward ray from
// a point at height Y, when it crosses that ray (half-open in y: ya <= Y < yb).
inline int ray_dir(const PlaneEdge &e) { return e.forward ? -1 : 1; }

inline bool spans_height(const PlaneEdge &e, double Y) { return e.ya <= Y && Y < e.yb; }

// Edges of the polygon sorted for one block of pixels.
struct BlockEdges {
    long w_base = 0;                   // edges left of the block across all its height
    std::vector<std::size_t> left;     // left of the block across part of its height
    std::vector<std::size_t> near;     // meeting the block's box, by ascending index
};

// The edges by horizontal strips of the plane: strip i holds, ascending,
// the edges whose y range meets [y0 + i*step, y0 + (i+1)*step] (widened),
// so a block asks only the strips its box meets.
struct EdgeStrips {
    double y0 = 0, step = 1;
    std::vector<std::vector<std::size_t>> lists;
};

inline EdgeStrips edge_strips(const std::vector<PlaneEdge> &edges) {
    EdgeStrips st;
    if (edges.empty()) return st;
    double lo = INFINITY, hi = -INFINITY;
    for (const PlaneEdge &e : edges) {
        lo = std::min(lo, e.ya);
        hi = std::max(hi, e.yb);
    }
    const std::size_t count = std::max<std::size_t>(1, std::min<std::size_t>(4096, edges.size() / 8));
    st.y0 = lo;
    st.step = (hi - lo) / double(count);
    if (!(st.step > 0 && std::isfinite(st.step))) st.step = 0;
    st.lists.resize(st.step > 0 ? count : 1);
    const double last = double(st.lists.size()) - 1.0;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        double a = 0, b = 0;
        if (st.step > 0) {
            a = std::floor((edges[i].ya - st.y0) / st.step) - 1.0;
            b = std::floor((edges[i].yb - st.y0) / st.step) + 1.0;
        }
        a = std::max(a, 0.0);
        b = std::min(b, last);
        for (double k = a; k <= b; k += 1.0) st.lists[static_cast<std::size_t>(k)].push_back(i);
    }
    return st;
}

// The edges of the strips that [y_low, y_high] meets, ascending (into
// `room` when they are more than one strip's).
inline const std::vector<std::size_t> &strip_edges(const EdgeStrips &st, double y_low,
                                                   double y_high, std::vector<std::size_t> &room,
                                                   std::vector<std::size_t> &swap) {
    if (st.lists.empty()) {
        room.clear();
        return room;
    }
    const double last = double(st.lists.size()) - 1.0;
    double a = 0, b = 0;
    if (st.step > 0) {
        a = std::floor((y_low - st.y0) / st.step);
        b = std::floor((y_high - st.y0) / st.step);
    }
    a = std::min(std::max(a, 0.0), last);
    b = std::min(std::max(b, 0.0), last);
    if (!(a < b)) return st.lists[static_cast<std::size_t>(a)];
    room.clear();
    for (double k = a; k <= b; k += 1.0) {
        const std::vector<std::size_t> &list = st.lists[static_cast<std::size_t>(k)];
        swap.clear();
        std::set_union(room.begin(), room.end(), list.begin(), list.end(), std::back_inserter(swap));
        room.swap(swap);
    }
    return room;
}

// The edges of `listed` (ascending; all that may meet the box's height)
// sorted for one block of pixels.
inline void sort_edges(const std::vector<PlaneEdge> &edges, const std::vector<std::size_t> &listed,
                       const Box &b, BlockEdges &out) {
    out.w_base = 0;
    out.left.clear();
    out.near.clear();
    for (std::size_t i : listed) {
        const PlaneEdge &e = edges[i];
        if (e.yb < b.y0 || e.ya > b.y1) continue;
        const Box eb = edge_box(e);
        if (eb.x1 < b.x0) {
            if (e.ya <= b.y0 && b.y1 < e.yb)
                out.w_base += ray_dir(e);
            else
                out.left.push_back(i);
        } else if (eb.x0 <= b.x1) {
            out.near.push_back(i);
        }
    }
}

// The winding number at (X, Y), a point of the block well away from every
// edge (so the floating-point side test is right).
inline long winding_at(const std::vector<PlaneEdge> &edges, const BlockEdges &be, double X,
                       double Y) {
    long w = be.w_base;
    for (std::size_t i : be.left)
        if (spans_height(edges[i], Y)) w += ray_dir(edges[i]);
    for (std::size_t i : be.near) {
        const PlaneEdge &e = edges[i];
        if (!spans_height(e, Y)) continue;
        // From the nearer end: a far end would cancel away the digits.
        const double slope = (e.xb - e.xa) / (e.yb - e.ya);
        const double x = Y - e.ya <= e.yb - Y ? e.xa + (Y - e.ya) * slope
                                              : e.xb - (e.yb - Y) * slope;
        if (x < X) w += ray_dir(e);
    }
    return w;
}

struct PixelScratch {
    BlockEdges block;
    std::vector<std::size_t> here;
    std::vector<CellPiece> pieces;
    std::vector<CellCrossing> crossings;
    CellScratch cell;
    std::vector<std::size_t> listed, swap;
};

// One pixel near the boundary: its exact coverage.
inline double exact_pixel(const std::vector<PlaneEdge> &edges, PixelScratch &s, double x,
                          double y, double dxdu, double dxdv, double dydu, double dydv,
                          FillRule rule) {
    const ToGrid local = to_grid(x, y, dxdu, dxdv, dydu, dydv);
    if (local.det.hi == 0 || !std::isfinite(local.det.hi)) return NAN;
    s.pieces.clear();
    s.crossings.clear();
    for (std::size_t i : s.here) {
        const GridEdge g = grid_edge(local, edges[i]);
        BandPiece b;
        CellPiece c;
        if (band_piece(g, 0.0, b) && cell_piece(b, 0.0, c)) s.pieces.push_back(c);
        DD at;
        int dir;
        if (bottom_crossing(g, 0.0, at, dir) && cell_of(at) == 0.0)
            s.crossings.push_back({offset(at, 0.0), dir});
    }
    // The point of the cell farthest inside its gap, by the smaller of the
    // gap's height and its slab's width, with its relative winding number.
    double best = -1, bx = 0, by = 0;
    long bw = 0;
    for_each_gap(s.pieces.data(), s.pieces.size(), s.crossings.data(), s.crossings.size(), 0,
                 s.cell, [&](double, long w, double xm, double lo, double hi, double width) {
                     const double room = std::min(hi - lo, width);
                     if (room > best) {
                         best = room;
                         bx = xm;
                         by = 0.5 * (lo + hi);
                         bw = w;
                     }
                 });
    const double X = x + dxdu * bx + dxdv * by, Y = y + dydu * bx + dydv * by;
    // Windings in (s, t) have the plane's sign when det J > 0, else the
    // opposite; the rules do not see the sign.
    const long w_true = winding_at(edges, s.block, X, Y);
    const long w0 = (local.det.hi > 0 ? w_true : -w_true) - bw;
    return cell_area(s.pieces.data(), s.pieces.size(), s.crossings.data(), s.crossings.size(),
                     w0, rule, s.cell);
}

// Pixels [0, rows) x [0, cols) of the block, results at out[r * out_stride + c].
template <class T>
void pixels_block(const std::vector<PlaneEdge> &edges, const EdgeStrips &strips,
                  const PixelBlock &p, std::size_t rows,
                  std::size_t cols, FillRule rule, T *out, std::ptrdiff_t out_stride,
                  PixelScratch &s) {
    // Blocks of about 1024 pixels: fewer blocks sort the edges fewer times,
    // smaller ones keep fewer candidates per pixel.
    const std::size_t high = 16, wide = 64;
    for (std::size_t r0 = 0; r0 < rows; r0 += high) {
        for (std::size_t c0 = 0; c0 < cols; c0 += wide) {
            const std::size_t r1 = std::min(rows, r0 + high), c1 = std::min(cols, c0 + wide);
            Box block{INFINITY, -INFINITY, INFINITY, -INFINITY};
            for (std::size_t r = r0; r < r1; ++r)
                for (std::size_t c = c0; c < c1; ++c) {
                    const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(r) * p.stride +
                                             static_cast<std::ptrdiff_t>(c);
                    const Box b = pixel_box(p.x[i], p.y[i], p.dxdu[i], p.dxdv[i], p.dydu[i],
                                            p.dydv[i]);
                    block = {std::min(block.x0, b.x0), std::max(block.x1, b.x1),
                             std::min(block.y0, b.y0), std::max(block.y1, b.y1)};
                }
            sort_edges(edges, strip_edges(strips, block.y0, block.y1, s.listed, s.swap), block,
                       s.block);
            for (std::size_t r = r0; r < r1; ++r)
                for (std::size_t c = c0; c < c1; ++c) {
                    const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(r) * p.stride +
                                             static_cast<std::ptrdiff_t>(c);
                    const double x = p.x[i], y = p.y[i];
                    const Box b = pixel_box(x, y, p.dxdu[i], p.dxdv[i], p.dydu[i], p.dydv[i]);
                    s.here.clear();
                    for (std::size_t e : s.block.near)
                        if (edge_near(edges[e], b)) s.here.push_back(e);
                    const double det = p.dxdu[i] * p.dydv[i] - p.dxdv[i] * p.dydu[i];
                    double value;
                    if (!(det != 0 && std::isfinite(det)))
                        value = NAN;  // no area to take a fraction of
                    else if (s.here.empty())
                        value = filled(winding_at(edges, s.block, x, y), rule) ? 1.0 : 0.0;
                    else
                        value = exact_pixel(edges, s, x, y, p.dxdu[i], p.dxdv[i], p.dydu[i],
                                            p.dydv[i], rule);
                    out[static_cast<std::ptrdiff_t>(r) * out_stride +
                        static_cast<std::ptrdiff_t>(c)] = static_cast<T>(value);
                }
        }
    }
}

}  // namespace
