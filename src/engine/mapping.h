// A mapping frame's render: workers take bands of rows, have the user's
// functions evaluate each band (MappingSource::fetch, from whichever
// worker takes it), read the results at their own strides into the tiles'
// pixel buffers, refusing non-finite values, and write each band into out
// once all its tiles are done, so that a band with a bad value writes
// nothing.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "engine/buffers.h"
#include "engine/core.h"
#include "engine/finite.h"
#include "engine/generate.h"
#include "engine/program.h"
#include "engine/render.h"
#include "engine/stop.h"

namespace lirvek {
namespace engine {

namespace mapping_detail {

// Columns [c0, c0 + n) of local row r of a plane.
inline void read_row(const Strided &s, std::size_t r, std::size_t c0, std::size_t n, double *dst) {
    if (n == 0) return;  // a frame of no columns: its arrays hold no value to repeat
    const unsigned char *row = s.base + std::ptrdiff_t(r) * s.row_stride;
    if (s.col_stride == std::ptrdiff_t(sizeof(double))) {
        std::memcpy(dst, row + c0 * sizeof(double), n * sizeof(double));
    } else if (s.col_stride == 0) {
        double value;
        std::memcpy(&value, row, sizeof value);
        for (std::size_t i = 0; i < n; ++i) dst[i] = value;
    } else {
        for (std::size_t i = 0; i < n; ++i)
            std::memcpy(dst + i, row + std::ptrdiff_t(c0 + i) * s.col_stride, sizeof(double));
    }
}

const char *const position_names[2] = {"x (mapping(u, v)[0])", "y (mapping(u, v)[1])"};
const char *const jacobian_names[4] = {
    "dxdu (jacobian(u, v)[0][0])", "dxdv (jacobian(u, v)[0][1])",
    "dydu (jacobian(u, v)[1][0])", "dydv (jacobian(u, v)[1][1])"};
const char *const difference_names[4] = {
    "dxdu (central differences of mapping(u, v))", "dxdv (central differences of mapping(u, v))",
    "dydu (central differences of mapping(u, v))", "dydv (central differences of mapping(u, v))"};

// x, y and the Jacobian of local row r, columns [c0, c0 + n), into
// pixels[2..8) (x and y alone, from a block of them alone, when not
// `jacobian`); `shifted` holds room for two runs.  Central differences
// are (f(+h) - f(-h)) / (2*h), one rounding per operation.
inline void read_pixels(const Frame &f, const MappingBlock &b, std::size_t block_r0, std::size_t r,
                        std::size_t c0, std::size_t n, double *const *pixels, double *shifted,
                        bool jacobian = true) {
    const std::size_t row = f.row0 + r, col = f.col0 + c0;
    const std::size_t br = r - block_r0;
    for (int k = 0; k < 2; ++k) {
        read_row(b.planes[k], br, c0, n, pixels[2 + k]);
        check_finite(position_names[k], pixels[2 + k], n, row, col);
    }
    if (!jacobian) return;
    if (!f.source->central) {
        for (int k = 0; k < 4; ++k) {
            read_row(b.planes[2 + k], br, c0, n, pixels[4 + k]);
            check_finite(jacobian_names[k], pixels[4 + k], n, row, col);
        }
        return;
    }
    // planes 2..9: x, y at u + h, u - h, v + h, v - h; entries dxdu, dxdv,
    // dydu, dydv come from (x or y) at (u or v) shifted.
    const double two_h = 2 * f.source->h;
    double *plus = shifted, *minus = shifted + n;
    for (int k = 0; k < 4; ++k) {
        const int coordinate = k / 2, along_v = k % 2;  // x or y; d/du or d/dv
        read_row(b.planes[2 + 4 * along_v + coordinate], br, c0, n, plus);
        read_row(b.planes[4 + 4 * along_v + coordinate], br, c0, n, minus);
        double *d = pixels[4 + k];
        for (std::size_t i = 0; i < n; ++i) d[i] = (plus[i] - minus[i]) / two_h;
        check_finite(difference_names[k], d, n, row, col);
    }
}

// Lets go of a worker's last band however the worker ends.
struct Held {
    const MappingSource &source;
    MappingBlock block;
    ~Held() {
        if (block.keep) source.release(block);
    }
};

inline void work_mapping(const Program &program, const Frame &frame, const Output &out,
                         std::size_t cols_per_tile, std::atomic<std::size_t> &next,
                         Stop &stop, std::size_t worker, std::size_t bands) {
    const MappingSource &source = *frame.source;
    const std::size_t band_rows = source.block_rows;
    const std::size_t room = cols_per_tile;
    const std::size_t arrays_room = leaf_arrays_room(program);
    // pixels, the stack, the leaves' arrays, two runs of shifted positions
    TileBuffers buffers(8 + program.depth + arrays_room + 2, room);
    TileBuffers band_values(1, band_rows * frame.cols);
    ColumnCache columns(frame, room);
    double *pixels[8];
    for (int k = 0; k < 8; ++k) pixels[k] = buffers[k];
    std::vector<double *> stack(program.depth), leaf_arrays(arrays_room + 1);
    for (std::size_t k = 0; k < program.depth; ++k) stack[k] = buffers[8 + k];
    for (std::size_t k = 0; k < arrays_room; ++k) leaf_arrays[k] = buffers[8 + program.depth + k];
    double *shifted = buffers[8 + program.depth + arrays_room];
    const ProgramScratch s{stack.data(), leaf_arrays.data()};
    Held held{source, {}};
    for (std::size_t b; !stop.check(worker) &&
                        (b = next.fetch_add(1, std::memory_order_relaxed)) < bands;) {
        const std::size_t r0 = b * band_rows, r1 = std::min(frame.rows, r0 + band_rows);
        if (program.reads_pixels) source.fetch(r0, r1, held.block);
        for (std::size_t c0 = 0; c0 < frame.cols; c0 += room) {
            const std::size_t tc = std::min(room, frame.cols - c0);
            columns.prepare(frame, c0, tc);
            for (std::size_t r = r0; r < r1; ++r) {
                const TileRect t{r, 1, c0, tc};
                if (program.reads_pixels) {
                    Rows::fill(pixels[1], double(frame.row0 + r), tc);
                    read_pixels(frame, held.block, r0, r, c0, tc, pixels, shifted);
                }
                const TilePixels px{columns.U, pixels[1], pixels[2], pixels[3], pixels[4],
                                    pixels[5],  pixels[6], pixels[7], tc, false, 1, tc,
                                    frame.row0 + r, frame.col0 + c0};
                run_program(program, px, t, s);
                std::memcpy(band_values[0] + (r - r0) * frame.cols + c0, stack[0],
                            tc * sizeof(double));
            }
        }
        write_tile(out, TileRect{r0, r1 - r0, 0, frame.cols}, band_values[0], false);
    }
}

}  // namespace mapping_detail

// Local rows [r0, r1) of a mapping frame's components, whole rows, read
// from the block its functions gave for exactly those rows as the render
// reads it: u, v, x, y (and the Jacobian when `jacobian`) into out[0..8),
// each with room for (r1 - r0) * cols.
inline void mapping_rows(const Frame &f, const MappingBlock &b, std::size_t r0, std::size_t r1,
                         double *const out[8], bool jacobian) {
    ColumnCache cache(f, f.cols);
    cache.prepare(f, 0, f.cols);
    TileBuffers shifted(1, 2 * f.cols);
    double *pixels[8];
    for (std::size_t r = r0; r < r1; ++r) {
        for (int k = 0; k < (jacobian ? 8 : 4); ++k) pixels[k] = out[k] + (r - r0) * f.cols;
        std::memcpy(pixels[0], cache.U, f.cols * sizeof(double));
        Rows::fill(pixels[1], double(f.row0 + r), f.cols);
        mapping_detail::read_pixels(f, b, r0, r, 0, f.cols, pixels, shifted[0], jacobian);
    }
}

// Every pixel of out for a mapping frame, bands of rows over `threads`
// threads; the first failure (a bad value, the user's function raising)
// stops the others at their next band and is rethrown; `stop` ends the
// call as it ends render's.
inline void render_mapping(const Program &program, const Frame &frame, const Output &out,
                           std::size_t threads, Tiling tiling, Stop &stop) {
    if (frame.rows == 0 || frame.cols == 0) return;
    const std::size_t band_rows = std::max<std::size_t>(1, frame.source->block_rows);
    const std::size_t bands = (frame.rows + band_rows - 1) / band_rows;
    const std::size_t cols = std::max<std::size_t>(1, std::min(tiling.cols, frame.cols));
    const std::size_t workers = std::max<std::size_t>(1, std::min(threads, bands));
    std::atomic<std::size_t> next{0};
    run_workers(workers, stop, [&](std::size_t worker) {
        try {
            mapping_detail::work_mapping(program, frame, out, cols, next, stop, worker, bands);
        } catch (...) {
            stop.request();
            throw;
        }
    });
}

}  // namespace engine
}  // namespace lirvek
