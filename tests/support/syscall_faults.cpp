/*
 * Replaces pthread_create and unlink in the test binary with versions that find the real functions
 * through dlsym(RTLD_NEXT) and call them, except that the next N thread creations fail with EAGAIN
 * and the next N unlinks sleep first, as set by FailNextThreadCreations and SlowNextUnlinks.
 */
#include "syscall_faults.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

std::atomic<int> g_threadsToFail{0};
std::atomic<int> g_threadsFailed{0};
std::atomic<int> g_unlinksToSlow{0};
std::atomic<int> g_unlinkDelayMs{0};

// Decrements only while the counter is positive, with compare-exchange so racing callers take
// distinct units: with 2 left, three threads get true, true and false.
bool TakeOne(std::atomic<int>& left) {
    int n = left.load();
    while (n > 0)
        if (left.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

template <class Fn>
Fn Next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace ostrel::test {

void FailNextThreadCreations(int count) { g_threadsToFail.store(count); }
int FailedThreadCreations() { return g_threadsFailed.load(); }

// The delay is stored before the count, so an unlink that takes one of the new units already
// sleeps for ms.
void SlowNextUnlinks(int count, int ms) {
    g_unlinkDelayMs.store(ms);
    g_unlinksToSlow.store(count);
}

}  // namespace ostrel::test

extern "C" int pthread_create(pthread_t* __restrict thread, const pthread_attr_t* __restrict attr,
                              void* (*start)(void*), void* __restrict arg) noexcept {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create next = Next<Create>("pthread_create");
    if (TakeOne(g_threadsToFail)) {
        ++g_threadsFailed;
        return EAGAIN;
    }
    return next(thread, attr, start, arg);
}

extern "C" int unlink(const char* path) noexcept {
    using Unlink = int (*)(const char*);
    static const Unlink next = Next<Unlink>("unlink");
    if (TakeOne(g_unlinksToSlow)) std::this_thread::sleep_for(std::chrono::milliseconds(g_unlinkDelayMs.load()));
    return next(path);
}
