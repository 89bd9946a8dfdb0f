/*
 * Builds and runs proxy handshakes over a ProxyChannel: HTTP CONNECT with an optional Basic login,
 * SOCKS4 or SOCKS4a, and SOCKS5 with an optional user-name login. Each tunnel function checks the
 * host, sends its request, reads exactly the answer bytes the protocol defines and returns one of
 * the kTunnel codes. Reading exact counts leaves whatever follows the handshake in the channel,
 * where it belongs to the tunnel. Every limit is read from the shared ProxyTiming. Credentials and
 * the texts built from them are wiped before their memory is released.
 */
#include "proxy_tunnel.h"

#include "platform/sockets.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string.h>

namespace ostrel {

// Shared limits that both the probes and the handshakes read.
ProxyTimings ProxyTiming;

namespace {

using Clock = std::chrono::steady_clock;

// A header with no blank line within 1024 bytes makes ReadAnswerHeader fail.
constexpr size_t kAnswerHeaderMax = 1024;

// Secrets leave no copy behind in freed memory.
void Wipe(std::string& s) {
    // explicit_bzero is used because the optimizer cannot drop it the way it may drop a plain
    // memset of a string about to be cleared.
    if (!s.empty()) explicit_bzero(s.data(), s.size());
    s.clear();
}

// Wipes the bound string on every return from the enclosing scope, including early failure
// returns.
struct WipeOnExit {
    std::string& s;
    ~WipeOnExit() { Wipe(s); }
};

bool SendWhole(ProxyChannel& ch, const std::string& bytes) {
    // A partial send counts as a failure.
    return ch.Send(bytes.data(), bytes.size(), ProxyTiming.SendLimitSeconds) == static_cast<long>(bytes.size());
}

bool RecvWhole(ProxyChannel& ch, void* data, size_t size, int limitMs) {
    return ch.Recv(data, size, limitMs) == static_cast<long>(size);
}

// One byte at a time, so that nothing of the tunnel behind it is taken.
bool ReadAnswerHeader(ProxyChannel& ch, std::string* header) {
    header->clear();
    while (header->size() < kAnswerHeaderMax) {
        if (ch.Stopped()) return false;
        char c = 0;
        if (!RecvWhole(ch, &c, 1, ProxyTiming.AnswerLimitMs)) return false;
        header->push_back(c);
        // The header ends at the first empty line, CR LF CR LF.
        if (header->ends_with("\r\n\r\n")) return true;
    }
    return false;
}

bool DiscardBody(ProxyChannel& ch, long long size) {
    // One deadline covers the whole body, not each receive on its own.
    const auto end = Clock::now() + std::chrono::milliseconds(ProxyTiming.BodyLimitMs);
    char sink[1024];
    while (size > 0) {
        if (ch.Stopped()) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        const auto piece = static_cast<size_t>(std::min<long long>(size, sizeof sink));
        const long n = ch.Recv(sink, piece, static_cast<int>(left));
        if (n <= 0) return false;  // time-out, closed or error
        size -= n;
    }
    return true;
}

// Big-endian order, as both SOCKS versions expect: port 1080 becomes 0x04 0x38.
void PutPort(std::string& out, uint16_t port) {
    out.push_back(static_cast<char>(port >> 8));
    out.push_back(static_cast<char>(port & 0xFF));
}

// Leading decimal digits after optional blanks; nullopt without a digit or
// beyond `max`.
std::optional<long long> LeadingNumber(std::string_view s, long long max) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v > max) return std::nullopt;
    }
    return v;
}

}  // namespace

// Standard alphabet with '=' padding. "ab" (0x61 0x62) forms v = 0x616200, which yields the
// indices 24, 22 and 8 followed by padding, giving "YWI=".
std::string Base64Encode(const void* data, size_t size) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* p = static_cast<const uint8_t*>(data);
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t b0 = p[i];
        const uint32_t b1 = i + 1 < size ? p[i + 1] : 0;
        const uint32_t b2 = i + 2 < size ? p[i + 2] : 0;
        const uint32_t v = (b0 << 16) | (b1 << 8) | b2;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back(i + 2 < size ? kAlphabet[v & 63] : '=');
    }
    return out;
}

// Rejects spaces, control bytes and DEL, so a host cannot end the request line early or inject CR
// LF into the HTTP header.
bool UsableTunnelHost(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) return false;
    }
    return true;
}

std::string HttpConnectRequest(std::string_view host, uint16_t port, std::string_view authorization) {
    const std::string target = std::string(host) + ":" + std::to_string(port);
    std::string r = "CONNECT " + target +
                    " HTTP/1.1\r\nUser-Agent: Mozilla/5.0\r\nProxy-Connection: keep-alive\r\n"
                    "Connection: keep-alive\r\nHost: " +
                    target;
    if (!authorization.empty()) {
        r += "\r\nProxy-Authorization: Basic ";
        r += authorization;
    }
    r += "\r\n\r\n";
    return r;
}

// The whole header is lowercased first, so any case of "Content-Length:" matches. The status is
// the number after the first space, so "HTTP/1.1 407 Proxy Authentication Required" gives 407, and
// a number above 999999 gives -1.
HttpProxyAnswer ParseHttpProxyAnswer(std::string_view header) {
    HttpProxyAnswer a;
    std::string lower(header);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (const size_t space = lower.find(' '); space != std::string::npos) {
        const std::string_view after = std::string_view(lower).substr(space + 1);
        if (!after.empty() && after.front() >= '0' && after.front() <= '9')
            a.status = static_cast<int>(LeadingNumber(after, 999999).value_or(-1));
    }
    static constexpr std::string_view kLength = "content-length:";
    if (const size_t at = lower.find(kLength); at != std::string::npos)
        a.contentLength = LeadingNumber(std::string_view(lower).substr(at + kLength.size()), 1LL << 40);
    return a;
}

std::string Socks4Request(std::string_view host, uint16_t port) {
    std::string r = {'\x04', '\x01'};
    PutPort(r, port);
    uint32_t address = 0;  // network order
    // address is already in network order, so its raw bytes appended as they lie in memory are the
    // wire bytes.
    if (net::ParseIPv4(host, &address)) {
        r.append(reinterpret_cast<const char*>(&address), 4);
        r.push_back('\0');  // empty user id
        return r;
    }
    // An empty request tells Socks4Tunnel to fail, because a NUL inside the host would end the
    // name early.
    if (host.find('\0') != std::string_view::npos) return {};
    // A destination of 0.0.0.x with x nonzero tells a SOCKS4a proxy that a host name follows the
    // user id.
    r.append("\0\0\0\x01", 4);  // SOCKS4a: the proxy resolves the name
    r.push_back('\0');
    r.append(host);
    r.push_back('\0');
    return r;
}

bool Socks4Granted(const uint8_t* reply, size_t size) { return size == 8 && reply[0] == 0 && reply[1] == 90; }

int Socks4ReplyResult(const uint8_t* reply, size_t size) {
    if (Socks4Granted(reply, size)) return kTunnelUp;
    // Code 91 is the proxy's rejection. Any other answer, or a size other than 8, is a plain
    // failure.
    return size == 8 && reply[0] == 0 && reply[1] == 91 ? kTunnelSocks4Rejected : kTunnelFailed;
}

std::string Socks5ConnectRequest(std::string_view host, uint16_t port) {
    // The name length has to fit in a single byte.
    if (host.size() > 255) return {};
    // Version 5, command connect, a reserved zero byte and address type 3 (a domain name), then
    // the name's length.
    std::string r = {'\x05', '\x01', '\x00', '\x03', static_cast<char>(host.size())};
    r.append(host);
    PutPort(r, port);
    return r;
}

// The number of reply bytes after the 4-byte head: the bound address plus 2 port bytes. For type 3
// the length byte has already been read, so an 11-byte name gives 13.
int Socks5ReplyTail(uint8_t addressType, uint8_t nameLength) {
    switch (addressType) {
    case 1: return 4 + 2;
    case 3: return nameLength + 2;
    case 4: return 16 + 2;
    default: return -1;
    }
}

bool HttpStatusDeviceUnreachable(int status) {
    return status == 500 || status == 502 || status == 503 || status == 504;
}

bool Socks5StatusDeviceUnreachable(uint8_t status) { return status >= 3 && status <= 6; }

int HttpConnectTunnel(ProxyChannel& ch, std::string_view host, uint16_t port) {
    if (!UsableTunnelHost(host)) return kTunnelFailed;
    std::string authorization;  // Base64 of "login:password"
    // The Base64 text is as sensitive as the password, so it is wiped however the loop ends.
    WipeOnExit wipeAuthorization{authorization};
    for (;;) {
        if (ch.Stopped()) return kTunnelFailed;
        std::string request = HttpConnectRequest(host, port, authorization);
        const bool sent = SendWhole(ch, request);
        // Once the authorization is set the request carries it, so it is wiped right after
        // sending.
        Wipe(request);
        if (!sent) return kTunnelFailed;

        std::string header;
        if (!ReadAnswerHeader(ch, &header)) return kTunnelFailed;
        const HttpProxyAnswer answer = ParseHttpProxyAnswer(header);
        if (answer.status == 200) {
            // The body of a 200 answer must be consumed in full before the tunnel carries device
            // bytes. Without a Content-Length its end is unknown, and the handshake fails.
            if (!answer.contentLength) return kTunnelFailed;
            return DiscardBody(ch, *answer.contentLength) ? kTunnelUp : kTunnelFailed;
        }
        if (HttpStatusDeviceUnreachable(answer.status)) return kTunnelDeviceUnreachable;
        if (answer.status == 403) return kTunnelAccessRefused;
        // The credentials were refused: a second 407, or tinyproxy's 401.
        if ((answer.status == 407 || answer.status == 401) && !authorization.empty()) return kTunnelLoginRefused;
        // Any other status, or an unreadable one, ends the handshake.
        if (answer.status != 407) return kTunnelFailed;

        std::string login, password;
        WipeOnExit wipePassword{password};
        if (!ch.Credentials(&login, &password)) return kTunnelFailed;
        // No credentials stored: nothing to offer, so it ends at once; the
        // operator learns it now, not after waiting in silence.
        if (login.empty() && password.empty()) return kTunnelLoginNeeded;
        std::string pair = login + ":" + password;
        // The next pass sends this authorization, and a second 407 or a 401 then ends with
        // LoginRefused, so at most two requests go out.
        authorization = Base64Encode(pair.data(), pair.size());
        Wipe(pair);
        // A proxy mostly closes after its 407; the request with credentials
        // goes out on a fresh connection.
        if (!ch.Reconnect()) return kTunnelFailed;
    }
}

int Socks4Tunnel(ProxyChannel& ch, std::string_view host, uint16_t port) {
    if (!UsableTunnelHost(host)) return kTunnelFailed;
    const std::string request = Socks4Request(host, port);
    if (request.empty() || ch.Stopped() || !SendWhole(ch, request)) return kTunnelFailed;
    uint8_t reply[8];
    // One receive must bring all 8 bytes. A short read fails even if the rest would have come
    // later.
    const long n = ch.Recv(reply, sizeof reply, ProxyTiming.AnswerLimitMs);
    return n == 8 ? Socks4ReplyResult(reply, 8) : kTunnelFailed;
}

int Socks5Tunnel(ProxyChannel& ch, std::string_view host, uint16_t port) {
    if (!UsableTunnelHost(host)) return kTunnelFailed;
    const std::string request = Socks5ConnectRequest(host, port);
    if (request.empty()) return kTunnelFailed;
    const int limit = ProxyTiming.AnswerLimitMs;

    // Methods: none, user name and password.
    if (ch.Stopped() || !SendWhole(ch, std::string("\x05\x02\x00\x02", 4))) return kTunnelFailed;
    uint8_t choice[2];
    // Method 2 means user name and password, and method 0 means no login.
    if (!RecvWhole(ch, choice, 2, limit) || choice[0] != 5) return kTunnelFailed;
    if (choice[1] == 2) {
        std::string login, password, auth;
        WipeOnExit wipePassword{password};
        WipeOnExit wipeAuth{auth};
        if (!ch.Credentials(&login, &password)) return kTunnelFailed;
        // Nothing stored: an empty pair would only be refused (RFC 1929
        // wants both at least one byte long).
        if (login.empty() && password.empty()) return kTunnelLoginNeeded;
        if (login.size() > 255 || password.size() > 255) return kTunnelFailed;
        // Sub-negotiation version 1, then the login and the password, each with a length byte in
        // front.
        auth.push_back('\x01');
        auth.push_back(static_cast<char>(login.size()));
        auth += login;
        auth.push_back(static_cast<char>(password.size()));
        auth += password;
        if (!SendWhole(ch, auth)) return kTunnelFailed;
        uint8_t status[2];
        if (!RecvWhole(ch, status, 2, limit) || status[0] != 1) return kTunnelFailed;
        // Any nonzero status after a well-formed version byte means the proxy refused the
        // credentials.
        if (status[1] != 0) return kTunnelLoginRefused;
    } else if (choice[1] != 0) {
        return kTunnelFailed;  // 0xFF: none of our methods is acceptable
    }

    if (ch.Stopped() || !SendWhole(ch, request)) return kTunnelFailed;
    uint8_t head[4];
    if (!RecvWhole(ch, head, 4, limit) || head[0] != 5) return kTunnelFailed;
    if (head[1] == 2) return kTunnelAccessRefused;  // not allowed by the proxy's rules
    // Codes 3 to 6 mean the proxy could not reach the device. Every other nonzero code is a
    // general failure.
    if (head[1] != 0) return Socks5StatusDeviceUnreachable(head[1]) ? kTunnelDeviceUnreachable : kTunnelFailed;
    uint8_t nameLength = 0;
    // For a domain-name address the length byte comes before the name, and the tail's size depends
    // on it.
    if (head[3] == 3 && !RecvWhole(ch, &nameLength, 1, limit)) return kTunnelFailed;
    const int tail = Socks5ReplyTail(head[3], nameLength);
    if (tail < 0) return kTunnelFailed;
    // Large enough for the longest tail: a 255-byte name plus 2 port bytes.
    uint8_t rest[257];
    // The bound address and port are read and thrown away, so the next byte read from the channel
    // is tunnel data.
    return RecvWhole(ch, rest, static_cast<size_t>(tail), limit) ? kTunnelUp : kTunnelFailed;
}

}  // namespace ostrel
