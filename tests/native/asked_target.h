// The first check of every native test: the target it was asked for (by
// tools/test-sanitize, which runs each one) is the one the array forms run;
// a LIRVEK_TARGET that did not take effect fails rather than test another.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "kernels.h"

// The target's name, or null (after saying why) when it is not the one asked for.
inline const char *asked_target() {
    const char *target = simd_target();
    const char *want = std::getenv("LIRVEK_TARGET");
    if (want && *want && strcasecmp(want, "best") != 0 && strcasecmp(want, target) != 0) {
        std::printf("LIRVEK_TARGET=%s, but the array forms run %s\n", want, target);
        return nullptr;
    }
    return target;
}
