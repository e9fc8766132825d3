// Worker threads kept from one render to the next.  Starting threads for
// every call cost more than a 2048² image's tiles on 8 cores: each start
// faults in a fresh stack, and each exit hands the stack's pages back,
// which flushes every core's TLB.  One caller at a time has the kept
// threads; a caller that finds them taken (another Python thread
// rendering at the same moment) starts threads of its own.
//
// Waking a sleeping thread costs tens of microseconds on a virtual
// machine, so each thread, its part done, watches for the next call for a
// short while before it sleeps, and only the threads a call needs are
// woken, each through its own mailbox.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lirvek {
namespace engine {

class KeptThreads {
  public:
    // More than this are started for the call alone.
    static constexpr std::size_t most = 256;

    // Runs job(i) for i in [0, n) on the caller (i = 0) and n - 1 kept
    // threads, n at most `workers` (fewer when threads cannot be started);
    // returns n, or 0 without running anything when the kept threads are
    // taken.  The caller, its own part done, calls idle() every few
    // milliseconds until the threads are.  `job` must not throw.
    template <class Job, class Idle>
    std::size_t run(std::size_t workers, const Job &job, const Idle &idle) {
        if (workers <= 1) {
            job(std::size_t(0));
            return 1;
        }
        if (workers - 1 > most || !caller_.try_lock()) return 0;
        while (threads_.size() < workers - 1) {
            auto w = std::make_unique<Worker>();
            try {
                w->thread = std::thread(&KeptThreads::serve, this, w.get(), threads_.size() + 1);
            } catch (const std::system_error &) {
                break;
            }
            threads_.push_back(std::move(w));
        }
        const std::size_t n = std::min(workers, threads_.size() + 1);
        call_ = [](const void *j, std::size_t i) { (*static_cast<const Job *>(j))(i); };
        job_ = &job;
        pending_.store(n - 1, std::memory_order_relaxed);
        ++round_;
        for (std::size_t i = 1; i < n; ++i) post(*threads_[i - 1], round_);
        job(std::size_t(0));
        await([&] { return pending_.load(std::memory_order_acquire) == 0; }, done_,
              caller_asleep_, std::chrono::milliseconds(2), idle_nap, idle);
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
    // A place to sleep: a thread marks itself asleep under the lock and
    // waits there; whoever changes what it waits for then takes the lock
    // and wakes it if it is marked.
    struct Bed {
        std::mutex lock;
        std::condition_variable bell;
    };
    struct Worker {
        std::atomic<std::size_t> round{0};  // the last call given to it
        Bed bed;
        bool asleep = false;
        std::thread thread;
    };

    KeptThreads() = default;
    // Kept for the process's life: never destroyed, so never joined.
    ~KeptThreads() = default;

    static void pause() {
#if defined(__SSE2__)
        _mm_pause();
#else
        std::this_thread::yield();
#endif
    }

    // The caller asleep waiting for the threads wakes this often to call idle().
    static constexpr std::chrono::milliseconds idle_nap{2};

    // Watches `ready` for `watch`, then sleeps in `bed` until it holds; calls
    // idle() now and then meanwhile, waking every `nap` for it (never, when
    // nap is zero).
    template <class Ready, class Idle>
    static void await(const Ready &ready, Bed &bed, bool &asleep,
                      std::chrono::steady_clock::duration watch,
                      std::chrono::steady_clock::duration nap, const Idle &idle) {
        const auto until = std::chrono::steady_clock::now() + watch;
        for (unsigned i = 1; !ready(); ++i) {
            if (i % 64 != 0) {
                pause();
                continue;
            }
            // A core wanted by a thread with work goes to it.
            std::this_thread::yield();
            idle();
            if (std::chrono::steady_clock::now() > until) {
                std::unique_lock<std::mutex> hold(bed.lock);
                while (true) {
                    asleep = true;
                    const bool done = nap == nap.zero() ? (bed.bell.wait(hold, ready), true)
                                                        : bed.bell.wait_for(hold, nap, ready);
                    asleep = false;
                    if (done) return;
                    hold.unlock();
                    idle();
                    hold.lock();
                }
            }
        }
    }

    static void wake(Bed &bed, const bool &asleep) {
        std::lock_guard<std::mutex> hold(bed.lock);
        if (asleep) bed.bell.notify_one();
    }

    static void post(Worker &w, std::size_t round) {
        w.round.store(round, std::memory_order_release);
        wake(w.bed, w.asleep);
    }

    void serve(Worker *w, std::size_t index) {
        for (std::size_t seen = 0;;) {
            await([&] { return w->round.load(std::memory_order_acquire) != seen; }, w->bed,
                  w->asleep, std::chrono::microseconds(200), std::chrono::steady_clock::duration::zero(),
                  [] {});
            seen = w->round.load(std::memory_order_acquire);
            call_(job_, index);
            if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) wake(done_, caller_asleep_);
        }
    }

    std::mutex caller_;  // held by the caller using the threads
    std::vector<std::unique_ptr<Worker>> threads_;  // the caller's alone
    std::size_t round_ = 0;                          // the caller's alone
    // Written by the caller before it posts a round, read by the threads
    // it posts to; the caller waits for them all before the next round.
    void (*call_)(const void *, std::size_t) = nullptr;
    const void *job_ = nullptr;
    std::atomic<std::size_t> pending_{0};
    Bed done_;
    bool caller_asleep_ = false;

    static inline std::atomic<KeptThreads *> current_{nullptr};
};

}  // namespace engine
}  // namespace lirvek
