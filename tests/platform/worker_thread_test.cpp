#include "platform/worker_thread.h"

#include "hang_watchdog.h"
#include "platform/notifier.h"
#include "syscall_faults.h"

#include <QCoreApplication>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>
#include <utility>

using namespace std::chrono_literals;

namespace {

// A worker whose Execute() is a lambda; counts its destructions.
class LambdaThread : public ostrel::TThread {
public:
    using Body = std::function<void(LambdaThread&)>;
    explicit LambdaThread(Body body, std::atomic<int>* destroyed = nullptr)
        : TThread(true), body_(std::move(body)), destroyed_(destroyed) {}
    ~LambdaThread() override {
        TerminateAndWait();
        if (destroyed_) ++*destroyed_;
    }
    void Sleep(int ms) { SleepUnlessTerminated(ms); }

protected:
    void Execute() override { body_(*this); }

private:
    Body body_;
    std::atomic<int>* destroyed_;
};

void WaitUntil(const std::atomic<bool>& flag) {
    while (!flag.load()) std::this_thread::sleep_for(1ms);
}

TEST(WorkerThread, DestroyServesTheCallTheWorkerIsBlockedIn) {
    // Once with the owner arriving while the worker already waits, once with
    // a worker that keeps handing over until it is told to stop.
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "repeated hand-over" : "single hand-over");
        std::atomic<bool> entering{false};
        std::atomic<int> runs{0};
        std::atomic<bool> onMain{true};
        auto* t = new LambdaThread([&](LambdaThread& self) {
            entering = true;
            do {
                self.Synchronize([&] {
                    if (!ostrel::IsMainThread()) onMain = false;
                    ++runs;
                });
            } while (loop && !self.Terminated());
            while (!self.Terminated()) self.Sleep(5);
        });
        t->Start();
        WaitUntil(entering);
        std::this_thread::sleep_for(20ms);
        delete std::exchange(t, nullptr);
        EXPECT_GE(runs.load(), 1);
        if (!loop) {
            EXPECT_EQ(runs.load(), 1);
        }
        EXPECT_TRUE(onMain.load());
    }
}

TEST(WorkerThread, DestroyServesTheCallsOfAWorkerThatTheWorkerDestroys) {
    // Like a worker that frees its own connection in Execute: the inner
    // thread's last report goes through the main thread while the outer one
    // joins it, and the main thread is waiting for the outer one. Once with
    // the outer worker handing over too, once without.
    for (bool outerHandsOver : {false, true}) {
        SCOPED_TRACE(outerHandsOver ? "outer hands over" : "outer silent");
        std::atomic<bool> innerRunning{false};
        std::atomic<int> lastReports{0};
        std::atomic<bool> outerHandingOver{false};
        std::atomic<int> outerCalls{0};
        auto* outer = new LambdaThread([&](LambdaThread& self) {
            auto* inner = new LambdaThread([&](LambdaThread& in) {
                innerRunning = true;
                while (!in.Terminated()) in.Sleep(5);
                in.Synchronize([&] { ++lastReports; });  // the final Disconnected report
            });
            inner->Start();
            while (!self.Terminated()) {
                if (outerHandsOver) {
                    outerHandingOver = true;
                    self.Synchronize([&] { ++outerCalls; });
                }
                self.Sleep(5);
            }
            delete std::exchange(inner, nullptr);  // a plain join off the main thread
        });
        outer->Start();
        WaitUntil(innerRunning);
        if (outerHandsOver) WaitUntil(outerHandingOver);  // its call is served by the destroy at the latest
        {
            HangWatchdog watchdog(10s);
            delete std::exchange(outer, nullptr);
            ASSERT_FALSE(watchdog.Fired()) << "the destroy-and-wait hung";
        }
        EXPECT_EQ(lastReports.load(), 1);
        if (outerHandsOver) {
            EXPECT_GE(outerCalls.load(), 1);
        }
    }
}

TEST(WorkerThread, HandlerThatDestroysItsOwnThreadIsReportedNotAHang) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Directly, and one level down: the handler destroys another worker
    // whose own last report destroys the first one.
    for (bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "nested" : "direct");
        EXPECT_EXIT(
            {
                // Without the check this hangs: end the child another way.
                std::thread([] {
                    std::this_thread::sleep_for(10s);
                    std::_Exit(7);
                }).detach();
                LambdaThread* first = nullptr;
                LambdaThread* second = nullptr;
                second = new LambdaThread([&](LambdaThread& self) {
                    while (!self.Terminated()) self.Sleep(5);
                    self.Synchronize([&] { delete std::exchange(first, nullptr); });
                });
                first = new LambdaThread([&](LambdaThread& self) {
                    self.Synchronize([&] {
                        if (nested)
                            delete std::exchange(second, nullptr);
                        else
                            delete std::exchange(first, nullptr);
                    });
                });
                second->Start();
                first->Start();
                for (;;) {
                    ostrel::ProcessSynchronizeCalls();
                    std::this_thread::sleep_for(1ms);
                }
            },
            testing::KilledBySignal(SIGABRT), "destroys or waits for the worker that made it");
    }
}

TEST(WorkerThread, EventLoopServesCallsAndMainThreadRunsInline) {
    std::atomic<bool> done{false};
    int value = 0;
    LambdaThread t([&](LambdaThread& self) {
        self.Synchronize([&] { value = 42; });
        done = true;
    });
    t.Start();
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!done && std::chrono::steady_clock::now() < end) QCoreApplication::processEvents();
    EXPECT_TRUE(done.load());
    t.WaitFor();
    EXPECT_EQ(value, 42);

    bool inline_ran = false;
    t.Synchronize([&] { inline_ran = true; });  // on the main thread: runs at once
    EXPECT_TRUE(inline_ran);
}

TEST(WorkerThread, ThreadsThatNeverHandOverEndCleanly) {
    std::atomic<int> destroyed{0};
    // Never started.
    delete new LambdaThread([](LambdaThread&) { FAIL() << "must not run"; }, &destroyed);
    // Ends on its own before the owner waits; and one destroyed at once.
    for (int i = 0; i < 50; ++i) {
        std::atomic<bool> ran{false};
        auto* t = new LambdaThread([&](LambdaThread&) { ran = true; }, &destroyed);
        t->Start();
        if (i % 2 == 0) {
            t->WaitFor();
            EXPECT_TRUE(t->Finished());
            t->WaitFor();  // a second wait returns at once
        }
        delete std::exchange(t, nullptr);
        EXPECT_TRUE(ran.load());
    }
    EXPECT_EQ(destroyed.load(), 51);
}

TEST(WorkerThread, DestroyEndsASleepLoopPromptly) {
    std::atomic<bool> sleeping{false};
    auto* t = new LambdaThread([&](LambdaThread& self) {
        sleeping = true;
        while (!self.Terminated()) self.Sleep(60000);
    });
    t->Start();
    WaitUntil(sleeping);
    const auto start = std::chrono::steady_clock::now();
    delete std::exchange(t, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(WorkerThread, SynchronizeReturnsWithoutRunningAfterEndSynchronize) {
    // Ended before the call.
    {
        ostrel::EndSynchronize();
        std::atomic<bool> ran{false}, returned{false};
        LambdaThread t([&](LambdaThread& self) {
            self.Synchronize([&] { ran = true; });
            returned = true;
        });
        t.Start();
        t.WaitFor();
        ostrel::RestartSynchronize();
        EXPECT_TRUE(returned.load());
        EXPECT_FALSE(ran.load());
    }
    // Ended while the worker waits; the hand-over is restarted at once, before
    // the worker has looked: the dropped call must still let it go.
    {
        std::atomic<bool> entering{false}, ran{false}, returned{false};
        LambdaThread t([&](LambdaThread& self) {
            entering = true;
            self.Synchronize([&] { ran = true; });
            returned = true;
        });
        t.Start();
        WaitUntil(entering);
        std::this_thread::sleep_for(100ms);  // the worker is blocked in Synchronize by now
        ostrel::EndSynchronize();
        ostrel::RestartSynchronize();
        t.WaitFor();
        EXPECT_TRUE(returned.load());
        EXPECT_FALSE(ran.load());
    }
}

TEST(WorkerThread, SelfFreeingWorkersAreJoined) {
    std::atomic<int> destroyed{0};
    std::atomic<int> handedOver{0};
    constexpr int LongRunning = 20, ShortLived = 500, Rounds = 4;
    // Workers that run until told to stop, some handing over on the way.
    for (int i = 0; i < LongRunning; ++i) {
        auto* t = new LambdaThread(
            [&, i](LambdaThread& self) {
                while (!self.Terminated()) {
                    if (i % 2) self.Synchronize([&] { ++handedOver; });
                    self.Sleep(2);
                }
            },
            &destroyed);
        t->FreeOnTerminate = true;
        t->Start();
    }
    // Workers that end at once, racing their own start and the join (the
    // race shows only now and then, hence the numbers).
    for (int round = 0; round < Rounds; ++round) {
        for (int i = 0; i < ShortLived; ++i) {
            auto* t = new LambdaThread([](LambdaThread&) {}, &destroyed);
            t->FreeOnTerminate = true;
            t->Start();
        }
        if (round > 0) ostrel::JoinSelfFreeingWorkers();
    }
    ostrel::JoinSelfFreeingWorkers();
    EXPECT_EQ(destroyed.load(), LongRunning + Rounds * ShortLived);
    ostrel::JoinSelfFreeingWorkers();  // nothing left: returns at once
}

// Out of threads: the worker is left as one never started (destroying it
// does not wait for a thread that never ran, self-freeing or not), the
// operator is told why, and a later start runs it.
TEST(WorkerThread, AThreadThatCannotBeCreatedLeavesTheWorkerDestroyable) {
    std::vector<QString> boxes;
    ostrel::SetNotifier([&](const QString&, const QString& text, ostrel::BoxIcon) { boxes.push_back(text); });
    for (const bool selfFreeing : {false, true}) {
        SCOPED_TRACE(selfFreeing ? "self-freeing" : "owned");
        boxes.clear();
        std::atomic<bool> ran{false};
        std::atomic<int> destroyed{0};
        auto* t = new LambdaThread([&](LambdaThread&) { ran = true; }, &destroyed);
        t->FreeOnTerminate = selfFreeing;
        const int failedBefore = ostrel::test::FailedThreadCreations();
        ostrel::test::FailNextThreadCreations(1);
        EXPECT_FALSE(t->Start());
        EXPECT_EQ(ostrel::test::FailedThreadCreations(), failedBefore + 1);
        EXPECT_FALSE(t->Started());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("could not start a worker thread"))) << boxes[0].toStdString();
        {
            HangWatchdog limit(10s, "a worker that never ran is waited for");
            ostrel::JoinSelfFreeingWorkers();  // it is not among the running ones
            delete t;
        }
        EXPECT_EQ(destroyed.load(), 1);
        EXPECT_FALSE(ran.load());

        // The same worker once the system has threads again.
        auto* again = new LambdaThread([&](LambdaThread&) { ran = true; }, &destroyed);
        again->FreeOnTerminate = selfFreeing;
        ostrel::test::FailNextThreadCreations(1);
        EXPECT_FALSE(again->Start());
        EXPECT_TRUE(again->Start());
        {
            HangWatchdog limit(10s, "a worker started on the second try");
            if (selfFreeing)
                ostrel::JoinSelfFreeingWorkers();
            else
                delete again;
        }
        EXPECT_TRUE(ran.load());
        EXPECT_EQ(destroyed.load(), 2);
    }
    ostrel::SetNotifier(nullptr);
}

}  // namespace
