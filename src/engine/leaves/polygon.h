// Polygon: exact coverage of the region its rings enclose.  Numbers: the
// rule (0 even-odd, 1 non-zero), the ring count R, the R ring ends
// (cumulative vertex counts), then every vertex's x, then every y.  Once
// per render the edges are put in the frame's grid (affine frames) and
// listed by bands of rows; each tile then reads only its bands' edges.
#pragma once

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstddef>
#include <memory>
#include <vector>

#include "engine/core.h"
#include "kernels/polygon_affine.h"
#include "kernels/polygon_pixels.h"

namespace lirvek {
namespace engine {
namespace {

struct PreparedPolygon {
    FillRule rule = FillRule::evenodd;
    std::vector<PlaneEdge> plane;
    EdgeStrips strips;  // per-pixel frames
    bool affine = false;
    GridPolygon grid;
    // Affine frames: the edges (ascending) that may reach global rows
    // [band_row0 + b*band_rows, ... + band_rows), for band b, are
    // band_edges[band_start[b] .. band_start[b + 1]).
    double band_row0 = 0;
    std::size_t band_rows = 2;  // tiles are a row or a few high
    std::vector<std::size_t> band_start, band_edges;
};

// The bands [b0, b1] edge e may reach, of the last + 1; false for none.
inline bool edge_bands(const PreparedPolygon &p, std::size_t e, double last, std::size_t &b0,
                       std::size_t &b1) {
    const double size = double(p.band_rows);
    // Rows v_low - 1/2 < j < v_high + 1/2, widened by a row.
    const double lo = std::floor((p.grid.v_low[e] - 1.5 - p.band_row0) / size);
    const double hi = std::floor((p.grid.v_high[e] + 1.5 - p.band_row0) / size);
    if (hi < 0 || lo > last) return false;
    b0 = static_cast<std::size_t>(std::max(lo, 0.0));
    b1 = static_cast<std::size_t>(std::min(hi, last));
    return true;
}

}  // namespace

// The layout above: a rule, a whole ring count, ring ends that are whole,
// never decreasing, and account for every number that follows.
inline const char *polygon_layout_error(const std::vector<double> &k) {
    auto whole = [](double c) { return c >= 0 && c <= 1e15 && c == std::floor(c); };
    if (k.size() < 2 || !(k[0] == 0 || k[0] == 1)) return "a rule of 0 or 1, then a ring count";
    if (!whole(k[1]) || k[1] > double(k.size() - 2)) return "a ring count within its numbers";
    const std::size_t rings = static_cast<std::size_t>(k[1]);
    double last = 0;
    for (std::size_t r = 0; r < rings; ++r) {
        if (!whole(k[2 + r]) || k[2 + r] < last) return "ring ends, whole and never decreasing";
        last = k[2 + r];
    }
    if (double(k.size() - 2 - rings) != 2 * last) return "x and y of as many vertices as the ring ends count";
    return nullptr;
}

inline Prepared polygon_prepare(const std::vector<double> &k, const Frame &frame) {
    auto p = std::make_shared<PreparedPolygon>();
    p->rule = k[0] != 0 ? FillRule::nonzero : FillRule::evenodd;
    const std::size_t rings = static_cast<std::size_t>(k[1]);
    std::vector<std::size_t> ends(rings);
    for (std::size_t r = 0; r < rings; ++r) ends[r] = static_cast<std::size_t>(k[2 + r]);
    const std::size_t n = rings ? ends.back() : 0;
    const double *vx = k.data() + 2 + rings, *vy = vx + n;
    p->plane = plane_edges(vx, vy, ends.data(), rings);
    if (frame.kind != Frame::affine) {
        p->strips = edge_strips(p->plane);
        return {p, true};
    }
    const double *t = frame.affine_terms;
    const ToGrid m = to_grid(t[0], t[1], t[2], t[3], t[4], t[5]);
    // A singular frame: its pixels have no area, and each gets NaN below.
    if (!(m.det.hi != 0 && std::isfinite(m.det.hi))) {
        p->strips = edge_strips(p->plane);
        return {p, true};
    }
    p->grid = grid_polygon(p->plane, m);
    for (const GridEdge &g : p->grid.edges)
        if (!(std::isfinite(g.ua.hi) && std::isfinite(g.va.hi) && std::isfinite(g.ub.hi) &&
              std::isfinite(g.vb.hi))) {  // beyond the grid's range: pixel by pixel
            p->strips = edge_strips(p->plane);
            return {p, true};
        }
    p->affine = true;
    p->band_row0 = double(frame.row0);
    const std::size_t count = (frame.rows + p->band_rows - 1) / p->band_rows;
    const double last = double(count) - 1.0;
    // Each edge's bands, counted first and then listed, into one array.
    std::vector<std::size_t> &start = p->band_start;
    start.assign(count + 1, 0);
    const std::size_t edges = p->grid.edges.size();
    for (std::size_t e = 0, b0, b1; e < edges; ++e)
        if (edge_bands(*p, e, last, b0, b1))
            for (std::size_t b = b0; b <= b1; ++b) ++start[b + 1];
    for (std::size_t b = 0; b < count; ++b) start[b + 1] += start[b];
    p->band_edges.resize(start[count]);
    std::vector<std::size_t> at(start.begin(), start.end() - 1);
    for (std::size_t e = 0, b0, b1; e < edges; ++e)
        if (edge_bands(*p, e, last, b0, b1))
            for (std::size_t b = b0; b <= b1; ++b) p->band_edges[at[b]++] = e;
    return {p, false};  // the tile's place is all it needs
}

inline void polygon_run_prepared(const void *prepared, const TilePixels &px, double *out) {
    const PreparedPolygon &p = *static_cast<const PreparedPolygon *>(prepared);
    if (!p.affine) {
        thread_local PixelScratch s;
        const PixelBlock block{px.x, px.y, px.dxdu, px.dxdv, px.dydu, px.dydv,
                               static_cast<std::ptrdiff_t>(px.cols)};
        pixels_block(p.plane, p.strips, block, px.rows, px.cols, p.rule, out,
                     static_cast<std::ptrdiff_t>(px.cols), s);
        return;
    }
    thread_local RowScratch s;
    thread_local std::vector<std::size_t> merged, both;
    const double first = double(px.row0) - p.band_row0, size = double(p.band_rows);
    const std::size_t b0 = static_cast<std::size_t>(first / size);
    const std::size_t b1 = static_cast<std::size_t>((first + double(px.rows) - 1.0) / size);
    const std::size_t *band = p.band_edges.data(), *start = p.band_start.data();
    const std::size_t *edges = band + start[b0];
    std::size_t count = start[b0 + 1] - start[b0];
    if (b1 > b0) {  // a tile across bands: their edges, each once, ascending
        merged.clear();
        for (std::size_t b = b0; b <= b1; ++b) {
            both.clear();
            std::set_union(merged.begin(), merged.end(), band + start[b], band + start[b + 1],
                           std::back_inserter(both));
            merged.swap(both);
        }
        edges = merged.data();
        count = merged.size();
    }
    affine_block(p.grid, edges, count, long(px.row0), long(px.col0), px.rows,
                 px.cols, p.rule, out, static_cast<std::ptrdiff_t>(px.cols), s);
}

inline constexpr LeafKind polygon_leaf{"polygon", any_count, 0, nullptr, polygon_prepare,
                                       polygon_run_prepared, polygon_layout_error,
                                       LeafKind::whole_rows};

}  // namespace engine
}  // namespace lirvek
