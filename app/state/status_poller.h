// The status poller: keeps the live picture of the connected device up to
// date through the session connection.
//
// It opens the device session (keep-alive, session start, login, channel
// configuration), then asks for the status once per new poll second, for
// the channel configuration on every 16th poll instead, and for the disk
// usage every 60 poll seconds. Every reply that arrives is read with the
// status poller's reader rules and handed to ProcessReply on the main
// thread, which runs while this thread waits. A refused reply, or a
// connection that brings no reply at all for ReplyTimeoutMs, forces the
// connection anew; until a reply comes back AwaitingReply() tells the
// window that what it shows is not live.
//
// Created running: the owner builds it while MainConnection exists and
// destroys it (delete std::exchange) before MainConnection.
#pragma once

#include "devicelink/conn_device.h"
#include "devicelink/reply_reader.h"
#include "platform/worker_thread.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace ostrel {

class TConnDevice;

class TpStream : public TThread {
public:
    // Every timing of the poller; tests may shorten them before construction.
    struct Timings {
        int PollSecondMs = 1000;      // length of one poll second of the poller's clock
        int OpeningPauseMs = 100;     // after each request of the opening sequence
        int SessionWaitMs = 10000;    // longest wait for the session before the opening sequence
        int ConfigEvery = 16;         // every n-th poll asks for the configuration
        int DiskPollSeconds = 60;     // poll seconds between disk usage requests
        int DiskRetryAheadSeconds = 3;  // an empty storage label pulls a later disk poll to now
        // No reply for this long on a connection that is up while the poller
        // asks: the device hangs or the link is half open, so the connection
        // is forced anew like after a refused reply.
        int ReplyTimeoutMs = 15000;
    };
    static Timings Timing;

    // Applies the reply now in Reply() on the main thread.
    using ReplyHandler = std::function<void(TpStream&)>;

    // Starts at once. connection must outlive the poller.
    TpStream(TConnDevice& connection, ReplyHandler handler);
    ~TpStream() override;

    // Main thread only, while the poller waits in its synchronous call.
    void ProcessReply();

    // The reply being handled: 8-byte header whose length word holds the
    // plain total, the unmasked payload and a NUL after it.
    const uint8_t* Reply() const { return reader_.Data(); }
    uint32_t ReplyLength() const { return replyLength_; }
    bool Bulk() const { return bulk_; }

    // The poll second from which the next disk usage request is due.
    // Written by ProcessReply while the poller waits for it.
    int64_t NextDiskPoll = 0;

    // The poller's clock: whole poll seconds since 1970.
    static int64_t Now();

    // Replies handed over so far, and forced reconnects (for the owner's
    // diagnostics and for tests).
    int RepliesHandled() const { return replies_.load(); }
    int ReconnectsForced() const { return reconnects_.load(); }
    // True from a forced reconnect until the next reply is handed over: what
    // the pages show is no longer live. Any thread.
    bool AwaitingReply() const { return awaitingReply_.load(); }

protected:
    void Execute() override;

private:
    bool WaitForSession();
    void SendShort(DeviceCommand command);
    void SendLogin();
    void PauseAfterRequest();
    void Recover();
    // Forces a reconnect when the connection has been up for ReplyTimeoutMs
    // without a reply; true when it did.
    bool RecoverWhenSilent();
    // Milliseconds until RecoverWhenSilent acts, unless a reply comes first.
    int SilenceLeftMs() const;
    // A reply was handed over.
    void NoteReply();
    // A short reply that announces more than the reader takes but carries
    // the alias text: dropped whole, so the stream stays in step. Returns
    // false when the waiting header is no such reply.
    bool SkipOversizeAliasText();

    TConnDevice& connection_;
    ReplyHandler handler_;
    ReplyReader reader_;
    ConnListener listen_;  // after the reader: the thread starts last
    std::array<uint8_t, 24> request_{};
    uint32_t replyLength_ = 0;
    bool bulk_ = false;
    std::atomic<int> replies_{0};
    std::atomic<int> reconnects_{0};
    std::atomic<bool> awaitingReply_{false};
    // The silence watch (poller thread only): since when the connection of
    // this generation has been up without a reply.
    int watchedGeneration_ = -1;
    std::chrono::steady_clock::time_point quietSince_{};
};

}  // namespace ostrel
