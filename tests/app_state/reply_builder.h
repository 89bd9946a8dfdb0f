// Builds the device's bulk and short replies byte by byte from the wire
// layout (payload offsets as the device sends them), independent of the
// client's own reader.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace replies {

// Stores v little-endian, low byte first: PutU16(b, 0, 0x1234) gives b[0]=0x34 and b[1]=0x12. at()
// throws std::out_of_range when at + 1 is past the end, so a wrong offset fails the test with an
// exception.
inline void PutU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

// Same order over four bytes: byte i takes bits 8*i to 8*i+7, so 0x01020304 lands as 04 03 02 01.
inline void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

// Copies the characters as raw bytes with no terminator. The bytes after them keep what the buffer
// held, which is zero in a fresh payload.
inline void PutBytes(std::vector<uint8_t>& b, size_t at, std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) b.at(at + i) = static_cast<uint8_t>(s[i]);
}

// The 1328-byte payload of the channel configuration reply.
struct ConfigPayload {
    // Starts all zero, so every field that is never set reads as 0, and a text shorter than its
    // slot ends in zeros.
    std::vector<uint8_t> b = std::vector<uint8_t>(1328, 0);

    ConfigPayload& NetConnections(uint32_t v) { PutU32(b, 0, v); return *this; }
    ConfigPayload& Temperature(uint32_t v) { PutU32(b, 4, v); return *this; }
    ConfigPayload& Load(uint32_t v) { PutU32(b, 8, v); return *this; }
    // Per-channel fields have eight slots, c from 0 to 7: Mode fills 12..19 and State starts at
    // 20. A larger c writes into the next field, and at() throws only past byte 1327.
    ConfigPayload& Mode(int c, uint8_t v) { b.at(12 + c) = v; return *this; }
    ConfigPayload& State(int c, uint8_t v) { b.at(20 + c) = v; return *this; }
    // Up to 64 bytes; a 64-byte name has no terminating zero.
    ConfigPayload& NameTemplate(int c, std::string_view s) { PutBytes(b, 28 + 64 * c, s.substr(0, 64)); return *this; }
    ConfigPayload& Time(uint32_t v) { PutU32(b, 540, v); return *this; }
    ConfigPayload& Frequency(int c, uint16_t v) { PutU16(b, 544 + 2 * c, v); return *this; }
    ConfigPayload& Codec(int c, uint8_t v) { b.at(560 + c) = v; return *this; }
    ConfigPayload& Bitrate(int c, uint8_t v) { b.at(568 + c) = v; return *this; }
    ConfigPayload& SampleRate(int c, uint8_t v) { b.at(576 + c) = v; return *this; }
    ConfigPayload& RssiThreshold(int c, uint8_t v) { b.at(584 + c) = v; return *this; }
    ConfigPayload& SnrThreshold(int c, uint8_t v) { b.at(592 + c) = v; return *this; }
    ConfigPayload& PilotThreshold(int c, uint8_t v) { b.at(600 + c) = v; return *this; }
    ConfigPayload& AudioThreshold(int c, uint8_t v) { b.at(608 + c) = v; return *this; }
    // Fills the 32 bytes 616..647, between the thresholds and the levels, with one value.
    ConfigPayload& Reserved(uint8_t fill) { std::memset(&b.at(616), fill, 32); return *this; }
    ConfigPayload& RssiLevel(int c, uint8_t v) { b.at(648 + c) = v; return *this; }
    ConfigPayload& SnrLevel(int c, uint8_t v) { b.at(656 + c) = v; return *this; }
    ConfigPayload& PilotLevel(int c, uint8_t v) { b.at(664 + c) = v; return *this; }
    ConfigPayload& AudioLevelB(int c, uint8_t v) { b.at(672 + c) = v; return *this; }
    ConfigPayload& AudioLevelA(int c, uint8_t v) { b.at(680 + c) = v; return *this; }
    // Each channel has a 12-byte block starting at 688: 8 text bytes, then the u32 that
    // ArchiveDays writes. The eight blocks end at 784.
    ConfigPayload& RdsPs(int c, std::string_view s) { PutBytes(b, 688 + 12 * c, s.substr(0, 8)); return *this; }
    ConfigPayload& ArchiveDays(int c, uint32_t v) { PutU32(b, 688 + 12 * c + 8, v); return *this; }
    // Each channel has a 68-byte block starting at 784: 64 text bytes, then the 4 that RdsRtTail
    // writes. Channel 7 ends exactly at 1328.
    ConfigPayload& RdsRt(int c, std::string_view s) { PutBytes(b, 784 + 68 * c, s.substr(0, 64)); return *this; }
    ConfigPayload& RdsRtTail(int c, std::string_view s4) { PutBytes(b, 784 + 68 * c + 64, s4.substr(0, 4)); return *this; }
};

// The 720-byte payload of the status reply.
struct StatusPayload {
    // Offsets are in hex, so 0x50 is 80. There are no mode, name, codec or threshold fields here.
    std::vector<uint8_t> b = std::vector<uint8_t>(720, 0);

    StatusPayload& NetConnections(uint32_t v) { PutU32(b, 0x00, v); return *this; }
    StatusPayload& Temperature(uint32_t v) { PutU32(b, 0x04, v); return *this; }
    StatusPayload& Load(uint32_t v) { PutU32(b, 0x08, v); return *this; }
    StatusPayload& Time(uint32_t v) { PutU32(b, 0x0C, v); return *this; }
    StatusPayload& State(int c, uint8_t v) { b.at(0x10 + c) = v; return *this; }
    StatusPayload& Frequency(int c, uint16_t v) { PutU16(b, 0x18 + 2 * c, v); return *this; }
    StatusPayload& RssiLevel(int c, uint8_t v) { b.at(0x28 + c) = v; return *this; }
    StatusPayload& SnrLevel(int c, uint8_t v) { b.at(0x30 + c) = v; return *this; }
    StatusPayload& PilotLevel(int c, uint8_t v) { b.at(0x38 + c) = v; return *this; }
    StatusPayload& AudioLevelB(int c, uint8_t v) { b.at(0x40 + c) = v; return *this; }
    StatusPayload& AudioLevelA(int c, uint8_t v) { b.at(0x48 + c) = v; return *this; }
    // Eight 12-byte blocks from 0x50 end at 0x50 + 96 = 176, where the RdsRt blocks start.
    StatusPayload& RdsPs(int c, std::string_view s) { PutBytes(b, 0x50 + 12 * c, s.substr(0, 8)); return *this; }
    StatusPayload& ArchiveDays(int c, uint32_t v) { PutU32(b, 0x50 + 12 * c + 8, v); return *this; }
    // Only 64 bytes of each 68-byte block are set here, and the last 4 stay zero. Channel 7's
    // block ends at 176 + 544 = 720.
    StatusPayload& RdsRt(int c, std::string_view s) { PutBytes(b, 0x50 + 96 + 68 * c, s.substr(0, 64)); return *this; }
};

// A short reply's payload: u32 code, then the body. Its total length is
// payload + 8; use Sized() to give it an exact length.
inline std::vector<uint8_t> Short(uint32_t code, std::string_view body = {}) {
    // Short(5, "ok") gives 6 bytes: 05 00 00 00 'o' 'k'. An empty body gives the bare 4-byte code.
    std::vector<uint8_t> p(4 + body.size());
    PutU32(p, 0, code);
    PutBytes(p, 4, body);
    return p;
}

// ShortI32(3, -1) gives 03 00 00 00 FF FF FF FF. A payloadSize above 8 pads with zeros, and one
// below 4 makes the first PutU32 throw.
inline std::vector<uint8_t> ShortI32(uint32_t code, int32_t value, size_t payloadSize = 8) {
    std::vector<uint8_t> p(payloadSize, 0);
    PutU32(p, 0, code);
    // With 4 to 7 bytes the value is left out and the rest stays zero.
    if (payloadSize >= 8) PutU32(p, 4, static_cast<uint32_t>(value));
    return p;
}

// Adds the 8 bytes outside the payload: the 720-byte status payload gives 728.
inline int TotalLength(const std::vector<uint8_t>& payload) { return static_cast<int>(payload.size()) + 8; }

}  // namespace replies
