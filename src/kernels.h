// Pixel-coverage kernels and polygon masks over caller-owned arrays.
//
// Every pointer argument points at element 0 of a contiguous array; the
// functions trust it and the counts that come with it.  Float arrays hold
// IEEE binary64 values, element i at byte 8*i, at any byte address (so a
// double pointer here need not be aligned: elements move by memcpy); the
// polygon mask is one byte (0 or 1) per grid point, row-major.  The raw
// module (lirvek.cpp) takes these arrays as integer addresses.
#pragma once

#include <cstddef>

// ---- scalar kernels --------------------------------------------------------

// Fraction of the pixel at (x, y) / (u, v) with the given Jacobian that lies on
// the covered side a*(X - x0) - b*(Y - y0) > 0 of the line through (x0, y0).
double pixel_frac_1(double x0, double y0, double a, double b,
                    double x, double y, double u, double v,
                    double dxdu, double dxdv, double dydu, double dydv);

// Fraction of the pixel inside the disc of centre (cx, cy) and radius r.
double enclosed_circle_1(double u, double v, double x, double y,
                         double cx, double cy, double r,
                         double dxdu, double dxdv, double dydu, double dydv);

// Fraction of the pixel between the two edge lines (first edge's covered
// fraction less the second's), counted within the disc of diameter `length`
// about the anchors' midpoint.
double enclosed_strut_1(double u, double v, double x, double y, double length,
                        double x1, double y1, double a1, double b1,
                        double x2, double y2, double a2, double b2,
                        double dxdu, double dxdv, double dydu, double dydv);

// ---- array forms -----------------------------------------------------------

// One line for all n pixels.
void pixel_frac(double x0, double y0, double a, double b,
                const double *x, const double *y, const double *u, const double *v,
                const double *dxdu, const double *dxdv, const double *dydu,
                const double *dydv, double *out, std::size_t n);

// One line per pixel.
void pixel_frac(const double *x0, const double *y0, const double *a, const double *b,
                const double *x, const double *y, const double *u, const double *v,
                const double *dxdu, const double *dxdv, const double *dydu,
                const double *dydv, double *out, std::size_t n);

void enclosed_circle(const double *u, const double *v, const double *x, const double *y,
                     double cx, double cy, double r,
                     const double *dxdu, const double *dxdv, const double *dydu,
                     const double *dydv, double *out, std::size_t n);

void enclosed_strut(const double *u, const double *v, const double *x, const double *y,
                    double length, double x1, double y1, double a1, double b1,
                    double x2, double y2, double a2, double b2,
                    const double *dxdu, const double *dxdv, const double *dydu,
                    const double *dydv, double *out, std::size_t n);

// Even-odd mask of the polygon (px, py)[0..n) over the grid gx[0..nx) x
// gy[0..ny): out[j*nx + k] is 1 when (gx[k], gy[j]) is inside.  All nx*ny
// bytes are written.  Throws std::bad_alloc when the crossing list cannot
// grow; the rows before the one being scanned are then complete.
void poly_grid_contains(const double *px, const double *py, std::size_t n,
                        const double *gx, const double *gy, unsigned char *out,
                        std::size_t nx, std::size_t ny);

// The same, asking go_on(context) before each row it scans: once that says
// false, it returns with the rows not yet scanned unwritten (or zero).
void poly_grid_contains_while(const double *px, const double *py, std::size_t n,
                              const double *gx, const double *gy, unsigned char *out,
                              std::size_t nx, std::size_t ny, bool (*go_on)(void *),
                              void *context);

// ---- instruction set -------------------------------------------------------
// Built with Highway, the array forms run vector code for the widest
// instruction set the CPU offers, chosen at their first call and kept for
// the process; every target gives the scalar kernels' bits.  The
// environment variable LIRVEK_TARGET, read at that first call, chooses
// instead:
//   unset, empty or "best"   the widest target the CPU runs;
//   "scalar"                 the scalar loops over the kernels above;
//   a target's name          that target: on x86-64 "avx512" (or "avx3"),
//                            "avx2", "sse4", "sse2"; elsewhere Highway's
//                            target names in lower case ("neon", "sve", ...);
//                            on a CPU without it, the best target below it;
//   anything else            the scalar loops.
// A non-empty LIRVEK_TARGET_REPORT makes that first call print
// "lirvek: target NAME" on stderr.  Built without Highway, every array form
// runs the scalar loops.  An out that overlaps an input at another offset
// always takes the scalar loop.

// The name of the target the array forms run ("scalar", "avx2", ...),
// choosing it if no array form has yet.
const char *simd_target();
