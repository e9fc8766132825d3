// Worker threads kept from one render to the next.  Starting threads for
// every call cost more than a 2048² image's tiles on 8 cores: each start
// faults in a fresh stack, and each exit hands the stack's pages back,
// which flushes every core's TLB.  One caller at a time has the kept
// threads; a caller that finds them taken (another Python thread
// rendering at the same moment) starts threads of its own.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace lirvek {
namespace engine {

class KeptThreads {
  public:
    // More than this are started for the call alone.
    static constexpr std::size_t most = 256;

    // Runs job(i) for i in [0, n) on the caller (i = 0) and n - 1 kept
    // threads, n at most `workers` (fewer when threads cannot be started);
    // returns n, or 0 without running anything when the kept threads are
    // taken.  `job` must not throw.
    template <class Job>
    std::size_t run(std::size_t workers, const Job &job) {
        if (workers <= 1) {
            job(std::size_t(0));
            return 1;
        }
        if (workers - 1 > most || !caller_.try_lock()) return 0;
        std::unique_lock<std::mutex> hold(state_);
        while (threads_.size() < workers - 1) {
            try {
                // From this round on (it may only lock state_ after the
                // round below is posted).
                threads_.emplace_back(&KeptThreads::serve, this, threads_.size() + 1, round_);
            } catch (const std::system_error &) {
                break;
            }
        }
        const std::size_t n = std::min(workers, threads_.size() + 1);
        call_ = [](const void *j, std::size_t i) { (*static_cast<const Job *>(j))(i); };
        job_ = &job;
        active_ = n;
        pending_ = n - 1;
        ++round_;
        hold.unlock();
        wake_.notify_all();
        job(std::size_t(0));
        hold.lock();
        done_.wait(hold, [&] { return pending_ == 0; });
        job_ = nullptr;
        hold.unlock();
        caller_.unlock();
        return n;
    }

    // The process's kept threads.  A child of fork has none of its
    // parent's threads: it starts afresh (the parent's record is left
    // behind unused, its locks possibly held by threads that are gone).
    static KeptThreads &shared() {
        static const bool registered = [] {
            pthread_atfork(nullptr, nullptr, [] { current_.store(nullptr); });
            return true;
        }();
        (void)registered;
        KeptThreads *p = current_.load(std::memory_order_acquire);
        if (p) return *p;
        KeptThreads *made = new KeptThreads;
        if (current_.compare_exchange_strong(p, made, std::memory_order_acq_rel)) return *made;
        delete made;  // another caller's came first
        return *p;
    }

  private:
    KeptThreads() = default;
    // Kept for the process's life: never destroyed, so never joined.
    ~KeptThreads() = default;

    void serve(std::size_t index, std::size_t seen) {
        std::unique_lock<std::mutex> hold(state_);
        for (;;) {
            wake_.wait(hold, [&] { return round_ != seen; });
            seen = round_;
            if (index >= active_) continue;  // not needed this round
            auto call = call_;
            const void *job = job_;
            hold.unlock();
            call(job, index);
            hold.lock();
            if (--pending_ == 0) done_.notify_one();
        }
    }

    std::mutex caller_;  // held by the caller using the threads
    std::mutex state_;   // guards everything below
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    std::size_t round_ = 0, active_ = 0, pending_ = 0;
    void (*call_)(const void *, std::size_t) = nullptr;
    const void *job_ = nullptr;

    static inline std::atomic<KeptThreads *> current_{nullptr};
};

}  // namespace engine
}  // namespace lirvek
