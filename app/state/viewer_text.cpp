/*
 * Turns file bytes into display text. DecodeFileText strips a byte-order mark and picks UTF-16 or
 * UTF-8. UTF-8 is decoded one sequence at a time by ValidSequence, and any byte that starts no
 * valid sequence becomes its Latin-1 character, so no byte is lost. NormalizeLineEnds and
 * ReadWholeFile stand apart from the decoding.
 */
#include "app/state/viewer_text.h"

#include <QFile>

namespace ostrel {

namespace {

// Continuation bytes have the bit pattern 10xxxxxx.
bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at p (n bytes left) and its code point;
// 0 when the byte at p does not start one.
int ValidSequence(const uint8_t* p, qsizetype n, char32_t& cp) {
    const uint8_t b = p[0];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    int len = 0;
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // Lead bytes 0x80-0xC1 and 0xF5-0xFF fall to the else branch and start no sequence. For three-
    // and four-byte leads, lo and hi narrow the second byte.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;  // no overlong forms
        if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off at the end of the data is refused, so its bytes each fall back to
    // Latin-1.
    if (n < len) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    // Each continuation adds six bits. For E2 82 AC, cp goes 0x2, then 0x82, then 0x20AC.
    for (int i = 1; i < len; ++i) {
        if (!IsContinuation(p[i])) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    return len;
}

QString DecodeUtf16(QByteArrayView bytes, bool bigEndian) {
    QString out;
    const qsizetype units = bytes.size() / 2;
    out.reserve(units + 1);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    for (qsizetype i = 0; i < units; ++i) {
        const uint8_t a = p[2 * i], b = p[2 * i + 1];
        // Each byte pair becomes one UTF-16 code unit as it stands, so surrogate pairs pass
        // through as two units.
        out.append(QChar(char16_t(bigEndian ? (a << 8) | b : (b << 8) | a)));
    }
    if (bytes.size() % 2) out.append(QChar::ReplacementCharacter);
    return out;
}

}  // namespace

QString DecodeUtf8OrLatin1(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        char32_t cp = 0;
        const int len = ValidSequence(p + i, n - i, cp);
        // A Latin-1 byte's value is its code point, so a lone 0xE9 shows as é. Only one byte is
        // consumed here, and decoding resumes at the next byte.
        if (len == 0) {
            out.append(QChar(char16_t(p[i])));  // Latin-1
            ++i;
            continue;
        }
        // Code points above U+FFFF need two UTF-16 units.
        if (cp >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(QChar(char16_t(cp)));
        }
        i += len;
    }
    return out;
}

QString DecodeFileText(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    if (bytes.size() >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return DecodeUtf8OrLatin1(bytes.sliced(3));
    if (bytes.size() >= 2 && p[0] == 0xFF && p[1] == 0xFE) return DecodeUtf16(bytes.sliced(2), false);
    if (bytes.size() >= 2 && p[0] == 0xFE && p[1] == 0xFF) return DecodeUtf16(bytes.sliced(2), true);
    return DecodeUtf8OrLatin1(bytes);
}

QString NormalizeLineEnds(const QString& text) {
    QString out = text;
    // CR LF has to be replaced before a lone CR, or each CR LF would turn into two LFs.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

bool ReadWholeFile(const QString& path, QByteArray* bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    *bytes = file.readAll();
    // readAll gives no failure signal of its own, so the file's error state tells whether the
    // whole file was read.
    return file.error() == QFileDevice::NoError;
}

}  // namespace ostrel
