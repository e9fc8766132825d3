// The leaf kinds the engine knows, looked up by name; the table itself is
// in engine/leaf_table.h (where a new kind is added).
#pragma once

#include <cstddef>

#include "engine/core.h"

namespace lirvek {
namespace engine {

const LeafKind *find_leaf_kind(const char *name);  // null for an unknown name

}  // namespace engine
}  // namespace lirvek
