// The tile loop: each worker takes the next tile, generates its pixels,
// runs the program and writes the tile's part of the output.  A tile's
// values depend only on the tile, never on the worker or the order.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/buffers.h"
#include "engine/core.h"
#include "engine/finite.h"
#include "engine/generate.h"
#include "engine/kept_threads.h"
#include "engine/program.h"
#include "engine/stop.h"
#include "kernels.h"

namespace lirvek {
namespace engine {

void prepare_leaves(Program &program, const Frame &frame) {
    program.reads_pixels = false;
    for (Leaf &leaf : program.leaves) {
        if (leaf.kind->prepare) leaf.prepared = leaf.kind->prepare(leaf.params, frame);
        program.reads_pixels = program.reads_pixels || leaf.prepared.reads_pixels;
    }
}

std::size_t program_depth(const Program &program) {
    std::size_t sp = 0, depth = 0;
    for (const Instruction &ins : program.code) {
        switch (ins.op) {
        case Instruction::leaf:
            if (ins.index >= program.leaves.size()) return 0;
            ++sp;
            break;
        case Instruction::constant: ++sp; break;
        case Instruction::add: case Instruction::subtract: case Instruction::multiply:
            if (sp < 2) return 0;
            --sp;
            break;
        default:
            if (sp < 1) return 0;
        }
        depth = std::max(depth, sp);
    }
    return sp == 1 ? depth : 0;
}

namespace {

// An image larger than this goes past the caches: its rows are written with
// non-temporal stores, which skip reading the lines they overwrite.
constexpr std::size_t stream_bytes = std::size_t(8) << 20;
// A fresh image's pages are zeroed in the caches just before its tiles
// reach them: written through the caches up to this size, streamed beyond
// (bench/sample/NOTES.md has the timings that set it).
constexpr std::size_t fresh_stream_bytes = std::size_t(48) << 20;

// Workers claim tiles this many at a time, at most: the claim is a locked
// instruction, which waits until the streamed stores before it have left
// the core, so claiming each tile alone stalls every tile's stores.
constexpr std::size_t most_claimed = 16;


// Rows of out may start at any byte address: elements go by memcpy unless
// out is aligned to its elements, when a large image's rows are streamed.
void copy_row(unsigned char *dst, const double *src, std::size_t n, bool stream) {
#if defined(__SSE2__)
    if (stream) {
        double *d = reinterpret_cast<double *>(dst);
        std::size_t i = 0;
        if (n && reinterpret_cast<std::uintptr_t>(d) % 16) d[i] = src[i], ++i;
        for (; i + 2 <= n; i += 2) _mm_stream_pd(d + i, _mm_loadu_pd(src + i));
        for (; i < n; ++i) d[i] = src[i];
        return;
    }
#endif
    (void)stream;
    std::memcpy(dst, src, n * sizeof(double));
}

// Each value rounded once to float (cvtpd2ps rounds as the cast does).
void round_row(unsigned char *dst, const double *src, std::size_t n, bool stream) {
    std::size_t i = 0;
#if defined(__SSE2__)
    if (stream) {
        float *d = reinterpret_cast<float *>(dst);
        for (; i < n && reinterpret_cast<std::uintptr_t>(d + i) % 16; ++i)
            d[i] = static_cast<float>(src[i]);
        for (; i + 4 <= n; i += 4)
            _mm_stream_ps(d + i, _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(src + i)),
                                               _mm_cvtpd_ps(_mm_loadu_pd(src + i + 2))));
        for (; i < n; ++i) d[i] = static_cast<float>(src[i]);
        return;
    }
#endif
    (void)stream;
    float chunk[64];
    while (i < n) {
        const std::size_t m = std::min<std::size_t>(64, n - i);
        for (std::size_t k = 0; k < m; ++k) chunk[k] = static_cast<float>(src[i + k]);
        std::memcpy(dst + i * sizeof(float), chunk, m * sizeof(float));
        i += m;
    }
}

void write_tile(const Output &out, const TileRect &t, const double *values, bool stream) {
    for (std::size_t r = 0; r < t.tr; ++r) {
        unsigned char *row = out.base + std::ptrdiff_t(t.r0 + r) * out.row_stride;
        const double *src = values + r * t.tc;
        if (out.float32)
            round_row(row + t.c0 * sizeof(float), src, t.tc, stream);
        else
            copy_row(row + t.c0 * sizeof(double), src, t.tc, stream);
    }
}

// An arrays frame's arrays are the caller's, who may have written NaN or
// infinities into them since the frame was made: each tile's are checked
// as they are read.
void check_tile_finite(const Frame &frame, int component, const TileRect &t, const double *p) {
    static const char *const names[8] = {"frame.u",    "frame.v",    "frame.x",    "frame.y",
                                         "frame.dxdu", "frame.dxdv", "frame.dydu", "frame.dydv"};
    const std::size_t n = t.tr * t.tc, i = first_non_finite(p, n);
    if (i < n)
        refuse_non_finite(names[component], p[i], frame.row0 + t.r0 + i / t.tc,
                          frame.col0 + t.c0 + i % t.tc);
}

}  // namespace

// A tile's pixels as the leaves read them: generated into `pixels` (the
// first eight of `buffers`; an affine frame's Jacobian filled once before),
// or an arrays frame's gathered and checked; none when `reads` is false.
inline TilePixels make_tile_pixels(const Frame &frame, const TileRect &t, ColumnCache &columns,
                                   double *pixels[8], TileBuffers &buffers, bool reads) {
    if (reads && frame.kind != Frame::arrays) {
        columns.prepare(frame, t.c0, t.tc);
        // A one-row tile reads u straight from the cache.
        pixels[0] = t.tr == 1 ? columns.U : buffers[0];
    }
    const double *in[8] = {pixels[0], pixels[1], pixels[2], pixels[3],
                           pixels[4], pixels[5], pixels[6], pixels[7]};
    if (reads) switch (frame.kind) {
    case Frame::affine: generate_affine(frame, t, columns, pixels); break;
    case Frame::polynomial: generate_polynomial(frame, t, columns, pixels); break;
    case Frame::arrays:
        for (int c = 0; c < 8; ++c) {
            in[c] = gather(frame.planes[c], t, buffers[c]);
            check_tile_finite(frame, c, t, in[c]);
        }
        break;
    case Frame::mapping: break;  // render_mapping's (engine/mapping.h)
    }
    return TilePixels{in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7],
                      t.tr * t.tc, frame.kind == Frame::affine, t.tr, t.tc,
                      frame.row0 + t.r0, frame.col0 + t.c0};
}

namespace {

// Worker `worker`: its buffers, then tiles until none is left or the call
// is stopped.
void work(const Program &program, const Frame &frame, const Output &out, Tiling tiling,
          std::atomic<std::size_t> &next, std::size_t tiles, std::size_t claim, Stop &stop,
          std::size_t worker) {
    const std::size_t room = tiling.rows * tiling.cols;
    const std::size_t arrays_room = leaf_arrays_room(program);
    // pixels, the stack, the leaves' arrays
    TileBuffers buffers(8 + program.depth + arrays_room, room);
    ColumnCache columns(frame, tiling.cols);
    double *pixels[8];
    for (int k = 0; k < 8; ++k) pixels[k] = buffers[k];
    std::vector<double *> stack(program.depth), leaf_arrays(arrays_room + 1);
    for (std::size_t k = 0; k < program.depth; ++k) stack[k] = buffers[8 + k];
    for (std::size_t k = 0; k < arrays_room; ++k) leaf_arrays[k] = buffers[8 + program.depth + k];
    if (frame.kind == Frame::affine) fill_affine_jacobian(frame, pixels, buffers.room());
    const ProgramScratch s{stack.data(), leaf_arrays.data()};

    // Tiles by column block, then by rows, so that a worker's successive
    // tiles mostly share their columns (and its column cache).
    const std::size_t down = (frame.rows + tiling.rows - 1) / tiling.rows;
    const std::size_t item = out.float32 ? sizeof(float) : sizeof(double);
    const std::size_t past_caches = out.fresh ? fresh_stream_bytes : stream_bytes;
    const bool stream = frame.rows * frame.cols * item > past_caches &&
                        reinterpret_cast<std::uintptr_t>(out.base) % item == 0 &&
                        std::size_t(out.row_stride) % item == 0;
    for (std::size_t k0; !stop.check(worker) &&
                         (k0 = next.fetch_add(claim, std::memory_order_relaxed)) < tiles;) {
        const std::size_t end = std::min(tiles, k0 + claim);
        for (std::size_t k = k0; k < end && (k == k0 || !stop.check(worker)); ++k) {
            TileRect t;
            t.r0 = (k % down) * tiling.rows;
            t.c0 = (k / down) * tiling.cols;
            t.tr = std::min(tiling.rows, frame.rows - t.r0);
            t.tc = std::min(tiling.cols, frame.cols - t.c0);
            const TilePixels px = make_tile_pixels(frame, t, columns, pixels, buffers,
                                                   program.reads_pixels);
            run_program(program, px, t, s);
            write_tile(out, t, stack[0], stream);
        }
    }
#if defined(__SSE2__)
    _mm_sfence();  // the streamed stores before the worker's end is seen
#endif
}

// Runs task(i) for i in [0, workers) on the calling thread and workers - 1
// kept threads, or threads of its own when those are taken (fewer if
// threads cannot be started); the first exception thrown is rethrown once
// all have finished, else Interrupted when `stop`'s signals ended the call.
// The calling thread polls `stop` while it waits for the others.
template <class Task>
void run_workers(std::size_t workers, Stop &stop, const Task &task) {
    std::exception_ptr failure;
    std::mutex failure_lock;
    auto guarded = [&](std::size_t i) {
        try {
            task(i);
        } catch (...) {
            std::lock_guard<std::mutex> hold(failure_lock);
            if (!failure) failure = std::current_exception();
        }
    };
    auto idle = [&] { stop.poll(); };
    if (KeptThreads::shared().run(workers, guarded, idle) == 0) {
        std::mutex lock;
        std::condition_variable ended;
        std::size_t running = 0;
        std::vector<std::thread> pool;
        for (std::size_t i = 1; i < workers; ++i) {
            std::unique_lock<std::mutex> count(lock);
            ++running;
            count.unlock();
            try {
                pool.emplace_back([&, i] {
                    guarded(i);
                    std::lock_guard<std::mutex> hold(lock);
                    if (--running == 0) ended.notify_one();
                });
            } catch (const std::system_error &) {
                count.lock();
                --running;
                break;  // the others take the remaining work
            }
        }
        guarded(0);
        std::unique_lock<std::mutex> hold(lock);
        while (!ended.wait_for(hold, std::chrono::milliseconds(2), [&] { return running == 0; })) {
            hold.unlock();
            idle();
            hold.lock();
        }
        hold.unlock();
        for (std::thread &t : pool) t.join();
    }
    if (failure) std::rethrow_exception(failure);
    if (stop.interrupted()) throw Interrupted{};
}

// The same, for a call that nothing stops early.
template <class Task>
void run_workers(std::size_t workers, const Task &task) {
    Stop never;
    run_workers(workers, never, task);
}

}  // namespace

void render(const Program &program, const Frame &frame, const Output &out,
            std::size_t threads, Tiling tiling, Stop &stop) {
    if (frame.rows == 0 || frame.cols == 0) return;
    tiling.rows = std::max<std::size_t>(1, tiling.rows);
    tiling.cols = std::max<std::size_t>(1, std::min(tiling.cols, frame.cols));
    const std::size_t tiles = ((frame.rows + tiling.rows - 1) / tiling.rows) *
                              ((frame.cols + tiling.cols - 1) / tiling.cols);
    // Waking a kept thread costs about as much as a few tiles take: each
    // worker gets a good number of them.
    const std::size_t least = std::max<std::size_t>(1, tiling.tiles_per_worker);
    const std::size_t enough = (tiles + least - 1) / least;
    const std::size_t workers = std::max<std::size_t>(1, std::min(threads, enough));
    // Claims small enough that each worker makes several: the workers
    // finish close together.
    const std::size_t claim = std::clamp<std::size_t>(tiles / (workers * 8), 1, most_claimed);
    std::atomic<std::size_t> next{0};
    run_workers(workers, stop, [&](std::size_t worker) {
        work(program, frame, out, tiling, next, tiles, claim, stop, worker);
    });
}

void render(const Program &program, const Frame &frame, const Output &out,
            std::size_t threads, Tiling tiling) {
    Stop never;
    render(program, frame, out, threads, tiling, never);
}

void polygon_mask(const double *px, const double *py, std::size_t n, const double *gx,
                  const double *gy, unsigned char *out, std::size_t nx, std::size_t ny,
                  std::size_t threads, std::size_t points_per_worker, Stop &stop) {
    threads = std::min(threads, nx * ny / std::max<std::size_t>(1, points_per_worker));
    // The scan asks between rows whether to go on.
    struct Asker {
        Stop &stop;
        std::size_t worker;
        static bool go_on(void *self) {
            Asker &a = *static_cast<Asker *>(self);
            return !a.stop.check(a.worker);
        }
    };
    if (threads <= 1 || ny <= 1) {
        Asker caller{stop, 0};
        poly_grid_contains_while(px, py, n, gx, gy, out, nx, ny, &Asker::go_on, &caller);
        if (stop.interrupted()) throw Interrupted{};
        return;
    }
    // Bands of rows, a few per thread so that uneven rows even out; each
    // row's bytes depend on its own y alone.
    const std::size_t bands = std::min(ny, threads * 4);
    const std::size_t band_rows = (ny + bands - 1) / bands;
    std::atomic<std::size_t> next{0};
    run_workers(std::min(threads, bands), stop, [&](std::size_t worker) {
        Asker asker{stop, worker};
        for (std::size_t b; !stop.check(worker) &&
                            (b = next.fetch_add(1, std::memory_order_relaxed)) < bands;) {
            const std::size_t j0 = b * band_rows;
            if (j0 >= ny) continue;
            const std::size_t rows = std::min(band_rows, ny - j0);
            poly_grid_contains_while(px, py, n, gx, gy + j0, out + j0 * nx, nx, rows,
                                     &Asker::go_on, &asker);
        }
    });
}

void polygon_mask(const double *px, const double *py, std::size_t n, const double *gx,
                  const double *gy, unsigned char *out, std::size_t nx, std::size_t ny,
                  std::size_t threads, std::size_t points_per_worker) {
    Stop never;
    polygon_mask(px, py, n, gx, gy, out, nx, ny, threads, points_per_worker, never);
}

}  // namespace engine
}  // namespace lirvek
