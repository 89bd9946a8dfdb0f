// Decoding of device text files for the viewer and the update log.
#include "app/state/viewer_text.h"

#include <gtest/gtest.h>

using namespace ostrel;

namespace {

// B builds a byte array from ints, so bytes above 0x7F and NULs can be written without escapes;
// char(b) keeps the low byte.
QByteArray B(std::initializer_list<int> bytes) {
    QByteArray out;
    for (int b : bytes) out.append(char(b));
    return out;
}

QString U(const char16_t* s) { return QString::fromUtf16(s); }

}  // namespace

TEST(ViewerText, DecodingTable) {
    struct Case {
        const char* what;
        QByteArray bytes;
        QString text;
    };
    // A BOM picks the encoding and is dropped. Without a BOM, valid UTF-8 decodes, and each
    // invalid byte falls back to Latin-1 on its own while later valid sequences still decode, as
    // "valid after invalid" shows. An odd trailing UTF-16 byte becomes U+FFFD.
    const std::vector<Case> cases = {
        {"plain ASCII", "abc\r\n", U(u"abc\r\n")},
        {"UTF-8 without BOM", QByteArray("Радио Юг"), U(u"Радио Юг")},
        {"UTF-8 BOM is dropped", B({0xEF, 0xBB, 0xBF, 'h', 0xC3, 0xA9}), U(u"h\u00e9")},
        {"UTF-16 LE BOM", B({0xFF, 0xFE, 'h', 0, 0x3E, 0x04}), U(u"h\u043e")},
        {"UTF-16 BE BOM", B({0xFE, 0xFF, 0, 'h', 0x04, 0x3E}), U(u"h\u043e")},
        {"UTF-16 surrogate pair", B({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), U(u"\U0001F600")},
        {"UTF-16 odd last byte", B({0xFF, 0xFE, 'a', 0, 'b'}), U(u"a\uFFFD")},
        {"BOM only", B({0xEF, 0xBB, 0xBF}), QString()},
        {"empty", QByteArray(), QString()},
        {"four-byte UTF-8", B({0xF0, 0x9F, 0x98, 0x80}), U(u"\U0001F600")},
        // Bytes that are not UTF-8 stay visible as Latin-1.
        {"Windows-1251 text", B({0xCF, 0xF0, 0xE8}), U(u"\u00cf\u00f0\u00e8")},
        {"stray continuation", B({'a', 0x80, 'b'}), U(u"a\u0080b")},
        {"overlong slash", B({0xC0, 0xAF}), U(u"\u00c0\u00af")},
        {"overlong three bytes", B({0xE0, 0x80, 0xAF}), U(u"\u00e0\u0080\u00af")},
        {"surrogate encoded", B({0xED, 0xA0, 0x80}), U(u"\u00ed\u00a0\u0080")},
        {"beyond U+10FFFF", B({0xF4, 0x90, 0x80, 0x80}), U(u"\u00f4\u0090\u0080\u0080")},
        {"cut sequence at the end", B({'x', 0xD0}), U(u"x\u00d0")},
        {"cut sequence before ASCII", B({0xE2, 0x82, 'z'}), U(u"\u00e2\u0082z")},
        {"valid after invalid", B({0xFF, 0xD0, 0x96}), U(u"\u00ff\u0416")},
        {"NUL kept", B({'a', 0, 'b'}), QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeFileText(c.bytes), c.text) << c.what;
    }
}

TEST(ViewerText, LineEnds) {
    // CRLF, lone CR and lone LF all become LF. "\r\n\r\n" gives two LFs, not three, so each CRLF
    // is taken as one line end.
    EXPECT_EQ(NormalizeLineEnds(QStringLiteral("a\r\nb\rc\nd\r\n\r\n")), QStringLiteral("a\nb\nc\nd\n\n"));
}
