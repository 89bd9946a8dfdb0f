/*
 * Moves one file between client and device over a connection that carries nothing else, and
 * provides two sinks for downloaded bytes: a private temporary file and a bounded memory buffer.
 * FileTransfer::Run builds a GetFile or PutFile request, waits for the session, drains stale bytes
 * and sends the request. It then waits for the 16-byte reply, which ReplyReader checks, and copies
 * the announced bytes in chunks of up to ChunkSize into the sink. A replaced connection or a torn
 * read forces a reconnect and resends the request, up to MaxResends times. Waits sleep on the
 * owner's wake event when one is given, and otherwise poll in short slices.
 */
#include "devicelink/file_transfer.h"

#include "platform/wake_event.h"

#include "devicelink/conn_device.h"
#include "devicelink/packets.h"
#include "platform/temp_files.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace ostrel {

// Every enumerator has its own case, so the fallback below is reached only by a value cast from an
// integer outside the enum.
const char* TransferFailureName(TransferFailure failure) {
    switch (failure) {
        case TransferFailure::None: return "none";
        case TransferFailure::NotConnected: return "not connected";
        case TransferFailure::BadName: return "bad name";
        case TransferFailure::BadCheck: return "bad check";
        case TransferFailure::NotFileData: return "not file data";
        case TransferFailure::LocalFile: return "local file";
        case TransferFailure::ConnectionLost: return "connection lost";
        case TransferFailure::NoReply: return "no reply";
        case TransferFailure::Stopped: return "stopped";
        case TransferFailure::NoThread: return "no thread";
        case TransferFailure::SentNotConfirmed: return "sent, not confirmed";
    }
    return "unknown";
}

// ---------------------------------------------------------------- sinks

TempFileSink::TempFileSink(QString prefix, QString dir) : prefix_(std::move(prefix)), dir_(std::move(dir)) {
    // An empty prefix would make the run's clean-up pattern match every file.
    if (prefix_.isEmpty()) prefix_ = QStringLiteral("ofl");
}

// Only an unfinished file is deleted here; a finished one stays on disk until the caller calls
// Remove().
TempFileSink::~TempFileSink() {
    if (!finished_) Abort();
}

// The size is not used. Calling Abort first means a repeated Begin deletes the previous attempt's
// file before creating a new one.
bool TempFileSink::Begin(uint64_t) {
    Abort();  // a second attempt starts from a new file
    error_ = 0;
    // errno is cleared so a failure that sets no errno is still reported, as ENOENT.
    errno = 0;
    path_ = MakeTempFile(prefix_, QStringLiteral(".tmp"), &fd_, dir_);
    if (path_.isEmpty()) {
        error_ = errno ? errno : ENOENT;
        fd_ = -1;
        return false;
    }
    return true;
}

// Before Begin, or after Finish or Abort, fd_ is -1 and every write fails.
bool TempFileSink::Write(const uint8_t* data, size_t count) {
    if (fd_ < 0) return false;
    if (WriteAll(fd_, data, count)) return true;
    error_ = errno ? errno : EIO;
    return false;
}

bool TempFileSink::Finish() {
    if (fd_ < 0) return false;
    // A failed fsync closes and deletes the file, so a partly synced file never stays behind.
    if (SyncOnFinish && ::fsync(fd_) != 0) {
        error_ = errno;
        Abort();
        return false;
    }
    // fd_ becomes -1 before close, so the Abort after a failed close removes the path without
    // closing the descriptor a second time.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        error_ = errno;
        Abort();
        return false;
    }
    finished_ = true;
    return true;
}

// This also deletes a finished file, which is how Remove works; both exchanges leave nothing to
// act on, so a second call does nothing.
void TempFileSink::Abort() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!path_.isEmpty()) QFile::remove(std::exchange(path_, QString()));
    finished_ = false;
}

// An announced size above the limit is refused before reserve, so a huge announced size never
// allocates memory.
bool MemorySink::Begin(uint64_t size) {
    bytes_.clear();
    if (size > limit_) return false;
    bytes_.reserve(size_t(size));
    return true;
}

bool MemorySink::Write(const uint8_t* data, size_t count) {
    // The limit counts every byte so far. For example, with a limit of 10000 bytes and 8192
    // already held, a 4096-byte chunk makes 12288 and is refused.
    if (bytes_.size() + count > limit_) return false;
    bytes_.insert(bytes_.end(), data, data + count);
    return true;
}

// ---------------------------------------------------------------- transfer

std::optional<QByteArray> FileTransfer::ReadUploadFile(const QString& path, int* error) {
    auto fail = [error](int err) -> std::optional<QByteArray> {
        if (error) *error = err;
        return std::nullopt;
    };
    if (path.isEmpty()) return fail(ENOENT);
    const QFileInfo info(path);
    if (!info.exists()) return fail(ENOENT);
    if (info.isDir()) return fail(EISDIR);
    if (!info.isFile()) return fail(EINVAL);
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) return fail(errno ? errno : EACCES);
    const qint64 size = file.size();
    // The size is checked before readAll, so a file over MaxUploadSize is never loaded.
    if (size < 0 || uint64_t(size) > MaxUploadSize) return fail(EFBIG);
    errno = 0;
    QByteArray bytes = file.readAll();
    // A short read counts as a failure even without a file error; EIO is used when errno gives no
    // reason.
    if (file.error() != QFileDevice::NoError || bytes.size() != size) return fail(errno ? errno : EIO);
    return bytes;
}

FileTransfer::FileTransfer(TConnDevice& connection, std::function<bool()> stop, Options options, WakeEvent* wake)
    : connection_(connection),
      stop_(std::move(stop)),
      wake_(wake),
      options_(options),
      reader_(connection, [&] {
          // The reader keeps FileTransferRules, with only its two poll steps taken from the
          // transfer's options.
          ReaderRules rules = FileTransferRules;
          rules.HeaderPollMs = options.HeaderPollMs;
          rules.BodyPollMs = options.ChunkPollMs;
          return rules;
      }(), stop_, wake) {}

template <class Ready>
void FileTransfer::Sleep(Deadline until, int stepMs, Ready ready) {
    // With a wake event the wait ends on a change, the limit or a stop. Without one, it ends after
    // a single step of at most stepMs.
    if (wake_) {
        // Every change waited for notifies the event; the stop test is the
        // owner's (the archive player feeds its playback from it) and runs
        // outside the event's lock, at least every StopTestMs when set.
        if (options_.StopTestMs > 0) until = std::min(until, Clock::now() + std::chrono::milliseconds(options_.StopTestMs));
        wake_->WaitForChange(until, [&] { return Stopping() || ready(); });
        return;
    }
    // Short slices, so that a stop is seen within about 10 ms.
    const auto end = std::min(until, Clock::now() + std::chrono::milliseconds(stepMs));
    // Each sleep lasts at most 10 ms and never passes end, so both ready() and the stop test are
    // checked about every 10 ms.
    while (!Stopping() && !ready() && Clock::now() < end)
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(10), end - Clock::now()));
}

// The wait ends at ConnectWaitMs or at the reply deadline, whichever comes first. The generation
// is read only once SessionUp is seen.
bool FileTransfer::WaitForSession(int& generation) {
    const auto end = Clock::now() + std::chrono::milliseconds(options_.ConnectWaitMs);
    for (;;) {
        if (Stopping()) return false;
        if (connection_.SessionUp) {
            generation = connection_.ConnectGeneration.load();
            return true;
        }
        if (Clock::now() >= end || PastReplyDeadline()) return false;
        Sleep(std::min(end, ReplyBy()), 10, [this] { return connection_.SessionUp != 0; });
    }
}

// The idle timer restarts whenever the unread count changes. A reply that trickles in slowly
// therefore waits until `deadline`, while a silent one ends after IdleTimeoutMs.
FileTransfer::Wait FileTransfer::WaitForBytes(size_t count, int generation, int pollMs, Deadline deadline) {
    int seen = -1;
    auto lastChange = Clock::now();
    const auto idle = std::chrono::milliseconds(options_.IdleTimeoutMs);
    for (;;) {
        if (Stopping()) return Wait::Stopped;
        // Called with a null buffer and a length of 0, this serves as the count of unread bytes,
        // and the same call is used for that throughout this file.
        const int unread = connection_.ReadReceived(nullptr, 0);
        if (unread >= 0 && size_t(unread) >= count) return Wait::Ready;
        // Bytes already there were checked first: what the old connection
        // delivered is still in step; only a missing rest needs a new request.
        if (connection_.ConnectGeneration.load() != generation) return Wait::Replaced;
        // The link went and has not come back: no reply can come on it.
        const int64_t lostMs = connection_.MsWithoutLink();
        if (options_.LinkLostMs > 0 && lostMs >= options_.LinkLostMs) return Wait::Lost;
        const auto now = Clock::now();
        if (unread != seen) {
            seen = unread;
            lastChange = now;
        }
        if (now - lastChange >= idle || now >= deadline) return Wait::TimedOut;
        // Each sleep is capped by the time the link-lost limit would be reached. For example, with
        // LinkLostMs 3000 and 1000 ms already lost, the sleep lasts at most 2000 ms.
        Deadline until = std::min(lastChange + idle, deadline);
        if (options_.LinkLostMs > 0 && lostMs > 0)
            until = std::min(until, now + std::chrono::milliseconds(options_.LinkLostMs - lostMs));
        // The link state is snapshotted so the sleep also wakes when the link drops or comes back.
        const bool lost = lostMs > 0;
        Sleep(until, pollMs, [&] {
            return connection_.ReadReceived(nullptr, 0) != seen ||
                   connection_.ConnectGeneration.load() != generation ||
                   (options_.LinkLostMs > 0 && (connection_.MsWithoutLink() > 0) != lost);
        });
    }
}

// The connection thread clears ForceReconnect when it starts the new pass. After ReconnectWaitMs
// this returns regardless, without reporting whether that happened.
void FileTransfer::Restart() {
    connection_.ForceReconnect = 1;
    const auto end = Clock::now() + std::chrono::milliseconds(options_.ReconnectWaitMs);
    while (connection_.ForceReconnect && !Stopping() && Clock::now() < end)
        Sleep(end, 10, [this] { return !connection_.ForceReconnect; });
}

FileTransfer::Result FileTransfer::Download(std::string_view remoteUtf8, TransferSink& sink,
                                            const Progress& progress) {
    return Run(remoteUtf8, false, {}, &sink, progress);
}

FileTransfer::Result FileTransfer::Upload(std::string_view remoteUtf8, std::span<const uint8_t> data, int sentOn) {
    return Run(remoteUtf8, true, data, nullptr, {}, sentOn);
}

FileTransfer::Result FileTransfer::Run(std::string_view remoteUtf8, bool upload, std::span<const uint8_t> data,
                                       TransferSink* sink, const Progress& progress, int sentOn) {
    Result res;
    // The size is checked before the request is built, so an oversized upload is reported as
    // LocalFile rather than BadName.
    if (upload && data.size() > MaxUploadSize) {
        res.Failure = TransferFailure::LocalFile;
        return res;
    }
    const std::optional<RequestPacket> request =
        upload ? RequestPacket::PutFile(remoteUtf8, data) : RequestPacket::GetFile(remoteUtf8);
    if (!request) {
        res.Failure = TransferFailure::BadName;
        return res;
    }
    if (upload) res.Size = data.size();

    // Counts resends across the whole run, both reply waits and chunk waits.
    int resends = 0;
    // Ends the current attempt: true to ask again on a clean connection.
    auto askAgain = [&](TransferFailure whenNot) {
        if (sink) sink->Abort();
        Restart();
        if (Stopping()) {
            res.Failure = TransferFailure::Stopped;
            return false;
        }
        // With MaxResends 3, the fourth replacement ends the transfer with the failure the caller
        // named.
        if (++resends > options_.MaxResends || PastReplyDeadline()) {
            res.Failure = whenNot;
            return false;
        }
        return true;
    };

    std::array<uint8_t, ChunkSize> scratch;
    for (;;) {
        // A nonzero sentOn is used once: the first pass awaits the answer without sending, and
        // every later pass sends the request.
        int generation = std::exchange(sentOn, 0);
        if (generation == 0) {
            if (!WaitForSession(generation)) {
                res.Failure = Stopping() ? TransferFailure::Stopped : TransferFailure::NotConnected;
                return res;
            }
            // Nothing is outstanding on this connection: unread bytes are stale.
            while (connection_.ReadReceived(scratch.data(), int(scratch.size())) > 0) {
            }
            // A copy is scrambled, so *request stays intact for later resends.
            RequestPacket packet = *request;
            packet.Scramble();
            connection_.SendPacket(packet);
            sentOn_ = generation;
            ++res.Sends;
        }

        // The 16-byte reply: header and payload together, then the reader
        // checks, skips replies of other lengths and unmasks.
        Wait w = WaitForBytes(kFileReplyLength, generation, options_.HeaderPollMs, ReplyBy());
        ReplyReader::Result rr = ReplyReader::Result::NoReply;
        if (w == Wait::Ready) {
            // The reader gets the idle time for the rest of the reply, but never beyond ReplyBy.
            const auto until = std::min(ReplyBy(),
                                        Clock::now() + std::chrono::milliseconds(options_.IdleTimeoutMs));
            rr = reader_.ReadFileReply(until);
            if (rr == ReplyReader::Result::Stopped) w = Wait::Stopped;
        }
        if (w == Wait::Stopped) {
            res.Failure = TransferFailure::Stopped;
            return res;
        }
        // A reply body that stopped arriving leaves the stream out of step, so it is handled like
        // a replaced connection.
        if (w == Wait::Replaced || rr == ReplyReader::Result::BodyTimeout) {
            if (askAgain(TransferFailure::ConnectionLost)) continue;
            return res;
        }
        if (w == Wait::TimedOut || w == Wait::Lost || rr == ReplyReader::Result::NoReply) {
            // An upload that went out whole is with the device, or lost on
            // the way: only its answer is missing. Asked before the new pass.
            const bool sentWhole = upload && w != Wait::Lost && connection_.LastSentWentOutWhole(generation);
            // Late bytes would be taken for the next request's reply.
            Restart();
            res.Failure = Stopping()          ? TransferFailure::Stopped
                          : w == Wait::Lost ? TransferFailure::ConnectionLost
                          : sentWhole       ? TransferFailure::SentNotConfirmed
                                            : TransferFailure::NoReply;
            return res;
        }
        if (rr == ReplyReader::Result::BadHeader) {
            // Whatever follows a reply that failed its check is out of step.
            if (options_.ResendOnBadCheck && !PastReplyDeadline()) {
                if (askAgain(TransferFailure::BadCheck)) continue;
                return res;
            }
            Restart();
            res.Failure = Stopping() ? TransferFailure::Stopped : TransferFailure::BadCheck;
            return res;
        }

        res.ReplyCode = reader_.Code();
        const uint64_t size = reader_.FileSize();
        // An upload accepts any reply code; only a download requires FileData.
        if (!upload && !reader_.IsFileData()) {
            res.Failure = TransferFailure::NotFileData;
            return res;
        }
        if (!upload) res.Size = size;
        // An upload has no sink, so the bytes a FileData answer announces are still read into
        // scratch and dropped.
        if (sink && !sink->Begin(size)) {
            sink->Abort();
            // Unread file bytes would be taken for the next reply, so the connection is restarted;
            // with size 0 nothing is pending.
            if (size > 0) Restart();  // the file's bytes are on their way
            res.Failure = TransferFailure::LocalFile;
            return res;
        }

        uint64_t remaining = size;
        bool again = false;
        // A 10000-byte file is taken as 4096, 4096 and then 1808 bytes.
        while (remaining > 0) {
            const size_t n = size_t(std::min<uint64_t>(remaining, ChunkSize));
            // Chunks are bound only by the whole-transfer deadline and the idle time, not by
            // replyDeadline.
            const Wait cw = WaitForBytes(n, generation, options_.ChunkPollMs, options_.deadline);
            if (cw == Wait::Stopped) {
                if (sink) sink->Abort();
                res.Failure = TransferFailure::Stopped;
                return res;
            }
            if (cw == Wait::Replaced) {
                if (!askAgain(TransferFailure::ConnectionLost)) return res;
                again = true;
                break;
            }
            if (cw == Wait::TimedOut || cw == Wait::Lost) {
                if (sink) sink->Abort();
                Restart();
                res.Failure = Stopping()           ? TransferFailure::Stopped
                              : cw == Wait::Lost ? TransferFailure::ConnectionLost
                                                 : TransferFailure::NoReply;
                return res;
            }
            // A new pass may empty the ring between the wait and the read.
            if (connection_.ReadReceived(scratch.data(), int(n)) != int(n)) {
                if (!askAgain(TransferFailure::ConnectionLost)) return res;
                again = true;
                break;
            }
            remaining -= n;
            if (sink && !sink->Write(scratch.data(), n)) {
                sink->Abort();
                // Once remaining reaches 0 nothing more is on its way, so no restart is needed.
                if (remaining > 0) Restart();
                res.Failure = TransferFailure::LocalFile;
                return res;
            }
            // With more than 16384 unread bytes behind a chunk, the call is skipped; the final
            // chunk is always reported.
            if (progress && (remaining == 0 || connection_.ReadReceived(nullptr, 0) <= ProgressBacklog))
                progress(size, remaining);
        }
        // The outer loop starts over with sentOn already consumed, so the request is sent anew on
        // the fresh connection.
        if (again) continue;
        // An empty download still gets its one progress call.
        if (size == 0 && sink && progress) progress(0, 0);
        if (sink && !sink->Finish()) {
            sink->Abort();
            res.Failure = TransferFailure::LocalFile;
            return res;
        }
        res.Arrived = true;
        return res;
    }
}

}  // namespace ostrel
