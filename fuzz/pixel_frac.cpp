// Single-line pixel_frac against pixel_frac_1, element by element.
#include "common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fz::Stream s{data, size};
    double x0 = s.real(), y0 = s.real(), a = s.real(), b = s.real();
    fz::Arrays t(s, 8, s.length());  // x, y, u, v, dxdu, dxdv, dydu, dydv
    auto want = t.expected([&](const double *e) {
        return pixel_frac_1(x0, y0, a, b, e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7]);
    });
    pixel_frac(x0, y0, a, b, t.at(0), t.at(1), t.at(2), t.at(3), t.at(4), t.at(5),
               t.at(6), t.at(7), t.out(), t.n);
    t.check(want, "pixel_frac");
    return 0;
}
