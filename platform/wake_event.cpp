/*
 * Implements WakeEvent's waking and its poll descriptor, which is a nonblocking eventfd. Notify
 * raises the count under the lock, wakes the condition waiters, then adds one to the eventfd if
 * PollFd has made one. Drain reads the eventfd counter back to zero so that poll() sleeps again.
 */
#include "wake_event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace ostrel {

WakeEvent::~WakeEvent() {
    // exchange makes sure the descriptor is closed at most once.
    const int fd = fd_.exchange(-1);
    if (fd >= 0) ::close(fd);
}

void WakeEvent::Notify() {
    {
        std::lock_guard lk(mx_);
        count_.fetch_add(1);
    }
    cv_.notify_all();
    const int fd = fd_.load();
    if (fd >= 0) {
        const uint64_t one = 1;
        // A full counter is still readable: a failed write loses nothing.
        while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
}

int WakeEvent::PollFd() {
    int fd = fd_.load();
    if (fd < 0) {
        fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd >= 0) fd_.store(fd);
    }
    return fd;
}

void WakeEvent::Drain() {
    const int fd = fd_.load();
    if (fd < 0) return;
    uint64_t count = 0;
    // On a counter already at zero, the nonblocking read fails with EAGAIN and the loop ends.
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

}  // namespace ostrel
