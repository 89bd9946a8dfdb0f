// Text of a device file for display, and the bytes of a local file.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace ostrel {

// A leading byte-order mark selects UTF-8 (EF BB BF), UTF-16 LE (FF FE) or
// UTF-16 BE (FE FF) and is not shown; text without one is UTF-8. Bytes that
// are not valid UTF-8 show as their Latin-1 characters, so nothing is
// dropped; an odd last byte of UTF-16 text shows as U+FFFD.
QString DecodeFileText(QByteArrayView bytes);

// UTF-8 with every byte that is not part of a valid sequence (stray
// continuation bytes, overlong forms, surrogates, beyond U+10FFFF, cut
// sequences) taken as its Latin-1 character.
QString DecodeUtf8OrLatin1(QByteArrayView bytes);

// Line ends of a text for a plain-text editor: CR LF and a lone CR become LF.
QString NormalizeLineEnds(const QString& text);

// The whole of a local file; false when it cannot be opened or read through.
bool ReadWholeFile(const QString& path, QByteArray* bytes);

}  // namespace ostrel
