// The archive lister: runs while the archive page is shown on a connected
// device, sharing the session connection with the main window.
//
// Its thread asks for the disk usage and the archive depths of the eight
// channels every poll period, and reads every reply that arrives: while the
// archive page is shown it is the connection's only reader. Each reply is
// handed to ProcessReply on the main thread, which runs while the thread
// waits; the model, the selection and the page's controls are touched only
// there. Listing requests come from the main thread (page switch, channel
// button, tree click) through RequestDirList.
//
// Created running; the owner destroys it (delete std::exchange) before the
// connection.
#pragma once

#include "audio/archive_browser.h"
#include "devicelink/conn_device.h"
#include "devicelink/packets.h"
#include "devicelink/reply_reader.h"
#include "platform/worker_thread.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace ostrel {

class TpAStream : public TThread, public ArchiveBrowser {
public:
    // Every timing of the lister; tests may shorten them before construction.
    struct Timings {
        int PollPeriodSeconds = 30;  // disk usage and archive depths
        int SecondMs = 1000;         // length of one second of the lister's clock
    };
    static Timings Timing;

    // Starts at once. connection must outlive the lister.
    TpAStream(TConnDevice& connection, ArchiveListerHooks hooks);
    ~TpAStream() override;

    // Main thread. Asks for the listing of the selected channel's (1..8)
    // current path, or of its root when the channel changed; the next idle
    // turn also sends the poll pair.
    void RequestDirList(int selectedChannel);

    // Main thread, while the lister waits in its synchronous call.
    void ProcessReply();

    // For the owner's diagnostics and for tests.
    int RepliesHandled() const { return replies_.load(); }
    int ReconnectsForced() const { return reconnects_.load(); }
    int ListingsResent() const { return resent_.load(); }
    int PendingRequests() const { return pendingRequests_.load(); }

    // The lister's clock: whole seconds since 1970.
    static int64_t Now();

protected:
    void Execute() override;

private:
    void SendPolls();
    void Recover();
    // A listing asked for on a connection that has since been replaced (a
    // forced reconnect drops the send queue and whatever was on its way)
    // is asked for again once the new connection is up.
    void ResendAfterReconnect(int& seenGeneration);

    TConnDevice& connection_;
    ArchiveListerHooks hooks_;
    ReplyReader reader_;
    ConnListener listen_;  // after the reader: the thread starts last
    std::atomic<int> pendingRequests_{0};  // listing requests since the last reply header
    std::atomic<int64_t> nextPoll_{0};     // 0: at the next idle turn
    std::atomic<int> replies_{0};
    std::atomic<int> reconnects_{0};
    std::atomic<int> resent_{0};
    int startGeneration_ = 0;
    // The plain listing request that has had no answer yet.
    std::mutex outstandingLock_;
    std::optional<RequestPacket> outstanding_;
};

}  // namespace ostrel
