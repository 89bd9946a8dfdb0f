// Waiting in a test while worker threads run: the main thread serves their
// synchronous calls and its Qt events meanwhile, as the program's event
// loop would.
#pragma once

#include "platform/worker_thread.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

// Serves synchronous calls and events until pred holds (true) or timeoutMs
// pass (false); pred is asked after each round.
inline bool PumpUntil(const std::function<bool()>& pred, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        ostrel::ProcessSynchronizeCalls();
        QCoreApplication::processEvents();
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

inline void PumpFor(int ms) {
    PumpUntil([] { return false; }, ms);
}
