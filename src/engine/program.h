// Running a coverage program on one tile: leaves write their coverage into
// stack buffers, operations combine them elementwise as numpy does.
#pragma once

#include <cmath>
#include <cstddef>

#include "engine/core.h"
#include "engine/generate.h"

namespace lirvek {
namespace engine {

// numpy.clip(t, lo, hi) elementwise: a NaN value or bound gives NaN, and a
// value equal to a bound is kept (numpy's order of tests).
inline double clip_value(double t, double lo, double hi) {
    if (!std::isnan(t)) t = (t < lo || std::isnan(lo)) ? lo : t;
    if (!std::isnan(t)) t = (t > hi || std::isnan(hi)) ? hi : t;
    return t;
}
// numpy.maximum / numpy.minimum: NaN in either gives that NaN; on a tie
// the second operand.
inline double maximum_value(double t, double lo) { return (std::isnan(t) || t > lo) ? t : lo; }
inline double minimum_value(double t, double hi) { return (std::isnan(t) || t < hi) ? t : hi; }

struct ProgramScratch {
    double *const *stack;        // program.depth buffers
    double *const *leaf_arrays;  // room for the most arrays any leaf reads
};

// The tile's result, left in stack[0].
inline void run_program(const Program &program, const TilePixels &pixels, const TileRect &tile,
                        const ProgramScratch &s) {
    const std::size_t n = pixels.n;
    std::size_t sp = 0;
    for (const Instruction &ins : program.code) {
        double *top = sp ? s.stack[sp - 1] : nullptr;
        switch (ins.op) {
        case Instruction::leaf: {
            const Leaf &leaf = program.leaves[ins.index];
            for (std::size_t k = 0; k < leaf.arrays.size(); ++k)
                gather(leaf.arrays[k], tile, s.leaf_arrays[k]);
            leaf.kind->run(leaf.params.data(), s.leaf_arrays, pixels, s.stack[sp++]);
            break;
        }
        case Instruction::constant: {
            double *dst = s.stack[sp++];
            for (std::size_t i = 0; i < n; ++i) dst[i] = ins.a;
            break;
        }
        case Instruction::add: case Instruction::subtract: case Instruction::multiply: {
            double *left = s.stack[sp - 2];
            const double *right = top;
            if (ins.op == Instruction::add)
                for (std::size_t i = 0; i < n; ++i) left[i] = left[i] + right[i];
            else if (ins.op == Instruction::subtract)
                for (std::size_t i = 0; i < n; ++i) left[i] = left[i] - right[i];
            else
                for (std::size_t i = 0; i < n; ++i) left[i] = left[i] * right[i];
            --sp;
            break;
        }
        case Instruction::negate:
            for (std::size_t i = 0; i < n; ++i) top[i] = -top[i];
            break;
        case Instruction::clip:
            for (std::size_t i = 0; i < n; ++i) top[i] = clip_value(top[i], ins.a, ins.b);
            break;
        case Instruction::at_least:
            for (std::size_t i = 0; i < n; ++i) top[i] = maximum_value(top[i], ins.a);
            break;
        case Instruction::at_most:
            for (std::size_t i = 0; i < n; ++i) top[i] = minimum_value(top[i], ins.a);
            break;
        }
    }
}

inline std::size_t leaf_arrays_room(const Program &program) {
    std::size_t most = 0;
    for (const Leaf &leaf : program.leaves)
        if (leaf.arrays.size() > most) most = leaf.arrays.size();
    return most;
}

}  // namespace engine
}  // namespace lirvek
