// One device entry of the local device list, copied whole into every
// connection and worker thread. Text fields are UTF-16, NUL-terminated
// within their width.
#pragma once

#include <QString>

#include <cstdint>
#include <cstring>

struct DeviceRecord {
    char16_t Section[16];
    char16_t Host[64];
    int32_t HttpPort;
    char16_t Name[64];
    char16_t Login[32];
    char16_t Password[32];
    char16_t Comment[256];
    char16_t BackupDir[256];
    uint32_t Flags;

    static constexpr uint32_t FlagDisabled = 1u << 0;
    static constexpr uint32_t FlagDirectConnection = 1u << 1;

    DeviceRecord() { std::memset(this, 0, sizeof *this); }
};

// Copies text into a fixed field, cut so that the NUL always fits and a
// surrogate pair is never split.
template <size_t N>
void SetField(char16_t (&field)[N], const QString& text) {
    std::memset(field, 0, sizeof field);
    qsizetype n = std::min<qsizetype>(text.size(), N - 1);
    if (n > 0 && n < text.size() && text.at(n - 1).isHighSurrogate()) --n;
    for (qsizetype i = 0; i < n; ++i) field[i] = text.at(i).unicode();
}

template <size_t N>
QString FieldText(const char16_t (&field)[N]) {
    size_t n = 0;
    while (n < N && field[n]) ++n;
    return QString::fromUtf16(field, static_cast<qsizetype>(n));
}
