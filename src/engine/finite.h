// Refusing NaN and infinities as the engine reads its inputs, in the words
// of lirvek's own checks: "x: expected finite values, got nan at pixel
// (row 2, column 3)", global indices.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/rows.h"

namespace lirvek {
namespace engine {

// The index of the first value of p[0..n) that is NaN or infinite, or n.
inline std::size_t first_non_finite(const double *p, std::size_t n) {
    if (Rows::all_finite(p, n)) return n;
    std::size_t i = 0;
    while (i < n && std::isfinite(p[i])) ++i;
    return i;
}

[[noreturn]] inline void refuse_non_finite(const std::string &name, double value, std::size_t row,
                                           std::size_t column) {
    const char *text = std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
    throw std::invalid_argument(name + ": expected finite values, got " + text + " at pixel (row " +
                                std::to_string(row) + ", column " + std::to_string(column) + ")");
}

// Refuses a non-finite value of a run of n pixels whose first lies at the
// global (row, column).
inline void check_finite(const std::string &name, const double *p, std::size_t n, std::size_t row,
                         std::size_t column) {
    const std::size_t i = first_non_finite(p, n);
    if (i < n) refuse_non_finite(name, p[i], row, column + i);
}

}  // namespace engine
}  // namespace lirvek
