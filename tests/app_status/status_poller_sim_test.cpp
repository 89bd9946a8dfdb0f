// The status poller against the simulated device: the opening sequence and
// the poll rhythm as the device logs them, recovery from refused and stalled
// replies, the oversize alias text, and stopping it at awkward moments.
#include "status_test_support.h"

#include "app/state/status_poller.h"
#include "devicelink/conn_device.h"
#include "devicelink/packets.h"
#include "platform/worker_thread.h"
#include "pump.h"
#include "sim_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using ostrel::TConnDevice;
using ostrel::TpStream;

namespace {

// These are the command codes the simulator logs per request; they are matched against the cmd
// field of Requests().
constexpr int kPollConfig = 1, kPollStatus = 2, kPollDisk = 3, kLogin = 4, kSessionInit = 6, kKeepAlive = 99;

// Request holds one logged request: its command, the simulator's connection number, the time in
// ms, and the whole entry for fields such as len, login and check.
struct Request {
    int cmd;
    int conn;
    qint64 t;
    QJsonObject entry;
};

// Warnings of the run, from any thread.
std::mutex g_warningsLock;
// The message handler can run on the poller's worker thread as well as the main thread, so the
// list is guarded by g_warningsLock.
QStringList g_warnings;
// Only warnings are kept; other messages are dropped and not passed on to the previous handler.
void CollectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtWarningMsg) return;
    std::lock_guard lock(g_warningsLock);
    g_warnings.append(text);
}

class PollerSimTest : public ::testing::Test {
protected:
    // Timing values are static and shared by all tests. They are saved here and restored in
    // TearDown, so one test's shortened times do not carry into the next.
    void SetUp() override {
        savedConn_ = TConnDevice::Timing;
        savedReader_ = ostrel::ReplyReader::Timing;
        savedPoller_ = TpStream::Timing;
        TConnDevice::Timing.ConnectSliceMs = 100;
    }
    void TearDown() override {
        // The poller is deleted before the connection it was built on, then the simulator is
        // stopped; std::exchange nulls each pointer as it is deleted.
        delete std::exchange(poller, nullptr);
        delete std::exchange(conn, nullptr);
        if (sim) sim->Stop();
        TConnDevice::Timing = savedConn_;
        ostrel::ReplyReader::Timing = savedReader_;
        TpStream::Timing = savedPoller_;
    }

    void StartSim(SimProcess::Options options = {}) {
        sim = std::make_unique<SimProcess>(options);
        ASSERT_TRUE(sim->Start()) << sim->ErrorOutput().toStdString();
    }

    // Connect sets up a direct connection to the simulator's local port and pumps events until
    // SessionUp turns non-zero, for up to 5 s.
    void Connect(const QString& login = QStringLiteral("admin"), const QString& password = QStringLiteral("ostrel")) {
        conn = new TConnDevice(true);
        SetField(conn->Device.Host, QStringLiteral("127.0.0.1"));
        conn->Device.HttpPort = sim->Port();
        SetField(conn->Device.Name, QStringLiteral("Sim"));
        SetField(conn->Device.Login, login);
        SetField(conn->Device.Password, password);
        conn->Device.Flags = DeviceRecord::FlagDirectConnection;
        conn->Start();
        ASSERT_TRUE(PumpUntil([&] { return conn->SessionUp.load() != 0; }, 5000));
    }

    void StartPoller() {
        // The poller hands each reply to Record through this callback. The callback is served on
        // the main thread while the test pumps events, as DestroyedWhileItWaitsForTheMainThread
        // relies on.
        poller = new TpStream(*conn, [this](TpStream& p) { Record(p); });
    }

    // Every reply handed over must be whole and one the device sends.
    void Record(TpStream& p) {
        // The first u32 of a reply must equal its length. The code at offset 8 is read only from
        // replies of at least 12 bytes. Bulk replies are 728 bytes (status) or 1336 bytes
        // (configuration); other replies carry code 2, 3 or 5.
        const uint32_t total = p.ReplyLength();
        EXPECT_EQ(ostrel::GetU32(p.Reply()), total);
        const uint32_t code = total >= 12 ? ostrel::GetU32(p.Reply() + 8) : 0;
        if (p.Bulk())
            EXPECT_TRUE(total == 728 || total == 1336) << total;
        else
            EXPECT_TRUE(code == 2 || code == 3 || code == 5) << code;
        got.push_back({total, p.Bulk(), code});
    }

    // Each call rereads the simulator's whole request log, so results reflect everything logged so
    // far.
    std::vector<Request> Requests() const {
        std::vector<Request> out;
        for (const QJsonObject& o : sim->Requests())
            out.push_back({o["cmd"].toInt(), o["conn"].toInt(), qint64(o["t"].toDouble()), o});
        return out;
    }
    // Accepts counts the connections the simulator accepted; 1 means no reconnect has happened.
    int Accepts() const {
        int n = 0;
        for (const QJsonObject& o : sim->Log()) n += o["event"].toString() == QStringLiteral("accept");
        return n;
    }
    int StatusReplies() const {
        int n = 0;
        for (const auto& g : got) n += g.bulk && g.length == 728;
        return n;
    }
    // The predicates query the simulator themselves, so the log passed in is ignored.
    bool WaitLog(const std::function<bool()>& pred, int ms) {
        return sim->WaitForLog([&](const QList<QJsonObject>&) { return pred(); }, ms);
    }

    struct Got {
        uint32_t length;
        bool bulk;
        uint32_t code;
    };
    std::vector<Got> got;
    std::unique_ptr<SimProcess> sim;
    TConnDevice* conn = nullptr;
    TpStream* poller = nullptr;

private:
    TConnDevice::Timings savedConn_;
    ostrel::ReplyReader::Timings savedReader_;
    TpStream::Timings savedPoller_;
};

TEST_F(PollerSimTest, OpensTheSessionThenPollsOncePerSecond) {
    SimProcess::Options o;
    o.login = QStringLiteral("op%d");
    // Login and password containing %d and %s must reach the device unchanged, which the "login
    // ok" check below confirms.
    o.password = QStringLiteral("x%sy");  // "%" goes out as typed
    StartSim(o);
    Connect(o.login, o.password);
    StartPoller();
    ASSERT_TRUE(sim->WaitForLog(
        [](const QList<QJsonObject>& log) { return SimProcess::RequestCount(log, kPollStatus) >= 4; }, 8000));

    const std::vector<Request> r = Requests();
    ASSERT_GE(r.size(), 6u);
    const int opening[] = {kKeepAlive, kSessionInit, kLogin, kPollConfig, kPollStatus, kPollDisk};
    // The first six requests must be, in order: the opening three, then the first configuration,
    // status and disk polls.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r[size_t(i)].cmd, opening[i]) << i;
    EXPECT_EQ(r[2].entry["len"].toInt(), 88);
    EXPECT_EQ(r[2].entry["login"].toString(), QStringLiteral("ok"));
    for (const Request& q : r) EXPECT_EQ(q.entry["check"].toString(), QStringLiteral("ok"));

    std::vector<qint64> polls;
    for (const Request& q : r)
        if (q.cmd == kPollStatus) polls.push_back(q.t);
    // The first poll follows the opening at once; then one per second.
    for (size_t i = 2; i < polls.size(); ++i) {
        EXPECT_GE(polls[i] - polls[i - 1], 500) << i;
        EXPECT_LE(polls[i] - polls[i - 1], 2000) << i;
    }

    ASSERT_TRUE(PumpUntil([&] { return StatusReplies() >= 2; }, 3000));
    bool access = false, aliases = false, config = false, disk = false;
    for (const Got& g : got) {
        // Reply kinds are told apart by code and length: access is code 3 with 16 bytes, aliases
        // are code 5, configuration is bulk 1336, disk is code 2.
        access |= !g.bulk && g.code == 3 && g.length == 16;
        aliases |= !g.bulk && g.code == 5;
        config |= g.bulk && g.length == 1336;
        disk |= !g.bulk && g.code == 2;
    }
    EXPECT_TRUE(access && aliases && config && disk);
    EXPECT_EQ(poller->ReconnectsForced(), 0);
}

TEST_F(PollerSimTest, ConfigurationOnEverySixteenthPollAndDiskOnItsPeriod) {
    // With a 100 ms poll second and a disk poll every 10 poll seconds, disk polls come about 1000
    // ms apart, which the 850-2500 ms bounds below allow.
    TpStream::Timing.PollSecondMs = 100;
    TpStream::Timing.DiskPollSeconds = 10;
    StartSim();
    Connect();
    StartPoller();
    auto polls = [&] {
        std::vector<Request> p;
        const std::vector<Request> r = Requests();
        // Skipping the first four requests (keep-alive, session init, login, first configuration)
        // makes the list start at the first status poll. From there, every sixteenth poll (index
        // 15, 31, ...) is a configuration poll; waiting for 34 polls covers two of them.
        for (size_t i = 4; i < r.size(); ++i)  // after the opening sequence
            if (r[i].cmd == kPollStatus || r[i].cmd == kPollConfig) p.push_back(r[i]);
        return p;
    };
    ASSERT_TRUE(WaitLog([&] { return polls().size() >= 34; }, 15000));

    const std::vector<Request> p = polls();
    for (size_t i = 0; i < p.size(); ++i)
        EXPECT_EQ(p[i].cmd, (i + 1) % 16 == 0 ? kPollConfig : kPollStatus) << "poll " << i + 1;
    // At most one poll per poll second.
    const qint64 span = p.back().t - p.front().t;
    // Two extra polls are allowed for rounding at both ends of the span. For example, 34 polls
    // over 3300 ms pass, since 33 <= 35.
    EXPECT_LE(qint64(p.size()) - 1, span / 100 + 2);

    std::vector<qint64> disks;
    const std::vector<Request> r = Requests();
    ASSERT_GE(r.size(), 6u);
    EXPECT_EQ(r[5].cmd, kPollDisk);  // with the first poll
    for (const Request& q : r)
        if (q.cmd == kPollDisk) disks.push_back(q.t);
    ASSERT_GE(disks.size(), 3u);
    for (size_t i = 1; i < disks.size(); ++i) {
        EXPECT_GE(disks[i] - disks[i - 1], 850) << i;
        EXPECT_LE(disks[i] - disks[i - 1], 2500) << i;
    }
}

TEST_F(PollerSimTest, RefusedRepliesForceAReconnectAndPollingResumes) {
    TpStream::Timing.PollSecondMs = 100;
    StartSim();
    Connect();
    StartPoller();
    ASSERT_TRUE(PumpUntil([&] { return StatusReplies() >= 3; }, 5000));

    struct Fault {
        const char* line;
        int reconnects;
    };
    // Each fault spoils the next reply. The counts are cumulative, 1 and then 2, and accepts equal
    // reconnects plus the first connection.
    for (const Fault f : {Fault{"fault badcheck-next", 1}, Fault{"fault oversize-next", 2}}) {
        ASSERT_TRUE(sim->Control(QString::fromLatin1(f.line))) << f.line;
        ASSERT_TRUE(PumpUntil([&] { return poller->ReconnectsForced() == f.reconnects; }, 5000)) << f.line;
        ASSERT_TRUE(WaitLog([&] { return Accepts() == f.reconnects + 1; }, 5000)) << f.line;
        const size_t before = got.size();
        // At least three more replies, including a status reply, show that polling resumed on the
        // new connection.
        ASSERT_TRUE(PumpUntil([&] { return StatusReplies() > 0 && got.size() >= before + 3; }, 5000)) << f.line;
        EXPECT_EQ(poller->ReconnectsForced(), f.reconnects) << f.line;
    }
    // The new connections are polled; the opening sequence is not repeated.
    int lastConn = 0;
    for (const Request& q : Requests()) lastConn = std::max(lastConn, q.conn);
    int polledOnLast = 0;
    for (const Request& q : Requests()) {
        if (q.conn != lastConn) continue;
        polledOnLast += q.cmd == kPollStatus;
        EXPECT_NE(q.cmd, kLogin);
    }
    EXPECT_GE(polledOnLast, 1);
}

TEST_F(PollerSimTest, StalledReplyBodyTimesOutIntoAReconnect) {
    TpStream::Timing.PollSecondMs = 100;
    // With a 500 ms body timeout, the stalled body must end in exactly one forced reconnect, which
    // gives two accepts in total.
    ostrel::ReplyReader::Timing.BodyTimeoutMs = 500;
    StartSim();
    Connect();
    StartPoller();
    ASSERT_TRUE(PumpUntil([&] { return StatusReplies() >= 2; }, 5000));
    ASSERT_TRUE(sim->Control(QStringLiteral("fault stall-body-next")));
    ASSERT_TRUE(PumpUntil([&] { return poller->ReconnectsForced() == 1; }, 5000));
    const size_t before = got.size();
    ASSERT_TRUE(PumpUntil([&] { return got.size() >= before + 3; }, 5000));
    EXPECT_EQ(Accepts(), 2);
}

TEST_F(PollerSimTest, SilentDeviceIsReconnectedUntilRepliesComeBack) {
    TpStream::Timing.PollSecondMs = 100;
    TpStream::Timing.ReplyTimeoutMs = 1000;
    TConnDevice::Timing.RepeatPauseFirstMs = 200;
    TConnDevice::Timing.RepeatPauseMaxMs = 400;
    StartSim();
    Connect();
    StartPoller();
    ASSERT_TRUE(PumpUntil([&] { return StatusReplies() >= 3; }, 5000));
    EXPECT_FALSE(poller->AwaitingReply());
    EXPECT_EQ(poller->ReconnectsForced(), 0);

    // The device keeps its connections but answers nothing (hung, or a
    // half-open link).
    ASSERT_TRUE(sim->Control(QStringLiteral("fault stall on")));
    QElapsedTimer stalled;
    stalled.start();
    ASSERT_TRUE(PumpUntil([&] { return poller->ReconnectsForced() >= 1; }, 10000));
    // The time counts from the last reply, up to a poll before the stall.
    EXPECT_GE(stalled.elapsed(), TpStream::Timing.ReplyTimeoutMs - 2 * TpStream::Timing.PollSecondMs)
        << "not before the time without replies";
    EXPECT_TRUE(poller->AwaitingReply());
    // Still nothing: the new connection gets its own time, then the next one.
    ASSERT_TRUE(WaitLog([&] { return Accepts() >= 3; }, 10000));
    EXPECT_TRUE(poller->AwaitingReply());
    // Three accepts with no reply between them mean at least two paced reconnects in a row.
    EXPECT_GE(conn->PacedReconnectsInARow(), 2);

    ASSERT_TRUE(sim->Control(QStringLiteral("fault stall off")));
    const size_t before = got.size();
    ASSERT_TRUE(PumpUntil([&] { return got.size() >= before + 3 && !poller->AwaitingReply(); }, 10000));
    // A reply resets the run of paced reconnects to zero.
    EXPECT_EQ(conn->PacedReconnectsInARow(), 0);
    // Replies flow again, so no more reconnects are forced.
    const int forced = poller->ReconnectsForced();
    const size_t flowing = got.size();
    ASSERT_TRUE(PumpUntil([&] { return got.size() >= flowing + 15; }, 10000));
    EXPECT_EQ(poller->ReconnectsForced(), forced);
}

TEST_F(PollerSimTest, DeviceThatAnswersOnlyGarbageIsReconnectedAtAPacedRate) {
    TConnDevice::Timing.RepeatPauseFirstMs = 200;
    TConnDevice::Timing.RepeatPauseMaxMs = 800;
    SimProcess::Options o;
    o.extraArgs = {QStringLiteral("--fault"), QStringLiteral("garbage-always=64")};
    StartSim(o);
    Connect();
    StartPoller();
    auto acceptTimes = [&] {
        std::vector<qint64> t;
        for (const QJsonObject& e : sim->Log())
            if (e["event"].toString() == QStringLiteral("accept")) t.push_back(qint64(e["t"].toDouble()));
        return t;
    };
    ASSERT_TRUE(WaitLog([&] { return acceptTimes().size() >= 7; }, 15000));
    const std::vector<qint64> t = acceptTimes();
    // Connection i + 1 follows the i-th forced reconnect in a row, after its
    // pause: none, 200, 400, 800, 800 ms (at least; later under load).
    for (size_t i = 2; i < t.size(); ++i)
        EXPECT_GE(t[i] - t[i - 1], TConnDevice::RepeatPauseMs(int(i)) - 5) << i;
    // Seven accepts are the first connection plus at least six reconnects in a row.
    EXPECT_GE(conn->PacedReconnectsInARow(), 6);
    EXPECT_TRUE(poller->AwaitingReply());

    // The device answers properly again: the row starts from the beginning.
    ASSERT_TRUE(sim->Control(QStringLiteral("fault garbage-always off")));
    ASSERT_TRUE(PumpUntil([&] { return StatusReplies() >= 2 && !poller->AwaitingReply(); }, 10000));
    EXPECT_EQ(conn->PacedReconnectsInARow(), 0);
}

TEST_F(PollerSimTest, StopDuringAReplyBodyHandsNothingOver) {
    StartSim();
    Connect();
    StartPoller();
    ASSERT_TRUE(PumpUntil([&] { return StatusReplies() >= 1; }, 5000));
    ASSERT_TRUE(sim->Control(QStringLiteral("fault stall-body-next")));
    // The device logs the fault when the header alone has gone out.
    ASSERT_TRUE(WaitLog(
        [&] {
            for (const QJsonObject& o : sim->Log())
                if (o["event"].toString() == "fault" && o["fault"].toString() == "stall-body-next" && !o.contains("set"))
                    return true;
            return false;
        },
        5000));
    // The 200 ms pump lets the header reach the poller, so it is in the middle of the body when
    // deleted.
    PumpFor(200);
    const size_t before = got.size();
    QElapsedTimer t;
    t.start();
    delete std::exchange(poller, nullptr);
    // Deletion must return within 1 s despite the stalled body, and must not hand over the partial
    // reply.
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(got.size(), before);
}

TEST_F(PollerSimTest, DestroyedWhileItWaitsForTheMainThread) {
    StartSim();
    Connect();
    StartPoller();
    // Nothing serves the poller's calls: it blocks handing over its first reply.
    // Waits without serving anything; the opening ends with PollConfig.
    QElapsedTimer wait;
    wait.start();
    // This loop sleeps instead of pumping events, so the main thread serves none of the poller's
    // calls.
    while (sim->RequestCount(kPollConfig) < 1 && wait.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(sim->RequestCount(kPollConfig), 1);
    // The extra 300 ms gives the poller time to reach the handover and block there. An empty got
    // shows nothing was served.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(got.empty());
    QElapsedTimer t;
    t.start();
    delete std::exchange(poller, nullptr);  // the wait serves the pending call
    EXPECT_LT(t.elapsed(), 2000);
    // Exactly one reply arrives: the one pending when the destructor ran.
    EXPECT_EQ(got.size(), 1u);
}

TEST_F(PollerSimTest, AliasTextBeyondTheLimitIsDroppedAndLoggedOnce) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("SYS")));
    {
        QFile f(root.filePath(QStringLiteral("SYS/ALIAS.INI")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray text("[common]\r\n");
        // Lines of "keyN=value\r\n" are appended until the text reaches 6000 bytes, which this
        // test expects to exceed the poller's limit for alias text.
        for (int i = 0; text.size() < 6000; ++i) text += QByteArray("key") + QByteArray::number(i) + "=value\r\n";
        f.write(text);
    }
    SimProcess::Options o;
    o.root = root.path();
    StartSim(o);
    Connect();
    {
        std::lock_guard lock(g_warningsLock);
        g_warnings.clear();
    }
    // The handler is installed only after Connect, so only warnings from the two sessions are
    // counted; the previous handler is restored afterwards.
    QtMessageHandler previous = qInstallMessageHandler(CollectWarnings);
    auto aliasWarnings = [] {
        std::lock_guard lock(g_warningsLock);
        return int(g_warnings.filter(QStringLiteral("alias text")).size());
    };

    // Two sessions on the same connection: the device sends the text twice.
    for (int session = 0; session < 2; ++session) {
        got.clear();
        StartPoller();
        // Wait for the two replies checked, not for others that may come
        // before them.
        bool droppedAliases = false, config = false;
        PumpUntil(
            [&] {
                for (const Got& g : got) {
                    // A dropped alias text arrives as a 12-byte code-5 reply, so the size check in
                    // Record still passes.
                    droppedAliases |= !g.bulk && g.code == 5 && g.length == 12;
                    config |= g.bulk && g.length == 1336;
                }
                return droppedAliases && config;
            },
            5000);
        EXPECT_TRUE(droppedAliases);
        EXPECT_TRUE(config);  // the reply after it was read in step
        EXPECT_EQ(poller->ReconnectsForced(), 0);
        delete std::exchange(poller, nullptr);
    }
    qInstallMessageHandler(previous);
    // Across two sessions on one connection, the oversize text is warned about exactly once.
    EXPECT_EQ(aliasWarnings(), 1);
    // A single accept shows the oversize text forced no reconnect.
    EXPECT_EQ(Accepts(), 1);
}

}  // namespace
