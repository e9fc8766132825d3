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
    Grid g = fz::random_grid(s);
    // The disc's centre at half-pixel (cu, cv) of the grid, its radius a
    // number of half-pixel steps along a grid axis or to a grid corner.
    double cu = near_half_grid(s, 8), cv = near_half_grid(s, 8);
    double du = near_half_grid(s, 24), dv = s.byte() % 2 ? 0.0 : near_half_grid(s, 24);
    double r = std::hypot(g.jac[0] * du + g.jac[1] * dv, g.jac[2] * du + g.jac[3] * dv);
    for (int k = s.byte() % 4; k > 0; --k) r = std::nextafter(r, s.byte() % 2 ? 1e9 : 0.0);
    if (!(r > 0) || !(std::fabs(g.det()) > 0)) return 0;
    // A grid that holds the whole disc, the disc's centre at the plane origin.
    if (!fz::hold(g, r, cu, cv)) return 0;
    bool uniform = s.byte() % 2;
    char what[64];
    std::snprintf(what, sizeof what, "r = %.17g", r);
    fz::check_grid(g, [&](const auto &x, const auto &y, const auto &jac, double *out) {
        disc_row(x, y, jac, 0.0, 0.0, r, uniform, out);
    }, pi * r * r, what);
    return 0;
}
