// The alias editor's text and the alias file's bytes.
#include "config/alias_file.h"

#include "config/text_rules.h"

#include <QHash>

namespace ostrel::config {

namespace {

// What the editor shows for a line of the device's: nothing in it may start
// a new line of the editor (CR, the line and paragraph separators, the
// frame marks a text document breaks at), and NUL is no character to show.
QString ShownLine(const QByteArray& bytes) {
    QString s = QString::fromUtf8(bytes);
    s.remove(QChar(u'\0'));
    for (QChar& c : s)
        if (c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) ||
            c == QChar(0xFDD1))
            c = u' ';
    return s;
}

// The bytes of each editor line, followed by CR LF: the device's own for a
// line that reads as one of its lines shows, else the operator's text cut
// to `limit` bytes (0: whole).
QByteArray Lines(const QStringList& editorLines, const QList<AliasLine>& loaded, int limit) {
    QHash<QString, QByteArray> device;
    for (const AliasLine& l : loaded)
        if (!device.contains(l.Shown)) device.insert(l.Shown, l.Bytes);
    QByteArray out;
    for (const QString& line : editorLines) {
        // A line from elsewhere than EditorLines may still hold a break.
        for (const QString& part : line.split(u'\n')) {
            const auto it = device.constFind(part);
            if (it != device.constEnd()) {
                out += *it + "\r\n";
                continue;
            }
            const QString clean = LineBreaksAsBlanks(part);
            out += (limit > 0 ? CutUtf8(clean, limit) : clean).toUtf8() + "\r\n";
        }
    }
    return out;
}

}  // namespace

QList<AliasLine> AliasLines(const QByteArray& aliasText) {
    QList<AliasLine> out;
    qsizetype at = 0;
    while (at < aliasText.size()) {
        qsizetype end = aliasText.indexOf('\n', at);
        const qsizetype next = end < 0 ? aliasText.size() : end + 1;
        if (end < 0) end = aliasText.size();
        if (end > at && aliasText[end - 1] == '\r' && end < aliasText.size()) --end;  // CR LF
        const QByteArray bytes = aliasText.mid(at, end - at);
        out.append({bytes, ShownLine(bytes)});
        at = next;
    }
    return out;
}

QString AliasEditorText(const QList<AliasLine>& lines) {
    QStringList shown;
    for (const AliasLine& l : lines) shown << l.Shown;
    return shown.join(u'\n');
}

QStringList EditorLines(const QString& plainText) { return plainText.split(u'\n'); }

QByteArray AliasFileBytes(const QStringList& editorLines, const QList<AliasLine>& loaded) {
    return Lines(editorLines, loaded, kAliasLineLimit);
}

QByteArray AliasTextAfterApply(const QStringList& editorLines, const QList<AliasLine>& loaded) {
    return Lines(editorLines, loaded, 0);
}

}  // namespace ostrel::config
