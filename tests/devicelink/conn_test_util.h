// Helpers for tests that run a TConnDevice: a report recorder, a pump for
// synchronous calls and queued boxes, and saved timings.
#pragma once

#include "devicelink/conn_device.h"
#include "platform/notifier.h"
#include "platform/sockets.h"
#include "platform/worker_thread.h"
#include "pump.h"

#include <QString>

#include <functional>
#include <string>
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
