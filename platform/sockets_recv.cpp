// RecvAll beside SendAll: the proxy handshakes read their answers with it.
#include "sockets.h"

#include <algorithm>
#include <chrono>

namespace ostrel::net {

RecvAllTimings RecvAllTiming;

long RecvAll(int fd, void* data, size_t size, int limitMs, const std::function<bool()>& stop) {
    using namespace std::chrono;
    auto* p = static_cast<uint8_t*>(data);
    const RecvAllTimings t = RecvAllTiming;
    // A negative limit counts as 0, so when size is nonzero the call returns 0 before any wait.
    const auto end = steady_clock::now() + milliseconds(std::max(limitMs, 0));
    size_t got = 0;
    while (got < size) {
        if (stop && stop()) break;
        const auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
        if (left <= 0) break;
        Readiness r;
        // Each wait is cut to the time left and is at most ReadableWaitMs long, so stop is asked
        // at least that often and the deadline is never overrun by a whole slice.
        const int w = WaitReady(fd, true, false, static_cast<int>(std::min<long long>(left, t.ReadableWaitMs)), &r);
        if (w < 0) return -1;
        if (!r.readable) continue;
        const long n = RecvSome(fd, p + got, size - got);
        if (n < 0) return -1;
        if (n == 0) break;  // the peer closed: nothing more will come
        got += static_cast<size_t>(n);
    }
    return static_cast<long>(got);
}

}  // namespace ostrel::net
