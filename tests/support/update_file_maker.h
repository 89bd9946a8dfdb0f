// Builds firmware update files (.upd) for the tests, with our own scramble
// table: a 4-byte head whose byte 1 picks the table row, a header text, the
// total size and the checksum, bytes 4-39 scrambled, then a plain body. The
// checksum is computed here on its own (not with the client's code) so the
// two sides check each other.
#pragma once

#include "devicelink/protocol_constants.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace updfile {

struct Spec {
    uint8_t row = 0x5C;             // byte 1: table row of the header
    size_t bodySize = 1000;         // bytes after the 40-byte header
    uint32_t seed = 1;              // body contents
    std::string_view model = "OSTRELFM-8 fw 2.4.2";
};

// Big-endian 16-bit words summed mod 2^32; a last odd byte is a high byte.
inline uint32_t WordSum(const std::vector<uint8_t>& b) {
    uint32_t sum = 0;
    for (size_t i = 0; i < b.size(); ++i) sum += (i % 2 == 0) ? uint32_t(b[i]) * 256u : uint32_t(b[i]);
    return sum;
}

inline void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// XORs bytes 4-39 with the row of byte 1 (scrambles and unscrambles).
inline void MaskHeader(std::vector<uint8_t>& b) {
    const auto& table = ostrel::protocol::ScrambleTable();
    const size_t row = size_t(b[1]) * 256;
    for (size_t i = 0; i < 36; ++i) b[4 + i] ^= table[row + i];
}

// Puts the size and checksum of b into its plain header and scrambles it.
inline std::vector<uint8_t> Seal(std::vector<uint8_t> b) {
    PutLe32(b, 32, uint32_t(b.size()));
    PutLe32(b, 36, 0);
    PutLe32(b, 36, WordSum(b));
    MaskHeader(b);
    return b;
}

// A sound file.
inline std::vector<uint8_t> Make(const Spec& s = {}) {
    std::vector<uint8_t> b(40 + s.bodySize, 0);
    b[0] = 'U';
    b[1] = s.row;
    b[2] = 0x02;
    b[3] = 0x04;
    for (size_t i = 0; i < s.model.size() && 4 + i < 32; ++i) b[4 + i] = uint8_t(s.model[i]);
    uint32_t x = s.seed * 2654435761u + 12345u;
    for (size_t i = 40; i < b.size(); ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = uint8_t(x >> 16);
    }
    return Seal(std::move(b));
}

// Rewrites the recorded size (header stays scrambled).
inline std::vector<uint8_t> WithRecordedSize(std::vector<uint8_t> b, uint32_t size) {
    MaskHeader(b);
    PutLe32(b, 32, size);
    MaskHeader(b);
    return b;
}

// A file whose recorded size and checksum fit whatever bytes it holds after
// the header: resealed after an edit.
inline std::vector<uint8_t> Reseal(std::vector<uint8_t> b) {
    MaskHeader(b);
    return Seal(std::move(b));
}

inline bool Write(const QString& path, const std::vector<uint8_t>& b) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(reinterpret_cast<const char*>(b.data()), qint64(b.size())) == qint64(b.size());
}

}  // namespace updfile
