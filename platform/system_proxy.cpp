/*
 * Reads the PC's proxy settings from environment variables and turns them into the server text
 * that the proxy detection reads. Read first tests no_proxy against the device's host and port,
 * and on a match returns Enable 0 with an empty Server. Otherwise RenderProxyServer looks up
 * https_proxy, http_proxy and all_proxy in that order, parses each with ParseProxyUrl and keeps
 * the first address found for each entry. The active source is a shared pointer behind a mutex; it
 * is made as an environment source on first use, and SetSystemProxySource can replace it.
 */
#include "system_proxy.h"

#include "platform/sockets.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <mutex>
#include <utility>

namespace ostrel {
namespace {

// Guards g_source. CurrentSystemProxySource returns a copy of the shared pointer, so a caller
// keeps its source alive even after another thread replaces it.
std::mutex g_sourceLock;
std::shared_ptr<const SystemProxySource> g_source;

// The six white-space characters, tested directly so that no locale is involved.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Only the ASCII letters A-Z change; every other byte, including UTF-8 bytes, stays as it is.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// 1..65535 written in digits only.
bool ValidPort(std::string_view s) {
    // The five-digit cap keeps atoi well inside int. The range test then rejects "0", "00000" and
    // "65536".
    if (!AllDigits(s) || s.size() > 5) return false;
    const int v = std::atoi(std::string(s).c_str());
    return v >= 1 && v <= 65535;
}

// Characters that would break the server text or an address.
bool UsableAddressChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes above 0x7F pass, so a host name in UTF-8 is kept.
    return u > 0x20 && u != 0x7F && c != ';' && c != '=' && c != ',' && c != '@' && c != '/';
}

// The value of one variable: lower case first, then its upper-case twin.
std::optional<std::string> Variable(const EnvironmentLookup& env, const char* lowerName) {
    if (!env) return std::nullopt;
    std::string name(lowerName);
    // A lower-case variable that is set but blank falls through to its upper-case twin:
    // http_proxy=" " with HTTP_PROXY="h:8080" gives "h:8080". The value comes back untrimmed;
    // ParseProxyUrl trims it.
    if (auto v = env(name); v && !Trim(*v).empty()) return v;
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (auto v = env(name); v && !Trim(*v).empty()) return v;
    return std::nullopt;
}

// Removes "[...]" around an IPv6 host and a trailing dot of a name.
std::string NormalHost(std::string_view host) {
    // Brackets are removed only when both ends have them: "[::1]" becomes "::1", "[::1" stays.
    // Every trailing dot goes, so "example.org." equals "example.org".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    return Lower(host);
}

bool InBlock(std::string_view block, const std::string& host) {
    const size_t slash = block.find('/');
    const std::string_view addrText = block.substr(0, slash);
    const std::string_view bitsText = block.substr(slash + 1);
    if (!AllDigits(bitsText) || bitsText.size() > 2) return false;
    const int bits = std::atoi(std::string(bitsText).c_str());
    uint32_t net = 0, addr = 0;
    if (bits > 32 || !net::ParseIPv4(addrText, &net) || !net::ParseIPv4(host, &addr)) return false;
    // A shift by 32 would be undefined, so /0 takes an empty mask and covers every IPv4 host.
    const uint32_t mask = bits == 0 ? 0u : 0xFFFFFFFFu << (32 - bits);
    return (ntohl(net) & mask) == (ntohl(addr) & mask);
}

}  // namespace

// getenv runs at each lookup, so a Read sees the environment as it is at that moment.
EnvironmentLookup ProcessEnvironment() {
    return [](const std::string& name) -> std::optional<std::string> {
        const char* v = std::getenv(name.c_str());
        if (!v) return std::nullopt;
        return std::string(v);
    };
}

EnvironmentProxySource::EnvironmentProxySource(EnvironmentLookup lookup) : lookup_(std::move(lookup)) {}

SystemProxySettings EnvironmentProxySource::Read(std::string_view deviceHost, int devicePort) const {
    SystemProxySettings s;
    // This source can always read its settings. A no_proxy match returns here with Enable 0 and an
    // empty Server, meaning a direct connection.
    s.Available = true;
    if (auto noProxy = Variable(lookup_, "no_proxy"); noProxy && NoProxyMatches(*noProxy, deviceHost, devicePort))
        return s;
    s.Server = RenderProxyServer(lookup_);
    // Enable is 1 only when at least one variable gave a usable address.
    s.Enable = s.Server.empty() ? 0 : 1;
    return s;
}

std::shared_ptr<const SystemProxySource> CurrentSystemProxySource() {
    std::lock_guard lk(g_sourceLock);
    // Made on first use, and made again after SetSystemProxySource(nullptr).
    if (!g_source) g_source = std::make_shared<EnvironmentProxySource>();
    return g_source;
}

void SetSystemProxySource(std::shared_ptr<const SystemProxySource> source) {
    std::lock_guard lk(g_sourceLock);
    g_source = std::move(source);
}

std::optional<ProxyUrl> ParseProxyUrl(std::string_view value) {
    value = Trim(value);
    if (value.empty()) return std::nullopt;
    ProxyUrl url;
    // Without "://" the whole value is a bare address: kind stays Http and schemeGiven stays
    // false.
    if (const size_t sep = value.find("://"); sep != std::string_view::npos) {
        const std::string scheme = Lower(value.substr(0, sep));
        if (scheme == "http") url.kind = ProxyUrl::Kind::Http;
        else if (scheme == "socks5" || scheme == "socks5h" || scheme == "socks4" || scheme == "socks4a")
            url.kind = ProxyUrl::Kind::Socks;
        else return std::nullopt;  // https:// and the like: not a kind the tunnel speaks
        url.schemeGiven = true;
        value.remove_prefix(sep + 3);
    }
    std::string_view authority = value.substr(0, value.find_first_of("/?#"));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty()) return std::nullopt;
    for (char c : authority)
        if (!UsableAddressChar(c)) return std::nullopt;

    std::string_view host = authority;
    std::string_view port;
    if (authority.front() == '[') {
        const size_t close = authority.find(']');
        // close == 1 rejects "[]", an empty IPv6 host. The brackets stay part of host, and so of
        // hostPort.
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        host = authority.substr(0, close + 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
            if (!ValidPort(port)) return std::nullopt;
        }
    } else {
        const size_t colon = authority.find(':');
        if (colon != std::string_view::npos) {
            // A second colon means an unbracketed IPv6 address, whose port cannot be told apart,
            // so the value is refused.
            if (authority.find(':', colon + 1) != std::string_view::npos) return std::nullopt;  // bare IPv6
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            if (!ValidPort(port)) return std::nullopt;
        }
        if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    url.hostPort = std::string(host);
    if (!port.empty()) url.hostPort += ":" + std::string(port);
    return url;
}

std::string RenderProxyServer(const EnvironmentLookup& env) {
    std::string http, https, socks;
    struct Var {
        const char* name;
        std::string* plain;  // entry of an http URL or a bare address
    } vars[] = {{"https_proxy", &https}, {"http_proxy", &http}, {"all_proxy", &http}};
    for (const Var& v : vars) {
        const auto value = Variable(env, v.name);
        if (!value) continue;
        const auto url = ParseProxyUrl(*value);
        // An unusable variable is skipped, and later variables may still fill its entry.
        if (!url) continue;
        std::string& entry = url->kind == ProxyUrl::Kind::Socks ? socks : *v.plain;
        if (entry.empty()) entry = url->hostPort;
    }
    std::string out;
    auto add = [&out](const char* key, const std::string& entry) {
        if (entry.empty()) return;
        if (!out.empty()) out += ';';
        out += key;
        out += entry;
    };
    add("http=", http);
    add("https=", https);
    add("socks=", socks);
    return out;
}

bool NoProxyMatches(std::string_view list, std::string_view host, int port) {
    const std::string name = NormalHost(Trim(host));
    // An empty host matches nothing, not even "*".
    if (name.empty()) return false;
    size_t pos = 0;
    while (pos < list.size()) {
        size_t end = pos;
        while (end < list.size() && list[end] != ',' && !IsSpace(list[end])) ++end;
        std::string entry = Lower(list.substr(pos, end - pos));
        pos = end + 1;
        if (entry.empty()) continue;
        if (entry == "*") return true;

        // An optional ":port" (not inside an IPv6 address).
        const size_t colon = entry.rfind(':');
        // A port is split off only when the entry has exactly one colon and does not start with
        // '['. So "host:8080" is tried only for port 8080, while "::1" is kept whole.
        if (colon != std::string::npos && entry.find(':') == colon && entry.front() != '[') {
            const std::string portText = entry.substr(colon + 1);
            // A port text that is not digits, is over five digits or differs from the device's
            // port makes the whole entry be skipped.
            if (!AllDigits(portText) || portText.size() > 5 || std::atoi(portText.c_str()) != port) continue;
            entry.resize(colon);
        }
        if (entry.find('/') != std::string::npos) {
            if (InBlock(entry, name)) return true;
            continue;
        }
        std::string_view domain = entry;
        // "*.example.org" and ".example.org" both reduce to "example.org", so each also matches
        // the bare name itself.
        if (domain.starts_with("*.")) domain.remove_prefix(2);
        else if (domain.starts_with(".")) domain.remove_prefix(1);
        const std::string want = NormalHost(domain);
        if (want.empty()) continue;
        if (name == want) return true;
        uint32_t a = 0, b = 0;
        if (net::ParseIPv4(name, &a)) {  // addresses match whole, never by their tail
            if (net::ParseIPv4(want, &b) && a == b) return true;
            continue;
        }
        // A dot must come before the suffix: "a.example.org" matches "example.org", but
        // "badexample.org" does not.
        if (name.size() > want.size() && name.ends_with(want) && name[name.size() - want.size() - 1] == '.')
            return true;
    }
    return false;
}

}  // namespace ostrel
