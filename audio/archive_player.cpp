// The archive player's thread: its connection, the download into the
// temporary file, and the hand-overs to the main thread.
#include "audio/archive_player.h"

#include "audio/decoder_slots.h"
#include "audio/playback.h"
#include "devicelink/conn_device.h"
#include "platform/temp_files.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <thread>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

static_assert(sizeof(off_t) == 8, "recordings of 2 GiB and more need 64-bit file offsets");

namespace ostrel {

TOnlineFile::Timings TOnlineFile::Timing;

// The temporary file of one recording, kept across requests: a request sent
// again after the connection was replaced brings the file from its start,
// and the bytes already written are skipped, so that the file grows only
// with new bytes and playback goes on where it was. Deleted when the player
// ends.
class TOnlineFile::FileSink final : public TransferSink {
public:
    explicit FileSink(TOnlineFile& player) : player_(player) {}
    ~FileSink() override { Discard(); }

    bool Begin(uint64_t size) override {
        size_ = size;
        player_.FileSize = size;
        if (fd_ < 0 && path_.isEmpty()) {
            path_ = MakeTempFile(player_.TempPrefix.isEmpty() ? QStringLiteral("ofp") : player_.TempPrefix,
                                 QStringLiteral(".tmp"), &fd_, player_.TempDir);
            if (path_.isEmpty()) {
                fd_ = -1;
                return false;
            }
            player_.SetTempPath(path_);
            written_ = 0;
        }
        if (fd_ < 0) return false;
        if (written_ > size) {
            // The device's file is shorter now: keep its length.
            if (::ftruncate(fd_, off_t(size)) != 0) return false;
            written_ = size;
            player_.Received = written_;
        }
        skip_ = written_;
        player_.Remaining = size - written_;
        return true;
    }

    bool Write(const uint8_t* data, size_t count) override {
        if (fd_ < 0) return false;
        if (skip_ > 0) {
            const size_t k = size_t(std::min<uint64_t>(skip_, count));
            skip_ -= k;
            data += k;
            count -= k;
        }
        while (count > 0) {
            const ssize_t w = ::pwrite(fd_, data, count, off_t(written_));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (w == 0) return false;
            data += w;
            count -= size_t(w);
            written_ += uint64_t(w);
            player_.Received = written_;
            player_.Remaining = size_ > written_ ? size_ - written_ : 0;
        }
        return true;
    }

    bool Finish() override {
        if (fd_ < 0) return false;
        return ::close(std::exchange(fd_, -1)) == 0;
    }

    // This request ended without the whole file: what is written stays for
    // the next one.
    void Abort() override {}

    void Discard() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
        if (!path_.isEmpty()) QFile::remove(std::exchange(path_, QString()));
    }

private:
    TOnlineFile& player_;
    QString path_;
    int fd_ = -1;
    uint64_t size_ = 0;
    uint64_t written_ = 0;
    uint64_t skip_ = 0;
};

// ---------------------------------------------------------------------------

TOnlineFile::TOnlineFile(DecoderSlots& decoders, AudioPlayback& playback, ArchivePlayerHooks hooks)
    : TThread(true), slots_(decoders), playback_(playback), hooks_(std::move(hooks)) {
    if (hooks_.ElapsedShown) hooks_.ElapsedShown(QString());
    if (hooks_.SaveEnabled) hooks_.SaveEnabled(false);
    playback_.CurrentFormat.Bitrate = 0;
    playback_.BitrateCount = 0;
    playback_.ArchivePlaybackEnded = 0;
    // The ring is reset only while nothing reads it.
    if (playback_.GeneratorRunning()) playback_.StopGenerator();
    playback_.ResetRingForNewFile();
    playback_.PlaybackPaused = false;
}

TOnlineFile::~TOnlineFile() {
    TerminateAndWait();
    // Decoders destroyed, chain stopped, ring emptied.
    playback_.StopPlayback(1);
    slots_.DestroyAll();
    // The pause belongs to this recording: left set, it would silence
    // whatever plays next (a live channel reads the same chain).
    playback_.PlaybackPaused = false;
    CloseReadFile();
    if (hooks_.Cleared) hooks_.Cleared();
}

QString TOnlineFile::TempPath() const {
    std::lock_guard lk(pathLock_);
    return tempPath_;
}

void TOnlineFile::SetTempPath(const QString& path) {
    std::lock_guard lk(pathLock_);
    tempPath_ = path;
}

FileTransfer::Options TOnlineFile::TransferOptions() const {
    const Timings t = Timing;
    FileTransfer::Options o;
    o.ConnectWaitMs = t.ConnectWaitMs;
    o.IdleTimeoutMs = t.IdleTimeoutMs;
    o.ReconnectWaitMs = t.ReconnectWaitMs;
    // A replaced connection is asked again for as long as the player runs.
    o.MaxResends = INT_MAX;
    // The stop test feeds the playback while the download goes on.
    o.StopTestMs = t.PumpIntervalMs;
    return o;
}

void TOnlineFile::Execute() {
    NameThisThread("ostrel-player");
    // No status hook: the player watches SessionUp and ConnectGeneration, so
    // neither it nor the end of its connection waits for the main thread.
    auto* connection = new TConnDevice(true);
    connection->Device = Device;
    Connection = connection;

    {
        ConnListener listen(*connection, Wake());
        connection->Start();
        FileSink sink(*this);
        FileTransfer transfer(*connection, [this] { return WaitStep(); }, TransferOptions(), &Wake());
        const FileTransfer::Progress progress = [this](uint64_t, uint64_t remaining) { ChunkWritten(remaining); };
        Synchronize([this] {
            if (!Terminated() && hooks_.PathShown) hooks_.PathShown(QString::fromUtf8(DisplayPath));
        });

        while (!Terminated()) {
            const FileTransfer::Result r = transfer.Download(RemotePath, sink, progress);
            sent_ += r.Sends;
            if (Terminated()) break;
            if (r.Arrived) {
                Remaining = 0;
                complete_ = true;
                Synchronize([this] { FinishDownload(); });
                break;
            }
            if (r.Failure == TransferFailure::NotConnected || r.Failure == TransferFailure::ConnectionLost ||
                r.Failure == TransferFailure::NoReply) {
                // Not up in time, replaced, or silent: a new pass and the
                // request again, as long as the player runs.
                if (r.Failure == TransferFailure::NotConnected) transfer.Restart();
                continue;
            }
            // A damaged reply, a reply that is not the file, or a local file
            // that cannot be written: the download ends here.
            failure_ = int(r.Failure);
            Synchronize([this] { ReportFailure(); });
            break;
        }

        // The whole file is there: playback goes on until the owner ends it.
        if (complete_) {
            while (!Terminated()) {
                WaitStep();
                SleepUnlessTerminated(Timing.PumpIntervalMs);
            }
        }
    }  // the temporary file goes with the sink

    Connection = nullptr;
    delete connection;
}

bool TOnlineFile::PumpDue() {
    const auto now = std::chrono::steady_clock::now();
    if (now < nextPump_) return false;
    nextPump_ = now + std::chrono::milliseconds(Timing.PumpIntervalMs);
    return true;
}

bool TOnlineFile::WaitStep() {
    if (Terminated()) return true;
    if (PlayType.load() != ostrel::ProbeResult::None && !playback_.PlaybackPaused.load() && PumpDue())
        Synchronize([this] {
            if (!Terminated() && !playback_.PlaybackPaused.load()) PumpPlayback();
        });
    return Terminated();
}

void TOnlineFile::ChunkWritten(uint64_t remaining) {
    const uint64_t received = Received.load();
    // Bytes that were already there (a request asked again) change nothing.
    if (received == lastShownReceived_ && remaining > 0) return;
    lastShownReceived_ = received;
    const bool pump = PumpDue();
    Synchronize([this, pump] {
        if (Terminated()) return;
        OpenAndProbe();
        if (pump && PlayType.load() != ostrel::ProbeResult::None && !playback_.PlaybackPaused.load()) PumpPlayback();
    });
}

// ---------------------------------------------------------------------------
// Main thread, while the thread waits.

void TOnlineFile::FinishDownload() {
    if (Terminated()) return;
    OpenAndProbe();
    UpdateSaveButton();
    if (ProbeResult == ostrel::ProbeResult::None && hooks_.NotPlayable) hooks_.NotPlayable();
    if (PlayType.load() != ostrel::ProbeResult::None && !playback_.PlaybackPaused.load()) PumpPlayback();
}

void TOnlineFile::ReportFailure() {
    if (Terminated()) return;
    if (hooks_.DownloadFailed) hooks_.DownloadFailed(DownloadFailure());
}

}  // namespace ostrel
