// What a worker sleeps on: a condition it waits for, woken by whoever
// changes what the condition reads (bytes received, a queued entry, its
// own termination), so that a waiting thread costs nothing until there is
// something to do. A thread that waits in poll() instead (the connection)
// asks for a descriptor that becomes readable with every Notify().
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ostrel {

class WakeEvent {
public:
    using Clock = std::chrono::steady_clock;

    WakeEvent() = default;
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // Wakes every wait. Whoever changes what a waiter's condition reads
    // changes it first, then notifies, so no wake-up is lost.
    void Notify();

    // Notifications so far. A waiter whose condition runs code of others
    // (that may wait, or notify this event) notes the count, looks at its
    // condition unlocked, then sleeps until the count moves on.
    uint64_t Count() const { return count_.load(); }
    // The deadline is capped at an hour ahead, within what the clock counts.
    void WaitForNext(uint64_t seen, Clock::time_point deadline) {
        WaitUntil(std::min(deadline, Clock::now() + std::chrono::hours(1)),
                  [&] { return count_.load() != seen; });
    }
    // That sequence whole: sleeps until the next notification (or the
    // deadline) unless ready(), run unlocked, already holds.
    template <class Ready>
    void WaitForChange(Clock::time_point deadline, Ready ready) {
        const uint64_t seen = Count();
        if (!ready()) WaitForNext(seen, deadline);
    }

    // Waits until ready() holds or the deadline passes; returns ready()'s
    // last value. ready() runs under the event's lock: it must only read
    // (atomics, or under a lock never held while this event is notified).
    template <class Ready>
    bool WaitUntil(Clock::time_point deadline, Ready ready) {
        std::unique_lock lk(mx_);
        return cv_.wait_until(lk, deadline, ready);
    }
    template <class Ready>
    bool WaitFor(int ms, Ready ready) {
        return WaitUntil(Clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0), ready);
    }

    // A descriptor for poll(): readable after a Notify() until Drain().
    // Made on the first call, before any other thread can notify.
    int PollFd();
    void Drain();

private:
    std::mutex mx_;
    std::condition_variable cv_;
    std::atomic<uint64_t> count_{0};
    std::atomic<int> fd_{-1};
};

}  // namespace ostrel
