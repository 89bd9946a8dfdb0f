// Worker threads with a blocking hand-over to the main thread.
//
// A worker derives from TThread and overrides Execute(). Synchronize() runs a
// call on the main thread and blocks the worker until it has run. Destroying
// a worker from the main thread terminates it and waits for its end while
// still serving the pending synchronous calls of every worker (and nothing
// else: no Qt event processing), so a worker blocked in Synchronize() can
// never deadlock its owner, nor can a worker that is itself waiting for a
// worker of its own whose last report goes through the main thread.
//
// A synchronous call that destroys (or waits for) the very worker whose call
// it is running could never end: the worker waits for the call, the call for
// the worker. That is a programming error and ends the program with a
// message (qFatal) instead of hanging.
//
// Every derived class must call TerminateAndWait() first thing in its own
// destructor: the base destructor runs after the derived members are gone.
#pragma once

#include "platform/wake_event.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace ostrel {

class TThread {
public:
    explicit TThread(bool createSuspended);
    virtual ~TThread();

    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts a suspended thread; a second call does nothing. False when the
    // system could not create the thread: the worker is then as one never
    // started (destroying it returns at once; a self-freeing one is the
    // caller's to delete) and StartFailed() has run.
    bool Start();
    bool Resume() { return Start(); }

    void Terminate() {
        terminated_.store(true);
        wake_.Notify();
    }
    bool Terminated() const { return terminated_.load(); }
    bool Finished() const { return finished_.load(); }
    bool Started() const { return started_; }

    // Waits for the end of the thread. On the main thread this keeps serving
    // the synchronous calls of every worker meanwhile.
    void WaitFor();
    // Terminate() + WaitFor(); safe to call more than once.
    void TerminateAndWait();

    // A self-freeing worker deletes itself after Execute() returns. Such
    // workers are registered and joined by JoinSelfFreeingWorkers() at exit.
    // Takes effect only when set before Start().
    bool FreeOnTerminate = false;

    // Runs fn on the main thread and returns when it has run. Runs inline on
    // the main thread; returns without running once the event loop is gone.
    void Synchronize(std::function<void()> fn);

    // What the thread sleeps on. Terminate() notifies it; so does whatever
    // the thread waits for (a connection it listens to, a queue it serves).
    WakeEvent& Wake() { return wake_; }

protected:
    virtual void Execute() = 0;

    // Runs on the caller of Start() when no thread could be created, with
    // the system's errno value. The default tells the operator in a box; a worker
    // that reports its own outcome (a file not sent) overrides it.
    virtual void StartFailed(int errorCode);

    // Sleeps up to ms milliseconds, returning early on Terminate().
    void SleepUnlessTerminated(int ms);
    // Sleeps until ready() holds, Terminate() or the time is up; returns
    // ready()'s last value. ready() runs under the wake event's lock.
    template <class Ready>
    bool WaitUnlessTerminated(int ms, Ready ready) {
        bool got = false;
        wake_.WaitFor(ms, [&] { return Terminated() || (got = ready()); });
        return got && !Terminated();
    }

private:
    void ThreadMain(bool selfFreeing);

    std::atomic<bool> terminated_{false};
    WakeEvent wake_;
    std::atomic<bool> finished_{false};
    bool started_ = false;
    bool joined_ = false;
    std::thread thread_;
};

// True on the thread that runs the Qt event loop (the program's main thread).
bool IsMainThread();

// Names the calling thread (at most 15 characters show), so that a profile
// or the system's thread list tells the workers apart.
void NameThisThread(const char* name);

// Serves every pending synchronous call (of all threads) on the main thread.
// The Qt event loop does this on its own; tests without an event loop call it
// while they wait. Returns the number of calls served.
int ProcessSynchronizeCalls();

// Marks the event loop as gone: pending and later synchronous calls return
// without running. Call after the event loop has ended, before joining.
void EndSynchronize();
// Undoes EndSynchronize (for tests that start a new loop).
void RestartSynchronize();

// Terminates and joins every self-freeing worker still running.
void JoinSelfFreeingWorkers();

}  // namespace ostrel
