/*
 * Checks whether an update file's recorded size and checksum match its contents, either over bytes
 * held in memory or over a file read once in pieces. Both paths copy the 40-byte header,
 * unscramble it with StartSum, read the recorded size and checksum, and start one running
 * UpdateChecksumSum with the header as the checksum sees it. The body is fed to the same sum, and
 * Judge compares the recorded fields with the byte count and the final sum.
 */
#include "app/state/update_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <vector>

namespace ostrel {
namespace {

// One mebibyte per read, so memory stays the same however large the file is.
constexpr qint64 kReadPiece = 1 << 20;

using Header = std::array<uint8_t, kUpdateHeaderSize>;

// Starts the sum with the header as the checksum sees it (its checksum
// field zeroed) and returns the recorded size and checksum.
struct HeaderFields {
    uint32_t Size = 0;
    uint32_t Checksum = 0;
};

// The header comes by value, so unscrambling here leaves the caller's copy as it was.
HeaderFields StartSum(Header header, const ScrambleTableData& table, UpdateChecksumSum& sum) {
    UnscrambleUpdateHeader(header.data(), table);
    HeaderFields f{GetU32(header.data() + kUpdateSizeAt), GetU32(header.data() + kUpdateChecksumAt)};
    // The sum covers the header unscrambled, its checksum field as 0.
    sum.Add(header.data(), kUpdateChecksumAt);
    // These four zeros stand in for the checksum field. They add nothing to the sum, but they keep
    // the byte count even, so the body, which starts at offset 40, is summed at the right
    // positions.
    const uint8_t zeros[4] = {};
    sum.Add(zeros, sizeof zeros);
    return f;
}

// Size is judged before the checksum, so a cut-off file reports SizeMismatch rather than
// ChecksumMismatch.
UpdateFileVerdict Judge(const HeaderFields& f, uint64_t total, uint32_t sum) {
    if (total != f.Size) return UpdateFileVerdict::SizeMismatch;
    if (sum != f.Checksum) return UpdateFileVerdict::ChecksumMismatch;
    return UpdateFileVerdict::Sound;
}

}  // namespace

// Keeps the odd-offset state between calls, so the pieces can be any size. For example, {0x12}
// adds 0x1200 and sets odd_, then {0x34} adds 0x34, which gives 0x1234, the same as one call with
// both bytes. The sum wraps modulo 2^32 through uint32_t.
void UpdateChecksumSum::Add(const uint8_t* data, size_t count) {
    uint32_t sum = sum_;
    size_t i = 0;
    // The previous piece ended on a high byte, so this piece's first byte is the low byte of that
    // word.
    if (odd_ && count > 0) {
        sum += data[0];
        i = 1;
        odd_ = false;
    }
    for (; i + 1 < count; i += 2) sum += (uint32_t(data[i]) << 8) | data[i + 1];
    // A byte left over is counted as a high byte, and the next call carries on at an odd offset.
    if (i < count) {
        sum += uint32_t(data[i]) << 8;
        odd_ = true;
    }
    sum_ = sum;
}

uint32_t UpdateFileChecksum(size_t count, const uint8_t* data) {
    UpdateChecksumSum sum;
    sum.Add(data, count);
    return sum.Value();
}

void UnscrambleUpdateHeader(uint8_t* header, const ScrambleTableData& table) {
    // Byte 1 lies outside the XORed range, so the row is the same before and after, and a second
    // call undoes the first.
    const size_t row = size_t(header[1]) << 8;
    for (size_t i = 0; i < kUpdateHeaderSize - kUpdateScrambledFrom; ++i)
        header[kUpdateScrambledFrom + i] ^= table[row + i];
}

UpdateFileVerdict CheckUpdateBytes(std::span<const uint8_t> bytes, const ScrambleTableData& table) {
    if (bytes.size() < kUpdateHeaderSize) return UpdateFileVerdict::TooShort;
    Header header;
    std::copy_n(bytes.begin(), kUpdateHeaderSize, header.begin());
    UpdateChecksumSum sum;
    const HeaderFields f = StartSum(header, table, sum);
    sum.Add(bytes.data() + kUpdateHeaderSize, bytes.size() - kUpdateHeaderSize);
    return Judge(f, bytes.size(), sum.Value());
}

UpdateFileVerdict CheckUpdateFile(const QString& path) {
    // A folder, device or pipe is no update file (and a pipe could block).
    const QFileInfo info(path);
    if (!info.isFile()) return UpdateFileVerdict::Unreadable;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return UpdateFileVerdict::Unreadable;

    Header header;
    qint64 have = 0;
    // A read may return fewer bytes than asked for. End of file before 40 bytes means TooShort,
    // and a read error means Unreadable.
    while (have < qint64(header.size())) {
        const qint64 n = file.read(reinterpret_cast<char*>(header.data()) + have, qint64(header.size()) - have);
        if (n < 0) return UpdateFileVerdict::Unreadable;
        if (n == 0) return UpdateFileVerdict::TooShort;
        have += n;
    }
    UpdateChecksumSum sum;
    const HeaderFields f = StartSum(header, protocol::ScrambleTable(), sum);
    // The total is 64-bit, so a file over 4 GiB can never equal the 32-bit recorded size.
    uint64_t total = kUpdateHeaderSize;
    std::vector<uint8_t> piece(static_cast<size_t>(kReadPiece));
    while (true) {
        const qint64 n = file.read(reinterpret_cast<char*>(piece.data()), kReadPiece);
        if (n < 0) return UpdateFileVerdict::Unreadable;
        if (n == 0) break;
        sum.Add(piece.data(), size_t(n));
        total += uint64_t(n);
    }
    return Judge(f, total, sum.Value());
}

}  // namespace ostrel
