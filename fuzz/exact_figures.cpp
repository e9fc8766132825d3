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
    Grid g = fz::random_grid(s);
    const double step = g.step, det = g.det();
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
    if (!fz::hold(g, reach, cu, cv)) return 0;
    bool uniform = s.byte() % 2;
    char what[96];
    std::snprintf(what, sizeof what, "sizes %.17g, %.17g", first, second);
    fz::check_grid(g, [&](const auto &x, const auto &y, const auto &jac, double *out) {
        figure_row(f, x, y, jac, uniform, out);
    }, area, what);
    return 0;
}
