// Shared pieces of the libFuzzer harnesses: turning bytes into doubles and
// counts, laying out arrays so that ASan sees any access past them, an
// exact comparison that treats every NaN as equal to every other, the
// references the harnesses check against, and the affine grids of the exact
// harnesses.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kernels.h"
#include "kernels/common.h"

// libFuzzer writes a failing input into the working directory unless told
// where: a run without -artifact_prefix= (a replay, a run by hand in the
// source tree) keeps its findings in artifacts/ beside the harness, which
// lives under build/.  libFuzzer reads its flags after this hook.
inline void default_artifact_prefix(int *argc, char ***argv) {
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-artifact_prefix=", 17) == 0) return;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    std::string dir(self, static_cast<std::size_t>(n));
    dir = dir.substr(0, dir.rfind('/') + 1) + "artifacts";
    mkdir(dir.c_str(), 0777);  // there already, or made now
    static std::string flag = "-artifact_prefix=" + dir + "/";
    static std::vector<char *> args;
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, flag.data());  // before any -ignore_remaining_args=1
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
}

// Names the instruction set the array forms run, for tools/fuzz to check;
// a LIRVEK_TARGET that did not take effect (a build without Highway, a CPU
// without the target) ends the run rather than fuzz another target.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    default_artifact_prefix(argc, argv);
    const char *got = simd_target();
    std::fprintf(stderr, "lirvek fuzz: target %s\n", got);
    const char *want = std::getenv("LIRVEK_TARGET");
    if (want && *want && strcasecmp(want, "best") != 0 && strcasecmp(want, got) != 0) {
        std::fprintf(stderr, "lirvek fuzz: LIRVEK_TARGET=%s, but the array forms run %s\n",
                     want, got);
        std::exit(1);
    }
    return 0;
}

namespace fz {

inline double from_bits(std::uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}
inline std::uint64_t to_bits(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// Values where kernels change branch or arithmetic misbehaves.
inline const double special[] = {
    0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 2.0, 2.5, 0.25, 0.7, -0.7,
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    from_bits(0x7ff0000000000001ull),  // signalling NaN
    from_bits(0x7ff8deadbeef0001ull),  // quiet NaN with a payload
    DBL_MIN, -DBL_MIN,
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(),
    from_bits(0x000fffffffffffffull),  // largest subnormal
    DBL_MAX, -DBL_MAX, DBL_EPSILON,
    4503599627370496.0,   // 2^52: adding 0.25 is lost
    9007199254740992.0,   // 2^53
    1e300, -1e300, 1e-300, 1e154, 1e-154,
    0x1p-40, 2.5 + 0x1p-40, 2.5 - 0x1p-40, 1 + DBL_EPSILON, 1 - DBL_EPSILON / 2,
};
constexpr unsigned n_special = sizeof special / sizeof special[0];

// Reads the fuzzer's bytes as a stream; past the end it wraps around, so
// long arrays still get varied values, and an empty input reads zeros.
struct Stream {
    const std::uint8_t *data;
    std::size_t size, pos = 0;

    std::uint8_t byte() {
        if (size == 0) return 0;
        std::uint8_t b = data[pos];
        pos = (pos + 1) % size;
        return b;
    }
    std::uint64_t word(unsigned nbytes) {
        std::uint64_t w = 0;
        for (unsigned i = 0; i < nbytes; ++i) w |= std::uint64_t(byte()) << (8 * i);
        return w;
    }
    // Mostly geometry-sized values on a coarse grid (so that exact edge
    // cases occur), plus special values, scaled magnitudes and raw bits.
    double real() {
        std::uint8_t tag = byte();
        switch (tag % 8) {
        case 0: case 1: case 2:
            return double(std::int16_t(word(2))) / 64;
        case 3:
            return double(std::int8_t(byte())) / 8;
        case 4: case 5:
            return special[byte() % n_special];
        case 6:
            return std::ldexp(double(std::int16_t(word(2))), int(byte()) - 128);
        default:
            return from_bits(word(8));
        }
    }
    std::size_t count(std::size_t max) { return byte() % (max + 1); }
    // An element count: mostly 0..40, now and then up to 131, past the
    // widest vector loops with their tails.
    std::size_t length() {
        std::uint8_t b = byte();
        return b < 240 ? b % 41 : 41 + std::size_t(b - 240) * 6;
    }
};

// Equal to the bit, except that any two NaNs are equal.
inline bool same(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return to_bits(a) == to_bits(b);
}

[[noreturn]] inline void fail(const char *what, std::size_t block, std::size_t i,
                              double got, double want) {
    std::fprintf(stderr,
                 "%s: block %zu element %zu is %.17g (%016llx), expected %.17g (%016llx)\n",
                 what, block, i, got, (unsigned long long)to_bits(got), want,
                 (unsigned long long)to_bits(want));
    std::abort();
}

// k input arrays and one output array of n doubles.  Each block is its own
// allocation that ends exactly where the block ends, so ASan reports any
// access past it; half the blocks start right at their allocation, the
// others a few doubles into a 64-byte aligned one, so that vector code
// meets every alignment, and some also 1 to 7 bytes off the 8-byte grid
// (element i is at address + 8i, whatever the address).  Either every array has a block of its own, or
// `out` shares a block with one input at a fuzzed offset (the same array
// when the offset is 0), so that writes into the input are seen by later
// elements.
struct Arrays {
    std::size_t n;
    std::vector<void *> bases;
    std::vector<unsigned char *> blocks;  // not always 8-byte aligned
    std::vector<std::size_t> sizes;
    std::vector<std::size_t> block_of, offset_of;  // per array, out last

    Arrays(Stream &s, std::size_t k, std::size_t n_) : n(n_) {
        block_of.resize(k + 1);
        offset_of.resize(k + 1);
        std::size_t shared = k;  // no input shared with out
        long shift = 0;
        if (n > 0 && s.byte() % 4 == 0) {
            shared = s.byte() % k;
            shift = long(s.byte() % (2 * n - 1)) - long(n - 1);
        }
        for (std::size_t j = 0; j < k; ++j) {
            std::size_t extra = j == shared ? std::size_t(std::labs(shift)) : 0;
            block_of[j] = new_block(s, n + extra);
            offset_of[j] = shift < 0 && j == shared ? std::size_t(-shift) : 0;
        }
        if (shared < k) {
            block_of[k] = block_of[shared];
            offset_of[k] = shift > 0 ? std::size_t(shift) : 0;
        } else {
            block_of[k] = new_block(s, n);
            offset_of[k] = 0;
        }
        for (std::size_t b = 0; b < blocks.size(); ++b)
            for (std::size_t i = 0; i < sizes[b]; ++i) set(b, i, s.real());
    }
    ~Arrays() {
        for (void *b : bases) std::free(b);
    }
    Arrays(const Arrays &) = delete;
    Arrays &operator=(const Arrays &) = delete;

    std::size_t new_block(Stream &s, std::size_t len) {
        // A block of 0 still gets an allocation of its own that ASan guards.
        std::uint8_t b = s.byte();
        std::size_t pad = b % 16, skew = b >> 4;  // in doubles, in bytes
        pad = pad < 8 ? 0 : pad - 8;
        skew = skew < 8 ? 0 : skew - 8;
        std::size_t lead = pad * sizeof(double) + skew;
        void *base = nullptr;
        if (lead == 0)
            base = std::malloc(len * sizeof(double));
        else if (posix_memalign(&base, 64, lead + len * sizeof(double)) != 0)
            base = nullptr;
        if (base == nullptr) std::abort();
        bases.push_back(base);
        blocks.push_back(static_cast<unsigned char *>(base) + lead);
        sizes.push_back(len);
        return blocks.size() - 1;
    }
    // Elements move by memcpy: a block may be misaligned for double.
    double get(std::size_t b, std::size_t i) const {
        double d;
        std::memcpy(&d, blocks[b] + i * sizeof d, sizeof d);
        return d;
    }
    void set(std::size_t b, std::size_t i, double d) {
        std::memcpy(blocks[b] + i * sizeof d, &d, sizeof d);
    }
    // Array j's first element (not always 8-byte aligned: the kernels
    // read through memcpy).
    double *at(std::size_t j) const {
        return reinterpret_cast<double *>(blocks[block_of[j]] + offset_of[j] * sizeof(double));
    }
    double *out() const { return at(block_of.size() - 1); }

    // What the plain loop over the scalar kernel leaves in every block:
    // element by element in ascending order, all inputs read before out[i].
    template <class Kernel>
    std::vector<std::vector<double>> expected(Kernel kernel) const {
        std::vector<std::vector<double>> copy(blocks.size());
        for (std::size_t b = 0; b < blocks.size(); ++b)
            for (std::size_t i = 0; i < sizes[b]; ++i) copy[b].push_back(get(b, i));
        std::size_t k = block_of.size() - 1;
        std::vector<double> in(k);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < k; ++j) in[j] = copy[block_of[j]][offset_of[j] + i];
            copy[block_of[k]][offset_of[k] + i] = kernel(in.data());
        }
        return copy;
    }
    void check(const std::vector<std::vector<double>> &want, const char *what) const {
        for (std::size_t b = 0; b < blocks.size(); ++b)
            for (std::size_t i = 0; i < sizes[b]; ++i)
                if (!same(get(b, i), want[b][i])) fail(what, b, i, get(b, i), want[b][i]);
    }
};

// The harnesses' references are `Arrays::expected` above for the array
// forms and, for the polygon mask, the even-odd rule written plainly (the
// tests' reference/numpy_kernels.py even_odd in C++): the crossings of row y, kept
// sorted by a halving search for the first element not less than each new
// one (a NaN goes to the front); then each column consumes every crossing
// strictly below its x.
inline void even_odd(const double *px, const double *py, std::size_t n, const double *gx,
                     const double *gy, unsigned char *out, std::size_t nx, std::size_t ny) {
    std::vector<double> xs;
    for (std::size_t j = 0; j < ny; ++j) {
        double y = gy[j];
        xs.clear();
        for (std::size_t e = 1; e <= n; ++e) {
            double xp = px[e - 1], yp = py[e - 1], xc = px[e % n], yc = py[e % n];
            if (!((yp < y && y <= yc) || (yc < y && y <= yp))) continue;
            double cross = ((y - yp) * (xc - xp)) / (yc - yp) + xp;
            std::size_t first = 0, len = xs.size();
            while (len > 0) {
                std::size_t half = len / 2;
                if (cross > xs[first + half]) {
                    first += half + 1;
                    len -= half + 1;
                } else {
                    len = half;
                }
            }
            xs.insert(xs.begin() + long(first), cross);
        }
        unsigned char inside = 0;
        std::size_t cursor = 0;
        for (std::size_t k = 0; k < nx; ++k) {
            while (cursor < xs.size() && gx[k] > xs[cursor]) {
                inside ^= 1;
                ++cursor;
            }
            out[j * nx + k] = inside;
        }
    }
}

// ---- affine grids for the exact harnesses ---------------------------------

// Pixel steps: decimal ones and others that are not exact in binary, and
// some that are.
constexpr double steps[] = {0.1, 0.02, 0.01, 0.3, 0.007, 0.25, 1.0, 1.0 / 3, 0.0078125, 3.7};

// A number of half-pixels, now and then moved by a few ulps or a small fraction.
inline double near_half_grid(Stream &s, int span) {
    double c = double(int(s.byte() % (2 * span + 1)) - span) / 2;
    switch (s.byte() % 4) {
    case 0: for (int k = s.byte() % 4; k > 0; --k) c = std::nextafter(c, s.byte() % 2 ? 1e9 : -1e9); break;
    case 1: c += double(std::int16_t(s.word(2))) / 65536.0; break;
    default: break;
    }
    return c;
}

// An affine grid of rows x cols pixels.
struct Grid {
    double jac[4];  // dxdu, dxdv, dydu, dydv
    double x0, y0;  // the plane point of pixel (0, 0)'s centre
    std::size_t rows, cols;
    double step;    // the pixel's size before the shear and stretch
    double det() const { return jac[0] * jac[3] - jac[1] * jac[2]; }
};

// A grid of one of the steps above, rotated, sheared and stretched; its
// size and place come later (hold).
inline Grid random_grid(Stream &s) {
    Grid g{};
    g.step = steps[s.byte() % (sizeof steps / sizeof steps[0])];
    double angle = double(s.byte() % 16) * (pi / 24), shear = double(int(s.byte() % 9) - 4) / 8;
    double stretch = 1.0 + double(s.byte() % 4) / 4;
    double c = std::cos(angle), sn = std::sin(angle);
    g.jac[0] = g.step * c, g.jac[1] = g.step * (c * shear - sn * stretch);
    g.jac[2] = g.step * sn, g.jac[3] = g.step * (sn * shear + c * stretch);
    return g;
}

// Sizes and places g to hold everything within `reach` of the plane origin,
// which lies at half-pixel (cu, cv) from the middle pixel; false when that
// grid would be too large to check.
inline bool hold(Grid &g, double reach, double cu, double cv) {
    double reach_u = reach * std::hypot(g.jac[3], g.jac[1]) / std::fabs(g.det()) + std::fabs(cu);
    double reach_v = reach * std::hypot(g.jac[2], g.jac[0]) / std::fabs(g.det()) + std::fabs(cv);
    g.cols = std::size_t(2 * std::ceil(reach_u) + 4), g.rows = std::size_t(2 * std::ceil(reach_v) + 4);
    if (g.cols * g.rows > 40000) return false;
    double u0 = double(g.cols / 2) + cu, v0 = double(g.rows / 2) + cv;
    g.x0 = -(g.jac[0] * u0 + g.jac[1] * v0), g.y0 = -(g.jac[2] * u0 + g.jac[3] * v0);
    return true;
}

// Row `row`'s pixel centres, moved by (sub_u, sub_v) pixels, and the
// Jacobian times `scale` (0.5: the quarters of each pixel), column by column.
inline void pixels(const Grid &g, std::size_t row, double scale, double sub_u, double sub_v,
                   std::vector<double> &x, std::vector<double> &y, std::vector<double> &jac) {
    x.resize(g.cols), y.resize(g.cols), jac.assign(4 * g.cols, 0.0);
    for (std::size_t k = 0; k < g.cols; ++k) {
        double u = double(k) + sub_u, v = double(row) + sub_v;
        x[k] = g.x0 + g.jac[0] * u + g.jac[1] * v;
        y[k] = g.y0 + g.jac[2] * u + g.jac[3] * v;
        for (int m = 0; m < 4; ++m) jac[m * g.cols + k] = g.jac[m] * scale;
    }
}

// The checks that need no second implementation, over a grid that holds a
// whole shape of the given area: every value lies in [0, 1]; a pixel's
// value is the mean of its four half-size quarters'; the values times the
// pixel's area add up to the shape's.  `row(x, y, jac, out)` computes one
// row; `what` names the case in a failure's message.
template <class Row>
void check_grid(const Grid &g, const Row &row, double area, const char *what) {
    std::vector<double> x, y, jac, values_row(g.cols), quarter(g.cols), mean(g.cols), values;
    values.reserve(g.rows * g.cols);
    for (std::size_t j = 0; j < g.rows; ++j) {
        pixels(g, j, 1.0, 0.0, 0.0, x, y, jac);
        row(x, y, jac, values_row.data());
        for (std::size_t k = 0; k < g.cols; ++k) {
            if (!(values_row[k] >= 0.0 && values_row[k] <= 1.0)) {
                std::fprintf(stderr, "%s: pixel (%zu, %zu) reads %.17g\n", what, j, k,
                             values_row[k]);
                std::abort();
            }
            values.push_back(values_row[k]);
        }
        // the four quarters of every pixel of the row
        std::fill(mean.begin(), mean.end(), 0.0);
        for (double su : {-0.25, 0.25})
            for (double sv : {-0.25, 0.25}) {
                pixels(g, j, 0.5, su, sv, x, y, jac);
                row(x, y, jac, quarter.data());
                for (std::size_t k = 0; k < g.cols; ++k) mean[k] += 0.25 * quarter[k];
            }
        for (std::size_t k = 0; k < g.cols; ++k)
            if (!(std::fabs(mean[k] - values_row[k]) <= 1e-12)) {
                std::fprintf(stderr, "%s: pixel (%zu, %zu) reads %.17g, its quarters %.17g\n",
                             what, j, k, values_row[k], mean[k]);
                std::abort();
            }
    }
    // a compensated sum of the whole grid
    double sum = 0, carry = 0;
    for (double v : values) {
        double t = sum + v;
        carry += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
        sum = t;
    }
    const double det = std::fabs(g.det()), total = (sum + carry) * det;
    if (!(std::fabs(total - area) <= 1e-11 * area + 1e-13 * det * double(values.size()))) {
        std::fprintf(stderr, "%s, step %.17g: the grid holds %.17g, the area is %.17g\n", what,
                     g.step, total, area);
        std::abort();
    }
}

}  // namespace fz
