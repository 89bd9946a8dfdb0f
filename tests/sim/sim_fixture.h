// Shared set-up of the simulator tests: a running simulator on a fresh tree.
#pragma once

#include <gtest/gtest.h>

#include <QJsonObject>

#include <memory>
#include <string>

#include "sim_process.h"
#include "test_files.h"
#include "wire_client.h"

namespace simtest {

enum Cmd : uint32_t {
    kPollConfig = 1, kPollStatus = 2, kPollDisk = 3, kLogin = 4, kListDir = 5, kSessionInit = 6,
    kGetFile = 7, kPutFile = 8, kRunCommand = 9, kSetTime = 10, kArchiveDepth = 11, kKeepAlive = 99,
};

class SimTest : public ::testing::Test {
protected:
    void StartSim(SimProcess::Options o = {}) {
        sim_ = std::make_unique<SimProcess>(o);
        ASSERT_TRUE(sim_->Start()) << sim_->ErrorOutput().toStdString();
    }
    void SetUp() override { StartSim(); }

    QString RootPath(const QString& rel) const { return sim_->Root() + "/" + rel; }

    void Connect(WireClient& c) { ASSERT_TRUE(c.Connect(sim_->Port())); }

    // Log lines of one event kind.
    QList<QJsonObject> Events(const QString& event) const {
        QList<QJsonObject> out;
        for (const QJsonObject& o : sim_->Log())
            if (o.value("event").toString() == event) out.append(o);
        return out;
    }
    // Waits until `count` request lines have been logged.
    bool WaitRequests(int count, int timeoutMs = 3000) {
        return sim_->WaitForLog(
            [&](const QList<QJsonObject>& log) { return SimProcess::Requests(log).size() >= count; },
            timeoutMs);
    }

    std::unique_ptr<SimProcess> sim_;
};

}  // namespace simtest
