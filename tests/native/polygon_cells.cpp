// The closed form for a cell with one piece (cell_area's fast path) must
// give the bits of the slab decomposition it stands for, on random pieces
// with ends on the cell's sides and crossings at either end.
#include <cmath>
#include <cstdio>
#include <random>

#include "kernels/polygon_cell.h"

namespace {

// cell_area without its fast path: every gap visited, in the same order.
double slabs_only(const CellPiece *p, std::size_t m, const CellCrossing *c, std::size_t n,
                  long w, FillRule rule, CellScratch &s) {
    double area = 0;
    for_each_gap(p, m, c, n, w, s, [&](double a, long wg, double, double, double, double) {
        if (filled(wg, rule)) area += a;
    });
    return area;
}

}  // namespace

int main() {
    std::mt19937_64 rng(16);
    std::uniform_real_distribution<double> side(-0.5, 0.5);
    CellScratch s;
    long cases = 0, differ = 0;
    for (int i = 0; i < 200000; ++i) {
        double a = side(rng), b = side(rng);
        if (rng() % 4 == 0) a = -0.5;  // ends on the cell's sides
        if (rng() % 4 == 0) b = 0.5;
        if (!(a < b)) continue;
        const CellPiece piece{a, side(rng), b, rng() % 5 ? side(rng) : 0.5, rng() % 2 ? 1 : -1};
        const CellCrossing at[2] = {{a, rng() % 2 ? 1 : -1}, {b, rng() % 2 ? 1 : -1}};
        const long w = long(rng() % 7) - 3;
        for (std::size_t n : {0, 1, 2}) {
            const CellCrossing *c = n == 2 ? at + 1 : at;  // none, at the start, at the end
            const std::size_t count = n ? 1 : 0;
            for (FillRule rule : {FillRule::evenodd, FillRule::nonzero}) {
                ++cases;
                const double fast = cell_area(&piece, 1, c, count, w, rule, s);
                const double plain = slabs_only(&piece, 1, c, count, w, rule, s);
                differ += fast != plain || std::signbit(fast) != std::signbit(plain);
            }
        }
    }
    std::printf("one-piece cells: %ld cases, %ld differ from the slabs\n", cases, differ);
    return differ == 0 ? 0 : 1;
}
