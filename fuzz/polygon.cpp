// The exact polygon coverage's two paths against each other on random
// rings over an 8 x 8 block of unit pixels: the affine scan and the
// per-pixel path agree within 1e-12, every value lies in [0, 1], the scan
// gives the same bits for the block in two tiles, and under the even-odd
// rule the rings and a box round them cover the complement (sums of 1).
#include "common.h"

#include "kernels/polygon_affine.h"
#include "kernels/polygon_pixels.h"

namespace {

constexpr std::size_t side = 8;

// A coordinate on a quarter grid (vertices on pixel corners, sides and
// centres), now and then moved off it by a small fraction.
double coordinate(fz::Stream &s) {
    double c = double(s.byte() % 56) / 4 - 2;
    if (s.byte() % 3 == 0) c += double(std::int16_t(s.word(2))) / 65536.0 / 64;
    return c;
}

std::vector<double> scan(const std::vector<PlaneEdge> &plane, std::size_t r, std::size_t c,
                         FillRule rule) {
    const GridPolygon g = grid_polygon(plane, to_grid(0, 0, 1, 0, 0, 1));
    std::vector<std::size_t> all(g.edges.size());
    for (std::size_t e = 0; e < all.size(); ++e) all[e] = e;
    std::vector<double> out(side * side, -7.0);
    RowScratch s;
    // The block as up to four tiles, split at row r and column c.
    const std::size_t rows[3] = {0, r, side}, cols[3] = {0, c, side};
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b) {
            const std::size_t r0 = rows[a], r1 = rows[a + 1], c0 = cols[b], c1 = cols[b + 1];
            if (r1 <= r0 || c1 <= c0) continue;
            affine_block(g, all.data(), all.size(), long(r0), long(c0), r1 - r0, c1 - c0, rule,
                         out.data() + r0 * side + c0, std::ptrdiff_t(side), s);
        }
    return out;
}

std::vector<double> per_pixel(const std::vector<PlaneEdge> &plane, FillRule rule) {
    std::vector<double> x(side * side), y(side * side), one(side * side, 1.0),
        zero(side * side, 0.0), out(side * side, -7.0);
    for (std::size_t j = 0; j < side; ++j)
        for (std::size_t k = 0; k < side; ++k) {
            x[j * side + k] = double(k);
            y[j * side + k] = double(j);
        }
    PixelScratch s;
    const PixelBlock block{x.data(), y.data(), one.data(), zero.data(), zero.data(), one.data(),
                           std::ptrdiff_t(side)};
    pixels_block(plane, edge_strips(plane), block, side, side, rule, out.data(),
                 std::ptrdiff_t(side), s);
    return out;
}

void fail(const char *what, std::size_t i, double a, double b) {
    std::fprintf(stderr, "polygon: %s at pixel %zu: %.17g vs %.17g\n", what, i, a, b);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fz::Stream s{data, size};
    const std::size_t rings = 1 + s.byte() % 2;
    std::vector<double> vx, vy;
    std::vector<std::size_t> ends;
    for (std::size_t r = 0; r < rings; ++r) {
        const std::size_t n = 1 + s.count(11);
        for (std::size_t i = 0; i < n; ++i) {
            vx.push_back(coordinate(s));
            vy.push_back(coordinate(s));
        }
        ends.push_back(vx.size());
    }
    const FillRule rule = s.byte() % 2 ? FillRule::nonzero : FillRule::evenodd;
    const std::size_t r = s.byte() % (side + 1), c = s.byte() % (side + 1);
    const std::vector<PlaneEdge> plane = plane_edges(vx.data(), vy.data(), ends.data(), rings);

    const std::vector<double> whole = scan(plane, side, side, rule);
    const std::vector<double> tiled = scan(plane, r, c, rule);
    const std::vector<double> pixels = per_pixel(plane, rule);
    for (std::size_t i = 0; i < side * side; ++i) {
        if (fz::to_bits(whole[i]) != fz::to_bits(tiled[i])) fail("tiles differ", i, whole[i], tiled[i]);
        if (!(std::fabs(whole[i] - pixels[i]) <= 1e-12)) fail("paths differ", i, whole[i], pixels[i]);
        if (!(whole[i] >= -1e-12 && whole[i] <= 1 + 1e-12)) fail("outside [0, 1]", i, whole[i], 0);
    }
    if (rule == FillRule::evenodd) {  // a box round everything: the complement
        const double box_x[4] = {-5, 20, 20, -5}, box_y[4] = {-5, -5, 20, 20};
        vx.insert(vx.end(), box_x, box_x + 4);
        vy.insert(vy.end(), box_y, box_y + 4);
        ends.push_back(vx.size());
        const std::vector<double> rest =
            scan(plane_edges(vx.data(), vy.data(), ends.data(), rings + 1), side, side, rule);
        for (std::size_t i = 0; i < side * side; ++i)
            if (!(std::fabs(whole[i] + rest[i] - 1) <= 1e-12)) fail("not complementary", i, whole[i], rest[i]);
    }
    return 0;
}
