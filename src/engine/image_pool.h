// Memory for new output images, kept for the next one once released.
// The system zeroes every page of fresh memory as it is first written,
// which costs a new image about as much again as the render itself on
// many cores; a block released by an image the caller let go has its
// pages already, so the next image of the same size is written as a
// reused one is.  A few blocks are kept (see the limits), others go back
// to the system at once.
#pragma once

#include <pthread.h>
#include <sys/mman.h>

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

namespace lirvek {
namespace engine {

class ImagePool {
  public:
    // Blocks of at least this size come from the pool (smaller ones are
    // kept by malloc already), up to `most_block` bytes, `most_total` in all.
    static constexpr std::size_t least_block = std::size_t(1) << 20;
    static constexpr std::size_t most_block = std::size_t(256) << 20;
    static constexpr std::size_t most_total = std::size_t(256) << 20;
    static constexpr std::size_t most_kept = 4;

    // A block of `bytes` (page-aligned); `fresh` says whether its pages
    // are new (none touched yet).
    void *take(std::size_t bytes, bool &fresh) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            for (std::size_t k = 0; k < kept_.size(); ++k)
                if (kept_[k].bytes == bytes) {
                    void *p = kept_[k].p;
                    total_ -= bytes;
                    kept_.erase(kept_.begin() + std::ptrdiff_t(k));
                    fresh = false;
                    return p;
                }
        }
        void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        madvise(p, bytes, MADV_HUGEPAGE);  // as numpy asks for its large arrays
#endif
        fresh = true;
        return p;
    }

    void give(void *p, std::size_t bytes) {
        void *spare = nullptr;
        std::size_t spare_bytes = 0;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (bytes > most_block) {
                spare = p, spare_bytes = bytes;
            } else {
                kept_.push_back({p, bytes});
                total_ += bytes;
                if (kept_.size() > most_kept || total_ > most_total) {  // the oldest goes
                    spare = kept_.front().p, spare_bytes = kept_.front().bytes;
                    total_ -= spare_bytes;
                    kept_.erase(kept_.begin());
                }
            }
        }
        if (spare) munmap(spare, spare_bytes);
    }

    // The process's pool.  A child of fork starts with an empty one (its
    // parent's lock may be held by a thread the child does not have; the
    // parent's blocks are left to the child's images that hold them).
    static ImagePool &shared() {
        static const bool registered = [] {
            pthread_atfork(nullptr, nullptr, [] { current_ = new ImagePool; });
            return true;
        }();
        (void)registered;
        return *current_;
    }

  private:
    struct Block {
        void *p;
        std::size_t bytes;
    };
    std::mutex lock_;
    std::vector<Block> kept_;
    std::size_t total_ = 0;
    static ImagePool *current_;
};

inline ImagePool *ImagePool::current_ = new ImagePool;

}  // namespace engine
}  // namespace lirvek
