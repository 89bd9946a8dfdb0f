// One file moved between a local path and the device over a connection of
// its own, by a thread that frees itself when it ends (the backup and
// restore start one per configuration file).
//
// Download (GetFile): the device's bytes are streamed into a new private
// file (0600) beside LocalPath and renamed over it only once the whole file
// has arrived, so a failed or cut transfer leaves an earlier copy as it was.
// Upload (PutFile): the whole local file, byte for byte; a file that cannot
// be read sends nothing. Files of any size go through (FileTransfer).
//
// Creator's side (any thread):
//     auto* io = new TNetFileIO(true);   // suspended, self-freeing
//     io->Upload = false;
//     io->LocalPath = folder + "/SYS/NET.INI";
//     io->RemotePath = "~/SYS/NET.INI";
//     io->Device = device;               // a copy
//     io->OnEnded = ...;                 // optional
//     io->Start();                       // never touch io after this
//
// The thread waits at most Timing.DeadlineMs from its start for the
// connection and for the device's answer; once the answer has begun the
// file's bytes go on while they keep coming (Timing.IdleTimeoutMs). At the
// program's exit the thread is terminated and joined
// (JoinSelfFreeingWorkers); a download cut short then leaves nothing behind.
#pragma once

#include "devicelink/device_record.h"
#include "devicelink/file_transfer.h"
#include "platform/worker_thread.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

namespace ostrel {

// What one transfer did.
struct FileIOResult {
    bool Upload = false;
    QString LocalPath;
    std::string RemotePath;
    // Download: the complete file is at LocalPath. Upload: the whole file was
    // sent and the device answered.
    bool Done = false;
    TransferFailure Failure = TransferFailure::None;
    // LocalFile: the system's reason, an errno value (ENOSPC, ...), worded
    // in the language of the moment it is shown (SystemErrorText).
    int LocalErrno = 0;
    uint64_t Size = 0;  // bytes of the file (announced or sent)
    int Sends = 0;      // requests queued
};

class TNetFileIO : public TThread {
public:
    // Every timing of the thread; tests may shorten them (set before Start).
    struct Timings {
        int DeadlineMs = 5000;       // from the start: connection up and the device's answer begun
        int IdleTimeoutMs = 10000;   // the file's bytes stop coming for this long: failure
        int ReconnectWaitMs = 2000;  // a forced reconnect's new pass
        int MaxResends = 3;          // after a failed check or a replaced connection
    };
    static Timings Timing;

    // A self-freeing thread; with createSuspended false it starts at once
    // (nothing to fill then, so only for tests of the empty case).
    explicit TNetFileIO(bool createSuspended = true);
    ~TNetFileIO() override;

    // ---- Filled by the creator before Start() ----
    bool Upload = false;     // true: LocalPath -> RemotePath (PutFile); false: the other way (GetFile)
    QString LocalPath;       // the local file ("/" separators)
    std::string RemotePath;  // UTF-8 device path, such as "~/SYS/NET.INI"
    DeviceRecord Device{};   // copied into the thread's own connection
    // Called on the transfer's own thread once it has ended, just before the
    // object frees itself; the thread may hand the result over with
    // Synchronize (the backup's tally does).
    std::function<void(TNetFileIO& self, const FileIOResult& result)> OnEnded;

protected:
    void Execute() override;
    // Its creator records the failure with the other files' results.
    void StartFailed(int) override {}

private:
    FileTransfer::Options TransferOptions(FileTransfer::Clock::time_point start) const;
    void RunDownload(FileTransfer& transfer, FileIOResult& result);
    void RunUpload(FileTransfer& transfer, FileIOResult& result);
};

}  // namespace ostrel
