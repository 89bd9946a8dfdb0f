// Wire formats of the device protocol (devicelink/packets.h), checked
// against the simulator's own codec (sim/packet_codec.h), which was written
// apart from the client's:
//   mode 0: a header from the wire. CheckReplyHeader accepts it exactly when
//           the device's encoder builds the same 8 bytes for the length,
//           key and bulk flag it reads; UnscrambleBody undoes the device's mask.
//   mode 1: a reply the device builds around a fuzzed payload is accepted
//           with its length, key and flag, and the payload comes back whole.
//   mode 2: a request the client builds from fuzzed text (paths, login,
//           time zone, command word, file data) and scrambles with a fuzzed
//           key reaches the device's parser as exactly that request.
#include "fuzz_support.h"

#include "devicelink/packets.h"
#include "packet_codec.h"

#include <string>

using namespace ostrel;
using fuzz::Bytes;
using namespace std::literals;

namespace {

constexpr size_t kMaxPayload = 1 << 16;

void WireHeader(fuzz::Input& in) {
    const uint32_t minTotal = in.Bool() ? kReplyHeaderSize : in.U32();
    if (in.Remaining() < kReplyHeaderSize) return;
    const Bytes header = in.Take(kReplyHeaderSize);
    const ReplyHeaderCheck r = CheckReplyHeader(header.data(), minTotal);
    FUZZ_CHECK(r.Key == GetU16(header.data() + 4));
    FUZZ_CHECK(!r.Valid || r.TotalLength >= minTotal);
    if (r.TotalLength != 0) {
        ostrelsim::ReplyOptions o;
        o.bulk = r.Bulk;
        o.announcedLength = r.TotalLength;
        const std::string device = ostrelsim::BuildReply("", r.Key, o);
        const bool same = fuzz::SameBytes(header.data(), device.data(), kReplyHeaderSize);
        FUZZ_CHECK(r.Valid == (same && r.TotalLength >= minTotal));
    }
    Bytes body = in.Rest();
    const Bytes original = body;
    UnscrambleBody(r.Key, body.data(), body.size());
    ostrelsim::MaskBody(reinterpret_cast<char*>(body.data()), body.size(), r.Key);
    FUZZ_CHECK(body == original);
}

void DeviceReply(fuzz::Input& in) {
    const uint16_t key = in.U16();
    ostrelsim::ReplyOptions o;
    o.bulk = in.Bool();
    const Bytes payload = in.Take(kMaxPayload);
    std::string wire = ostrelsim::BuildReply(fuzz::AsText(payload), key, o);
    const ReplyHeaderCheck r = CheckReplyHeader(reinterpret_cast<const uint8_t*>(wire.data()));
    FUZZ_CHECK(r.Valid);
    FUZZ_CHECK(r.TotalLength == payload.size() + kReplyHeaderSize);
    FUZZ_CHECK(r.Bulk == o.bulk);
    FUZZ_CHECK(r.Key == key);
    auto* body = reinterpret_cast<uint8_t*>(wire.data()) + kReplyHeaderSize;
    UnscrambleBody(r.Key, body, payload.size());
    FUZZ_CHECK(std::equal(payload.begin(), payload.end(), body));
}

// The longest prefix of text before its first NUL that fits maxBytes and does
// not split a UTF-8 character: what a fixed text field may carry.
bool IsCutOf(const std::string& field, std::string_view text, size_t maxBytes) {
    const size_t len = std::min(text.find('\0'), text.size());
    if (field.size() > maxBytes || field.size() > len || text.substr(0, field.size()) != field) return false;
    if (field.size() == len) return true;
    // Cut short: only where the text allows no more bytes on a character boundary.
    size_t longest = std::min(len, maxBytes);
    while (longest > 0 && longest < len && (uint8_t(text[longest]) & 0xC0) == 0x80) --longest;
    return field.size() == longest;
}

void ClientRequest(fuzz::Input& in) {
    const uint8_t form = in.U8();
    const uint16_t key = in.U16();
    std::optional<RequestPacket> p;
    std::string a, b;
    Bytes data;
    int32_t i1 = 0, i2 = 0;
    switch (form % 9) {
    case 0: {
        static constexpr DeviceCommand kShort[] = {DeviceCommand::KeepAlive, DeviceCommand::SessionInit,
                                                   DeviceCommand::PollConfig, DeviceCommand::PollStatus,
                                                   DeviceCommand::PollDisk, DeviceCommand::ArchiveDepth};
        p = RequestPacket::Short(kShort[in.U8() % std::size(kShort)]);
        break;
    }
    case 1:
        a = in.ShortString();
        b = in.ShortString();
        p = RequestPacket::Login(a, b);
        break;
    case 2:
        a = in.LongString(1024);
        p = RequestPacket::ListDir(a);
        break;
    case 3:
        a = in.LongString(1024);
        p = RequestPacket::GetFile(a);
        break;
    case 4:
        a = in.LongString(1024);
        data = in.Take(kMaxPayload);
        p = RequestPacket::PutFile(a, data);
        break;
    case 5:
        a = in.LongString(1024);
        p = RequestPacket::RunCommand(a);
        break;
    case 6:
        i1 = int32_t(in.U32());
        i2 = int32_t(in.U32());
        a = in.ShortString();
        b = in.ShortString();
        p = RequestPacket::SetTime(i1, i2, in.U32(), a, b);
        break;
    case 7:
        i1 = int32_t(in.U32());
        i2 = int32_t(in.U32());
        p = RequestPacket::ArchiveDepthSet(i1, i2);
        FUZZ_CHECK(p.has_value() == (i1 >= 0 && i1 <= 7));
        break;
    default: {  // a plain packet of any length field, scrambled by hand
        Bytes packet = in.Take(kMaxPayload);
        const Bytes before = packet;
        const bool ok = ScramblePacket(packet, key);
        const uint32_t plainLength = packet.size() >= kRequestHeaderSize ? GetU32(before.data() + 16) : 0;
        FUZZ_CHECK(ok == (key >= kMinKey && packet.size() >= kRequestHeaderSize &&
                          plainLength >= kRequestHeaderSize && plainLength <= packet.size()));
        if (!ok) FUZZ_CHECK(packet == before);
        return;
    }
    }
    if (form % 9 == 2 || form % 9 == 3 || form % 9 == 4) {
        const bool fits = a.size() < kNameFieldSize && a.find('\0') == std::string::npos;
        FUZZ_CHECK(p.has_value() == fits);
    }
    if (!p) return;

    const Bytes plain(p->Data(), p->Data() + p->Size());
    FUZZ_CHECK(GetU32(plain.data() + 16) == p->Size());
    const bool scrambled = p->Scramble(key);
    FUZZ_CHECK(scrambled == (key >= kMinKey));
    if (!scrambled) return;
    FUZZ_CHECK(!p->Scramble(key));

    ostrelsim::RequestParser parser;
    parser.Feed(reinterpret_cast<const char*>(p->Data()), p->Size());
    auto r = parser.Next();
    FUZZ_CHECK(r && r->kind == ostrelsim::ParseKind::Request);
    FUZZ_CHECK(r->command == plain[20]);
    FUZZ_CHECK(r->length == p->Size());
    FUZZ_CHECK(r->key == key);
    FUZZ_CHECK(r->body.size() == plain.size() - kRequestHeaderSize);
    FUZZ_CHECK(fuzz::SameBytes(r->body.data(), plain.data() + kRequestHeaderSize, r->body.size()));
    FUZZ_CHECK(!parser.Next() && parser.Buffered() == 0);

    const std::string& body = r->body;
    switch (form % 9) {
    case 1: {
        const ostrelsim::LoginFields f = ostrelsim::DecodeLogin(body, protocol::LoginMask);
        FUZZ_CHECK(f.terminated);
        FUZZ_CHECK(IsCutOf(f.login, a, kLoginFieldSize - 1));
        FUZZ_CHECK(IsCutOf(f.password, b, kLoginFieldSize - 1));
        break;
    }
    case 2:
    case 3:
    case 4:
        FUZZ_CHECK(body.compare(0, a.size(), a) == 0 && body[a.size()] == '\0');
        FUZZ_CHECK(body.size() == kPayloadOffset - kRequestHeaderSize + data.size());
        FUZZ_CHECK(fuzz::SameBytes(data.data(), body.data() + (kPayloadOffset - kRequestHeaderSize), data.size()));
        break;
    case 5: {
        const std::string word(body.c_str());
        FUZZ_CHECK(IsCutOf(word, a, kNameFieldSize - 1));
        break;
    }
    case 6: {
        const std::string zone(body.c_str() + 12, strnlen(body.c_str() + 12, 8));
        const std::string server(body.c_str() + 20, strnlen(body.c_str() + 20, 64));
        FUZZ_CHECK(zone.size() < 8 && server.size() <= 64);
        FUZZ_CHECK(IsCutOf(zone, a, 7));
        FUZZ_CHECK(IsCutOf(server, b, 64));  // a full field carries no NUL
        for (size_t i = 20 + server.size(); i < 84; ++i) FUZZ_CHECK(body[i] == '\0');
        break;
    }
    default:
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    switch (in.U8() % 3) {
    case 0: WireHeader(in); break;
    case 1: DeviceReply(in); break;
    default: ClientRequest(in); break;
    }
    return 0;
}

std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    std::vector<Bytes> seeds;
    // Headers the device sends: a status reply, a short coded reply, keys in
    // row 0 and near the end of the table.
    for (uint16_t key : {uint16_t(3), uint16_t(0x1234), uint16_t(0xFFFE)}) {
        ostrelsim::ReplyOptions o;
        o.bulk = key != 3;
        const std::string wire = ostrelsim::BuildReply(std::string(20, 'p'), key, o);
        seeds.push_back(SeedWriter().U8(0).U8(1).Raw(wire).Done());
        seeds.push_back(SeedWriter().U8(0).U8(0).U32(12).Raw(wire).Done());
    }
    seeds.push_back(SeedWriter().U8(1).U16(0xFFF9).U8(1).Raw(std::string(720, '\x11')).Done());
    seeds.push_back(SeedWriter().U8(1).U16(7).U8(0).Raw("\x02\0\0\0/dev/sda1 100 50 50 50%"sv).Done());
    // Requests of every form.
    seeds.push_back(SeedWriter().U8(2).U8(0).U16(0x4321).U8(3).Done());
    seeds.push_back(SeedWriter().U8(2).U8(1).U16(9).Short("admin").Short("pa\xc3\xa9ss").Done());
    seeds.push_back(SeedWriter().U8(2).U8(2).U16(0x8000).Long("/mnt/archive/ch1").Done());
    seeds.push_back(SeedWriter().U8(2).U8(3).U16(0xFFFF).Long(std::string(255, 'a')).Done());
    seeds.push_back(SeedWriter().U8(2).U8(4).U16(100).Long("/etc/ch1.ini").Raw("[main]\nname=x\n").Done());
    seeds.push_back(SeedWriter().U8(2).U8(5).U16(100).Long("reboot").Done());
    seeds.push_back(
        SeedWriter().U8(2).U8(6).U16(100).U32(1).U32(60).Short("MSK-3").Short("pool.ntp.org").U32(1700000000).Done());
    seeds.push_back(SeedWriter().U8(2).U8(7).U16(100).U32(3).U32(30).Done());
    Bytes plain(40, 0);
    PutU32(plain.data() + 16, 32);
    seeds.push_back(SeedWriter().U8(2).U8(8).U16(77).Raw(plain).Done());
    return seeds;
}
