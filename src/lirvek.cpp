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
#include "kernels/polygon.h"


#ifndef LIRVEK_KERNELS_ONLY
#include <pybind11/pybind11.h>

using pixel_frac_single_line = void (*)(double, double, double, double,
                                        std::size_t, std::size_t, std::size_t,
                                        std::size_t, std::size_t, std::size_t,
                                        std::size_t, std::size_t, std::size_t,
                                        std::size_t);
using pixel_frac_per_pixel_line = void (*)(std::size_t, std::size_t, std::size_t,
                                           std::size_t, std::size_t, std::size_t,
                                           std::size_t, std::size_t, std::size_t,
                                           std::size_t, std::size_t, std::size_t,
                                           std::size_t, std::size_t);

// Multi-phase module.  It says nothing about running without the global
// lock, so a free-threaded interpreter switches the lock on when it imports
// it; and it refuses to load into more than one interpreter, stated here
// rather than left to the library's default.  Registration order makes the
// single-line pixel_frac overload 1.
PYBIND11_MODULE(_lirvek, m, pybind11::multiple_interpreters::not_supported()) {
    m.def("poly_grid_contains", &poly_grid_contains);
    m.def("pixel_frac", static_cast<pixel_frac_single_line>(&pixel_frac));
    m.def("pixel_frac", static_cast<pixel_frac_per_pixel_line>(&pixel_frac));
    m.def("enclosed_circle", &enclosed_circle);
    m.def("enclosed_strut", &enclosed_strut);
}
#endif  // LIRVEK_KERNELS_ONLY

#endif  // !LIRVEK_HAVE_HWY || HWY_ONCE
