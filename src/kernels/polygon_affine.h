// Polygon coverage on an affine frame: every pixel is the same
// parallelogram, so in grid coordinates (the frame's u, v) the pixels are
// the unit cells of the grid, and one scan band per pixel row serves a
// whole row.  Along the band, cells that no piece of boundary enters take
// the rule's value of the winding number carried from the left; the others
// get their exact area from cell_area.
//
// A pixel's value depends only on the polygon, the frame and its global
// (row, column): never on the block of rows and columns asked for, so any
// tiling gives the same bits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "kernels/polygon_cell.h"
#include "kernels/polygon_edges.h"

namespace {

// The polygon in a frame's grid coordinates.
struct GridPolygon {
    std::vector<GridEdge> edges;
    std::vector<double> v_low, v_high;  // each edge's v range, rounded outwards
    std::vector<double> u_low, u_high;  // and its u range
};

inline GridPolygon grid_polygon(const std::vector<PlaneEdge> &plane, const ToGrid &m) {
    GridPolygon g;
    const std::size_t n = plane.size();
    g.edges.reserve(n);
    g.v_low.reserve(n);
    g.v_high.reserve(n);
    g.u_low.reserve(n);
    g.u_high.reserve(n);
    // Consecutive edges of a ring share a vertex: its grid point is made
    // once (the same bits, being the same point).
    GridPoints points(m);
    for (const PlaneEdge &e : plane) {
        GridEdge ge = grid_edge_by(points, e);
        const DD lo = ge.va <= ge.vb ? ge.va : ge.vb, hi = ge.va <= ge.vb ? ge.vb : ge.va;
        g.edges.push_back(ge);
        g.v_low.push_back(std::nextafter(lo.hi, -INFINITY));
        g.v_high.push_back(std::nextafter(hi.hi, INFINITY));
        g.u_low.push_back(std::nextafter(std::min(ge.ua.hi, ge.ub.hi), -INFINITY));
        g.u_high.push_back(std::nextafter(std::max(ge.ua.hi, ge.ub.hi), INFINITY));
    }
    return g;
}

// Room one block of rows reuses from row to row.
struct RowScratch {
    struct Piece {
        double k;
        CellPiece p;
    };
    struct Crossing {
        DD x;
        double k;
        int dir;
    };
    std::vector<Piece> pieces;
    std::vector<Crossing> crossings;
    std::vector<CellPiece> cell_pieces;
    std::vector<CellCrossing> cell_crossings;
    CellScratch cell;
    std::vector<std::size_t> row_start, row_edges, row_at;
};

template <class Item, class Less>
inline void insertion_sort(std::vector<Item> &items, Less less) {
    for (std::size_t a = 1; a < items.size(); ++a) {
        Item t = items[a];
        std::size_t b = a;
        for (; b > 0 && less(t, items[b - 1]); --b) items[b] = items[b - 1];
        items[b] = t;
    }
}

// Runs by the library's memset and memcpy, whose wide stores suit the
// machine: zeros (0.0 is all zero bits), and ones copied from a block of
// them.  Short runs, between cells an edge enters, by plain stores.
template <class T>
struct Ones {
    static constexpr std::size_t size = 512;
    T values[size];
    Ones() {
        for (T &v : values) v = T(1);
    }
};

template <class T>
inline void fill_run(T *row, std::size_t n, bool inside) {
    if (!inside) {
        std::memset(row, 0, n * sizeof(T));
        return;
    }
    if (n < 16) {
        for (std::size_t i = 0; i < n; ++i) row[i] = T(1);
        return;
    }
    static const Ones<T> ones;
    for (std::size_t i = 0; i < n; i += Ones<T>::size)
        std::memcpy(row + i, ones.values, std::min(n - i, Ones<T>::size) * sizeof(T));
}

// One pixel row j, columns [col0, col1), from the edges listed (in
// ascending index, so that ties sort alike in every tiling).
template <class T>
void affine_row(const GridPolygon &g, const std::size_t *listed, std::size_t count,
                double j, double col0, double col1, FillRule rule, T *row,
                RowScratch &s) {
    s.pieces.clear();
    s.crossings.clear();
    long w = 0;  // winding just above the band's bottom, left of column col0
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t id = listed[i];
        const GridEdge &e = g.edges[id];
        DD x;
        int dir;
        // Edges wholly left of the columns only carry the winding; those
        // wholly right of them do nothing here.
        if (g.u_high[id] < col0 - 0.5) {
            if (crosses_bottom(e, j, dir)) w += dir;
            continue;
        }
        if (g.u_low[id] > col1 + 0.5) continue;
        const bool crossing = bottom_crossing(e, j, x, dir);
        if (crossing) {
            const double k = cell_of(x);
            if (k < col0)
                w += dir;
            else if (k < col1)
                s.crossings.push_back({x, k, dir});
        }
        BandPiece b;
        if (!band_piece(e, j, b, crossing ? &x : nullptr)) continue;
        // Cells the piece may reach; those it only touches give no piece.
        double first = std::floor(std::max(b.x0.hi, col0 - 1.0) + 0.5) - 1.0;
        double last = std::floor(std::min(b.x1.hi, col1 + 1.0) + 0.5) + 1.0;
        first = std::max(first, col0);
        last = std::min(last, col1 - 1.0);
        for (double k = first; k <= last; k += 1.0) {
            CellPiece c;
            if (cell_piece(b, k, c)) s.pieces.push_back({k, c});
        }
    }
    // Stable (ties keep the edges' order), and without the room
    // std::stable_sort would ask for on every row: the lists are short.
    insertion_sort(s.pieces, [](const RowScratch::Piece &a, const RowScratch::Piece &b) {
        return a.k < b.k;
    });
    insertion_sort(s.crossings, [](const RowScratch::Crossing &a, const RowScratch::Crossing &b) {
        return a.x < b.x;
    });

    std::size_t next_piece = 0, next_crossing = 0;
    double k = col0;
    while (k < col1) {
        double cell = col1;
        if (next_piece < s.pieces.size()) cell = s.pieces[next_piece].k;
        if (next_crossing < s.crossings.size()) cell = std::min(cell, s.crossings[next_crossing].k);
        fill_run(row + static_cast<std::size_t>(k - col0), static_cast<std::size_t>(cell - k),
                 filled(w, rule));
        if (cell >= col1) break;
        // The cell's pieces and crossings; a lone one is passed where it is.
        std::size_t end_piece = next_piece;
        while (end_piece < s.pieces.size() && s.pieces[end_piece].k == cell) ++end_piece;
        const CellPiece *pieces = nullptr;
        if (end_piece - next_piece == 1) {
            pieces = &s.pieces[next_piece].p;
        } else if (end_piece > next_piece) {
            s.cell_pieces.clear();
            for (std::size_t i = next_piece; i < end_piece; ++i)
                s.cell_pieces.push_back(s.pieces[i].p);
            pieces = s.cell_pieces.data();
        }
        CellCrossing lone;
        const CellCrossing *crossings = &lone;
        std::size_t end_crossing = next_crossing;
        while (end_crossing < s.crossings.size() && s.crossings[end_crossing].k == cell)
            ++end_crossing;
        long w_after = w;
        if (end_crossing - next_crossing == 1) {
            const RowScratch::Crossing &c = s.crossings[next_crossing];
            lone = {offset(c.x, cell), c.dir};
            w_after += c.dir;
        } else if (end_crossing > next_crossing) {
            s.cell_crossings.clear();
            for (std::size_t i = next_crossing; i < end_crossing; ++i) {
                const RowScratch::Crossing &c = s.crossings[i];
                s.cell_crossings.push_back({offset(c.x, cell), c.dir});
                w_after += c.dir;
            }
            crossings = s.cell_crossings.data();
        }
        row[static_cast<std::size_t>(cell - col0)] = static_cast<T>(
            cell_area(pieces, end_piece - next_piece, crossings, end_crossing - next_crossing, w,
                      rule, s.cell));
        next_piece = end_piece;
        next_crossing = end_crossing;
        w = w_after;
        k = cell + 1.0;
    }
}

// The rows of the block each edge of `candidates` (ascending indices; the
// edges that may reach the block's rows) may meet, and the block's pixels:
// rows [row0, row0 + rows) and columns [col0, col0 + cols) (global
// indices), row r of the block from out + r * stride.
template <class T>
void affine_block(const GridPolygon &g, const std::size_t *candidates, std::size_t count,
                  long row0, long col0, std::size_t rows, std::size_t cols, FillRule rule,
                  T *out, std::ptrdiff_t stride, RowScratch &s) {
    if (rows == 0 || cols == 0) return;
    const double r0 = double(row0), r1 = double(row0) + double(rows);
    // The edges of each row, by ascending index: a count per row, then the lists.
    std::vector<std::size_t> &start = s.row_start, &list = s.row_edges;
    start.assign(rows + 1, 0);
    auto row_range = [&](std::size_t e, std::size_t &lo, std::size_t &hi) {
        // Band j meets the edge only if v_low - 1/2 < j < v_high + 1/2.
        const double a =
            std::min(std::max(std::floor(std::max(g.v_low[e] - 0.5, r0 - 1.0)), r0), r1);
        const double b = std::ceil(std::min(g.v_high[e] + 0.5, r1 + 1.0)) + 1.0;
        lo = static_cast<std::size_t>(a - r0);
        hi = static_cast<std::size_t>(std::max(std::min(b, r1), a) - r0);
    };
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t lo, hi;
        row_range(candidates[i], lo, hi);
        for (std::size_t r = lo; r < hi; ++r) ++start[r + 1];
    }
    for (std::size_t r = 0; r < rows; ++r) start[r + 1] += start[r];
    list.resize(start[rows]);
    s.row_at.assign(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t lo, hi;
        row_range(candidates[i], lo, hi);
        for (std::size_t r = lo; r < hi; ++r) list[s.row_at[r]++] = candidates[i];
    }
    const double c0 = double(col0), c1 = double(col0) + double(cols);
    for (std::size_t r = 0; r < rows; ++r)
        affine_row(g, list.data() + start[r], start[r + 1] - start[r], r0 + double(r), c0, c1,
                   rule, out + static_cast<std::ptrdiff_t>(r) * stride, s);
}

}  // namespace
