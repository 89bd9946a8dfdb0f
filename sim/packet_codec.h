// The device's side of the packet protocol: request framing and checks,
// reply scrambling. Written independently of the client's packet code; only
// the signature, the scramble table and the login mask are shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace ostrelsim {

// What the parser found at the head of the input stream.
enum class ParseKind {
    Request,       // a complete request with a good check
    BadSignature,  // bytes that do not start with the signature (skipped)
    BadCheck,      // header check failed (header skipped, stream resynchronised)
    BadLength,     // check fine but the length is impossible (header skipped)
};

struct ParsedRequest {
    ParseKind kind = ParseKind::Request;
    uint32_t command = 0;  // unmasked command byte
    uint32_t length = 0;   // unmasked total length (header included)
    uint16_t key = 0;
    std::string body;      // unmasked bytes 24 .. length-1 (Request only)
    size_t skipped = 0;    // bytes dropped (rejections)
};

// Splits a byte stream into requests. Rejected input is reported once and
// then skipped up to the next signature.
class RequestParser {
public:
    // Largest request accepted (PutFile of a big file); beyond it the length
    // is taken as corrupt.
    static constexpr uint32_t kMaxRequest = 64u * 1024 * 1024;

    void Feed(const char* data, size_t n);
    // Next complete event, or nothing until more bytes arrive.
    std::optional<ParsedRequest> Next();
    size_t Buffered() const { return buf_.size() - pos_; }
    // Bytes still needed to finish the request being received (0 when unknown).
    bool Resyncing() const { return resync_; }

private:
    // Drops bytes up to the next signature (or a possible start of one at the
    // end); returns how many were dropped.
    size_t SkipToSignature(size_t from);
    void Compact();

    std::string buf_;
    size_t pos_ = 0;
    bool resync_ = false;
};

// Decoded fields of the 24-byte header (no validity judgement).
struct HeaderFields {
    uint32_t command = 0;
    uint32_t length = 0;
    uint16_t key = 0;
    uint8_t check = 0;     // unmasked check byte as sent
    uint8_t expected = 0;  // byte sum it should equal
};
HeaderFields DecodeHeader(const unsigned char* h);

// Builds one scrambled reply: 8-byte header (length with the bulk flag, key,
// check) and the masked payload.
struct ReplyOptions {
    bool bulk = false;
    bool corruptCheck = false;
    uint32_t announcedLength = 0;  // non-zero: announce this total instead of the real one
};
std::string BuildReply(std::string_view payload, uint16_t key, const ReplyOptions& o = {});

// Unmasks / masks a body stream from the key on (the operation is its own inverse).
void MaskBody(char* data, size_t n, uint16_t key);

// Draws reply keys: mostly uniform, but regularly one below 8 and one near
// 65,535 so that the readers meet row 0 and the wrap of the body stream.
class KeyDrawer {
public:
    explicit KeyDrawer(uint64_t seed) : rng_(seed) {}
    uint16_t Next();

private:
    std::mt19937_64 rng_;
    uint64_t count_ = 0;
};

// Login block (bytes 24-87 of the Login request, still masked by the login
// mask): the login and the password as the device reads them.
struct LoginFields {
    std::string login;
    std::string password;
    bool terminated = false;  // both fields held their NUL
};
LoginFields DecodeLogin(std::string_view block, uint8_t mask);

}  // namespace ostrelsim
