/*
 * Holds the helpers of the proxy choice, which read proxy address texts and probe a proxy over a
 * short-lived TCP socket. SplitProxyServer and ProxyServerEntry cut a system proxy text into its
 * http, https and socks entries, and SplitProxyAddress turns one entry into a host and port.
 * ProbeProxy connects through ConnectWithin, which waits through WaitFor. In SOCKS mode it then
 * sends a greeting and sorts the answer. All the timing limits come from the shared ProxyTiming,
 * and each wait stops early when `stop` returns true.
 */
#include "proxy_choice.h"

#include "devicelink/proxy_tunnel.h"
#include "platform/language.h"
#include "platform/notifier.h"
#include "platform/sockets.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace ostrel {
namespace {

using Clock = std::chrono::steady_clock;

// Longest entry of a system proxy server text: the width of the [proxy]
// addr buffer, so that a proxy given by name is not cut.
constexpr size_t kEntryMax = 63;
// No single wait lasts longer than this, so `stop` is polled at least every 50 ms.
constexpr int kWaitSliceMs = 50;

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Clamped to 0 once the deadline has passed, so callers can test for "no time left" with <= 0.
int MsLeft(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits in short slices, so that `stop` is heard.
bool WaitFor(int fd, bool read, int limitMs, const std::function<bool()>& stop) {
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        if (stop && stop()) return false;
        const int left = MsLeft(end);
        if (left <= 0) return false;
        net::Readiness r;
        // Waits for readable or writable only, as `read` chooses. A negative result is an error
        // and ends the wait.
        if (net::WaitReady(fd, read, !read, std::min(left, kWaitSliceMs), &r) < 0) return false;
        // While waiting to write, a socket in the failed state also counts as ready, so a refused
        // connect ends the wait at once and ConnectWithin reads the error instead of running out
        // the limit.
        if (read ? r.readable : (r.writable || r.failed)) return true;
    }
}

}  // namespace

// "proxy.lan:3128" gives host "proxy.lan" and port 3128. "[::1]" gives host "[::1]" with the
// brackets kept and the default port, because its last ':' lies before the ']'.
std::optional<ProxyHostPort> SplitProxyAddress(std::string_view text, uint16_t defaultPort) {
    text = Trim(text);
    ProxyHostPort out;
    size_t colon = text.rfind(':');
    // The colons of a bracketed IPv6 address are not the port's.
    if (const size_t close = text.rfind(']'); close != std::string_view::npos && colon < close)
        colon = std::string_view::npos;
    if (colon == std::string_view::npos) {
        out.host = std::string(text);
        out.port = defaultPort;
    } else {
        out.host = std::string(Trim(text.substr(0, colon)));
        // Only five characters are looked at, and leading blanks count among them. Digit parsing
        // stops at the first non-digit, so in "8080x" the port is 8080 and the 'x' is ignored.
        const std::string_view digits = text.substr(colon + 1, 5);
        long value = 0;
        size_t i = 0;
        while (i < digits.size() && (digits[i] == ' ' || digits[i] == '\t')) ++i;
        const size_t first = i;
        for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) value = value * 10 + (digits[i] - '0');
        if (i == first || value < 1 || value > 65535) return std::nullopt;
        out.port = static_cast<uint16_t>(value);
    }
    // A text such as ":8080" has a valid port but an empty host and is refused here.
    if (out.host.empty()) return std::nullopt;
    return out;
}

std::optional<std::string> ProxyServerEntry(std::string_view server, std::string_view key) {
    const size_t at = server.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view entry = server.substr(at + key.size());
    // With no ';' the entry runs to the end of the text.
    entry = entry.substr(0, entry.find(';'));
    // The entry is cut to 63 characters before the blanks are trimmed, so blanks inside that
    // window use up part of the length.
    return std::string(Trim(entry.substr(0, kEntryMax)));
}

ProxyServerEntries SplitProxyServer(std::string_view server) {
    ProxyServerEntries e;
    e.http = ProxyServerEntry(server, "http=");
    e.https = ProxyServerEntry(server, "https=");
    e.socks = ProxyServerEntry(server, "socks=");
    if (!e.http && !e.https && !e.socks && !Trim(server).empty())
        e.https = std::string(Trim(Trim(server).substr(0, kEntryMax)));
    return e;
}

bool ConnectWithin(int fd, uint32_t addressNetOrder, uint16_t port, int limitMs, const std::function<bool()>& stop) {
    // The connect must not block past limitMs, so the socket is made non-blocking for the duration
    // of the connect.
    if (!net::SetBlocking(fd, false)) return false;
    const net::ConnectStart started = net::StartConnect(fd, addressNetOrder, port);
    if (started == net::ConnectStart::Failed) return false;
    // A Pending start is complete only when the socket turns writable in time and PendingError
    // reports 0. A start that completes at once skips the wait.
    if (started == net::ConnectStart::Pending && (!WaitFor(fd, false, limitMs, stop) || net::PendingError(fd) != 0))
        return false;
    // Blocking mode is restored for the callers that follow. If that fails, the connect counts as
    // failed.
    return net::SetBlocking(fd, true);
}

ProbeAnswer ProbeProxy(uint32_t addressNetOrder, uint16_t port, ProbeMode mode, const std::function<bool()>& stop) {
    // The timings are copied once, so a single probe uses one consistent set of limits.
    const ProxyTimings t = ProxyTiming;
    const int fd = net::CreateTcpSocket();
    if (fd == net::kNoSocket) return ProbeAnswer::None;
    // Closes the socket on every return path, including a successful probe.
    struct Closer {
        int fd;
        ~Closer() { net::CloseSocket(fd); }
    } closer{fd};

    if (!ConnectWithin(fd, addressNetOrder, port, t.ConnectLimitMs, stop)) return ProbeAnswer::None;
    if (mode == ProbeMode::Reachable) return ProbeAnswer::Reachable;

    static const uint8_t kGreeting[] = {0x05, 0x01, 0x00};  // SOCKS5, one method: none
    if (net::SendAll(fd, kGreeting, sizeof kGreeting, t.SendLimitSeconds, stop) != sizeof kGreeting)
        return ProbeAnswer::None;
    std::this_thread::sleep_for(std::chrono::milliseconds(t.ProbePauseMs));
    if (!WaitFor(fd, true, t.ProbeAnswerLimitMs, stop)) return ProbeAnswer::None;
    // Both bytes, though one receive may bring only the first.
    uint8_t answer[2] = {};
    const long n = net::RecvAll(fd, answer, 2, t.ProbeAnswerLimitMs, stop);
    // Only the version byte has to be 5, and the method byte may hold any value. An answer of 0 or
    // 1 bytes, or with another first byte, gives NotSocks5.
    return n == 2 && answer[0] == 5 ? ProbeAnswer::Socks5 : ProbeAnswer::NotSocks5;
}

void ShowProxyError() {
    ShowMessageBox(Tr("Connection error", "Ошибка подключения"),
                   Tr("There is a problem with the proxy server or the address is incorrect.",
                      "На прокси-сервере возникла проблема или адрес указан неверно."),
                   BoxIcon::Error);
}

}  // namespace ostrel
