// Ending a call early (Ctrl-C).  The calling thread asks its Signals
// every few milliseconds, between tiles and while it waits for the
// workers; every worker looks at the flag between tiles, so a call ends
// within about a tile's time of the request, each worker's tiles so far
// written.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>

namespace lirvek {
namespace engine {

// What the calling thread asks: whether the call must end (engine.cpp: a
// Python signal handler raised, its exception left for the caller).
class Signals {
  public:
    virtual ~Signals() = default;
    virtual bool raised() = 0;
};

// Thrown by a call its Signals stopped, once every worker has finished.
struct Interrupted {};

class Stop {
  public:
    explicit Stop(Signals *signals = nullptr) : signals_(signals) {}
    Stop(const Stop &) = delete;
    Stop &operator=(const Stop &) = delete;

    // Any thread: has the call been told to end?
    bool requested() const { return flag_.load(std::memory_order_relaxed); }
    void request() { flag_.store(true, std::memory_order_relaxed); }

    // The calling thread: asks the signals when it is time; whether to end.
    bool poll() {
        if (signals_ == nullptr || requested()) return requested();
        if (--countdown_ > 0) return false;
        // Reading the clock takes tens of nanoseconds, a few percent of
        // the fastest tiles: it is read once per `pace` of calls, the
        // calls between reads following how long the last ones took.
        const clock::time_point now = clock::now();
        const double per_call = double((now - read_).count()) / double(stride_);
        stride_ = per_call * double(most_calls) <= double(pace.count())
                      ? most_calls
                      : std::max<std::size_t>(1, std::size_t(double(pace.count()) / per_call));
        countdown_ = stride_;
        read_ = now;
        if (now < next_) return false;
        const bool raised = signals_->raised();
        const clock::time_point after = clock::now();
        // Asking takes the interpreter's lock, which another Python thread
        // may hold for milliseconds: waiting for it takes at most a tenth
        // of the call's time.
        next_ = after + std::max<clock::duration>(interval, 10 * (after - now));
        if (raised) {
            interrupted_ = true;
            request();
        }
        return requested();
    }

    // Worker `worker` (0: the calling thread) between tiles: end now?
    bool check(std::size_t worker) { return worker == 0 ? poll() : requested(); }

    // The calling thread: did its signals end the call?
    bool interrupted() const { return interrupted_; }

  private:
    using clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds interval{4};
    static constexpr clock::duration pace = std::chrono::microseconds(250);
    // Calls between clock reads, at most: a tile far slower than the ones
    // before it delays the next read by this many of it.
    static constexpr std::size_t most_calls = 64;
    Signals *signals_;
    std::atomic<bool> flag_{false};
    // The calling thread's:
    bool interrupted_ = false;
    clock::time_point read_ = clock::now(), next_ = read_ + interval;
    std::size_t stride_ = 1, countdown_ = 1;
};

}  // namespace engine
}  // namespace lirvek
