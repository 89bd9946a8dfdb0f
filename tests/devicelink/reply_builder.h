// Test-side reply encoder and an in-memory reply source. The encoder works
// from the wire formulas on its own, so it checks the client's reader.
#pragma once

#include "devicelink/protocol_constants.h"
#include "devicelink/reply_reader.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace devicelink_test {

// Reads four table bytes from at as a little-endian word; the highest row, 0xFFF8, plus 2 reads up
// to index 0xFFFD.
inline uint32_t TableU32(size_t at) {
    const auto& t = ostrel::protocol::ScrambleTable();
    return t[at] | (t[at + 1] << 8) | (t[at + 2] << 16) | (static_cast<uint32_t>(t[at + 3]) << 24);
}

struct ReplyOptions {
    bool bulk = false;
    int64_t totalOverride = -1;  // announce another total than 8 + payload
    bool badCheck = false;
};

// One reply: header, then the payload masked with the key's body stream.
inline std::vector<uint8_t> EncodeReply(const std::vector<uint8_t>& payload, uint16_t key, ReplyOptions o = {}) {
    const auto& t = ostrel::protocol::ScrambleTable();
    const uint32_t total = o.totalOverride >= 0 ? static_cast<uint32_t>(o.totalOverride)
                                                 : static_cast<uint32_t>(8 + payload.size());
    // The high bit marks a bulk reply: 8 + 720 bytes with bulk gives L = 0x800002D8.
    const uint32_t L = total | (o.bulk ? 0x80000000u : 0u);
    // Header masks come from the 8-aligned row at or below the key, so keys 0x3007 and 0x3000
    // share row 0x3000.
    const size_t row = key & 0xFFF8;
    const uint32_t masked = L ^ TableU32(row + 2);
    // The row's first two table bytes, XORed with the 16-bit sum of both length halves and the
    // key; for L 0x800002D8 and key 5 the sum is 0x02D8 + 0x8000 + 5 = 0x82DD.
    uint16_t check = static_cast<uint16_t>((t[row] | (t[row + 1] << 8)) ^ (((L & 0xFFFF) + (L >> 16) + key) & 0xFFFF));
    // Flipping one bit fails the check while length and key stay readable.
    if (o.badCheck) check ^= 0x0100;
    std::vector<uint8_t> out(8);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(masked >> (8 * i));
    out[4] = static_cast<uint8_t>(key);
    out[5] = static_cast<uint8_t>(key >> 8);
    out[6] = static_cast<uint8_t>(check);
    out[7] = static_cast<uint8_t>(check >> 8);
    // Payload byte i uses table byte key + i, wrapping at 65536: with key 0xFFFA, byte 6 uses
    // entry 0.
    for (size_t i = 0; i < payload.size(); ++i) out.push_back(payload[i] ^ t[(key + i) & 0xFFFF]);
    return out;
}

inline std::vector<uint8_t> CodePayload(uint32_t code, const std::vector<uint8_t>& rest = {}) {
    std::vector<uint8_t> p = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8),
                              static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 24)};
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
}

// A file-data header totals 16 bytes: 8 of header, the code and the little-endian size; the file's
// bytes are not part of it.
inline std::vector<uint8_t> FileDataReply(uint32_t size, uint16_t key, uint32_t code = 7) {
    std::vector<uint8_t> sz = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                               static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
    return EncodeReply(CodePayload(code, sz), key);
}

// Bytes fed by the test (from any thread), read like a receive ring.
class FakeSource : public ostrel::ReplySource {
public:
    void Feed(const std::vector<uint8_t>& bytes) {
        std::lock_guard lk(mx_);
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    // A null buffer only reports how many bytes wait; otherwise up to count bytes leave the front
    // in order, so a short feed gives a short read.
    int ReadReceived(void* buffer, int count) override {
        std::lock_guard lk(mx_);
        if (!buffer) return static_cast<int>(bytes_.size());
        int n = std::min<int>(count, static_cast<int>(bytes_.size()));
        auto* out = static_cast<uint8_t*>(buffer);
        for (int i = 0; i < n; ++i) {
            out[i] = bytes_.front();
            bytes_.pop_front();
        }
        return n;
    }
    size_t Unread() {
        std::lock_guard lk(mx_);
        return bytes_.size();
    }

private:
    std::mutex mx_;
    std::deque<uint8_t> bytes_;
};

}  // namespace devicelink_test
