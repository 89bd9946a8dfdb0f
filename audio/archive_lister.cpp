#include "audio/archive_lister.h"

#include "platform/poll_clock.h"

namespace ostrel {

TpAStream::Timings TpAStream::Timing;

TpAStream::TpAStream(TConnDevice& connection, ArchiveListerHooks hooks)
    : TThread(true),
      connection_(connection),
      hooks_(std::move(hooks)),
      reader_(connection, ArchiveListerRules, [this] { return Terminated(); }, &Wake()),
      listen_(connection, Wake()) {
    FreeOnTerminate = false;
    startGeneration_ = connection_.ConnectGeneration.load();
    // Last: the thread may only run once every member is built.
    Start();
}

TpAStream::~TpAStream() { TerminateAndWait(); }

int64_t TpAStream::Now() {
    return PollSecondsNow(Timing.SecondMs);
}

void TpAStream::RequestDirList(int selectedChannel) {
    // The polls go out again at the next idle turn: only once the listing is
    // queued, so that they follow it on the wire.
    struct PollsNext {
        TpAStream* lister;
        ~PollsNext() {
            lister->nextPoll_ = 0;
            lister->Wake().Notify();  // and a reply on its way is abandoned
        }
    } pollsNext{this};
    if (selectedChannel < 1 || selectedChannel > 8) return;
    const std::string path = PrepareListing(selectedChannel);
    std::optional<RequestPacket> request = RequestPacket::ListDir(path);
    if (!request) return;  // beyond the name field: no folder of the device has that path
    {
        std::lock_guard lock(outstandingLock_);
        outstanding_ = *request;
    }
    pendingRequests_.fetch_add(1);
    request->Scramble();
    connection_.SendIfConnected(*request);
}

void TpAStream::ProcessReply() {
    const ReplyEffect effect = HandleReply(reader_.Bulk(), reader_.Payload(), hooks_);
    if (effect == ReplyEffect::Listing) {
        std::lock_guard lock(outstandingLock_);
        outstanding_.reset();
    }
}

void TpAStream::SendPolls() {
    for (DeviceCommand command : {DeviceCommand::PollDisk, DeviceCommand::ArchiveDepth}) {
        RequestPacket request = RequestPacket::Short(command);
        request.Scramble();
        connection_.SendIfConnected(request);
    }
}

void TpAStream::Recover() {
    reconnects_.fetch_add(1);
    ForceReconnectAndWait(connection_, [this] { return Terminated(); }, &Wake());
}

void TpAStream::ResendAfterReconnect(int& seenGeneration) {
    const int generation = connection_.ConnectGeneration.load();
    if (generation == seenGeneration || !connection_.SessionUp) return;
    seenGeneration = generation;
    nextPoll_ = 0;  // the polls of the old connection are gone too
    std::optional<RequestPacket> request;
    {
        std::lock_guard lock(outstandingLock_);
        request = outstanding_;
    }
    if (!request) return;
    request->Scramble();
    if (connection_.SendIfConnected(*request) > 0) resent_.fetch_add(1);
}

void TpAStream::Execute() {
    NameThisThread("ostrel-lister");
    int seenGeneration = startGeneration_;
    while (!Terminated()) {
        const uint64_t seen = connection_.Changes();
        ResendAfterReconnect(seenGeneration);

        // Waiting input is always read before a poll goes out.
        if (connection_.ReadReceived(nullptr, 0) >= static_cast<int>(kReplyHeaderSize)) {
            pendingRequests_ = 0;
            // A listing asked for while this reply arrives makes the reply
            // worthless: the connection is started afresh instead.
            switch (reader_.TryRead([this] { return pendingRequests_.load() != 0; })) {
                case ReplyReader::Result::Reply:
                    Synchronize([this] { ProcessReply(); });
                    replies_.fetch_add(1);
                    break;
                case ReplyReader::Result::NoReply:
                    break;
                case ReplyReader::Result::BadHeader:
                case ReplyReader::Result::BodyTimeout:
                case ReplyReader::Result::Abandoned:
                    Recover();
                    break;
                case ReplyReader::Result::Stopped:
                    return;  // a partial reply is never handed over
            }
            continue;
        }
        if (Now() >= nextPoll_.load()) {
            nextPoll_ = Now() + Timing.PollPeriodSeconds;
            SendPolls();
        }
        // Until input comes, the connection changes, a listing is asked for
        // or the next polls are due.
        const int64_t next = nextPoll_.load();
        WaitUnlessTerminated(MsUntilPollSecond(next, Timing.SecondMs),
                             [&] { return connection_.Changes() != seen || nextPoll_.load() != next; });
    }
}

}  // namespace ostrel
