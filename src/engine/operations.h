// The modes of the program's row operations, named as the numpy functions
// whose bits they give, as the program's instructions are (engine/core.h).
// Declared once, outside the per-target code of engine/rows-inl.h, so that
// every target's loops take the same types.
#pragma once

namespace lirvek {
namespace engine {

// numpy.add, numpy.subtract, numpy.multiply of two rows: left op right
enum class Arithmetic { add, subtract, multiply };
// numpy.maximum or numpy.minimum of a row and a number
enum class Bound { maximum, minimum };

}  // namespace engine
}  // namespace lirvek
