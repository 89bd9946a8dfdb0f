// One TCP connection to one device, run by a thread of its own.
//
// The thread connects (directly, or through a proxy tunnel), connects again
// after failures, carries queued packets to the socket and received bytes
// into a 128 KiB ring, and reports its state to the owner on the main thread
// through OnStatus. It knows nothing of packet contents.
//
// Owner's side: create suspended, copy the DeviceRecord into Device, set
// OnStatus, Start(). Queue with SendPacket / SendIfConnected, read with
// ReadReceived (see ReplyReader). Destroying the object terminates the thread
// and waits for it; its final Disconnected report still reaches OnStatus.
#pragma once

#include "devicelink/device_record.h"
#include "devicelink/reply_reader.h"
#include "platform/worker_thread.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace ostrel {

class WakeEvent;

// A flag that one side sets and the other polls, whose setting also wakes
// the thread that polls it.
class WakingFlag {
public:
    explicit WakingFlag(WakeEvent& wake) : wake_(wake) {}
    WakingFlag(const WakingFlag&) = delete;
    WakingFlag& operator=(const WakingFlag&) = delete;

    WakingFlag& operator=(int value);
    operator int() const { return value_.load(); }
    int load() const { return value_.load(); }

private:
    std::atomic<int> value_{0};
    WakeEvent& wake_;
};

class RequestPacket;

enum class ConnState : int {
    Disconnected = 0,  // no socket
    Connected = 1,     // socket (and tunnel) up
    Connecting = 2,    // connect in progress; also the last report after a proxy failure
};

enum class ProxyKind : int {
    None = 0,
    System = 1,  // resolved at once into one of the others
    HttpConnect = 2,
    Socks4 = 3,
    Socks5 = 4,
    Failed = -1,  // no usable proxy: the thread ends
};

// Called on the main thread; reads State and StatusText of its connection.
using TConnStatusEvent = std::function<void()>;

class TConnDevice : public TThread, public ReplySource {
public:
    static constexpr int kRingSize = 131072;
    static constexpr int kChunkSize = 65536;
    static constexpr int kTextSize = 256;

    // Every timing of the thread; tests may shorten them (set before Start).
    struct Timings {
        int ConnectSliceMs = 500;       // one connect wait, one animation step
        int SocketRetryMs = 100;        // after a failed socket creation
        int CycleSleepMs = 50;          // between two packets sent; after a failed receive
        int IdleWaitMs = 1000;          // longest I/O wait (every change wakes the thread sooner)
        int MaxReceiveFailures = 40;    // more lead to a new connection
        int FailurePauseMs = 1000;      // before that new connection
        int SendLimitSeconds = 120;     // one packet's send
        // Paced reconnects (ForcePacedReconnect): the pause before the
        // second of a row, doubling up to the longest.
        int RepeatPauseFirstMs = 1000;
        int RepeatPauseMaxMs = 8000;
    };
    static Timings Timing;

    explicit TConnDevice(bool createSuspended = true);
    ~TConnDevice() override;

    // Copies the packet into the queue whether or not a session is up and
    // returns length. With a null packet: the number of queued packets.
    int SendPacket(const void* packet, int length);
    int SendPacket(const RequestPacket& packet);
    // Returns 0 and queues nothing while SessionUp is clear; else as SendPacket,
    // but only for the connection that is up now: the check and the queueing
    // are one step under TxLock, and a packet still queued when that
    // connection goes is dropped, never sent on the next one.
    // With a null packet: the number of queued packets.
    int SendIfConnected(const void* packet, int length);
    int SendIfConnected(const RequestPacket& packet);
    // Queues like SendPacket and gives the packet's ticket (1, 2, ... in queue
    // order; 0 when nothing was queued), by which its owner learns when and
    // on which connection it went out.
    uint64_t SendTracked(const void* packet, int length);
    // Moves up to count unread bytes out of the ring; null buffer: unread count.
    int ReadReceived(void* buffer, int count) override;
    // Copies up to count unread bytes without taking them (the live stream
    // looks for the end of its HTTP header this way).
    int PeekReceived(void* buffer, int count);

    // The last packet put on the wire: its ticket, the connection it went out
    // on, and how many bytes had been received (since construction) before
    // it. A reply to it can only come after those bytes.
    struct SentMark {
        uint64_t Ticket = 0;
        int Generation = 0;
        uint64_t ReceivedBefore = 0;
    };
    SentMark LastSent();
    // True when the last packet put on the wire went out whole, on the
    // connection of `generation`. A reader that is the connection's only
    // sender learns so that its request reached the socket whole.
    bool LastSentWentOutWhole(int generation);
    // True when the packet of this ticket was thrown away unsent (a new pass
    // empties the queue).
    bool DroppedUnsent(uint64_t ticket);
    // Drops the unread bytes that were received before `mark` (a count of
    // bytes received since construction); returns how many.
    int DiscardReceivedBefore(uint64_t mark);

    // Runs OnStatus on the main thread and returns when it has run.
    void NotifyStatus();

    // Threads that wait for this connection (bytes received, the session
    // going up or down, a forced reconnect taken, the thread's end) listen
    // with their wake event; it is notified after each such change. A
    // listener is removed before its event goes.
    void AddListener(WakeEvent* wake);
    void RemoveListener(WakeEvent* wake);
    // Bytes received wake this listener only once at least minUnread are
    // unread (0: any bytes); every other change still wakes it. A reader
    // that waits for a block of a given size sets it for that wait.
    void SetListenerThreshold(WakeEvent* wake, int minUnread);
    // The socket is read only once it holds this many bytes (0: any), so a
    // reader that waits for blocks of a size wakes the connection once per
    // block. Any thread; the connection applies it at once.
    void SetReceiveLowWater(int bytes);
    // Counts those changes (a packet put on the wire is one too): a reader
    // notes the count before it looks at the connection, and after looking
    // sleeps until the count moves on.
    uint64_t Changes() const { return changes_.load(); }

    // A forced reconnect for a reader whose replies are refused or missing
    // (garbage, a hung device): the first after a good reply starts its new
    // pass at once, every further one in a row only after a pause (the
    // socket closed meanwhile), so that such a device is not reconnected
    // many times a second. ReplyTaken (a good reply) starts the row again.
    // Any thread.
    void ForcePacedReconnect();
    void ReplyTaken() override;
    // Paced reconnects asked for since the last good reply.
    int PacedReconnectsInARow() const { return pacedInARow_.load(); }
    // The pause before the new pass of the n-th paced reconnect in a row
    // (n from 1): none for the first, then RepeatPauseFirstMs doubling up to
    // RepeatPauseMaxMs.
    static int RepeatPauseMs(int n);

    // Clears ProxyLogin and ProxyPassword and reads them again from the
    // settings' [proxy] section (UTF-8, at most 31 bytes each). Run by the
    // connection thread; public for tests.
    void LoadProxyCredentials();

    // The animated connect line for an animation counter, and its next step
    // (1..15 up, then -16..-1 back towards 0, then up again).
    static QString ConnectingText(int counter);
    static int NextAnimationStep(int counter);
    // The line of a connection that is up: "Connected to "<name>"".
    static QString ConnectedText(const DeviceRecord& device);
    // The status line and box of a connection ended by a failed proxy
    // tunnel: what the proxy said (a login wanted, a login refused, access
    // refused), else the common proxy failure.
    static QString ProxyFailureText(int tunnelResult);
    // The box and the line after a failed name lookup of `host`.
    static QString NameNotFoundText(const QString& host, const QString& reason);

    DeviceRecord Device;
    std::atomic<int> Socket{-1};  // written by the connection thread only

    // Proxy of this pass; the connection thread alone touches these.
    ostrel::ProxyKind ProxyKind = ostrel::ProxyKind::None;
    uint16_t ProxyPort = 0;       // host order
    uint32_t ProxyAddress = 0;    // network order
    char ProxyLogin[32] = {};     // NUL-terminated
    char ProxyPassword[32] = {};  // NUL-terminated

    TConnStatusEvent OnStatus;
    std::atomic<ConnState> State{ConnState::Disconnected};
    QString StatusText;  // read by OnStatus only (the thread waits meanwhile)

    std::atomic<int> SessionUp{0};
    // Set by any thread (waking the connection); cleared by the connection
    // when its new pass starts, which wakes the listeners.
    WakingFlag ForceReconnect{Wake()};
    std::atomic<int> ReportReconnect{0};
    // Set while the current pass reports its states through OnStatus (the
    // first pass; a pass after a forced reconnect only with ReportReconnect).
    std::atomic<int> ReportingStates{1};
    // Milliseconds the connection has been without a working socket (none up,
    // or the one up has failed a receive); 0 while one works. Any thread.
    int64_t MsWithoutLink() const;
    // Counts the connections that came up; a reader that sent a request on one
    // sees by a changed value that its connection was replaced. Changes
    // together with SessionUp under TxLock.
    std::atomic<int> ConnectGeneration{0};

    // One queued packet. Generation: the connection it was queued for by
    // SendIfConnected, 0 for any connection (SendPacket).
    struct QueuedPacket {
        std::vector<uint8_t> Bytes;
        int Generation = 0;
        uint64_t Ticket = 0;
    };

    // Receive ring and send queue, each guarded by its own lock; neither lock
    // is held while the other is taken, nor during socket I/O.
    std::mutex RxLock;
    std::mutex TxLock;
    std::deque<QueuedPacket> SendQueue;
    std::array<uint8_t, kChunkSize> RecvChunk{};
    std::array<uint8_t, kRingSize> RxRing{};
    std::atomic<int> RxCount{0};
    int RxWrite = 0;
    int RxRead = 0;
    // Bytes received since construction, and of those the ones read or
    // cleared: RxReceived - RxTaken == RxCount. Under RxLock.
    uint64_t RxReceived = 0;
    uint64_t RxTaken = 0;

protected:
    void Execute() override;

private:
    enum class PassEnd { Reconnect, Stop };
    enum class ConnectEnd { Connected, PassOver, Stop };

    PassEnd RunPass(bool& reportStates);
    ConnectEnd ConnectSocket(uint32_t address, uint16_t port, bool reportStates);
    // One Connecting report with the next step of the animated line.
    void ReportConnecting(bool reportStates);
    // The one box of a SOCKS4 rejection (91) while no tunnel was ever up.
    void TellSocks4Rejected();
    void RunIoLoop();
    bool ResolveTarget(uint32_t& address, uint16_t& port);
    void CloseCurrentSocket();
    void ClearRing();
    void ClearQueue();
    void AppendToRing(const uint8_t* data, int count);
    // Copies up to count unread bytes without taking them; RxLock held.
    int CopyUnread(void* buffer, int count) const;
    // onlyIfConnected: SendIfConnected's check and tag, under the same lock.
    // Gives the ticket, 0 when nothing was queued.
    uint64_t QueueCopy(const void* packet, int length, bool onlyIfConnected);
    // Sets SessionUp (a new connection, counted) or clears it, under TxLock.
    void SetSessionUp(bool up);
    void SetState(ConnState state, bool report);

    // Marks the link lost from now on, unless it already is.
    void MarkLinkLost();
    // received: only bytes came (listeners below their threshold sleep on).
    void NotifyListeners(bool received = false);
    // Takes the oldest packet that may go out on this connection.
    std::vector<uint8_t> TakeNextPacket(uint64_t* ticket);
    bool SendQueued();
    // Waits CycleSleepMs (a failed receive's pause); false when terminated
    // or asked to reconnect meanwhile.
    bool FailurePause(int ms);

    std::mutex listenLock_;
    struct Listener {
        WakeEvent* Wake;
        int MinUnread;
    };
    std::vector<Listener> listeners_;  // under listenLock_
    std::atomic<uint64_t> changes_{0};
    std::atomic<int> lowWater_{0};  // wanted; applied by the connection thread to each socket
    int lowWaterSet_ = 0;           // what the current socket has; connection thread

    std::atomic<int64_t> linkLostAtMs_{0};  // steady clock; 0 while the link works
    std::atomic<int> pacedInARow_{0};       // paced reconnects since the last good reply
    std::atomic<int> passPauseMs_{0};       // before the next pass, then cleared
    int connectAnimation_ = 1;              // the connecting line's bar counter; connection thread
    bool proxyErrorShown_ = false;          // the proxy detection showed its box; connection thread
    int proxyFailure_ = -1;                 // the tunnel result that ended the thread; connection thread
    bool tunnelWasUp_ = false;              // a proxy tunnel came up on this connection; connection thread
    bool socks4RejectionTold_ = false;      // the box of a SOCKS4 rejection was shown; connection thread
    QString lookupFailure_;                 // why the device's name was not found; connection thread
    uint64_t queuedTotal_ = 0;    // tickets given so far; under TxLock
    uint64_t droppedThrough_ = 0; // tickets up to this one were cleared unsent; under TxLock
    SentMark lastSent_;           // under RxLock
    bool lastSentWhole_ = false;  // lastSent_ went out whole; under RxLock

    // Proxy steps of a pass (conn_device_proxy.cpp).
    void ChooseProxy();
    void DetectSystemProxy();
    int OpenProxyTunnel();
    bool ReopenProxySocket();
};

// Listens to a connection for as long as it lives.
class ConnListener {
public:
    ConnListener(TConnDevice& connection, WakeEvent& wake) : connection_(connection), wake_(wake) {
        connection_.AddListener(&wake_);
    }
    ~ConnListener() { connection_.RemoveListener(&wake_); }
    ConnListener(const ConnListener&) = delete;
    ConnListener& operator=(const ConnListener&) = delete;

private:
    TConnDevice& connection_;
    WakeEvent& wake_;
};

}  // namespace ostrel
