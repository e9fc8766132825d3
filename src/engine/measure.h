// Coverage-weighted statistics of many shapes over an image, without a
// full-size coverage: each shape's window is cut into bands of rows, each
// band's tiles are made, run and reduced against the image in one pass,
// and the bands are spread over the worker threads.
//
// Each shape's sums are formed in one order whatever the threads, the
// tiles and the instruction set: every row of its window in four plain
// binary64 sums per statistic, left to right, the pixel of the window's
// column j in sum j % 4, the row's sum then (s0 + s1) + (s2 + s3); the
// rows of each band of measure_band_rows (counted from the window's first
// row) top to bottom; then the bands in order.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <memory>
#include <vector>

#include "engine/buffers.h"
#include "engine/core.h"
#include "engine/generate.h"
#include "engine/program.h"
#include "engine/render.h"
#include "engine/stop.h"

namespace lirvek {
namespace engine {

constexpr std::size_t measure_band_rows = 64;

// The image read: element (r, c) at base + r*row_stride + c*col_stride
// bytes, of one of these types (native byte order), at any address.
struct ImageView {
    enum Type { f32, f64, i8, i16, i32, i64, u8, u16, u32, u64 } type = f64;
    Strided at;
};

// What a pixel is read against: the image, a mask (one byte a pixel, not 0
// = left out), weights (float64), nodata; and which sums are wanted.
struct MeasureInput {
    ImageView image;
    Strided mask, weights;  // base null: none
    bool has_nodata = false;
    double nodata = 0;
    bool area = false, moments = false, weighted = false, extremes = false;
};

// One shape's (or one band's) sums.  Its spread is `shifted_sq`, the
// coverage-weighted sum of squares about its own mean `mean` (`shifted` 0):
// rows, and then bands, are merged by Chan's update, so the spread loses no
// digits to a large mean nor to a value far from the rest elsewhere in the
// window.
enum Sum { coverage, sum, area, shifted, shifted_sq, weighted, weight, sum_kinds };
struct Sums {
    double v[sum_kinds] = {};
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    double count = 0;  // of the pixels of coverage > 0, which lo and hi are of
    double mean = 0;

    // Moments of coverage c, mean m and sum of squares q about m merged in
    // (before c is added to v[coverage]).
    void merge_moments(double c, double m, double q) {
        const double both = v[coverage] + c;
        if (v[coverage] != 0 && c != 0 && both != 0) {
            const double delta = m - mean;
            v[shifted_sq] += q + delta * delta * (v[coverage] * c / both);
            mean += delta * (c / both);
        } else {
            v[shifted_sq] += q;
            if (v[coverage] == 0) mean = m;
        }
    }

    void add(const Sums &o) {
        merge_moments(o.v[coverage], o.mean, o.v[shifted_sq]);
        for (int k : {coverage, sum, area, weighted, weight}) v[k] += o.v[k];
        lo = std::min(lo, o.lo), hi = std::max(hi, o.hi);
        count += o.count;
    }
};
constexpr std::size_t sums_count = sum_kinds + 3;  // v, lo, hi, count

// A row's sums so far: each statistic in four lanes.  `shifted` and
// `shifted_sq` are the first and second moments of v - K, K the row's first
// value taken in (`shift`): a value of the data, near the rest of the row.
struct RowSums {
    double lane[sum_kinds][4] = {};
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    double count = 0;
    double shift = 0;
    bool has_shift = false;

    // The row's sums, (s0 + s1) + (s2 + s3), added to `to`.
    void add_to(Sums &to) const {
        double total[sum_kinds];
        for (int k = 0; k < sum_kinds; ++k)
            total[k] = (lane[k][0] + lane[k][1]) + (lane[k][2] + lane[k][3]);
        const double c = total[coverage], p = total[shifted], q = total[shifted_sq];
        if (c != 0) to.merge_moments(c, shift + p / c, q - p * (p / c));
        else to.merge_moments(c, shift, q);
        for (int k : {coverage, sum, area, weighted, weight}) to.v[k] += total[k];
        to.lo = std::min(to.lo, lo), to.hi = std::max(to.hi, hi);
        to.count += count;
    }
};

// A shape's window: local rows r0:r1, columns c0:c1 of the frame.
struct Window {
    std::size_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;
    bool empty() const { return r0 >= r1 || c0 >= c1; }
};

// The shapes: one program each, or one program of a single leaf (a family)
// whose numbers are family_params[i*k .. (i+1)*k) for shape i.
struct MeasureShapes {
    std::vector<Window> windows;
    std::vector<Program> programs;
    const Program *family = nullptr;
    const double *family_params = nullptr;
};

namespace measuring {

template <class T>
inline double read(const unsigned char *p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return static_cast<double>(value);
}

inline double image_value(const ImageView &im, const unsigned char *p) {
    switch (im.type) {
    case ImageView::f32: return read<float>(p);
    case ImageView::f64: return read<double>(p);
    case ImageView::i8: return read<std::int8_t>(p);
    case ImageView::i16: return read<std::int16_t>(p);
    case ImageView::i32: return read<std::int32_t>(p);
    case ImageView::i64: return read<std::int64_t>(p);
    case ImageView::u8: return read<std::uint8_t>(p);
    case ImageView::u16: return read<std::uint16_t>(p);
    case ImageView::u32: return read<std::uint32_t>(p);
    case ImageView::u64: return read<std::uint64_t>(p);
    }
    return 0;
}

inline const unsigned char *element(const Strided &s, std::size_t r, std::size_t c) {
    return s.base + std::ptrdiff_t(r) * s.row_stride + std::ptrdiff_t(c) * s.col_stride;
}

// One row segment of a tile: columns c0.. of local row r, n of them, the
// first in lane `lane0`; their coverage in `cov` (and pixel areas in
// `area`, or `area_all` for each).  The lanes are kept in locals, taken in
// turn with constant indices, and stored back at the end.
template <class T>
inline void reduce_row(const MeasureInput &in, std::size_t r, std::size_t c0, std::size_t n,
                       std::size_t lane0, const double *cov, const double *area,
                       double area_all, RowSums &row) {
    const unsigned char *img = element(in.image.at, r, c0);
    const unsigned char *mask = in.mask.base ? element(in.mask, r, c0) : nullptr;
    const unsigned char *wts = in.weights.base ? element(in.weights, r, c0) : nullptr;
    const std::ptrdiff_t step = in.image.at.col_stride, mask_step = in.mask.col_stride;
    const std::ptrdiff_t weight_step = in.weights.col_stride;
    const bool has_nodata = in.has_nodata, want_area = in.area, moments = in.moments;
    const bool extremes = in.extremes;
    const double nodata = in.nodata;
    double a[sum_kinds][4];
    std::memcpy(a, row.lane, sizeof a);
    double lo = row.lo, hi = row.hi, count = row.count, shift = row.shift;
    bool has_shift = row.has_shift;
    auto take = [&](std::size_t i, int l) __attribute__((always_inline)) {
        const double c = cov[i];
        if (c == 0) return;
        if (mask && mask[std::ptrdiff_t(i) * mask_step]) return;
        const double v = read<T>(img + std::ptrdiff_t(i) * step);
        if (v != v || (has_nodata && v == nodata)) return;
        a[coverage][l] += c;
        a[sum][l] += c * v;
        if (want_area) a[Sum::area][l] += c * (area ? area[i] : area_all);
        if (moments) {
            if (!has_shift) shift = v, has_shift = true;
            const double d = v - shift, cd = c * d;
            a[shifted][l] += cd;
            a[shifted_sq][l] += cd * d;
        }
        if (wts) {
            const double w = read<double>(wts + std::ptrdiff_t(i) * weight_step);
            if (w == w) {
                const double cw = c * w;
                a[weighted][l] += cw * v;
                a[weight][l] += cw;
            }
        }
        if (extremes && c > 0) {
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
            count += 1;
        }
    };
    std::size_t i = 0;
    for (int l = int(lane0 & 3); l != 0 && i < n; l = (l + 1) & 3) take(i++, l);
    for (; i + 4 <= n; i += 4) take(i, 0), take(i + 1, 1), take(i + 2, 2), take(i + 3, 3);
    for (int l = 0; i < n; ++l) take(i++, l);
    std::memcpy(row.lane, a, sizeof a);
    row.lo = lo, row.hi = hi, row.count = count, row.shift = shift, row.has_shift = has_shift;
}

inline void reduce_segment(const MeasureInput &in, std::size_t r, std::size_t c0, std::size_t n,
                           std::size_t lane0, const double *cov, const double *area,
                           double area_all, RowSums &row) {
    switch (in.image.type) {
#define LIRVEK_REDUCE(kind, T) \
    case ImageView::kind: return reduce_row<T>(in, r, c0, n, lane0, cov, area, area_all, row);
    LIRVEK_REDUCE(f32, float)
    LIRVEK_REDUCE(f64, double)
    LIRVEK_REDUCE(i8, std::int8_t)
    LIRVEK_REDUCE(i16, std::int16_t)
    LIRVEK_REDUCE(i32, std::int32_t)
    LIRVEK_REDUCE(i64, std::int64_t)
    LIRVEK_REDUCE(u8, std::uint8_t)
    LIRVEK_REDUCE(u16, std::uint16_t)
    LIRVEK_REDUCE(u32, std::uint32_t)
    LIRVEK_REDUCE(u64, std::uint64_t)
#undef LIRVEK_REDUCE
    }
}

// A worker's buffers and its copy of a family's program.
struct Worker {
    Worker(const Frame &frame, const MeasureShapes &shapes, Tiling tiling)
        : buffers(8 + 1 + depth_of(shapes) + arrays_of(shapes), tiling.rows * tiling.cols),
          columns(frame, tiling.cols) {
        const std::size_t depth = depth_of(shapes), arrays = arrays_of(shapes);
        for (int k = 0; k < 8; ++k) pixels[k] = buffers[k];
        area = buffers[8];
        stack.resize(depth);
        leaf_arrays.resize(arrays + 1);
        for (std::size_t k = 0; k < depth; ++k) stack[k] = buffers[9 + k];
        for (std::size_t k = 0; k < arrays; ++k) leaf_arrays[k] = buffers[9 + depth + k];
        if (frame.kind == Frame::affine) fill_affine_jacobian(frame, pixels, buffers.room());
        if (shapes.family) family = *shapes.family;
    }
    static std::size_t depth_of(const MeasureShapes &s) {
        std::size_t d = s.family ? s.family->depth : 1;
        for (const Program &p : s.programs) d = std::max(d, p.depth);
        return d;
    }
    static std::size_t arrays_of(const MeasureShapes &s) {
        std::size_t a = s.family ? leaf_arrays_room(*s.family) : 0;
        for (const Program &p : s.programs) a = std::max(a, leaf_arrays_room(p));
        return a;
    }
    TileBuffers buffers;
    ColumnCache columns;
    double *pixels[8];
    double *area = nullptr;
    std::vector<double *> stack, leaf_arrays;
    Program family;
    std::vector<Prepared> prepared;
};

// Band `band` of shape i's window.
inline Sums measure_band(const Frame &frame, const MeasureShapes &shapes, std::size_t i,
                         std::size_t band, const MeasureInput &in, Tiling tiling, Worker &wk) {
    const Window &w = shapes.windows[i];
    const Program *program = &wk.family;
    if (shapes.family) {
        Leaf &leaf = wk.family.leaves[0];
        const std::size_t k = leaf.params.size();
        std::copy(shapes.family_params + i * k, shapes.family_params + (i + 1) * k,
                  leaf.params.begin());
    } else {
        program = &shapes.programs[i];
    }
    const std::size_t r_begin = w.r0 + band * measure_band_rows;
    const std::size_t r_end = std::min(w.r1, r_begin + measure_band_rows);
    const std::size_t width = w.c1 - w.c0;

    // Leaves that derive data from the frame do so for the band alone.
    const Prepared *prepared = nullptr;
    bool reads = false;
    for (const Leaf &leaf : program->leaves) reads = reads || !leaf.kind->prepare;
    if (std::any_of(program->leaves.begin(), program->leaves.end(),
                    [](const Leaf &l) { return l.kind->prepare != nullptr; })) {
        Frame part = frame;
        part.rows = r_end - r_begin, part.row0 = frame.row0 + r_begin;
        part.cols = width, part.col0 = frame.col0 + w.c0;
        wk.prepared.assign(program->leaves.size(), Prepared{});
        for (std::size_t k = 0; k < program->leaves.size(); ++k) {
            const Leaf &leaf = program->leaves[k];
            if (!leaf.kind->prepare) continue;
            wk.prepared[k] = leaf.kind->prepare(leaf.params, part);
            reads = reads || wk.prepared[k].reads_pixels;
        }
        prepared = wk.prepared.data();
    }
    const bool per_pixel_area = in.area && frame.kind != Frame::affine;
    reads = reads || per_pixel_area;
    double area_all = 0;
    if (in.area && frame.kind == Frame::affine) {
        const double *t = frame.affine_terms;
        area_all = std::fabs(t[2] * t[5] - t[3] * t[4]);
    }
    const ProgramScratch s{wk.stack.data(), wk.leaf_arrays.data()};

    // Tiles of whole rows of the window while they fit, else one row in
    // segments; a row's sums go on across its segments.
    const bool whole_rows = width <= tiling.cols;
    const std::size_t tile_rows = whole_rows ? std::max<std::size_t>(1, tiling.rows) : 1;
    const std::size_t tile_cols = whole_rows ? width : tiling.cols;
    Sums total;
    RowSums row;
    for (std::size_t r = r_begin; r < r_end; r += tile_rows) {
        for (std::size_t c = w.c0; c < w.c1; c += tile_cols) {
            TileRect t;
            t.r0 = r, t.tr = std::min(tile_rows, r_end - r);
            t.c0 = c, t.tc = std::min(tile_cols, w.c1 - c);
            const TilePixels px = make_tile_pixels(frame, t, wk.columns, wk.pixels, wk.buffers,
                                                   reads);
            run_program(*program, px, t, s, prepared);
            if (per_pixel_area)
                for (std::size_t k = 0; k < px.n; ++k)
                    wk.area[k] = std::fabs(px.dxdu[k] * px.dydv[k] - px.dxdv[k] * px.dydu[k]);
            for (std::size_t j = 0; j < t.tr; ++j) {
                if (t.c0 == w.c0) row = RowSums{};
                reduce_segment(in, t.r0 + j, t.c0, t.tc, t.c0 - w.c0, wk.stack[0] + j * t.tc,
                               per_pixel_area ? wk.area + j * t.tc : nullptr, area_all,
                               row);
                if (t.c0 + t.tc == w.c1) row.add_to(total);
            }
        }
    }
    return total;
}

}  // namespace measuring

// Each shape's sums into results[i*sums_count ..], the shapes' bands
// spread over `threads` threads; `stop` ends the call between bands
// (Interrupted, nothing written to results).
inline void measure(const Frame &frame, const MeasureShapes &shapes, const MeasureInput &in,
                    std::size_t threads, Tiling tiling, double *results, Stop &stop) {
    const std::size_t n = shapes.windows.size();
    tiling.rows = std::max<std::size_t>(1, tiling.rows);
    tiling.cols = std::max<std::size_t>(1, tiling.cols);
    // The shapes are taken in strips of 16 rows, left to right within a
    // strip: shapes near each other share the image's cache lines and
    // pages.  The order of the work changes no shape's sums.
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::size_t>> keyed(n);
    for (std::size_t i = 0; i < n; ++i)
        keyed[i] = {{shapes.windows[i].r0 / 16, shapes.windows[i].c0}, i};
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = keyed[i].second;
    // Every band (shape, its band), in that order; each shape's first band.
    std::vector<std::size_t> first(n, 0), shape_of;
    for (std::size_t i : order) {
        const Window &w = shapes.windows[i];
        first[i] = shape_of.size();
        if (!w.empty())
            shape_of.insert(shape_of.end(),
                            (w.r1 - w.r0 + measure_band_rows - 1) / measure_band_rows, i);
    }
    const std::size_t items = shape_of.size();
    std::vector<Sums> bands(items);
    const std::size_t workers = std::max<std::size_t>(1, std::min(threads, items));
    const std::size_t claim = std::clamp<std::size_t>(items / (workers * 8), 1, 16);
    std::atomic<std::size_t> next{0};
    run_workers(workers, stop, [&](std::size_t worker) {
        measuring::Worker wk(frame, shapes, tiling);
        for (std::size_t k0; !stop.check(worker) &&
                             (k0 = next.fetch_add(claim, std::memory_order_relaxed)) < items;)
            for (std::size_t k = k0; k < std::min(items, k0 + claim) &&
                                     (k == k0 || !stop.check(worker)); ++k) {
                const std::size_t i = shape_of[k];
                bands[k] = measuring::measure_band(frame, shapes, i, k - first[i], in, tiling, wk);
            }
    });
    for (std::size_t i = 0; i < n; ++i) {
        Sums total;
        for (std::size_t b = first[i]; b < items && shape_of[b] == i; ++b) total.add(bands[b]);
        double *out = results + i * sums_count;
        std::copy(total.v, total.v + sum_kinds, out);
        out[sum_kinds] = total.lo, out[sum_kinds + 1] = total.hi, out[sum_kinds + 2] = total.count;
    }
}

}  // namespace engine
}  // namespace lirvek
