// Helpers for tests that run a TConnDevice: a report recorder, a pump for
// synchronous calls and queued boxes, and saved timings.
#pragma once

#include "devicelink/conn_device.h"
#include "platform/notifier.h"
#include "platform/sockets.h"
#include "platform/worker_thread.h"
#include "pump.h"

#include <QString>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace devicelink_test {

// Serve the workers' synchronous calls and queued boxes while waiting.
using ::PumpFor;
using ::PumpUntil;

struct Report {
    ostrel::ConnState state;
    QString text;
};

// Records every report of one connection (on the main thread).
struct Reports {
    std::vector<Report> list;
    int Count(ostrel::ConnState s) const {
        int n = 0;
        for (const Report& r : list) n += r.state == s;
        return n;
    }
    bool Has(ostrel::ConnState s) const { return Count(s) > 0; }
    ostrel::ConnState Last() const { return list.empty() ? ostrel::ConnState::Disconnected : list.back().state; }
};

struct Box {
    QString caption, text;
    ostrel::BoxIcon icon;
};

inline ostrel::TConnDevice* NewConnection(const QString& host, int port, Reports* reports,
                                          const QString& name = QStringLiteral("Test device"), bool start = true) {
    auto* c = new ostrel::TConnDevice(true);
    SetField(c->Device.Host, host);
    c->Device.HttpPort = port;
    SetField(c->Device.Name, name);
    c->Device.Flags = DeviceRecord::FlagDirectConnection;
    if (reports) c->OnStatus = [c, reports] { reports->list.push_back({c->State.load(), c->StatusText}); };
    if (start) c->Start();
    return c;
}

// A name service that answers only when released (or after 5 s): 10.1.2.3
// for every name. It stands behind net::LookupIPv4 while the object lives;
// its the end releases and waits for the lookups still running.
class SlowResolver {
public:
    SlowResolver() { ostrel::net::LookupBackend = &Lookup; }
    ~SlowResolver() {
        Release();
        ostrel::net::LookupBackend = &ostrel::net::SystemLookup;
        while (Running() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        released() = false;
    }
    static void Release() { released() = true; }
    static int Running() { return running().load(); }
    static int Answered() { return answered().load(); }

private:
    static std::atomic<bool>& released() {
        static std::atomic<bool> v{false};
        return v;
    }
    static std::atomic<int>& running() {
        static std::atomic<int> v{0};
        return v;
    }
    static std::atomic<int>& answered() {
        static std::atomic<int> v{0};
        return v;
    }
    static int Lookup(const std::string&, uint32_t* address, int*) {
        ++running();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!released() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        *address = htonl(0x0A010203);
        ++answered();
        --running();
        return 0;
    }
};

// Saves and restores every timing struct a connection test may shorten.
class SavedTimings {
public:
    SavedTimings()
        : conn_(ostrel::TConnDevice::Timing), reader_(ostrel::ReplyReader::Timing), send_(ostrel::net::SendAllTiming) {}
    ~SavedTimings() {
        ostrel::TConnDevice::Timing = conn_;
        ostrel::ReplyReader::Timing = reader_;
        ostrel::net::SendAllTiming = send_;
    }

private:
    ostrel::TConnDevice::Timings conn_;
    ostrel::ReplyReader::Timings reader_;
    ostrel::net::SendAllTimings send_;
};

}  // namespace devicelink_test
