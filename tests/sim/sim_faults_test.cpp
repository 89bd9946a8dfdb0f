// Fault switches of the simulator as the readers meet them.
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include "sim_fixture.h"

namespace simtest {
namespace {

class SimFaults : public SimTest {
protected:
    Reply Ask(WireClient& c, uint32_t cmd) {
        Reply r;
        EXPECT_TRUE(c.Send(EncodeRequest(cmd)));
        EXPECT_TRUE(c.ReadReply(&r));
        return r;
    }
};

TEST_F(SimFaults, OneShotFaultsHitOnlyTheNextReply) {
    WireClient c;
    Connect(c);
    ASSERT_TRUE(sim_->Control("fault badcheck-next"));
    Reply r = Ask(c, kPollStatus);
    EXPECT_FALSE(r.checkOk);
    EXPECT_EQ(r.total, 728u);  // only the check is wrong
    EXPECT_TRUE(Ask(c, kPollStatus).checkOk);

    ASSERT_TRUE(sim_->Control("fault oversize-next"));
    ASSERT_TRUE(c.Send(EncodeRequest(kPollStatus)));
    std::string h;
    ASSERT_TRUE(c.ReadExact(8, &h));
    ASSERT_TRUE(DecodeReplyHeader(h, &r));  // a valid header that announces too much
    EXPECT_GE(r.total, 65536u);
    ASSERT_TRUE(sim_->Control("fault oversize-next 4096"));
    WireClient d;
    Connect(d);
    ASSERT_TRUE(d.Send(EncodeRequest(kPollDisk)));
    ASSERT_TRUE(d.ReadExact(8, &h));
    ASSERT_TRUE(DecodeReplyHeader(h, &r));
    EXPECT_EQ(r.total, 4096u);

    ASSERT_TRUE(sim_->Control("fault garbage 5"));
    WireClient e;
    Connect(e);
    ASSERT_TRUE(e.Send(EncodeRequest(kPollStatus)));
    std::string junk;
    ASSERT_TRUE(e.ReadExact(5, &junk));
    ASSERT_TRUE(e.ReadReply(&r));
    EXPECT_TRUE(r.checkOk);
    EXPECT_EQ(r.total, 728u);
    EXPECT_TRUE(Ask(e, kPollStatus).checkOk);

    int faults = 0;
    for (const QJsonObject& o : Events("fault")) faults += !o.contains("set");
    EXPECT_EQ(faults, 4);  // each applied fault is logged once
}

TEST_F(SimFaults, StallBodyNextSendsTheHeaderOnly) {
    WireClient c;
    Connect(c);
    ASSERT_TRUE(sim_->Control("fault stall-body-next on"));
    ASSERT_TRUE(c.Send(EncodeRequest(kPollConfig)));
    std::string h;
    ASSERT_TRUE(c.ReadExact(8, &h));
    Reply r;
    ASSERT_TRUE(DecodeReplyHeader(h, &r));
    EXPECT_EQ(r.total, 1336u);
    EXPECT_EQ(c.ReadFor(300), "");
    // Other connections are not affected.
    WireClient d;
    Connect(d);
    EXPECT_EQ(Ask(d, kPollStatus).total, 728u);
}

TEST_F(SimFaults, StallAndSlowAndSplitShapeTheLink) {
    WireClient c;
    Connect(c);
    ASSERT_TRUE(sim_->Control("fault stall on"));
    ASSERT_TRUE(c.Send(EncodeRequest(kPollStatus)));
    EXPECT_EQ(c.ReadFor(300), "");
    ASSERT_TRUE(sim_->Control("fault stall off"));
    Reply r;
    ASSERT_TRUE(c.ReadReply(&r));
    EXPECT_EQ(r.total, 728u);

    ASSERT_TRUE(sim_->Control("fault slow 2000"));
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(c.Send(EncodeRequest(kPollConfig)));
    ASSERT_TRUE(c.ReadReply(&r, 5000));
    EXPECT_TRUE(r.checkOk);
    EXPECT_GE(t.elapsed(), 400);  // 1336 bytes at 2000 B/s
    ASSERT_TRUE(sim_->Control("fault slow 0"));

    ASSERT_TRUE(sim_->Control("fault split on"));
    ASSERT_TRUE(c.Send(EncodeRequest(kPollDisk)));
    std::string first;
    ASSERT_TRUE(c.ReadExact(1, &first));
    // The rest trickles in: right after the first byte not all of it is there.
    const std::string soon = c.ReadFor(3);
    EXPECT_LT(soon.size(), 100u);
    std::string rest;
    ASSERT_TRUE(c.ReadExact(7 - std::min<size_t>(7, soon.size()), &rest));
    ASSERT_TRUE(sim_->Control("fault split off"));
}

TEST_F(SimFaults, RefuseAndCloseAfterActOnNewConnections) {
    ASSERT_TRUE(sim_->Control("fault refuse on"));
    WireClient a;
    Connect(a);
    EXPECT_TRUE(a.WaitClosed(1000));
    ASSERT_TRUE(sim_->Control("fault refuse off"));

    // Only the next connection.
    ASSERT_TRUE(sim_->Control("fault refuse-next"));
    WireClient once;
    Connect(once);
    EXPECT_TRUE(once.WaitClosed(1000));
    WireClient after;
    Connect(after);
    EXPECT_EQ(Ask(after, kPollStatus).total, 728u);

    ASSERT_TRUE(sim_->Control("fault close-after 30"));
    WireClient b;
    Connect(b);
    // The limit is taken when the connection is accepted.
    ASSERT_TRUE(sim_->WaitForLog([](const QList<QJsonObject>& log) { return !log.isEmpty() && log.back().value("event") == "accept"; },
                                 2000));
    ASSERT_TRUE(sim_->Control("fault close-after 0"));
    ASSERT_TRUE(b.Send(EncodeRequest(kPollStatus)));
    bool closed = false;
    const std::string got = b.ReadFor(1000, &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(got.size(), 30u);

    WireClient c;  // switched off again
    Connect(c);
    EXPECT_EQ(Ask(c, kPollStatus).total, 728u);
}

// Without its listening socket the device refuses new connects outright
// (no accept, nothing logged), while a connection already open goes on; it
// listens on the same port again when the fault is off.
TEST_F(SimFaults, UnlistenRefusesNewConnectsAndKeepsOpenOnes) {
    WireClient open;
    Connect(open);
    ASSERT_EQ(Ask(open, kPollStatus).total, 728u);  // accepted, not only queued
    ASSERT_TRUE(sim_->Control("fault unlisten on"));
    const qsizetype accepts = Events("accept").size();
    WireClient refused;
    EXPECT_FALSE(refused.Connect(sim_->Port()));
    EXPECT_EQ(Events("accept").size(), accepts);
    EXPECT_EQ(Ask(open, kPollStatus).total, 728u);
    ASSERT_TRUE(sim_->Control("fault unlisten off"));
    WireClient again;
    Connect(again);
    EXPECT_EQ(Ask(again, kPollStatus).total, 728u);
}

TEST_F(SimFaults, FaultsFromTheCommandLineAndBadNames) {
    sim_.reset();
    SimProcess::Options o;
    o.extraArgs = QStringList{"--fault", "refuse", "--fault", "close-after=10"};
    StartSim(o);
    WireClient a;
    Connect(a);
    EXPECT_TRUE(a.WaitClosed(1000));
    EXPECT_FALSE(sim_->Control("fault no-such-fault on"));
    EXPECT_FALSE(sim_->Control("fault slow fast"));
    EXPECT_TRUE(sim_->Control("fault refuse off"));
    WireClient b;
    Connect(b);
    ASSERT_TRUE(b.Send(EncodeRequest(kPollStatus)));
    bool closed = false;
    EXPECT_EQ(b.ReadFor(1000, &closed).size(), 10u);
    EXPECT_TRUE(closed);
}

TEST_F(SimFaults, DropAndQuitAndEndOfInput) {
    WireClient a;
    Connect(a);
    ASSERT_TRUE(sim_->Control("drop"));
    EXPECT_TRUE(a.WaitClosed(1000));
    EXPECT_TRUE(sim_->Control("quit"));
    EXPECT_TRUE(sim_->WaitForExit(2000));
    EXPECT_FALSE(sim_->Running());

    // End of stdin stops it too, so a dead parent never leaves it behind.
    ChildProcess p;
    QTemporaryDir root;
    ASSERT_TRUE(p.Start(SimProcess::BinaryPath(), {"--port", "0", "--root", root.path()})) << p.Error().toStdString();
    QByteArray line;
    ASSERT_TRUE(p.ReadLine(&line, 3000));
    EXPECT_TRUE(line.startsWith("PORT "));
    p.CloseInput();
    EXPECT_TRUE(p.WaitForExit(3000));
}

}  // namespace
}  // namespace simtest
