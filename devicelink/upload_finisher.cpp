#include "devicelink/upload_finisher.h"

#include "devicelink/conn_device.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <optional>
#include <mutex>
#include <thread>
#include <utility>

namespace ostrel {

TUploadFinisher::Timings TUploadFinisher::Timing;

namespace {

// The remote files of handed-over uploads still on their way, by ticket.
struct HeldFiles {
    std::mutex mx;
    uint64_t lastTicket = 0;
    std::vector<std::pair<uint64_t, std::string>> held;
};

// Never destroyed: a worker may still look at it while the program ends.
HeldFiles& Held() {
    static HeldFiles* files = new HeldFiles;
    return *files;
}

uint64_t HoldRemoteFile(const std::string& remote) {
    HeldFiles& h = Held();
    std::lock_guard lk(h.mx);
    const uint64_t ticket = ++h.lastTicket;
    h.held.emplace_back(ticket, remote);
    return ticket;
}

void ReleaseRemoteFile(uint64_t ticket) {
    HeldFiles& h = Held();
    std::lock_guard lk(h.mx);
    std::erase_if(h.held, [ticket](const auto& entry) { return entry.first == ticket; });
}

}  // namespace

bool RemoteFileHeld(const std::string& remote, uint64_t ticket) {
    HeldFiles& h = Held();
    std::lock_guard lk(h.mx);
    return std::any_of(h.held.begin(), h.held.end(),
                       [&](const auto& entry) { return entry.first < ticket && entry.second == remote; });
}

void ReleaseLoader(TNetFileLoader*& owner) {
    TNetFileLoader* loader = std::exchange(owner, nullptr);
    if (!loader) return;
    std::vector<PendingUpload> unfinished = loader->EndAndTakeUnfinishedUploads();
    const DeviceRecord device = loader->Device;
    std::function<void(const LoadedFile&)> report = loader->OnLoadedFile;
    delete loader;
    TUploadFinisher::Finish(device, std::move(unfinished), std::move(report));
}

TUploadFinisher::TUploadFinisher() : TThread(true) { FreeOnTerminate = true; }

// Finish() tells the operator of each upload instead.
void TUploadFinisher::StartFailed(int) {}

TUploadFinisher::~TUploadFinisher() {
    TerminateAndWait();
    delete std::exchange(connection_, nullptr);  // one that never ran
}

void TUploadFinisher::Finish(const DeviceRecord& device, std::vector<PendingUpload> uploads,
                             std::function<void(const LoadedFile&)> onLoadedFile) {
    if (uploads.empty()) return;
    auto* worker = new TUploadFinisher;
    worker->device_ = device;
    worker->onLoadedFile_ = std::move(onLoadedFile);
    worker->timing_ = Timing;
    // Held from now on: whatever is served for these files later waits.
    for (const PendingUpload& u : uploads) worker->tickets_.push_back(HoldRemoteFile(u.Request.RemoteName));
    worker->uploads_ = std::move(uploads);
    if (worker->Start()) return;  // it frees itself
    // No thread: nothing goes, and the operator hears of every upload.
    std::vector<PendingUpload> lost = std::move(worker->uploads_);
    const auto report = std::move(worker->onLoadedFile_);
    for (uint64_t ticket : worker->tickets_) ReleaseRemoteFile(ticket);
    delete worker;
    for (PendingUpload& u : lost) {
        // What would have been sent goes as the upload would have taken it.
        if (!u.Bytes && u.Request.DeleteUploadPath) QFile::remove(u.Request.UploadPath);
        LoadedFile done;
        done.Request = u.Request;
        done.Failure = TransferFailure::NoThread;
        if (report) report(done);
    }
}

FileTransfer::Options TUploadFinisher::TransferOptions() const {
    FileTransfer::Options o;
    o.ConnectWaitMs = timing_.ConnectWaitMs;
    o.IdleTimeoutMs = timing_.IdleTimeoutMs;
    o.ReconnectWaitMs = timing_.ReconnectWaitMs;
    o.LinkLostMs = timing_.LinkLostMs;
    o.MaxResends = timing_.MaxResends;
    // Each upload has its own limit, counted from its start.
    o.deadline = o.replyDeadline = FileTransfer::Clock::now() + std::chrono::milliseconds(timing_.ReplyWaitMs);
    return o;
}

void TUploadFinisher::Execute() {
    NameThisThread("ostrel-upload");
    // The loader's connection when it handed over the upload it was serving;
    // else one of our own. No status hook: nothing here waits for the main
    // thread but the reports.
    if (!uploads_.empty() && uploads_.front().Connection) {
        connection_ = uploads_.front().Connection.release();
    } else {
        connection_ = new TConnDevice(true);
        connection_->Device = device_;
    }
    std::optional<ConnListener> listen(std::in_place, *connection_, Wake());
    connection_->Start();  // a second call does nothing

    for (size_t i = 0; i < uploads_.size(); ++i) {
        PendingUpload& upload = uploads_[i];
        LoadedFile done;
        done.Request = upload.Request;
        while (RemoteFileHeld(upload.Request.RemoteName, tickets_[i]))
            std::this_thread::sleep_for(std::chrono::milliseconds(timing_.TurnPollMs));

        std::optional<QByteArray> bytes = std::move(upload.Bytes);
        if (!bytes) {
            bytes = FileTransfer::ReadUploadFile(upload.Request.UploadPath);
            if (bytes && upload.Request.DeleteUploadPath) QFile::remove(upload.Request.UploadPath);
        }
        if (!bytes) {
            done.Failure = TransferFailure::LocalFile;
        } else {
            // Not stopped by the program's exit: the limits end every wait.
            FileTransfer transfer(*connection_, [] { return false; }, TransferOptions(), &Wake());
            const auto* data = reinterpret_cast<const uint8_t*>(bytes->constData());
            const FileTransfer::Result r =
                transfer.Upload(upload.Request.RemoteName, {data, size_t(bytes->size())}, upload.SentOn);
            done.Loaded = r.Arrived;
            done.Failure = r.Failure;
            done.Size = uint64_t(bytes->size());
        }
        ReleaseRemoteFile(tickets_[i]);
        if (onLoadedFile_) Synchronize([this, &done] { onLoadedFile_(done); });
    }
    listen.reset();
    delete std::exchange(connection_, nullptr);
}

}  // namespace ostrel
