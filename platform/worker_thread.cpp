#include "worker_thread.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <cstdio>
#include <deque>
#include <set>

namespace ostrel {
namespace {

struct SyncCall {
    TThread* owner;
    std::function<void()> fn;
    bool taken = false;
    bool done = false;
    bool dropped = false;  // removed unrun by EndSynchronize()
};

// One hub for all hand-overs; its mutex is never held while a call runs.
struct SyncHub {
    std::mutex mx;
    std::condition_variable cv;
    std::deque<SyncCall*> pending;
    bool ended = false;
    std::set<TThread*> selfFreeing;  // running self-freeing workers (alive while listed)
    int selfFreeingDying = 0;        // left the list, still deleting themselves
};

SyncHub& Hub() {
    static SyncHub hub;
    return hub;
}

// Static initialisation runs on the program's main thread.
const std::thread::id g_mainThreadId = std::this_thread::get_id();

void PostServeToEventLoop() {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { ProcessSynchronizeCalls(); }, Qt::QueuedConnection);
}

// Takes the first pending call (of `only` when given). Hub lock held.
SyncCall* TakePending(TThread* only) {
    auto& hub = Hub();
    for (auto it = hub.pending.begin(); it != hub.pending.end(); ++it) {
        if (!only || (*it)->owner == only) {
            SyncCall* c = *it;
            hub.pending.erase(it);
            c->taken = true;
            return c;
        }
    }
    return nullptr;
}

bool HasPending(TThread* only) {
    for (SyncCall* c : Hub().pending)
        if (c->owner == only) return true;
    return false;
}

void RunCall(SyncCall* c) {
    try {
        c->fn();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ostrel: synchronous call failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "ostrel: synchronous call failed\n");
    }
}

int Serve(TThread* only) {
    auto& hub = Hub();
    int served = 0;
    for (;;) {
        SyncCall* c;
        {
            std::lock_guard lk(hub.mx);
            c = TakePending(only);
        }
        if (!c) break;
        RunCall(c);
        {
            std::lock_guard lk(hub.mx);
            c->done = true;
        }
        hub.cv.notify_all();
        ++served;
    }
    return served;
}

}  // namespace

bool IsMainThread() { return std::this_thread::get_id() == g_mainThreadId; }

int ProcessSynchronizeCalls() {
    if (!IsMainThread()) return 0;
    return Serve(nullptr);
}

void EndSynchronize() {
    auto& hub = Hub();
    {
        std::lock_guard lk(hub.mx);
        hub.ended = true;
        for (SyncCall* c : hub.pending) c->dropped = true;
        hub.pending.clear();  // the waiters see `ended` and leave without running
    }
    hub.cv.notify_all();
}

void RestartSynchronize() {
    std::lock_guard lk(Hub().mx);
    Hub().ended = false;
}

void JoinSelfFreeingWorkers() {
    auto& hub = Hub();
    std::unique_lock lk(hub.mx);
    while (!hub.selfFreeing.empty() || hub.selfFreeingDying > 0) {
        // A listed worker is alive (it leaves the list before deleting itself);
        // one started meanwhile by another worker is caught on the next round.
        for (TThread* t : hub.selfFreeing) t->Terminate();
        if (IsMainThread() && !hub.pending.empty()) {
            lk.unlock();
            Serve(nullptr);
            lk.lock();
            continue;
        }
        hub.cv.wait_for(lk, std::chrono::milliseconds(20));
    }
}

TThread::TThread(bool createSuspended) {
    if (!createSuspended) Start();
}

TThread::~TThread() { TerminateAndWait(); }

void TThread::Start() {
    if (started_) return;
    started_ = true;
    const bool selfFreeing = FreeOnTerminate;
    // The new thread waits for the hub lock before it runs, so thread_ is set
    // (and a self-freeing thread detached) before it can end or delete itself.
    std::lock_guard lk(Hub().mx);
    if (selfFreeing) Hub().selfFreeing.insert(this);
    try {
        thread_ = std::thread([this, selfFreeing] { ThreadMain(selfFreeing); });
    } catch (...) {
        Hub().selfFreeing.erase(this);  // never started: nothing to join
        throw;
    }
    if (selfFreeing) {
        thread_.detach();
        joined_ = true;
    }
}

void TThread::ThreadMain(bool selfFreeing) {
    { std::lock_guard lk(Hub().mx); }
    try {
        Execute();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ostrel: worker ended by exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "ostrel: worker ended by exception\n");
    }
    auto& hub = Hub();
    if (selfFreeing) {
        {
            std::lock_guard lk(hub.mx);
            hub.selfFreeing.erase(this);  // nobody may touch it from here on
            ++hub.selfFreeingDying;
            finished_ = true;
        }
        delete this;
        std::lock_guard lk(hub.mx);
        --hub.selfFreeingDying;
        hub.cv.notify_all();
        return;
    }
    {
        std::lock_guard lk(hub.mx);
        finished_ = true;
    }
    hub.cv.notify_all();
}

void TThread::WaitFor() {
    if (!started_ || joined_) return;
    if (std::this_thread::get_id() == thread_.get_id()) return;  // never join oneself
    if (IsMainThread()) {
        auto& hub = Hub();
        std::unique_lock lk(hub.mx);
        while (!finished_) {
            if (HasPending(this)) {
                lk.unlock();
                Serve(this);
                lk.lock();
                continue;
            }
            hub.cv.wait(lk, [&] { return finished_ || HasPending(this); });
        }
    }
    if (thread_.joinable()) thread_.join();
    joined_ = true;
}

void TThread::TerminateAndWait() {
    Terminate();
    WaitFor();
}

void TThread::Synchronize(std::function<void()> fn) {
    if (IsMainThread()) {
        fn();
        return;
    }
    auto& hub = Hub();
    SyncCall call{this, std::move(fn)};
    {
        std::lock_guard lk(hub.mx);
        if (hub.ended) return;
        hub.pending.push_back(&call);
    }
    hub.cv.notify_all();
    PostServeToEventLoop();
    std::unique_lock lk(hub.mx);
    hub.cv.wait(lk, [&] { return call.done || call.dropped; });
}

void TThread::SleepUnlessTerminated(int ms) {
    using namespace std::chrono;
    auto end = steady_clock::now() + milliseconds(ms);
    while (!Terminated()) {
        auto now = steady_clock::now();
        if (now >= end) break;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(milliseconds(10), end - now));
    }
}

}  // namespace ostrel
