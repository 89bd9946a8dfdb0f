// Request builders, scrambling and the reply check, against vectors worked
// out by hand with a small table.
#include "devicelink/packets.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace ostrel;

namespace {

// A table easy to work with by hand: byte i = low byte XOR high byte of i.
const ScrambleTableData& HandTable() {
    // The table is built once on first use; with its rule, table[0x1230] is 0x30 ^ 0x12 = 0x22 and
    // table[0xFFF8] is 0xF8 ^ 0xFF = 0x07, the bytes the hand-worked vectors below start from.
    static const ScrambleTableData t = [] {
        ScrambleTableData d{};
        for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>((i ^ (i >> 8)) & 0xFF);
        return d;
    }();
    return t;
}

// Copies bytes [from, to) of the packet so a whole header region can be compared as one vector.
std::vector<uint8_t> Slice(const RequestPacket& p, size_t from, size_t to) {
    return {p.Data() + from, p.Data() + to};
}

// Reads the name field as a C string, so it is only used on packets whose name is shorter than the
// field and is followed by a NUL.
std::string NameField(const uint8_t* packet) {
    return std::string(reinterpret_cast<const char*>(packet + kNameFieldOffset));  // up to the NUL
}

}  // namespace

TEST(ScramblePacket, ShortRequestGoldenVector) {
    // Key 0x1234: row 0x1230; table bytes from the row: 22 23 20 21 26 27.
    // Command 99 ^ 22 = 41; length 24 ^ 0x27262120 = 38 21 26 27;
    // check = (38+21+26+41+34+12) mod 256 = 06, ^ 23 = 25.
    RequestPacket p = RequestPacket::KeepAlive();
    // The expected bytes show the scrambled header: masked length at offset 16, masked command at
    // 20, check at 21 and the key little-endian at 22-23, so 0x1234 appears as 34 12.
    ASSERT_TRUE(p.Scramble(0x1234, HandTable()));
    EXPECT_EQ(Slice(p, 16, 24), (std::vector<uint8_t>{0x38, 0x21, 0x26, 0x27, 0x41, 0x25, 0x34, 0x12}));
    // The 16-byte signature ahead of the header is left unmasked.
    EXPECT_EQ(Slice(p, 0, 16), std::vector<uint8_t>(protocol::PacketSignature.begin(), protocol::PacketSignature.end()));
    EXPECT_EQ(p.Size(), 24u);
}

TEST(ScramblePacket, KeyNearTheEndWrapsTheBodyStream) {
    // Key 0xFFFD: row 0xFFF8 holds 07 06 05 04 03 02; the body stream runs over
    // table indices FFFD FFFE FFFF 0000 0001 0002 0003 0004 = 02 01 00 00 01 02 03 04.
    auto p = RequestPacket::ArchiveDepthSet(3, 30);
    ASSERT_TRUE(p);
    // Length 32 (0x20) XOR the mask 05 04 03 02 from row+2 gives 25 04 03 02, the command byte
    // 0x0C is 0x0B ^ 0x07 from row+0, and the body 03 00 00 00 1E 00 00 00 XOR the stream gives 01
    // 01 00 00 1F 02 03 04. The stream therefore starts at the key itself, not at the row.
    ASSERT_TRUE(p->Scramble(0xFFFD, HandTable()));
    EXPECT_EQ(Slice(*p, 16, 32), (std::vector<uint8_t>{0x25, 0x04, 0x03, 0x02, 0x0C, 0x32, 0xFD, 0xFF,  //
                                                        0x01, 0x01, 0x00, 0x00, 0x1F, 0x02, 0x03, 0x04}));
}

TEST(ScramblePacket, RefusesWhatItCannotScrambleSafely) {
    RequestPacket p = RequestPacket::PollStatus();
    EXPECT_FALSE(p.Scramble(7, HandTable()));  // keys 0-7 are never sent
    // A refused key leaves the packet unscrambled, so the following call with key 8 still
    // succeeds.
    EXPECT_FALSE(p.Scrambled());
    ASSERT_TRUE(p.Scramble(8, HandTable()));
    EXPECT_FALSE(p.Scramble(8, HandTable())) << "a packet is never scrambled twice";
    // The overload without arguments is refused as well once the packet carries a key.
    EXPECT_FALSE(p.Scramble());

    std::vector<uint8_t> shortBuffer(24, 0);
    PutU32(shortBuffer.data() + 16, 280);  // claims more than the buffer holds
    const auto before = shortBuffer;
    EXPECT_FALSE(ScramblePacket(shortBuffer, 100));
    // The rejection happens before any byte is masked: the buffer still equals its copy.
    EXPECT_EQ(shortBuffer, before);
    // 23 is below the 24-byte header, so a length smaller than the header is refused too.
    PutU32(shortBuffer.data() + 16, 23);
    EXPECT_FALSE(ScramblePacket(shortBuffer, 100));
}

TEST(ScramblePacket, KeysAreUniformAndNeverBelowEight) {
    constexpr int kDraws = 160000;
    std::vector<int> buckets(16, 0);
    std::set<uint16_t> low;
    for (int i = 0; i < kDraws; ++i) {
        uint16_t k = DrawKey();
        ASSERT_GE(k, 8);
        // k >> 12 sorts the keys into 16 buckets of 4096. Bucket 0 holds only 4088 possible keys
        // because 0-7 are excluded, so it expects about 9980 of the 160000 draws.
        ++buckets[k >> 12];
        if (k < 16) low.insert(k);
    }
    for (int b = 0; b < 16; ++b) {
        // Expected 10,000 (bucket 0 a little less); 20 % is many deviations away.
        EXPECT_GT(buckets[b], 8000) << b;
        EXPECT_LT(buckets[b], 12000) << b;
    }
    EXPECT_FALSE(low.empty()) << "keys 8-15 are drawn too";
}

TEST(ReplyCheck, CoversTheBulkFlag) {
    // Key 0x0104: row 0x0100 holds 01 00 03 02 05 04, so the check word is
    // 0x0001 and the length mask 0x04050203. L = 0x800002D8 (bulk, 728):
    // masked DB 00 05 84; check 0x0001 ^ (0x02D8 + 0x8000 + 0x0104) = 0x83DD.
    const uint8_t good[8] = {0xDB, 0x00, 0x05, 0x84, 0x04, 0x01, 0xDD, 0x83};
    // The reply header carries the masked length, the key and the check. Bit 31 comes back as Bulk
    // and is stripped from TotalLength, which leaves 0x2D8 = 728.
    ReplyHeaderCheck c = CheckReplyHeader(good, 8, HandTable());
    EXPECT_TRUE(c.Valid);
    EXPECT_TRUE(c.Bulk);
    EXPECT_EQ(c.TotalLength, 728u);
    EXPECT_EQ(c.Key, 0x0104);
    // ReplyCheckWord takes the length with bit 31 still set, so the flag enters the sum as the
    // 0x8000 high half.
    EXPECT_EQ(ReplyCheckWord(0x800002D8, 0x0104, HandTable()), 0x83DD);

    // The same header with the check computed as if bit 31 were not there.
    const uint8_t withoutBit31[8] = {0xDB, 0x00, 0x05, 0x84, 0x04, 0x01, 0xDD, 0x03};
    // 0x03DD is 0x0001 ^ (0x02D8 + 0x0104), the sum without 0x8000. It does not match the flagged
    // length, so the header is rejected.
    EXPECT_FALSE(CheckReplyHeader(withoutBit31, 8, HandTable()).Valid);
}

TEST(ReplyCheck, MinimumTotalLength) {
    // A correct check on a total of 7 (or 11 for a reader that takes a code).
    struct Case {
        uint32_t total;
        uint32_t minTotal;
        bool valid;
    } cases[] = {{7, 8, false}, {8, 8, true}, {11, 12, false}, {12, 12, true}, {0, 8, false}};
    for (const Case& c : cases) {
        const uint16_t key = 0x2222;
        uint8_t h[8];
        // For key 0x2222 the row is 0x2220, so the length mask is the u32 at table index 0x2222.
        // The check comes from the table-less ReplyCheckWord, which leaves only the total to
        // decide Valid.
        ReplyHeader{c.total ^ GetU32(&protocol::ScrambleTable()[(key & 0xFFF8) + 2]), key,
                    ReplyCheckWord(c.total, key)}
            .Write(h);
        // The second argument is the smallest total accepted: 7 fails against 8, 11 against 12,
        // and 0 fails against 8.
        EXPECT_EQ(CheckReplyHeader(h, c.minTotal).Valid, c.valid) << c.total << " min " << c.minTotal;
    }
}

TEST(ReplyCheck, UnscrambleWrapsAtTheTableEnd) {
    uint8_t payload[6] = {};
    // On a zero payload the output is the raw stream. It starts at table[0xFFFE] = 0xFE ^ 0xFF =
    // 0x01 and wraps to index 0 after 0xFFFF.
    UnscrambleBody(0xFFFE, payload, sizeof payload, HandTable());
    // Indices FFFE FFFF 0000 0001 0002 0003.
    EXPECT_EQ(std::vector<uint8_t>(payload, payload + 6), (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x01, 0x02, 0x03}));
}

TEST(RequestPacket, ShortFormsCarryTheirCommand) {
    struct Case {
        RequestPacket packet;
        uint8_t command;
    } cases[] = {{RequestPacket::KeepAlive(), 99},       {RequestPacket::SessionInit(), 6},
                 {RequestPacket::PollConfig(), 1},       {RequestPacket::PollStatus(), 2},
                 {RequestPacket::PollDisk(), 3},         {RequestPacket::ArchiveDepthQuery(), 11}};
    for (const Case& c : cases) {
        // Each short form is exactly the 24-byte header with no body.
        ASSERT_EQ(c.packet.Size(), 24u);
        PacketHeader h = PacketHeader::Read(c.packet.Data());
        EXPECT_EQ(h.Length, 24u);
        EXPECT_EQ(h.Command, c.command);
        // Unscrambled, the command fills all four bytes at offset 20. The golden vector above
        // shows that scrambling later reuses bytes 21-23 for the check and the key.
        EXPECT_EQ(GetU32(c.packet.Data() + 20), c.command) << "command written as a u32";
    }
}

TEST(RequestPacket, LoginBlock) {
    // 30 ASCII bytes then a two-byte character: the cut at 31 bytes keeps the
    // character whole by dropping it.
    const std::string longLogin = std::string(30, 'a') + "\xD1\x8F" + "tail";
    // A login packet is 88 bytes: the 24-byte header and a 64-byte block, XORed with LoginMask, of
    // two 32-byte fields, with the login at 0 and the password at 32.
    RequestPacket p = RequestPacket::Login(longLogin, "p%ss%d");
    ASSERT_EQ(p.Size(), 88u);
    EXPECT_EQ(PacketHeader::Read(p.Data()).Command, 4);
    std::vector<uint8_t> block(p.Data() + 24, p.Data() + 88);
    // Undoing the mask turns the fields back into plain NUL-terminated strings.
    for (uint8_t& b : block) b ^= protocol::LoginMask;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data())), std::string(30, 'a'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 32)), "p%ss%d") << "sent exactly as typed";

    RequestPacket max = RequestPacket::Login(std::string(40, 'L'), std::string(40, 'P'));
    std::vector<uint8_t> b2(max.Data() + 24, max.Data() + 88);
    for (uint8_t& b : b2) b ^= protocol::LoginMask;
    // With 40-byte inputs both fields are cut to 31 bytes, and byte 31 of the login field is the
    // terminator.
    EXPECT_EQ(b2[31], 0) << "31 bytes and the NUL";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b2.data())), std::string(31, 'L'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b2.data() + 32)), std::string(31, 'P'));

    DeviceRecord d;
    SetField(d.Login, QStringLiteral("админ"));
    SetField(d.Password, QStringLiteral("secret"));
    // The DeviceRecord overload takes login and password from the record's fields, and the
    // non-ASCII login comes out byte for byte equal to the literal.
    RequestPacket fromRecord = RequestPacket::Login(d);
    std::vector<uint8_t> b3(fromRecord.Data() + 24, fromRecord.Data() + 88);
    for (uint8_t& b : b3) b ^= protocol::LoginMask;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b3.data())), "админ");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b3.data() + 32)), "secret");
}

TEST(RequestPacket, NameForms) {
    auto list = RequestPacket::ListDir("~/REC/3/2024");
    ASSERT_TRUE(list);
    // 280 is the 24-byte header plus a 256-byte name field, which is why 255 bytes and the NUL fit
    // below.
    EXPECT_EQ(list->Size(), 280u);
    EXPECT_EQ(PacketHeader::Read(list->Data()).Command, 5);
    EXPECT_EQ(NameField(list->Data()), "~/REC/3/2024");

    auto get = RequestPacket::GetFile("~/ARC/1/CONFIG.INI");
    ASSERT_TRUE(get);
    EXPECT_EQ(PacketHeader::Read(get->Data()).Command, 7);

    const std::vector<uint8_t> data = {1, 2, 3, 0, 5};
    auto put = RequestPacket::PutFile("~/SYS/NET.INI", data);
    ASSERT_TRUE(put);
    // PutFile appends the data after the fixed 280 bytes, so 280 + 5 = 285, and the header length
    // counts the data too. The zero byte inside the data is copied like any other.
    EXPECT_EQ(put->Size(), 285u);
    EXPECT_EQ(PacketHeader::Read(put->Data()).Length, 285u);
    EXPECT_EQ(PacketHeader::Read(put->Data()).Command, 8);
    EXPECT_EQ(std::vector<uint8_t>(put->Data() + 280, put->Data() + 285), data);

    EXPECT_TRUE(RequestPacket::GetFile(std::string(255, 'x'))) << "255 bytes and the NUL fit";
    EXPECT_FALSE(RequestPacket::GetFile(std::string(256, 'x'))) << "a cut path would name another file";
    // The explicit length 18 keeps the NUL inside the string. The builder refuses such a path,
    // since the field would end at that NUL.
    EXPECT_FALSE(RequestPacket::GetFile(std::string("~/SYS/NET.INI\0../x", 18)));

    RequestPacket reboot = RequestPacket::RunCommand();
    RequestPacket reboot2 = RequestPacket::RunCommand();
    EXPECT_EQ(reboot.Size(), 280u);
    EXPECT_EQ(PacketHeader::Read(reboot.Data()).Command, 9);
    EXPECT_EQ(NameField(reboot.Data()), "reboot");
    // With the name field after the 24-byte header, "reboot" and its NUL take offsets 24-30, so
    // the slice from 31 is pure padding. Two builds that differ there show it is not zero-filled.
    EXPECT_NE(Slice(reboot, 31, 280), Slice(reboot2, 31, 280)) << "the rest of the name field is random";
}

TEST(RequestPacket, ArchiveDepthAndSetTime) {
    auto depth = RequestPacket::ArchiveDepthSet(7, 45);
    ASSERT_TRUE(depth);
    EXPECT_EQ(depth->Size(), 32u);
    EXPECT_EQ(GetU32(depth->Data() + 24), 7u);
    EXPECT_EQ(GetU32(depth->Data() + 28), 45u);
    // The first argument must lie within 0-7; 8 and -1 yield no packet.
    EXPECT_FALSE(RequestPacket::ArchiveDepthSet(8, 1));
    EXPECT_FALSE(RequestPacket::ArchiveDepthSet(-1, 1));

    RequestPacket t = RequestPacket::SetTime(1, 60, 1700000000u, "UTC+03:00", std::string(70, 's'));
    // 108 bytes: the header, three u32 values at 24, 28 and 32, an 8-byte zone field at 36 and a
    // 64-byte server field at 44 (44 + 64 = 108).
    ASSERT_EQ(t.Size(), 108u);
    EXPECT_EQ(PacketHeader::Read(t.Data()).Command, 10);
    EXPECT_EQ(GetU32(t.Data() + 24), 1u);
    EXPECT_EQ(GetU32(t.Data() + 28), 60u);
    EXPECT_EQ(GetU32(t.Data() + 32), 1700000000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.Data() + 36)), "UTC+03:") << "7 bytes and the NUL";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.Data() + 44), 64), std::string(64, 's'))
        << "a long server fills the field without a NUL";

    // A short server is zero-padded; a cut never splits a character.
    RequestPacket s = RequestPacket::SetTime(0, 0, 0, "GMT", "ntp:pool.example");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Data() + 44), 64),
              std::string("ntp:pool.example") + std::string(48, '\0'));
    const std::string cyrillic = std::string(63, 'x') + "\xD0\xB4";  // 65 bytes, the last character split at 64
    RequestPacket c = RequestPacket::SetTime(0, 0, 0, "GMT", cyrillic);
    // The whole two-byte character is dropped rather than split, leaving 63 'x' followed by zero
    // padding.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.Data() + 44), 64), std::string(63, 'x') + '\0');
}
