// The PC's own proxy settings, in the form the connection's proxy detection
// reads: an on/off switch and a server text "http=h:p;https=h:p;socks=h:p".
//
// On this platform they come from the environment: http_proxy, https_proxy
// and all_proxy (lower case first, then the upper-case twin), each a URL with
// the scheme http://, socks5://, socks5h://, socks4:// or socks4a://, or a
// bare host:port. A SOCKS URL fills the socks entry whatever variable holds
// it; an http URL or a bare address fills the entry of its variable (all_proxy
// the http one). User names, passwords and paths in the URLs are dropped. A
// no_proxy list naming the device's host switches the proxy off.
//
// The source is injectable: tests always install their own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

struct SystemProxySettings {
    bool Available = false;  // the settings could be read at all
    int Enable = 0;          // 0: direct connection
    std::string Server;      // "http=h:p;https=h:p;socks=h:p", or one bare "h:p"
};

class SystemProxySource {
public:
    virtual ~SystemProxySource() = default;
    // The settings that apply to a connection to this device.
    virtual SystemProxySettings Read(std::string_view deviceHost, int devicePort) const = 0;
};

// Value of an environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment (getenv).
EnvironmentLookup ProcessEnvironment();

class EnvironmentProxySource final : public SystemProxySource {
public:
    explicit EnvironmentProxySource(EnvironmentLookup lookup = ProcessEnvironment());
    SystemProxySettings Read(std::string_view deviceHost, int devicePort) const override;

private:
    EnvironmentLookup lookup_;
};

// The source the connections use (the process environment unless set).
std::shared_ptr<const SystemProxySource> CurrentSystemProxySource();
// nullptr restores the process environment.
void SetSystemProxySource(std::shared_ptr<const SystemProxySource> source);

// One proxy URL of the environment.
struct ProxyUrl {
    enum class Kind { Http, Socks };
    Kind kind = Kind::Http;
    bool schemeGiven = false;
    std::string hostPort;  // "host", "host:port", "[v6]:port"
};

// Scheme, then the host and port of the authority (user info, path, query
// dropped). nullopt for an empty value, an unknown scheme or an address
// that would not survive the server text (spaces, control characters, ";",
// "=", ",").
std::optional<ProxyUrl> ParseProxyUrl(std::string_view value);

// The server text built from the environment's variables; empty when none
// names a usable proxy.
std::string RenderProxyServer(const EnvironmentLookup& env);

// Whether a no_proxy list (names separated by commas or white space) covers
// the host: "*" covers all; "example.org", ".example.org" and "*.example.org"
// cover that name and every name below it; "10.0.0.0/8" covers IPv4
// addresses in the block; an entry with ":port" covers only that port.
// Names are compared ignoring letter case and a trailing dot.
bool NoProxyMatches(std::string_view list, std::string_view host, int port);

}  // namespace ostrel
