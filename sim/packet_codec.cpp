/*
 * Implements the device side of the packet framing. DecodeHeader unscrambles a 24-byte request
 * header using table values chosen by the key's row, and MaskBody XORs a body with the table
 * starting at the key. RequestParser buffers stream bytes, hunts for the signature, and returns
 * one complete request or one rejection per Next call. BuildReply does the reverse for 8-byte
 * reply headers, KeyDrawer picks the reply keys, and DecodeLogin unmasks the 64-byte login block.
 */
#include "packet_codec.h"

#include <algorithm>
#include <cstring>

#include "devicelink/protocol_constants.h"

namespace ostrelsim {
namespace {

using ostrel::protocol::PacketSignature;
constexpr size_t kSig = ostrel::protocol::kSignatureSize;
// Fixed request header size; the key, command, check and length all sit in its bytes 16 to 23.
constexpr size_t kHeader = 24;

const uint8_t* Table() { return ostrel::protocol::ScrambleTable().data(); }

// Reads four table bytes little-endian starting at the given offset.
uint32_t TableU32(uint32_t at) {
    const uint8_t* t = Table();
    return uint32_t(t[at]) | uint32_t(t[at + 1]) << 8 | uint32_t(t[at + 2]) << 16 |
           uint32_t(t[at + 3]) << 24;
}

uint16_t TableU16(uint32_t at) {
    const uint8_t* t = Table();
    return uint16_t(t[at] | t[at + 1] << 8);
}

uint32_t ReadU32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = char(v >> (8 * i));
}

}  // namespace

HeaderFields DecodeHeader(const unsigned char* h) {
    HeaderFields f;
    // The key travels unmasked in bytes 22-23. Clearing its low three bits picks the table row, so
    // key 0x1234 uses row 0x1230.
    f.key = uint16_t(h[22] | h[23] << 8);
    const uint32_t row = f.key & 0xFFF8u;
    const uint8_t* t = Table();
    f.length = ReadU32(h + 16) ^ TableU32(row + 2);
    f.command = uint8_t(h[20] ^ t[row]);
    f.check = uint8_t(h[21] ^ t[row + 1]);
    // Byte 8-bit wraparound sum of the raw header bytes 16, 17, 18, 20, 22 and 23. Bytes 19 and 21
    // are left out.
    f.expected = uint8_t(h[16] + h[17] + h[18] + h[20] + h[22] + h[23]);
    return f;
}

void MaskBody(char* data, size_t n, uint16_t key) {
    const uint8_t* t = Table();
    // The table index wraps at 65536. With key 65530, body byte 10 uses table entry 4.
    for (size_t i = 0; i < n; ++i) data[i] = char(uint8_t(data[i]) ^ t[(key + i) & 0xFFFFu]);
}

void RequestParser::Feed(const char* data, size_t n) {
    Compact();
    buf_.append(data, n);
}

void RequestParser::Compact() {
    // Erases the consumed prefix only when everything has been consumed or 64 KiB have piled up.
    // This avoids moving the buffer after every small request.
    if (pos_ > 0 && (pos_ >= 65536 || pos_ == buf_.size())) {
        buf_.erase(0, pos_);
        pos_ = 0;
    }
}

// Stops at a full signature, or at a buffer tail that matches a prefix of the signature. Returns
// the distance from the old pos_, not from `from`, so a call with pos_+1 counts the first bad byte
// too.
size_t RequestParser::SkipToSignature(size_t from) {
    const size_t start = pos_;
    const auto* b = reinterpret_cast<const unsigned char*>(buf_.data());
    size_t p = from;
    for (; p < buf_.size(); ++p) {
        const size_t n = std::min(kSig, buf_.size() - p);
        if (std::memcmp(b + p, PacketSignature.data(), n) == 0) break;  // whole or partial match
    }
    pos_ = p;
    return pos_ - start;
}

std::optional<ParsedRequest> RequestParser::Next() {
    while (true) {
        const size_t avail = buf_.size() - pos_;
        if (avail == 0) return std::nullopt;
        const auto* b = reinterpret_cast<const unsigned char*>(buf_.data()) + pos_;

        // With fewer bytes than a signature, only the prefix is compared, so a partial start waits
        // for more input.
        const size_t sigBytes = std::min(kSig, avail);
        if (std::memcmp(b, PacketSignature.data(), sigBytes) != 0) {
            // Not a request start: report once, then drop silently until the
            // next signature.
            const size_t skipped = SkipToSignature(pos_ + 1);
            // While already resynchronising, a further bad run is dropped without another report.
            if (resync_) continue;
            resync_ = true;
            ParsedRequest r;
            r.kind = ParseKind::BadSignature;
            r.skipped = skipped;
            return r;
        }
        // Waits for the whole header before decoding it; the header is decoded again on the next
        // call.
        if (avail < kHeader) return std::nullopt;

        const HeaderFields h = DecodeHeader(b);
        // Rejects a length with the top bit set, one shorter than the header, or one above
        // kMaxRequest. A check mismatch takes precedence over a bad length when choosing the kind.
        if (h.check != h.expected || (h.length & 0x80000000u) || h.length < kHeader ||
            h.length > kMaxRequest) {
            ParsedRequest r;
            r.kind = h.check != h.expected ? ParseKind::BadCheck : ParseKind::BadLength;
            r.command = h.command;
            r.length = h.length;
            r.key = h.key;
            pos_ += kHeader;
            r.skipped = kHeader + SkipToSignature(pos_);
            resync_ = true;
            return r;
        }
        // A good header ends resync, so the next bad run is reported again.
        resync_ = false;
        if (avail < h.length) return std::nullopt;

        ParsedRequest r;
        r.command = h.command;
        r.length = h.length;
        r.key = h.key;
        r.body.assign(buf_.data() + pos_ + kHeader, h.length - kHeader);
        MaskBody(r.body.data(), r.body.size(), h.key);
        pos_ += h.length;
        Compact();
        return r;
    }
}

// The total defaults to payload plus the 8-byte header. For a 4-byte non-bulk payload, l is 12,
// and the check is TableU16(row) XORed with the 16-bit sum 12 + 0 + key.
std::string BuildReply(std::string_view payload, uint16_t key, const ReplyOptions& o) {
    const uint32_t total =
        o.announcedLength ? o.announcedLength : uint32_t(payload.size() + 8);
    const uint32_t l = (total & 0x7FFFFFFFu) | (o.bulk ? 0x80000000u : 0u);
    const uint32_t row = key & 0xFFF8u;
    uint16_t check = uint16_t(TableU16(row) ^ uint16_t((l & 0xFFFFu) + (l >> 16) + key));
    if (o.corruptCheck) check ^= 0x5A5A;

    std::string out(8 + payload.size(), '\0');
    // Reply header layout: bytes 0-3 hold the masked length, 4-5 the key, 6-7 the check, all
    // little-endian.
    PutU32(out.data(), l ^ TableU32(row + 2));
    out[4] = char(key & 0xFF);
    out[5] = char(key >> 8);
    out[6] = char(check & 0xFF);
    out[7] = char(check >> 8);
    if (!payload.empty()) std::memcpy(out.data() + 8, payload.data(), payload.size());
    MaskBody(out.data() + 8, payload.size(), key);
    return out;
}

uint16_t KeyDrawer::Next() {
    const uint64_t n = count_++;
    const uint16_t r = uint16_t(rng_());
    // Every fifth draw follows a fixed pattern: draw 1 gives 0-7 (row 0), draw 3 gives
    // 65512-65535, and the rest are uniform.
    switch (n % 5) {
        case 1: return uint16_t(r % 8);              // row 0
        case 3: return uint16_t(65535 - (r % 24));  // body stream wraps soon
        default: return r;
    }
}

LoginFields DecodeLogin(std::string_view block, uint8_t mask) {
    LoginFields f;
    std::string plain(block);
    for (char& c : plain) c = char(uint8_t(c) ^ mask);
    // Padding is added after unmasking, so a short block reads as NULs. A block longer than 64
    // bytes is cut.
    plain.resize(64, '\0');
    auto field = [&](size_t at, std::string& out) {
        const std::string_view s(plain.data() + at, 32);
        const size_t nul = s.find('\0');
        out.assign(s.substr(0, nul == std::string_view::npos ? 32 : nul));
        // A field is terminated only if a NUL falls within its 32 bytes.
        return nul != std::string_view::npos;
    };
    const bool a = field(0, f.login);
    const bool b = field(32, f.password);
    f.terminated = a && b;
    return f;
}

}  // namespace ostrelsim
