// A worker's tile buffers: 64-byte aligned, each room for one tile, all in
// one allocation so that they stay together in cache.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace lirvek {
namespace engine {

class TileBuffers {
  public:
    // `count` buffers of at least `room` doubles each.
    TileBuffers(std::size_t count, std::size_t room)
        : stride_((room + 7) / 8 * 8), memory_(allocate(count * stride_)) {}

    double *operator[](std::size_t k) { return memory_.get() + k * stride_; }
    std::size_t room() const { return stride_; }

  private:
    struct Free {
        void operator()(double *p) const { std::free(p); }
    };
    static double *allocate(std::size_t doubles) {
        std::size_t bytes = (doubles ? doubles : 8) * sizeof(double);  // a multiple of 64
        void *p = std::aligned_alloc(64, bytes);
        if (!p) throw std::bad_alloc();
        return static_cast<double *>(p);
    }
    std::size_t stride_;
    std::unique_ptr<double[], Free> memory_;
};

}  // namespace engine
}  // namespace lirvek
