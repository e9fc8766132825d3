// Every array form called from many threads at once, each writing outputs
// of its own from shared inputs, must give the serial results; built with
// ThreadSanitizer by tools/test-sanitize, so any data race is reported too.
// The kernels run truly in parallel here, whatever the Python build.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "asked_target.h"
#include "kernels.h"

namespace {

constexpr std::size_t n = 2048, nv = 40, nx = 96, ny = 64;

struct Inputs {
    std::vector<double> cols[12];  // x0, y0, a, b, x, y, u, v, dxdu, dxdv, dydu, dydv
    std::vector<double> px, py, gx, gy;
};

struct Outputs {
    std::vector<double> f[4];
    std::vector<unsigned char> mask;
};

const double *at(const std::vector<double> &v) { return v.data(); }
double *at(std::vector<double> &v) { return v.data(); }

Inputs make_inputs() {
    std::mt19937_64 rng(9);
    auto uniform = [&](double lo, double hi, std::size_t len) {
        std::uniform_real_distribution<double> d(lo, hi);
        std::vector<double> v(len);
        for (double &e : v) e = d(rng);
        return v;
    };
    const double lo[12] = {-20, -20, -1, -1, -20, -20, 0, 0, 0.5, -0.5, -0.5, 0.5};
    const double hi[12] = {20, 20, 1, 1, 20, 20, 4000, 4000, 2, 0.5, 0.5, 2};
    Inputs in;
    for (int k = 0; k < 12; ++k) in.cols[k] = uniform(lo[k], hi[k], n);
    in.px = uniform(-15, 15, nv);
    in.py = uniform(-15, 15, nv);
    in.gx = uniform(-16, 16, nx);
    std::sort(in.gx.begin(), in.gx.end());
    in.gy = uniform(-16, 16, ny);
    return in;
}

Outputs run(const Inputs &in) {
    Outputs o;
    for (auto &f : o.f) f.assign(n, -7.0);
    o.mask.assign(nx * ny, 0xAB);
    const auto &c = in.cols;
    pixel_frac(0.3, -0.2, 0.6, 0.8, at(c[4]), at(c[5]), at(c[6]), at(c[7]), at(c[8]), at(c[9]),
               at(c[10]), at(c[11]), at(o.f[0]), n);
    pixel_frac(at(c[0]), at(c[1]), at(c[2]), at(c[3]), at(c[4]), at(c[5]), at(c[6]), at(c[7]),
               at(c[8]), at(c[9]), at(c[10]), at(c[11]), at(o.f[1]), n);
    enclosed_circle(at(c[6]), at(c[7]), at(c[4]), at(c[5]), 1.0, -2.0, 9.5, at(c[8]), at(c[9]),
                    at(c[10]), at(c[11]), at(o.f[2]), n);
    enclosed_strut(at(c[6]), at(c[7]), at(c[4]), at(c[5]), 30.0, -1.0, 0.5, 0.6, 0.8, 1.0, -0.5,
                   0.6, 0.8, at(c[8]), at(c[9]), at(c[10]), at(c[11]), at(o.f[3]), n);
    poly_grid_contains(at(in.px), at(in.py), nv, at(in.gx), at(in.gy),
                       o.mask.data(), nx, ny);
    return o;
}

// Byte for byte: the same code on the same inputs, NaNs included.
bool identical(const Outputs &a, const Outputs &b) {
    for (int k = 0; k < 4; ++k)
        if (std::memcmp(a.f[k].data(), b.f[k].data(), n * sizeof(double)) != 0) return false;
    return a.mask == b.mask;
}

}  // namespace

int main() {
    const char *target = asked_target();
    if (!target) return 1;
    const Inputs in = make_inputs();
    const Outputs serial = run(in);
    constexpr int threads = 8, rounds = 20;
    std::vector<int> bad(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) bad[t] += !identical(run(in), serial);
        });
    for (auto &th : pool) th.join();
    int total = 0;
    for (int b : bad) total += b;
    std::printf("target %s: %d threads x %d rounds of every array form: %d differ from serial\n",
                target, threads, rounds, total);
    return total == 0 ? 0 : 1;
}
