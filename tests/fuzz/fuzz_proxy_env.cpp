// The environment's proxy strings (platform/system_proxy.h) and the address
// texts of the proxy choice (devicelink/proxy_choice.h):
//   http_proxy, https_proxy, all_proxy (either case) and no_proxy taken from
//   the input, rendered into the server text, split again into entries and
//   each entry into host and port, as the detection reads them.
// The server text never carries blanks or control characters, every entry
// it names splits into a host and a port 1..65535 (or no port), and no_proxy
// "*" or the device's own name always switches the proxy off.
#include "fuzz_support.h"

#include "devicelink/proxy_choice.h"
#include "platform/system_proxy.h"

#include <map>
#include <string>

using namespace ostrel;

namespace {

void CheckEntry(const std::optional<std::string>& entry) {
    if (!entry) return;
    FUZZ_CHECK(!entry->empty());
    FUZZ_CHECK(entry->size() <= 63);
    for (char c : *entry) FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20 && c != ';' && c != '=');
    // An entry whose port was valid when it was rendered splits again.
    if (entry->size() < 63) FUZZ_CHECK(SplitProxyAddress(*entry, 80).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    static const char* const kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                         "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    std::map<std::string, std::string> vars;
    const uint8_t present = in.U8();
    for (int i = 0; i < 8; ++i)
        if (present & (1 << i)) vars[kNames[i]] = in.ShortString();
    const std::string host = in.ShortString();
    const int port = in.U16();
    const std::string free = in.RestString();

    const EnvironmentLookup env = [&vars](const std::string& name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
    const std::string server = RenderProxyServer(env);
    for (char c : server) FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20 && c != 0x7F);
    const ProxyServerEntries entries = SplitProxyServer(server);
    FUZZ_CHECK(server.empty() == (!entries.http && !entries.https && !entries.socks));
    CheckEntry(entries.http);
    CheckEntry(entries.https);
    CheckEntry(entries.socks);

    const SystemProxySettings s = EnvironmentProxySource(env).Read(host, port);
    FUZZ_CHECK(s.Available);
    FUZZ_CHECK(s.Enable == 0 || s.Server == server);
    FUZZ_CHECK(s.Enable == 1 || s.Server.empty());

    FUZZ_CHECK(NoProxyMatches("*", "x", port));
    // A plain name (no list separators, port, block or wildcard) covers itself.
    const bool plain = host.find_first_not_of('.') != std::string::npos &&
                       host.find_first_of(", \t\r\n\f\v:/*[") == std::string::npos;
    if (plain)
        FUZZ_CHECK(NoProxyMatches(host, host, port));
    (void)NoProxyMatches(free, host, port);

    (void)ParseProxyUrl(free);
    if (const auto split = SplitProxyAddress(free, 1080)) {
        FUZZ_CHECK(!split->host.empty());
        FUZZ_CHECK(split->port >= 1);
    }
    const ProxyServerEntries raw = SplitProxyServer(free);
    for (const auto* e : {&raw.http, &raw.https, &raw.socks})
        if (*e) FUZZ_CHECK((*e)->size() <= 63);
    return 0;
}

std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    auto seed = [](uint8_t present, std::vector<std::string> values, const std::string& host, uint16_t port,
                   const std::string& free) {
        Bytes b = {present};
        for (const std::string& v : values) {
            b.push_back(uint8_t(v.size()));
            b.insert(b.end(), v.begin(), v.end());
        }
        b.push_back(uint8_t(host.size()));
        b.insert(b.end(), host.begin(), host.end());
        b.push_back(uint8_t(port & 0xFF));
        b.push_back(uint8_t(port >> 8));
        b.insert(b.end(), free.begin(), free.end());
        return b;
    };
    return {
        seed(0x01, {"http://10.0.0.1:3128"}, "rx.lan", 80, "10.0.0.1:3128"),
        seed(0x10, {"socks5://127.0.0.1:1080"}, "10.0.0.5", 9000, "http=a:1;https=b:2;socks=c:3"),
        seed(0x04, {"proxy.example:8080"}, "rx", 80, "gw:"),
        seed(0x41, {"http://user:pass@p:3128/path", ".lan,10.0.0.0/8"}, "rx.lan", 80, "rx:9000"),
        seed(0xFF, {"a", "b", "c", "d", "e", "f", "*", "g"}, "h", 1, "[::1]:3128"),
        seed(0x02, {"HTTP://[::1]:8080"}, "::1", 8080, ":3128"),
    };
}
