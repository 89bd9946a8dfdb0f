#include "app/state/status_poller.h"

#include "devicelink/conn_device.h"
#include "devicelink/packets.h"
#include "platform/poll_clock.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>

namespace ostrel {

TpStream::Timings TpStream::Timing;

namespace {

using Clock = std::chrono::steady_clock;

int MsUntil(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return int(std::clamp<int64_t>(left, 0, INT32_MAX));
}

// The alias text that did not fit is reported once per run, not once per
// session: the device sends it again after every login.
std::atomic<bool> g_oversizeAliasLogged{false};

}  // namespace

TpStream::TpStream(TConnDevice& connection, ReplyHandler handler)
    : TThread(true),
      connection_(connection),
      handler_(std::move(handler)),
      reader_(connection, StatusPollerRules, [this] { return Terminated(); }, &Wake()),
      listen_(connection, Wake()) {
    FreeOnTerminate = false;
    // Last: the thread may only run once every member is built.
    Start();
}

TpStream::~TpStream() { TerminateAndWait(); }

int64_t TpStream::Now() {
    return PollSecondsNow(Timing.PollSecondMs);
}

void TpStream::ProcessReply() {
    if (handler_) handler_(*this);
}

bool TpStream::WaitForSession() {
    // The page logic may create the poller a moment before the connection is
    // up; requests queued then would be dropped and the session never opened.
    const auto end = Clock::now() + std::chrono::milliseconds(Timing.SessionWaitMs);
    while (!connection_.SessionUp) {
        if (Terminated() || Clock::now() >= end) return false;
        WaitUnlessTerminated(MsUntil(end), [this] { return connection_.SessionUp != 0; });
    }
    return true;
}

void TpStream::SendShort(DeviceCommand command) {
    // Scrambled in place, so Length and Command are written afresh each time.
    PacketHeader header;
    header.Length = static_cast<uint32_t>(kRequestHeaderSize);
    header.Command = static_cast<uint8_t>(command);
    header.WritePlain(request_.data());
    ScramblePacket(request_);
    connection_.SendIfConnected(request_.data(), static_cast<int>(request_.size()));
}

void TpStream::SendLogin() {
    RequestPacket login = RequestPacket::Login(connection_.Device);
    login.Scramble();
    connection_.SendIfConnected(login);
    std::fill(login.Data(), login.Data() + login.Size(), uint8_t{0});
}

void TpStream::PauseAfterRequest() { SleepUnlessTerminated(Timing.OpeningPauseMs); }

void TpStream::Recover() {
    reconnects_.fetch_add(1);
    awaitingReply_ = true;
    ForceReconnectAndWait(connection_, [this] { return Terminated(); }, &Wake());
    watchedGeneration_ = -1;  // the new connection gets its own time
}

void TpStream::NoteReply() {
    awaitingReply_ = false;
    quietSince_ = Clock::now();
}

bool TpStream::RecoverWhenSilent() {
    const auto now = Clock::now();
    const int generation = connection_.ConnectGeneration.load();
    // Only while a connection is up do the polls reach the device; each new
    // connection gets the whole time.
    if (!connection_.SessionUp || generation != watchedGeneration_) {
        watchedGeneration_ = connection_.SessionUp ? generation : -1;
        quietSince_ = now;
        return false;
    }
    if (now - quietSince_ < std::chrono::milliseconds(Timing.ReplyTimeoutMs)) return false;
    Recover();
    return true;
}

int TpStream::SilenceLeftMs() const {
    // Only a connection that is up is watched; its coming up changes it.
    if (!connection_.SessionUp || connection_.ConnectGeneration.load() != watchedGeneration_) return INT32_MAX;
    return MsUntil(quietSince_ + std::chrono::milliseconds(Timing.ReplyTimeoutMs));
}

bool TpStream::SkipOversizeAliasText() {
    uint8_t head[kReplyHeaderSize + 4];
    if (connection_.PeekReceived(head, static_cast<int>(kReplyHeaderSize)) < static_cast<int>(kReplyHeaderSize))
        return false;
    const ReplyHeaderCheck check = CheckReplyHeader(head);
    if (!check.Valid || check.Bulk || check.TotalLength < StatusPollerRules.LimitTotal) return false;

    // Only the code tells the alias text from a broken length; wait for it
    // as long as for any payload.
    const auto end = Clock::now() + std::chrono::milliseconds(ReplyReader::Timing.BodyTimeoutMs);
    while (connection_.ReadReceived(nullptr, 0) < static_cast<int>(sizeof head)) {
        if (Terminated()) return true;
        if (Clock::now() >= end) return false;  // the reader refuses it and reconnects
        WaitUnlessTerminated(MsUntil(end), [&] {
            return connection_.ReadReceived(nullptr, 0) >= static_cast<int>(sizeof head);
        });
    }
    connection_.PeekReceived(head, static_cast<int>(sizeof head));
    UnscrambleBody(check.Key, head + kReplyHeaderSize, 4);
    if (GetU32(head + kReplyHeaderSize) != static_cast<uint32_t>(ReplyCode::AliasIni)) return false;

    connection_.ReadReceived(head, static_cast<int>(kReplyHeaderSize));
    uint64_t left = check.TotalLength - kReplyHeaderSize;
    uint8_t scratch[1024];
    while (left > 0) {
        const int n = connection_.ReadReceived(
            scratch, static_cast<int>(std::min<uint64_t>(left, sizeof scratch)));
        if (n > 0) {
            left -= static_cast<uint64_t>(n);
            continue;
        }
        if (Terminated()) return true;
        if (Clock::now() >= end) {
            Recover();
            return true;
        }
        WaitUnlessTerminated(MsUntil(end), [this] { return connection_.ReadReceived(nullptr, 0) > 0; });
    }
    if (!g_oversizeAliasLogged.exchange(true))
        qWarning("alias text of %u bytes is longer than the status reader takes (%u bytes); dropped",
                 static_cast<unsigned>(check.TotalLength - 12),
                 static_cast<unsigned>(StatusPollerRules.LimitTotal - 1 - 12));

    // Handed over as an alias reply without text: the device's aliases are
    // gone from view, as with any alias text the client cannot take.
    uint8_t* reply = reader_.Data();
    PutU32(reply, 12);
    PutU16(reply + 4, check.Key);
    PutU16(reply + 6, 0);
    PutU32(reply + kReplyHeaderSize, static_cast<uint32_t>(ReplyCode::AliasIni));
    reply[12] = 0;
    replyLength_ = 12;
    bulk_ = false;
    Synchronize([this] { ProcessReply(); });
    replies_.fetch_add(1);
    connection_.ReplyTaken();
    NoteReply();
    return true;
}

void TpStream::Execute() {
    NameThisThread("ostrel-poller");
    WaitForSession();
    if (Terminated()) return;

    // Opening sequence; the first turn of the loop then polls status and disk.
    const int64_t start = Now();
    int64_t lastPoll = start - 1;
    NextDiskPoll = start - 1;
    int polls = 0;

    SendShort(DeviceCommand::KeepAlive);
    PauseAfterRequest();
    if (Terminated()) return;
    SendShort(DeviceCommand::SessionInit);
    PauseAfterRequest();
    if (Terminated()) return;
    SendLogin();
    PauseAfterRequest();
    if (Terminated()) return;
    SendShort(DeviceCommand::PollConfig);
    PauseAfterRequest();

    while (!Terminated()) {
        const uint64_t seen = connection_.Changes();
        if (RecoverWhenSilent()) continue;
        if (connection_.ReadReceived(nullptr, 0) < static_cast<int>(kReplyHeaderSize)) {
            const int64_t now = Now();
            if (now == lastPoll) {
                // Until a reply comes, the connection changes, the next poll
                // second begins or the device has been silent too long.
                const int ms = std::min(MsUntilPollSecond(now + 1, Timing.PollSecondMs), SilenceLeftMs());
                WaitUnlessTerminated(ms, [&] { return connection_.Changes() != seen; });
                continue;
            }
            lastPoll = now;
            ++polls;
            const int every = std::max(1, Timing.ConfigEvery);
            SendShort(polls % every == 0 ? DeviceCommand::PollConfig : DeviceCommand::PollStatus);
            if (NextDiskPoll <= now) {
                NextDiskPoll = now + Timing.DiskPollSeconds;
                SendShort(DeviceCommand::PollDisk);
            }
            continue;
        }

        if (SkipOversizeAliasText()) continue;

        switch (reader_.TryRead()) {
            case ReplyReader::Result::Reply:
                replyLength_ = reader_.Total();
                bulk_ = reader_.Bulk();
                Synchronize([this] { ProcessReply(); });
                replies_.fetch_add(1);
                NoteReply();
                break;
            case ReplyReader::Result::NoReply:
                break;
            case ReplyReader::Result::BadHeader:
            case ReplyReader::Result::BodyTimeout:
                // Nothing of the refused reply is kept; polling goes on.
                Recover();
                break;
            case ReplyReader::Result::Abandoned:
            case ReplyReader::Result::Stopped:
                return;  // a partial reply is never handed over
        }
    }
}

}  // namespace ostrel
