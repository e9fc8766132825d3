// The exact ellipse and rectangle over a whole affine grid that covers
// them, on each dispatch target, with checks that need no second
// implementation: the array form leaves the scalar kernel's bits; every
// value lies in [0, 1]; the values times the pixel's area add up to the
// shape's area; and a pixel's value is the mean of its four half-size
// quarters'.  Centres, sizes and steps come mostly from
// pixel corners, edges and decimal steps, axis ratios down to 1e-3, so that
// rims and sides pass within rounding of corners and along edges.
#include <cstring>

#include "common.h"

#include "kernels/exact.h"

namespace {

using fz::Grid;
using fz::near_half_grid;
using fz::pixels;
using fz::steps;

constexpr double ratios[] = {1.0, 0.5, 0.1, 1e-3, 0.37, 0.999, 2.0, 1.0 / 3};

struct Figure {
    bool rectangle;
    lirvek::exact::EllipseMap ellipse;
    lirvek::exact::Quad quad;
};

void figure_row(const Figure &f, const std::vector<double> &x, const std::vector<double> &y,
                const std::vector<double> &jac, bool uniform, double *out) {
    std::size_t n = x.size();
    lirvek::Pixels p{x.data(), y.data(), nullptr, nullptr, jac.data(), jac.data() + n,
                     jac.data() + 2 * n, jac.data() + 3 * n};
    if (f.rectangle)
        lirvek::exact::quad_array(f.quad, p, out, n);
    else
        lirvek::exact::ellipse_array(f.ellipse, p, uniform, out, n);
    for (std::size_t k = 0; k < n; ++k) {
        double J[4] = {jac[k], jac[n + k], jac[2 * n + k], jac[3 * n + k]};
        double plain = f.rectangle
            ? lirvek::exact::quad_1(f.quad, x[k], y[k], J[0], J[1], J[2], J[3])
            : lirvek::exact::ellipse_1(f.ellipse, x[k], y[k], J[0], J[1], J[2], J[3]);
        if (std::memcmp(&plain, out + k, sizeof plain) != 0) {
            std::fprintf(stderr, "pixel %zu: the array form %.17g, the scalar kernel %.17g\n", k,
                         out[k], plain);
            std::abort();
        }
    }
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
    Figure f{};
    f.rectangle = s.byte() % 2;
    // The centre at half-pixel (cu, cv) of the grid; the first size a number
    // of half steps, the second that times a ratio; the figure's angle a
    // multiple of the grid's.
    double cu = near_half_grid(s, 8), cv = near_half_grid(s, 8);
    double first = step * std::fabs(near_half_grid(s, 24));
    for (int k = s.byte() % 4; k > 0; --k) first = std::nextafter(first, s.byte() % 2 ? 1e9 : 0.0);
    double second = first * ratios[s.byte() % (sizeof ratios / sizeof ratios[0])];
    double theta = double(s.byte() % 48) * (pi / 24);
    // Sizes some ulps above 0 are the disc's extreme scales (exact_disc's
    // harness); these stay at pixel sizes.
    if (!(first > 1e-6 * step) || !(std::fabs(det) > 0)) return 0;
    double ct = std::cos(theta), st = std::sin(theta), area;
    if (f.rectangle) {
        f.quad = lirvek::exact::rectangle_of(0.0, 0.0, ct, st, 0.5 * first, 0.5 * second);
        area = first * second;
    } else {
        f.ellipse = lirvek::exact::ellipse_map(0.0, 0.0, ct, st, first, second);
        area = pi * first * second;
    }
    double reach = f.rectangle ? 0.5 * std::hypot(first, second) : std::max(first, second);
    double reach_u = reach * std::hypot(g.jac[3], g.jac[1]) / std::fabs(det) + std::fabs(cu);
    double reach_v = reach * std::hypot(g.jac[2], g.jac[0]) / std::fabs(det) + std::fabs(cv);
    g.cols = std::size_t(2 * std::ceil(reach_u) + 4), g.rows = std::size_t(2 * std::ceil(reach_v) + 4);
    if (g.cols * g.rows > 40000) return 0;
    double u0 = double(g.cols / 2) + cu, v0 = double(g.rows / 2) + cv;
    g.x0 = -(g.jac[0] * u0 + g.jac[1] * v0), g.y0 = -(g.jac[2] * u0 + g.jac[3] * v0);
    bool uniform = s.byte() % 2;

    std::vector<double> x, y, jac, row(g.cols), quarter(g.cols), mean(g.cols), values;
    values.reserve(g.rows * g.cols);
    for (std::size_t j = 0; j < g.rows; ++j) {
        pixels(g, j, 1.0, 0.0, 0.0, x, y, jac);
        figure_row(f, x, y, jac, uniform, row.data());
        for (std::size_t k = 0; k < g.cols; ++k) {
            if (!(row[k] >= 0.0 && row[k] <= 1.0)) {
                std::fprintf(stderr, "pixel (%zu, %zu) of sizes %.17g, %.17g reads %.17g\n", j, k,
                             first, second, row[k]);
                std::abort();
            }
            values.push_back(row[k]);
        }
        std::fill(mean.begin(), mean.end(), 0.0);
        for (double su : {-0.25, 0.25})
            for (double sv : {-0.25, 0.25}) {
                pixels(g, j, 0.5, su, sv, x, y, jac);
                figure_row(f, x, y, jac, uniform, quarter.data());
                for (std::size_t k = 0; k < g.cols; ++k) mean[k] += 0.25 * quarter[k];
            }
        for (std::size_t k = 0; k < g.cols; ++k)
            if (!(std::fabs(mean[k] - row[k]) <= 1e-12)) {
                std::fprintf(stderr, "pixel (%zu, %zu) of sizes %.17g, %.17g reads %.17g, "
                             "its quarters %.17g\n", j, k, first, second, row[k], mean[k]);
                std::abort();
            }
    }
    double sum = 0, carry = 0;
    for (double v : values) {
        double t = sum + v;
        carry += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
        sum = t;
    }
    double total = (sum + carry) * std::fabs(det);
    if (!(std::fabs(total - area) <= 1e-11 * area + 1e-13 * std::fabs(det) * double(values.size()))) {
        std::fprintf(stderr, "sizes %.17g, %.17g, step %.17g: the grid holds %.17g, the area is "
                     "%.17g\n", first, second, step, total, area);
        std::abort();
    }
    return 0;
}
