// The archive lister against the simulated device: what it asks for and in
// which order, the poll period, the listings merged into the tree picture,
// a channel change, recovery from refused and stalled replies, and stopping
// it while a reply is on its way.
#include "audio/archive_lister.h"
#include "devicelink/conn_device.h"
#include "pump.h"
#include "sim_process.h"
#include "test_files.h"
#include "tree_dump.h"

#include <QElapsedTimer>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

using ostrel::TConnDevice;
using ostrel::TpAStream;

namespace {

constexpr int kPollDisk = 3, kListDir = 5, kArchiveDepth = 11;

class ListerSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedConn_ = TConnDevice::Timing;
        savedReader_ = ostrel::ReplyReader::Timing;
        savedLister_ = TpAStream::Timing;
        TConnDevice::Timing.ConnectSliceMs = 100;
        ostrel::ReplyReader::Timing.ReconnectStepMs = 20;

        ASSERT_TRUE(root_.isValid());
        const QString r = root_.path();
        WriteFile(r + "/ARC/3/CONFIG.INI", "[archive]\r\nstorage_time=45\r\n");
        WriteFile(r + "/ARC/5/CONFIG.INI", "[archive]\r\nstorage_time=7\r\n");
        WriteFile(r + "/REC/3/ARCLIST.XML", "<a/>");
        WriteFile(r + "/REC/3/notes.txt", "notes");
        WriteFile(r + "/REC/3/2024/10.mp3", QByteArray(1234, 'a'));
        WriteFile(r + "/REC/3/2024/9.mp3", "b");
        WriteFile(r + "/REC/3/2024/ARCLIST.XML", "<a/>");
        WriteFile(r + "/REC/3/2024/Утро 08-00.ogg", "c");
        WriteFile(r + "/REC/3/2023/12/31/23-00.aac", "d");
        WriteFile(r + "/REC/5/2025/01/x.mp3", "e");
    }
    void TearDown() override {
        delete std::exchange(lister, nullptr);
        delete std::exchange(conn, nullptr);
        if (sim) sim->Stop();
        TConnDevice::Timing = savedConn_;
        ostrel::ReplyReader::Timing = savedReader_;
        TpAStream::Timing = savedLister_;
    }

    void StartSim(const QStringList& extraArgs = {}) {
        SimProcess::Options o;
        o.root = root_.path();
        o.extraArgs = extraArgs;
        sim = std::make_unique<SimProcess>(o);
        ASSERT_TRUE(sim->Start()) << sim->ErrorOutput().toStdString();
        conn = new TConnDevice(true);
        SetField(conn->Device.Host, QStringLiteral("127.0.0.1"));
        conn->Device.HttpPort = sim->Port();
        conn->Device.Flags = DeviceRecord::FlagDirectConnection;
        conn->Start();
        ASSERT_TRUE(PumpUntil([&] { return conn->SessionUp.load() != 0; }, 5000));
    }

    void StartLister() {
        ostrel::ArchiveListerHooks h;
        h.DiskUsageShown = [this](const ostrel::DiskUsage& u) { disk = u; ++diskReports; };
        h.ArchiveDepthsShown = [this](const std::array<int32_t, 8>& d) { days = d; ++depthReports; };
        h.TreeRebuilt = [this](const ostrel::ArchiveTreeNode& root) {
            tree = TreeText(root);
            ++trees;
        };
        lister = new TpAStream(*conn, std::move(h));
    }

    struct Request {
        int cmd;
        QString name;
        int len;
        QJsonObject entry;
    };
    std::vector<Request> Requests() const {
        std::vector<Request> out;
        for (const QJsonObject& o : sim->Requests())
            out.push_back({o["cmd"].toInt(), o["name"].toString(), o["len"].toInt(), o});
        return out;
    }
    bool WaitTree(int count, int ms = 5000) { return PumpUntil([&] { return trees >= count; }, ms); }

    QTemporaryDir root_;
    std::unique_ptr<SimProcess> sim;
    TConnDevice* conn = nullptr;
    TpAStream* lister = nullptr;
    std::string tree;
    int trees = 0;
    ostrel::DiskUsage disk;
    int diskReports = 0;
    std::array<int32_t, 8> days{};
    int depthReports = 0;

private:
    TConnDevice::Timings savedConn_;
    ostrel::ReplyReader::Timings savedReader_;
    TpAStream::Timings savedLister_;
};

TEST_F(ListerSimTest, ListsTheChannelFolderByFolderAndPollsDiskAndDepths) {
    StartSim();
    StartLister();
    // The first idle turn sends the poll pair.
    ASSERT_TRUE(PumpUntil([&] { return diskReports >= 1 && depthReports >= 1; }, 5000));
    EXPECT_EQ(days[2], 45);
    EXPECT_EQ(days[4], 7);
    EXPECT_GT(disk.TotalKiB, 0);
    EXPECT_TRUE(lister->DiskKnown());
    EXPECT_EQ(lister->DiskTotal, disk.TotalKiB);

    lister->RequestDirList(3);
    ASSERT_TRUE(WaitTree(1));
    EXPECT_EQ(tree,
              "[/]+\n"
              "  [2023]\n"
              "  [2024]\n"
              "  ARCLIST.XML\n"
              "  notes.txt\n");
    // The listing first, then the poll pair again at the next idle turn.
    ASSERT_TRUE(sim->WaitForLog(
        [](const QList<QJsonObject>& log) { return SimProcess::RequestCount(log, kArchiveDepth) >= 2; }, 3000));
    std::vector<Request> r = Requests();
    size_t at = 0;
    while (at < r.size() && r[at].cmd != kListDir) ++at;
    ASSERT_LT(at + 2, r.size());
    EXPECT_EQ(r[at].name, QStringLiteral("~/REC/3"));
    EXPECT_EQ(r[at].len, 280);
    EXPECT_EQ(r[at + 1].cmd, kPollDisk);
    EXPECT_EQ(r[at + 1].len, 24);
    EXPECT_EQ(r[at + 2].cmd, kArchiveDepth);
    EXPECT_EQ(r[at + 2].len, 24);
    for (const Request& q : r) EXPECT_EQ(q.entry["check"].toString(), QStringLiteral("ok"));

    // A folder clicked in the tree: listed below it, then shown open and selected.
    ASSERT_EQ(lister->SelectPath("/2024", true), ostrel::SelectKind::NeedsListing);
    lister->RequestDirList(3);
    ASSERT_TRUE(WaitTree(2));
    EXPECT_EQ(tree,
              "[/]+\n"
              "  [2023]\n"
              "  [2024]+*\n"
              "    10.mp3\n"
              "    9.mp3\n"
              "    Утро 08-00.ogg\n"
              "  ARCLIST.XML\n"
              "  notes.txt\n");
    auto listed = [&](const QString& path) {
        bool found = false;
        for (const Request& q : Requests()) found |= q.cmd == kListDir && q.name == path && q.len == 280;
        return found;
    };
    EXPECT_TRUE(listed(QStringLiteral("~/REC/3/2024")));
    EXPECT_EQ(lister->Tree.Dir("2024")->File("10.mp3")->Size, 1234u);
    EXPECT_EQ(lister->SelectPath("/2024/9.mp3", false), ostrel::SelectKind::AudioFile);
    EXPECT_EQ(lister->PlayList(), (std::vector<std::string>{"10.mp3", "9.mp3", "Утро 08-00.ogg"}));

    // Another channel starts afresh at its root.
    lister->RequestDirList(5);
    ASSERT_TRUE(WaitTree(3));
    EXPECT_EQ(tree, "[/]+\n  [2025]\n");
    EXPECT_TRUE(lister->PlayList().empty());
    EXPECT_TRUE(listed(QStringLiteral("~/REC/5")));
    EXPECT_EQ(lister->ReconnectsForced(), 0);
}

TEST_F(ListerSimTest, SameTreeWhicheverOrderTheDeviceListsIn) {
    StartSim();
    StartLister();
    lister->RequestDirList(3);
    ASSERT_TRUE(WaitTree(1));
    const std::string byName = tree;
    ASSERT_TRUE(sim->Control(QStringLiteral("fault listdir-dirs-first on")));
    lister->RequestDirList(3);
    ASSERT_TRUE(WaitTree(2));
    EXPECT_EQ(tree, byName);
    // Listed twice: still one record per name.
    EXPECT_EQ(lister->Tree.Files.size(), 2u);
    EXPECT_EQ(lister->Tree.Dirs.size(), 2u);
}

TEST_F(ListerSimTest, PollsOncePerPeriod) {
    TpAStream::Timing.SecondMs = 20;  // a period of 30 "seconds" is 0.6 s
    StartSim();
    StartLister();
    ASSERT_TRUE(sim->WaitForLog(
        [](const QList<QJsonObject>& log) { return SimProcess::RequestCount(log, kArchiveDepth) >= 4; }, 8000));
    std::vector<double> at;
    for (const QJsonObject& o : sim->RequestsWith(kPollDisk)) at.push_back(o["t"].toDouble());
    for (size_t i = 1; i < at.size(); ++i) {
        EXPECT_GE(at[i] - at[i - 1], 500) << i;
        EXPECT_LE(at[i] - at[i - 1], 1500) << i;
    }
    // Each poll is the pair, the depth query right after the disk query.
    const std::vector<Request> r = Requests();
    for (size_t i = 0; i + 1 < r.size(); ++i)
        if (r[i].cmd == kPollDisk) { EXPECT_EQ(r[i + 1].cmd, kArchiveDepth) << i; }
}

// A reply the lister refuses (or that stops arriving) starts the connection
// afresh; the listing that was asked for is asked for again and arrives.
TEST_F(ListerSimTest, RecoversFromRefusedRepliesAndAsksAgain) {
    ostrel::ReplyReader::Timing.BodyTimeoutMs = 300;
    const char* faults[] = {"badcheck-next", "oversize-next", "garbage 20", "stall-body-next"};
    StartSim();
    StartLister();
    ASSERT_TRUE(PumpUntil([&] { return depthReports >= 1 && diskReports >= 1; }, 5000));
    int expectedTrees = 0;
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        const int reconnects = lister->ReconnectsForced();
        const int resent = lister->ListingsResent();
        ASSERT_TRUE(sim->Control(QStringLiteral("fault ") + fault));
        lister->RequestDirList(3);
        ASSERT_TRUE(WaitTree(++expectedTrees, 8000));
        EXPECT_GT(lister->ReconnectsForced(), reconnects);
        EXPECT_GT(lister->ListingsResent(), resent);
        EXPECT_NE(tree.find("[2024]"), std::string::npos);
    }
}

// What is no fault of the connection never restarts it: a reply that
// checks but is too short to hold a code is passed over (the poller takes
// the same reply), and a large listing on a slow link is waited for as long
// as its bytes keep coming.
TEST_F(ListerSimTest, NoReconnectWithoutAFault) {
    ostrel::ReplyReader::Timing.BodyTimeoutMs = 600;
    // About 13 KB of listing: two seconds on a link of 6500 bytes/s, three
    // times the limit, with a piece every 20 ms.
    for (int i = 0; i < 60; ++i)
        WriteFile(root_.path() + QStringLiteral("/REC/3/big/%1 %2.mp3").arg(i, 3, 10, QLatin1Char('0')).arg(QString(190, 'x')),
                  "r");
    StartSim();
    StartLister();
    ASSERT_TRUE(PumpUntil([&] { return depthReports >= 1 && diskReports >= 1; }, 5000));

    for (int length : {8, 9, 10, 11}) {
        SCOPED_TRACE(length);
        const int before = trees;
        ASSERT_TRUE(sim->Control(QStringLiteral("fault short-next %1").arg(length)));
        lister->RequestDirList(3);
        ASSERT_TRUE(WaitTree(before + 1, 5000));
        EXPECT_NE(tree.find("[2024]"), std::string::npos);
    }
    EXPECT_EQ(lister->ReconnectsForced(), 0);
    EXPECT_EQ(lister->ListingsResent(), 0);

    ASSERT_TRUE(sim->Control(QStringLiteral("fault slow 6500")));
    const int before = trees;
    ASSERT_EQ(lister->SelectPath("/big", true), ostrel::SelectKind::NeedsListing);
    lister->RequestDirList(3);
    ASSERT_TRUE(WaitTree(before + 1, 15000));
    ASSERT_NE(lister->Tree.Dir("big"), nullptr);
    EXPECT_EQ(lister->Tree.Dir("big")->Files.size(), 60u);
    EXPECT_EQ(lister->ReconnectsForced(), 0);
    EXPECT_EQ(lister->ListingsResent(), 0);
    EXPECT_EQ(sim->RequestCount(kListDir, QStringLiteral("~/REC/3/big")), 1);
}

TEST_F(ListerSimTest, StopsAtOnceWhileAReplyIsOnItsWay) {
    StartSim();
    StartLister();
    ASSERT_TRUE(PumpUntil([&] { return depthReports >= 1; }, 5000));
    ASSERT_TRUE(sim->Control(QStringLiteral("fault stall-body-next")));
    lister->RequestDirList(3);
    ASSERT_TRUE(sim->WaitForLog([&](const QList<QJsonObject>& log) {
        for (const QJsonObject& o : log)
            if (o["event"].toString() == QStringLiteral("fault") && o["fault"].toString() == "stall-body-next" &&
                !o.contains("set"))
                return true;
        return false;
    }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QElapsedTimer t;
    t.start();
    delete std::exchange(lister, nullptr);
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(trees, 0);
}

}  // namespace
