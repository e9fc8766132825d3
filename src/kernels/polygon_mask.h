// Even-odd mask of a polygon over a rectilinear grid, one scan line (grid
// row) at a time: the edges crossing the row give sorted crossings, and the
// columns take the parity of the crossings strictly left of them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "kernels.h"
#include "kernels/common.h"

namespace {

// Edge e (1..n) runs from vertex e-1 to vertex e mod n, so the closing edge
// (n-1 -> 0) comes last; lo and hi are its lower and upper y, with lo < hi
// unless it is flat or has a NaN y.
struct PathEdge {
    double xp, yp, xc, yc, lo, hi;
};

inline PathEdge path_edge(const double *PX, const double *PY, std::size_t n,
                          std::size_t e) {
    std::size_t c = (e == n) ? 0 : e;
    PathEdge g{PX[e - 1], PY[e - 1], PX[c], PY[c], 0, 0};
    g.lo = (g.yp < g.yc) ? g.yp : g.yc;
    g.hi = (g.yp < g.yc) ? g.yc : g.yp;
    return g;
}

// Row y's crossings, kept sorted as they arrive: every edge in path order,
// each crossing at its lower-bound position by halving (a NaN goes first).
void scan_in_path_order(const double *PX, const double *PY, std::size_t n,
                        double y, std::vector<double> &xs) {
    xs.clear();
    for (std::size_t e = 1; e <= n; ++e) {
        const PathEdge g = path_edge(PX, PY, n, e);
        // Half-open in y: strictly above the lower end, up to and
        // including the upper end; flat and NaN edges never cross.
        if (!(g.lo < y && y <= g.hi)) continue;
        double cross = ((y - g.yp) * (g.xc - g.xp)) / (g.yc - g.yp) + g.xp;
        std::size_t first = 0, len = xs.size();
        while (len > 0) {
            std::size_t half = len / 2;
            if (cross > xs[first + half]) {
                first += half + 1;
                len -= half + 1;
            } else {
                len = half;
            }
        }
        if (xs.size() == xs.capacity()) xs.reserve(2 * xs.capacity());
        xs.insert(xs.begin() + static_cast<std::ptrdiff_t>(first), cross);
    }
}

// Column walk: each column passes the crossings strictly left of its point
// and takes the parity so far.  Once the last crossing is passed, the rest
// of the row repeats the flag.
void walk_columns(const double *GX, std::size_t nx, const std::vector<double> &xs,
                  unsigned char *row) {
    unsigned char inside = 0;
    std::size_t cursor = 0, m = xs.size(), k = 0;
    for (; k < nx && cursor < m; ++k) {
        while (cursor < m && GX[k] > xs[cursor]) {
            inside ^= 1;
            ++cursor;
        }
        row[k] = inside;
    }
    if (k < nx) std::memset(row + k, inside, nx - k);
}

// Bytes [p, p + len) set to v; runs between crossings are mostly short,
// where a call of memset costs more than the stores.
inline void fill(unsigned char *p, unsigned char v, std::size_t len) {
    if (len >= 64) {
        std::memset(p, v, len);
        return;
    }
    const std::uint64_t w = v * std::uint64_t(0x0101010101010101);
    if (len >= 8) {
        for (std::size_t k = 0; k + 8 <= len; k += 8) std::memcpy(p + k, &w, 8);
        std::memcpy(p + len - 8, &w, 8);  // the tail, overlapping
        return;
    }
    for (std::size_t k = 0; k < len; ++k) p[k] = v;
}

// Columns laid out for the block fills: ascending without NaN, with a
// guess of where a value falls for evenly spaced columns.
struct Columns {
    const double *x;
    std::size_t n;
    double x0, scale;  // scale 0: no guess
};

// The first column from k on whose x exceeds c.  The guess only saves the
// search: comparisons with the columns decide.
std::size_t first_above(const Columns &g, std::size_t k, double c) {
    const double *X = g.x;
    const std::size_t nx = g.n;
    double t = (c - g.x0) * g.scale + 1;
    std::size_t at = k;
    if (t > double(k)) at = t < double(nx) ? static_cast<std::size_t>(t) : nx;
    if (at < nx && !(X[at] > c)) {  // it lies after the guess
        ++at;
        if (at < nx && !(X[at] > c))
            at = static_cast<std::size_t>(std::upper_bound(X + at + 1, X + nx, c) - X);
    } else if (at > k && !(X[at - 1] <= c)) {  // before it
        --at;
        if (at > k && !(X[at - 1] <= c))
            at = static_cast<std::size_t>(std::upper_bound(X + k, X + at - 1, c) - X);
    }
    return at;
}

// The walk's bytes when the columns ascend and no crossing is NaN: the
// columns past crossing c are those from the first with x greater than it,
// so each run between crossings is one block fill.
void fill_runs(const Columns &g, const std::vector<double> &xs, unsigned char *row) {
    unsigned char inside = 0;
    std::size_t k = 0;
    for (double c : xs) {
        std::size_t to = first_above(g, k, c);
        fill(row + k, inside, to - k);
        k = to;
        inside ^= 1;
    }
    fill(row + k, inside, g.n - k);
}

// The walk's bytes for ascending columns without NaN crossings, by
// counting instead of sorting: column k's byte is the parity of the
// crossings below its x, so each crossing flips the byte of the first
// column above it (on a row of zeros) and spread_flips runs an XOR along
// the flipped span of the row.  With many crossings this beats one short
// fill per run.  The column flipped is returned (nx for none).
inline std::size_t flip_at(const Columns &g, double c, unsigned char *row) {
    const double *X = g.x;
    const std::size_t nx = g.n;
    // The guess, kept when the columns either side confirm it.
    double t = (c - g.x0) * g.scale + 1;
    std::size_t k = t > 0 ? (t < double(nx) ? static_cast<std::size_t>(t) : nx) : 0;
    if ((k < nx && !(X[k] > c)) || (k > 0 && !(X[k - 1] <= c))) k = first_above(g, 0, c);
    if (k < nx) row[k] ^= 1;
    return k;
}

// Flips lie in columns first..last; the bytes before are 0 and those after
// repeat the last.
void spread_flips(unsigned char *row, std::size_t nx, std::size_t first,
                  std::size_t last) {
    if (first >= nx) return;
    std::size_t k = first - first % 8;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Eight bytes at a time.  Each byte is 0 or 1, so multiplying a word
    // by 0x0101...01 puts in byte i the sum of bytes 0..i (at most 8, no
    // carry between bytes); its low bit is the running XOR, to which the
    // parity of the earlier words is added.
    const std::uint64_t ones = 0x0101010101010101;
    std::uint64_t parity = 0;
    for (; k + 8 <= nx && k <= last; k += 8) {
        std::uint64_t w;
        std::memcpy(&w, row + k, 8);
        std::uint64_t sums = w * ones;
        std::uint64_t out = (sums + parity * ones) & ones;
        parity ^= (sums >> 56) & 1;
        std::memcpy(row + k, &out, 8);
    }
    unsigned char inside = static_cast<unsigned char>(parity);
#else
    unsigned char inside = 0;
#endif
    for (; k < nx && k <= last; ++k) row[k] = inside ^= row[k];
    if (k < nx) std::memset(row + k, inside, nx - k);
}

// An edge that crosses some row, in path direction: it crosses row y when
// lo < y <= hi, at ((y - yp) * dx) / dy + xp.
struct Edge {
    double lo, hi, xp, yp, dx, dy;
};

// An edge spanning the current row, with its crossing.
struct Hit {
    double x;
    std::size_t edge;
};

// Insertion sort, linear on a nearly sorted list; a list far from sorted
// goes to std::sort instead.
void sort_hits(std::vector<Hit> &hits) {
    std::size_t budget = 4 * hits.size() + 16;
    for (std::size_t a = 1; a < hits.size(); ++a) {
        Hit h = hits[a];
        std::size_t b = a;
        for (; b > 0 && hits[b - 1].x > h.x; --b) hits[b] = hits[b - 1];
        hits[b] = h;
        if ((budget -= std::min(budget, a - b)) == 0) {
            std::sort(hits.begin(), hits.end(),
                      [](const Hit &p, const Hit &q) { return p.x < q.x; });
            return;
        }
    }
}

// The scan reads its arrays through double pointers, so an array that is
// not 8-byte aligned is first copied to aligned storage (from its address
// as an integer: memcpy from a double pointer may assume it aligned).
const double *aligned(const double *p, std::size_t n, std::vector<double> &copy) {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    if (address % alignof(double) == 0) return p;
    copy.resize(n);
    if (n > 0) std::memcpy(copy.data(), reinterpret_cast<const void *>(address), n * sizeof(double));
    return copy.data();
}

}  // namespace

void poly_grid_contains(const double *px, const double *py, std::size_t n,
                        const double *gx, const double *gy, unsigned char *mask,
                        std::size_t nx, std::size_t ny) {
    poly_grid_contains_while(px, py, n, gx, gy, mask, nx, ny, nullptr, nullptr);
}

void poly_grid_contains_while(const double *px, const double *py, std::size_t n,
                              const double *gx, const double *gy, unsigned char *mask,
                              std::size_t nx, std::size_t ny, bool (*go_on)(void *),
                              void *context) {
    if (n == 0) {  // reads no array
        std::memset(mask, 0, nx * ny);
        return;
    }
    std::vector<double> cpx, cpy, cgx, cgy;
    const double *PX = aligned(px, n, cpx), *PY = aligned(py, n, cpy),
                 *GX = aligned(gx, nx, cgx), *GY = aligned(gy, ny, cgy);
    // Rows outside the polygon's y range cross no edge.
    double ymin = PY[0], ymax = PY[0];
    for (std::size_t i = 1; i < n; ++i) {
        if (PY[i] < ymin) ymin = PY[i];
        if (PY[i] > ymax) ymax = PY[i];
    }

    // Crossings of the current row; their room serves every row of the call.
    std::vector<double> xs;
    xs.reserve(16);

    // The fast way needs its room before the first row is written, so that
    // running out of memory leaves the mask as the row-by-row scan would;
    // without that room the rows are scanned one by one in path order.
    std::vector<Edge> edges;
    std::vector<Hit> active;
    std::vector<std::size_t> rows;
    try {
        edges.reserve(n);
        active.reserve(n);
        rows.reserve(ny);
        xs.reserve(n);  // a row crosses each edge at most once
    } catch (const std::bad_alloc &) {
        for (std::size_t j = 0; j < ny; ++j) {
            if (go_on && !go_on(context)) return;
            const double y = GY[j];
            unsigned char *row = mask + j * nx;
            if (y < ymin || y > ymax) {
                std::memset(row, 0, nx);
                continue;
            }
            scan_in_path_order(PX, PY, n, y, xs);
            walk_columns(GX, nx, xs, row);
        }
        return;
    }

    // Edge table: the edges that can cross a row, by lower end.
    for (std::size_t e = 1; e <= n; ++e) {
        const PathEdge g = path_edge(PX, PY, n, e);
        if (g.lo < g.hi)  // neither flat nor NaN
            edges.push_back({g.lo, g.hi, g.xp, g.yp, g.xc - g.xp, g.yc - g.yp});
    }
    std::sort(edges.begin(), edges.end(),
              [](const Edge &a, const Edge &b) { return a.lo < b.lo; });

    // Block fills need ascending columns without NaN.
    bool ascending = nx == 0 || !std::isnan(GX[0]);
    for (std::size_t k = 1; ascending && k < nx; ++k) ascending = GX[k - 1] <= GX[k];
    Columns columns{GX, nx, 0, 0};
    if (ascending && nx > 1) {
        columns.x0 = GX[0];
        double span = GX[nx - 1] - GX[0];
        if (span > 0 && span < INFINITY) columns.scale = double(nx - 1) / span;
    }

    // Rows that no edge crosses (outside the range, or NaN) are all 0; the
    // others are visited by ascending y, so that the edges spanning each row
    // are those already reached by their lower end and not yet left below.
    for (std::size_t j = 0; j < ny; ++j) {
        const double y = GY[j];
        if (y < ymin || y > ymax || std::isnan(y))
            std::memset(mask + j * nx, 0, nx);
        else
            rows.push_back(j);
    }
    std::sort(rows.begin(), rows.end(),
              [GY](std::size_t a, std::size_t b) { return GY[a] < GY[b]; });

    // Crossings in a row at which flipping beats run fills: one per this
    // many columns (measured on 2048-column grids).
    const std::size_t flips_per_column = 128;
    std::size_t next = 0;
    for (std::size_t j : rows) {
        if (go_on && !go_on(context)) return;
        const double y = GY[j];
        unsigned char *row = mask + j * nx;
        while (next < edges.size() && edges[next].lo < y) active.push_back({0, next++});
        // Many crossings to a row: flips need no order, and a pass along
        // the row costs less than that many short runs.  A NaN crossing
        // sends the row to the path-order scan, which rewrites it whole.
        const bool flips = ascending && active.size() * flips_per_column > nx;
        if (flips) std::memset(row, 0, nx);
        std::size_t first = nx, last = 0;
        bool nan = false;
        std::size_t kept = 0;
        for (Hit h : active) {
            const Edge &g = edges[h.edge];
            if (!(y <= g.hi)) continue;  // left below for good
            h.x = ((y - g.yp) * g.dx) / g.dy + g.xp;
            nan |= std::isnan(h.x);
            active[kept++] = h;
            if (flips) {
                std::size_t k = flip_at(columns, h.x, row);
                if (k < nx) {
                    first = std::min(first, k);
                    last = std::max(last, k);
                }
            }
        }
        active.resize(kept);
        if (nan) {
            // Where a NaN sits in the list depends on the order crossings
            // arrive in: take them in path order, as the scan does.
            scan_in_path_order(PX, PY, n, y, xs);
            walk_columns(GX, nx, xs, row);
            continue;
        }
        if (flips) {
            spread_flips(row, nx, first, last);
            continue;
        }
        xs.clear();
        // Without NaN the sorted list is the same whatever the order of
        // arrival (equal crossings are interchangeable).  The active edges
        // stay in the previous row's order, so the list is nearly sorted.
        sort_hits(active);
        for (const Hit &h : active) xs.push_back(h.x);
        if (ascending)
            fill_runs(columns, xs, row);
        else
            walk_columns(GX, nx, xs, row);
    }
}
