/*
 * Reads framed device replies out of a ReplySource into one buffer sized at construction, and
 * recovers a stream through a forced reconnect. ReadOne takes an 8-byte header, checks it against
 * the rules, waits for the whole payload with a limit that restarts at each byte, unmasks it and
 * hands it out. TryRead and ReadFileReply differ only in whether the header is waited for. TakeRaw
 * then pulls the unframed bytes that follow a file reply. Every wait sleeps on the wake event when
 * one is given, else polls in slices of at most 10 ms.
 */
#include "reply_reader.h"

#include "conn_device.h"
#include "platform/wake_event.h"

#include <algorithm>
#include <thread>

namespace ostrel {

ReplyReader::Timings ReplyReader::Timing;

namespace {
using Clock = std::chrono::steady_clock;
constexpr size_t kMaxWholeTake = 65536;  // a whole take always fits the receive ring
}  // namespace

ReplyReader::ReplyReader(ReplySource& source, const ReaderRules& rules, std::function<bool()> stop,
                         WakeEvent* wake)
    : source_(source), rules_(rules), stop_(std::move(stop)), wake_(wake) {
    uint32_t largest = std::max(rules_.ExactTotal, rules_.LimitTotal > 0 ? rules_.LimitTotal - 1 : 0u);
    largest = std::max<uint32_t>(largest, kReplyHeaderSize);
    buffer_.assign(largest + 1, 0);  // + the NUL after the payload
}

void ReplyReader::Wait(Deadline until, int unread, int stepMs, const std::function<bool()>& abandon) const {
    if (wake_) {
        // Whatever ends the wait notifies the event (the stop and abandon
        // tests are the owner's, and run outside its lock).
        wake_->WaitForChange(until, [&] {
            // A null buffer only counts the unread bytes and consumes nothing.
            return Stopping() || source_.ReadReceived(nullptr, 0) >= unread || (abandon && abandon());
        });
        return;
    }
    // Ends after at most stepMs even if nothing came; the callers look at the ring and the clock
    // again and call Wait once more.
    auto end = std::min(until, Clock::now() + std::chrono::milliseconds(stepMs));
    for (;;) {
        if (Stopping()) return;
        auto now = Clock::now();
        if (now >= end) return;
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(10), end - now));
    }
}

uint32_t ReplyReader::Code() const {
    // A code needs 4 payload bytes, so the total must be at least 12.
    return total_ >= kReplyHeaderSize + 4 ? GetU32(buffer_.data() + kReplyHeaderSize) : 0;
}

uint32_t ReplyReader::FileSize() const {
    return IsFileData() && total_ >= kReplyHeaderSize + 8 ? GetU32(buffer_.data() + kReplyHeaderSize + 4) : 0;
}

ReplyReader::Result ReplyReader::TryRead(const std::function<bool()>& abandon) {
    return ReadOne(false, NoDeadline, abandon);
}

ReplyReader::Result ReplyReader::ReadFileReply(Deadline deadline) { return ReadOne(true, deadline, {}); }

ReplyReader::Result ReplyReader::ReadOne(bool waitForHeader, Deadline deadline,
                                         const std::function<bool()>& abandon) {
    total_ = 0;
    bulk_ = false;
    uint8_t* buf = buffer_.data();
    for (;;) {
        while (source_.ReadReceived(nullptr, 0) < static_cast<int>(kReplyHeaderSize)) {
            // TryRead never waits, so fewer than 8 unread bytes give NoReply at once.
            if (!waitForHeader) return Result::NoReply;
            if (Stopping()) return Result::Stopped;
            if (Clock::now() >= deadline) return Result::NoReply;
            Wait(deadline, static_cast<int>(kReplyHeaderSize), rules_.HeaderPollMs);
        }
        // This reader is the ring's only consumer, so the 8 bytes are there.
        if (source_.ReadReceived(buf, kReplyHeaderSize) != static_cast<int>(kReplyHeaderSize))
            return Result::BadHeader;
        const ReplyHeaderCheck check = CheckReplyHeader(buf, rules_.MinTotal);
        if (!check.Valid) return Result::BadHeader;
        // The skipped header's 8 bytes are already consumed; the loop reads the next 8 as a
        // header.
        if (rules_.ExactTotal && check.TotalLength != rules_.ExactTotal) continue;  // not ours: next header
        if (rules_.LimitTotal && check.TotalLength >= rules_.LimitTotal) return Result::BadHeader;
        if (check.TotalLength >= buffer_.size()) return Result::BadHeader;  // never beyond the buffer

        const size_t need = check.TotalLength - kReplyHeaderSize;
        const auto bodyTimeout = std::chrono::milliseconds(Timing.BodyTimeoutMs);
        // A silent link is the fault, not a slow one: the limit counts from
        // the last byte that came.
        Deadline bodyEnd = std::min(deadline, Clock::now() + bodyTimeout);
        size_t got = 0;
        while (got < need) {
            int n = source_.ReadReceived(buf + kReplyHeaderSize + got, static_cast<int>(need - got));
            if (n > 0) {
                got += static_cast<size_t>(n);
                bodyEnd = std::min(deadline, Clock::now() + bodyTimeout);
                continue;
            }
            if (Stopping()) return Result::Stopped;
            // One new byte is enough to end the wait, since any byte restarts the limit.
            Wait(bodyEnd, 1, rules_.BodyPollMs, abandon);
            if (Stopping()) return Result::Stopped;
            if (abandon && abandon()) return Result::Abandoned;
            if (Clock::now() >= bodyEnd) return Result::BodyTimeout;
        }
        // The length word is rewritten with the plain total, so Data() no longer carries the bulk
        // flag.
        PutU32(buf, check.TotalLength);
        UnscrambleBody(check.Key, buf + kReplyHeaderSize, need);
        buf[check.TotalLength] = 0;
        total_ = check.TotalLength;
        bulk_ = check.Bulk;
        key_ = check.Key;
        // The source hears of an answer only for a whole, checked reply.
        source_.ReplyTaken();
        return Result::Reply;
    }
}

ReplyReader::Result ReplyReader::TakeRaw(void* buffer, size_t count, Deadline deadline) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    while (got < count) {
        const size_t want = count - got;
        const int unread = source_.ReadReceived(nullptr, 0);
        // Up to one receive's worth is waited for whole; larger counts are
        // taken as they come, since they may not fit the ring at once.
        if (unread > 0 && (want > kMaxWholeTake || static_cast<size_t>(unread) >= want)) {
            got += static_cast<size_t>(source_.ReadReceived(out + got, static_cast<int>(std::min(want, kMaxWholeTake))));
            continue;
        }
        if (Stopping()) return Result::Stopped;
        if (Clock::now() >= deadline) return Result::NoReply;
        Wait(deadline, want > kMaxWholeTake ? 1 : static_cast<int>(want), rules_.BodyPollMs);
    }
    return Result::Reply;
}

bool ForceReconnectAndWait(TConnDevice& connection, const std::function<bool()>& stop, WakeEvent* wake) {
    // A copy, so the limits stay the same for the whole of this wait.
    const ReplyReader::Timings t = ReplyReader::Timing;
    connection.ForcePacedReconnect();
    if (wake) {
        // The connection notifies the event when its new pass starts.
        const auto end = Clock::now() + std::chrono::milliseconds(t.ReconnectWaitSteps * t.ReconnectStepMs);
        while (connection.ForceReconnect) {
            if ((stop && stop()) || Clock::now() >= end) return false;
            // The event may also wake for other changes, so the loop tests the flag and the stop
            // again.
            wake->WaitForChange(end, [&] { return !connection.ForceReconnect || (stop && stop()); });
        }
        return true;
    }
    for (int i = 0; i < t.ReconnectWaitSteps; ++i) {
        if (!connection.ForceReconnect) return true;
        if (stop && stop()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(t.ReconnectStepMs));
    }
    // The flag is read once more after the last sleep, so a pass that started during it still
    // counts.
    return !connection.ForceReconnect;
}

}  // namespace ostrel
