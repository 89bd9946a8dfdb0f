#include "devicelink/net_file_loader.h"

#include "devicelink/conn_device.h"
#include "devicelink/upload_finisher.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>

#include <chrono>
#include <limits>
#include <utility>

namespace ostrel {

TNetFileLoader::Timings TNetFileLoader::Timing;

TNetFileLoader::TNetFileLoader(bool createSuspended) : TThread(true) {
    FreeOnTerminate = false;
    if (!createSuspended) Start();  // only now are the members ready
}

TNetFileLoader::~TNetFileLoader() {
    *alive_ = false;
    TerminateAndWait();
    // The thread frees its connection on its way out; only one ended by an
    // exception leaves it here. A loader that never ran has none.
    delete std::exchange(connection_, nullptr);
    if (OnLoadProgress && IsMainThread()) {
        total_ = remaining_ = 0;
        OnLoadProgress(0, 0);
    }
}

// ---------------------------------------------------------------- defaults

void TNetFileLoader::SetMode(LoaderMode mode) {
    std::lock_guard lk(mx_);
    mode_ = mode;
}

void TNetFileLoader::SetRemoteName(const std::string& remoteUtf8) {
    std::lock_guard lk(mx_);
    remoteName_ = remoteUtf8;
}

std::string TNetFileLoader::RemoteName() const {
    std::lock_guard lk(mx_);
    return remoteName_;
}

void TNetFileLoader::SetDisplayName(const std::string& text) {
    std::lock_guard lk(mx_);
    displayName_ = text;
}

void TNetFileLoader::SetUploadPath(const QString& localPath) {
    std::lock_guard lk(mx_);
    uploadPath_ = localPath;
}

QString TNetFileLoader::UploadPath() const {
    std::lock_guard lk(mx_);
    return uploadPath_;
}

// ---------------------------------------------------------------- queue

void TNetFileLoader::Queue(LoaderRequest request) {
    bool post = false;
    {
        std::lock_guard lk(mx_);
        queue_.push_back(std::move(request));
        post = ended_ && !reportPosted_;
        if (post) reportPosted_ = true;
    }
    Wake().Notify();
    if (post) PostEndedQueueReport();
}

// No thread serves the queue any more: the main thread reports the entries
// later, never inside the caller that queued them.
void TNetFileLoader::PostEndedQueueReport() {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [this, alive = alive_] {
                if (*alive) ReportEndedQueue();
            },
            Qt::QueuedConnection);
}

// No thread: the start-up entry and whatever is queued are reported as not
// loaded, as for a loader that never got its connection.
void TNetFileLoader::StartFailed(int) {
    bool post = false;
    {
        std::lock_guard lk(mx_);
        if (mode_ != LoaderMode::LoadConfig)
            queue_.push_back(LoaderRequest{mode_, remoteName_, displayName_, uploadPath_});
        ended_ = true;
        endFailure_ = TransferFailure::NoThread;
        post = !queue_.empty() && !reportPosted_;
        if (post) reportPosted_ = true;
    }
    if (post) PostEndedQueueReport();
}

void TNetFileLoader::QueuePath(const std::string& remoteUtf8) {
    LoaderRequest request;
    {
        std::lock_guard lk(mx_);
        request = LoaderRequest{mode_, remoteUtf8, displayName_, uploadPath_};
    }
    Queue(std::move(request));
}

void TNetFileLoader::QueueCurrent() {
    LoaderRequest request;
    {
        std::lock_guard lk(mx_);
        request = LoaderRequest{mode_, remoteName_, displayName_, uploadPath_};
    }
    Queue(std::move(request));
}

void TNetFileLoader::QueueDownload(LoaderMode mode, const std::string& remoteUtf8, const std::string& displayName) {
    Queue(LoaderRequest{mode, remoteUtf8, displayName, QString()});
}

void TNetFileLoader::QueueUpload(const QString& localPath, const std::string& remoteUtf8, bool deleteLocalFile) {
    Queue(LoaderRequest{LoaderMode::Upload, remoteUtf8, std::string(), localPath, deleteLocalFile});
}

bool TNetFileLoader::TakeNext(LoaderRequest& request) {
    // Woken by a new entry and by the destruction; nothing else to look at.
    WaitUnlessTerminated(std::numeric_limits<int>::max(), [this] {
        std::lock_guard lk(mx_);
        return !queue_.empty();
    });
    std::lock_guard lk(mx_);
    if (queue_.empty() || Terminated()) return false;
    request = std::move(queue_.front());
    queue_.pop_front();
    // The writers check the remote name of the file last loaded.
    remoteName_ = request.RemoteName;
    return true;
}

bool TNetFileLoader::TakeOrEnd(LoaderRequest& request) {
    std::lock_guard lk(mx_);
    if (queue_.empty()) {
        ended_ = true;
        return false;
    }
    request = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

LoadedFile TNetFileLoader::NotServed(const LoaderRequest& request, TransferFailure failure) {
    // What would have been sent goes as the upload would have taken it.
    if (request.Mode == LoaderMode::Upload && request.DeleteUploadPath) QFile::remove(request.UploadPath);
    LoadedFile done;
    done.Request = request;
    done.Failure = failure;
    return done;
}

void TNetFileLoader::ReportEndedQueue() {
    const std::shared_ptr<bool> alive = alive_;
    for (;;) {
        LoaderRequest request;
        TransferFailure failure;
        {
            std::lock_guard lk(mx_);
            if (queue_.empty()) {
                reportPosted_ = false;
                return;
            }
            request = std::move(queue_.front());
            queue_.pop_front();
            failure = endFailure_;
        }
        const LoadedFile done = NotServed(request, failure);
        ++served_;
        // The callback may free the loader, and its own storage with it.
        const auto callback = OnLoadedFile;
        if (callback) callback(done);
        if (!*alive) return;
    }
}

std::vector<PendingUpload> TNetFileLoader::EndAndTakeUnfinishedUploads() {
    TerminateAndWait();
    std::vector<PendingUpload> out;
    std::lock_guard lk(mx_);
    if (unfinished_) {
        out.push_back(std::move(*unfinished_));
        unfinished_.reset();
    }
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->Mode == LoaderMode::Upload) {
            out.push_back(PendingUpload{std::move(*it), std::nullopt});
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

// ---------------------------------------------------------------- main thread

// A call still pending when the owner destroys the loader is served by the
// destruction's wait; by then the owner no longer wants the file.
void TNetFileLoader::ShowLoadProgress() {
    if (OnLoadProgress && !Terminated()) OnLoadProgress(total_, remaining_);
}

// An upload's outcome is still told: the device may hold the file, or the
// operator must learn that it does not.
void TNetFileLoader::ApplyLoadedFile() {
    if (OnLoadedFile && current_ && (!Terminated() || current_->Mode() == LoaderMode::Upload))
        OnLoadedFile(*current_);
}

// ---------------------------------------------------------------- thread

FileTransfer::Options TNetFileLoader::TransferOptions() const {
    const Timings t = Timing;
    FileTransfer::Options o;
    o.ConnectWaitMs = t.ReconnectWaitMs;
    o.IdleTimeoutMs = t.IdleTimeoutMs;
    o.ReconnectWaitMs = t.ReconnectWaitMs;
    o.MaxResends = t.MaxResends;
    o.LinkLostMs = t.LinkLostMs;
    return o;
}

void TNetFileLoader::Execute() {
    NameThisThread("ostrel-loader");
    // No status hook: the loader watches SessionUp and ConnectGeneration, so
    // neither it nor the end of its connection ever waits for the main thread.
    auto* connection = new TConnDevice(true);
    connection->Device = Device;
    connection_ = connection;
    // Until the end of the thread, also when an unfinished upload takes the
    // connection along (its new owner waits for this thread first).
    std::optional<ConnListener> listen(std::in_place, *connection, Wake());
    connection->Start();

    {
        // The start-up entry, after whatever the creator queued.
        std::lock_guard lk(mx_);
        if (mode_ != LoaderMode::LoadConfig)
            queue_.push_back(LoaderRequest{mode_, remoteName_, displayName_, uploadPath_});
    }

    if (WaitForFirstConnection()) {
        while (!Terminated()) {
            LoaderRequest request;
            if (!TakeNext(request)) continue;
            Serve(request);
        }
    } else {
        // The loader ends without its connection: what it was asked for is
        // reported as not loaded rather than left waiting without a word,
        // and so is whatever is queued after the end (Queue).
        LoaderRequest request;
        while (!Terminated() && TakeOrEnd(request)) {
            LoadedFile done = NotServed(request, TransferFailure::NotConnected);
            Report(done);
        }
    }

    listen.reset();
    // Unless an unfinished upload took it along.
    delete std::exchange(connection_, nullptr);
    // Entries left in the queue stay for EndAndTakeUnfinishedUploads.
}

bool TNetFileLoader::WaitForFirstConnection() {
    // The connection's listener wakes this thread at every change.
    const bool up = WaitUnlessTerminated(
        Timing.ConnectWaitMs, [this] { return connection_->SessionUp || connection_->ConnectGeneration.load() > 0; });
    if (up) connected_ = true;
    return up;
}

void TNetFileLoader::Serve(const LoaderRequest& request) {
    busy_ = true;
    LoadedFile done;
    done.Request = request;
    FileTransfer transfer(*connection_, [this] { return Terminated(); }, TransferOptions(), &Wake());
    if (request.Mode == LoaderMode::Upload)
        ServeUpload(transfer, done);
    else
        ServeDownload(transfer, done);
    busy_ = false;
}

void TNetFileLoader::WaitForHandedOverUpload(const std::string& remote) {
    while (!Terminated() && RemoteFileHeld(remote)) SleepUnlessTerminated(std::min(Timing.QueuePollMs, 20));
}

void TNetFileLoader::ServeDownload(FileTransfer& transfer, LoadedFile& done) {
    // The file is read back only after an applied copy has landed.
    WaitForHandedOverUpload(done.Request.RemoteName);
    if (Terminated()) return;
    TempFileSink sink(TempPrefix, TempDir);
    const FileTransfer::Result r = transfer.Download(done.Request.RemoteName, sink, [this](uint64_t total, uint64_t remaining) {
        total_ = total;
        remaining_ = remaining;
        Synchronize([this] { ShowLoadProgress(); });
    });
    sent_ += r.Sends;
    // A download cut short by destruction reaches nobody; its file is gone.
    if (Terminated()) return;
    done.Loaded = r.Arrived;
    done.Failure = r.Failure;
    done.Size = r.Size;
    if (r.Arrived) done.TempPath = sink.Path();
    Report(done, &sink);
}

void TNetFileLoader::ServeUpload(FileTransfer& transfer, LoadedFile& done) {
    // A newer copy never lands before an older one handed over earlier.
    WaitForHandedOverUpload(done.Request.RemoteName);
    if (Terminated()) {
        std::lock_guard lk(mx_);
        unfinished_ = PendingUpload{done.Request, std::nullopt, nullptr, 0};
        return;
    }
    std::optional<QByteArray> bytes = FileTransfer::ReadUploadFile(done.Request.UploadPath);
    if (!bytes) {
        // Nothing is sent, so nothing is awaited: the entry ends here.
        done.Failure = TransferFailure::LocalFile;
        Report(done);
        return;
    }
    // Read whole: the local file goes whether or not the device gets it.
    if (done.Request.DeleteUploadPath) QFile::remove(done.Request.UploadPath);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes->constData());
    const FileTransfer::Result r = transfer.Upload(done.Request.RemoteName, {data, size_t(bytes->size())});
    sent_ += r.Sends;
    if (r.Failure == TransferFailure::Stopped) {
        // Ended before the device answered: the owner hands it on, with the
        // connection that may still bring the answer.
        std::lock_guard lk(mx_);
        unfinished_ = PendingUpload{done.Request, std::move(bytes),
                                    std::unique_ptr<TConnDevice>(std::exchange(connection_, nullptr)), transfer.SentOn()};
        return;
    }
    done.Loaded = r.Arrived;
    done.Failure = r.Failure;
    done.Size = uint64_t(bytes->size());
    Report(done);
}

void TNetFileLoader::Report(LoadedFile& done, TempFileSink* download) {
    current_ = &done;
    Synchronize([this] { ApplyLoadedFile(); });
    current_ = nullptr;
    // Served once nothing of it is left behind.
    if (download) download->Remove();
    ++served_;
}

}  // namespace ostrel
