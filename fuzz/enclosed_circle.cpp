// enclosed_circle against enclosed_circle_1, element by element.
#include "common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fz::Stream s{data, size};
    double cx = s.real(), cy = s.real(), r = s.real();
    fz::Arrays t(s, 8, s.length());  // u, v, x, y, dxdu, dxdv, dydu, dydv
    auto want = t.expected([&](const double *e) {
        return enclosed_circle_1(e[0], e[1], e[2], e[3], cx, cy, r, e[4], e[5], e[6], e[7]);
    });
    enclosed_circle(t.at(0), t.at(1), t.at(2), t.at(3), cx, cy, r, t.at(4), t.at(5),
                    t.at(6), t.at(7), t.out(), t.n);
    t.check(want, "enclosed_circle");
    return 0;
}
