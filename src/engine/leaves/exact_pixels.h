// What the exact leaves hand their array forms: the tile's pixels.
#pragma once

#include "engine/core.h"
#include "kernels/common.h"

namespace lirvek {
namespace engine {

inline Pixels exact_pixels(const TilePixels &p) {
    return {p.x, p.y, p.u, p.v, p.dxdu, p.dxdv, p.dydu, p.dydv};
}

}  // namespace engine
}  // namespace lirvek
