// Proxy steps of a connection pass: the choice of the proxy from the
// settings' [proxy] section or the system proxy, and the tunnel on the
// freshly connected socket.
#include "conn_device.h"

#include "devicelink/proxy_choice.h"
#include "devicelink/proxy_tunnel.h"
#include "platform/profile.h"
#include "platform/settings_path.h"
#include "platform/sockets.h"
#include "platform/stored_password.h"
#include "platform/system_proxy.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <string.h>

namespace ostrel {
namespace {

const QString kProxySection = QStringLiteral("proxy");
constexpr int kAddrBuffer = 64;
constexpr int kLoginBuffer = 32;
// Holds the longest stored password value.
constexpr int kStoredPasswordBuffer = 1024;

// Copies UTF-8 text into a 32-byte field: at most 31 bytes, never half a
// character, NUL-terminated.
void CopyCut(char (&field)[32], const QByteArray& utf8) {
    // Zeroing the whole field first means the bytes after the copied text are NUL, so the field is
    // terminated whatever n turns out to be.
    std::memset(field, 0, sizeof field);
    // sizeof field - 1 is 31, which leaves the last byte for the terminating NUL.
    qsizetype n = std::min<qsizetype>(utf8.size(), sizeof field - 1);
    // This runs only when the text was cut. If the first byte left out is a continuation byte
    // (10xxxxxx), n steps back to that character's lead byte, so the whole character is dropped.
    // For example, 30 ASCII bytes followed by a 3-byte character give n = 31, then n = 30, and 30
    // bytes are copied.
    if (n < utf8.size())
        while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
    // A NUL inside ends the text, as it would in the field anyway.
    std::memcpy(field, utf8.constData(), static_cast<size_t>(n));
}

// Unlike a plain memset, explicit_bzero is not dropped when the buffer is never read again. Empty
// arrays are skipped.
void WipeBytes(QByteArray& b) {
    if (!b.isEmpty()) explicit_bzero(b.data(), static_cast<size_t>(b.size()));
}

// The tunnel handshakes on the connection's socket.
class SocketChannel final : public ProxyChannel {
public:
    using ReconnectFn = std::function<bool()>;
    using CredentialsFn = std::function<bool(std::string*, std::string*)>;

    // socket_ is a reference to the connection's Socket, so after Reconnect replaces the
    // descriptor, later Send and Recv calls go to the new socket.
    SocketChannel(std::atomic<int>& socket, std::function<bool()> stop, ReconnectFn reconnect,
                  CredentialsFn credentials)
        : socket_(socket), stop_(std::move(stop)), reconnect_(std::move(reconnect)),
          credentials_(std::move(credentials)) {}

    // The thread's stop check is handed to every send and receive.
    long Send(const void* data, size_t size, int limitSeconds) override {
        return net::SendAll(socket_, data, size, limitSeconds, stop_);
    }
    long Recv(void* data, size_t size, int limitMs) override {
        return net::RecvAll(socket_, data, size, limitMs, stop_);
    }
    // OpenProxyTunnel makes this ReopenProxySocket, which starts a fresh TCP connection to the
    // same proxy.
    bool Reconnect() override { return reconnect_(); }
    bool Credentials(std::string* login, std::string* password) override { return credentials_(login, password); }
    bool Stopped() override { return stop_(); }

private:
    std::atomic<int>& socket_;
    std::function<bool()> stop_;
    ReconnectFn reconnect_;
    CredentialsFn credentials_;
};

}  // namespace

// Kind, address and port are reset first, so a pass never keeps the previous pass's proxy. In
// mode, bit 4 enables the proxy and (mode & 3) + 1 picks the kind. For example, mode 6 gives (6 &
// 3) + 1 = 3, which is Socks4, and mode 4 gives System.
void TConnDevice::ChooseProxy() {
    ProxyKind = ostrel::ProxyKind::None;
    ProxyAddress = 0;
    ProxyPort = 0;
    if (Device.Flags & DeviceRecord::FlagDirectConnection) return;  // the settings are not read

    const QString file = SettingsPath();
    const int mode = profile::GetInt(file, kProxySection, QStringLiteral("mode"), 0);
    if (!(mode & 4)) return;
    auto kind = static_cast<ostrel::ProxyKind>((mode & 3) + 1);
    if (kind != ostrel::ProxyKind::System) {
        const std::string addr =
            profile::GetString(file, kProxySection, QStringLiteral("addr"), QString(), kAddrBuffer).toStdString();
        // When a manual kind has an empty address, it falls through to system detection, just as
        // System does.
        if (!addr.empty()) {
            // A proxy may be given by name as well as by address.
            const auto hostPort = SplitProxyAddress(addr, 1080);
            uint32_t address = 0;
            if (!hostPort || !net::ResolveIPv4(hostPort->host, &address, [this] { return Terminated(); })) {
                // If the lookup was ended by termination, no box is shown and the kind stays None.
                if (Terminated()) return;
                ShowProxyError();
                proxyErrorShown_ = true;
                // Failed makes the connection thread end instead of connecting directly.
                ProxyKind = ostrel::ProxyKind::Failed;
                return;
            }
            ProxyKind = kind;
            ProxyAddress = address;
            ProxyPort = hostPort->port;
            return;
        }
    }
    DetectSystemProxy();
}

void TConnDevice::DetectSystemProxy() {
    ProxyKind = ostrel::ProxyKind::None;
    const std::string host = FieldText(Device.Host).toStdString();
    const SystemProxySettings settings = CurrentSystemProxySource()->Read(host, Device.HttpPort & 0xFFFF);
    // If the system has no proxy, or has one disabled, the kind stays None and the pass connects
    // directly.
    if (!settings.Available || settings.Enable == 0) return;

    const ProxyServerEntries entries = SplitProxyServer(settings.Server);
    const auto stop = [this] { return Terminated(); };
    bool failed = false;
    bool probed = false;
    uint32_t lastAddress = 0;
    uint16_t lastPort = 0;
    // Address and port of an entry; a failure is noted when it has none.
    auto target = [&](const std::string& entry, uint16_t defaultPort, uint32_t* address, uint16_t* port) {
        const auto hostPort = SplitProxyAddress(entry, defaultPort);
        if (!hostPort || !net::ResolveIPv4(hostPort->host, address, stop)) {
            failed = true;
            return false;
        }
        *port = hostPort->port;
        return true;
    };

    // The SOCKS entry is probed first. Its greeting answer chooses between Socks5 and Socks4.
    if (entries.socks) {
        uint32_t address = 0;
        uint16_t port = 0;
        if (target(*entries.socks, 1080, &address, &port)) {
            probed = true;
            lastAddress = address;
            lastPort = port;
            switch (ProbeProxy(address, port, ProbeMode::SocksGreeting, stop)) {
            case ProbeAnswer::Socks5: ProxyKind = ostrel::ProxyKind::Socks5; break;
            case ProbeAnswer::NotSocks5: ProxyKind = ostrel::ProxyKind::Socks4; break;
            default: failed = true; break;
            }
        }
    }
    // HTTPS comes before HTTP, each with its own default port. An entry is only tried while no
    // kind has been chosen yet.
    const std::pair<const std::optional<std::string>*, uint16_t> httpEntries[] = {{&entries.https, 443},
                                                                                   {&entries.http, 80}};
    for (const auto& [entry, defaultPort] : httpEntries) {
        if (ProxyKind != ostrel::ProxyKind::None || !*entry || Terminated()) continue;
        uint32_t address = 0;
        uint16_t port = 0;
        if (!target(**entry, defaultPort, &address, &port)) continue;
        if (probed && address == lastAddress && port == lastPort) continue;  // probed once only
        probed = true;
        lastAddress = address;
        lastPort = port;
        if (ProbeProxy(address, port, ProbeMode::Reachable, stop) != ProbeAnswer::None)
            ProxyKind = ostrel::ProxyKind::HttpConnect;
        else failed = true;
    }

    // Once a kind is set, the loop stops updating lastAddress and lastPort, so they belong to the
    // chosen entry.
    if (ProxyKind != ostrel::ProxyKind::None) {
        ProxyAddress = lastAddress;
        ProxyPort = lastPort;
        return;
    }
    // Failed is set only when some entry failed and none worked. If there are no entries at all,
    // the kind stays None.
    if (failed && !Terminated()) {
        ShowProxyError();
        proxyErrorShown_ = true;
        ProxyKind = ostrel::ProxyKind::Failed;
    }
}

// The login is cleared with memset and the password with explicit_bzero. Both are read again on
// every call, so changed settings reach the next handshake.
void TConnDevice::LoadProxyCredentials() {
    std::memset(ProxyLogin, 0, sizeof ProxyLogin);
    explicit_bzero(ProxyPassword, sizeof ProxyPassword);
    const QString file = SettingsPath();
    CopyCut(ProxyLogin,
            profile::GetString(file, kProxySection, QStringLiteral("login"), QString(), kLoginBuffer).toUtf8());
    QString password = DecodeStoredPassword(
        profile::GetString(file, kProxySection, QStringLiteral("pass"), QString(), kStoredPasswordBuffer));
    QByteArray utf8 = password.toUtf8();
    CopyCut(ProxyPassword, utf8);
    // The temporary UTF-8 and QString copies of the password are overwritten once the field is
    // filled.
    WipeBytes(utf8);
    password.fill(QChar(u'\0'));
}

bool TConnDevice::ReopenProxySocket() {
    CloseCurrentSocket();
    const int fd = net::CreateTcpSocket();
    if (fd == net::kNoSocket) return false;
    // Socket is stored before the connect, so the channel's reference already sees the new
    // descriptor while it connects.
    Socket = fd;
    return ConnectWithin(fd, ProxyAddress, ProxyPort, ProxyTiming.ConnectLimitMs, [this] { return Terminated(); });
}

int TConnDevice::OpenProxyTunnel() {
    const auto stop = [this] { return Terminated(); };
    // Credentials are loaded only when a handshake asks for them, not before every tunnel.
    auto credentials = [this](std::string* login, std::string* password) {
        LoadProxyCredentials();
        *login = ProxyLogin;
        *password = ProxyPassword;
        return !Terminated();
    };
    SocketChannel channel(Socket, stop, [this] { return ReopenProxySocket(); }, credentials);

    const std::string host = FieldText(Device.Host).toStdString();
    const auto port = static_cast<uint16_t>(Device.HttpPort & 0xFFFF);
    // With any other kind (None, System or Failed), no handshake runs and the result stays
    // kTunnelFailed.
    int result = kTunnelFailed;
    switch (ProxyKind) {
    case ostrel::ProxyKind::HttpConnect: result = HttpConnectTunnel(channel, host, port); break;
    case ostrel::ProxyKind::Socks4: result = Socks4Tunnel(channel, host, port); break;
    case ostrel::ProxyKind::Socks5: result = Socks5Tunnel(channel, host, port); break;
    default: break;
    }
    // The password is wiped after the handshake whatever its result, so it lives only while a
    // tunnel is being opened.
    explicit_bzero(ProxyPassword, sizeof ProxyPassword);
    // If termination came during the handshake, the result reads as a failure whatever the
    // handshake returned.
    return Terminated() ? kTunnelFailed : result;
}

}  // namespace ostrel
