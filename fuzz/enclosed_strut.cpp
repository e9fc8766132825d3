// enclosed_strut against enclosed_strut_1, element by element.
#include "common.h"

// Nine scalars are drawn first and hold for the whole run, then the arrays fill from the following
// bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fz::Stream s{data, size};
    double length = s.real();
    double x1 = s.real(), y1 = s.real(), a1 = s.real(), b1 = s.real();
    double x2 = s.real(), y2 = s.real(), a2 = s.real(), b2 = s.real();
    fz::Arrays t(s, 8, s.length());  // u, v, x, y, dxdu, dxdv, dydu, dydv
    // Taken before the array call, which may overwrite an input sharing its block with out.
    auto want = t.expected([&](const double *e) {
        return enclosed_strut_1(e[0], e[1], e[2], e[3], length, x1, y1, a1, b1, x2, y2, a2,
                                b2, e[4], e[5], e[6], e[7]);
    });
    enclosed_strut(t.at(0), t.at(1), t.at(2), t.at(3), length, x1, y1, a1, b1, x2, y2, a2,
                   b2, t.at(4), t.at(5), t.at(6), t.at(7), t.out(), t.n);
    // Compares input blocks too, so a stray write there also aborts.
    t.check(want, "enclosed_strut");
    return 0;
}
