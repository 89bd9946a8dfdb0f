// One file moved between the client and the device over a connection that
// carries nothing else: GetFile answered by a FileData reply and the raw
// file bytes, or PutFile answered by a short reply.
//
// Shared by every transfer of the client (the queued loader, the one-shot
// transfers of backup and restore, the archive player's download). The
// caller owns the connection and runs this on its own thread; nothing here
// touches the main thread except the progress callback the caller gives
// (which the caller may hand over).
//
// What a transfer guarantees to its caller:
// - Result.Arrived is true only when the device's file really arrived: a
//   checked 16-byte FileData reply and exactly the announced bytes, all of
//   them written to the sink. A FileData of size 0 is a real empty file.
// - A failed reply check, another reply code, a sink that cannot be created
//   or written, a lost connection or a device that stays silent is a
//   failure, reported as such and never as the device's file; a partly
//   written temporary file is deleted.
// - A connection that is replaced while the request is outstanding (its
//   ConnectGeneration changes) gets a clean new pass (ForceReconnect: the
//   ring and the send queue start empty) and the request is sent again, at
//   most Options.MaxResends times.
// - A connection whose link stays lost (Options.LinkLostMs) while the reply
//   is awaited ends the transfer as ConnectionLost at once, rather than after
//   the idle time: a link that comes back sooner is a replaced connection.
// - Sizes and offsets are 64-bit throughout.
#pragma once

#include "devicelink/reply_reader.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class TConnDevice;
class WakeEvent;

enum class TransferFailure : int {
    None = 0,
    NotConnected,    // the connection was not up within Options.ConnectWaitMs
    BadName,         // the remote path does not fit the name field (255 bytes) or holds a NUL
    BadCheck,        // the reply failed its check (or announced a length beyond the limit)
    NotFileData,     // a download was answered by another reply
    LocalFile,       // the sink could not be created or written (or an upload file read)
    ConnectionLost,  // the connection was replaced more often than MaxResends allows, or its link stayed lost
    NoReply,         // nothing arrived for Options.IdleTimeoutMs, or the deadline passed
    Stopped,         // the stop test ended the transfer
    NoThread,        // the system could not create the thread that would have moved it
    // An upload went out whole on a connection that stayed up, but no answer
    // came (Options.IdleTimeoutMs, or the deadline): the device may or may
    // not have taken it.
    SentNotConfirmed,
};

// A short English name of a failure, for logs and tests.
const char* TransferFailureName(TransferFailure failure);

// Where downloaded bytes go. Begin() is called once the size is known (also
// for size 0), then Write() per chunk, then Finish() (all bytes written) or
// Abort() (anything else). A false from Begin/Write/Finish fails the
// transfer with LocalFile.
class TransferSink {
public:
    virtual ~TransferSink() = default;
    virtual bool Begin(uint64_t size) = 0;
    virtual bool Write(const uint8_t* data, size_t count) = 0;
    virtual bool Finish() = 0;
    virtual void Abort() = 0;
};

// A new private temporary file (0600, platform/temp_files.h) named with the
// run's prefix. Begin() creates it; Finish() closes it (after an fsync with
// SyncOnFinish) and leaves it for the caller (Path()); Abort() and the
// destructor of an unfinished sink delete it.
class TempFileSink : public TransferSink {
public:
    explicit TempFileSink(QString prefix, QString dir = QString());
    ~TempFileSink() override;
    bool Begin(uint64_t size) override;
    bool Write(const uint8_t* data, size_t count) override;
    bool Finish() override;
    void Abort() override;
    // Valid after Finish(); the caller deletes the file when done with it.
    const QString& Path() const { return path_; }
    // Deletes a finished file (the caller's clean-up); safe to call twice.
    void Remove() { Abort(); }
    // The system's error number of the step that failed (0 when none did).
    int Error() const { return error_; }

    // The file's bytes reach the disk before Finish() reports success.
    bool SyncOnFinish = false;

private:
    QString prefix_;
    QString dir_;
    QString path_;
    int fd_ = -1;
    bool finished_ = false;
    int error_ = 0;
};

// Collects the bytes in memory, refusing more than `limit` bytes.
class MemorySink : public TransferSink {
public:
    explicit MemorySink(uint64_t limit) : limit_(limit) {}
    bool Begin(uint64_t size) override;
    bool Write(const uint8_t* data, size_t count) override;
    bool Finish() override { return true; }
    void Abort() override { bytes_.clear(); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    uint64_t limit_;
    std::vector<uint8_t> bytes_;
};

class FileTransfer {
public:
    using Clock = std::chrono::steady_clock;
    using Deadline = Clock::time_point;
    static constexpr Deadline NoDeadline = Deadline::max();

    // The sizes that may go into one request.
    static constexpr size_t ChunkSize = 4096;  // one take from the receive ring
    // Unread bytes behind a chunk above which its progress call is skipped.
    static constexpr int ProgressBacklog = 16384;
    // PutFile's length field keeps bit 31 clear.
    static constexpr uint64_t MaxUploadSize = 0x7FFFFFFFull - 280;
    // The whole of a local file to upload; nullopt when it is not a plain
    // file, is larger than MaxUploadSize, or cannot be read whole (with the
    // system's reason, an errno value, in `error` when given).
    static std::optional<QByteArray> ReadUploadFile(const QString& path, int* error = nullptr);

    struct Options {
        int ConnectWaitMs = 5000;    // for the connection to be up before a request is sent
        int HeaderPollMs = 100;      // while the reply header is awaited
        int ChunkPollMs = 10;        // while the next chunk is awaited
        int IdleTimeoutMs = 30000;   // no byte for this long while a reply is awaited: NoReply
        int ReconnectWaitMs = 2000;  // for a forced reconnect to start its new pass
        int MaxResends = 3;          // requests sent again after the connection was replaced
        // The connection without a link this long while a reply is awaited:
        // ConnectionLost (0: only IdleTimeoutMs and the deadlines end the wait).
        int LinkLostMs = 0;
        bool ResendOnBadCheck = false;  // ask again after a failed check while the deadline lasts
        // With a wake event: the longest sleep before the stop test is asked
        // again (0: only a change or a limit ends it). The archive player
        // feeds its playback from that test.
        int StopTestMs = 0;
        Deadline deadline = NoDeadline;  // the whole transfer, resends included
        // The device's answer (the 16-byte reply) must have come by then, a
        // resend included; the file's bytes after it go on while they flow
        // (IdleTimeoutMs), so a large file on a slow link is not cut short.
        Deadline replyDeadline = NoDeadline;
    };

    struct Result {
        bool Arrived = false;  // download: the whole file reached the sink; upload: the device answered
        TransferFailure Failure = TransferFailure::None;
        uint64_t Size = 0;     // announced file size (download) or bytes sent (upload)
        uint32_t ReplyCode = 0;  // code of the reply taken (0 when none)
        int Sends = 0;         // requests queued, first one included
    };

    // Called after every chunk written (and once for an empty file) with the
    // announced size and the bytes still to come. A chunk with more than
    // ProgressBacklog unread bytes behind it is not reported: a caller that
    // hands every call to the main thread would fall behind the link. The
    // last chunk of a file is always reported.
    using Progress = std::function<void(uint64_t total, uint64_t remaining)>;

    // stop: the owner thread's Terminated(). wake: the owner thread's wake
    // event, listening to the connection (ConnListener); every wait then
    // sleeps until something it waits for changes, its limit passes or the
    // owner stops. Without one (tests), waits look again every poll step.
    FileTransfer(TConnDevice& connection, std::function<bool()> stop, Options options, WakeEvent* wake = nullptr);

    // GetFile of remoteUtf8 into sink.
    Result Download(std::string_view remoteUtf8, TransferSink& sink, const Progress& progress = {});
    // PutFile of data to remoteUtf8; the reply's contents are not used (any
    // bytes a FileData answer announces are read and dropped). With sentOn,
    // the request already went out on that connection generation (another
    // transfer sent it and ended before its answer): the answer is awaited
    // first, and the request is sent again only if the connection is
    // replaced meanwhile.
    Result Upload(std::string_view remoteUtf8, std::span<const uint8_t> data, int sentOn = 0);

    // The connection generation the last request was sent on (0: none sent).
    int SentOn() const { return sentOn_; }

    // Waits for the connection's session to be up (Options.ConnectWaitMs);
    // true when it is. Gives the generation of that session.
    bool WaitForSession(int& generation);

    // A clean new pass of the connection (after it was replaced, did not come
    // up, or brought bytes out of step with the protocol): sets
    // ForceReconnect and waits up to Options.ReconnectWaitMs, or until the
    // stop test, for the connection thread to start the pass.
    void Restart();

private:
    enum class Wait { Ready, Replaced, Stopped, TimedOut, Lost };

    Result Run(std::string_view remoteUtf8, bool upload, std::span<const uint8_t> data, TransferSink* sink,
               const Progress& progress, int sentOn = 0);
    bool Stopping() const { return stop_ && stop_(); }
    // The earlier of the two deadlines: what a wait for a reply may last.
    Deadline ReplyBy() const { return std::min(options_.deadline, options_.replyDeadline); }
    bool PastReplyDeadline() const { return Clock::now() >= ReplyBy(); }
    // Waits until `count` bytes are unread on the connection of `generation`
    // (until `deadline` at the latest).
    Wait WaitForBytes(size_t count, int generation, int pollMs, Deadline deadline);
    // Sleeps until ready() or stop (with a wake event), or one short step
    // (without one), but never past `until`.
    template <class Ready>
    void Sleep(Deadline until, int stepMs, Ready ready);

    TConnDevice& connection_;
    std::function<bool()> stop_;
    WakeEvent* wake_;
    Options options_;
    ReplyReader reader_;
    int sentOn_ = 0;
};

}  // namespace ostrel
