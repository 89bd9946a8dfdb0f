#include "devicelink/net_file_io.h"

#include "devicelink/conn_device.h"
#include "platform/settings_path.h"
#include "platform/temp_files.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ostrel {

TNetFileIO::Timings TNetFileIO::Timing;

namespace {

// Prefix of the partial files a download writes beside its target; a folder
// never holds one for long (it is renamed or deleted when the transfer ends).
constexpr char kPartialFilePrefix[] = ".ostrelfm-part-";

}  // namespace

TNetFileIO::TNetFileIO(bool createSuspended) : TThread(true) {
    FreeOnTerminate = true;
    if (!createSuspended) Start();  // only now are the members ready
}

TNetFileIO::~TNetFileIO() { TerminateAndWait(); }

FileTransfer::Options TNetFileIO::TransferOptions(FileTransfer::Clock::time_point start) const {
    const Timings t = Timing;
    FileTransfer::Options o;
    o.ConnectWaitMs = t.DeadlineMs;
    o.IdleTimeoutMs = t.IdleTimeoutMs;
    o.ReconnectWaitMs = t.ReconnectWaitMs;
    o.MaxResends = t.MaxResends;
    o.ResendOnBadCheck = true;
    // Time spent connecting shortens the wait for the answer.
    o.replyDeadline = start + std::chrono::milliseconds(t.DeadlineMs);
    return o;
}

void TNetFileIO::Execute() {
    NameThisThread("ostrel-fileio");
    const auto start = FileTransfer::Clock::now();
    FileIOResult result;
    result.Upload = Upload;
    result.LocalPath = LocalPath;
    result.RemotePath = RemotePath;

    // No status hook: the transfer watches SessionUp, so neither it nor the
    // end of its connection ever waits for the main thread.
    auto* connection = new TConnDevice(true);
    connection->Device = Device;
    {
        ConnListener listen(*connection, Wake());
        connection->Start();
        FileTransfer transfer(*connection, [this] { return Terminated(); }, TransferOptions(start), &Wake());
        if (Upload)
            RunUpload(transfer, result);
        else
            RunDownload(transfer, result);
    }
    delete connection;

    if (OnEnded) OnEnded(*this, result);
}

void TNetFileIO::RunDownload(FileTransfer& transfer, FileIOResult& result) {
    const QFileInfo target(LocalPath);
    const QString folder = target.absolutePath();
    auto localFailure = [&result](int err) {
        result.Failure = TransferFailure::LocalFile;
        result.LocalErrno = err;
    };
    if (LocalPath.isEmpty() || target.isDir()) {
        localFailure(EISDIR);
        return;
    }
    // A backup holds device secrets: new folders are the user's alone (0700).
    errno = 0;
    if (!EnsureUserFolder(folder)) {
        // A file where a folder belongs leaves "exists" behind.
        localFailure(errno == 0 || errno == EEXIST ? ENOTDIR : errno);
        return;
    }
    // The partial file lives beside its target, so the rename never crosses
    // file systems; a failure deletes it and the earlier copy stays.
    TempFileSink sink(QString::fromLatin1(kPartialFilePrefix), folder);
    // The new file's bytes reach the disk before its name replaces the old one.
    sink.SyncOnFinish = true;
    const FileTransfer::Result r = transfer.Download(RemotePath, sink);
    result.Sends = r.Sends;
    result.Size = r.Size;
    result.Failure = r.Failure;
    if (r.Failure == TransferFailure::LocalFile) result.LocalErrno = sink.Error() ? sink.Error() : EIO;
    if (!r.Arrived) return;
    const QString partial = sink.Path();
    if (std::rename(QFile::encodeName(partial).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        const int err = errno;
        sink.Remove();
        localFailure(err);
        return;
    }
    SyncFolder(folder);
    result.Done = true;
}

void TNetFileIO::RunUpload(FileTransfer& transfer, FileIOResult& result) {
    const std::optional<QByteArray> bytes = FileTransfer::ReadUploadFile(LocalPath, &result.LocalErrno);
    if (!bytes) {
        result.Failure = TransferFailure::LocalFile;  // nothing is sent
        return;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes->constData());
    const FileTransfer::Result r = transfer.Upload(RemotePath, {data, size_t(bytes->size())});
    result.Sends = r.Sends;
    result.Size = uint64_t(bytes->size());
    result.Failure = r.Failure;
    result.Done = r.Arrived;
}

}  // namespace ostrel
