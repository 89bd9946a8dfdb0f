// The clock of the workers that poll the device once every so many
// "seconds": wall time counted in seconds of secondMs milliseconds, so that
// a test can make a second short (each worker keeps its length among its
// timings).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace ostrel {

// Wall time in milliseconds since the epoch.
inline int64_t EpochMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Seconds of secondMs milliseconds (at least 1) since the epoch.
inline int64_t PollSecondsNow(int secondMs) { return EpochMs() / std::max(1, secondMs); }

// Milliseconds until poll second `second` begins (0 once it has), for a
// worker that sleeps until its next poll.
inline int MsUntilPollSecond(int64_t second, int secondMs) {
    const int64_t left = second * std::max(1, secondMs) - EpochMs();
    return int(std::clamp<int64_t>(left, 0, INT32_MAX));
}

}  // namespace ostrel
