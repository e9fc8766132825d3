// Per-pixel-line pixel_frac against pixel_frac_1, element by element.
#include "common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fz::Stream s{data, size};
    // x0, y0, a, b, x, y, u, v, dxdu, dxdv, dydu, dydv
    fz::Arrays t(s, 12, s.length());
    auto want = t.expected([](const double *e) {
        return pixel_frac_1(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9],
                            e[10], e[11]);
    });
    pixel_frac(t.at(0), t.at(1), t.at(2), t.at(3), t.at(4), t.at(5), t.at(6), t.at(7),
               t.at(8), t.at(9), t.at(10), t.at(11), t.out(), t.n);
    t.check(want, "pixel_frac (per-pixel lines)");
    return 0;
}
