// Wire formats of the device protocol: request packets and their scrambling,
// reply headers, the reply check and the body unmasking.
//
// All multi-byte fields are little-endian and are read and written byte by
// byte; no struct is ever laid over a buffer.
//
// Request: 24-byte header (signature, length, command, check, key), then the
// form's own fields; the 280-byte forms carry a 256-byte name field (a
// NUL-terminated UTF-8 path or command word) from byte 24 and a payload from
// byte 280. A request is built plain and scrambled exactly once just before
// it is queued.
//
// Reply: 8-byte header (length with the bulk flag in bit 31, key, check),
// then (length - 8) payload bytes masked with the key's body stream.
#pragma once

#include "devicelink/device_record.h"
#include "devicelink/protocol_constants.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ostrel {

using ScrambleTableData = std::array<uint8_t, protocol::kScrambleTableSize>;

inline constexpr size_t kRequestHeaderSize = 24;
inline constexpr size_t kNameFieldOffset = 24;
inline constexpr size_t kNameFieldSize = 256;
inline constexpr size_t kPayloadOffset = 280;  // also the length of the name forms
inline constexpr size_t kLoginRequestSize = 88;
inline constexpr size_t kLoginFieldSize = 32;
inline constexpr size_t kSetTimeRequestSize = 108;
inline constexpr size_t kSetTimeZoneMaxBytes = 7;  // and its NUL, in a field of 8
inline constexpr size_t kReplyHeaderSize = 8;
inline constexpr uint32_t kBulkFlag = 0x80000000u;
inline constexpr uint16_t kMinKey = 8;

enum class DeviceCommand : uint32_t {
    PollConfig = 1,
    PollStatus = 2,
    PollDisk = 3,
    Login = 4,
    ListDir = 5,
    SessionInit = 6,
    GetFile = 7,
    PutFile = 8,
    RunCommand = 9,
    SetTime = 10,
    ArchiveDepth = 11,
    KeepAlive = 99,
};

// Codes that open the payload of a reply without the bulk flag (DirListing is
// the code of a bulk reply).
enum class ReplyCode : uint32_t {
    DiskUsage = 2,
    ConfigAccess = 3,
    DirListing = 4,
    AliasIni = 5,
    FileData = 7,
    ArchiveDepths = 11,
};

// Bulk replies told apart by their total length.
inline constexpr uint32_t kStatusReplyLength = 728;
inline constexpr uint32_t kChannelConfigReplyLength = 1336;
inline constexpr uint32_t kFileReplyLength = 16;

// Little-endian access.
inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 24-byte request header as values. Write() stores it in the plain
// layout the senders use before scrambling: Command as a u32 over bytes 20-23
// (Check and Key are written by ScramblePacket).
struct PacketHeader {
    std::array<uint8_t, protocol::kSignatureSize> Signature = protocol::PacketSignature;
    uint32_t Length = 0;
    uint8_t Command = 0;
    uint8_t Check = 0;
    uint16_t Key = 0;

    void WritePlain(uint8_t* out) const;
    // Reads the header as it stands (plain or scrambled; nothing is unmasked).
    static PacketHeader Read(const uint8_t* in);
};

// A request packet, built plain by one of the builders. Scramble() is the
// only way to scramble it and refuses a second call.
class RequestPacket {
public:
    static RequestPacket KeepAlive() { return Short(DeviceCommand::KeepAlive); }
    static RequestPacket SessionInit() { return Short(DeviceCommand::SessionInit); }
    static RequestPacket PollConfig() { return Short(DeviceCommand::PollConfig); }
    static RequestPacket PollStatus() { return Short(DeviceCommand::PollStatus); }
    static RequestPacket PollDisk() { return Short(DeviceCommand::PollDisk); }
    static RequestPacket ArchiveDepthQuery() { return Short(DeviceCommand::ArchiveDepth); }
    // 24-byte request without fields.
    static RequestPacket Short(DeviceCommand command);

    // 88 bytes: login at 24 and password at 56, each at most 31 bytes of
    // UTF-8 (cut on a character boundary) and a NUL, over random filler; then
    // bytes 24-87 XORed with protocol::LoginMask.
    static RequestPacket Login(std::string_view loginUtf8, std::string_view passwordUtf8);
    static RequestPacket Login(const DeviceRecord& device);

    // 32 bytes: channel index 0-7 and the depth in days. Empty for another index.
    static std::optional<RequestPacket> ArchiveDepthSet(int32_t channelIndex, int32_t days);

    // 280-byte name forms. Empty when the path does not fit the name field
    // (255 bytes and the NUL) or holds a NUL of its own: a cut or truncated
    // path would name another file.
    static std::optional<RequestPacket> ListDir(std::string_view pathUtf8);
    static std::optional<RequestPacket> GetFile(std::string_view pathUtf8);
    static std::optional<RequestPacket> PutFile(std::string_view pathUtf8, std::span<const uint8_t> data);

    // 280 bytes: "reboot" in the name field, every other byte random.
    static RequestPacket RunCommand(std::string_view word = "reboot");

    // 108 bytes: source (0 PC clock, 1 time server), period in minutes, PC
    // clock in seconds since 1970, time-zone text (7 bytes and a NUL) and time
    // server (zero-padded 64 bytes; a server of 64 bytes fills the field
    // without a NUL, as the device reads it), cut on character boundaries.
    static RequestPacket SetTime(int32_t source, int32_t periodMinutes, uint32_t pcClock,
                                 std::string_view timeZone, std::string_view server);

    // Scrambles with a freshly drawn key. False if already scrambled.
    bool Scramble();
    // Scrambles with the given key (>= 8) and table; for tests and the sim.
    bool Scramble(uint16_t key, const ScrambleTableData& table = protocol::ScrambleTable());
    bool Scrambled() const { return scrambled_; }

    const uint8_t* Data() const { return bytes_.data(); }
    uint8_t* Data() { return bytes_.data(); }
    size_t Size() const { return bytes_.size(); }
    std::span<const uint8_t> Bytes() const { return bytes_; }

private:
    RequestPacket(DeviceCommand command, size_t size);
    static std::optional<RequestPacket> NameForm(DeviceCommand command, std::string_view path, size_t payload);

    std::vector<uint8_t> bytes_;
    bool scrambled_ = false;
};

// A uniformly drawn key of at least 8 (per-thread generator).
uint16_t DrawKey();
// A uniformly drawn byte for filler (per-thread generator).
uint8_t RandomByte();

// Scrambles a plain request in place with the given key: reads the plain
// length from bytes 16-19, writes bytes 16-23 and masks the body. False (and
// nothing changed) when the key is below 8, the buffer is shorter than 24
// bytes or the length is below 24 or beyond the buffer.
bool ScramblePacket(std::span<uint8_t> packet, uint16_t key,
                    const ScrambleTableData& table = protocol::ScrambleTable());
// Same with a freshly drawn key.
bool ScramblePacket(std::span<uint8_t> packet);

// The 8-byte reply header as read from the wire.
struct ReplyHeader {
    uint32_t Length = 0;  // still masked
    uint16_t Key = 0;
    uint16_t Check = 0;

    static ReplyHeader Read(const uint8_t* in);
    void Write(uint8_t* out) const;
};

struct ReplyHeaderCheck {
    bool Valid = false;        // check holds and TotalLength >= the minimum
    uint32_t TotalLength = 0;  // unmasked length without the bulk flag
    bool Bulk = false;         // bit 31 of the unmasked length
    uint16_t Key = 0;
};

// The reply check: with L the unmasked length (bit 31 included), valid when
// Check == table u16 at row XOR ((L low half + L high half + Key) mod 65536)
// and the total length is at least minTotal (8; 12 for a reader that takes a
// code at payload byte 0).
ReplyHeaderCheck CheckReplyHeader(const uint8_t* header, uint32_t minTotal = kReplyHeaderSize,
                                  const ScrambleTableData& table = protocol::ScrambleTable());

// The check word a valid reply header carries for an unmasked length L.
uint16_t ReplyCheckWord(uint32_t unmaskedLength, uint16_t key,
                        const ScrambleTableData& table = protocol::ScrambleTable());

// Unmasks (or masks) payload bytes in place: byte i ^= table[(key + i) mod 65536].
void UnscrambleBody(uint16_t key, uint8_t* payload, size_t count,
                    const ScrambleTableData& table = protocol::ScrambleTable());

}  // namespace ostrel
