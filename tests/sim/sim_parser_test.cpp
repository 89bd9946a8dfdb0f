// The simulator's request framing, reply building and path mapping, checked
// against the tests' own encoder.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <vector>

#include "device_state.h"
#include "devicelink/protocol_constants.h"
#include "packet_codec.h"
#include "wire_client.h"

namespace {

using ostrelsim::ParseKind;
using ostrelsim::RequestParser;

// Collects every result the parser holds. The loop stops at the first empty optional from Next.
std::vector<ostrelsim::ParsedRequest> Drain(RequestParser& p) {
    std::vector<ostrelsim::ParsedRequest> out;
    while (auto r = p.Next()) out.push_back(std::move(*r));
    return out;
}

TEST(SimParser, RequestsFedByteByByteKeepBodiesAcrossTheTableWrap) {
    // Keys near 65,535 make the body stream wrap to table index 0 inside the body.
    const std::string body(300, 'x');
    std::string pathBody = simtest::NameField("~/REC/1/2024/äöü.mp3");
    // The third EncodeRequest argument is the key. Requests follow one another with no gap, so
    // results must come out in the same order.
    const std::string stream = simtest::EncodeRequest(5, pathBody, 65535) +
                               simtest::EncodeRequest(8, pathBody + body, 65530) +
                               simtest::EncodeRequest(2, {}, 8) +
                               simtest::EncodeRequest(99, {}, 65528);
    RequestParser p;
    std::vector<ostrelsim::ParsedRequest> got;
    // Feeding one byte per call makes the parser keep partial headers and bodies between Feed
    // calls.
    for (char c : stream) {
        p.Feed(&c, 1);
        for (auto& r : Drain(p)) got.push_back(std::move(r));
    }
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].kind, ParseKind::Request);
    EXPECT_EQ(got[0].command, 5u);
    // The length counts the 24-byte header plus the 256-byte name field, 280 in all.
    EXPECT_EQ(got[0].length, 280u);
    EXPECT_EQ(got[0].body, pathBody);
    EXPECT_EQ(got[1].command, 8u);
    EXPECT_EQ(got[1].body, pathBody + body);
    EXPECT_EQ(got[2].command, 2u);
    // An empty body gives the bare header length of 24.
    EXPECT_EQ(got[2].length, 24u);
    EXPECT_EQ(got[3].command, 99u);
    // After the last request nothing is left buffered, so no byte was counted twice.
    EXPECT_EQ(p.Buffered(), 0u);
}

TEST(SimParser, RejectsBadInputOnceAndResynchronises) {
    const std::string good = simtest::EncodeRequest(3, {}, 1000);
    auto tamper = [](int byte, uint8_t x) {
        std::string r = simtest::EncodeRequest(1, {}, 2000);
        r[byte] = char(uint8_t(r[byte]) ^ x);
        return r;
    };
    struct Case {
        const char* what;
        std::string bad;
        ParseKind kind;
    };
    // Starting from a valid request, this rewrites only the length and check bytes, so the length
    // is the only error.
    std::string shortLen = simtest::EncodeRequest(1, {}, 3000);
    {
        // Re-encode with a plain length of 20 (below the header size).
        const uint8_t* t = ostrel::protocol::ScrambleTable().data();
        // The row is the key rounded down to a multiple of 8. 3000 is already a multiple (375 *
        // 8), so the row is 3000.
        const uint32_t row = 3000 & 0xFFF8;
        // Header bytes 16 to 19 hold the length XORed with table bytes row + 2 to row + 5.
        const uint32_t l = 20 ^ (t[row + 2] | t[row + 3] << 8 | t[row + 4] << 16 | uint32_t(t[row + 5]) << 24);
        for (int i = 0; i < 4; ++i) shortLen[16 + i] = char(l >> (8 * i));
        uint8_t sum = 0;
        // The check is the byte sum of header bytes 16, 17, 18, 20, 22 and 23, XORed with table
        // byte row + 1. Bytes 19 and 21 are outside it.
        for (int i : {16, 17, 18, 20, 22, 23}) sum = uint8_t(sum + uint8_t(shortLen[i]));
        shortLen[21] = char(sum ^ t[row + 1]);
    }
    const Case cases[] = {
        {"garbage", "hello, this is not a packet", ParseKind::BadSignature},
        {"garbage ending in a signature prefix", std::string("zzzzOSTREL"), ParseKind::BadSignature},
        {"wrong signature byte", tamper(3, 0x01), ParseKind::BadSignature},
        {"check byte", tamper(21, 0x01), ParseKind::BadCheck},
        {"length byte 16", tamper(16, 0x40), ParseKind::BadCheck},
        {"command byte", tamper(20, 0x02), ParseKind::BadCheck},
        {"key byte", tamper(22, 0x01), ParseKind::BadCheck},
        // Byte 19 is outside the check: only the length limit catches it.
        {"length byte 19", tamper(19, 0x10), ParseKind::BadLength},
        {"length below 24", shortLen, ParseKind::BadLength},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh parser, so no state carries over from the previous case.
        RequestParser p;
        const std::string input = c.bad + good;
        p.Feed(input.data(), input.size());
        const auto got = Drain(p);
        // There are exactly two results: a single error for the whole bad prefix, however many
        // bytes it has, and then the good request.
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].kind, c.kind);
        EXPECT_EQ(got[1].kind, ParseKind::Request);
        EXPECT_EQ(got[1].command, 3u);
    }
}

TEST(SimParser, BadRequestWithBodyIsReportedOnce) {
    // The 500 padding bytes make a long body. Once the header fails its check, those bytes must
    // not yield results of their own.
    std::string bad = simtest::EncodeRequest(8, simtest::NameField("~/x") + std::string(500, 'q'), 4000);
    bad[21] = char(bad[21] ^ 0x10);
    const std::string input = bad + simtest::EncodeRequest(2, {}, 77);
    RequestParser p;
    p.Feed(input.data(), input.size());
    const auto got = Drain(p);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, ParseKind::BadCheck);
    EXPECT_EQ(got[1].command, 2u);
}

TEST(SimReply, RepliesPassTheIndependentCheckForEveryKeyRegion) {
    // The payload is a four-byte kind word followed by 600 bytes, long enough that keys near the
    // top wrap around the table inside it.
    const std::string payload = std::string("\x04\0\0\0", 4) + std::string(600, 'p');
    // The keys cover row 0, row edges at 8 and 4096, and the top of the table. With key 65535,
    // only the first body byte comes before index 0.
    for (uint16_t key : {0, 1, 7, 8, 4096, 65528, 65534, 65535}) {
        for (bool bulk : {false, true}) {
            SCOPED_TRACE(key);
            const std::string r = ostrelsim::BuildReply(payload, key, {.bulk = bulk});
            simtest::Reply d;
            ASSERT_TRUE(simtest::DecodeReplyHeader(r.substr(0, 8), &d));
            EXPECT_EQ(d.key, key);
            EXPECT_EQ(d.bulk, bulk);
            EXPECT_EQ(d.total, payload.size() + 8);
            std::string body = r.substr(8);
            const uint8_t* t = ostrel::protocol::ScrambleTable().data();
            // The body is decoded independently by XOR with table[(key + i) % 65536]. For key
            // 65534, body byte 2 uses index 0.
            for (size_t i = 0; i < body.size(); ++i) body[i] = char(uint8_t(body[i]) ^ t[(key + i) % 65536]);
            EXPECT_EQ(body, payload);
        }
    }
    // A reply built with corruptCheck has a header that must fail to decode.
    const std::string bad = ostrelsim::BuildReply("abcd", 1234, {.corruptCheck = true});
    simtest::Reply d;
    EXPECT_FALSE(simtest::DecodeReplyHeader(bad.substr(0, 8), &d));
}

TEST(SimReply, KeysBelowEightAndNearTheTopComeRegularly) {
    // The seed 42 makes the 50 draws the same on every run. At least 5 must fall below 8 and 5 at
    // or above 65500.
    ostrelsim::KeyDrawer keys(42);
    int low = 0, high = 0;
    for (int i = 0; i < 50; ++i) {
        const uint16_t k = keys.Next();
        low += k < 8;
        high += k >= 65500;
    }
    EXPECT_GE(low, 5);
    EXPECT_GE(high, 5);
}

TEST(SimParser, LoginBlockDecodesWithTheMask) {
    const auto f = ostrelsim::DecodeLogin(simtest::LoginBlock("admin", "p%ss", 0x5A), 0x5A);
    EXPECT_TRUE(f.terminated);
    EXPECT_EQ(f.login, "admin");
    EXPECT_EQ(f.password, "p%ss");
    // With a different mask the decoded login no longer matches.
    const auto wrong = ostrelsim::DecodeLogin(simtest::LoginBlock("admin", "x", 0x5A), 0x33);
    EXPECT_NE(wrong.login, "admin");
}

TEST(SimPaths, DevicePathsStayInsideTheTree) {
    QTemporaryDir outer;
    namespace fs = std::filesystem;
    const fs::path root = fs::path(outer.path().toStdString()) / "root";
    fs::create_directories(root / "REC" / "1");
    fs::create_directories(fs::path(outer.path().toStdString()) / "secret");
    // A link inside the tree points to the secret folder beside the root. The case ~/REC/1/link/x
    // must be refused although its text has no .. steps.
    fs::create_directory_symlink(fs::path(outer.path().toStdString()) / "secret", root / "REC" / "1" / "link");
    struct Case {
        std::string name;
        bool ok;
    };
    const Case cases[] = {
        {"~/REC/1", true},           {"~/REC/./1//2024/a.mp3", true}, {"~/SYS/NET.INI", true},
        {"~", true},                 {"~/../secret", false},          {"~/REC/1/../../../secret", false},
        {"/etc/passwd", false},      {"REC/1", false},                {"~/REC\\..\\..\\x", false},
        {"~/REC/1/link/x", false},   {"", false},                     {"~user/x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        // why receives the reason for a refusal and is printed if the expectation fails.
        const auto p = ostrelsim::MapDevicePath(root, c.name, &why);
        EXPECT_EQ(p.has_value(), c.ok) << why;
    }
}

}  // namespace
