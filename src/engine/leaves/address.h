// The array forms take addresses as integers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lirvek {
namespace engine {

inline std::size_t addr(const double *p) {
    return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(p));
}

}  // namespace engine
}  // namespace lirvek
