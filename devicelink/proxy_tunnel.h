// Tunnel handshakes with a proxy: HTTP CONNECT (Basic authentication after a
// 407), SOCKS4 / SOCKS4a and SOCKS5 (user name and password, RFC 1929).
//
// The handshakes talk through a ProxyChannel, so that the connection thread
// runs them on its socket and tests and fuzzers on scripted bytes. Each
// returns kTunnelUp when the tunnel is up (the channel then carries the
// device's bytes, nothing of the proxy's answer left unread), a positive
// result when the proxy answered that it cannot reach the device now (an
// attempt to repeat), and a negative one when the tunnel failed for good:
// what the proxy said where it said something an operator can act on,
// kTunnelFailed otherwise or when the channel is stopped. None of them
// loops for ever: a proxy gets one request, and one more with credentials
// after a 407.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// Every time limit of the proxy steps; tests may shorten them.
struct ProxyTimings {
    int SendLimitSeconds = 7;       // one request to the proxy
    int AnswerLimitMs = 7000;       // each piece of an answer
    int BodyLimitMs = 10000;        // the body announced by an HTTP answer
    int ConnectLimitMs = 7000;      // a new connection to the proxy after a 407; a probe's connect
    int ProbeAnswerLimitMs = 7000;  // the answer to a probe's SOCKS greeting
    int ProbePauseMs = 50;          // after the probe's greeting
};
extern ProxyTimings ProxyTiming;

// Where a handshake's bytes go. Implemented on the connection's socket and
// by the tests.
class ProxyChannel {
public:
    virtual ~ProxyChannel() = default;
    // All bytes, within the limit; the count sent (fewer on time-out) or -1.
    virtual long Send(const void* data, size_t size, int limitSeconds) = 0;
    // Up to size bytes within the limit; fewer when the peer closed; -1 on error.
    virtual long Recv(void* data, size_t size, int limitMs) = 0;
    // Drops the connection and opens a new one to the same proxy.
    virtual bool Reconnect() = 0;
    // The proxy login and password of the settings, read afresh. False when
    // stopped.
    virtual bool Credentials(std::string* login, std::string* password) = 0;
    virtual bool Stopped() = 0;
};

inline constexpr int kTunnelUp = 0;
inline constexpr int kTunnelFailed = -1;
// The proxy asks for a login and the settings hold none (an HTTP 407, a
// SOCKS5 proxy choosing user and password).
inline constexpr int kTunnelLoginNeeded = -2;
// The proxy refused the login and password it was given.
inline constexpr int kTunnelLoginRefused = -3;
// The proxy refused access: HTTP 403, SOCKS5 "not allowed by the rules".
inline constexpr int kTunnelAccessRefused = -4;
// The proxy works but cannot reach the device now (it is rebooting, say):
// a failed connection attempt, which the connection repeats like a refused
// direct connect. Answers that a retry cannot change are negative.
inline constexpr int kTunnelDeviceUnreachable = 1;
// A SOCKS4 proxy's "request rejected or failed" (91): what danted answers
// when the device refuses the connect, and also when the proxy's rules do
// not allow it. The two cannot be told apart, so it is repeated like
// kTunnelDeviceUnreachable, and the connection tells the operator once.
inline constexpr int kTunnelSocks4Rejected = 2;
// A result the connection repeats as a failed attempt.
inline constexpr bool TunnelRetried(int result) { return result > 0; }

// HTTP proxy statuses that say the device cannot be reached now: 502, 503
// and 504, and 500, with which tinyproxy answers a refused connect ("Unable
// to connect").
bool HttpStatusDeviceUnreachable(int status);
// SOCKS5 reply statuses of the same meaning: 3 network unreachable, 4 host
// unreachable, 5 connection refused, and 6 TTL expired, with which
// microsocks answers a connect that timed out.
bool Socks5StatusDeviceUnreachable(uint8_t status);

int HttpConnectTunnel(ProxyChannel& channel, std::string_view host, uint16_t port);
int Socks4Tunnel(ProxyChannel& channel, std::string_view host, uint16_t port);
int Socks5Tunnel(ProxyChannel& channel, std::string_view host, uint16_t port);

// Standard Base64 (RFC 4648 alphabet, "=" padding).
std::string Base64Encode(const void* data, size_t size);

// The request line and headers of a CONNECT; `authorization` is the Base64
// of "login:password", or empty.
std::string HttpConnectRequest(std::string_view host, uint16_t port, std::string_view authorization);

// An HTTP proxy's answer header (through its blank line).
struct HttpProxyAnswer {
    int status = -1;  // the number after the first space; -1 without one
    // Bytes of body announced by Content-Length (0 without the header);
    // nullopt when the value is not a number that fits.
    std::optional<long long> contentLength = 0;
};
HttpProxyAnswer ParseHttpProxyAnswer(std::string_view header);

// The SOCKS4 request: the IPv4 form for a dotted address, else the SOCKS4a
// form with the name. Empty for a name that cannot be sent (NUL inside).
std::string Socks4Request(std::string_view host, uint16_t port);
// Tunnel up: 8 bytes, byte 0 is 0, byte 1 is 90.
bool Socks4Granted(const uint8_t* reply, size_t size);
// The tunnel result of an 8-byte SOCKS4 reply: up for 90, rejected for 91,
// failed for anything else (92 and 93 are about identd, which no retry
// changes).
int Socks4ReplyResult(const uint8_t* reply, size_t size);

// The SOCKS5 CONNECT by name; empty for a name of more than 255 bytes.
std::string Socks5ConnectRequest(std::string_view host, uint16_t port);
// Bytes that follow the 4-byte head of a SOCKS5 reply, given its address
// type and (for type 3) the name length byte: the address and the 2 port
// bytes, the length byte not counted. -1 for an unknown address type.
int Socks5ReplyTail(uint8_t addressType, uint8_t nameLength);

// A host text that may go into a request: not empty, no control characters,
// spaces or NUL bytes.
bool UsableTunnelHost(std::string_view host);

}  // namespace ostrel
