// _lirvek: closed-form pixel coverage and polygon masks, one translation
// unit built from the kernel files under kernels/.
//
// With Highway (LIRVEK_HAVE_HWY) foreach_target compiles this file once per
// instruction set, which compiles the vector loops of kernels/vector-inl.h
// for that target; everything else is compiled once (HWY_ONCE): the scalar
// kernels, the target choice, the array forms, the polygon mask and the
// module's function table.  Native harnesses (fuzzers, thread tests) build
// the kernels alone with LIRVEK_KERNELS_ONLY.

#include "kernels.h"
#include "kernels/common.h"

#if LIRVEK_HAVE_HWY
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "lirvek.cpp"
#include <hwy/foreach_target.h>  // re-includes this file once per target
#include <hwy/highway.h>
#include "kernels/vector-inl.h"
#endif

#if !LIRVEK_HAVE_HWY || HWY_ONCE
#include "kernels/arrays.h"
#include "kernels/polygon_mask.h"


#ifndef LIRVEK_KERNELS_ONLY
#include <pybind11/pybind11.h>

#include <cstdint>

// The module's surface: every array is an integer address, turned into a
// pointer here and nowhere else.
namespace {

using addr = std::size_t;

const double *in(addr a) { return reinterpret_cast<const double *>(static_cast<std::uintptr_t>(a)); }
double *out(addr a) { return reinterpret_cast<double *>(static_cast<std::uintptr_t>(a)); }

void pixel_frac_line(double x0, double y0, double a, double b, addr x, addr y, addr u, addr v,
                     addr dxdu, addr dxdv, addr dydu, addr dydv, addr o, std::size_t n) {
    pixel_frac(x0, y0, a, b, in(x), in(y), in(u), in(v), in(dxdu), in(dxdv), in(dydu), in(dydv),
               out(o), n);
}

void pixel_frac_lines(addr x0, addr y0, addr a, addr b, addr x, addr y, addr u, addr v,
                      addr dxdu, addr dxdv, addr dydu, addr dydv, addr o, std::size_t n) {
    pixel_frac(in(x0), in(y0), in(a), in(b), in(x), in(y), in(u), in(v), in(dxdu), in(dxdv),
               in(dydu), in(dydv), out(o), n);
}

void enclosed_circle_at(addr u, addr v, addr x, addr y, double cx, double cy, double r,
                        addr dxdu, addr dxdv, addr dydu, addr dydv, addr o, std::size_t n) {
    enclosed_circle(in(u), in(v), in(x), in(y), cx, cy, r, in(dxdu), in(dxdv), in(dydu),
                    in(dydv), out(o), n);
}

void enclosed_strut_at(addr u, addr v, addr x, addr y, double length, double x1, double y1,
                       double a1, double b1, double x2, double y2, double a2, double b2,
                       addr dxdu, addr dxdv, addr dydu, addr dydv, addr o, std::size_t n) {
    enclosed_strut(in(u), in(v), in(x), in(y), length, x1, y1, a1, b1, x2, y2, a2, b2, in(dxdu),
                   in(dxdv), in(dydu), in(dydv), out(o), n);
}

void poly_grid_contains_at(addr px, addr py, std::size_t n, addr gx, addr gy, addr o,
                           std::size_t nx, std::size_t ny) {
    poly_grid_contains(in(px), in(py), n, in(gx), in(gy),
                       reinterpret_cast<unsigned char *>(static_cast<std::uintptr_t>(o)), nx, ny);
}

}  // namespace

// Multi-phase module.  It says nothing about running without the global
// lock, so a free-threaded interpreter switches the lock on when it imports
// it; and it refuses to load into more than one interpreter, stated here
// rather than left to the library's default.  Registration order makes the
// single-line pixel_frac overload 1.
PYBIND11_MODULE(_lirvek, m, pybind11::multiple_interpreters::not_supported()) {
    m.def("poly_grid_contains", &poly_grid_contains_at);
    m.def("pixel_frac", &pixel_frac_line);
    m.def("pixel_frac", &pixel_frac_lines);
    m.def("enclosed_circle", &enclosed_circle_at);
    m.def("enclosed_strut", &enclosed_strut_at);
}
#endif  // LIRVEK_KERNELS_ONLY

#endif  // !LIRVEK_HAVE_HWY || HWY_ONCE
