/*
 * Runs a backup or restore of the device's configuration set on a worker thread that starts one
 * TNetFileIO per file from the fixed table, with pauses between starts, and then ends. A shared
 * Tally counts the starting thread plus each started transfer. Each participant records its file's
 * result and calls End, so whichever finishes last sorts the results and hands them to OnFinished.
 * The starting thread's own End at the close of Execute means a run that starts no transfer still
 * reports once.
 */
#include "devicelink/backup_download.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace ostrel {

// Defaults come from the Timings initializers; Execute copies this once per run.
TBackupDownload::Timings TBackupDownload::Timing;

const std::array<BackupFileSpec, kBackupFileCount>& BackupFiles() {
    static const std::array<BackupFileSpec, kBackupFileCount> files = {{
        {"ARC/1/CONFIG.INI", "~/ARC/1/CONFIG.INI", 0},
        {"ARC/2/CONFIG.INI", "~/ARC/2/CONFIG.INI", 1},
        {"ARC/3/CONFIG.INI", "~/ARC/3/CONFIG.INI", 2},
        {"ARC/4/CONFIG.INI", "~/ARC/4/CONFIG.INI", 3},
        {"ARC/5/CONFIG.INI", "~/ARC/5/CONFIG.INI", 4},
        {"ARC/6/CONFIG.INI", "~/ARC/6/CONFIG.INI", 5},
        {"ARC/7/CONFIG.INI", "~/ARC/7/CONFIG.INI", 6},
        {"ARC/8/CONFIG.INI", "~/ARC/8/CONFIG.INI", 7},
        {"SYS/ALIAS.INI", "~/SYS/ALIAS.INI", 8},
        {"SYS/ICECAST.INI", "~/SYS/ICECAST.INI", 9},
        {"SYS/ACCESS.INI", "~/SYS/ACCESS.INI", 11},
        {"SYS/TG.INI", "~/SYS/TG.INI", 12},
        {"SYS/NET.INI", "~/SYS/NET.INI", 10},
    }};
    return files;
}

// An index that matches no entry falls back to the first entry, ARC/1/CONFIG.INI, rather than
// failing.
const BackupFileSpec& BackupFileBySelection(int selection) {
    for (const BackupFileSpec& f : BackupFiles())
        if (f.Selection == selection) return f;
    return BackupFiles().front();
}

int BackupSummary::Succeeded() const {
    return int(std::count_if(Files.begin(), Files.end(), [](const File& f) { return f.Result.Done; }));
}

QStringList BackupSummary::Failed() const {
    QStringList names;
    for (const File& f : Files)
        if (!f.Result.Done) names << f.Local;
    return names;
}

// The outcome of a run, shared by the starting thread and its transfers;
// whichever of them ends last hands it to the main thread.
struct TBackupDownload::Tally {
    std::mutex mx;
    int pending = 1;  // the starting thread, plus every transfer started
    BackupSummary summary;
    std::function<void(const BackupSummary&)> onFinished;

    // Called before the transfer starts, so its later End is matched by a count already taken.
    void Join() {
        std::lock_guard lk(mx);
        ++pending;
    }
    void Record(BackupSummary::File file) {
        std::lock_guard lk(mx);
        summary.Files.push_back(std::move(file));
    }
    // One participant is done; the last one reports (on its own thread,
    // through the synchronous call: the object that reports stays alive
    // until the call has run or was dropped).
    void End(TThread& thread, const std::shared_ptr<Tally>& self) {
        {
            std::lock_guard lk(mx);
            // With a backup of 13 files, pending goes 1, up to 14 through Join, then down; only
            // the call that brings it to 0 continues past here.
            if (--pending > 0) return;
        }
        // Transfers record in the order they end, so the results are put back into check box
        // order.
        std::sort(summary.Files.begin(), summary.Files.end(),
                  [](const BackupSummary::File& a, const BackupSummary::File& b) { return a.Selection < b.Selection; });
        // The captured shared_ptr keeps the Tally alive until the queued call has run.
        if (onFinished) thread.Synchronize([self] { self->onFinished(self->summary); });
    }
};

TBackupDownload::TBackupDownload(bool createSuspended) : TThread(true) {
    // The thread deletes itself when Execute returns, so the creator must not keep using the
    // pointer.
    FreeOnTerminate = true;
    if (!createSuspended) Start();
}

TBackupDownload::~TBackupDownload() { TerminateAndWait(); }

QString TBackupDownload::LocalPathOf(const QString& folder, const BackupFileSpec& file) {
    QString path = folder;
    if (!path.endsWith(u'/')) path += u'/';
    return path + QString::fromLatin1(file.Local);
}

void TBackupDownload::Pause(int ms) {
    // A zero or negative pause is skipped; otherwise termination cuts the sleep short.
    if (ms > 0) SleepUnlessTerminated(ms);
}

void TBackupDownload::Execute() {
    NameThisThread("ostrel-backup");
    auto tally = std::make_shared<Tally>();
    tally->summary.Restore = Restore;
    tally->summary.Folder = Folder;
    tally->onFinished = std::move(OnFinished);
    // A copy, so a change to Timing during the run has no effect on it.
    const Timings t = Timing;

    const auto& files = BackupFiles();
    // On termination the loop stops starting files, but the End below still reports what has
    // already run.
    for (size_t i = 0; i < files.size() && !Terminated(); ++i) {
        const BackupFileSpec& spec = files[i];
        if (!Restore || Selection[size_t(spec.Selection)]) {
            const QString local = LocalPathOf(Folder, spec);
            auto* io = new TNetFileIO(true);
            io->Upload = Restore;
            io->LocalPath = local;
            io->RemotePath = spec.Remote;
            io->Device = Device;
            io->OnEnded = [tally, selection = spec.Selection, name = QString::fromLatin1(spec.Local)](
                              TNetFileIO& self, const FileIOResult& result) {
                tally->Record({selection, name, result});
                tally->End(self, tally);
            };
            // Counted before Start, because a transfer may end and call End on its own thread at
            // once.
            tally->Join();
            if (!io->Start()) {
                // No thread: the transfer never ran and reports a failure here.
                FileIOResult failed;
                failed.Upload = Restore;
                failed.LocalPath = local;
                failed.RemotePath = spec.Remote;
                failed.Failure = TransferFailure::NoThread;
                delete io;
                tally->Record({spec.Selection, QString::fromLatin1(spec.Local), failed});
                // Reported as this thread's participation for the failed transfer, balancing the
                // Join above.
                tally->End(*this, tally);
            }
            // The last entry in starting order is NET.INI, which gets LastPauseMs; every other
            // started file gets StartGapMs.
            Pause(i + 1 == files.size() ? t.LastPauseMs : t.StartGapMs);
        }
        // Index 7 is the eighth channel file, so this pause comes after the channel files, even
        // when none was selected.
        if (i == 7) Pause(t.ChannelsPauseMs);
    }
    tally->End(*this, tally);
}

}  // namespace ostrel
