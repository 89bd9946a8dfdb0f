/*
 * Builds the device's request packets and masks requests and replies with a key and a byte table.
 * A request is a zero-filled buffer whose header holds a signature, the whole packet's length at
 * offset 16 and the command at 20; the factory methods fill fixed fields after it, cutting texts
 * at UTF-8 boundaries or refusing a path that does not fit. Scramble then draws a key once and
 * rewrites the header and body in place. For replies, CheckReplyHeader unmasks the length, splits
 * off the bulk flag and compares the check word, and UnscrambleBody undoes the body. Random keys
 * and filler bytes come from a generator of each thread's own.
 */
#include "packets.h"

#include <algorithm>
#include <random>

namespace ostrel {
namespace {

// Seeded once per thread from random_device on that thread's first call, so DrawKey and RandomByte
// share no state across threads.
std::mt19937& Generator() {
    thread_local std::mt19937 gen{std::random_device{}()};
    return gen;
}

// Length of the longest prefix of text that ends before its first NUL, has
// at most maxBytes bytes and does not split a UTF-8 character.
size_t Utf8Prefix(std::string_view text, size_t maxBytes) {
    size_t len = std::min(text.find('\0'), text.size());
    // Example: text "aé" (bytes 61 C3 A9) with maxBytes 2 gives len 3 and n 2; byte A9 is a
    // continuation byte, so n steps back to 1 and only "a" is kept.
    size_t n = std::min(len, maxBytes);
    while (n > 0 && n < len && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Writes the cut text and its NUL; bytes after the NUL stay as they are.
void PutText(uint8_t* field, size_t fieldSize, std::string_view text) {
    // One byte of the field is kept for the NUL, so at most fieldSize - 1 text bytes are written.
    size_t n = Utf8Prefix(text, fieldSize - 1);
    std::copy_n(text.data(), n, field);
    field[n] = 0;
}

// Writes the cut text zero-padded; a text that fills the field has no NUL.
void PutPaddedText(uint8_t* field, size_t fieldSize, std::string_view text) {
    // Unlike PutText, no byte is kept for a NUL.
    size_t n = Utf8Prefix(text, fieldSize);
    std::copy_n(text.data(), n, field);
    std::fill(field + n, field + fieldSize, uint8_t(0));
}

// Callers fill a field with these before PutText, so the bytes after the text's NUL are random
// rather than zero.
void FillRandom(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = RandomByte();
}

}  // namespace

// Only the signature, length and command are written here; Scramble later sets the check byte at
// 21 and the key at 22–23.
void PacketHeader::WritePlain(uint8_t* out) const {
    std::copy(Signature.begin(), Signature.end(), out);
    PutU32(out + 16, Length);
    PutU32(out + 20, Command);
}

// The command, check and key are read as separate fields at 20, 21 and 22–23, where WritePlain put
// a 32-bit command word.
PacketHeader PacketHeader::Read(const uint8_t* in) {
    PacketHeader h;
    std::copy_n(in, h.Signature.size(), h.Signature.begin());
    h.Length = GetU32(in + 16);
    h.Command = in[20];
    h.Check = in[21];
    h.Key = GetU16(in + 22);
    return h;
}

// The length field always equals the buffer's full size.
RequestPacket::RequestPacket(DeviceCommand command, size_t size) : bytes_(size, 0) {
    PacketHeader h;
    h.Length = static_cast<uint32_t>(size);
    h.Command = static_cast<uint8_t>(command);
    h.WritePlain(bytes_.data());
}

RequestPacket RequestPacket::Short(DeviceCommand command) { return RequestPacket(command, kRequestHeaderSize); }

RequestPacket RequestPacket::Login(std::string_view loginUtf8, std::string_view passwordUtf8) {
    RequestPacket p(DeviceCommand::Login, kLoginRequestSize);
    uint8_t* block = p.bytes_.data() + kRequestHeaderSize;
    // The random fill comes first, so after the two texts are written, the whole block, random
    // tail included, is XORed with LoginMask.
    FillRandom(block, kLoginRequestSize - kRequestHeaderSize);
    PutText(block, kLoginFieldSize, loginUtf8);
    PutText(block + kLoginFieldSize, kLoginFieldSize, passwordUtf8);
    for (size_t i = 0; i < kLoginRequestSize - kRequestHeaderSize; ++i) block[i] ^= protocol::LoginMask;
    return p;
}

RequestPacket RequestPacket::Login(const DeviceRecord& device) {
    QByteArray login = FieldText(device.Login).toUtf8();
    QByteArray password = FieldText(device.Password).toUtf8();
    RequestPacket p = Login(std::string_view(login.constData(), static_cast<size_t>(login.size())),
                            std::string_view(password.constData(), static_cast<size_t>(password.size())));
    // The password's UTF-8 copy is overwritten once the packet holds it.
    password.fill('\0');
    return p;
}

std::optional<RequestPacket> RequestPacket::ArchiveDepthSet(int32_t channelIndex, int32_t days) {
    // Only channels 0 to 7 are accepted; days is not checked.
    if (channelIndex < 0 || channelIndex > 7) return std::nullopt;
    RequestPacket p(DeviceCommand::ArchiveDepth, 32);
    PutU32(p.bytes_.data() + 24, static_cast<uint32_t>(channelIndex));
    PutU32(p.bytes_.data() + 28, static_cast<uint32_t>(days));
    return p;
}

std::optional<RequestPacket> RequestPacket::NameForm(DeviceCommand command, std::string_view path, size_t payload) {
    // The path is refused rather than cut: it must leave room for the zero that follows it in the
    // zero-filled name field, and it must hold no NUL.
    if (path.size() >= kNameFieldSize || path.find('\0') != std::string_view::npos) return std::nullopt;
    // Keeps the total length at most 0x7FFFFFFF, so it fits the 32-bit length field.
    if (payload > 0x7FFFFFFFu - kPayloadOffset) return std::nullopt;
    RequestPacket p(command, kPayloadOffset + payload);
    std::copy(path.begin(), path.end(), p.bytes_.begin() + kNameFieldOffset);
    return p;
}

std::optional<RequestPacket> RequestPacket::ListDir(std::string_view pathUtf8) {
    return NameForm(DeviceCommand::ListDir, pathUtf8, 0);
}

std::optional<RequestPacket> RequestPacket::GetFile(std::string_view pathUtf8) {
    return NameForm(DeviceCommand::GetFile, pathUtf8, 0);
}

std::optional<RequestPacket> RequestPacket::PutFile(std::string_view pathUtf8, std::span<const uint8_t> data) {
    auto p = NameForm(DeviceCommand::PutFile, pathUtf8, data.size());
    if (p) std::copy(data.begin(), data.end(), p->bytes_.begin() + kPayloadOffset);
    return p;
}

RequestPacket RequestPacket::RunCommand(std::string_view word) {
    RequestPacket p(DeviceCommand::RunCommand, kPayloadOffset);
    uint8_t* name = p.bytes_.data() + kNameFieldOffset;
    FillRandom(name, kNameFieldSize);
    PutText(name, kNameFieldSize, word);
    return p;
}

RequestPacket RequestPacket::SetTime(int32_t source, int32_t periodMinutes, uint32_t pcClock,
                                     std::string_view timeZone, std::string_view server) {
    RequestPacket p(DeviceCommand::SetTime, kSetTimeRequestSize);
    uint8_t* b = p.bytes_.data();
    PutU32(b + 24, static_cast<uint32_t>(source));
    PutU32(b + 28, static_cast<uint32_t>(periodMinutes));
    PutU32(b + 32, pcClock);
    PutText(b + 36, kSetTimeZoneMaxBytes + 1, timeZone);
    PutPaddedText(b + 44, 64, server);
    return p;
}

bool RequestPacket::Scramble() { return Scramble(DrawKey()); }

bool RequestPacket::Scramble(uint16_t key, const ScrambleTableData& table) {
    // A packet is scrambled at most once; a second call returns false and leaves the bytes
    // unchanged.
    if (scrambled_) return false;
    if (!ScramblePacket(bytes_, key, table)) return false;
    scrambled_ = true;
    return true;
}

uint16_t DrawKey() {
    // Keys are drawn from kMinKey to 0xFFFF, the range ScramblePacket accepts.
    std::uniform_int_distribution<uint32_t> dist(kMinKey, 0xFFFF);
    return static_cast<uint16_t>(dist(Generator()));
}

uint8_t RandomByte() {
    std::uniform_int_distribution<uint32_t> dist(0, 0xFF);
    return static_cast<uint8_t>(dist(Generator()));
}

bool ScramblePacket(std::span<uint8_t> packet, uint16_t key, const ScrambleTableData& table) {
    if (key < kMinKey || packet.size() < kRequestHeaderSize) return false;
    uint8_t* b = packet.data();
    const uint32_t plainLength = GetU32(b + 16);
    // Bytes beyond plainLength stay as they are.
    if (plainLength < kRequestHeaderSize || plainLength > packet.size()) return false;
    // The table row is the key with its low three bits cleared, for example key 0x1235 gives row
    // 0x1230.
    const size_t row = key & 0xFFF8u;
    PutU16(b + 22, key);
    b[20] ^= table[row];
    PutU32(b + 16, plainLength ^ GetU32(&table[row + 2]));
    // The check is computed over the already masked length and command bytes and the key, so it
    // must follow the two lines above; byte 19 is left out.
    b[21] = static_cast<uint8_t>((b[16] + b[17] + b[18] + b[20] + b[22] + b[23]) ^ table[row + 1]);
    UnscrambleBody(key, b + kRequestHeaderSize, plainLength - kRequestHeaderSize, table);
    return true;
}

bool ScramblePacket(std::span<uint8_t> packet) { return ScramblePacket(packet, DrawKey()); }

ReplyHeader ReplyHeader::Read(const uint8_t* in) { return {GetU32(in), GetU16(in + 4), GetU16(in + 6)}; }

void ReplyHeader::Write(uint8_t* out) const {
    PutU32(out, Length);
    PutU16(out + 4, Key);
    PutU16(out + 6, Check);
}

uint16_t ReplyCheckWord(uint32_t unmaskedLength, uint16_t key, const ScrambleTableData& table) {
    const size_t row = key & 0xFFF8u;
    // Example: length 0x00010020 and key 0x1235 give a sum of 0x20 + 0x1 + 0x1235 = 0x1256.
    uint32_t sum = (unmaskedLength & 0xFFFFu) + (unmaskedLength >> 16) + key;
    return static_cast<uint16_t>(GetU16(&table[row]) ^ (sum & 0xFFFFu));
}

ReplyHeaderCheck CheckReplyHeader(const uint8_t* header, uint32_t minTotal, const ScrambleTableData& table) {
    const ReplyHeader h = ReplyHeader::Read(header);
    const size_t row = h.Key & 0xFFF8u;
    const uint32_t length = h.Length ^ GetU32(&table[row + 2]);
    ReplyHeaderCheck r;
    r.Key = h.Key;
    r.Bulk = (length & kBulkFlag) != 0;
    r.TotalLength = length & ~kBulkFlag;
    // The check word is taken over the unmasked length with its bulk flag; a reply shorter than
    // minTotal fails even when the word matches.
    r.Valid = h.Check == ReplyCheckWord(length, h.Key, table) && r.TotalLength >= minTotal;
    return r;
}

void UnscrambleBody(uint16_t key, uint8_t* payload, size_t count, const ScrambleTableData& table) {
    // The index starts at the key and wraps to 0 after 0xFFFF; the same XOR both scrambles and
    // unscrambles a body.
    size_t index = key;
    for (size_t i = 0; i < count; ++i) {
        payload[i] ^= table[index];
        index = (index + 1) & 0xFFFFu;
    }
}

}  // namespace ostrel
