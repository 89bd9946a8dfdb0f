// The proxy answers of the tunnel handshakes (devicelink/proxy_tunnel.h),
// played through a scripted channel:
//   mode 0: HTTP CONNECT; the rest is split into the answers of up to three
//           connections (status header, content length, body, 407s);
//   mode 1: SOCKS4 (the IPv4 or the SOCKS4a form, by a flag);
//   mode 2: SOCKS5 (greeting answer, RFC 1929 status, CONNECT reply);
//   mode 3: ParseHttpProxyAnswer over any text.
// A handshake ends with up, failed or (HTTP CONNECT and SOCKS5 only) device
// unreachable, never loops, uses at most one connection more after a 407,
// and leaves the bytes behind a granted answer unread.
#include "fuzz_support.h"

#include "../support/scripted_channel.h"
#include "devicelink/proxy_tunnel.h"

#include <string>
#include <vector>

using namespace ostrel;

namespace {

std::vector<std::string> Answers(fuzz::Input& in) {
    std::vector<std::string> answers;
    const int count = 1 + in.U8() % 3;
    for (int i = 0; i < count; ++i) answers.push_back(i + 1 < count ? in.LongString(2048) : in.RestString());
    return answers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t mode = in.U8() % 4;
    const bool name = in.Bool();
    const std::string host = name ? "rx.example" : "10.0.0.5";
    switch (mode) {
    case 0: {
        const std::vector<std::string> answers = Answers(in);
        ScriptedChannel ch(answers);
        const int r = HttpConnectTunnel(ch, host, 9000);
        FUZZ_CHECK(r == kTunnelUp || r == kTunnelFailed || r == kTunnelDeviceUnreachable ||
                   r == kTunnelAccessRefused || r == kTunnelLoginRefused);
        // A login is refused only after it was sent.
        if (r == kTunnelLoginRefused) FUZZ_CHECK(ch.Sent().size() == 2);
        FUZZ_CHECK(ch.Sent().size() <= 2);
        FUZZ_CHECK(ch.credentialCalls <= 1);
        FUZZ_CHECK(ch.Sent().size() <= static_cast<size_t>(ch.credentialCalls) + 1);
        for (const std::string& s : ch.Sent()) FUZZ_CHECK(s.starts_with("CONNECT " + host + ":9000 HTTP/1.1\r\n"));
        if (r == kTunnelUp) {
            // Granted on the last connection: its header and body are read, nothing more.
            const std::string& answer = answers[ch.Sent().size() - 1];
            const size_t headerEnd = answer.find("\r\n\r\n") + 4;
            const auto length = ParseHttpProxyAnswer(answer.substr(0, headerEnd)).contentLength;
            FUZZ_CHECK(length && ch.Unread() == answer.substr(headerEnd + size_t(*length)));
        }
        break;
    }
    case 1: {
        const std::string answer = in.RestString();
        ScriptedChannel ch({answer});
        const int r = Socks4Tunnel(ch, host, 9000);
        FUZZ_CHECK(r == kTunnelUp || r == kTunnelFailed || r == kTunnelSocks4Rejected);
        if (r == kTunnelSocks4Rejected) FUZZ_CHECK(answer.size() >= 8 && answer[0] == 0 && answer[1] == 91);
        FUZZ_CHECK(ch.Sent().size() == 1);
        FUZZ_CHECK(ch.Sent()[0].size() == (name ? 9 + host.size() + 1 : 9));
        if (r == kTunnelUp) FUZZ_CHECK(ch.Unread() == answer.substr(8));
        break;
    }
    case 2: {
        const std::string answer = in.RestString();
        ScriptedChannel ch({answer});
        const int r = Socks5Tunnel(ch, host, 9000);
        FUZZ_CHECK(r == kTunnelUp || r == kTunnelFailed || r == kTunnelDeviceUnreachable ||
                   r == kTunnelAccessRefused || r == kTunnelLoginRefused);
        if (r == kTunnelLoginRefused) FUZZ_CHECK(answer.size() >= 4 && answer[1] == 2);
        if (r == kTunnelDeviceUnreachable) {
            const size_t head = answer[1] == 2 ? 2 + 2 : 2;  // the reply head follows the method choice
            FUZZ_CHECK(answer.size() >= head + 4 && Socks5StatusDeviceUnreachable(uint8_t(answer[head + 1])));
        }
        FUZZ_CHECK(ch.Sent().size() == 1);
        FUZZ_CHECK(ch.Sent()[0].starts_with(std::string("\x05\x02\x00\x02", 4)));
        if (r == kTunnelUp) {
            FUZZ_CHECK(ch.Sent()[0].ends_with(Socks5ConnectRequest(host, 9000)));
            // Method choice, the login status when asked for, the reply head,
            // the name length for a name, then the address and port.
            size_t read = answer[1] == 2 ? 2 + 2 : 2;
            const uint8_t type = uint8_t(answer[read + 3]);
            read += 4;
            const uint8_t nameLength = type == 3 ? uint8_t(answer[read++]) : 0;
            read += size_t(Socks5ReplyTail(type, nameLength));
            FUZZ_CHECK(ch.Unread() == answer.substr(read));
        }
        break;
    }
    default: {
        const std::string text = in.RestString();
        const HttpProxyAnswer a = ParseHttpProxyAnswer(text);
        FUZZ_CHECK(a.status >= -1 && a.status <= 999999);
        if (a.contentLength) FUZZ_CHECK(*a.contentLength >= 0 && *a.contentLength <= (1LL << 40));
        if (a.status >= 0) FUZZ_CHECK(text.find(' ') != std::string::npos);
        break;
    }
    }
    return 0;
}

std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    auto seed = [](uint8_t mode, bool name, const std::string& body) {
        Bytes b = {mode, uint8_t(name ? 1 : 0)};
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    auto http = [&](std::vector<std::string> answers) {
        std::string body(1, char(answers.size() - 1));
        for (size_t i = 0; i + 1 < answers.size(); ++i) {
            body.push_back(char(answers[i].size() & 0xFF));
            body.push_back(char(answers[i].size() >> 8));
            body += answers[i];
        }
        body += answers.back();
        return seed(0, false, body);
    };
    const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
    const std::string need = "HTTP/1.0 407 Proxy Authentication Required\r\nConnection: close\r\n\r\n";
    return {
        http({ok + "DEV"}),
        http({"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcde"}),
        http({need, ok}),
        http({need, need, ok}),
        http({"HTTP/1.1 407 No\r\nContent-Length: 4\r\n\r\nbody", ok}),
        http({"HTTP/1.1 403 Forbidden\r\n\r\n"}),
        http({"HTTP/1.1 502 Bad Gateway\r\n\r\n"}),
        http({need, "HTTP/1.1 500 Unable to connect\r\nConnection: close\r\n\r\n"}),
        seed(1, false, std::string("\x00\x5a\x00\x00\x00\x00\x00\x00", 8)),
        seed(1, true, std::string("\x00\x5b\x00\x00\x00\x00\x00\x00", 8)),
        seed(2, false, std::string("\x05\x00\x05\x00\x00\x01\x7f\x00\x00\x01\x23\x28", 12)),
        seed(2, true, std::string("\x05\x02\x01\x00\x05\x00\x00\x03\x03" "abc\x00\x50", 14)),
        seed(2, false, std::string("\x05\x00\x05\x05\x00\x04", 6) + std::string(18, '\0')),
        seed(3, false, "HTTP/1.1 200 OK\r\ncontent-length: 12\r\n\r\n"),
    };
}
