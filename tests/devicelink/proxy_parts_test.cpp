// The proxy pieces without a network: the environment's proxy variables, the
// address texts, the tunnel handshakes over scripted proxy answers, and the
// credentials read from the settings.
#include "devicelink/conn_device.h"
#include "devicelink/proxy_choice.h"
#include "devicelink/proxy_tunnel.h"
#include "platform/profile.h"
#include "platform/settings_path.h"
#include "platform/stored_password.h"
#include "platform/system_proxy.h"

#include "proxy_test_util.h"
#include "scripted_channel.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace ostrel;
using proxy_test::Bytes;
using proxy_test::Env;

// RenderProxyServer turns proxy variables into semicolon-separated type=address entries. For the
// socks schemes the scheme picks the type, and otherwise the variable does. User info, path and
// query are stripped, and a lower-case variable wins over the upper-case one unless it is blank.
// In the combined case the https entry comes before socks.
TEST(SystemProxyEnvironment, RenderedInTheServerForm) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string want;
    } cases[] = {
        {{{"http_proxy", "http://10.0.0.1:3128"}}, "http=10.0.0.1:3128"},
        {{{"http_proxy", "http://user:pa:ss@proxy.example:8080/some/path?q"}}, "http=proxy.example:8080"},
        {{{"all_proxy", "socks5://127.0.0.1:1080"}}, "socks=127.0.0.1:1080"},
        {{{"ALL_PROXY", "socks5h://gw:1081"}}, "socks=gw:1081"},
        {{{"all_proxy", "socks4a://gw:1082"}, {"https_proxy", "gw:3128"}}, "https=gw:3128;socks=gw:1082"},
        {{{"https_proxy", "10.1.1.1:3128"}}, "https=10.1.1.1:3128"},
        {{{"HTTPS_PROXY", "HTTP://Proxy:3128/"}}, "https=Proxy:3128"},
        {{{"http_proxy", "socks4://s:1080"}}, "socks=s:1080"},
        {{{"http_proxy", "http://a:1"}, {"HTTP_PROXY", "http://b:2"}}, "http=a:1"},  // lower case first
        {{{"http_proxy", "  "}, {"HTTP_PROXY", "http://b:2"}}, "http=b:2"},
        {{{"http_proxy", "http://a:1"}, {"all_proxy", "http://c:3"}}, "http=a:1"},
        {{{"all_proxy", "http://c:3"}}, "http=c:3"},
        {{{"http_proxy", "http://[::1]:3128"}}, "http=[::1]:3128"},
        {{{"http_proxy", "proxy"}}, "http=proxy"},
        // Unusable values are left out.
        {{{"http_proxy", "https://tls-proxy:443"}}, ""},
        {{{"http_proxy", "ftp://x:21"}}, ""},
        {{{"http_proxy", "http://x:99999"}}, ""},
        {{{"http_proxy", "http://x:port"}}, ""},
        {{{"http_proxy", "http://a;b=c:1"}}, ""},
        {{{"http_proxy", "http://a b:1"}}, ""},
        {{{"http_proxy", "::1:3128"}}, ""},
        {{{"http_proxy", "http://:3128"}}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        std::string label;
        // The variables are joined into a label so that a failing case names its environment.
        for (const auto& [k, v] : c.env) label += k + "=" + v + " ";
        EXPECT_EQ(RenderProxyServer(Env(c.env)), c.want) << label;
    }
}

// NoProxyMatches checks the device against a comma list. Entries ignore case and a trailing dot,
// and a domain matches itself and subdomains only at a dot boundary. Addresses match whole or by
// CIDR prefix, and a port suffix limits an entry to that port. Blank entries and an empty host
// never match.
TEST(SystemProxyEnvironment, NoProxyNamesTheDevice) {
    struct Case {
        const char* list;
        const char* host;
        int port;
        bool match;
    } cases[] = {
        {"*", "anything", 80, true},
        {"device.local", "device.local", 80, true},
        {"Device.Local.", "device.local", 80, true},
        {"example.org", "rx1.example.org", 80, true},
        {".example.org", "rx1.example.org", 80, true},
        {"*.example.org", "rx1.example.org", 80, true},
        {"example.org", "badexample.org", 80, false},
        {"localhost, 127.0.0.1 ,10.0.0.0/8", "10.20.30.40", 80, true},
        {"10.0.0.0/8", "11.0.0.1", 80, false},
        {"192.168.1.0/24", "192.168.1.8", 80, true},
        {"0.0.1", "10.0.0.1", 80, false},  // addresses match whole
        {"10.0.0.1", "10.0.0.1", 80, true},
        {"10.0.0.1", "10.1", 80, true},  // the same address written short
        {"rx:9000", "rx", 9000, true},
        {"rx:9000", "rx", 80, false},
        {"other", "rx", 80, false},
        {"", "rx", 80, false},
        {",, ,", "rx", 80, false},
        {"rx", "", 80, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NoProxyMatches(c.list, c.host, c.port), c.match) << c.list << " / " << c.host << ":" << c.port;

    // The source: no_proxy switches the proxy off for that device only.
    EnvironmentProxySource source(Env({{"http_proxy", "http://p:3128"}, {"NO_PROXY", "rx.lan"}}));
    // A matching no_proxy keeps the settings Available but sets Enable to 0. The device is then
    // reached directly, while other hosts still get the http proxy.
    SystemProxySettings off = source.Read("rx.lan", 80);
    EXPECT_TRUE(off.Available);
    EXPECT_EQ(off.Enable, 0);
    SystemProxySettings on = source.Read("other.lan", 80);
    EXPECT_EQ(on.Enable, 1);
    EXPECT_EQ(on.Server, "http=p:3128");
    // With no variables at all the source also reports Enable 0.
    EXPECT_EQ(EnvironmentProxySource(Env({})).Read("rx", 80).Enable, 0);
}

// SplitProxyAddress trims spaces and splits at the last colon outside brackets. It reads up to
// five leading digits as the port and uses the given default when there is no colon. An empty
// host, or a port of 0, above 65535 or without digits, gives no value.
TEST(ProxyAddressText, SplitAtTheLastColon) {
    struct Case {
        const char* text;
        uint16_t def;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"10.0.0.1:3128", 1080, true, "10.0.0.1", 3128},
        {"proxy.example:8080", 1080, true, "proxy.example", 8080},
        {"10.0.0.1", 1080, true, "10.0.0.1", 1080},  // no ":" -> 1080, for HTTP proxies too
        {" gw : 81 ", 1080, true, "gw", 81},
        {"gw:3128abc", 1080, true, "gw", 3128},   // the number in front
        {"gw:123456", 1080, true, "gw", 12345},   // at most 5 characters
        {"gw:", 1080, false, "", 0},
        {"gw:abc", 1080, false, "", 0},
        {"gw:0", 1080, false, "", 0},
        {"gw:70000", 1080, false, "", 0},
        {":3128", 1080, false, "", 0},
        {"", 1080, false, "", 0},
        {"[::1]:3128", 80, true, "[::1]", 3128},
        {"[::1]", 80, true, "[::1]", 80},
    };
    for (const Case& c : cases) {
        const auto r = SplitProxyAddress(c.text, c.def);
        // Host and port are compared only for texts that were accepted.
        ASSERT_EQ(r.has_value(), c.ok) << c.text;
        if (!r) continue;
        EXPECT_EQ(r->host, c.host) << c.text;
        EXPECT_EQ(r->port, c.port) << c.text;
    }
}

TEST(ProxyAddressText, ServerEntries) {
    // SplitProxyServer reads the semicolon-separated type=address entries into three optional
    // strings; a type that is not mentioned stays empty.
    ProxyServerEntries e = SplitProxyServer("http=h1:80;https=h2:443;socks=h3:1080");
    EXPECT_EQ(e.http.value_or("-"), "h1:80");
    EXPECT_EQ(e.https.value_or("-"), "h2:443");
    EXPECT_EQ(e.socks.value_or("-"), "h3:1080");
    e = SplitProxyServer("https=h2:443");
    EXPECT_FALSE(e.http);
    EXPECT_FALSE(e.socks);
    EXPECT_EQ(e.https.value_or("-"), "h2:443");
    // A bare address is the https entry.
    e = SplitProxyServer("10.0.0.1:3128");
    EXPECT_EQ(e.https.value_or("-"), "10.0.0.1:3128");
    EXPECT_FALSE(e.http);
    e = SplitProxyServer("");
    EXPECT_FALSE(e.http || e.https || e.socks);
    // A long name is kept to 63 characters, not 32.
    const std::string name(60, 'n');
    // The entry is 60 + 5 = 65 characters, and keeping 63 leaves only ":10" of the port. The
    // expectation is therefore computed with the same substr.
    e = SplitProxyServer("socks=" + name + ":1080");
    EXPECT_EQ(e.socks.value_or("-"), (name + ":1080").substr(0, 63));
}

TEST(ProxyTunnelPieces, Base64) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"user:secret", "dXNlcjpzZWNyZXQ="}, {Bytes({0xFF, 0xFE, 0x00}), "//4A"}};
    // The standard alphabet is used with '=' padding. Because the size is passed explicitly, the
    // three bytes ending in 0x00 encode fully as //4A.
    for (const auto& [in, out] : cases) EXPECT_EQ(Base64Encode(in.data(), in.size()), out) << in;
}

TEST(ProxyTunnelPieces, AnswerHeader) {
    struct Case {
        const char* header;
        int status;
        std::optional<long long> length;
    } cases[] = {
        {"HTTP/1.1 200 Connection established\r\n\r\n", 200, 0},
        {"HTTP/1.0 407 Proxy Authentication Required\r\nContent-Length: 12\r\n\r\n", 407, 12},
        {"HTTP/1.1 200 OK\r\nCONTENT-LENGTH:0\r\n\r\n", 200, 0},
        {"HTTP/1.1 200 OK\r\ncontent-length: x\r\n\r\n", 200, std::nullopt},
        {"HTTP/1.1 200 OK\r\ncontent-length: 99999999999999999999\r\n\r\n", 200, std::nullopt},
        {"HTTP/1.1 abc\r\n\r\n", -1, 0},
        {"garbage\r\n\r\n", -1, 0},
        {"", -1, 0},
    };
    for (const Case& c : cases) {
        // Status is -1 when the first line has no numeric code. contentLength is 0 without the
        // header, whose name is matched without regard to case and with optional space. It is
        // empty when the value is not a number or does not fit in a long long.
        const HttpProxyAnswer a = ParseHttpProxyAnswer(c.header);
        EXPECT_EQ(a.status, c.status) << c.header;
        EXPECT_EQ(a.contentLength, c.length) << c.header;
    }
    // In both calls the CONNECT request has the same fixed lines and Host. A non-empty credential
    // string adds Proxy-Authorization: Basic as the last line.
    EXPECT_EQ(HttpConnectRequest("rx.lan", 9000, ""),
              "CONNECT rx.lan:9000 HTTP/1.1\r\nUser-Agent: Mozilla/5.0\r\nProxy-Connection: keep-alive\r\n"
              "Connection: keep-alive\r\nHost: rx.lan:9000\r\n\r\n");
    EXPECT_EQ(HttpConnectRequest("10.0.0.5", 80, "QUJD"),
              "CONNECT 10.0.0.5:80 HTTP/1.1\r\nUser-Agent: Mozilla/5.0\r\nProxy-Connection: keep-alive\r\n"
              "Connection: keep-alive\r\nHost: 10.0.0.5:80\r\nProxy-Authorization: Basic QUJD\r\n\r\n");
}

TEST(ProxyTunnelPieces, SocksRequests) {
    // SOCKS4 carries version 4, command 1, port 9000 big-endian as 0x23 0x28, the four address
    // bytes, and then the NUL of the empty user id.
    EXPECT_EQ(Socks4Request("10.0.0.5", 9000), Bytes({4, 1, 0x23, 0x28, 10, 0, 0, 5, 0}));
    // A name: SOCKS4a, address field 0.0.0.1, the name after the empty user id.
    EXPECT_EQ(Socks4Request("rx.lan", 80), Bytes({4, 1, 0, 80, 0, 0, 0, 1, 0}) + "rx.lan" + Bytes({0}));
    // SOCKS5 connect names even a dotted address as type 3 with a length byte, here 8. A 256-byte
    // name cannot fit that byte, so the result is an empty request.
    EXPECT_EQ(Socks5ConnectRequest("10.0.0.5", 9000), Bytes({5, 1, 0, 3, 8}) + "10.0.0.5" + Bytes({0x23, 0x28}));
    EXPECT_EQ(Socks5ConnectRequest(std::string(256, 'a'), 1), "");
    EXPECT_TRUE(Socks4Granted(reinterpret_cast<const uint8_t*>(Bytes({0, 90, 0, 0, 0, 0, 0, 0}).data()), 8));
    // Socks5ReplyTail gives the bytes still to read after the address type and, for names, the
    // length byte. That is 4 + 2 for IPv4, 9 + 2 for a 9-byte name, 16 + 2 for IPv6, and -1 for an
    // unknown type.
    EXPECT_EQ(Socks5ReplyTail(1, 0), 6);
    EXPECT_EQ(Socks5ReplyTail(3, 9), 11);
    EXPECT_EQ(Socks5ReplyTail(4, 0), 18);
    EXPECT_EQ(Socks5ReplyTail(7, 0), -1);
    // Hosts containing CR or LF would add header lines to CONNECT and are rejected, as is an empty
    // host; non-ASCII names pass.
    EXPECT_FALSE(UsableTunnelHost("rx\r\nX-Injected: 1"));
    EXPECT_FALSE(UsableTunnelHost(""));
    EXPECT_TRUE(UsableTunnelHost("приёмник.local"));
}

// Each handshake against scripted answers: the result, how many connections
// it used, and that nothing loops.
TEST(ProxyTunnelHandshake, HttpConnect) {
    const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
    const std::string need = "HTTP/1.0 407 Proxy Authentication Required\r\nConnection: close\r\n\r\n";
    // result is 0 for a working tunnel, -1 for a plain failure, or a kTunnel code naming what the
    // proxy answered. A 407 is retried once on a new connection with credentials, and a second
    // 407, or a 401 after that, is a refused login.
    struct Case {
        const char* label;
        std::vector<std::string> answers;
        int result;
        size_t connections;
        std::string unread;  // the tunnel's first bytes, untouched
    } cases[] = {
        {"200", {ok + "DEV"}, 0, 1, "DEV"},
        {"200 with a body", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcdeDEV"}, 0, 1, "DEV"},
        {"200, body cut short", {"HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n0123456789"}, -1, 1, ""},
        {"200, length not a number", {"HTTP/1.1 200 OK\r\nContent-Length: many\r\n\r\n"}, -1, 1, ""},
        {"407 then 200 on a new connection", {need, ok + "DEV"}, 0, 2, "DEV"},
        {"407 with a body kept alive", {"HTTP/1.1 407 No\r\nContent-Length: 4\r\n\r\nbody", ok}, 0, 2, ""},
        // What the proxy said, for the operator's message.
        {"407 twice: credentials refused", {need, need, ok}, kTunnelLoginRefused, 2, ""},
        {"407, then 401 (tinyproxy): credentials refused", {need, "HTTP/1.0 401 Unauthorized\r\n\r\n"},
         kTunnelLoginRefused, 2, ""},
        {"401 without credentials sent", {"HTTP/1.0 401 Unauthorized\r\n\r\n", ok}, -1, 1, ""},
        {"407, proxy gone", {need}, -1, 1, ""},
        {"403", {"HTTP/1.1 403 Forbidden\r\n\r\n", ok}, kTunnelAccessRefused, 1, ""},
        // The device cannot be reached now: a failed attempt, to be repeated.
        {"500 (tinyproxy: unable to connect)", {"HTTP/1.1 500 Unable to connect\r\nConnection: close\r\n\r\n<html>"},
         kTunnelDeviceUnreachable, 1, ""},
        {"502", {"HTTP/1.1 502 Bad Gateway\r\n\r\n", ok}, kTunnelDeviceUnreachable, 1, ""},
        {"503", {"HTTP/1.0 503 Service Unavailable\r\nContent-Length: 3\r\n\r\nbye"}, kTunnelDeviceUnreachable, 1, ""},
        {"504", {"HTTP/1.1 504 Gateway Timeout\r\n\r\n"}, kTunnelDeviceUnreachable, 1, ""},
        {"407, then 502 with credentials", {need, "HTTP/1.1 502 Bad Gateway\r\n\r\n"}, kTunnelDeviceUnreachable, 2, ""},
        {"501", {"HTTP/1.1 501 Not Implemented\r\n\r\n", ok}, -1, 1, ""},
        {"no status", {"garbage\r\n\r\n", ok}, -1, 1, ""},
        {"closed at once", {""}, -1, 1, ""},
        {"header never ends", {"HTTP/1.1 200 OK\r\n" + std::string(2000, 'x')}, -1, 1, ""},
    };
    for (const Case& c : cases) {
        // Each case starts on a fresh channel. Each element of Sent() is what one connection
        // wrote, so its size counts the connections opened.
        ScriptedChannel ch(c.answers);
        EXPECT_EQ(HttpConnectTunnel(ch, "10.0.0.5", 9000), c.result) << c.label;
        ASSERT_EQ(ch.Sent().size(), c.connections) << c.label;
        for (const std::string& s : ch.Sent()) EXPECT_TRUE(s.starts_with("CONNECT 10.0.0.5:9000 ")) << c.label;
        // The first CONNECT never carries credentials; they are offered only after a 407.
        EXPECT_EQ(ch.Sent()[0].find("Proxy-Authorization"), std::string::npos) << c.label;
        if (c.connections == 2) {
            // The retry carries the channel's stored login and password, which are the same base64
            // as the user:secret case in the Base64 test.
            EXPECT_NE(ch.Sent()[1].find("\r\nProxy-Authorization: Basic dXNlcjpzZWNyZXQ=\r\n\r\n"), std::string::npos)
                << c.label;
        }
        if (c.result == 0) {
            // On success the answer header and any Content-Length body are consumed, and exactly
            // the bytes after them stay unread for the device protocol.
            EXPECT_EQ(ch.Unread(), c.unread) << c.label;
        }
    }
    // A host that would add header lines is never sent.
    ScriptedChannel ch({ok});
    // The host check runs before anything is written, so the result is -1 and the first
    // connection's output stays empty.
    EXPECT_EQ(HttpConnectTunnel(ch, "rx\r\nX: 1", 80), -1);
    EXPECT_TRUE(ch.Sent()[0].empty());
}

TEST(ProxyTunnelHandshake, Answer407WithoutStoredCredentialsEndsAtOnce) {
    // Neither login nor password stored: no second request, the handshake fails.
    ScriptedChannel ch({"HTTP/1.1 407 Auth\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n"});
    // Clearing both stored values makes the credential lookup find nothing.
    ch.Login.clear();
    ch.Password.clear();
    EXPECT_EQ(HttpConnectTunnel(ch, "rx", 80), kTunnelLoginNeeded);
    // Credentials are asked for once, after the 407. With nothing stored the handshake stops
    // without a second CONNECT.
    EXPECT_EQ(ch.credentialCalls, 1);
    EXPECT_EQ(ch.Sent().size(), 1u);
    // A password alone is something to offer.
    ScriptedChannel withPassword({"HTTP/1.1 407 Auth\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n"});
    withPassword.Login.clear();
    // A password with an empty login still counts as credentials, so the retry is sent and the
    // tunnel comes up.
    EXPECT_EQ(HttpConnectTunnel(withPassword, "rx", 80), kTunnelUp);
    ASSERT_EQ(withPassword.Sent().size(), 2u);
    EXPECT_NE(withPassword.Sent()[1].find("Proxy-Authorization: Basic OnNlY3JldA==\r\n"), std::string::npos);
}

TEST(ProxyTunnelHandshake, Socks4) {
    const std::string granted = Bytes({0, 90, 0, 0, 0, 0, 0, 0});
    // The reply is 8 bytes, and success needs a first byte of 0 and a second of 90. Only 91 maps
    // to kTunnelSocks4Rejected; 92, 93, a wrong version byte and short replies give -1.
    struct Case {
        const char* label;
        std::string answer;
        int result;
    } cases[] = {
        {"granted", granted + "DEV", 0},
        // Rejected or failed: danted's answer to a device that refuses the
        // connect (a reboot) as much as to its rules; repeated.
        {"91: rejected or failed", Bytes({0, 91, 0, 0, 0, 0, 0, 0}), kTunnelSocks4Rejected},
        // identd trouble, which no retry changes.
        {"92: no identd", Bytes({0, 92, 0, 0, 0, 0, 0, 0}), -1},
        {"93: identd disagrees", Bytes({0, 93, 0, 0, 0, 0, 0, 0}), -1},
        {"91 cut short", Bytes({0, 91, 0}), -1},
        {"wrong version byte", Bytes({4, 90, 0, 0, 0, 0, 0, 0}), -1},
        {"short", Bytes({0, 90, 0}), -1},
        {"nothing", "", -1},
    };
    for (const Case& c : cases) {
        ScriptedChannel ch({c.answer});
        EXPECT_EQ(Socks4Tunnel(ch, "127.0.0.1", 9000), c.result) << c.label;
        // The request is written before any answer is read, so it can be checked in every case,
        // even the empty answer.
        EXPECT_EQ(ch.Sent()[0], Bytes({4, 1, 0x23, 0x28, 127, 0, 0, 1, 0})) << c.label;
        if (c.result == 0) {
            EXPECT_EQ(ch.Unread(), "DEV");
        }
    }
}

TEST(ProxyTunnelHandshake, Socks5) {
    const std::string none = Bytes({5, 0});
    const std::string userPass = Bytes({5, 2});
    const std::string authOk = Bytes({1, 0});
    const std::string up4 = Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x23, 0x28});
    // answer joins the method choice, an optional auth reply and the connect reply, and auth says
    // whether the sub-negotiation must appear in what was sent. Status 2 maps to
    // kTunnelAccessRefused and statuses 3-6 to kTunnelDeviceUnreachable, while 1, 7 and 8 give -1.
    struct Case {
        const char* label;
        std::string answer;
        int result;
        bool auth;
    } cases[] = {
        {"no authentication", none + up4 + "DEV", 0, false},
        {"user and password", userPass + authOk + up4 + "DEV", 0, true},
        {"credentials refused", userPass + Bytes({1, 1}), kTunnelLoginRefused, true},
        {"bad sub-negotiation version", userPass + Bytes({5, 0}), -1, true},
        {"no acceptable method", Bytes({5, 0xFF}), -1, false},
        {"not SOCKS5", Bytes({4, 0}), -1, false},
        {"status 1: general failure", none + Bytes({5, 1, 0, 1, 0, 0, 0, 0, 0, 0}), -1, false},
        {"status 2: not allowed", none + Bytes({5, 2, 0, 1, 0, 0, 0, 0, 0, 0}), kTunnelAccessRefused, false},
        // The device cannot be reached now: a failed attempt, to be repeated.
        {"status 3: network unreachable", none + Bytes({5, 3, 0, 1, 0, 0, 0, 0, 0, 0}), kTunnelDeviceUnreachable, false},
        {"status 4: host unreachable", none + Bytes({5, 4, 0, 1, 0, 0, 0, 0, 0, 0}), kTunnelDeviceUnreachable, false},
        {"status 5: refused", none + Bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}), kTunnelDeviceUnreachable, false},
        {"status 6: TTL expired (a connect time-out)", none + Bytes({5, 6, 0, 1, 0, 0, 0, 0, 0, 0}),
         kTunnelDeviceUnreachable, false},
        {"status 7: command not supported", none + Bytes({5, 7, 0, 1, 0, 0, 0, 0, 0, 0}), -1, false},
        {"status 8: address type not supported", none + Bytes({5, 8, 0, 1, 0, 0, 0, 0, 0, 0}), -1, false},
        {"bound name", none + Bytes({5, 0, 0, 3, 3}) + "abc" + Bytes({0, 80}) + "DEV", 0, false},
        {"bound IPv6", none + Bytes({5, 0, 0, 4}) + std::string(16, '\0') + Bytes({0, 80}) + "DEV", 0, false},
        {"unknown address type", none + Bytes({5, 0, 0, 9, 0, 0}), -1, false},
        {"reply cut short", none + Bytes({5, 0, 0, 1, 127, 0}), -1, false},
    };
    for (const Case& c : cases) {
        ScriptedChannel ch({c.answer});
        EXPECT_EQ(Socks5Tunnel(ch, "127.0.0.1", 9000), c.result) << c.label;
        const std::string& sent = ch.Sent()[0];
        // The greeting offers two methods, 0 (none) and 2 (user and password), whatever the proxy
        // then picks.
        EXPECT_TRUE(sent.starts_with(Bytes({5, 2, 0, 2}))) << c.label;
        // The sub-negotiation is version 1, then length 4 and "user", then length 6 and "secret".
        // It appears only when the proxy picks method 2.
        EXPECT_EQ(sent.find(Bytes({1, 4}) + "user" + Bytes({6}) + "secret") != std::string::npos, c.auth) << c.label;
        if (c.result == 0) {
            // The connect request names even the IPv4 literal as address type 3 with length 9.
            EXPECT_TRUE(sent.ends_with(Bytes({5, 1, 0, 3, 9}) + "127.0.0.1" + Bytes({0x23, 0x28}))) << c.label;
            // The IPv4, name and IPv6 bound forms are each read to their exact length, so only
            // "DEV" remains.
            EXPECT_EQ(ch.Unread(), "DEV") << c.label;
        }
    }
}

TEST(ProxyTunnelHandshake, Socks5LoginAskedWithNothingStored) {
    // The proxy chooses user and password; with none stored nothing is sent.
    ScriptedChannel ch({Bytes({5, 2, 1, 0})});
    ch.Login.clear();
    ch.Password.clear();
    // The proxy's answer picks method 2. With nothing stored the client stops after the greeting,
    // and the trailing 1 0 is never read.
    EXPECT_EQ(Socks5Tunnel(ch, "127.0.0.1", 9000), kTunnelLoginNeeded);
    EXPECT_EQ(ch.Sent()[0], Bytes({5, 2, 0, 2}));
}

// The fixture points the settings file and the stored-password key directory at a fresh temporary
// directory, so each test reads only what Write put there.
class ProxyCredentialsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        SetSettingsPath(dir.filePath("ostrelfm.ini"));
        SetStoredPasswordKeyDir(dir.path());
    }
    // Both paths are reset to empty before the temporary directory member is destroyed after
    // TearDown.
    void TearDown() override {
        SetSettingsPath(QString());
        SetStoredPasswordKeyDir(QString());
    }
    // Stores the login as given and the password in its stored form under the proxy section of the
    // file that SettingsPath now names.
    void Write(const QString& login, const QString& storedPassword) {
        const QString file = SettingsPath();
        ASSERT_TRUE(profile::WriteString(file, "proxy", "login", login));
        ASSERT_TRUE(profile::WriteString(file, "proxy", "pass", storedPassword));
    }
    QTemporaryDir dir;
};

TEST_F(ProxyCredentialsTest, ReadFromTheSettingsAndCut) {
    // One connection object is reused for all cases: each case rewrites the settings and reloads.
    TConnDevice conn(true);
    struct Case {
        QString login;
        QString stored;
        std::string wantLogin, wantPassword;
    } cases[] = {
        {"user", EncodeStoredPassword("secret"), "user", "secret"},
        {"u", EncodeStoredPassword(QString(20, 'p')), "u", std::string(20, 'p')},
        {"", EncodeStoredPassword(QString(40, 'q')), "", std::string(31, 'q')},  // cut to 31
        {QString(40, 'l'), "", std::string(31, 'l'), ""},
        // Two-byte characters are never cut in half.
        {QString(20, QChar(0x0436)), "", "", ""},
        // The masked form of older files: "ab" with mask 0x5A.
        {"old", "3B38", "old", "ab"},
    };
    // 15 whole characters of two bytes fit into 31 bytes.
    std::string zh;
    // 15 copies of a two-byte sequence make 30 bytes, the most whole characters that fit in 31.
    // The expectation for the 20-character login is set here.
    for (int i = 0; i < 15; ++i) zh += "\xD0\xB6";
    cases[4].wantLogin = zh;
    for (const Case& c : cases) {
        Write(c.login, c.stored);
        // Filling ProxyLogin with 'x' first means the C-string comparison only passes if the
        // loader writes a terminator after the new login.
        std::memset(conn.ProxyLogin, 'x', sizeof conn.ProxyLogin);
        conn.LoadProxyCredentials();
        EXPECT_EQ(std::string(conn.ProxyLogin), c.wantLogin) << c.login.toStdString();
        EXPECT_EQ(std::string(conn.ProxyPassword), c.wantPassword) << c.login.toStdString();
    }
}
