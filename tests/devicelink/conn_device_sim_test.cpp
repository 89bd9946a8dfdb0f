// The connection thread, the request builders and the reply reader against
// the device simulator: its log shows what the client sent, its replies and
// faults exercise the reader.
#include "devicelink/conn_device.h"
#include "devicelink/packets.h"
#include "devicelink/reply_reader.h"

#include "conn_test_util.h"
#include "sim_process.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

using namespace ostrel;
using namespace devicelink_test;
using Result = ReplyReader::Result;

namespace {

class SimConnTest : public ::testing::Test {
protected:
    // Any simulator start failure stops the test here, with the simulator's own error output
    // attached to the message.
    void SetUp() override { ASSERT_TRUE(sim.Start()) << sim.ErrorOutput().toStdString(); }
    // The connection is deleted before the simulator stops. std::exchange leaves conn null, so a
    // test that never called Connect deletes a null pointer, which does nothing.
    void TearDown() override {
        delete std::exchange(conn, nullptr);
        sim.Stop();
    }
    // It waits twice: first for the Connected report, then for an accept event in the simulator's
    // log. Checking the log before the accept appears would miss the first request.
    void Connect() {
        conn = NewConnection("127.0.0.1", sim.Port(), &reports, QStringLiteral("Ostrel sim"));
        ASSERT_TRUE(PumpUntil([&] { return reports.Last() == ConnState::Connected; }, 5000));
        // The kernel completes a connect before the device accepts it.
        ASSERT_TRUE(PumpUntil([&] { return Accepts() >= 1; }, 5000));
    }
    // Scrambles and queues; the packet must reach the device.
    void Send(RequestPacket p) {
        // A packet that fails to scramble fails the test before anything is queued.
        ASSERT_TRUE(p.Scramble());
        // The whole packet must be taken; a return of 0 here means the connection was not up.
        ASSERT_EQ(conn->SendIfConnected(p), static_cast<int>(p.Size()));
    }
    bool WaitRequests(int n, int ms = 5000) {
        // It counts only the request entries of the simulator's log, so other events such as
        // accept or settime do not reach n.
        return sim.WaitForLog([&](const QList<QJsonObject>& log) { return SimProcess::Requests(log).size() >= n; }, ms);
    }
    Result Read(ReplyReader& reader, int ms = 5000) {
        Result r = Result::NoReply;
        // Each pump turn calls TryRead once. If the wait times out, r stays NoReply and the
        // caller's assertion reports that.
        PumpUntil([&] { return (r = reader.TryRead()) != Result::NoReply; }, ms);
        return r;
    }
    int Accepts() {
        int n = 0;
        // The whole log is rescanned on every call. The bool comparison adds 0 or 1.
        for (const QJsonObject& o : sim.Log()) n += o["event"].toString() == "accept";
        return n;
    }

    // Members are destroyed in reverse order, so saved outlives conn, reports and sim. Some tests
    // change the static ReplyReader and TConnDevice timings.
    SavedTimings saved;
    SimProcess sim;
    Reports reports;
    TConnDevice* conn = nullptr;
};

}  // namespace

TEST_F(SimConnTest, EveryRequestFormArrivesIntact) {
    Connect();
    ASSERT_EQ(reports.list.back().text, QStringLiteral("Connected to \"Ostrel sim\""));
    // Every report before the last must be Connecting.
    for (size_t i = 0; i + 1 < reports.list.size(); ++i) EXPECT_EQ(reports.list[i].state, ConnState::Connecting);

    struct Expect {
        int cmd;
        int len;
        const char* name;
    };
    // Request command, length and logged name, in send order. Only the directory listing and the
    // final RunCommand carry a name.
    const std::vector<Expect> expected = {
        {99, 24, ""},  {6, 24, ""},   {4, 88, ""},  {1, 24, ""},
        {2, 24, ""},   {3, 24, ""},   {11, 24, ""}, {11, 32, ""},
        {5, 280, "~/REC/1"}, {10, 108, ""}, {9, 280, "reboot"},
    };
    Send(RequestPacket::KeepAlive());
    Send(RequestPacket::SessionInit());
    DeviceRecord account;
    SetField(account.Login, QStringLiteral("admin"));
    SetField(account.Password, QStringLiteral("ostrel"));
    Send(RequestPacket::Login(account));
    Send(RequestPacket::PollConfig());
    Send(RequestPacket::PollStatus());
    Send(RequestPacket::PollDisk());
    Send(RequestPacket::ArchiveDepthQuery());
    Send(*RequestPacket::ArchiveDepthSet(2, 30));
    Send(*RequestPacket::ListDir("~/REC/1"));
    Send(RequestPacket::SetTime(0, 60, 1700000000u, "UTC+3", "pool.ntp.org"));
    // One less than the table, because RunCommand is sent only after the replies are read: with 11
    // entries, this waits for 10 requests.
    ASSERT_TRUE(WaitRequests(static_cast<int>(expected.size()) - 1));
    const QList<QJsonObject> early = sim.Requests();
    // Guards the indexes used below: index 2 is the login and index 7 is ArchiveDepthSet.
    ASSERT_GE(early.size(), 8);
    EXPECT_EQ(early[2]["login"].toString(), "ok");
    EXPECT_EQ(early[7]["channel"].toInt(), 2);
    EXPECT_EQ(early[7]["depth"].toInt(), 30);
    // The simulator logs the clock after the request line.
    sim.WaitForLog([](const QList<QJsonObject>& log) {
        return std::any_of(log.begin(), log.end(), [](const QJsonObject& o) { return o["event"].toString() == "settime"; });
    }, 5000);
    bool settime = false;
    for (const QJsonObject& o : sim.Log())
        if (o["event"].toString() == "settime") {
            settime = true;
            EXPECT_EQ(o["tz"].toString(), "UTC+3");
            EXPECT_EQ(o["server"].toString(), "pool.ntp.org");
            EXPECT_EQ(o["clock"].toInteger(), 1700000000);
        }
    EXPECT_TRUE(settime);

    // The replies, read as the status poller reads them (the listing is too
    // long for it and is left last).
    ReplyReader reader(*conn, ArchiveListerRules, {});
    // For bulk replies the second value is the total length; for other replies it is the reply
    // code.
    std::vector<std::pair<bool, uint32_t>> seen;  // bulk, code or length
    QByteArray listingPath;
    while (seen.size() < 8) {
        ASSERT_EQ(Read(reader), Result::Reply) << seen.size();
        // A bulk reply with the DirListing code whose total matches neither fixed poll length is
        // taken as the listing. It is recorded as {true, 4} so its variable length stays out of
        // the comparison.
        if (reader.Bulk() && reader.Code() == static_cast<uint32_t>(ReplyCode::DirListing) &&
            reader.Total() != kStatusReplyLength && reader.Total() != kChannelConfigReplyLength) {
            // The echoed path is read as a nul-terminated string starting 4 bytes into the
            // payload.
            listingPath = QByteArray(reinterpret_cast<const char*>(reader.Payload().data() + 4));
            seen.push_back({true, 4});
        } else {
            seen.push_back({reader.Bulk(), reader.Bulk() ? reader.Total() : reader.Code()});
        }
        if (!reader.Bulk() && reader.Code() == static_cast<uint32_t>(ReplyCode::ConfigAccess)) {
            EXPECT_EQ(reader.Total(), 16u);
            // The 32-bit word at payload offset 4 must have all bits set.
            EXPECT_EQ(GetU32(reader.Payload().data() + 4), 0xFFFFFFFFu) << "configuration allowed";
        }
        if (!reader.Bulk() && reader.Code() == static_cast<uint32_t>(ReplyCode::DiskUsage)) {
            EXPECT_NE(std::string(reinterpret_cast<const char*>(reader.Payload().data() + 4)).find("/dev/sd"),
                      std::string::npos);
        }
    }
    // Eight replies come back for the ten requests sent, in this order.
    const std::vector<std::pair<bool, uint32_t>> want = {
        {false, 3}, {false, 5}, {true, kChannelConfigReplyLength}, {true, kStatusReplyLength},
        {false, 2}, {false, 11}, {false, 11}, {true, 4}};
    ASSERT_GE(seen.size(), want.size());
    // Only the first eight entries are compared; the loop above stops at eight.
    EXPECT_EQ(std::vector(seen.begin(), seen.begin() + 8), want);
    EXPECT_EQ(listingPath, "~/REC/1") << "the listing echoes the path";

    // Last, as the device restarts on it; the name field's random tail is ignored.
    Send(RequestPacket::RunCommand());
    // Now the whole table, RunCommand included, must be in the log.
    ASSERT_TRUE(WaitRequests(static_cast<int>(expected.size())));
    const QList<QJsonObject> req = sim.Requests();
    ASSERT_EQ(req.size(), static_cast<qsizetype>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(req[i]["cmd"].toInt(), expected[i].cmd) << i;
        EXPECT_EQ(req[i]["len"].toInt(), expected[i].len) << i;
        EXPECT_EQ(req[i]["check"].toString(), "ok") << i;
        EXPECT_EQ(req[i]["name"].toString(), QString::fromUtf8(expected[i].name)) << i;
        EXPECT_FALSE(req[i].contains("error")) << i << " " << req[i]["error"].toString().toStdString();
        EXPECT_GE(req[i]["key"].toInt(), 8) << i;
    }
    // The simulator logs a reboot event once it acts on RunCommand.
    EXPECT_TRUE(sim.WaitForLog(
        [](const QList<QJsonObject>& log) {
            for (const QJsonObject& o : log)
                if (o["event"].toString() == "reboot") return true;
            return false;
        },
        3000));
}

TEST_F(SimConnTest, FileTransferOnItsOwnConnection) {
    // A binary file larger than the receive ring: taken as it comes.
    QByteArray content;
    // Adding i >> 10 shifts the byte pattern every 1024 bytes, so a chunk delivered out of place
    // does not compare equal.
    for (int i = 0; i < 300000; ++i) content.append(static_cast<char>(i * 7 + (i >> 10)));
    // The device path ~/REC/1/take.mp3 is read by the simulator from under its Root().
    ASSERT_TRUE(QDir().mkpath(sim.Root() + "/REC/1"));
    QFile local(sim.Root() + "/REC/1/take.mp3");
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write(content);
    local.close();
    Connect();

    ReplyReader reader(*conn, FileTransferRules, {});
    Send(*RequestPacket::GetFile("~/REC/1/take.mp3"));
    Send(*RequestPacket::GetFile("~/SYS/NO-SUCH-FILE.INI"));
    const std::string text = "[x]\nkey=value\n";
    Send(*RequestPacket::PutFile("~/SYS/TEST.INI", std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())));

    // One deadline covers every file read below, 10 seconds in all.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // ReadReceived with a null buffer only reports how many bytes are waiting. At least 8 must be
    // waiting before the file reply is parsed.
    ASSERT_TRUE(PumpUntil([&] { return conn->ReadReceived(nullptr, 0) >= 8; }, 5000));
    ASSERT_EQ(reader.ReadFileReply(deadline), Result::Reply);
    ASSERT_TRUE(reader.IsFileData());
    ASSERT_EQ(reader.FileSize(), static_cast<uint32_t>(content.size()));
    std::vector<char> data(content.size());
    // The file bytes that follow the reply header are taken raw, exactly FileSize of them.
    ASSERT_EQ(reader.TakeRaw(data.data(), data.size(), deadline), Result::Reply);
    EXPECT_EQ(QByteArray(data.data(), data.size()), content);

    // A missing file and the upload's answer: both 16-byte replies, read in turn.
    ASSERT_EQ(reader.ReadFileReply(deadline), Result::Reply);
    // The missing file's reply gives a size of 0.
    EXPECT_EQ(reader.FileSize(), 0u);
    ASSERT_EQ(reader.ReadFileReply(deadline), Result::Reply);
    EXPECT_EQ(reader.Total(), 16u);
    ASSERT_TRUE(WaitRequests(3));
    QFile uploaded(sim.Root() + "/SYS/TEST.INI");
    ASSERT_TRUE(uploaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(uploaded.readAll().toStdString(), text);
    // The request length is 280 plus the payload. The 14-byte INI text gives 294.
    EXPECT_EQ(sim.Requests()[2]["len"].toInt(), 280 + static_cast<int>(text.size()));
}

TEST_F(SimConnTest, SplitRepliesAreReadWhole) {
    Connect();
    ASSERT_TRUE(sim.Control("fault split on"));
    ReplyReader reader(*conn, StatusPollerRules, {});
    Send(RequestPacket::PollStatus());
    // The long limit allows for the split fault delivering the reply in pieces.
    ASSERT_EQ(Read(reader, 15000), Result::Reply);
    EXPECT_TRUE(reader.Bulk());
    EXPECT_EQ(reader.Total(), kStatusReplyLength);
}

TEST_F(SimConnTest, BadRepliesForceASilentReconnect) {
    // A short body limit lets the stall case end as BodyTimeout quickly.
    ReplyReader::Timing.BodyTimeoutMs = 300;
    Connect();
    const size_t reportsBefore = reports.list.size();
    ReplyReader reader(*conn, StatusPollerRules, {});
    struct Case {
        const char* fault;
        Result want;
    } cases[] = {{"fault badcheck-next", Result::BadHeader},
                 {"fault oversize-next", Result::BadHeader},
                 {"fault garbage 13", Result::BadHeader},
                 {"fault stall-body-next", Result::BodyTimeout}};
    int accepts = Accepts();
    for (const Case& c : cases) {
        ASSERT_TRUE(sim.Control(c.fault)) << c.fault;
        Send(RequestPacket::PollStatus());
        EXPECT_EQ(Read(reader), c.want) << c.fault;
        // After each bad reply the test forces a reconnect, with the session lost in the middle of
        // a reply.
        ASSERT_TRUE(ForceReconnectAndWait(*conn)) << c.fault;
        // The accept count is taken again after each pass, so every case needs its own new accept.
        ASSERT_TRUE(PumpUntil([&] { return conn->SessionUp && Accepts() >= accepts + 1; }, 5000)) << c.fault;
        accepts = Accepts();
        // The forced reconnect must leave no bytes of the bad reply in the ring.
        EXPECT_EQ(conn->ReadReceived(nullptr, 0), 0) << c.fault;

        // The new connection carries on normally.
        Send(RequestPacket::PollDisk());
        ASSERT_EQ(Read(reader), Result::Reply) << c.fault;
        EXPECT_EQ(reader.Code(), static_cast<uint32_t>(ReplyCode::DiskUsage)) << c.fault;
    }
    // None of the four reconnects adds a report.
    EXPECT_EQ(reports.list.size(), reportsBefore) << "forced reconnects are not reported";
}

TEST_F(SimConnTest, ConnectionClosedByTheDeviceComesBack) {
    // Short cycles and a short failure pause let the reconnect happen well within the wait.
    TConnDevice::Timing.CycleSleepMs = 10;
    TConnDevice::Timing.FailurePauseMs = 100;
    // The fault holds for every later connection, not only the first.
    ASSERT_TRUE(sim.Control("fault close-after 16"));  // each new connection
    Connect();
    ReplyReader reader(*conn, StatusPollerRules, {});
    Send(RequestPacket::PollDisk());  // its reply is cut after 16 bytes
    // A second Connected report means the connection came back in the same pass.
    ASSERT_TRUE(PumpUntil([&] { return reports.Count(ConnState::Connected) == 2; }, 10000));
    EXPECT_EQ(reports.Count(ConnState::Disconnected), 1) << "a reconnect of the same pass is reported";
    // The 16 bytes that arrived before the close are still in the ring after the reconnect.
    EXPECT_EQ(conn->ReadReceived(nullptr, 0), 16) << "the bytes received before stay";
}
