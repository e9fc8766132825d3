// What every kernel file shares: element access at any byte address, and the
// types the vector loops and the array forms pass between them (declared
// once per translation unit, not per target: the dispatch tables share them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lirvek {

// The eight per-pixel arrays every coverage kernel reads.
struct Pixels {
    const double *x, *y, *u, *v, *dxdu, *dxdv, *dydu, *dydv;
};

// A strut with its limiting disc's centre and squared radius.
struct Strut {
    double mx, my, half_length_sq, x1, y1, a1, b1, x2, y2, a2, b2;
};

}  // namespace lirvek

namespace {

// The double nearest to pi (M_PI where <cmath> defines it).
constexpr double pi = 3.141592653589793238462643383279502884;

// A float array need not be 8-byte aligned (element i is at address + 8i),
// so the scalar loops move elements by memcpy: a misaligned double access
// is undefined behaviour.
inline double get(const double *p, std::size_t i) {
    double d;
    std::memcpy(&d, reinterpret_cast<const unsigned char *>(p) + i * sizeof d, sizeof d);
    return d;
}
inline void put(double *p, std::size_t i, double d) {
    std::memcpy(reinterpret_cast<unsigned char *>(p) + i * sizeof d, &d, sizeof d);
}

}  // namespace

#if LIRVEK_HAVE_HWY
// Every translation unit that re-includes itself per target compiles the
// same targets.  The later AVX-512 variants add nothing for binary64
// arithmetic; SSSE3 nothing over SSE2.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS \
    (HWY_SSSE3 | HWY_AVX3_DL | HWY_AVX3_ZEN4 | HWY_AVX3_SPR | HWY_AVX10_2)
#endif
#endif
