// The queued file loader against the device simulator: whole files with
// their progress, entries served as they were queued, failures that reach
// the callback as not loaded, quick destruction and recovery from a
// reconnect.
#include "devicelink/net_file_loader.h"

#include "devicelink/conn_device.h"
#include "devicelink/upload_finisher.h"
#include "syscall_faults.h"

#include "conn_test_util.h"
#include "loopback_server.h"
#include "sim_process.h"
#include "test_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>

using namespace ostrel;
using namespace devicelink_test;

namespace {

// What the callback saw of one finished request.
struct Seen {
    LoadedFile file;
    bool existed = false;
    QByteArray content;
    QFile::Permissions permissions;
    std::vector<std::pair<uint64_t, uint64_t>> progress;  // of this request
};

class LoaderSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        TConnDevice::Timing.MaxReceiveFailures = 3;
        TConnDevice::Timing.FailurePauseMs = 50;
        TConnDevice::Timing.ConnectSliceMs = 100;
        TNetFileLoader::Timing.QueuePollMs = 20;
        TNetFileLoader::Timing.IdleTimeoutMs = 3000;
        TNetFileLoader::Timing.ReconnectWaitMs = 3000;
        TUploadFinisher::Timing.ConnectWaitMs = 3000;
        TUploadFinisher::Timing.ReplyWaitMs = 5000;
        ASSERT_TRUE(sim.Start()) << sim.ErrorOutput().toStdString();
    }
    void TearDown() override {
        ReleaseLoader(loader);
        // Handed-over uploads end (and report) while the fixture lives.
        JoinSelfFreeingWorkers();
        TNetFileLoader::Timing = TNetFileLoader::Timings{};
        TUploadFinisher::Timing = TUploadFinisher::Timings{};
        sim.Stop();
    }

    // A suspended loader for the simulator; callbacks recorded.
    TNetFileLoader* Make(LoaderMode mode, const std::string& remote = {}, const QString& tempDir = {}) {
        auto* l = new TNetFileLoader(true);
        SetField(l->Device.Host, QStringLiteral("127.0.0.1"));
        l->Device.HttpPort = sim.Port();
        l->Device.Flags = DeviceRecord::FlagDirectConnection;
        l->TempPrefix = QStringLiteral("tst");
        l->TempDir = tempDir.isEmpty() ? dir.path() : tempDir;
        l->SetMode(mode);
        l->SetRemoteName(remote);
        l->OnLoadProgress = [this](uint64_t total, uint64_t remaining) {
            progress.emplace_back(total, remaining);
        };
        l->OnLoadedFile = [this](const LoadedFile& f) {
            Seen s;
            s.file = f;
            s.existed = !f.TempPath.isEmpty() && QFileInfo::exists(f.TempPath);
            if (s.existed) {
                QFile file(f.TempPath);
                if (file.open(QIODevice::ReadOnly)) s.content = file.readAll();
                s.permissions = file.permissions();
            }
            s.progress = std::exchange(progress, {});
            seen.push_back(std::move(s));
        };
        return l;
    }
    void WriteDeviceFile(const QString& rel, const QByteArray& bytes) { WriteFile(sim.Root() + "/" + rel, bytes); }
    QByteArray ReadDeviceFile(const QString& rel) const {
        QFile f(sim.Root() + "/" + rel);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool WaitSeen(size_t n, int ms = 10000) {
        return PumpUntil([&] { return seen.size() >= n; }, ms);
    }
    QStringList TempFiles() const { return QDir(dir.path()).entryList(QDir::Files); }
    // A local file to upload.
    QString LocalFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        WriteFile(path, bytes);
        return path;
    }
    // The reports of uploads to `remote`, in order.
    std::vector<LoadedFile> UploadsTo(const std::string& remote) const {
        std::vector<LoadedFile> out;
        for (const Seen& s : seen)
            if (s.file.Mode() == LoaderMode::Upload && s.file.Request.RemoteName == remote) out.push_back(s.file);
        return out;
    }
    bool WaitUploadReports(const std::string& remote, size_t n, int ms = 10000) {
        return PumpUntil([&] { return UploadsTo(remote).size() >= n; }, ms);
    }

    SavedTimings saved;
    SimProcess sim;
    QTemporaryDir dir;
    TNetFileLoader* loader = nullptr;
    std::vector<Seen> seen;
    std::vector<std::pair<uint64_t, uint64_t>> progress;
};

}  // namespace

TEST_F(LoaderSimTest, DownloadsWholeFilesWithProgressPerChunk) {
    struct Case {
        int size;
        std::vector<std::pair<uint64_t, uint64_t>> progress;
    };
    const std::vector<Case> cases = {
        {0, {{0, 0}}},
        {4096, {{4096, 0}}},
        {4097, {{4097, 1}, {4097, 0}}},
        {100000, {}},
    };
    loader = Make(LoaderMode::LoadConfig);  // nothing queued at start-up
    for (const Case& c : cases) {
        const QString rel = QStringLiteral("SYS/F%1.BIN").arg(c.size);
        WriteDeviceFile(rel, Pattern(c.size));
        loader->QueueDownload(LoaderMode::FetchFile, "~/" + rel.toStdString());
    }
    loader->Start();
    ASSERT_TRUE(WaitSeen(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Seen& s = seen[i];
        SCOPED_TRACE(c.size);
        EXPECT_EQ(s.file.Mode(), LoaderMode::FetchFile);
        EXPECT_TRUE(s.file.Loaded);
        EXPECT_EQ(s.file.Failure, TransferFailure::None);
        EXPECT_EQ(s.file.Size, uint64_t(c.size));
        EXPECT_TRUE(s.existed);
        EXPECT_EQ(s.content, Pattern(c.size));
        EXPECT_EQ(QFileInfo(s.file.TempPath).path(), dir.path());
        EXPECT_TRUE(QFileInfo(s.file.TempPath).fileName().startsWith("tst"));
        EXPECT_EQ(s.permissions & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                  QFile::Permissions());
        if (!c.progress.empty()) {
            EXPECT_EQ(s.progress, c.progress);
        } else {
            // At most one report per chunk (fewer while a backlog waits),
            // counting down, the last one complete.
            ASSERT_FALSE(s.progress.empty());
            EXPECT_LE(s.progress.size(), size_t((c.size + 4095) / 4096));
            for (size_t k = 1; k < s.progress.size(); ++k) EXPECT_LT(s.progress[k].second, s.progress[k - 1].second);
            EXPECT_EQ(s.progress.back(), std::make_pair(uint64_t(c.size), uint64_t(0)));
        }
    }
    // Each temporary file was deleted right after its callback.
    EXPECT_TRUE(PumpUntil([&] { return TempFiles().isEmpty(); }, 2000)) << TempFiles().join(' ').toStdString();
    EXPECT_EQ(loader->RemoteName(), "~/SYS/F100000.BIN");
}

// The creator's entries come first, then the start-up entry of the mode; a
// loader then polls its empty queue and sends nothing more.
TEST_F(LoaderSimTest, StartUpEntryFollowsTheQueuedOnes) {
    WriteDeviceFile("SYS/UPD/UPDATE.LOG", "log text\n");
    WriteDeviceFile("SYS/FIRST.TXT", "first");
    loader = Make(LoaderMode::ShowLog, "~/SYS/UPD/UPDATE.LOG");
    loader->QueuePath("~/SYS/FIRST.TXT");
    loader->Start();
    ASSERT_TRUE(WaitSeen(2));
    EXPECT_EQ(seen[0].file.Request.RemoteName, "~/SYS/FIRST.TXT");
    EXPECT_EQ(seen[0].content, "first");
    EXPECT_EQ(seen[1].file.Request.RemoteName, "~/SYS/UPD/UPDATE.LOG");
    EXPECT_EQ(seen[1].file.Mode(), LoaderMode::ShowLog);
    EXPECT_EQ(seen[1].content, "log text\n");
    PumpFor(300);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(sim.RequestCount(7), 2);
    EXPECT_EQ(loader->RequestsSent(), 2);
}

// Entries carry the mode, names and upload path of the moment they were
// queued; later changes of the loader's defaults never reach them.
TEST_F(LoaderSimTest, UploadEntryIsServedAsItWasQueued) {
    TNetFileLoader::Timing.IdleTimeoutMs = 1500;
    ASSERT_TRUE(sim.Control("fault ignore-get ~/SYS/HOLD.INI"));
    const QString a = dir.filePath("a.ini"), b = dir.filePath("b.ini"), c = dir.filePath("c.ini");
    const QByteArray aBytes("[telegram]\r\nenabled=1\r\n"), bBytes("b"), cBytes(QByteArray("[x]\r\nk=\0v\r\n", 11));
    for (auto [path, bytes] : {std::pair{a, aBytes}, std::pair{b, bBytes}, std::pair{c, cBytes}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    loader = Make(LoaderMode::LoadConfig);
    loader->Start();
    // The loader waits on a request the device ignores while the work is added.
    loader->QueueDownload(LoaderMode::FetchFile, "~/SYS/HOLD.INI");
    ASSERT_TRUE(PumpUntil([&] { return sim.RequestCount(7) == 1; }, 5000));
    loader->SetMode(LoaderMode::Upload);
    loader->SetUploadPath(a);
    loader->SetRemoteName("~/SYS/TG.INI");
    loader->QueueCurrent();
    loader->SetUploadPath(b);
    loader->SetRemoteName("~/SYS/OTHER.INI");
    loader->SetMode(LoaderMode::FetchFile);
    loader->QueueUpload(c, "~/ARC/2/CONFIG.INI");
    ASSERT_TRUE(WaitSeen(3));

    EXPECT_EQ(seen[0].file.Mode(), LoaderMode::FetchFile);
    EXPECT_FALSE(seen[0].file.Loaded);
    EXPECT_EQ(seen[0].file.Failure, TransferFailure::NoReply);

    EXPECT_EQ(seen[1].file.Mode(), LoaderMode::Upload);
    EXPECT_EQ(seen[1].file.Request.RemoteName, "~/SYS/TG.INI");
    EXPECT_TRUE(seen[1].file.Loaded);
    EXPECT_TRUE(seen[1].file.TempPath.isEmpty());
    EXPECT_EQ(ReadDeviceFile("SYS/TG.INI"), aBytes);

    EXPECT_EQ(seen[2].file.Mode(), LoaderMode::Upload);
    EXPECT_TRUE(seen[2].file.Loaded);
    EXPECT_EQ(ReadDeviceFile("ARC/2/CONFIG.INI"), cBytes);  // every byte, the NUL too

    // Uploaded files are deleted once read; the later default was never used.
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(c));
    EXPECT_TRUE(QFile::exists(b));
    EXPECT_FALSE(QFile::exists(sim.Root() + "/SYS/OTHER.INI"));
    EXPECT_EQ(sim.RequestCount(8), 2);
}

// Every failure reaches the callback as not loaded, with no file, and the
// loader goes on with the next entry.
TEST_F(LoaderSimTest, FailedRequestsReachTheCallbackAsNotLoaded) {
    TNetFileLoader::Timing.IdleTimeoutMs = 500;
    WriteDeviceFile("SYS/GOOD.INI", "[a]\r\nb=c\r\n");
    struct Case {
        const char* what;
        const char* control;  // sim control line before the request, or null
        LoaderMode mode;
        std::string remote;
        TransferFailure failure;
    };
    const std::vector<Case> cases = {
        {"reply with a bad check", "fault badcheck-next", LoaderMode::LoadConfig, "~/SYS/GOOD.INI",
         TransferFailure::BadCheck},
        {"garbage before the reply", "fault garbage 8", LoaderMode::ShowInViewer, "~/SYS/GOOD.INI",
         TransferFailure::BadCheck},
        {"no reply at all", "fault ignore-get ~/SYS/GOOD.INI", LoaderMode::ShowLog, "~/SYS/GOOD.INI",
         TransferFailure::NoReply},
        {"name beyond the name field", nullptr, LoaderMode::FetchFile, "~/" + std::string(300, 'n'),
         TransferFailure::BadName},
    };
    loader = Make(LoaderMode::LoadConfig);
    loader->Start();
    size_t expect = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.control) { ASSERT_TRUE(sim.Control(c.control)); }
        loader->QueueDownload(c.mode, c.remote);
        ASSERT_TRUE(WaitSeen(++expect));
        const Seen& s = seen.back();
        EXPECT_EQ(s.file.Mode(), c.mode);
        EXPECT_FALSE(s.file.Loaded);
        EXPECT_EQ(s.file.Failure, c.failure) << TransferFailureName(s.file.Failure);
        EXPECT_TRUE(s.file.TempPath.isEmpty());
        EXPECT_TRUE(TempFiles().isEmpty());
        // The next request is served cleanly.
        ASSERT_TRUE(sim.Control("fault ignore-get off"));
        loader->QueueDownload(LoaderMode::LoadConfig, "~/SYS/GOOD.INI");
        ASSERT_TRUE(WaitSeen(++expect));
        EXPECT_TRUE(seen.back().file.Loaded);
        EXPECT_EQ(seen.back().content, "[a]\r\nb=c\r\n");
    }
}

TEST_F(LoaderSimTest, UploadWithoutItsLocalFileSendsNothingAndEndsAtOnce) {
    // A device that stays silent would take the whole idle time.
    TNetFileLoader::Timing.IdleTimeoutMs = 30000;
    loader = Make(LoaderMode::LoadConfig);
    loader->Start();
    ASSERT_TRUE(PumpUntil([&] { return loader->Connected(); }, 5000));
    const int puts = sim.RequestCount(8);
    QElapsedTimer t;
    t.start();
    loader->QueueUpload(dir.filePath("missing.ini"), "~/SYS/NET.INI");
    ASSERT_TRUE(WaitSeen(1));
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(seen.back().file.Mode(), LoaderMode::Upload);
    EXPECT_FALSE(seen.back().file.Loaded);
    EXPECT_EQ(seen.back().file.Failure, TransferFailure::LocalFile);
    PumpFor(200);
    EXPECT_EQ(sim.RequestCount(8), puts);
}

// A temporary file that cannot be created: not loaded, and the next request
// still gets its own reply.
TEST_F(LoaderSimTest, TemporaryFileThatCannotBeCreatedIsNotLoaded) {
    WriteDeviceFile("SYS/GOOD.INI", QByteArray(5000, 'g'));
    loader = Make(LoaderMode::LoadConfig, {}, dir.filePath("no/such/folder"));
    loader->QueueDownload(LoaderMode::LoadConfig, "~/SYS/GOOD.INI");
    loader->QueueDownload(LoaderMode::LoadConfig, "~/SYS/GOOD.INI");
    loader->Start();
    ASSERT_TRUE(WaitSeen(2));
    for (const Seen& s : seen) {
        EXPECT_FALSE(s.file.Loaded);
        EXPECT_EQ(s.file.Failure, TransferFailure::LocalFile);
    }
    EXPECT_EQ(sim.RequestCount(7), 2);
}

// Destroying the loader in any wait ends it within about 100 ms, hands
// nothing to the callback and leaves no temporary file.
TEST_F(LoaderSimTest, DestructionDuringAWaitIsQuickAndLeavesNoFile) {
    struct Case {
        const char* what;
        const char* control;
        bool midFile;
    };
    const std::vector<Case> cases = {
        {"header wait", "fault ignore-get ~/REC/1/big.mp3", false},
        {"chunk wait", "fault file-rate 20000", true},
    };
    WriteDeviceFile("REC/1/big.mp3", Pattern(400000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(sim.Control(c.control));
        loader = Make(LoaderMode::ShowInViewer, "~/REC/1/big.mp3");
        loader->Start();
        if (c.midFile) {
            ASSERT_TRUE(PumpUntil([&] { return progress.size() >= 2; }, 5000));
            EXPECT_EQ(TempFiles().size(), 1);
        } else {
            ASSERT_TRUE(PumpUntil([&] { return loader->Busy() && sim.RequestCount(7) >= 1; }, 5000));
            PumpFor(150);
        }
        progress.clear();
        QElapsedTimer t;
        t.start();
        delete std::exchange(loader, nullptr);
        const qint64 ms = t.elapsed();
        EXPECT_LT(ms, 250) << "destruction took " << ms << " ms";
        EXPECT_TRUE(seen.empty());
        EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(' ').toStdString();
        // The owner's gauge goes back to 0.
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), std::make_pair(uint64_t(0), uint64_t(0)));
        ASSERT_TRUE(sim.Control("fault ignore-get off"));
        ASSERT_TRUE(sim.Control("fault file-rate 0"));
    }
}

// The connection is replaced while a request is outstanding: the request is
// sent again and the whole file arrives.
TEST_F(LoaderSimTest, ReconnectMidRequestRecovers) {
    struct Case {
        const char* what;
        const char* before;  // fault before the request
        const char* after;   // fault after the drop
    };
    const std::vector<Case> cases = {
        {"before the reply", "fault ignore-get ~/REC/2/a.mp3", "fault ignore-get off"},
        {"mid-file", "fault file-rate 200000", "fault file-rate 0"},
    };
    const QByteArray bytes = Pattern(300000);
    WriteDeviceFile("REC/2/a.mp3", bytes);
    loader = Make(LoaderMode::LoadConfig);
    loader->Start();
    size_t expect = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = sim.RequestCount(7);
        ASSERT_TRUE(sim.Control(c.before));
        progress.clear();
        loader->QueueDownload(LoaderMode::FetchFile, "~/REC/2/a.mp3");
        ASSERT_TRUE(PumpUntil([&] { return sim.RequestCount(7) == before + 1; }, 5000));
        if (std::string(c.what) == "mid-file") { ASSERT_TRUE(PumpUntil([&] { return progress.size() >= 3; }, 5000)); }
        ASSERT_TRUE(sim.Control("drop"));
        ASSERT_TRUE(sim.Control(c.after));
        ASSERT_TRUE(WaitSeen(++expect, 15000));
        const Seen& s = seen.back();
        EXPECT_TRUE(s.file.Loaded) << TransferFailureName(s.file.Failure);
        EXPECT_EQ(s.content.size(), bytes.size());
        EXPECT_TRUE(s.content == bytes);
        EXPECT_EQ(sim.RequestCount(7), before + 2);
        EXPECT_TRUE(TempFiles().isEmpty() || PumpUntil([&] { return TempFiles().isEmpty(); }, 1000));
    }
}

// The first connection never comes up: the thread ends after the wait, and
// what it was asked for is reported as not loaded rather than dropped.
TEST_F(LoaderSimTest, NoConnectionEndsTheThreadAndReportsItsQueue) {
    TNetFileLoader::Timing.ConnectWaitMs = 300;
    LoopbackServer refusing(false);  // bound, never listening: connects are refused
    loader = Make(LoaderMode::ShowLog, "~/SYS/UPD/UPDATE.LOG");
    loader->Device.HttpPort = refusing.Port();
    loader->Start();
    ASSERT_TRUE(PumpUntil([&] { return loader->Finished(); }, 5000));
    EXPECT_FALSE(loader->Connected());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].file.Loaded);
    EXPECT_EQ(seen[0].file.Failure, ostrel::TransferFailure::NotConnected);
    EXPECT_EQ(seen[0].file.Request.RemoteName, "~/SYS/UPD/UPDATE.LOG");
}

// The first connection failed and the thread ended: entries queued after
// that end are still reported as not loaded, on the main thread, and never
// inside the call that queued them. A callback that frees the loader ends
// the reports there.
TEST_F(LoaderSimTest, EndedLoaderStillAnswersWhatIsQueuedLater) {
    TNetFileLoader::Timing.ConnectWaitMs = 300;
    LoopbackServer refusing(false);
    loader = Make(LoaderMode::ShowLog, "~/SYS/UPD/UPDATE.LOG");
    loader->Device.HttpPort = refusing.Port();
    loader->Start();
    ASSERT_TRUE(PumpUntil([&] { return loader->Finished(); }, 5000));
    ASSERT_EQ(seen.size(), 1u);

    const QString local = LocalFile("cmd.txt", "reboot\n");
    loader->SetMode(LoaderMode::FetchFile);
    loader->QueuePath("/mnt/ps.log");
    loader->QueueUpload(local, "~/SYS/System.Cmd");
    EXPECT_EQ(seen.size(), 1u) << "not reported inside Queue";
    ASSERT_TRUE(WaitSeen(3));
    EXPECT_EQ(seen[1].file.Mode(), LoaderMode::FetchFile);
    EXPECT_EQ(seen[1].file.Request.RemoteName, "/mnt/ps.log");
    EXPECT_EQ(seen[2].file.Mode(), LoaderMode::Upload);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_FALSE(seen[i].file.Loaded);
        EXPECT_EQ(seen[i].file.Failure, TransferFailure::NotConnected);
    }
    EXPECT_FALSE(QFile::exists(local)) << "an upload's file goes as if it had been sent";
    EXPECT_EQ(loader->Served(), 3);

    // The owner frees the loader from the first of two reports.
    auto record = loader->OnLoadedFile;
    loader->OnLoadedFile = [&](const LoadedFile& f) {
        record(f);
        delete std::exchange(loader, nullptr);
    };
    loader->QueuePath("~/SYS/A.LOG");
    loader->QueuePath("~/SYS/B.LOG");
    ASSERT_TRUE(WaitSeen(4));
    EXPECT_EQ(loader, nullptr);
    PumpFor(100);
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3].file.Request.RemoteName, "~/SYS/A.LOG");
    EXPECT_EQ(sim.RequestCount(7), 0);
}

// Freeing the loader (a page or channel change, Disconnect) never drops an
// upload it accepted: queued, just queued, or sent without an answer yet,
// it reaches the device on a connection of its own and is reported; when
// it cannot go, the report says so.
TEST_F(LoaderSimTest, ReleasingTheLoaderNeverDropsAnAcceptedUpload) {
    TUploadFinisher::Timing.ConnectWaitMs = 500;
    enum Stage { BehindAnotherRequest, AtOnce, AwaitingTheAnswer, DeviceRefusesNewConnections };
    struct Case {
        const char* what;
        Stage stage;
        bool loaded;
        TransferFailure failure;
    };
    const std::vector<Case> cases = {
        {"queued behind a request the device ignores", BehindAnotherRequest, true, TransferFailure::None},
        {"freed the moment it was queued", AtOnce, true, TransferFailure::None},
        {"sent, the answer held back", AwaitingTheAnswer, true, TransferFailure::None},
        // (it accepts each one and closes it at once)
        {"the device drops every new connection", DeviceRefusesNewConnections, false, TransferFailure::ConnectionLost},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        const std::string remote = "~/SYS/CASE" + std::to_string(n) + ".INI";
        const QByteArray bytes = "[case]\r\nn=" + QByteArray::number(n) + "\r\n";
        const QString local = LocalFile(QStringLiteral("case%1.ini").arg(n), bytes);
        loader = Make(LoaderMode::LoadConfig);
        loader->Start();
        ASSERT_TRUE(PumpUntil([&] { return loader->Connected(); }, 5000));
        if (c.stage == BehindAnotherRequest || c.stage == DeviceRefusesNewConnections) {
            const int held = sim.RequestCount(7);
            ASSERT_TRUE(sim.Control("fault ignore-get ~/SYS/HOLD.INI"));
            loader->QueueDownload(LoaderMode::FetchFile, "~/SYS/HOLD.INI");
            ASSERT_TRUE(PumpUntil([&] { return sim.RequestCount(7) == held + 1; }, 5000));
        }
        if (c.stage == AwaitingTheAnswer) { ASSERT_TRUE(sim.Control("fault stall on")); }
        if (c.stage == DeviceRefusesNewConnections) { ASSERT_TRUE(sim.Control("fault refuse on")); }
        loader->QueueUpload(local, remote);
        if (c.stage == AwaitingTheAnswer) {
            ASSERT_TRUE(PumpUntil([&] { return sim.RequestCount(8, QString::fromStdString(remote)) == 1; }, 5000));
        }
        ReleaseLoader(loader);
        EXPECT_EQ(loader, nullptr);
        if (c.stage == AwaitingTheAnswer) { ASSERT_TRUE(sim.Control("fault stall off")); }
        ASSERT_TRUE(WaitUploadReports(remote, 1));
        const LoadedFile report = UploadsTo(remote).front();
        EXPECT_EQ(report.Loaded, c.loaded);
        EXPECT_EQ(report.Failure, c.failure) << TransferFailureName(report.Failure);
        EXPECT_EQ(ReadDeviceFile(QString::fromStdString(remote).mid(2)), c.loaded ? bytes : QByteArray());
        EXPECT_FALSE(QFile::exists(local));
        PumpFor(100);
        EXPECT_EQ(UploadsTo(remote).size(), 1u) << "one report per upload";
        // One request: an answer awaited when the loader ended is awaited
        // on its connection, not asked for again.
        if (c.loaded) EXPECT_EQ(sim.RequestCount(8, QString::fromStdString(remote)), 1);
        ASSERT_TRUE(sim.Control("fault ignore-get off"));
        ASSERT_TRUE(sim.Control("fault refuse off"));
    }
}

// A request counts as served only once nothing of it is left: the
// download's temporary copy is gone by then, also when its removal lags.
TEST_F(LoaderSimTest, ServedOnceTheDownloadsCopyIsGone) {
    WriteDeviceFile("SYS/probe.log", "probe\n");
    loader = Make(LoaderMode::FetchFile, "~/SYS/probe.log");
    ostrel::test::SlowNextUnlinks(1, 300);
    ASSERT_TRUE(loader->Start());
    ASSERT_TRUE(PumpUntil([&] { return loader->Served() >= 1; }, 10000));
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_TRUE(seen[0].existed);
    EXPECT_FALSE(QFile::exists(seen[0].file.TempPath)) << "counted as served while its copy was still there";
    ostrel::test::SlowNextUnlinks(0, 0);
}

// Out of threads: a loader that cannot start answers its start-up entry and
// whatever is queued later as not served; an accepted upload whose loader
// is freed and whose finisher cannot start is reported, its file no longer
// held; and neither waits for a thread that never ran.
TEST_F(LoaderSimTest, NoThreadForTheWorkIsReportedNotAwaited) {
    // A loader whose own thread cannot start.
    loader = Make(LoaderMode::ShowLog, "~/SYS/UPD/UPDATE.LOG");
    ostrel::test::FailNextThreadCreations(1);
    EXPECT_FALSE(loader->Start());
    const QString local = LocalFile("cmd.txt", "reboot\n");
    loader->QueueUpload(local, "~/SYS/System.Cmd");
    ASSERT_TRUE(WaitSeen(2));
    EXPECT_EQ(seen[0].file.Request.RemoteName, "~/SYS/UPD/UPDATE.LOG");
    EXPECT_EQ(seen[1].file.Mode(), LoaderMode::Upload);
    for (const Seen& s : seen) EXPECT_EQ(s.file.Failure, TransferFailure::NoThread) << TransferFailureName(s.file.Failure);
    EXPECT_FALSE(QFile::exists(local)) << "an upload's file goes as if it had been sent";
    delete std::exchange(loader, nullptr);

    // A loader freed with an upload it accepted, whose finisher cannot start.
    seen.clear();
    ASSERT_TRUE(sim.Control("fault ignore-get ~/SYS/HOLD.INI"));
    loader = Make(LoaderMode::LoadConfig);
    ASSERT_TRUE(loader->Start());
    ASSERT_TRUE(PumpUntil([&] { return loader->Connected(); }, 5000));
    loader->QueueDownload(LoaderMode::FetchFile, "~/SYS/HOLD.INI");
    loader->QueueUpload(LocalFile("net.ini", "[net]\r\n"), "~/SYS/NET.INI");
    ostrel::test::FailNextThreadCreations(1);
    ReleaseLoader(loader);
    ASSERT_TRUE(WaitUploadReports("~/SYS/NET.INI", 1, 3000)) << "the upload was dropped without a word";
    EXPECT_EQ(UploadsTo("~/SYS/NET.INI").front().Failure, TransferFailure::NoThread);
    EXPECT_FALSE(RemoteFileHeld("~/SYS/NET.INI")) << "a later load of the file would wait for ever";
    EXPECT_EQ(sim.RequestCount(8), 0);
}

// Uploads of one file handed over go in the order they were accepted, and a
// loader made at once to read the file back waits for them: it never shows
// the device's file from before the Apply.
TEST_F(LoaderSimTest, HandedOverUploadsLandInOrderBeforeTheFileIsReadAgain) {
    ASSERT_TRUE(sim.Control("fault ignore-get ~/SYS/HOLD.INI"));
    WriteDeviceFile("SYS/ORDER.INI", "[order]\r\nv=old\r\n");
    const QByteArray first = "[order]\r\nv=first\r\n", second = "[order]\r\nv=second, the newest\r\n";
    loader = Make(LoaderMode::LoadConfig);
    loader->QueueDownload(LoaderMode::FetchFile, "~/SYS/HOLD.INI");
    loader->Start();
    ASSERT_TRUE(PumpUntil([&] { return sim.RequestCount(7) == 1; }, 5000));
    loader->QueueUpload(LocalFile("first.ini", first), "~/SYS/ORDER.INI");
    loader->QueueUpload(LocalFile("second.ini", second), "~/SYS/ORDER.INI");
    ReleaseLoader(loader);

    loader = Make(LoaderMode::LoadConfig);
    loader->QueueDownload(LoaderMode::LoadConfig, "~/SYS/ORDER.INI");
    loader->Start();
    ASSERT_TRUE(WaitSeen(3));
    const std::vector<LoadedFile> uploads = UploadsTo("~/SYS/ORDER.INI");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_TRUE(uploads[0].Loaded && uploads[1].Loaded);
    EXPECT_EQ(uploads[0].Size, uint64_t(first.size()));
    EXPECT_EQ(uploads[1].Size, uint64_t(second.size()));
    const Seen& read = seen.back();
    EXPECT_EQ(read.file.Mode(), LoaderMode::LoadConfig);
    EXPECT_EQ(read.content, second);
    EXPECT_EQ(ReadDeviceFile("SYS/ORDER.INI"), second);
    // On the device: first, second, then the read.
    QStringList order;
    for (const QJsonObject& r : sim.Requests())
        if (r.value("name").toString() == "~/SYS/ORDER.INI")
            order << (r.value("cmd").toInt() == 8 ? QStringLiteral("put %1").arg(r.value("size").toInt())
                                                  : QStringLiteral("get"));
    EXPECT_EQ(order, (QStringList{QStringLiteral("put %1").arg(first.size()),
                                  QStringLiteral("put %1").arg(second.size()), QStringLiteral("get")}));
}

// The device hangs with an upload on its way, then dies: when it comes
// back on its port the upload is sent again; when it stays away the upload
// is reported as not sent once the link has been gone for LinkLostMs, long
// before the idle time would end the wait.
TEST_F(LoaderSimTest, UploadWhoseLinkIsLostIsSentAgainOrReportedAtOnce) {
    TNetFileLoader::Timing.IdleTimeoutMs = 30000;
    TNetFileLoader::Timing.LinkLostMs = 3000;
    struct Case {
        const char* what;
        bool comesBack;
    };
    const std::vector<Case> cases = {{"the device comes back", true}, {"the device stays away", false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        const std::string remote = "~/SYS/LOST" + std::to_string(n) + ".INI";
        const QByteArray bytes = "[lost]\r\nn=" + QByteArray::number(n) + "\r\n";
        loader = Make(LoaderMode::LoadConfig);
        loader->Start();
        ASSERT_TRUE(PumpUntil([&] { return loader->Connected(); }, 5000));
        sim.Freeze();
        loader->QueueUpload(LocalFile(QStringLiteral("lost%1.ini").arg(n), bytes), remote);
        ASSERT_TRUE(PumpUntil([&] { return loader->RequestsSent() >= 1 || loader->Busy(); }, 5000));
        PumpFor(300);  // on the wire, into the frozen device's socket
        sim.Kill();
        QElapsedTimer t;
        t.start();
        if (c.comesBack) { ASSERT_TRUE(sim.Restart()) << sim.ErrorOutput().toStdString(); }
        ASSERT_TRUE(WaitUploadReports(remote, 1, 25000));
        const LoadedFile report = UploadsTo(remote).front();
        if (c.comesBack) {
            EXPECT_TRUE(report.Loaded) << TransferFailureName(report.Failure);
            EXPECT_EQ(ReadDeviceFile(QString::fromStdString(remote).mid(2)), bytes);
        } else {
            EXPECT_FALSE(report.Loaded);
            EXPECT_EQ(report.Failure, TransferFailure::ConnectionLost) << TransferFailureName(report.Failure);
            EXPECT_LT(t.elapsed(), 20000) << "said when the loss was seen, not after the idle time";
        }
        ReleaseLoader(loader);
    }
}
