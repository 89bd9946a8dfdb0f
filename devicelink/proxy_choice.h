// Pieces of the proxy choice at the start of a connection pass: the proxy
// address texts of the settings and of the system proxy, the probes of the
// system proxy and the detection failure message.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// "host:port" split at its last ":"; the port is the number in at most 5
// characters after it. Without a ":" the default port. nullopt when the
// port is not a number 1..65535 or the host is empty.
struct ProxyHostPort {
    std::string host;
    uint16_t port = 0;
};
std::optional<ProxyHostPort> SplitProxyAddress(std::string_view text, uint16_t defaultPort);

// The entry of a system proxy server text after key ("http=", "https=",
// "socks="), cut at the first ";" and at 63 characters; nullopt when the key
// is absent.
std::optional<std::string> ProxyServerEntry(std::string_view server, std::string_view key);

// The three entries of a server text. A text without any of the keys is the
// https entry as a whole.
struct ProxyServerEntries {
    std::optional<std::string> http, https, socks;
};
ProxyServerEntries SplitProxyServer(std::string_view server);

// Connects a fresh non-blocking socket within limitMs and makes it blocking
// again. False on refusal, time-out or `stop`.
bool ConnectWithin(int fd, uint32_t addressNetOrder, uint16_t port, int limitMs, const std::function<bool()>& stop);

enum class ProbeMode { Reachable, SocksGreeting };
enum class ProbeAnswer : int {
    None = 0,       // not reachable, or no answer
    Reachable = 2,  // reachability mode
    NotSocks5 = 3,  // answered the SOCKS greeting, but not as SOCKS5
    Socks5 = 4,     // answered 05 xx
};

// Connects (ProxyTiming.ConnectLimitMs); in SOCKS mode sends 05 01 00 and
// classifies the answer. `stop` ends the waits early (None).
ProbeAnswer ProbeProxy(uint32_t addressNetOrder, uint16_t port, ProbeMode mode,
                       const std::function<bool()>& stop = {});

// "There is a problem with the proxy server or the address is incorrect."
void ShowProxyError();

}  // namespace ostrel
