// The connection thread against a tiny loopback server.
#include "devicelink/conn_device.h"
#include "devicelink/packets.h"
#include "platform/language.h"

#include "conn_test_util.h"
#include "hang_watchdog.h"
#include "lookup_backend.h"
#include "loopback_server.h"
#include "slow_resolver.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

using namespace ostrel;
using namespace devicelink_test;
using namespace std::chrono;

namespace {

class ConnDeviceTest : public ::testing::Test {
protected:
    void TearDown() override {
        delete std::exchange(conn, nullptr);
        SetNotifier(nullptr);
        RussianUi = false;
    }
    SavedTimings saved;
    Reports reports;
    TConnDevice* conn = nullptr;

    bool WaitConnected(int ms = 3000) {
        return PumpUntil([&] { return reports.Last() == ConnState::Connected; }, ms);
    }
};

std::vector<uint8_t> NumberedPacket(int n) {
    std::vector<uint8_t> p(24, 0);
    p[0] = static_cast<uint8_t>(n);
    p[1] = static_cast<uint8_t>(n >> 8);
    p[23] = 0xEE;
    return p;
}

int Bars(const QString& text, const QString& prefix) { return static_cast<int>(text.size() - prefix.size()); }

}  // namespace

TEST(ConnDeviceText, ConnectAnimationGoesUpAndDown) {
    const QString prefix = QStringLiteral("Connection to the device |");
    std::vector<int> bars;
    int counter = 1;
    for (int i = 0; i < 34; ++i) {
        const QString t = TConnDevice::ConnectingText(counter);
        ASSERT_TRUE(t.startsWith(prefix));
        bars.push_back(Bars(t, prefix));
        counter = TConnDevice::NextAnimationStep(counter);
    }
    std::vector<int> want;
    for (int i = 1; i <= 16; ++i) want.push_back(i);
    for (int i = 15; i >= 0; --i) want.push_back(i);
    want.push_back(1);
    want.push_back(2);
    EXPECT_EQ(bars, want);

    RussianUi = true;
    EXPECT_EQ(TConnDevice::ConnectingText(3), QStringLiteral("Подключение к устройству ||||"));
    RussianUi = false;
}

TEST_F(ConnDeviceTest, FirstConnectReportsThenOneDisconnectedAtTheEnd) {
    for (bool russian : {false, true}) {
        RussianUi = russian;
        reports.list.clear();
        LoopbackServer server;
        conn = NewConnection("127.0.0.1", server.Port(), &reports, QStringLiteral("Studio \"A\" ч"));
        ASSERT_TRUE(WaitConnected());
        const QString connecting = russian ? QStringLiteral("Подключение к устройству |") : QStringLiteral("Connection to the device |");
        for (size_t i = 0; i + 1 < reports.list.size(); ++i) {
            EXPECT_EQ(reports.list[i].state, ConnState::Connecting);
            EXPECT_EQ(reports.list[i].text, connecting + QString(int(i) + 1, QLatin1Char('|')));
        }
        EXPECT_EQ(reports.list.back().text, (russian ? QStringLiteral("Подключено к") : QStringLiteral("Connected to")) +
                                                 QStringLiteral(" \"Studio \"A\" ч\""));
        EXPECT_EQ(conn->SessionUp.load(), 1);
        EXPECT_TRUE(PumpUntil([&] { return server.Accepted() == 1; }, 2000));

        const size_t before = reports.list.size();
        delete std::exchange(conn, nullptr);
        ASSERT_EQ(reports.list.size(), before + 1);
        EXPECT_EQ(reports.list.back().state, ConnState::Disconnected);
    }
}

// A worker that owns a connection of its own and frees it in Execute, as
// the transfer threads do.
class ConnOwningWorker : public TThread {
public:
    ConnOwningWorker(int port, Reports* reports) : TThread(true), port_(port), reports_(reports) {}
    ~ConnOwningWorker() override { TerminateAndWait(); }
    std::atomic<bool> connected{false};

protected:
    void Execute() override {
        TConnDevice* c = NewConnection("127.0.0.1", port_, reports_);
        while (!Terminated()) {
            if (c->SessionUp) connected = true;
            SleepUnlessTerminated(5);
        }
        delete std::exchange(c, nullptr);  // its last report goes through the main thread
    }

private:
    int port_;
    Reports* reports_;
};

TEST_F(ConnDeviceTest, WorkerThatFreesItsOwnConnectionIsDestroyedWithoutHanging) {
    LoopbackServer server;
    auto* worker = new ConnOwningWorker(server.Port(), &reports);
    worker->Start();
    ASSERT_TRUE(PumpUntil([&] { return worker->connected.load(); }, 3000));
    {
        HangWatchdog watchdog(10s);
        delete std::exchange(worker, nullptr);
        ASSERT_FALSE(watchdog.Fired()) << "the owner's destroy-and-wait hung";
    }
    ASSERT_FALSE(reports.list.empty());
    EXPECT_EQ(reports.list.back().state, ConnState::Disconnected) << "the last report reached the hook";
}

TEST_F(ConnDeviceTest, OwnerMaySendFromItsConnectedHook) {
    LoopbackServer server;
    conn = NewConnection("127.0.0.1", server.Port(), nullptr, QStringLiteral("x"), false);
    RequestPacket keepAlive = RequestPacket::KeepAlive();
    ASSERT_TRUE(keepAlive.Scramble());
    int queued = -1;
    conn->OnStatus = [c = conn, &queued, &keepAlive] {
        if (c->State == ConnState::Connected) queued = c->SendIfConnected(keepAlive);
    };
    conn->Start();
    ASSERT_TRUE(PumpUntil([&] { return queued >= 0; }, 3000));
    EXPECT_EQ(queued, 24) << "the session is up when Connected is reported";
    EXPECT_TRUE(PumpUntil([&] { return server.TotalReceived() == 24; }, 2000));
    delete std::exchange(conn, nullptr);
}

TEST_F(ConnDeviceTest, RefusedPortNeverConnectsAndDoesNotSpin) {
    TConnDevice::Timing.ConnectSliceMs = 50;
    LoopbackServer closed(false);  // bound, not listening: every connect is refused
    conn = NewConnection("127.0.0.1", closed.Port(), &reports);
    PumpFor(600);
    EXPECT_FALSE(reports.Has(ConnState::Connected));
    EXPECT_EQ(conn->SessionUp.load(), 0);
    // One report per 50 ms slice: about 12, never hundreds.
    const int slices = reports.Count(ConnState::Connecting);
    EXPECT_GE(slices, 6);
    EXPECT_LE(slices, 16);
    EXPECT_EQ(reports.Count(ConnState::Disconnected), 0);
    for (size_t i = 0; i < reports.list.size(); ++i)
        EXPECT_EQ(Bars(reports.list[i].text, QStringLiteral("Connection to the device |")), int(i) + 1);
}

TEST_F(ConnDeviceTest, PacketsQueuedWhileConnecting) {
    TConnDevice::Timing.ConnectSliceMs = 50;
    LoopbackServer server(false);
    conn = NewConnection("127.0.0.1", server.Port(), &reports);
    ASSERT_TRUE(PumpUntil([&] { return reports.Has(ConnState::Connecting); }, 2000));

    RequestPacket dropped = RequestPacket::PollStatus();
    ASSERT_TRUE(dropped.Scramble());
    EXPECT_EQ(conn->SendIfConnected(dropped), 0);
    EXPECT_EQ(conn->SendPacket(nullptr, 0), 0);

    RequestPacket kept = RequestPacket::KeepAlive();
    ASSERT_TRUE(kept.Scramble());
    EXPECT_EQ(conn->SendPacket(kept), 24);
    EXPECT_EQ(conn->SendPacket(nullptr, 0), 1);
    EXPECT_EQ(conn->SendIfConnected(nullptr, 0), 1);
    PumpFor(150);
    EXPECT_EQ(conn->SendPacket(nullptr, 0), 1) << "kept until the socket is up";

    server.Listen();
    ASSERT_TRUE(WaitConnected());
    ASSERT_TRUE(PumpUntil([&] { return server.TotalReceived() >= 24; }, 2000));
    PumpFor(100);
    EXPECT_EQ(server.Received(0), std::vector<uint8_t>(kept.Data(), kept.Data() + 24));
    EXPECT_EQ(conn->SendPacket(nullptr, 0), 0);
}

TEST_F(ConnDeviceTest, ForcedReconnectClearsRingAndQueueSilently) {
    TConnDevice::Timing.CycleSleepMs = 300;  // a queued packet waits a whole cycle
    LoopbackServer server;
    conn = NewConnection("127.0.0.1", server.Port(), &reports);
    ASSERT_TRUE(WaitConnected());
    ASSERT_TRUE(PumpUntil([&] { return server.Accepted() == 1; }, 2000));

    server.Send(0, std::vector<uint8_t>(100, 0xAB));
    ASSERT_TRUE(PumpUntil([&] { return conn->ReadReceived(nullptr, 0) == 100; }, 2000));
    const auto p1 = NumberedPacket(1), p2 = NumberedPacket(2);
    conn->SendPacket(p1.data(), 24);
    conn->SendPacket(p2.data(), 24);
    ASSERT_TRUE(PumpUntil([&] { return server.TotalReceived() == 24; }, 2000));
    EXPECT_EQ(conn->SendPacket(nullptr, 0), 1);

    const size_t before = reports.list.size();
    ASSERT_TRUE(ForceReconnectAndWait(*conn));
    EXPECT_EQ(conn->ReadReceived(nullptr, 0), 0);
    EXPECT_EQ(conn->SendPacket(nullptr, 0), 0);
    ASSERT_TRUE(PumpUntil([&] { return server.Accepted() == 2 && conn->SessionUp; }, 3000));
    PumpFor(400);
    EXPECT_EQ(server.Received(0), p1);
    EXPECT_TRUE(server.Received(1).empty()) << "the second packet went with the queue";
    EXPECT_EQ(reports.list.size(), before) << "a forced reconnect is silent";

    // Asked to, the next forced reconnect reports like the first pass.
    conn->ReportReconnect = 1;
    ASSERT_TRUE(ForceReconnectAndWait(*conn));
    ASSERT_TRUE(PumpUntil([&] { return reports.Count(ConnState::Connected) == 2; }, 3000));
    ASSERT_GT(reports.list.size(), before + 1);
    EXPECT_EQ(reports.list[before].state, ConnState::Disconnected);
    EXPECT_EQ(reports.Count(ConnState::Connected), 2);
}

TEST(ConnDevicePacing, PauseDoublesUpToTheLongest) {
    const TConnDevice::Timings saved = TConnDevice::Timing;
    TConnDevice::Timing.RepeatPauseFirstMs = 1000;
    TConnDevice::Timing.RepeatPauseMaxMs = 8000;
    const std::pair<int, int> cases[] = {{1, 0}, {2, 1000}, {3, 2000}, {4, 4000}, {5, 8000}, {6, 8000}, {1000, 8000}};
    for (const auto& [n, pause] : cases) EXPECT_EQ(TConnDevice::RepeatPauseMs(n), pause) << n;
    TConnDevice::Timing = saved;
}

TEST_F(ConnDeviceTest, RepeatedForcedReconnectsArePacedUntilAGoodReply) {
    TConnDevice::Timing.RepeatPauseFirstMs = 400;
    TConnDevice::Timing.RepeatPauseMaxMs = 800;
    LoopbackServer server;
    conn = NewConnection("127.0.0.1", server.Port(), &reports);
    ASSERT_TRUE(WaitConnected());
    ASSERT_TRUE(PumpUntil([&] { return server.Accepted() == 1; }, 2000));

    // The first of a row: a new pass at once.
    ASSERT_TRUE(ForceReconnectAndWait(*conn));
    ASSERT_TRUE(PumpUntil([&] { return server.Accepted() == 2 && conn->SessionUp; }, 3000));
    EXPECT_EQ(conn->PacedReconnectsInARow(), 1);

    // The second waits its pause with the device left alone.
    const auto forced = steady_clock::now();
    ForceReconnectAndWait(*conn);
    ASSERT_TRUE(PumpUntil([&] { return server.Accepted() == 3 && conn->SessionUp; }, 5000));
    EXPECT_GE(steady_clock::now() - forced, milliseconds(400));
    EXPECT_EQ(conn->PacedReconnectsInARow(), 2);

    // A good reply starts the row again.
    conn->ReplyTaken();
    EXPECT_EQ(conn->PacedReconnectsInARow(), 0);
    ASSERT_TRUE(ForceReconnectAndWait(*conn));
    ASSERT_TRUE(PumpUntil([&] { return server.Accepted() == 4 && conn->SessionUp; }, 3000));
    EXPECT_EQ(conn->PacedReconnectsInARow(), 1);
}

TEST_F(ConnDeviceTest, ManyFailedReceivesKeepRingAndQueue) {
    TConnDevice::Timing.CycleSleepMs = 10;
    TConnDevice::Timing.FailurePauseMs = 200;
    LoopbackServer server;
    conn = NewConnection("127.0.0.1", server.Port(), &reports);
    ASSERT_TRUE(WaitConnected());
    ASSERT_TRUE(PumpUntil([&] { return server.Accepted() == 1; }, 2000));

    std::vector<uint8_t> unread(100);
    for (int i = 0; i < 100; ++i) unread[i] = static_cast<uint8_t>(i);
    server.Send(0, unread);
    ASSERT_TRUE(PumpUntil([&] { return conn->ReadReceived(nullptr, 0) == 100; }, 2000));

    std::vector<uint8_t> all;
    for (int i = 0; i < 80; ++i) {  // more than go out during the 41 failing cycles
        auto p = NumberedPacket(i);
        conn->SendPacket(p.data(), 24);
        all.insert(all.end(), p.begin(), p.end());
    }
    server.ShutdownWrite(0);  // the client's receives now fail; its sends still arrive
    ASSERT_TRUE(PumpUntil([&] { return server.TotalReceived() == all.size(); }, 15000));
    EXPECT_EQ(server.Accepted(), 2) << "more than 40 failed receives make a new connection";
    std::vector<uint8_t> got = server.Received(0);
    const auto second = server.Received(1);
    EXPECT_FALSE(second.empty()) << "the queue survived the reconnect";
    got.insert(got.end(), second.begin(), second.end());
    EXPECT_EQ(got, all);

    std::vector<uint8_t> ring(200);
    EXPECT_EQ(conn->ReadReceived(ring.data(), 200), 100);
    ring.resize(100);
    EXPECT_EQ(ring, unread);
    // Same pass: its reports go on.
    EXPECT_EQ(reports.Count(ConnState::Connected), 2);
    EXPECT_EQ(reports.Count(ConnState::Disconnected), 1);
}

TEST_F(ConnDeviceTest, PacketForADroppedConnectionNeverGoesOnTheNext) {
    // The connection fails and comes back in the same pass; the owner keeps
    // sending "if connected" all the while, as the keep-alive and the status
    // poller do. What it queued for the first connection must not reach the
    // second, where it would be taken as a request of the new session.
    TConnDevice::Timing.CycleSleepMs = 10;
    TConnDevice::Timing.MaxReceiveFailures = 3;
    TConnDevice::Timing.FailurePauseMs = 400;  // "up" all through it, before the drop
    LoopbackServer server;
    conn = NewConnection("127.0.0.1", server.Port(), &reports);
    ASSERT_TRUE(WaitConnected());
    ASSERT_TRUE(PumpUntil([&] { return server.Accepted() == 1; }, 2000));

    server.ShutdownWrite(0);  // the client's receives now fail
    // By packet number: the generation it was queued for, when the one
    // before and after the call agree (-1 otherwise, or when not queued).
    std::vector<int> queuedFor;
    while (server.Accepted() < 2) {
        ASSERT_LT(queuedFor.size(), 2000u) << "no second connection";
        const auto p = NumberedPacket(int(queuedFor.size()));
        const int before = conn->ConnectGeneration.load();
        const int queued = conn->SendIfConnected(p.data(), 24);
        const int after = conn->ConnectGeneration.load();
        queuedFor.push_back(queued > 0 && before == after ? before : -1);
        ProcessSynchronizeCalls();  // the Disconnected report
        std::this_thread::sleep_for(milliseconds(5));
    }
    ASSERT_GE(std::count(queuedFor.begin(), queuedFor.end(), 1), 10) << "nothing was queued for the first connection";
    PumpFor(400);  // what is left in the queue would go out now
    const std::vector<uint8_t> second = server.Received(1);
    ASSERT_EQ(second.size() % 24, 0u);
    for (size_t at = 0; at < second.size(); at += 24) {
        const int n = second[at] | second[at + 1] << 8;
        ASSERT_LT(n, int(queuedFor.size()));
        EXPECT_NE(queuedFor[size_t(n)], 1) << "packet " << n << " was queued for the first connection";
    }
}

TEST_F(ConnDeviceTest, TrackedPacketMarksWhatArrivedBeforeIt) {
    LoopbackServer server;
    conn = NewConnection("127.0.0.1", server.Port(), &reports);
    ASSERT_TRUE(WaitConnected());
    ASSERT_TRUE(PumpUntil([&] { return server.Accepted() == 1; }, 2000));
    server.Send(0, std::vector<uint8_t>(100, 0x11));  // stale: before the request
    ASSERT_TRUE(PumpUntil([&] { return conn->ReadReceived(nullptr, 0) == 100; }, 2000));
    uint8_t first[10];
    ASSERT_EQ(conn->ReadReceived(first, 10), 10);  // some of it read already

    const auto p = NumberedPacket(1);
    const uint64_t ticket = conn->SendTracked(p.data(), 24);
    ASSERT_NE(ticket, 0u);
    EXPECT_EQ(conn->SendTracked(p.data(), 0), 0u) << "nothing queued, no ticket";
    ASSERT_TRUE(PumpUntil([&] { return conn->LastSent().Ticket == ticket; }, 2000));
    const TConnDevice::SentMark mark = conn->LastSent();
    EXPECT_EQ(mark.Generation, conn->ConnectGeneration.load());
    EXPECT_EQ(mark.ReceivedBefore, 100u);
    EXPECT_FALSE(conn->DroppedUnsent(ticket));

    const std::vector<uint8_t> fresh(50, 0x22);
    server.Send(0, fresh);
    ASSERT_TRUE(PumpUntil([&] { return conn->ReadReceived(nullptr, 0) == 140; }, 2000));
    EXPECT_EQ(conn->DiscardReceivedBefore(mark.ReceivedBefore), 90);
    EXPECT_EQ(conn->DiscardReceivedBefore(mark.ReceivedBefore), 0);
    std::vector<uint8_t> rest(100);
    rest.resize(size_t(conn->ReadReceived(rest.data(), 100)));
    EXPECT_EQ(rest, fresh);

    // A packet still queued when a new pass starts is thrown away unsent. A
    // connection of slow cycles keeps it queued; its timings are set before
    // its thread starts, never while one reads them.
    delete std::exchange(conn, nullptr);
    TConnDevice::Timing.CycleSleepMs = 500;
    conn = NewConnection("127.0.0.1", server.Port(), &reports);
    ASSERT_TRUE(WaitConnected());
    const uint64_t later = conn->SendTracked(p.data(), 24);
    const uint64_t dropped = conn->SendTracked(p.data(), 24);
    EXPECT_EQ(dropped, later + 1);
    ASSERT_TRUE(ForceReconnectAndWait(*conn));
    EXPECT_TRUE(conn->DroppedUnsent(dropped));
}

TEST_F(ConnDeviceTest, LinkLossIsSeenAtTheFirstFailedReceive) {
    // Giving up takes 50 turns of at least 10 ms each, and then only a short
    // pause: a loss marked at the end would come too late, and with the
    // session already down.
    TConnDevice::Timing.CycleSleepMs = 10;
    TConnDevice::Timing.MaxReceiveFailures = 50;
    TConnDevice::Timing.FailurePauseMs = 20;
    LoopbackServer server;
    conn = NewConnection("127.0.0.1", server.Port(), &reports);
    EXPECT_GT(conn->MsWithoutLink(), 0) << "not connected yet";
    ASSERT_TRUE(WaitConnected());
    EXPECT_EQ(conn->MsWithoutLink(), 0);
    EXPECT_EQ(conn->ReportingStates.load(), 1);

    // The peer closes: lost at once, while the socket still lingers (the
    // session stays up for 50 turns; a loss marked only when it goes would
    // be seen with the session down). The wait's limit is for a loaded
    // machine only.
    server.ShutdownWrite(0);
    ASSERT_TRUE(PumpUntil([&] { return conn->MsWithoutLink() > 0; }, 3000));
    EXPECT_EQ(conn->SessionUp.load(), 1);
    // The Connected report too: the wait below serves no report.
    ASSERT_TRUE(PumpUntil([&] { return server.Accepted() == 2 && reports.Count(ConnState::Connected) == 2; }, 3000));
    EXPECT_EQ(conn->MsWithoutLink(), 0);

    // After a forced reconnect the passes are silent.
    ASSERT_TRUE(ForceReconnectAndWait(*conn));
    EXPECT_EQ(conn->ReportingStates.load(), 0);
}

TEST_F(ConnDeviceTest, SendCutShortStartsANewConnection) {
    TConnDevice::Timing.SendLimitSeconds = 1;
    net::SendAllTiming.WritableWaitMs = 50;
    LoopbackServer server;
    conn = NewConnection("127.0.0.1", server.Port(), &reports);
    ASSERT_TRUE(WaitConnected());
    ASSERT_TRUE(PumpUntil([&] { return server.Accepted() == 1; }, 2000));
    server.SetServing(false);  // nobody reads: the big packet cannot go out whole

    auto big = RequestPacket::PutFile("~/SYS/System.Cmd", std::vector<uint8_t>(16 << 20, 'x'));
    ASSERT_TRUE(big && big->Scramble());
    conn->SendPacket(*big);
    const auto p = NumberedPacket(7);
    conn->SendPacket(p.data(), 24);
    ASSERT_TRUE(PumpUntil([&] { return reports.Count(ConnState::Connected) == 2; }, 5000))
        << "half a packet on the wire: the stream is dropped, not carried on";
    server.SetServing(true);
    ASSERT_TRUE(PumpUntil([&] { return server.Received(1).size() == 24; }, 3000));
    EXPECT_EQ(server.Received(1), p) << "the next packet starts a clean stream";
    EXPECT_LT(server.Received(0).size(), big->Size());
}

TEST_F(ConnDeviceTest, RingKeepsOrderAcrossItsEnd) {
    LoopbackServer server;
    conn = NewConnection("127.0.0.1", server.Port(), &reports);
    ASSERT_TRUE(WaitConnected());
    ASSERT_TRUE(PumpUntil([&] { return server.Accepted() == 1; }, 2000));
    std::vector<uint8_t> sent(300000);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
    std::thread writer([&] {
        for (size_t at = 0; at < sent.size(); at += 50000)
            server.Send(0, std::vector<uint8_t>(sent.begin() + at, sent.begin() + std::min(sent.size(), at + 50000)));
    });
    std::vector<uint8_t> got;
    int step = 1;
    ASSERT_TRUE(PumpUntil(
        [&] {
            EXPECT_LE(conn->ReadReceived(nullptr, 0), TConnDevice::kRingSize);
            uint8_t peek[7];
            int peeked = conn->PeekReceived(peek, 7);
            std::vector<uint8_t> buf(step * 997 % 40000 + 1);
            int n = conn->ReadReceived(buf.data(), static_cast<int>(buf.size()));
            EXPECT_GE(n, std::min(peeked, 7)) << "peeking takes nothing";
            for (int i = 0; i < std::min(n, peeked); ++i) EXPECT_EQ(peek[i], buf[i]);
            got.insert(got.end(), buf.begin(), buf.begin() + n);
            ++step;
            return got.size() >= sent.size();
        },
        10000));
    writer.join();
    EXPECT_EQ(got, sent);
}

TEST_F(ConnDeviceTest, DestroyedInAConnectSliceReturnsQuickly) {
    struct Case {
        const char* name;
        bool pending;
    } cases[] = {{"refused", false}, {"pending", true}};
    int retries = 0;
    for (int i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        reports.list.clear();
        // Pending: a listener (backlog 1) whose accept queue is full drops new
        // SYNs; its queue is filled one connection at a time, so that no
        // half-open connection makes it answer with a SYN cookie instead.
        LoopbackServer server(c.pending, 1);
        server.SetServing(false);
        std::vector<int> fillers;
        if (c.pending) {
            uint32_t lo = 0;
            net::ParseIPv4("127.0.0.1", &lo);
            // Until a probe's connect stays pending (a busy machine may finish
            // a handshake late, and a probe answered meanwhile fills the queue).
            bool full = false;
            for (int k = 0; k < 20 && !full; ++k) {
                int f = net::CreateTcpSocket();
                net::SetBlocking(f, false);
                net::StartConnect(f, lo, server.Port());
                net::Readiness r;
                full = k >= 2 && net::WaitReady(f, false, true, 100, &r) == 0;
                if (k < 2) net::WaitReady(f, false, true, 2000, &r);
                fillers.push_back(f);
            }
            ASSERT_TRUE(full) << "no pending connect on this machine";
        }
        conn = NewConnection("127.0.0.1", server.Port(), &reports);
        ASSERT_TRUE(PumpUntil([&] { return reports.Has(ConnState::Connecting); }, 2000)) << c.name;
        PumpFor(100);
        if (c.pending && reports.Has(ConnState::Connected) && ++retries < 5) {
            // A loaded machine let a handshake through after all; try again.
            delete std::exchange(conn, nullptr);
            for (int f : fillers) net::CloseSocket(f);
            --i;
            continue;
        }
        EXPECT_FALSE(reports.Has(ConnState::Connected)) << c.name;
        const size_t before = reports.list.size();
        auto t0 = steady_clock::now();
        delete std::exchange(conn, nullptr);
        EXPECT_LT(steady_clock::now() - t0, milliseconds(600)) << c.name;
        ASSERT_EQ(reports.list.size(), before + 1) << c.name;
        EXPECT_EQ(reports.list.back().state, ConnState::Disconnected) << c.name;
        for (int f : fillers) net::CloseSocket(f);
    }
}

// The name service's answers, by name, as the system's resolver gives them.
int AnsweringLookup(const std::string& name, uint32_t*, int* sysErr) {
    if (name == "refused.example") {
        *sysErr = ECONNREFUSED;
        return EAI_SYSTEM;
    }
    return name == "busy.example" ? EAI_AGAIN : EAI_NONAME;
}

// The box says which name failed and why, in the interface's language (the
// system's own text follows its locale); once the thread has ended the
// status line keeps that line, as after a proxy failure.
TEST_F(ConnDeviceTest, NameThatDoesNotResolve) {
    const ScopedLookupBackend resolver(&AnsweringLookup);
    std::vector<Box> boxes;
    SetNotifier([&](const QString& caption, const QString& text, BoxIcon icon) { boxes.push_back({caption, text, icon}); });
    struct Case {
        const char* host;
        bool russian;
        const char* caption;
        const char* text;
    };
    const Case cases[] = {
        {"nosuchhost.invalid", false, "DNS error!",
         "The address of \"nosuchhost.invalid\" could not be found: Name or service not known."},
        {"nosuchhost.invalid", true, "Ошибка DNS!",
         "Не удалось найти адрес \"nosuchhost.invalid\": Имя или служба неизвестны."},
        {"busy.example", true, "Ошибка DNS!",
         "Не удалось найти адрес \"busy.example\": Временная ошибка в разрешении имён."},
        {"refused.example", true, "Ошибка DNS!", "Не удалось найти адрес \"refused.example\": В соединении отказано."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + std::string(c.russian ? " ru" : " en"));
        RussianUi = c.russian;
        boxes.clear();
        reports.list.clear();
        conn = NewConnection(QString::fromLatin1(c.host), 80, &reports);
        ASSERT_TRUE(PumpUntil([&] { return conn->Finished() && boxes.size() == 1 && reports.list.size() == 2; }, 10000));
        EXPECT_EQ(boxes[0].caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.text));
        EXPECT_EQ(boxes[0].icon, BoxIcon::Error);
        EXPECT_EQ(reports.list[0].state, ConnState::Disconnected);
        EXPECT_EQ(reports.list[1].state, ConnState::Connecting);
        EXPECT_EQ(reports.list[1].text, QString::fromUtf8(c.text));
        delete std::exchange(conn, nullptr);
        EXPECT_EQ(reports.list.size(), 2u);
    }
    RussianUi = false;
}

TEST_F(ConnDeviceTest, DestroyedDuringASlowNameLookupReturnsAtOnce) {
    std::vector<Box> boxes;
    SetNotifier([&](const QString& caption, const QString& text, BoxIcon icon) { boxes.push_back({caption, text, icon}); });
    SlowResolver slow;
    conn = NewConnection("device.example", 80, &reports);
    ASSERT_TRUE(PumpUntil([&] { return SlowResolver::Running() == 1; }, 2000));
    const auto t0 = steady_clock::now();
    delete std::exchange(conn, nullptr);
    EXPECT_LT(steady_clock::now() - t0, milliseconds(1000)) << "the window would freeze for the DNS time-out";
    ASSERT_EQ(reports.list.size(), 1u);
    EXPECT_EQ(reports.list[0].state, ConnState::Disconnected);
    PumpFor(50);
    EXPECT_TRUE(boxes.empty()) << "giving up on a lookup is no DNS error";
}

TEST_F(ConnDeviceTest, AddressFormsAndPortBits) {
    LoopbackServer server;
    // An address the parser takes (hex, two parts) and the port's low 16 bits.
    conn = NewConnection("0x7f.1", server.Port() + 0x10000, &reports);
    ASSERT_TRUE(WaitConnected());
    delete std::exchange(conn, nullptr);
    reports.list.clear();
    conn = NewConnection("localhost", server.Port(), &reports);  // by lookup
    ASSERT_TRUE(WaitConnected());
    EXPECT_TRUE(PumpUntil([&] { return server.Accepted() == 2; }, 2000));
}
