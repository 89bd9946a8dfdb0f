// Backup and restore of the device's configuration set: a thread that
// starts one TNetFileIO per file, a little apart, and ends; it frees itself.
//
// The set, in the order of starting (local names under Folder):
//   order  local file            remote file            Selection  pause after
//   1-8    ARC/<n>/CONFIG.INI    ~/ARC/<n>/CONFIG.INI   n - 1      StartGapMs; then ChannelsPauseMs
//   9      SYS/ALIAS.INI         ~/SYS/ALIAS.INI        8          StartGapMs
//   10     SYS/ICECAST.INI       ~/SYS/ICECAST.INI      9          StartGapMs
//   11     SYS/ACCESS.INI        ~/SYS/ACCESS.INI       11         StartGapMs
//   12     SYS/TG.INI            ~/SYS/TG.INI           12         StartGapMs
//   13     SYS/NET.INI           ~/SYS/NET.INI          10         LastPauseMs
// Selection follows the check boxes of the backup page (channels 1-8,
// ALIAS, ICECAST, NET, ACCESS, TG), which differs from the order of starting
// for the last three files. A backup takes every file; a restore only the
// selected ones (a skipped file has no pause). The pause after the channel
// files is taken whether or not any was started.
//
// When the last transfer of the run has ended (or at once when none was
// started), OnFinished gets the outcome of every file on the main thread,
// through the synchronous call of whichever thread ended last.
#pragma once

#include "devicelink/device_record.h"
#include "devicelink/net_file_io.h"
#include "platform/worker_thread.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace ostrel {

// One file of the configuration set.
struct BackupFileSpec {
    const char* Local;   // under the backup folder, "/" separators
    const char* Remote;  // device path
    int Selection;       // index of its check box (0..12)
};

inline constexpr int kBackupFileCount = 13;

// The set in the order of starting.
const std::array<BackupFileSpec, kBackupFileCount>& BackupFiles();
// The file behind a check box index (0..12).
const BackupFileSpec& BackupFileBySelection(int selection);

// The outcome of one run.
struct BackupSummary {
    bool Restore = false;
    QString Folder;
    // One per file started, by check box index.
    struct File {
        int Selection = 0;
        QString Local;  // "ARC/3/CONFIG.INI"
        FileIOResult Result;
    };
    std::vector<File> Files;

    int Started() const { return int(Files.size()); }
    int Succeeded() const;
    // Local names of the files that failed, in check box order.
    QStringList Failed() const;
};

class TBackupDownload : public TThread {
public:
    // The pauses of the starting loop; tests may shorten them.
    struct Timings {
        int StartGapMs = 50;        // after each started transfer
        int ChannelsPauseMs = 100;  // after the eight channel files
        int LastPauseMs = 100;      // after the last file (NET.INI)
    };
    static Timings Timing;

    explicit TBackupDownload(bool createSuspended = true);
    ~TBackupDownload() override;

    // ---- Filled by the creator before Start() ----
    QString Folder;         // local backup folder; "/" is added when missing
    bool Restore = false;   // false: every device file -> Folder; true: the selected files -> device
    DeviceRecord Device{};  // copied into every transfer
    std::array<bool, kBackupFileCount> Selection{};  // restore only, by check box index
    // Main thread, once, when every transfer of the run has ended.
    std::function<void(const BackupSummary& summary)> OnFinished;

    // The local path of a file of the set under a folder.
    static QString LocalPathOf(const QString& folder, const BackupFileSpec& file);

protected:
    void Execute() override;

private:
    struct Tally;
    void Pause(int ms);
};

}  // namespace ostrel
