// Reading device replies from a connection's receive ring.
//
// One routine serves every reader of the client; what differs between them
// is a ReaderRules value:
//
//   reader                    rules                  on BadHeader
//   status poller             StatusPollerRules      ForceReconnectAndWait()
//   archive lister            ArchiveListerRules     ForceReconnectAndWait()
//   one-shot file transfer    FileTransferRules      send the request again while its deadline lasts
//   queued file loader        FileTransferRules      report the request as not loaded (BadCheck)
//   archive player            FileTransferRules      end the download
//
// The steps, for every reader:
//   1. At least 8 unread bytes: take exactly 8 as the header (consumed
//      whatever follows).
//   2. Check it (CheckReplyHeader with the rules' MinTotal). A failed check,
//      or a total at or above LimitTotal, gives BadHeader. With ExactTotal
//      set (file transfer: 16), a valid header of another length is dropped
//      and the next 8 bytes are read as a header.
//   3. Take the whole payload, polling every BodyPollMs; unmask it. The
//      reply is handed out only when complete: a stop request gives Stopped,
//      the reader's abandon test gives Abandoned, and a payload of which no
//      byte has arrived for Timings.BodyTimeoutMs (counted from the header,
//      then from each byte) gives BodyTimeout (the caller then forces a
//      reconnect so that the stream starts clean). A large reply on a slow
//      link keeps arriving and is waited for.
//   4. Reply: Data() holds the header, whose length word now carries the
//      plain total (bulk flag cleared), the unmasked payload and one NUL
//      after it (so text payloads can be scanned safely).
//
// The status poller and the archive lister call TryRead() once per turn of
// their loop: it returns NoReply at once while fewer than 8 bytes are unread,
// so the caller can send its polls. The file-transfer readers call
// ReadFileReply(), which waits for the header with their own sleep and
// deadline and then reports FileSize(): the u32 at payload byte 4 when the
// low byte of the code is 7 (FileData), else 0. The raw file bytes follow the
// reply unframed and unscrambled; TakeRaw() waits for them.
//
// Nothing here allocates per reply: the buffer is sized once from the rules.
#pragma once

#include "devicelink/packets.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace ostrel {

class TConnDevice;
class WakeEvent;

// Where reply bytes come from. TConnDevice is one; tests supply others.
class ReplySource {
public:
    virtual ~ReplySource() = default;
    // Moves up to count unread bytes into buffer and returns how many; with a
    // null buffer returns the number of unread bytes. Never waits.
    virtual int ReadReceived(void* buffer, int count) = 0;
    // A reader took a whole, checked reply: the device answers.
    virtual void ReplyTaken() {}
};

struct ReaderRules {
    uint32_t MinTotal = kReplyHeaderSize;  // shorter totals fail the check
    uint32_t LimitTotal = 0;               // totals at or above are refused
    uint32_t ExactTotal = 0;               // non-zero: other lengths are skipped
    int HeaderPollMs = 10;                 // sleep while a header is awaited (ReadFileReply)
    int BodyPollMs = 10;                   // sleep while a payload is awaited
};

// Total length 8 is handed over with an empty payload.
inline constexpr ReaderRules StatusPollerRules{kReplyHeaderSize, 4096, 0, 50, 10};
// A reply too short for a code (8 to 11 bytes) is taken whole and then
// ignored, as the poller does: it is no fault of the connection.
inline constexpr ReaderRules ArchiveListerRules{kReplyHeaderSize, 65536, 0, 10, 10};
// Header polling differs per reader (10 ms or 100 ms); copy and adjust.
inline constexpr ReaderRules FileTransferRules{kReplyHeaderSize, kFileReplyLength + 1, kFileReplyLength, 10, 10};

class ReplyReader {
public:
    enum class Result {
        Reply,        // a complete, checked, unmasked reply is in Data()
        NoReply,      // fewer than 8 bytes unread (TryRead), or the deadline passed (ReadFileReply)
        BadHeader,    // failed check or length beyond the limit; the 8 bytes are consumed
        BodyTimeout,  // the payload did not complete in time; the bytes taken so far are lost
        Abandoned,    // the abandon test asked to drop the reply while its payload arrived
        Stopped,      // the stop test ended a wait; nothing is handed out
    };

    struct Timings {
        int BodyTimeoutMs = 10000;  // without a byte of the payload
        int ReconnectWaitSteps = 20;
        int ReconnectStepMs = 100;
    };
    static Timings Timing;  // tests may shorten

    using Deadline = std::chrono::steady_clock::time_point;
    static constexpr Deadline NoDeadline = Deadline::max();

    // stop: the owner thread's Terminated(); checked at every wait. wake:
    // the owner thread's wake event, listening to the source; the reader
    // then sleeps until bytes come (or stop, or the time is up) instead of
    // looking again every poll step.
    ReplyReader(ReplySource& source, const ReaderRules& rules, std::function<bool()> stop,
                WakeEvent* wake = nullptr);

    // One reply if a header is waiting; NoReply at once otherwise. abandon,
    // when given, is tested after every sleep of the payload wait.
    Result TryRead(const std::function<bool()>& abandon = {});

    // File transfer: waits (HeaderPollMs steps) for a reply of ExactTotal
    // bytes until the deadline; then FileSize() tells the announced size.
    Result ReadFileReply(Deadline deadline = NoDeadline);

    // Waits until count unread bytes are there and takes exactly count.
    // Stopped or NoReply (deadline) leave them unread.
    Result TakeRaw(void* buffer, size_t count, Deadline deadline = NoDeadline);

    // Valid after Result::Reply.
    const uint8_t* Data() const { return buffer_.data(); }
    uint8_t* Data() { return buffer_.data(); }
    uint32_t Total() const { return total_; }
    bool Bulk() const { return bulk_; }
    uint16_t Key() const { return key_; }
    std::span<const uint8_t> Payload() const { return {buffer_.data() + kReplyHeaderSize, total_ - kReplyHeaderSize}; }
    // The u32 at payload byte 0; 0 when the payload is shorter.
    uint32_t Code() const;
    // File-transfer replies: the announced size of a FileData reply, else 0.
    uint32_t FileSize() const;
    bool IsFileData() const { return (Code() & 0xFF) == static_cast<uint32_t>(ReplyCode::FileData); }

private:
    Result ReadOne(bool waitForHeader, Deadline deadline, const std::function<bool()>& abandon);
    bool Stopping() const { return stop_ && stop_(); }
    // Waits until `unread` bytes are there, stop, abandon or `until`; without
    // a wake event it looks again after at most stepMs.
    void Wait(Deadline until, int unread, int stepMs, const std::function<bool()>& abandon = {}) const;

    ReplySource& source_;
    ReaderRules rules_;
    std::function<bool()> stop_;
    WakeEvent* wake_;
    std::vector<uint8_t> buffer_;
    uint32_t total_ = 0;
    bool bulk_ = false;
    uint16_t key_ = 0;
};

// The recovery of the status poller and the archive lister: asks the
// connection for a paced reconnect (TConnDevice::ForcePacedReconnect) and
// waits (Timing.ReconnectWaitSteps times ReconnectStepMs at most) for the
// connection thread to start its new pass. Returns true when it did within
// the wait; a paced pass may start later. wake: the caller's wake event,
// listening to the connection (without one the wait looks every step).
bool ForceReconnectAndWait(TConnDevice& connection, const std::function<bool()>& stop = {},
                           WakeEvent* wake = nullptr);

}  // namespace ostrel
