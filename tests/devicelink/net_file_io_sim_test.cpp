// The one-shot transfer and the backup/restore run against the device
// simulator: files of any size both ways, byte for byte; an earlier local
// copy survives every failed download; a restore sends exactly the ticked
// files; the run's report names what failed.
#include "devicelink/backup_download.h"
#include "devicelink/net_file_io.h"

#include "devicelink/conn_device.h"
#include "platform/worker_thread.h"

#include "conn_test_util.h"
#include "sim_process.h"
#include "test_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QJsonObject>

#include <mutex>
#include <optional>
#include <thread>

#include <sys/stat.h>

using namespace ostrel;
using namespace devicelink_test;

namespace {

const QByteArray kCyrillic = QByteArray("[main]\r\nname=Радио Рекорд – «Москва»\r\ncomment=Ёлки\r\n");

class TransferSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        savedIo = TNetFileIO::Timing;
        savedRun = TBackupDownload::Timing;
        TConnDevice::Timing.ConnectSliceMs = 100;
        TConnDevice::Timing.FailurePauseMs = 50;
        TNetFileIO::Timing.DeadlineMs = 3000;
        TNetFileIO::Timing.IdleTimeoutMs = 3000;
        TNetFileIO::Timing.ReconnectWaitMs = 1000;
        TBackupDownload::Timing = {5, 10, 10};
        ASSERT_TRUE(sim.Start()) << sim.ErrorOutput().toStdString();
        device.HttpPort = sim.Port();
        SetField(device.Host, QStringLiteral("127.0.0.1"));
        device.Flags = DeviceRecord::FlagDirectConnection;
    }
    void TearDown() override {
        // Every self-freeing transfer is gone before the timings change back.
        JoinSelfFreeingWorkers();
        TNetFileIO::Timing = savedIo;
        TBackupDownload::Timing = savedRun;
        sim.Stop();
    }

    // Runs one transfer to its end and gives what it reported.
    FileIOResult Transfer(bool upload, const QString& local, const std::string& remote) {
        std::mutex mx;
        std::optional<FileIOResult> seen;
        auto* io = new TNetFileIO(true);
        io->Upload = upload;
        io->LocalPath = local;
        io->RemotePath = remote;
        io->Device = device;
        io->OnEnded = [&](TNetFileIO&, const FileIOResult& r) {
            std::lock_guard lk(mx);
            seen = r;
        };
        io->Start();
        const bool ended = PumpUntil(
            [&] {
                std::lock_guard lk(mx);
                return seen.has_value();
            },
            20000);
        EXPECT_TRUE(ended);
        JoinSelfFreeingWorkers();  // the object has freed itself
        return seen.value_or(FileIOResult{});
    }

    // Runs a backup or restore to its report.
    BackupSummary Run(const QString& folder, bool restore, std::array<bool, kBackupFileCount> selection = {}) {
        std::optional<BackupSummary> seen;
        int reports = 0;
        bool onMainThread = false;
        auto* run = new TBackupDownload(true);
        run->Folder = folder;
        run->Restore = restore;
        run->Selection = selection;
        run->Device = device;
        run->OnFinished = [&](const BackupSummary& s) {
            seen = s;
            ++reports;
            onMainThread = IsMainThread();
        };
        run->Start();
        EXPECT_TRUE(PumpUntil([&] { return seen.has_value(); }, 30000));
        JoinSelfFreeingWorkers();
        ProcessSynchronizeCalls();
        EXPECT_EQ(reports, 1);
        EXPECT_TRUE(onMainThread);
        return seen.value_or(BackupSummary{});
    }

    static QByteArray ReadFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QString DevicePath(const QString& rel) const { return sim.Root() + "/" + rel; }
    QString Local(const QString& rel) const { return dir.filePath(rel); }
    // Files in a local folder and below, partial files included.
    QStringList FilesUnder(const QString& folder) const {
        QStringList out;
        QDir d(folder);
        for (const QFileInfo& fi : d.entryInfoList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (fi.isDir())
                for (const QString& f : FilesUnder(fi.filePath())) out << fi.fileName() + "/" + f;
            else
                out << fi.fileName();
        }
        out.sort();
        return out;
    }

    SavedTimings saved;
    TNetFileIO::Timings savedIo;
    TBackupDownload::Timings savedRun;
    SimProcess sim;
    QTemporaryDir dir;
    DeviceRecord device;
};

}  // namespace

// Sizes beyond the old 4095/3816-byte buffers, an empty file and Cyrillic
// text go both ways byte for byte; a download lands 0600 and leaves no
// partial file.
TEST_F(TransferSimTest, FilesOfAnySizeGoBothWaysByteForByte) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"empty", QByteArray()},
        {"4095 bytes", Pattern(4095, 1)},
        {"10,000 bytes", Pattern(10000, 2)},
        {"Cyrillic UTF-8", kCyrillic},
        {"a NUL inside", QByteArray("key=a\0b\r\n", 9)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString rel = QStringLiteral("SYS/T%1.INI").arg(n++);
        const std::string remote = "~/" + rel.toStdString();

        WriteFile(DevicePath(rel), c.bytes);
        const QString local = Local("down/" + rel);
        FileIOResult r = Transfer(false, local, remote);
        EXPECT_TRUE(r.Done) << TransferFailureName(r.Failure);
        EXPECT_EQ(r.Size, uint64_t(c.bytes.size()));
        EXPECT_EQ(ReadFile(local), c.bytes);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(local).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);

        // Back up under another name: the device gets the same bytes.
        const QString upRel = QStringLiteral("SYS/U%1.INI").arg(n);
        r = Transfer(true, local, "~/" + upRel.toStdString());
        EXPECT_TRUE(r.Done) << TransferFailureName(r.Failure);
        EXPECT_EQ(r.Size, uint64_t(c.bytes.size()));
        EXPECT_EQ(ReadFile(DevicePath(upRel)), c.bytes);
    }
    EXPECT_EQ(FilesUnder(Local("down/SYS")), (QStringList{"T0.INI", "T1.INI", "T2.INI", "T3.INI", "T4.INI"}));
}

// Whatever ends a download early, the copy that was there stays as it was
// and no partial file is left beside it.
TEST_F(TransferSimTest, FailedDownloadLeavesTheEarlierCopy) {
    TNetFileIO::Timing.DeadlineMs = 800;
    TNetFileIO::Timing.IdleTimeoutMs = 600;
    struct Case {
        const char* what;
        const char* fault;
        const char* undo;
        TransferFailure failure;  // None: any failure
    };
    const std::vector<Case> cases = {
        {"answer after the deadline", "fault ignore-get ~/SYS/NET.INI", "fault ignore-get off", TransferFailure::NoReply},
        {"reply, then silence", "fault stall-body-next", "fault stall off", TransferFailure::NoReply},
        {"every connection closed at once", "fault refuse on", "fault refuse off", TransferFailure::None},
    };
    WriteFile(DevicePath("SYS/NET.INI"), Pattern(9000, 5));
    const QString local = Local("keep/SYS/NET.INI");
    const QByteArray earlier("[net]\r\nip=10.0.0.7\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(local, earlier);
        ASSERT_TRUE(sim.Control(c.fault));
        QElapsedTimer t;
        t.start();
        const FileIOResult r = Transfer(false, local, "~/SYS/NET.INI");
        ASSERT_TRUE(sim.Control(c.undo));
        EXPECT_FALSE(r.Done);
        if (c.failure != TransferFailure::None) { EXPECT_EQ(r.Failure, c.failure) << TransferFailureName(r.Failure); }
        EXPECT_NE(r.Failure, TransferFailure::None);
        EXPECT_LT(t.elapsed(), 5000);
        EXPECT_EQ(ReadFile(local), earlier);
        EXPECT_EQ(FilesUnder(Local("keep/SYS")), QStringList{"NET.INI"});
    }
    // The same transfer succeeds once the device answers again.
    const FileIOResult r = Transfer(false, local, "~/SYS/NET.INI");
    EXPECT_TRUE(r.Done);
    EXPECT_EQ(ReadFile(local), Pattern(9000, 5));
}

// The deadline bounds the wait for the device's answer, not a file that is
// flowing: a slow link still brings the whole file.
TEST_F(TransferSimTest, SlowFileStillArrivesWhole) {
    TNetFileIO::Timing.DeadlineMs = 500;
    WriteFile(DevicePath("SYS/ALIAS.INI"), Pattern(20000, 3));
    ASSERT_TRUE(sim.Control("fault file-rate 16000"));  // about 1.25 s for the file
    const FileIOResult r = Transfer(false, Local("slow/ALIAS.INI"), "~/SYS/ALIAS.INI");
    EXPECT_TRUE(r.Done) << TransferFailureName(r.Failure);
    EXPECT_EQ(ReadFile(Local("slow/ALIAS.INI")), Pattern(20000, 3));
}

// A reply that fails its check is asked again on a clean connection.
TEST_F(TransferSimTest, BadCheckIsAskedAgain) {
    WriteFile(DevicePath("SYS/TG.INI"), kCyrillic);
    ASSERT_TRUE(sim.Control("fault badcheck-next"));
    const FileIOResult r = Transfer(false, Local("tg/TG.INI"), "~/SYS/TG.INI");
    EXPECT_TRUE(r.Done) << TransferFailureName(r.Failure);
    EXPECT_EQ(r.Sends, 2);
    EXPECT_EQ(ReadFile(Local("tg/TG.INI")), kCyrillic);
}

TEST_F(TransferSimTest, MissingLocalFileSendsNothing) {
    WriteFile(DevicePath("SYS/ACCESS.INI"), "device's own");
    for (const QString& local : {Local("nothing/here.ini"), Local(""), QString()}) {
        const FileIOResult r = Transfer(true, local, "~/SYS/ACCESS.INI");
        EXPECT_FALSE(r.Done);
        EXPECT_EQ(r.Failure, TransferFailure::LocalFile);
        EXPECT_EQ(r.Sends, 0);
    }
    PumpFor(200);
    EXPECT_EQ(sim.RequestCount(8), 0);
    EXPECT_EQ(ReadFile(DevicePath("SYS/ACCESS.INI")), "device's own");
}

// ---------------------------------------------------------------- backup and restore

namespace {

// A device file set whose every file differs; one beyond the old buffers,
// one in Cyrillic, one empty.
QByteArray DeviceFile(int selection) {
    if (selection == 8) return kCyrillic;             // ALIAS.INI
    if (selection == 10) return Pattern(10000, 10);   // NET.INI
    if (selection == 12) return QByteArray();         // TG.INI
    return QByteArray("[file]\r\nindex=") + QByteArray::number(selection) + "\r\n" + Pattern(100 + selection, selection);
}

}  // namespace

TEST_F(TransferSimTest, BackupThenRestoreRoundTripsTheWholeSet) {
    for (const BackupFileSpec& f : BackupFiles()) WriteFile(DevicePath(f.Local), DeviceFile(f.Selection));
    const QString folder = Local("Backups/dev1/2031-03-05");  // does not exist yet

    BackupSummary s = Run(folder, false);
    EXPECT_FALSE(s.Restore);
    EXPECT_EQ(s.Started(), 13);
    EXPECT_EQ(s.Succeeded(), 13);
    EXPECT_TRUE(s.Failed().isEmpty());
    for (int i = 0; i < 13; ++i) EXPECT_EQ(s.Files[size_t(i)].Selection, i) << "in check box order";
    for (const BackupFileSpec& f : BackupFiles())
        EXPECT_EQ(ReadFile(folder + "/" + f.Local), DeviceFile(f.Selection)) << f.Local;
    QStringList expected;
    for (const BackupFileSpec& f : BackupFiles()) expected << f.Local;
    expected.sort();
    EXPECT_EQ(FilesUnder(folder), expected) << "no partial file left";
    EXPECT_EQ(sim.RequestCount(7), 13);

    // The device's files change; a restore of everything brings them back.
    for (const BackupFileSpec& f : BackupFiles()) WriteFile(DevicePath(f.Local), "changed on the device");
    std::array<bool, kBackupFileCount> all;
    all.fill(true);
    s = Run(folder + "/", true, all);  // a trailing "/" gets no second one
    EXPECT_TRUE(s.Restore);
    EXPECT_EQ(s.Succeeded(), 13);
    for (const BackupFileSpec& f : BackupFiles())
        EXPECT_EQ(ReadFile(DevicePath(f.Local)), DeviceFile(f.Selection)) << f.Local;
    EXPECT_EQ(sim.RequestCount(8), 13);
}

// Each check box sends its own file and nothing else (the check boxes and
// the order of starting differ for the last three files).
TEST_F(TransferSimTest, RestoreSendsOnlyTheTickedFiles) {
    const QString folder = Local("set");
    for (const BackupFileSpec& f : BackupFiles()) WriteFile(folder + "/" + f.Local, DeviceFile(f.Selection));
    struct Case {
        std::vector<int> ticked;
        QStringList sent;
    };
    const std::vector<Case> cases = {
        {{10}, {"~/SYS/NET.INI"}},
        {{0, 7}, {"~/ARC/1/CONFIG.INI", "~/ARC/8/CONFIG.INI"}},
        {{8, 9, 11, 12}, {"~/SYS/ALIAS.INI", "~/SYS/ICECAST.INI", "~/SYS/ACCESS.INI", "~/SYS/TG.INI"}},
        {{}, {}},
    };
    int before = 0;
    for (const Case& c : cases) {
        std::array<bool, kBackupFileCount> selection{};
        for (int i : c.ticked) selection[size_t(i)] = true;
        const BackupSummary s = Run(folder, true, selection);
        EXPECT_EQ(s.Started(), int(c.ticked.size()));
        EXPECT_EQ(s.Succeeded(), int(c.ticked.size()));
        PumpFor(100);
        QStringList sent = sim.RequestNames(8).mid(before);
        before += int(sent.size());
        QStringList want = c.sent;
        sent.sort();
        want.sort();
        EXPECT_EQ(sent, want);
    }
    EXPECT_EQ(ReadFile(DevicePath("SYS/NET.INI")), DeviceFile(10));
    EXPECT_EQ(sim.RequestCount(7), 0);
}

// A file the device does not answer for is named; the others are saved and
// its earlier copy stays. A restore of a file missing locally is named too.
TEST_F(TransferSimTest, PartialFailureIsNamedAndKeepsTheEarlierCopy) {
    TNetFileIO::Timing.DeadlineMs = 1000;
    for (const BackupFileSpec& f : BackupFiles()) WriteFile(DevicePath(f.Local), DeviceFile(f.Selection));
    const QString folder = Local("partial");
    WriteFile(folder + "/SYS/TG.INI", "earlier copy");
    ASSERT_TRUE(sim.Control("fault ignore-get ~/SYS/TG.INI"));

    BackupSummary s = Run(folder, false);
    EXPECT_EQ(s.Started(), 13);
    EXPECT_EQ(s.Succeeded(), 12);
    EXPECT_EQ(s.Failed(), QStringList{"SYS/TG.INI"});
    EXPECT_EQ(ReadFile(folder + "/SYS/TG.INI"), "earlier copy");
    EXPECT_EQ(ReadFile(folder + "/SYS/NET.INI"), DeviceFile(10));

    QFile::remove(folder + "/ARC/4/CONFIG.INI");
    std::array<bool, kBackupFileCount> selection{};
    selection[3] = selection[10] = true;
    s = Run(folder, true, selection);
    EXPECT_EQ(s.Succeeded(), 1);
    EXPECT_EQ(s.Failed(), QStringList{"ARC/4/CONFIG.INI"});
    EXPECT_EQ(sim.RequestNames(8), QStringList{"~/SYS/NET.INI"});
}
