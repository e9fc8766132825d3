// The tiles a render runs in, chosen from its program's leaf kinds and its
// frame: any tiling gives the same bits, these the speed.
#pragma once

#include <algorithm>
#include <cstddef>

#include "engine/core.h"

namespace lirvek {
namespace engine {

// A program whose leaves all run fastest in whole rows, on an affine
// frame, runs in tiles of whole rows (up to this many columns) of about
// this many pixels each, yet enough tiles to keep every thread busy.
constexpr std::size_t whole_row_tile_pixels = 4096;

// lirvek.measure's tiles: at most `rows` rows of a window, `cols` columns
// wide (wider windows go a row at a time, in pieces), so that a worker's
// buffers stay in cache; one claim of work is a band of a window.
constexpr Tiling measure_tiling{16, 256, 1};

inline Tiling choose_tiling(const Program &program, const Frame &frame, std::size_t threads,
                            std::size_t tiles_per_worker) {
    Tiling tiling;
    tiling.tiles_per_worker = tiles_per_worker;
    bool by_rows = frame.kind == Frame::affine && frame.cols > 0 && !program.leaves.empty();
    for (const Leaf &leaf : program.leaves)
        by_rows = by_rows && leaf.kind->tiles == LeafKind::whole_rows;
    if (!by_rows) return tiling;
    tiling.cols = std::min(frame.cols, whole_row_tile_pixels);
    // rows / (threads * tiles_per_worker), rounded down: rows per tile
    // that leave every thread its tiles (divided in turn, never overflowing)
    const std::size_t enough = frame.rows / std::max<std::size_t>(1, threads) /
                               std::max<std::size_t>(1, tiles_per_worker);
    tiling.rows = std::max<std::size_t>(1, std::min(whole_row_tile_pixels / tiling.cols, enough));
    return tiling;
}

}  // namespace engine
}  // namespace lirvek
