// The table of leaf kinds the engine knows (compiled once, in engine.cpp).
// To add a kind: write engine/leaves/NAME.h defining its run function and
// a LeafKind (see leaves/disc.h), include it here and add it to
// leaf_kinds; then give the Python shape a `_leaf()` that returns (NAME,
// params, arrays) (see lirvek/_shapes.py).
#pragma once

#include <cstring>

#include "engine/leaves.h"
#include "engine/leaves/disc.h"
#include "engine/leaves/disc_exact.h"
#include "engine/leaves/ellipse.h"
#include "engine/leaves/ellipse_exact.h"
#include "engine/leaves/half_plane.h"
#include "engine/leaves/half_plane_exact.h"
#include "engine/leaves/half_plane_exact_lines.h"
#include "engine/leaves/half_plane_lines.h"
#include "engine/leaves/polygon.h"
#include "engine/leaves/rectangle_exact.h"
#include "engine/leaves/segment_exact.h"
#include "engine/leaves/strut.h"
#include "engine/leaves/strut_exact.h"

namespace lirvek {
namespace engine {

const LeafKind *const leaf_kinds[] = {
    &half_plane_leaf,
    &half_plane_lines_leaf,
    &disc_leaf,
    &strut_leaf,
    &polygon_leaf,
    &disc_exact_leaf,
    &strut_exact_leaf,
    &half_plane_exact_leaf,
    &half_plane_exact_lines_leaf,
    &ellipse_leaf,
    &ellipse_exact_leaf,
    &rectangle_exact_leaf,
    &segment_exact_leaf,
};

const LeafKind *find_leaf_kind(const char *name) {
    for (const LeafKind *kind : leaf_kinds)
        if (std::strcmp(kind->name, name) == 0) return kind;
    return nullptr;
}

}  // namespace engine
}  // namespace lirvek
