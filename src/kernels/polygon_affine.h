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
    // One row's pieces and crossings (each in the edges' order) and the
    // winding just above its band's bottom, left of the first column.
    struct Row {
        std::vector<Piece> pieces;
        std::vector<Crossing> crossings;
        long w;
    };
    std::vector<Row> rows;
    std::vector<Piece> spare_pieces;  // room for sorting
    std::vector<Crossing> spare_crossings;
    std::vector<std::size_t> runs;
    std::vector<CellPiece> cell_pieces;
    std::vector<CellCrossing> cell_crossings;
    CellScratch cell;
};

// Sorts items by `less`, ties kept in their order, without the room
// std::stable_sort would ask for on every row.  A few by insertion; more
// (a row along edges, or across many) by merging the runs already in
// order (each edge's pieces are) pairwise through `spare`: std::merge
// puts ties from its first range first, so the order is the same.
template <class Item, class Less>
inline void sort_stable(std::vector<Item> &items, Less less, std::vector<Item> &spare,
                        std::vector<std::size_t> &runs) {
    const std::size_t n = items.size();
    if (n <= 32) {
        for (std::size_t a = 1; a < n; ++a) {
            Item t = items[a];
            std::size_t b = a;
            for (; b > 0 && less(t, items[b - 1]); --b) items[b] = items[b - 1];
            items[b] = t;
        }
        return;
    }
    runs.clear();  // where each run starts, then n
    runs.push_back(0);
    for (std::size_t i = 1; i < n; ++i)
        if (less(items[i], items[i - 1])) runs.push_back(i);
    runs.push_back(n);
    spare.resize(n);
    while (runs.size() > 2) {
        std::size_t kept = 0;
        for (std::size_t k = 0; k + 1 < runs.size(); k += 2) {
            const std::size_t lo = runs[k], mid = runs[k + 1];
            const std::size_t hi = k + 2 < runs.size() ? runs[k + 2] : mid;
            std::merge(items.begin() + lo, items.begin() + mid, items.begin() + mid,
                       items.begin() + hi, spare.begin() + lo, less);
            runs[kept++] = lo;
        }
        runs[kept++] = n;
        runs.resize(kept);
        items.swap(spare);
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

// Edge e's share of row j, columns [col0, col1): its crossing of the
// band's bottom and its pieces in the cells, added to `row`.  `bottom`,
// when given, is u_at(e, j - 1/2) already made; `top` and `top_made` get
// u_at(e, j + 1/2) when it is made here (the bottom of the row above).
inline void edge_in_row(const GridEdge &e, double j, double col0, double col1,
                        RowScratch::Row &row, const DD *bottom, DD &top, bool &top_made) {
    DD x;
    int dir;
    top_made = false;
    const bool crossing = crosses_bottom(e, j, dir);
    if (crossing) {
        x = bottom ? *bottom : u_at(e, j - 0.5);
        const double k = cell_of(x);
        if (k < col0)
            row.w += dir;
        else if (k < col1)
            row.crossings.push_back({x, k, dir});
    }
    BandPiece b;
    if (!band_piece(e, j, b, crossing ? &x : nullptr, &top, &top_made)) return;
    // Cells the piece may reach; those it only touches give no piece.
    double first = std::floor(std::max(b.x0.hi, col0 - 1.0) + 0.5) - 1.0;
    double last = std::floor(std::min(b.x1.hi, col1 + 1.0) + 0.5) + 1.0;
    first = std::max(first, col0);
    last = std::min(last, col1 - 1.0);
    for (double k = first; k <= last; k += 1.0) {
        CellPiece c;
        if (cell_piece(b, k, c)) row.pieces.push_back({k, c});
    }
}

// Row j's pixels, columns [col0, col1), from its pieces and crossings:
// cells that none enters take the rule's value of the winding carried
// from the left, the others their exact area.
template <class T>
void affine_row(RowScratch::Row &r, double col0, double col1, FillRule rule, T *row,
                RowScratch &s) {
    // Stable: ties keep the edges' order, the same in every tiling.
    sort_stable(
        r.pieces, [](const RowScratch::Piece &a, const RowScratch::Piece &b) { return a.k < b.k; },
        s.spare_pieces, s.runs);
    sort_stable(
        r.crossings,
        [](const RowScratch::Crossing &a, const RowScratch::Crossing &b) { return a.x < b.x; },
        s.spare_crossings, s.runs);

    long w = r.w;
    std::size_t next_piece = 0, next_crossing = 0;
    double k = col0;
    while (k < col1) {
        double cell = col1;
        if (next_piece < r.pieces.size()) cell = r.pieces[next_piece].k;
        if (next_crossing < r.crossings.size()) cell = std::min(cell, r.crossings[next_crossing].k);
        fill_run(row + static_cast<std::size_t>(k - col0), static_cast<std::size_t>(cell - k),
                 filled(w, rule));
        if (cell >= col1) break;
        // The cell's pieces and crossings; a lone one is passed where it is.
        std::size_t end_piece = next_piece;
        while (end_piece < r.pieces.size() && r.pieces[end_piece].k == cell) ++end_piece;
        const CellPiece *pieces = nullptr;
        if (end_piece - next_piece == 1) {
            pieces = &r.pieces[next_piece].p;
        } else if (end_piece > next_piece) {
            s.cell_pieces.clear();
            for (std::size_t i = next_piece; i < end_piece; ++i)
                s.cell_pieces.push_back(r.pieces[i].p);
            pieces = s.cell_pieces.data();
        }
        CellCrossing lone;
        const CellCrossing *crossings = &lone;
        std::size_t end_crossing = next_crossing;
        while (end_crossing < r.crossings.size() && r.crossings[end_crossing].k == cell)
            ++end_crossing;
        long w_after = w;
        if (end_crossing - next_crossing == 1) {
            const RowScratch::Crossing &c = r.crossings[next_crossing];
            lone = {offset(c.x, cell), c.dir};
            w_after += c.dir;
        } else if (end_crossing > next_crossing) {
            s.cell_crossings.clear();
            for (std::size_t i = next_crossing; i < end_crossing; ++i) {
                const RowScratch::Crossing &c = r.crossings[i];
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

// The block's pixels, rows [row0, row0 + rows) and columns [col0, col0 +
// cols) (global indices), row r of the block from out + r * stride, from
// `candidates` (ascending indices): the edges that may reach its rows.
// Edge by edge (ascending, so that ties sort alike in every tiling), each
// row the edge may meet gets its share; the u where the edge crosses the
// line between two rows is made once for both.
template <class T>
void affine_block(const GridPolygon &g, const std::size_t *candidates, std::size_t count,
                  long row0, long col0, std::size_t rows, std::size_t cols, FillRule rule,
                  T *out, std::ptrdiff_t stride, RowScratch &s) {
    if (rows == 0 || cols == 0) return;
    const double r0 = double(row0), r1 = double(row0) + double(rows);
    const double c0 = double(col0), c1 = double(col0) + double(cols);
    if (s.rows.size() < rows) s.rows.resize(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        s.rows[r].pieces.clear();
        s.rows[r].crossings.clear();
        s.rows[r].w = 0;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t id = candidates[i];
        const GridEdge &e = g.edges[id];
        // Rows j with v_low - 1/2 < j < v_high + 1/2, widened by a row.
        const double a =
            std::min(std::max(std::floor(std::max(g.v_low[id] - 0.5, r0 - 1.0)), r0), r1);
        const double b = std::ceil(std::min(g.v_high[id] + 0.5, r1 + 1.0)) + 1.0;
        const std::size_t lo = static_cast<std::size_t>(a - r0);
        const std::size_t hi = static_cast<std::size_t>(std::max(std::min(b, r1), a) - r0);
        // Edges wholly left of the columns only carry the winding; those
        // wholly right of them do nothing here.
        if (g.u_high[id] < c0 - 0.5) {
            for (std::size_t r = lo; r < hi; ++r) {
                int dir;
                if (crosses_bottom(e, r0 + double(r), dir)) s.rows[r].w += dir;
            }
            continue;
        }
        if (g.u_low[id] > c1 + 0.5) continue;
        DD line;  // u on the line below row r, when the row below made it
        bool have_line = false;
        for (std::size_t r = lo; r < hi; ++r) {
            DD top{};
            bool top_made;
            edge_in_row(e, r0 + double(r), c0, c1, s.rows[r], have_line ? &line : nullptr, top,
                        top_made);
            line = top;
            have_line = top_made;
        }
    }
    for (std::size_t r = 0; r < rows; ++r)
        affine_row(s.rows[r], c0, c1, rule, out + static_cast<std::ptrdiff_t>(r) * stride, s);
}

}  // namespace
