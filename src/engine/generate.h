// A tile's pixels from the frame description: u, v (the global indices),
// x, y and the Jacobian, with the frame's stated formulas, one rounding
// per operation in the order written (the build forbids contraction).
#pragma once

#include <cstddef>
#include <cstring>

#include "engine/core.h"

namespace lirvek {
namespace engine {

// The tile's rows [r0, r0 + tr) and columns [c0, c0 + tc) of the frame, in
// local indices; element (r, c) of each buffer at r*tc + c.
struct TileRect {
    std::size_t r0, tr, c0, tc;
};

// Eight destination buffers, in the order u, v, x, y, dxdu, dxdv, dydu, dydv.
using PixelBuffers = double *[8];

// u and v of every pixel of the tile.
inline void generate_uv(const Frame &f, const TileRect &t, double *U, double *V) {
    for (std::size_t r = 0; r < t.tr; ++r) {
        const double v = double(f.row0 + t.r0 + r);
        double *u_row = U + r * t.tc, *v_row = V + r * t.tc;
        for (std::size_t c = 0; c < t.tc; ++c) {
            u_row[c] = double(f.col0 + t.c0 + c);
            v_row[c] = v;
        }
    }
}

// x = (ox + dxdu*u) + dxdv*v, y = (oy + dydu*u) + dydv*v.  The Jacobian
// buffers hold the constants already (fill_affine_jacobian).
inline void generate_affine(const Frame &f, const TileRect &t, const PixelBuffers b) {
    const double ox = f.affine_terms[0], oy = f.affine_terms[1];
    const double dxdu = f.affine_terms[2], dxdv = f.affine_terms[3];
    const double dydu = f.affine_terms[4], dydv = f.affine_terms[5];
    generate_uv(f, t, b[0], b[1]);
    const std::size_t n = t.tr * t.tc;
    const double *U = b[0], *V = b[1];
    double *X = b[2], *Y = b[3];
    for (std::size_t i = 0; i < n; ++i) {
        X[i] = (ox + dxdu * U[i]) + dxdv * V[i];
        Y[i] = (oy + dydu * U[i]) + dydv * V[i];
    }
}

inline void fill_affine_jacobian(const Frame &f, const PixelBuffers b, std::size_t room) {
    for (int k = 0; k < 4; ++k)
        for (std::size_t i = 0; i < room; ++i) b[4 + k][i] = f.affine_terms[2 + k];
}

// Horner in u for column q of the coefficients:
// r = c[P, q]; for p = P-1 down to 0: r = c[p, q] + r*u.
inline void horner_u(const Frame::Poly &poly, std::size_t q, const double *U, double *R,
                     std::size_t n) {
    const std::size_t P1 = poly.p_terms, Q1 = poly.q_terms;
    const double top = poly.c[(P1 - 1) * Q1 + q];
    for (std::size_t i = 0; i < n; ++i) R[i] = top;
    for (std::size_t p = P1 - 1; p-- > 0;) {
        const double cp = poly.c[p * Q1 + q];
        for (std::size_t i = 0; i < n; ++i) R[i] = cp + R[i] * U[i];
    }
}

// Then in v: s = r_Q; for q = Q-1 down to 0: s = r_q + s*v.  The r_q are
// made in the order they are used, so one scratch buffer serves.
inline void evaluate_poly(const Frame::Poly &poly, const double *U, const double *V, double *S,
                          double *scratch, std::size_t n) {
    const std::size_t Q1 = poly.q_terms;
    horner_u(poly, Q1 - 1, U, S, n);
    for (std::size_t q = Q1 - 1; q-- > 0;) {
        horner_u(poly, q, U, scratch, n);
        for (std::size_t i = 0; i < n; ++i) S[i] = scratch[i] + S[i] * V[i];
    }
}

inline void generate_polynomial(const Frame &f, const TileRect &t, const PixelBuffers b,
                                double *scratch) {
    generate_uv(f, t, b[0], b[1]);
    const std::size_t n = t.tr * t.tc;
    for (int k = 0; k < 6; ++k) evaluate_poly(f.polys[k], b[0], b[1], b[2 + k], scratch, n);
}

// A tile's part of a plane into a contiguous buffer.
inline void gather(const Plane &plane, const TileRect &t, double *dst) {
    for (std::size_t r = 0; r < t.tr; ++r)
        std::memcpy(dst + r * t.tc,
                    plane.base + std::ptrdiff_t(t.r0 + r) * plane.row_stride +
                        t.c0 * sizeof(double),
                    t.tc * sizeof(double));
}

inline void generate_arrays(const Frame &f, const TileRect &t, const PixelBuffers b) {
    for (int k = 0; k < 8; ++k) gather(f.planes[k], t, b[k]);
}

}  // namespace engine
}  // namespace lirvek
