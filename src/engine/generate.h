// A tile's pixels from the frame description: u, v (the global indices),
// x, y and the Jacobian, with the frame's stated formulas, one rounding
// per operation in the order written (the build forbids contraction).
//
// What depends on the column alone is computed once per worker for the
// tile's columns (ColumnCache): u, the affine terms (o + d/du*u), and the
// polynomials' Horner sums in u.  A row then needs only the steps in v, in
// the formulas' own order, so the bits are those of the whole formula.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/buffers.h"
#include "engine/core.h"
#include "engine/rows.h"

namespace lirvek {
namespace engine {

// The tile's rows [r0, r0 + tr) and columns [c0, c0 + tc) of the frame, in
// local indices; element (r, c) of each buffer at r*tc + c.
struct TileRect {
    std::size_t r0, tr, c0, tc;
};

// Horner in u for column q of a polynomial's coefficients:
// r = c[P, q]; for p = P-1 down to 0: r = c[p, q] + r*u.
inline void horner_u(const Frame::Poly &poly, std::size_t q, const double *U, double *R,
                     std::size_t n) {
    const std::size_t P1 = poly.p_terms, Q1 = poly.q_terms;
    const double top = poly.c[(P1 - 1) * Q1 + q];
    for (std::size_t i = 0; i < n; ++i) R[i] = top;
    for (std::size_t p = P1 - 1; p-- > 0;) {
        const double cp = poly.c[p * Q1 + q];
        for (std::size_t i = 0; i < n; ++i) R[i] = cp + R[i] * U[i];  // once per worker
    }
}

class ColumnCache {
  public:
    ColumnCache(const Frame &f, std::size_t room)
        : buffers_(1 + terms(f), room) {
        U = buffers_[0];
        std::size_t next = 1;
        if (f.kind == Frame::affine) {
            Ax = buffers_[next++];
            Ay = buffers_[next++];
        } else if (f.kind == Frame::polynomial) {
            for (int k = 0; k < 6; ++k)
                for (std::size_t q = 0; q < f.polys[k].q_terms; ++q)
                    horner[k].push_back(buffers_[next++]);
        }
    }

    // Valid for the columns [c0, c0 + tc) from here on.
    void prepare(const Frame &f, std::size_t c0, std::size_t tc) {
        if (c0 == c0_ && tc == tc_) return;
        c0_ = c0, tc_ = tc;
        for (std::size_t c = 0; c < tc; ++c) U[c] = double(f.col0 + c0 + c);
        if (f.kind == Frame::affine) {
            // (ox + dxdu*u) and (oy + dydu*u), the first two steps of x and y
            const double ox = f.affine_terms[0], oy = f.affine_terms[1];
            const double dxdu = f.affine_terms[2], dydu = f.affine_terms[4];
            for (std::size_t c = 0; c < tc; ++c) {
                Ax[c] = ox + dxdu * U[c];
                Ay[c] = oy + dydu * U[c];
            }
        } else if (f.kind == Frame::polynomial) {
            for (int k = 0; k < 6; ++k)
                for (std::size_t q = 0; q < f.polys[k].q_terms; ++q)
                    horner_u(f.polys[k], q, U, horner[k][q], tc);
        }
    }

    double *U = nullptr, *Ax = nullptr, *Ay = nullptr;
    std::vector<double *> horner[6];  // r_q of each polynomial, q = 0..Q

  private:
    static std::size_t terms(const Frame &f) {
        if (f.kind == Frame::affine) return 2;
        std::size_t n = 0;
        if (f.kind == Frame::polynomial)
            for (const auto &poly : f.polys) n += poly.q_terms;
        return n;
    }
    TileBuffers buffers_;
    std::size_t c0_ = std::size_t(-1), tc_ = 0;
};

// Eight buffers, in the order u, v, x, y, dxdu, dxdv, dydu, dydv.
using PixelBuffers = double *[8];

// v of each row; u from the cache (its row repeated for tiles of several
// rows).  A null buffer is not asked for (generate_rows), nor is u when it
// is the cache's own.
inline void generate_uv(const Frame &f, const TileRect &t, const ColumnCache &cache,
                        const PixelBuffers b) {
    for (std::size_t r = 0; r < t.tr; ++r) {
        const double v = double(f.row0 + t.r0 + r);
        if (b[1]) Rows::fill(b[1] + r * t.tc, v, t.tc);
        if (b[0] && b[0] != cache.U)
            std::memcpy(b[0] + r * t.tc, cache.U, t.tc * sizeof(double));
    }
}

// x = (ox + dxdu*u) + dxdv*v, y = (oy + dydu*u) + dydv*v.  The Jacobian
// buffers hold the constants already (fill_affine_jacobian).
inline void generate_affine(const Frame &f, const TileRect &t, const ColumnCache &cache,
                            const PixelBuffers b) {
    generate_uv(f, t, cache, b);
    const double dxdv = f.affine_terms[3], dydv = f.affine_terms[5];
    for (std::size_t r = 0; r < t.tr; ++r) {
        const double v = double(f.row0 + t.r0 + r);
        if (b[2]) Rows::add_scalar(b[2] + r * t.tc, cache.Ax, dxdv * v, t.tc);
        if (b[3]) Rows::add_scalar(b[3] + r * t.tc, cache.Ay, dydv * v, t.tc);
    }
}

inline void fill_affine_jacobian(const Frame &f, const PixelBuffers b, std::size_t room) {
    for (int k = 0; k < 4; ++k) Rows::fill(b[4 + k], f.affine_terms[2 + k], room);
}

// Then in v: s = r_Q; for q = Q-1 down to 0: s = r_q + s*v.
inline void generate_polynomial(const Frame &f, const TileRect &t, const ColumnCache &cache,
                                const PixelBuffers b) {
    generate_uv(f, t, cache, b);
    for (int k = 0; k < 6; ++k) {
        if (!b[2 + k]) continue;  // not asked for
        const std::vector<double *> &r_q = cache.horner[k];
        const std::size_t Q1 = r_q.size();
        for (std::size_t r = 0; r < t.tr; ++r) {
            const double v = double(f.row0 + t.r0 + r);
            double *s = b[2 + k] + r * t.tc;
            std::memcpy(s, r_q[Q1 - 1], t.tc * sizeof(double));
            for (std::size_t q = Q1 - 1; q-- > 0;) Rows::horner(s, r_q[q], v, t.tc);
        }
    }
}

// Local rows [r0, r1) of an affine or polynomial frame, whole rows, by the
// tiles' own generators, so that PixelFrame's components are the rendered
// pixels' bits: component k into out[k] (room for (r1 - r0) * cols), none
// where out[k] is null.  One row at a time, asking `keep_going()` before
// each; false when it said to stop.
template <class KeepGoing>
bool generate_rows(const Frame &f, std::size_t r0, std::size_t r1, double *const out[8],
                   KeepGoing keep_going) {
    ColumnCache cache(f, f.cols);
    cache.prepare(f, 0, f.cols);
    double *b[8];
    for (std::size_t r = r0; r < r1; ++r) {
        if (!keep_going()) return false;
        const std::size_t at = (r - r0) * f.cols;
        for (int k = 0; k < 8; ++k) b[k] = out[k] ? out[k] + at : nullptr;
        const TileRect t{r, 1, 0, f.cols};
        if (f.kind == Frame::affine) {
            generate_affine(f, t, cache, b);
            for (int k = 0; k < 4; ++k)
                if (b[4 + k]) Rows::fill(b[4 + k], f.affine_terms[2 + k], f.cols);
        } else {
            generate_polynomial(f, t, cache, b);
        }
    }
    return true;
}

// Row r0's columns c0.. of a plane, where they lie.
inline const double *row_at(const Plane &plane, const TileRect &t) {
    return reinterpret_cast<const double *>(plane.base + std::ptrdiff_t(t.r0) * plane.row_stride +
                                            t.c0 * sizeof(double));
}

// A tile's part of a plane as one contiguous run: a one-row tile's is in the
// plane already where the row is aligned for doubles (scalar code reads it as
// doubles); others, and rows at odd byte addresses, go to `dst`.
inline const double *gather(const Plane &plane, const TileRect &t, double *dst) {
    if (t.tr == 1) {
        const double *row = row_at(plane, t);
        if (reinterpret_cast<std::uintptr_t>(row) % alignof(double) == 0) return row;
    }
    for (std::size_t r = 0; r < t.tr; ++r)
        std::memcpy(dst + r * t.tc,
                    plane.base + std::ptrdiff_t(t.r0 + r) * plane.row_stride +
                        t.c0 * sizeof(double),
                    t.tc * sizeof(double));
    return dst;
}

}  // namespace engine
}  // namespace lirvek
