// Running a coverage program on one tile: leaves write their coverage into
// stack buffers, operations combine them elementwise as numpy does.
#pragma once

#include <cstddef>

#include "engine/core.h"
#include "engine/generate.h"
#include "engine/rows.h"

namespace lirvek {
namespace engine {

// The most per-pixel arrays a leaf kind may read.
constexpr std::size_t max_leaf_arrays = 8;

struct ProgramScratch {
    double *const *stack;        // program.depth buffers
    double *const *leaf_arrays;  // room for the most arrays any leaf reads
};

// The tile's result, left in stack[0].  `prepared`, when given, holds each
// leaf's prepared data in place of the program's own (one per leaf).
inline void run_program(const Program &program, const TilePixels &pixels, const TileRect &tile,
                        const ProgramScratch &s, const Prepared *prepared = nullptr) {
    const std::size_t n = pixels.n;
    std::size_t sp = 0;
    for (const Instruction &ins : program.code) {
        double *top = sp ? s.stack[sp - 1] : nullptr;
        auto combine = [&](Arithmetic op) {  // left (below the top) op top, into left
            Rows::combine(s.stack[sp - 2], top, op, n);
            --sp;
        };
        switch (ins.op) {
        case Instruction::leaf: {
            const Leaf &leaf = program.leaves[ins.index];
            const Prepared &ready = prepared ? prepared[ins.index] : leaf.prepared;
            if (ready.data) {
                leaf.kind->run_prepared(ready.data.get(), pixels, s.stack[sp++]);
                break;
            }
            const double *arrays[max_leaf_arrays] = {};
            for (std::size_t k = 0; k < leaf.arrays.size(); ++k)
                arrays[k] = gather(leaf.arrays[k], tile, s.leaf_arrays[k]);
            leaf.kind->run(leaf.params.data(), arrays, pixels, s.stack[sp++]);
            break;
        }
        case Instruction::constant:
            Rows::fill(s.stack[sp++], ins.a, n);
            break;
        case Instruction::add: combine(Arithmetic::add); break;
        case Instruction::subtract: combine(Arithmetic::subtract); break;
        case Instruction::multiply: combine(Arithmetic::multiply); break;
        case Instruction::negative: Rows::negate(top, n); break;
        case Instruction::clip: Rows::clip(top, ins.a, ins.b, n); break;
        case Instruction::maximum: Rows::bound(top, ins.a, Bound::maximum, n); break;
        case Instruction::minimum: Rows::bound(top, ins.a, Bound::minimum, n); break;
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
