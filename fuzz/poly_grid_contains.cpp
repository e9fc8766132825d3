// poly_grid_contains against the plain even-odd scan of fz::even_odd: every
// byte of the mask, exactly nx*ny bytes written, each 0 or 1.
#include "common.h"

namespace {

constexpr std::size_t guard = 16;
constexpr unsigned char unwritten = 0xAB, guard_byte = 0x5C;

double *exact(std::size_t len) { return static_cast<double *>(std::malloc(len * sizeof(double))); }

// v itself, or now and then a copy 1 to 7 bytes off the 8-byte grid (an
// address is any byte's) that ends where its allocation ends; kept in keep.
const double *placed(fz::Stream &s, const double *v, std::size_t len, std::vector<void *> &keep) {
    std::size_t skew = s.byte() % 16;
    skew = skew < 8 ? 0 : skew - 8;
    if (skew == 0) return v;
    void *base = nullptr;
    if (posix_memalign(&base, 64, skew + len * sizeof(double)) != 0) std::abort();
    keep.push_back(base);
    auto *start = static_cast<unsigned char *>(base) + skew;
    if (len > 0) std::memcpy(start, v, len * sizeof(double));
    return reinterpret_cast<const double *>(start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fz::Stream s{data, size};
    std::size_t n = s.count(48), nx = s.count(40), ny = s.count(12);
    double *px = exact(n), *py = exact(n), *gx = exact(nx), *gy = exact(ny);
    for (std::size_t i = 0; i < n; ++i) {
        px[i] = s.real();
        py[i] = s.real();
    }
    // Mostly ascending columns, which is what the mask is meant for.
    bool ascending = s.byte() % 4 != 0;
    double x = s.real();
    for (std::size_t k = 0; k < nx; ++k) {
        gx[k] = ascending ? x : s.real();
        x += std::fabs(double(s.byte() % 16) / 8);
    }
    for (std::size_t j = 0; j < ny; ++j) gy[j] = s.real();

    std::size_t cells = nx * ny;
    auto *block = static_cast<unsigned char *>(std::malloc(cells + 2 * guard));
    std::memset(block, guard_byte, guard);
    std::memset(block + guard, unwritten, cells);
    std::memset(block + guard + cells, guard_byte, guard);
    unsigned char *mask = block + guard;
    std::vector<unsigned char> want(cells);
    fz::even_odd(px, py, n, gx, gy, want.data(), nx, ny);

    std::vector<void *> keep;
    const double *apx = placed(s, px, n, keep), *apy = placed(s, py, n, keep);
    const double *agx = placed(s, gx, nx, keep), *agy = placed(s, gy, ny, keep);
    poly_grid_contains(apx, apy, n, agx, agy, mask, nx, ny);
    for (void *p : keep) std::free(p);

    for (std::size_t i = 0; i < guard; ++i)
        if (block[i] != guard_byte || block[guard + cells + i] != guard_byte) {
            std::fprintf(stderr, "poly_grid_contains wrote outside its mask\n");
            std::abort();
        }
    for (std::size_t i = 0; i < cells; ++i)
        if (mask[i] != want[i]) {
            std::fprintf(stderr, "poly_grid_contains: byte %zu (row %zu, column %zu) is %d, expected %d\n",
                         i, i / nx, i % nx, mask[i], want[i]);
            std::abort();
        }
    std::free(block);
    std::free(px);
    std::free(py);
    std::free(gx);
    std::free(gy);
    return 0;
}
