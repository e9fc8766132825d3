// The exact array forms declared in kernels/exact.h: the chosen target's
// vector loop (cheap tests in vectors, the rest through the scalar
// geometry) or the scalar loop, element i written to out[i] after all of
// element i is read.  Compiled in one translation unit, after
// kernels/arrays.h (which picks the target).
#pragma once

#include <cstddef>

#include "kernels/arrays.h"
#include "kernels/common.h"
#include "kernels/exact.h"

#if LIRVEK_HAVE_HWY
namespace lirvek {
// Dispatch tables for the exact loops, one entry per compiled target; array_form receives a loop
// through them and calls it for the whole array.
HWY_EXPORT(ExactDiscLoop);
HWY_EXPORT(ExactStrutLoop);
HWY_EXPORT(ExactHalfPlaneLoop);
HWY_EXPORT(ExactEllipseLoop);
HWY_EXPORT(ExactQuadLoop);
}  // namespace lirvek
#endif

namespace lirvek::exact {

// `uniform` reaches only the vector loop. The scalar path reads each pixel's own Jacobian, so it
// needs no such promise from the caller.
void disc_array(double cx, double cy, double r, const Pixels &p, bool uniform, double *out,
                std::size_t n) {
    // The kernel reads no u or v, yet array_form tests all eight arrays of p: an out that partly
    // overlaps p.u also takes the scalar loop.
    array_form(
        LIRVEK_VECTOR(lirvek::ExactDiscLoop),
        [&](auto loop) { loop(cx, cy, r, p, uniform, out, n); },
        [&](std::size_t i) {
            return disc_1(get(p.x, i), get(p.y, i), get(p.dxdu, i), get(p.dxdv, i),
                          get(p.dydu, i), get(p.dydv, i), cx, cy, r);
        },
        out, n, p);
}

// The band already holds the anchors' midpoint and half the length, so neither is worked out per
// pixel.
void strut_array(const Band &band, const Pixels &p, bool uniform, double *out, std::size_t n) {
    array_form(
        LIRVEK_VECTOR(lirvek::ExactStrutLoop),
        [&](auto loop) { loop(band, p, uniform, out, n); },
        [&](std::size_t i) {
            return strut_1(band, get(p.x, i), get(p.y, i), get(p.dxdu, i), get(p.dxdv, i),
                           get(p.dydu, i), get(p.dydv, i));
        },
        out, n, p);
}

void half_plane_array(const Edge &line, const double *const *lines, const Pixels &p,
                      double *out, std::size_t n) {
    // The line arrays join the overlap test. With numbers the four entries are null, which counts
    // as address 0: for n = 100 that could match only an out below address 800.
    array_form(
        LIRVEK_VECTOR(lirvek::ExactHalfPlaneLoop),
        [&](auto loop) { loop(line, lines, p, out, n); },
        [&](std::size_t i) {
            // All four line values are copied before out[i] is stored, so out may be one of the
            // line arrays itself.
            Edge e = lines ? Edge{get(lines[0], i), get(lines[1], i), get(lines[2], i),
                                  get(lines[3], i)}
                           : line;
            return half_plane_1(e.x0, e.y0, e.a, e.b, get(p.x, i), get(p.y, i),
                                get(p.dxdu, i), get(p.dxdv, i), get(p.dydu, i),
                                get(p.dydv, i));
        },
        out, n, p,
        {lines ? lines[0] : nullptr, lines ? lines[1] : nullptr, lines ? lines[2] : nullptr,
         lines ? lines[3] : nullptr});
}


// For semi-axes 2 and 1, m has k1 = 1, k2 = 2 and r = 2: the end of the short axis, (0, 1), maps
// to (0, 2), on the disc's rim.
void ellipse_array(const EllipseMap &m, const Pixels &p, bool uniform, double *out,
                   std::size_t n) {
    array_form(
        LIRVEK_VECTOR(lirvek::ExactEllipseLoop),
        [&](auto loop) { loop(m, p, uniform, out, n); },
        [&](std::size_t i) {
            return ellipse_1(m, get(p.x, i), get(p.y, i), get(p.dxdu, i), get(p.dxdv, i),
                             get(p.dydu, i), get(p.dydv, i));
        },
        out, n, p);
}

// There is no `uniform` here: the scalar path reads the Jacobian afresh for every pixel.
void quad_array(const Quad &q, const Pixels &p, double *out, std::size_t n) {
    array_form(
        LIRVEK_VECTOR(lirvek::ExactQuadLoop),
        [&](auto loop) { loop(q, p, out, n); },
        [&](std::size_t i) {
            return quad_1(q, get(p.x, i), get(p.y, i), get(p.dxdu, i), get(p.dxdv, i),
                          get(p.dydu, i), get(p.dydv, i));
        },
        out, n, p);
}

}  // namespace lirvek::exact
