#include "worker_thread.h"

#include "platform/language.h"
#include "platform/notifier.h"
#include "platform/system_errors.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtGlobal>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <set>
#include <system_error>
#include <vector>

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
    // Owners of the calls running on the main thread right now, outermost
    // first (calls nest when a handler destroys a thread). Main thread only.
    std::vector<TThread*> running;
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

// Takes the oldest pending call. Hub lock held.
SyncCall* TakePending() {
    auto& hub = Hub();
    if (hub.pending.empty()) return nullptr;
    SyncCall* c = hub.pending.front();
    hub.pending.pop_front();
    c->taken = true;
    return c;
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

// Runs pending calls of every worker until none is left. Main thread only.
int Serve() {
    auto& hub = Hub();
    int served = 0;
    for (;;) {
        SyncCall* c;
        {
            std::lock_guard lk(hub.mx);
            c = TakePending();
        }
        if (!c) break;
        hub.running.push_back(c->owner);
        RunCall(c);
        hub.running.pop_back();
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

void NameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

int ProcessSynchronizeCalls() {
    if (!IsMainThread()) return 0;
    return Serve();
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
            Serve();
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

bool TThread::Start() {
    if (started_) return true;
    const bool selfFreeing = FreeOnTerminate;
    // Once the lock is let go a self-freeing worker may be gone: only locals
    // are read after that.
    bool started = false;
    int error = 0;
    {
        // The new thread waits for the hub lock before it runs, so thread_ is
        // set (and a self-freeing thread detached) before it can end or
        // delete itself.
        std::lock_guard lk(Hub().mx);
        if (selfFreeing) Hub().selfFreeing.insert(this);
        try {
            thread_ = std::thread([this, selfFreeing] { ThreadMain(selfFreeing); });
            started_ = started = true;
            if (selfFreeing) {
                thread_.detach();
                joined_ = true;
            }
        } catch (const std::system_error& e) {
            error = e.code().value();
        } catch (...) {
            error = EAGAIN;
        }
        // Never started: nothing to join, nothing to wait for.
        if (!started) Hub().selfFreeing.erase(this);
    }
    if (started) return true;
    StartFailed(error);
    return false;
}

void TThread::StartFailed(int errorCode) {
    ShowMessageBox(Tr("Error", "Ошибка"),
                   Tr("The program could not start a worker thread: %1.",
                      "Программе не удалось запустить рабочий поток: %1.")
                       .arg(SystemErrorText(errorCode)),
                   BoxIcon::Error);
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
        // This thread waits in Synchronize until a handler further up this
        // very stack returns, and that handler waits here: neither can end.
        if (std::find(hub.running.begin(), hub.running.end(), this) != hub.running.end())
            qFatal("ostrel: a synchronous call destroys or waits for the worker that made it; "
                   "this can never end (programming error)");
        // Serve every worker, not only this one: a worker being destroyed may
        // itself be destroying a worker of its own whose last report waits
        // for the main thread. Nothing else runs here (no event processing).
        std::unique_lock lk(hub.mx);
        while (!finished_) {
            if (!hub.pending.empty()) {
                lk.unlock();
                Serve();
                lk.lock();
                continue;
            }
            hub.cv.wait(lk, [&] { return finished_ || !hub.pending.empty(); });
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
    wake_.WaitFor(ms, [this] { return Terminated(); });
}

}  // namespace ostrel
