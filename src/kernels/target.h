// Which instruction set the array forms run: chosen at their first call
// and kept for the life of the process; LIRVEK_TARGET names it (see
// kernels.h).
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernels.h"

#if LIRVEK_HAVE_HWY
#include <hwy/highway.h>

namespace {

struct Choice {
    int64_t target;  // a Highway target bit, or 0 for the scalar loops
    std::size_t index;  // its entry in the dispatch tables
    char name[24];
};

// Lower-case copy; a name too long for the room matches nothing.
void target_name_copy(const char *src, char *name, std::size_t room) {
    std::size_t k = 0;
    for (; src[k] && k + 1 < room; ++k)
        name[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(src[k])));
    if (src[k]) name[0] = '?', k = 1;
    name[k] = 0;
}

// Highway's name for a target, lower case; AVX3 is AVX-512.
void target_name(int64_t target, char *name, std::size_t room) {
    const char *src = target ? hwy::TargetName(target) : "scalar";
#if HWY_ARCH_X86
    if (target == HWY_AVX3) src = "avx512";
#endif
    target_name_copy(src, name, room);
}

Choice choose() {
    // Compiled targets that this CPU runs; a lower bit is a better target.
    const int64_t usable = hwy::SupportedTargets() & HWY_TARGETS;
    int64_t floor = 1;  // any target
    const char *env = std::getenv("LIRVEK_TARGET");
    char want[24] = "";
    if (env) target_name_copy(env, want, sizeof want);
    if (*want && std::strcmp(want, "best") != 0) {
        floor = 0;  // unknown names get the scalar loops
        char name[24];
        for (int64_t bits = HWY_TARGETS; bits; bits &= bits - 1) {
            int64_t t = bits & -bits;
            target_name(t, name, sizeof name);
            if (std::strcmp(want, name) == 0) floor = t;
        }
#if HWY_ARCH_X86
        if (std::strcmp(want, "avx3") == 0) floor = HWY_AVX3;
#endif
    }
    // The best usable target no better than the one asked for.
    int64_t pick = floor ? usable & ~(floor - 1) : 0;
    Choice c{};
    c.target = pick & -pick;
    if (c.target) {
        hwy::ChosenTarget chosen;
        chosen.Update(c.target);
        c.index = chosen.GetIndex();
    }
    target_name(c.target, c.name, sizeof c.name);
    const char *report = std::getenv("LIRVEK_TARGET_REPORT");
    if (report && *report) std::fprintf(stderr, "lirvek: target %s\n", c.name);
    return c;
}

const Choice &choice() {
    static const Choice c = choose();
    return c;
}

}  // namespace

const char *simd_target() { return choice().name; }

// The chosen target's entry of a dispatch table, or null for the scalar
// loops.
#define LIRVEK_VECTOR(table) \
    (choice().target ? HWY_DISPATCH_TABLE(table)[choice().index] : nullptr)

#else  // no Highway: always the scalar loops

const char *simd_target() {
    static const bool reported = [] {
        const char *report = std::getenv("LIRVEK_TARGET_REPORT");
        if (report && *report) std::fprintf(stderr, "lirvek: target scalar\n");
        return true;
    }();
    (void)reported;
    return "scalar";
}

#define LIRVEK_VECTOR(table) nullptr

#endif  // LIRVEK_HAVE_HWY
