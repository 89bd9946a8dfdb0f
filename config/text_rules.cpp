// Text values of device INI files: cuts, clean-up and quoting.
#include "config/text_rules.h"

namespace ostrel::config {

namespace {

// The blanks the profile reader trims from a value.
bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\r'; }

// A byte-order mark opening a value is dropped when the value is decoded, so
// it counts as a blank there.
QString Trimmed(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && (IsBlank(s[b]) || s[b] == QChar(0xFEFF))) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.mid(b, e - b);
}

QString TrimmedEnd(const QString& s) {
    qsizetype e = s.size();
    while (e > 0 && IsBlank(s[e - 1])) --e;
    return e == s.size() ? s : s.left(e);
}

}  // namespace

QString CutUtf8(const QString& text, int maxBytes) {
    // Counted without encoding while every character is whole: the longest
    // start that fits. (Decoding drops a byte-order mark that opens the
    // text; the long way below keeps that.)
    qsizetype bytes = 0;
    bool whole = !text.startsWith(QChar(0xFEFF));
    for (qsizetype i = 0; i < text.size() && whole; ++i) {
        const char16_t c = text[i].unicode();
        int n = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            n = 4;
        else if (QChar::isSurrogate(c))
            whole = false;  // a lone half: encoded as a replacement character below
        if (!whole) break;
        if (bytes + n > maxBytes) return text.left(i);
        bytes += n;
        if (n == 4) ++i;
    }
    if (whole) return text;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= maxBytes) return QString::fromUtf8(utf8);
    qsizetype n = maxBytes < 0 ? 0 : maxBytes;
    // toUtf8 gives whole characters, so stepping back over continuation
    // bytes always ends on the first byte of one.
    while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
    return QString::fromUtf8(utf8.constData(), n);
}

QString LineBreaksAsBlanks(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    text.remove(QChar(u'\0'));
    return text;
}

QString ValueAsRead(const QString& text, int limit) {
    QString s = Trimmed(LineBreaksAsBlanks(text));
    if (limit > 0) s = TrimmedEnd(CutUtf8(s, limit));
    return s;
}

QByteArray ValueBytes(const QString& text, int writeLimit) {
    QByteArray b = ValueAsRead(text, writeLimit).toUtf8();
    if (b.size() >= 2 && (b[0] == '"' || b[0] == '\'') && b.back() == b[0]) b = '"' + b + '"';
    return b;
}

}  // namespace ostrel::config
