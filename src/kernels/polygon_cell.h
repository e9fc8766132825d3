// The exact area of one unit cell [-1/2, 1/2]^2 inside a region, given the
// pieces of the region's boundary that lie in the cell and the winding
// number just above the cell's bottom side.
//
// The cell is cut at every x where a piece ends, two pieces cross or the
// boundary crosses the bottom side, into slabs where no two pieces cross.
// Within a slab the pieces are ordered bottom to top; between consecutive
// pieces the winding number is constant, so the rule (even-odd or
// non-zero) decides each gap whole, and a gap's area is the difference of
// the trapezoid areas under its two pieces.  This is exact however the
// windings overlap within the cell, unlike summing signed areas.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

enum class FillRule { evenodd = 0, nonzero = 1 };

inline bool filled(long w, FillRule rule) {
    return rule == FillRule::evenodd ? (w & 1) != 0 : w != 0;
}

// A straight piece of boundary in cell coordinates, x0 < x1, within the
// cell.  Crossing it upwards changes the winding number by dir.
struct CellPiece {
    double x0, y0, x1, y1;
    int dir;
};

// The boundary crosses the cell's bottom side at x, in [-1/2, 1/2];
// going right along the side past it changes the winding number by dir.
struct CellCrossing {
    double x;
    int dir;
};

inline double height_at(const CellPiece &p, double x) {
    if (x <= p.x0) return p.y0;
    if (x >= p.x1) return p.y1;
    return p.y0 + (x - p.x0) * ((p.y1 - p.y0) / (p.x1 - p.x0));
}

// Room reused from cell to cell (one per thread).
struct CellScratch {
    std::vector<double> cuts;
    struct Span {
        double below, mid;  // area under the piece from the bottom side, height at mid-slab
        int dir;
    };
    std::vector<Span> spans;
};

// Every gap of the cell between consecutive pieces (or a piece and the
// cell's bottom or top side), slab by slab: visit(area, w, x, y_low, y_high,
// width) with the gap's area, its winding number (relative to
// `w_bottom_left`, the winding just above the bottom side at its left end),
// the slab's middle x and width, and the gap's bounds at that x.  Pieces
// and crossings in any order; the order matters only through ties between
// equal pieces, which bound gaps of no area.
template <class Visit>
inline void for_each_gap(const CellPiece *pieces, std::size_t m, const CellCrossing *crossings,
                         std::size_t c, long w_bottom_left, CellScratch &s, Visit visit) {
    std::vector<double> &cuts = s.cuts;
    cuts.clear();
    cuts.push_back(-0.5);
    cuts.push_back(0.5);
    for (std::size_t i = 0; i < m; ++i) {
        cuts.push_back(pieces[i].x0);
        cuts.push_back(pieces[i].x1);
    }
    for (std::size_t i = 0; i < c; ++i) cuts.push_back(crossings[i].x);
    // Where two pieces cross strictly between the ends of their overlap.
    for (std::size_t i = 0; i < m; ++i) {
        const CellPiece &p = pieces[i];
        for (std::size_t k = i + 1; k < m; ++k) {
            const CellPiece &q = pieces[k];
            double lo = std::max(p.x0, q.x0), hi = std::min(p.x1, q.x1);
            if (!(lo < hi)) continue;
            double d_lo = height_at(p, lo) - height_at(q, lo);
            double d_hi = height_at(p, hi) - height_at(q, hi);
            if ((d_lo < 0 && d_hi > 0) || (d_lo > 0 && d_hi < 0)) {
                double x = lo + (hi - lo) * (d_lo / (d_lo - d_hi));
                if (x > lo && x < hi) cuts.push_back(x);
            }
        }
    }
    // Few cuts: an insertion sort (any sort leaves the same list).
    for (std::size_t a = 1; a < cuts.size(); ++a) {
        const double t = cuts[a];
        std::size_t b = a;
        for (; b > 0 && cuts[b - 1] > t; --b) cuts[b] = cuts[b - 1];
        cuts[b] = t;
    }

    std::vector<CellScratch::Span> &spans = s.spans;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double xa = std::max(cuts[i], -0.5), xb = std::min(cuts[i + 1], 0.5);
        if (!(xa < xb)) continue;
        const double width = xb - xa, xm = 0.5 * (xa + xb);
        // The winding above the bottom side: crossings up to xa (they are few).
        long w = w_bottom_left;
        for (std::size_t k = 0; k < c; ++k)
            if (crossings[k].x <= xa) w += crossings[k].dir;
        spans.clear();
        for (std::size_t k = 0; k < m; ++k) {
            const CellPiece &p = pieces[k];
            if (!(p.x0 <= xa && p.x1 >= xb)) continue;
            double ya = height_at(p, xa), yb = height_at(p, xb);
            spans.push_back({width * (0.5 * (ya + yb) + 0.5), height_at(p, xm), p.dir});
        }
        // Insertion sort by height at mid-slab: stable, and the lists are short.
        for (std::size_t a = 1; a < spans.size(); ++a) {
            CellScratch::Span t = spans[a];
            std::size_t b = a;
            for (; b > 0 && spans[b - 1].mid > t.mid; --b) spans[b] = spans[b - 1];
            spans[b] = t;
        }
        double below = 0, y_low = -0.5;
        for (const CellScratch::Span &sp : spans) {
            visit(sp.below - below, w, xm, y_low, sp.mid, width);
            below = sp.below;
            y_low = sp.mid;
            w += sp.dir;
        }
        visit(width - below, w, xm, y_low, 0.5, width);
    }
}

// The area of the cell that the rule fills.
inline double cell_area(const CellPiece *pieces, std::size_t m,
                        const CellCrossing *crossings, std::size_t c,
                        long w_bottom_left, FillRule rule, CellScratch &s) {
    // The common cell, one piece, with no crossing of the bottom side or
    // one at an end of the piece: three slabs, left of the piece (winding
    // w_left), under it (w_under, above it w_under + dir) and right of it
    // (w_right).
    if (m == 1 && (c == 0 || (c == 1 && (crossings[0].x == pieces[0].x0 ||
                                         crossings[0].x == pieces[0].x1)))) {
        const CellPiece &p = pieces[0];
        const long w = w_bottom_left, dc = c ? crossings[0].dir : 0;
        const bool at_start = c == 1 && crossings[0].x == p.x0;
        const long w_left = w, w_under = at_start ? w + dc : w, w_right = w + dc;
        const double width = p.x1 - p.x0;
        const double under = width * (0.5 * (p.y0 + p.y1) + 0.5);
        double area = 0;
        if (filled(w_left, rule)) area += p.x0 + 0.5;
        if (filled(w_under, rule)) area += under;
        if (filled(w_under + p.dir, rule)) area += width - under;
        if (filled(w_right, rule)) area += 0.5 - p.x1;
        return area;
    }
    double area = 0;
    for_each_gap(pieces, m, crossings, c, w_bottom_left, s,
                 [&](double a, long w, double, double, double, double) {
                     if (filled(w, rule)) area += a;
                 });
    return area;
}

}  // namespace
