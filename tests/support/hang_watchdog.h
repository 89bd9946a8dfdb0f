// Turns a hang of a test into a failure. Past its limit the watchdog drops
// every pending synchronous call (as the end of the event loop does), which
// lets workers blocked in Synchronize, and so a destroy-and-wait that waits
// for them, go on. The test then checks Fired(). A wait that nothing can
// break (a join of a thread that never ran) is given `exitWhenHung`
// instead: past the limit the process ends with that message.
#pragma once

#include "platform/worker_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

class HangWatchdog {
public:
    explicit HangWatchdog(std::chrono::milliseconds limit, const char* exitWhenHung = nullptr)
        : thread_([this, limit, exitWhenHung] {
              std::unique_lock lk(mx_);
              if (!cv_.wait_for(lk, limit, [&] { return done_; })) {
                  if (exitWhenHung) {
                      std::fprintf(stderr, "hangs: %s\n", exitWhenHung);
                      std::_Exit(3);
                  }
                  fired_ = true;
                  ostrel::EndSynchronize();
              }
          }) {}
    ~HangWatchdog() {
        {
            std::lock_guard lk(mx_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
        if (fired_) ostrel::RestartSynchronize();
    }
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

    bool Fired() const { return fired_.load(); }

private:
    std::mutex mx_;
    std::condition_variable cv_;
    bool done_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;  // last: starts when the rest is ready
};
