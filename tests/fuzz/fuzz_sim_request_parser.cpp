// The simulator's request parser (sim/packet_codec.h), which faces the
// network like the client: a fuzzed stream of raw bytes, requests the
// client's scrambler frames around fuzzed commands and bodies (some with a
// broken check, some cut short), fed in fuzzed fragments.
//
// Every request handed out is whole and within the parser's limits; what
// it reports taken (requests and skipped bytes) plus what it still holds
// never exceeds what was fed; a stream of well-formed requests comes out
// as exactly those requests. Login blocks go through DecodeLogin.
#include "fuzz_support.h"

#include "devicelink/packets.h"
#include "packet_codec.h"

#include <deque>

using namespace ostrel;
using fuzz::Bytes;

namespace {

struct Built {
    uint8_t command;
    Bytes body;
};

// A plain request of the given command and body, scrambled with key.
Bytes Frame(uint8_t command, const Bytes& body, uint16_t key) {
    Bytes p(kRequestHeaderSize + body.size());
    PacketHeader h;
    h.Length = uint32_t(p.size());
    h.Command = command;
    h.WritePlain(p.data());
    std::copy(body.begin(), body.end(), p.begin() + kRequestHeaderSize);
    FUZZ_CHECK(ScramblePacket(p, key));
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    Bytes stream;
    std::deque<Built> expected;
    bool clean = true;  // only well-formed requests so far
    for (int chunks = in.U8() % 16; chunks > 0 && !in.Empty(); --chunks) {
        const uint8_t kind = in.U8();
        if (kind % 4 == 0) {
            const Bytes raw = in.Short();
            stream.insert(stream.end(), raw.begin(), raw.end());
            clean = clean && raw.empty();
            continue;
        }
        const uint8_t command = in.U8();
        const uint16_t key = uint16_t(kMinKey + in.U16() % (0x10000 - kMinKey));
        Bytes body = (kind & 0x10) ? in.Long(70000) : in.Short();
        if (command == uint8_t(DeviceCommand::Login)) body.resize(kLoginRequestSize - kRequestHeaderSize, 0x5A);
        Bytes wire = Frame(command, body, key);
        if (kind % 4 == 2) {  // broken check byte
            wire[21] ^= uint8_t(1 + in.U8() % 255);
            clean = false;
        } else if (kind % 4 == 3 && (kind & 0x20)) {  // cut short
            wire.resize(in.U16() % wire.size());
            clean = false;
        }
        if (clean) expected.push_back({command, body});
        stream.insert(stream.end(), wire.begin(), wire.end());
    }

    ostrelsim::RequestParser parser;
    size_t fed = 0, taken = 0;
    std::vector<uint32_t> steps;
    for (int n = 1 + in.U8() % 4; n > 0; --n) steps.push_back(1 + in.U16());
    for (size_t i = 0; fed < stream.size(); ++i) {
        const size_t n = std::min<size_t>(steps[i % steps.size()], stream.size() - fed);
        parser.Feed(reinterpret_cast<const char*>(stream.data() + fed), n);
        fed += n;
        while (auto r = parser.Next()) {
            if (r->kind == ostrelsim::ParseKind::Request) {
                FUZZ_CHECK(r->length >= kRequestHeaderSize && r->length <= ostrelsim::RequestParser::kMaxRequest);
                FUZZ_CHECK(r->body.size() == r->length - kRequestHeaderSize);
                taken += r->length;
                if (r->command == uint8_t(DeviceCommand::Login)) {
                    const ostrelsim::LoginFields f = ostrelsim::DecodeLogin(r->body, protocol::LoginMask);
                    FUZZ_CHECK(f.login.size() <= 32 && f.password.size() <= 32);
                }
                if (clean) {
                    FUZZ_CHECK(!expected.empty());
                    FUZZ_CHECK(r->command == expected.front().command);
                    FUZZ_CHECK(r->body.size() == expected.front().body.size());
                    FUZZ_CHECK(fuzz::SameBytes(r->body.data(), expected.front().body.data(), r->body.size()));
                    expected.pop_front();
                }
            } else {
                FUZZ_CHECK(!clean);
                FUZZ_CHECK(r->skipped > 0);
                taken += r->skipped;
            }
            FUZZ_CHECK(taken + parser.Buffered() <= fed);
        }
    }
    if (clean) FUZZ_CHECK(expected.empty() && parser.Buffered() == 0);
    return 0;
}

std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    std::vector<Bytes> seeds;
    // Keep-alive, login, a file put and a directory listing, fed whole.
    seeds.push_back(SeedWriter()
                        .U8(4)
                        .U8(1).U8(99).U16(0x100).Short("")
                        .U8(1).U8(4).U16(0x200).Short("admin")
                        .U8(0x11).U8(8).U16(0xFFF0).Long(std::string(300, 'd'))
                        .U8(1).U8(5).U16(8).Short("/mnt/archive")
                        .U8(0).U16(0xFFFF)
                        .Done());
    // Garbage, a broken check, a good request, a cut one; fed 7 and 100 bytes at a time.
    seeds.push_back(SeedWriter()
                        .U8(4)
                        .U8(0).Short("GET /stream1 HTTP/1.1\r\n")
                        .U8(2).U8(2).U16(0x1234).Short("").U8(1)
                        .U8(1).U8(2).U16(0x4321).Short("")
                        .U8(0x23).U8(7).U16(0x999).Short("/etc/passwd").U16(30)
                        .U8(1).U16(6).U16(99)
                        .Done());
    return seeds;
}
