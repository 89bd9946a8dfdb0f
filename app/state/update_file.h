// The firmware update file check: whether a chosen .upd file is whole.
//
// Layout (little-endian): bytes 0-3 plain, byte 1 selecting the table row;
// bytes 4-39 stored scrambled with ScrambleTable[byte1 * 256 + i]; after
// unscrambling, the u32 at 32 is the file's total size and the u32 at 36 the
// checksum of the whole file computed with those four bytes set to 0. The
// body from byte 40 is plain. Nothing of the file goes to the device.
#pragma once

#include "devicelink/packets.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrel {

inline constexpr size_t kUpdateHeaderSize = 40;
inline constexpr size_t kUpdateScrambledFrom = 4;
inline constexpr size_t kUpdateSizeAt = 32;
inline constexpr size_t kUpdateChecksumAt = 36;

// The file read as big-endian 16-bit words, summed mod 2^32: a byte at an
// even offset counts x256, one at an odd offset as it is (so a last odd
// byte counts as a high byte). Fed in pieces of any size, in order.
class UpdateChecksumSum {
public:
    void Add(const uint8_t* data, size_t count);
    uint32_t Value() const { return sum_; }

private:
    uint32_t sum_ = 0;
    bool odd_ = false;  // the next byte sits at an odd offset
};

uint32_t UpdateFileChecksum(size_t count, const uint8_t* data);

// XORs bytes 4-39 of a 40-byte header with the table row the header's byte 1
// selects; the same call scrambles a plain header.
void UnscrambleUpdateHeader(uint8_t* header, const ScrambleTableData& table = protocol::ScrambleTable());

enum class UpdateFileVerdict {
    Sound,
    Unreadable,        // not a regular file, cannot be opened or read
    TooShort,          // fewer than 40 bytes
    SizeMismatch,      // the recorded size is not the file's size
    ChecksumMismatch,  // the recorded checksum is not the file's
};

// The check over bytes held in memory.
UpdateFileVerdict CheckUpdateBytes(std::span<const uint8_t> bytes,
                                   const ScrambleTableData& table = protocol::ScrambleTable());

// The check of a file, read once in pieces (memory does not grow with it).
UpdateFileVerdict CheckUpdateFile(const QString& path);

}  // namespace ostrel
