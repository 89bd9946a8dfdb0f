#include "conn_device.h"

#include "devicelink/packets.h"
#include "devicelink/proxy_tunnel.h"
#include "platform/language.h"
#include "platform/notifier.h"
#include "platform/sockets.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace ostrel {

TConnDevice::Timings TConnDevice::Timing;

namespace {
using Clock = std::chrono::steady_clock;

int MsUntil(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

QString CutText(const QString& text) { return text.left(TConnDevice::kTextSize - 1); }

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}
}  // namespace

WakingFlag& WakingFlag::operator=(int value) {
    value_.store(value);
    if (value) wake_.Notify();
    return *this;
}

TConnDevice::TConnDevice(bool createSuspended) : TThread(true) {
    net::IgnoreSigpipe();  // safety net; the program does this at start-up
    FreeOnTerminate = false;
    Wake().PollFd();  // before any other thread can wake it
    MarkLinkLost();  // none until the first connection is up
    if (!createSuspended) Start();  // only now are the members ready
}

TConnDevice::~TConnDevice() {
    TerminateAndWait();
    std::fill(std::begin(ProxyPassword), std::end(ProxyPassword), '\0');
    ClearQueue();
}

QString TConnDevice::ConnectingText(int counter) {
    return CutText(Tr("Connection to the device |", "Подключение к устройству |") +
                   QString(std::abs(counter), QLatin1Char('|')));
}

QString TConnDevice::ConnectedText(const DeviceRecord& device) {
    return CutText(Tr("Connected to", "Подключено к") + QStringLiteral(" \"") + FieldText(device.Name) +
                   QStringLiteral("\""));
}

QString TConnDevice::NameNotFoundText(const QString& host, const QString& reason) {
    return CutText(Tr("The address of \"%1\" could not be found: %2.", "Не удалось найти адрес \"%1\": %2.")
                       .arg(host, reason));
}

int64_t TConnDevice::MsWithoutLink() const {
    const int64_t lost = linkLostAtMs_.load();
    return lost == 0 ? 0 : std::max<int64_t>(1, NowMs() - lost);
}

void TConnDevice::MarkLinkLost() {
    int64_t working = 0;
    // A reader that gives a lost link a time limit learns when it starts.
    if (linkLostAtMs_.compare_exchange_strong(working, NowMs())) NotifyListeners();
}

int TConnDevice::NextAnimationStep(int counter) {
    ++counter;
    return counter == 16 ? -16 : counter;
}

uint64_t TConnDevice::QueueCopy(const void* packet, int length, bool onlyIfConnected) {
    if (length <= 0) return 0;
    const auto* p = static_cast<const uint8_t*>(packet);
    QueuedPacket block{std::vector<uint8_t>(p, p + length), 0, 0};
    std::lock_guard lk(TxLock);
    if (onlyIfConnected) {
        if (!SessionUp) return 0;
        block.Generation = ConnectGeneration;
    }
    const uint64_t ticket = block.Ticket = ++queuedTotal_;
    SendQueue.push_back(std::move(block));
    Wake().Notify();
    return ticket;
}

void TConnDevice::AddListener(WakeEvent* wake) {
    std::lock_guard lk(listenLock_);
    listeners_.push_back({wake, 0});
}

void TConnDevice::RemoveListener(WakeEvent* wake) {
    std::lock_guard lk(listenLock_);
    std::erase_if(listeners_, [wake](const Listener& l) { return l.Wake == wake; });
}

void TConnDevice::SetReceiveLowWater(int bytes) {
    if (lowWater_.exchange(bytes) != bytes) Wake().Notify();
}

void TConnDevice::SetListenerThreshold(WakeEvent* wake, int minUnread) {
    std::lock_guard lk(listenLock_);
    for (Listener& l : listeners_)
        if (l.Wake == wake) l.MinUnread = minUnread;
}

// Never called under RxLock or TxLock: a listener's wait may look at the
// ring or the queue under its own event's lock.
void TConnDevice::NotifyListeners(bool received) {
    changes_.fetch_add(1);
    const int unread = RxCount.load();
    std::lock_guard lk(listenLock_);
    for (const Listener& l : listeners_)
        if (!received || unread >= l.MinUnread) l.Wake->Notify();
}

void TConnDevice::SetSessionUp(bool up) {
    {
        std::lock_guard lk(TxLock);
        if (up) ++ConnectGeneration;
        SessionUp = up ? 1 : 0;
    }
    if (up)
        linkLostAtMs_ = 0;
    else
        MarkLinkLost();
    NotifyListeners();
}

int TConnDevice::SendPacket(const void* packet, int length) {
    if (!packet) {
        std::lock_guard lk(TxLock);
        return static_cast<int>(SendQueue.size());
    }
    return QueueCopy(packet, length, false) ? length : 0;
}

uint64_t TConnDevice::SendTracked(const void* packet, int length) {
    if (!packet) return 0;
    return QueueCopy(packet, length, false);
}

int TConnDevice::SendPacket(const RequestPacket& packet) {
    return SendPacket(packet.Data(), static_cast<int>(packet.Size()));
}

int TConnDevice::SendIfConnected(const void* packet, int length) {
    if (!packet) return SendPacket(nullptr, 0);
    return QueueCopy(packet, length, true) ? length : 0;
}

int TConnDevice::SendIfConnected(const RequestPacket& packet) {
    return SendIfConnected(packet.Data(), static_cast<int>(packet.Size()));
}

int TConnDevice::ReadReceived(void* buffer, int count) {
    if (!buffer) return RxCount;
    if (count <= 0) return 0;
    int n = 0;
    bool roomMade = false;
    {
        std::lock_guard lk(RxLock);
        n = CopyUnread(buffer, count);
        roomMade = RxCount >= kChunkSize && RxCount - n < kChunkSize;
        RxRead = (RxRead + n) % kRingSize;
        RxCount -= n;
        RxTaken += uint64_t(n);
    }
    // The connection reads the socket again only once a whole receive fits.
    if (roomMade) Wake().Notify();
    return n;
}

TConnDevice::SentMark TConnDevice::LastSent() {
    std::lock_guard lk(RxLock);
    return lastSent_;
}

bool TConnDevice::LastSentWentOutWhole(int generation) {
    std::lock_guard lk(RxLock);
    return lastSentWhole_ && lastSent_.Ticket != 0 && lastSent_.Generation == generation;
}

bool TConnDevice::DroppedUnsent(uint64_t ticket) {
    std::lock_guard lk(TxLock);
    return ticket != 0 && ticket <= droppedThrough_;
}

int TConnDevice::DiscardReceivedBefore(uint64_t mark) {
    int n = 0;
    bool roomMade = false;
    {
        std::lock_guard lk(RxLock);
        if (mark <= RxTaken) return 0;
        n = int(std::min<uint64_t>(mark - RxTaken, uint64_t(RxCount.load())));
        roomMade = RxCount >= kChunkSize && RxCount - n < kChunkSize;
        RxRead = (RxRead + n) % kRingSize;
        RxCount -= n;
        RxTaken += uint64_t(n);
    }
    if (roomMade) Wake().Notify();
    return n;
}

int TConnDevice::PeekReceived(void* buffer, int count) {
    if (!buffer || count <= 0) return 0;
    std::lock_guard lk(RxLock);
    return CopyUnread(buffer, count);
}

int TConnDevice::CopyUnread(void* buffer, int count) const {
    auto* out = static_cast<uint8_t*>(buffer);
    const int n = std::min(count, RxCount.load());
    const int first = std::min(n, kRingSize - RxRead);
    std::memcpy(out, RxRing.data() + RxRead, first);
    std::memcpy(out + first, RxRing.data(), n - first);
    return n;
}

void TConnDevice::AppendToRing(const uint8_t* data, int count) {
    {
        std::lock_guard lk(RxLock);
        // The socket is read only while a whole receive fits.
        count = std::min(count, kRingSize - RxCount.load());
        const int first = std::min(count, kRingSize - RxWrite);
        std::memcpy(RxRing.data() + RxWrite, data, first);
        std::memcpy(RxRing.data(), data + first, count - first);
        RxWrite = (RxWrite + count) % kRingSize;
        RxCount += count;
        RxReceived += uint64_t(count);
    }
    NotifyListeners(true);
}

void TConnDevice::ClearRing() {
    std::lock_guard lk(RxLock);
    RxTaken = RxReceived;
    RxCount = 0;
    RxWrite = 0;
    RxRead = 0;
}

void TConnDevice::ClearQueue() {
    std::deque<QueuedPacket> dropped;
    {
        std::lock_guard lk(TxLock);
        dropped.swap(SendQueue);
        droppedThrough_ = queuedTotal_;
    }
}

int TConnDevice::RepeatPauseMs(int n) {
    if (n <= 1) return 0;
    const Timings t = Timing;
    int64_t pause = t.RepeatPauseFirstMs;
    for (int i = 2; i < n && pause < t.RepeatPauseMaxMs; ++i) pause *= 2;
    return static_cast<int>(std::min<int64_t>(pause, t.RepeatPauseMaxMs));
}

void TConnDevice::ForcePacedReconnect() {
    passPauseMs_ = RepeatPauseMs(pacedInARow_.fetch_add(1) + 1);
    ForceReconnect = 1;
}

void TConnDevice::ReplyTaken() { pacedInARow_ = 0; }

void TConnDevice::NotifyStatus() {
    if (!OnStatus) return;
    Synchronize([this] {
        if (OnStatus) OnStatus();
    });
}

void TConnDevice::SetState(ConnState state, bool report) {
    State = state;
    if (report) NotifyStatus();
}

void TConnDevice::CloseCurrentSocket() {
    int fd = Socket.exchange(net::kNoSocket);
    if (fd == net::kNoSocket) return;
    net::ShutdownSend(fd);
    net::CloseSocket(fd);
}

void TConnDevice::Execute() {
    NameThisThread("ostrel-link");
    Socket = net::kNoSocket;
    bool reportStates = true;
    ReportReconnect = 0;
    while (!Terminated()) {
        ReportingStates = reportStates ? 1 : 0;
        if (RunPass(reportStates) == PassEnd::Stop) break;
        // A forced reconnect is silent unless the owner asked to see it.
        reportStates = ReportReconnect != 0;
    }
    SetSessionUp(false);
    CloseCurrentSocket();
    State = ConnState::Disconnected;
    NotifyListeners();
    if (!OnStatus) return;
    NotifyStatus();
    if (ProxyKind == ostrel::ProxyKind::Failed) {
        StatusText = ProxyFailureText(proxyFailure_);
        // One failure, one box: the detection has shown its own already.
        if (!proxyErrorShown_)
            ShowMessageBox(Tr("Connection error...", "Ошибка подключения..."), StatusText, BoxIcon::Error);
        SetState(ConnState::Connecting, true);
    } else if (!lookupFailure_.isEmpty()) {
        // As after a proxy failure: the line keeps the cause while only
        // Disconnect is left.
        StatusText = lookupFailure_;
        SetState(ConnState::Connecting, true);
    }
}

bool TConnDevice::ResolveTarget(uint32_t& address, uint16_t& port) {
    if (ProxyKind != ostrel::ProxyKind::None) {
        address = ProxyAddress;
        port = ProxyPort;
        return true;
    }
    port = static_cast<uint16_t>(Device.HttpPort & 0xFFFF);
    const std::string host = FieldText(Device.Host).toStdString();
    // A lookup runs on a resolver thread of its own: a connection that is
    // being destroyed returns at once and leaves a late answer behind.
    if (net::ResolveIPv4(host, &address, [this] { return Terminated(); })) return true;
    if (Terminated()) return false;
    lookupFailure_ = NameNotFoundText(QString::fromStdString(host), net::LastErrorReason());
    ShowMessageBox(Tr("DNS error!", "Ошибка DNS!"), lookupFailure_, BoxIcon::Error);
    return false;
}

TConnDevice::PassEnd TConnDevice::RunPass(bool& reportStates) {
    SetSessionUp(false);
    ClearRing();
    ClearQueue();
    NotifyListeners();  // what was unsent is dropped; the lookup below may take long
    connectAnimation_ = 1;

    ChooseProxy();
    if (ProxyKind == ostrel::ProxyKind::Failed) return PassEnd::Stop;
    uint32_t address = 0;
    uint16_t port = 0;
    if (!ResolveTarget(address, port)) return PassEnd::Stop;
    ForceReconnect = 0;
    NotifyListeners();  // a reader waits for the new pass to start
    if (const int pause = passPauseMs_.exchange(0); pause > 0) {
        // A paced reconnect: the device is left alone meanwhile.
        if (Socket != net::kNoSocket) {
            CloseCurrentSocket();
            SetState(ConnState::Disconnected, reportStates);
        }
        SleepUnlessTerminated(pause);
    }

    for (;;) {  // attempts: same address, same queue and ring
        if (Terminated()) return PassEnd::Stop;
        if (ForceReconnect) return PassEnd::Reconnect;
        if (Socket != net::kNoSocket) {
            CloseCurrentSocket();
            SetState(ConnState::Disconnected, reportStates);
        }
        int fd = net::CreateTcpSocket();
        if (fd == net::kNoSocket) {
            SleepUnlessTerminated(Timing.SocketRetryMs);
            continue;
        }
        Socket = fd;
        net::SetBlocking(fd, false);

        const auto sliceEnd = Clock::now() + std::chrono::milliseconds(Timing.ConnectSliceMs);
        switch (ConnectSocket(address, port, reportStates)) {
        case ConnectEnd::Stop: return PassEnd::Stop;
        case ConnectEnd::PassOver: return PassEnd::Reconnect;
        case ConnectEnd::Connected: break;
        }
        net::SetBlocking(Socket, true);

        if (ProxyKind != ostrel::ProxyKind::None) {
            const int tunnel = OpenProxyTunnel();
            if (TunnelRetried(tunnel) && !Terminated()) {
                // The proxy cannot reach the device now (it reboots, say): a
                // failed attempt, repeated like a refused direct connect.
                CloseCurrentSocket();
                if (tunnel == kTunnelSocks4Rejected) TellSocks4Rejected();
                ReportConnecting(reportStates);
                SleepUnlessTerminated(MsUntil(sliceEnd));
                continue;
            }
            if (tunnel != kTunnelUp) {
                if (!Terminated()) {
                    ProxyKind = ostrel::ProxyKind::Failed;
                    proxyFailure_ = tunnel;
                }
                return PassEnd::Stop;
            }
            tunnelWasUp_ = true;
        }

        connectAnimation_ = 1;
        StatusText = ConnectedText(Device);
        // Up before the report: an owner that starts sending from its hook
        // must not have its first packets dropped.
        SetSessionUp(true);
        SetState(ConnState::Connected, reportStates);
        RunIoLoop();
        SetSessionUp(false);
    }
}

// A SOCKS4 proxy says 91 both when the device refuses the connect (a reboot)
// and when its rules refuse it, which no retry changes. So it is retried, and
// an operator whose proxy has never let this connection through is told once
// what may be wrong; a session that was up comes back after a reboot as it
// does through the other proxies, without a box.
void TConnDevice::TellSocks4Rejected() {
    if (tunnelWasUp_ || socks4RejectionTold_ || !OnStatus) return;
    socks4RejectionTold_ = true;
    ShowMessageBox(Tr("Connection error...", "Ошибка подключения..."),
                   Tr("The SOCKS4 proxy rejected the connection to the device: the device may be off or "
                      "restarting, or the proxy's rules may not allow the connection. The connection keeps trying.",
                      "SOCKS4-прокси отклонил подключение к устройству: устройство может быть выключено или "
                      "перезагружаться, либо правила прокси не разрешают подключение. Попытки подключения "
                      "продолжаются."),
                   BoxIcon::Warning);
}

QString TConnDevice::ProxyFailureText(int tunnelResult) {
    switch (tunnelResult) {
    case kTunnelLoginNeeded:
        return Tr("The proxy server asks for a login: enter the proxy login and password in the access settings.",
                  "Прокси-сервер запрашивает логин: укажите логин и пароль прокси в настройках доступа.");
    case kTunnelLoginRefused:
        return Tr("The proxy server refused the login: check the proxy login and password in the access settings.",
                  "Прокси-сервер отклонил логин: проверьте логин и пароль прокси в настройках доступа.");
    case kTunnelAccessRefused:
        return Tr("The proxy server refused access.", "Прокси-сервер отказал в доступе.");
    default: return Tr("There is a problem with the proxy server.", "На прокси-сервере возникла проблема.");
    }
}

void TConnDevice::ReportConnecting(bool reportStates) {
    StatusText = ConnectingText(connectAnimation_);
    connectAnimation_ = NextAnimationStep(connectAnimation_);
    SetState(ConnState::Connecting, reportStates);
}

TConnDevice::ConnectEnd TConnDevice::ConnectSocket(uint32_t address, uint16_t port, bool reportStates) {
    net::ConnectStart started = net::StartConnect(Socket, address, port);
    for (;;) {
        if (started == net::ConnectStart::Connected) return ConnectEnd::Connected;
        if (ForceReconnect) return ConnectEnd::PassOver;  // no Connected report for this socket
        ReportConnecting(reportStates);
        const auto sliceEnd = Clock::now() + std::chrono::milliseconds(Timing.ConnectSliceMs);

        if (started == net::ConnectStart::Pending) {
            bool ready = false;
            bool failed = false;
            while (!Terminated() && !ForceReconnect) {
                int left = MsUntil(sliceEnd);
                if (left <= 0) break;
                net::Readiness r;
                // Destruction and a forced reconnect wake the wait.
                bool woken = false;
                int w = net::WaitReadyOrWoken(Socket, false, true, Wake().PollFd(), left, &r, &woken);
                if (woken) Wake().Drain();
                if (w < 0) {
                    failed = true;
                    break;
                }
                if (r.writable || r.failed) {
                    ready = true;
                    break;
                }
            }
            if (Terminated()) return ConnectEnd::Stop;
            // Writable alone is not connected: a refused connect is writable at once.
            if (ready && net::PendingError(Socket) == 0) return ConnectEnd::Connected;
            if (!ready && !failed) continue;  // still pending: another slice
        }

        // Refused or failed: a fresh socket for the next try, after the rest
        // of this slice, so that a refusing device is not hammered.
        CloseCurrentSocket();
        int fd = net::CreateTcpSocket();
        if (fd != net::kNoSocket) {
            net::SetBlocking(fd, false);
            Socket = fd;
        }
        SleepUnlessTerminated(MsUntil(sliceEnd));
        if (Terminated()) return ConnectEnd::Stop;
        started = Socket != net::kNoSocket ? net::StartConnect(Socket, address, port) : net::ConnectStart::Failed;
    }
}

// Sleeps on the socket and the wake event together: received bytes, room in
// the ring, a queued packet, a forced reconnect and destruction each end the
// wait. At most one packet goes out per CycleSleepMs.
void TConnDevice::RunIoLoop() {
    int failures = 0;
    auto nextSend = Clock::now();
    lowWaterSet_ = 0;  // a new socket reports every byte
    while (!Terminated() && !ForceReconnect) {
        if (const int low = lowWater_.load(); low != lowWaterSet_ && net::SetReceiveLowWater(Socket, low))
            lowWaterSet_ = low;
        const bool room = RxCount < kChunkSize;  // a whole receive fits
        bool queued;
        {
            std::lock_guard lk(TxLock);
            queued = !SendQueue.empty();
        }
        const int untilSend = queued ? MsUntil(nextSend) : -1;
        const bool sendDue = queued && untilSend == 0;
        int timeout = Timing.IdleWaitMs;
        if (queued && !sendDue) timeout = std::min(timeout, untilSend);

        net::Readiness r;
        bool woken = false;
        const int w = net::WaitReadyOrWoken(Socket, room, sendDue, Wake().PollFd(), timeout, &r, &woken);
        if (woken) Wake().Drain();
        if (w < 0) {
            ++failures;
            MarkLinkLost();
            if (!FailurePause(Timing.CycleSleepMs)) return;
        } else if (r.failed && !room) {
            // A hang-up is seen once the ring has room for the receive that
            // tells it; until then only a reader can change anything.
            Wake().WaitFor(Timing.IdleWaitMs,
                           [this] { return Terminated() || ForceReconnect || RxCount < kChunkSize; });
        }

        if (w > 0 && r.readable && room) {
            long n = net::RecvSome(Socket, RecvChunk.data(), RecvChunk.size());
            if (n > 0) {
                AppendToRing(RecvChunk.data(), static_cast<int>(n));
            } else {
                ++failures;  // peer closed or error
                MarkLinkLost();
                if (failures <= Timing.MaxReceiveFailures && !FailurePause(Timing.CycleSleepMs)) return;
            }
        }

        if (w > 0 && r.writable && sendDue) {
            nextSend = Clock::now() + std::chrono::milliseconds(Timing.CycleSleepMs);
            if (!SendQueued()) return;
        }

        if (failures > Timing.MaxReceiveFailures) {
            SleepUnlessTerminated(Timing.FailurePauseMs);
            return;
        }
    }
}

bool TConnDevice::FailurePause(int ms) {
    Wake().WaitFor(ms, [this] { return Terminated() || ForceReconnect; });
    return !Terminated() && !ForceReconnect;
}

std::vector<uint8_t> TConnDevice::TakeNextPacket(uint64_t* ticket) {
    std::lock_guard lk(TxLock);
    while (!SendQueue.empty()) {
        QueuedPacket front = std::move(SendQueue.front());
        SendQueue.pop_front();
        // Queued for a connection that is gone: never on this one.
        if (front.Generation == 0 || front.Generation == ConnectGeneration) {
            *ticket = front.Ticket;
            return std::move(front.Bytes);
        }
    }
    return {};
}

// Sends the oldest packet, taken under the lock and sent outside it, so that
// senders on other threads never wait for the socket. False when only part
// of it went out: only a new connection puts the stream right again.
bool TConnDevice::SendQueued() {
    uint64_t ticket = 0;
    const std::vector<uint8_t> packet = TakeNextPacket(&ticket);
    if (packet.empty()) return true;
    {
        // Everything received so far came before this packet.
        std::lock_guard lk(RxLock);
        lastSent_ = {ticket, ConnectGeneration.load(), RxReceived};
        lastSentWhole_ = false;
    }
    NotifyListeners();  // a reader waits for its request to go out
    long sent = net::SendAll(Socket, packet.data(), packet.size(), Timing.SendLimitSeconds,
                             [this] { return Terminated(); });
    if (sent >= 0 && static_cast<size_t>(sent) == packet.size()) {
        std::lock_guard lk(RxLock);
        if (lastSent_.Ticket == ticket) lastSentWhole_ = true;
    }
    return !(sent < 0 || (sent > 0 && static_cast<size_t>(sent) < packet.size()));
}

}  // namespace ostrel
