// The main window's worker for device files: one connection of its own and
// a queue of requests served one at a time.
//
// A download fetches a remote file into a fresh private temporary file in
// chunks of at most 4096 bytes (OnLoadProgress after each), then hands the
// finished file to OnLoadedFile on the main thread and deletes it as soon as
// that call returns. An upload sends one local file with PutFile and deletes
// that local file once it has been read.
//
// Every queue entry carries its own mode, remote name, display name and
// upload path, taken when it was queued; changing the loader's defaults
// later never changes an entry already queued.
//
// Creator's side (main thread):
//     auto* loader = new TNetFileLoader(true);        // suspended
//     loader->Device = selectedDevice;                // a copy
//     loader->TempPrefix = ostrel::TempPrefix;
//     loader->OnLoadProgress = ...;  loader->OnLoadedFile = ...;
//     loader->SetMode(LoaderMode::ShowLog);           // the start-up entry:
//     loader->SetRemoteName("~/SYS/UPD/UPDATE.LOG");  //   see LoaderMode
//     loader->Start();
// and later, on the running loader:
//     loader->QueueDownload(LoaderMode::FetchFile, "/mnt/ps.log");
//     loader->QueueUpload(localIniPath, "~/ARC/3/CONFIG.INI");
// The window's TOstrelForm::MakeFileLoader() does the filling and wires the
// two callbacks to ShowLoadProgress and ApplyLoadedFile.
//
// Destroying the loader (its owner, main thread) ends the thread within
// about 100 ms from any wait; a download cut short leaves no temporary file
// and never reaches OnLoadedFile. An upload it accepted is never dropped
// without a word: the owner frees the loader with ReleaseLoader
// (upload_finisher.h), which hands the uploads not yet answered to a worker
// of their own.
//
// A loader whose first connection did not come up ends its thread but
// still answers: every entry, queued before or after that end, reaches
// OnLoadedFile as not loaded (NotConnected), on the main thread.
#pragma once

#include "devicelink/conn_device.h"
#include "devicelink/device_record.h"
#include "devicelink/file_transfer.h"
#include "platform/worker_thread.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// What a request does and what the loaded-file callback does with it.
//   mode          start-up entry (appended at Start)   request   callback
//   ShowInViewer  RemoteName()                         GetFile   text viewer, DisplayName in the caption
//   Upload        RemoteName() with UploadPath()       PutFile   nothing
//   LoadConfig    none (the creator queues the path)   GetFile   configuration parsers
//   ShowLog       RemoteName()                         GetFile   update log memo
//   FetchFile     RemoteName()                         GetFile   "File loaded..." box
enum class LoaderMode : int { ShowInViewer = 0, Upload = 1, LoadConfig = 2, ShowLog = 3, FetchFile = 4 };

// One queued request.
struct LoaderRequest {
    LoaderMode Mode = LoaderMode::ShowInViewer;
    std::string RemoteName;   // UTF-8 remote path, at most 255 bytes
    std::string DisplayName;  // second half of the viewer's caption (UTF-8)
    QString UploadPath;       // Upload: the local file sent
    bool DeleteUploadPath = true;  // Upload: delete the local file once read
};

// An upload the loader accepted and did not finish: still queued, or being
// served when the loader was ended.
struct PendingUpload {
    LoaderRequest Request;
    // The file's bytes when the loader had already read them (and deleted
    // the local file as asked); otherwise Request.UploadPath is read.
    std::optional<QByteArray> Bytes;
    // The upload being served: the loader's connection, handed over with
    // its request (if sent, on generation SentOn) so that the answer is
    // awaited there rather than the file sent twice.
    std::unique_ptr<TConnDevice> Connection;
    int SentOn = 0;
};

// One finished request, as the loaded-file callback sees it.
struct LoadedFile {
    LoaderRequest Request;
    // Download: the device's file arrived whole and is at TempPath.
    // Upload: the file was read, sent, and the device answered.
    bool Loaded = false;
    TransferFailure Failure = TransferFailure::None;
    // Download: the complete, closed temporary file (0600) while the callback
    // runs; deleted as soon as it returns. Empty when nothing was loaded.
    QString TempPath;
    uint64_t Size = 0;  // bytes of the file (downloaded or sent)

    LoaderMode Mode() const { return Request.Mode; }
};

class TNetFileLoader : public TThread {
public:
    // Every timing of the thread; tests may shorten them (set before Start).
    struct Timings {
        int ConnectWaitMs = 5000;  // first connection: not up by then, the queue is reported as not loaded and the thread ends
        int QueuePollMs = 100;     // step of the wait for an upload handed over earlier to the same file
        int IdleTimeoutMs = 30000; // silent device: the request fails
        int ReconnectWaitMs = 5000;  // a replaced connection's new pass, then the session
        int MaxResends = 3;        // per request, after the connection was replaced
        // Link gone this long while a reply is awaited: the request fails.
        // Longer than the connection takes to notice a dead socket and try
        // again (about 3 s), so a device back by then gets the request again.
        int LinkLostMs = 6000;
    };
    static Timings Timing;

    static constexpr size_t ChunkSize = FileTransfer::ChunkSize;

    explicit TNetFileLoader(bool createSuspended = true);
    ~TNetFileLoader() override;

    // ---- Filled by the creator before Start() ----
    DeviceRecord Device{};
    QString TempPrefix;  // the run's prefix of temporary files
    QString TempDir;     // empty: the private temporary folder
    // Main thread, after every chunk written (and once for an empty file):
    // announced size and bytes still to come (0 when complete); a chunk with
    // more than FileTransfer::ProgressBacklog bytes waiting behind it is not shown. Also
    // called with (0, 0) by the destructor, so the owner's gauge goes back to 0.
    std::function<void(uint64_t total, uint64_t remaining)> OnLoadProgress;
    // Main thread, once per finished request, loaded or not. May free the
    // loader when it runs for an entry queued after the thread ended.
    std::function<void(const LoadedFile& file)> OnLoadedFile;

    // ---- The loader's defaults (main thread; guarded) ----
    // The start-up entry and QueueCurrent()/QueuePath() are made from them.
    void SetMode(LoaderMode mode);
    // The remote name of the request last taken, or the one set here since.
    void SetRemoteName(const std::string& remoteUtf8);
    std::string RemoteName() const;
    void SetDisplayName(const std::string& text);
    void SetUploadPath(const QString& localPath);
    QString UploadPath() const;

    // ---- Queueing (any thread) ----
    void Queue(LoaderRequest request);
    // An entry with this remote name and the current mode, display name and
    // upload path.
    void QueuePath(const std::string& remoteUtf8);
    // An entry of the current defaults as they stand now: the current remote
    // name served again (an upload tool sets the upload path and remote name,
    // then queues this).
    void QueueCurrent();
    void QueueDownload(LoaderMode mode, const std::string& remoteUtf8, const std::string& displayName = {});
    void QueueUpload(const QString& localPath, const std::string& remoteUtf8, bool deleteLocalFile = true);

    // ---- State for the owner and tests ----
    // The connection came up once (never cleared).
    bool Connected() const { return connected_.load(); }
    // A request is being served (from taking it until its callback returned).
    bool Busy() const { return busy_.load(); }
    // Requests served to the end (callback made), loaded or not.
    int Served() const { return served_.load(); }
    // Requests queued on the connection so far (resends included).
    int RequestsSent() const { return sent_.load(); }

    // Ends the thread (as the destruction does) and takes the uploads it
    // accepted but did not finish, oldest first: the one being sent when it
    // ended, then those still queued. Other entries stay and go with the
    // loader. Main thread.
    std::vector<PendingUpload> EndAndTakeUnfinishedUploads();

    // ---- Synchronous-call targets (main thread) ----
    // Run OnLoadProgress / OnLoadedFile with the current request's values.
    void ShowLoadProgress();
    void ApplyLoadedFile();

protected:
    void Execute() override;
    void StartFailed(int errorCode) override;

private:
    bool WaitForFirstConnection();
    bool TakeNext(LoaderRequest& request);
    // Without a connection: takes the next entry, or marks the loader ended
    // when none is left (an entry queued later is then reported from the
    // main thread).
    bool TakeOrEnd(LoaderRequest& request);
    static LoadedFile NotServed(const LoaderRequest& request, TransferFailure failure);
    void PostEndedQueueReport();
    // Main thread: reports the entries queued after the thread ended.
    void ReportEndedQueue();
    // Waits while an upload handed over earlier still goes to this file.
    void WaitForHandedOverUpload(const std::string& remote);
    void Serve(const LoaderRequest& request);
    void ServeUpload(FileTransfer& transfer, LoadedFile& done);
    void ServeDownload(FileTransfer& transfer, LoadedFile& done);
    FileTransfer::Options TransferOptions() const;
    // Hands the entry to the callback; a download's temporary file goes
    // once it has returned.
    void Report(LoadedFile& done, TempFileSink* download = nullptr);

    // Defaults and queue, guarded by mx_.
    mutable std::mutex mx_;
    LoaderMode mode_ = LoaderMode::ShowInViewer;
    std::string remoteName_;
    std::string displayName_;
    QString uploadPath_;
    std::deque<LoaderRequest> queue_;
    bool ended_ = false;          // the thread ended without a connection, or never ran
    TransferFailure endFailure_ = TransferFailure::NotConnected;  // what the entries of an ended loader report
    bool reportPosted_ = false;   // a report of the ended loader's queue is on its way
    std::optional<PendingUpload> unfinished_;  // the upload cut short by the end
    // Cleared by the destructor; a report posted to the main thread runs
    // only while it is set (both on the main thread).
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // The loader thread's own; read by the synchronous calls while the
    // thread waits for them.
    TConnDevice* connection_ = nullptr;
    uint64_t total_ = 0;
    uint64_t remaining_ = 0;
    const LoadedFile* current_ = nullptr;

    std::atomic<bool> connected_{false};
    std::atomic<bool> busy_{false};
    std::atomic<int> served_{0};
    std::atomic<int> sent_{0};
};

}  // namespace ostrel
