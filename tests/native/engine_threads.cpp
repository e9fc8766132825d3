// The tile engine's C++ core on many threads must give the bits of one
// thread, for every frame kind, program operation, tile size and float32
// out; built with ThreadSanitizer by tools/test-sanitize, so any data race
// between workers (shared inputs, neighbouring tiles of out) is reported.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core.h"
#include "engine/leaves.h"
#include "engine/stop.h"
#include "asked_target.h"
#include "kernels.h"

namespace eng = lirvek::engine;

namespace {

constexpr std::size_t rows = 67, cols = 101;

struct Planes {
    std::vector<double> data[8];  // u, v, x, y, dxdu, dxdv, dydu, dydv, row stride cols + 3
};

Planes distorted() {
    Planes p;
    const std::size_t stride = cols + 3;
    for (auto &d : p.data) d.assign(rows * stride, 0.0);
    for (std::size_t j = 0; j < rows; ++j)
        for (std::size_t k = 0; k < cols; ++k) {
            const double u = double(k), v = double(j);
            const double vals[8] = {u, v, 0.31 * (u - 50) + 1e-3 * v * v, 0.29 * (v - 33) + 0.01 * u,
                                    0.31 + 1e-4 * u, 0.01, -0.02, 0.29 + 1e-4 * v};
            for (int c = 0; c < 8; ++c) p.data[c][j * stride + k] = vals[c];
        }
    return p;
}

std::vector<eng::Frame> frames(const Planes &planes) {
    std::vector<eng::Frame> all(3);
    eng::Frame &affine = all[0];
    affine.kind = eng::Frame::affine;
    affine.rows = rows, affine.cols = cols, affine.row0 = 5, affine.col0 = 7;
    const double terms[6] = {-17.3, -11.1, 0.31, 0.013, -0.021, 0.29};
    std::memcpy(affine.affine_terms, terms, sizeof terms);
    eng::Frame &poly = all[1];
    poly = affine;
    poly.kind = eng::Frame::polynomial;
    const double cx[6] = {-17.3, 0.013, 0.31, 1e-5, 2e-6, 0.0};  // 3 x 2
    const double cy[4] = {-11.1, 0.29, -0.021, 1e-5};              // 2 x 2
    poly.polys[0] = {{cx, cx + 6}, 3, 2};
    poly.polys[1] = {{cy, cy + 4}, 2, 2};
    poly.polys[2] = {{0.31, 0.0, 2e-5, 4e-6}, 2, 2};
    poly.polys[3] = {{0.013, 2e-6}, 2, 1};
    poly.polys[4] = {{-0.021, 1e-5}, 1, 2};
    poly.polys[5] = {{0.29, 1e-5}, 2, 1};
    eng::Frame &arrays = all[2];
    arrays.kind = eng::Frame::arrays;
    arrays.rows = rows, arrays.cols = cols;
    for (int c = 0; c < 8; ++c)
        arrays.planes[c] = {reinterpret_cast<const unsigned char *>(planes.data[c].data()),
                            std::ptrdiff_t((cols + 3) * sizeof(double))};
    return all;
}

// Every operation once: an aperture with per-pixel lines, clipped and cut.
eng::Program program(const Planes &lines) {
    using I = eng::Instruction;
    eng::Program p;
    auto leaf = [&](const char *name, std::vector<double> params, std::vector<eng::Plane> arrays) {
        p.leaves.push_back({eng::find_leaf_kind(name), std::move(params), std::move(arrays)});
        p.code.push_back({I::leaf, p.leaves.size() - 1});
    };
    leaf("disc", {0.3, -0.2, 11.5}, {});
    leaf("disc", {0.3, -0.2, 3.5}, {});
    p.code.push_back({I::subtract});
    leaf("strut", {24.0, -0.4, 0.0, 0.6, 0.8, 0.4, 0.0, 0.6, 0.8}, {});
    p.code.push_back({I::subtract});
    p.code.push_back({I::clip, 0, 0.0, 1.0});
    leaf("half_plane", {0.0, -5.0, 0.0, -1.0}, {});
    p.code.push_back({I::multiply});
    const std::ptrdiff_t stride = (cols + 3) * sizeof(double);
    auto plane = [&](int c) {
        return eng::Plane{reinterpret_cast<const unsigned char *>(lines.data[c].data()), stride};
    };
    // x0 = x, y0 = y, a = dxdu, b = dydv of the distorted planes as lines
    leaf("half_plane_lines", {}, {plane(2), plane(3), plane(4), plane(7)});
    p.code.push_back({I::constant, 0, 0.5});
    p.code.push_back({I::multiply});
    p.code.push_back({I::add});
    p.code.push_back({I::negative});
    p.code.push_back({I::maximum, 0, -0.75});
    p.code.push_back({I::minimum, 0, -0.25});
    // Exact polygon coverage, non-zero rule: a pentagram (winding 2 in its
    // middle) and a triangle across it.  Numbers: rule, rings, ring ends,
    // the x of every vertex, then every y.
    std::vector<double> polygon = {1, 2, 5, 8};
    const double star_x[5] = {8.0, -6.5, 2.5, 2.5, -6.5}, star_y[5] = {-1.0, 3.7, -8.6, 6.6, -5.7};
    const double tri_x[3] = {-15.0, 12.0, -3.0}, tri_y[3] = {-9.0, 0.5, 7.0};
    polygon.insert(polygon.end(), star_x, star_x + 5);
    polygon.insert(polygon.end(), tri_x, tri_x + 3);
    polygon.insert(polygon.end(), star_y, star_y + 5);
    polygon.insert(polygon.end(), tri_y, tri_y + 3);
    leaf("polygon", polygon, {});
    p.code.push_back({I::add});
    // the exact leaves, their rims through the scalar geometry
    leaf("disc_exact", {0.3, -0.2, 11.5}, {});
    p.code.push_back({I::add});
    leaf("strut_exact", {24.0, -0.4, 0.0, 0.6, 0.8, 0.4, 0.0, 0.6, 0.8}, {});
    p.code.push_back({I::subtract});
    leaf("half_plane_exact_lines", {}, {plane(2), plane(3), plane(4), plane(7)});
    p.code.push_back({I::multiply});
    p.depth = eng::program_depth(p);
    return p;
}

std::vector<unsigned char> render(const eng::Program &p, const eng::Frame &f, bool f32,
                                  std::size_t threads, eng::Tiling tiling) {
    const std::size_t item = f32 ? sizeof(float) : sizeof(double);
    std::vector<unsigned char> out(f.rows * f.cols * item, 0xAB);
    eng::Program prepared = p;  // what its leaves derive from the frame
    eng::prepare_leaves(prepared, f);
    eng::render(prepared, f, {out.data(), std::ptrdiff_t(f.cols * item), f32}, threads, tiling);
    return out;
}

}  // namespace

int main() {
    const char *target = asked_target();
    if (!target) return 1;
    const Planes planes = distorted();
    const eng::Program p = program(planes);
    if (p.depth == 0) {
        std::printf("the test program is malformed\n");
        return 1;
    }
    // one tile a worker at least, so that every thread count runs
    const eng::Tiling tilings[] = {{1, 1, 1}, {3, 7, 1}, {8, 256, 1}, {67, 101, 1}, {5, 1000, 1}};
    int runs = 0, differ = 0;
    for (const eng::Frame &f : frames(planes))
        for (bool f32 : {false, true}) {
            const auto serial = render(p, f, f32, 1, {rows, cols, 1});
            for (std::size_t threads : {2, 7, 16})
                for (const eng::Tiling &t : tilings) {
                    ++runs;
                    differ += render(p, f, f32, threads, t) != serial;
                }
        }
    // An image past the caches, whose rows go out with non-temporal stores.
    eng::Frame big = frames(planes)[0];
    big.rows = big.cols = 1500;
    eng::Program disc;
    disc.leaves.push_back({eng::find_leaf_kind("disc"), {0.3, -0.2, 150.0}, {}});
    disc.code.push_back({eng::Instruction::leaf, 0});
    disc.depth = 1;
    // Stopped by its signals at their first asking: the workers end at
    // their next tile and Interrupted follows once all have; the kept
    // threads then serve the renders below as before.
    struct Raise final : eng::Signals {
        bool raised() override { return true; }
    };
    int stopped = 0;
    for (std::size_t threads : {1, 7}) {
        Raise signals;
        eng::Stop stop(&signals);
        std::vector<unsigned char> out(big.rows * big.cols * sizeof(double));
        try {
            for (int again = 0; again < 1000; ++again)  // until it is stopped
                eng::render(disc, big, {out.data(), std::ptrdiff_t(big.cols * sizeof(double))},
                            threads, {1, 64, 1}, stop);
        } catch (const eng::Interrupted &) {
            ++stopped;
        }
    }
    for (bool f32 : {false, true}) {
        ++runs;
        differ += render(disc, big, f32, 16, {1, 700, 1}) != render(disc, big, f32, 1, {1, 1500, 1});
    }
    if (stopped != 2) {
        std::printf("a render its signals stopped did not end with Interrupted\n");
        return 1;
    }
    std::printf("target %s: engine on 2..16 threads, %d renders: %d differ from one thread\n",
                target, runs, differ);
    return differ == 0 ? 0 : 1;
}
