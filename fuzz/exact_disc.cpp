// The exact disc over a whole affine grid that covers it, on each dispatch
// target, with checks that need no second implementation: every value lies
// in [0, 1]; the values times the pixel's area add up to pi r^2; and a
// pixel's value is the mean of its four half-size quarters'.  Centres,
// radii and steps come mostly from pixel corners, edges and decimal steps,
// so that the circle passes within rounding of corners and along edges.
#include "common.h"

#include "kernels/exact.h"

namespace {

using fz::Grid;
using fz::near_half_grid;
using fz::pixels;
using fz::steps;

void disc_row(const std::vector<double> &x, const std::vector<double> &y,
              const std::vector<double> &jac, double cx, double cy, double r, bool uniform,
              double *out) {
    std::size_t n = x.size();
    lirvek::Pixels p{x.data(), y.data(), nullptr, nullptr, jac.data(), jac.data() + n,
                     jac.data() + 2 * n, jac.data() + 3 * n};
    lirvek::exact::disc_array(cx, cy, r, p, uniform, out, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fz::Stream s{data, size};
    Grid g;
    double step = steps[s.byte() % (sizeof steps / sizeof steps[0])];
    double angle = double(s.byte() % 16) * (pi / 24), shear = double(int(s.byte() % 9) - 4) / 8;
    double stretch = 1.0 + double(s.byte() % 4) / 4;
    double c = std::cos(angle), sn = std::sin(angle);
    g.jac[0] = step * c, g.jac[1] = step * (c * shear - sn * stretch);
    g.jac[2] = step * sn, g.jac[3] = step * (sn * shear + c * stretch);
    double det = g.jac[0] * g.jac[3] - g.jac[1] * g.jac[2];
    // The disc's centre at half-pixel (cu, cv) of the grid, its radius a
    // number of half-pixel steps along a grid axis or to a grid corner.
    double cu = near_half_grid(s, 8), cv = near_half_grid(s, 8);
    double du = near_half_grid(s, 24), dv = s.byte() % 2 ? 0.0 : near_half_grid(s, 24);
    double r = std::hypot(g.jac[0] * du + g.jac[1] * dv, g.jac[2] * du + g.jac[3] * dv);
    for (int k = s.byte() % 4; k > 0; --k) r = std::nextafter(r, s.byte() % 2 ? 1e9 : 0.0);
    if (!(r > 0) || !(std::fabs(det) > 0)) return 0;
    // A grid that holds the whole disc: its reach in u and in v, and the
    // centre's offset from the middle pixel.
    double reach_u = r * std::hypot(g.jac[3], g.jac[1]) / std::fabs(det) + std::fabs(cu);
    double reach_v = r * std::hypot(g.jac[2], g.jac[0]) / std::fabs(det) + std::fabs(cv);
    g.cols = std::size_t(2 * std::ceil(reach_u) + 4), g.rows = std::size_t(2 * std::ceil(reach_v) + 4);
    if (g.cols * g.rows > 40000) return 0;
    // pixel (cols/2, rows/2) + (cu, cv) at the plane origin, the disc's centre
    double u0 = double(g.cols / 2) + cu, v0 = double(g.rows / 2) + cv;
    g.x0 = -(g.jac[0] * u0 + g.jac[1] * v0), g.y0 = -(g.jac[2] * u0 + g.jac[3] * v0);
    bool uniform = s.byte() % 2;

    std::vector<double> x, y, jac, row(g.cols), quarter(g.cols), mean(g.cols), values;
    values.reserve(g.rows * g.cols);
    for (std::size_t j = 0; j < g.rows; ++j) {
        pixels(g, j, 1.0, 0.0, 0.0, x, y, jac);
        disc_row(x, y, jac, 0.0, 0.0, r, uniform, row.data());
        for (std::size_t k = 0; k < g.cols; ++k) {
            if (!(row[k] >= 0.0 && row[k] <= 1.0)) {
                std::fprintf(stderr, "pixel (%zu, %zu) of r = %.17g reads %.17g\n", j, k, r, row[k]);
                std::abort();
            }
            values.push_back(row[k]);
        }
        // the four quarters of every pixel of the row
        std::fill(mean.begin(), mean.end(), 0.0);
        for (double su : {-0.25, 0.25})
            for (double sv : {-0.25, 0.25}) {
                pixels(g, j, 0.5, su, sv, x, y, jac);
                disc_row(x, y, jac, 0.0, 0.0, r, uniform, quarter.data());
                for (std::size_t k = 0; k < g.cols; ++k) mean[k] += 0.25 * quarter[k];
            }
        for (std::size_t k = 0; k < g.cols; ++k)
            if (!(std::fabs(mean[k] - row[k]) <= 1e-12)) {
                std::fprintf(stderr, "pixel (%zu, %zu) of r = %.17g reads %.17g, its quarters %.17g\n",
                             j, k, r, row[k], mean[k]);
                std::abort();
            }
    }
    // pairwise-free compensated sum of the whole grid
    double sum = 0, carry = 0;
    for (double v : values) {
        double t = sum + v;
        carry += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
        sum = t;
    }
    double total = (sum + carry) * std::fabs(det), want = pi * r * r;
    if (!(std::fabs(total - want) <= 1e-11 * want + 1e-13 * std::fabs(det) * double(values.size()))) {
        std::fprintf(stderr, "r = %.17g, step %.17g: the grid holds %.17g, pi r^2 = %.17g\n", r,
                     step, total, want);
        std::abort();
    }
    return 0;
}
