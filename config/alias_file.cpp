// The alias editor's text and the alias file's bytes.
#include "config/alias_file.h"

#include "config/text_rules.h"

namespace ostrel::config {

namespace {

// Every line, each part of it (a line from elsewhere than EditorLines may
// still hold a break) without CR and NUL, cut to `limit` bytes (0: whole),
// followed by CR LF.
QByteArray Lines(const QStringList& lines, int limit) {
    QByteArray out;
    for (const QString& line : lines) {
        for (const QString& part : line.split(u'\n')) {
            const QString clean = WithoutLineBreaks(part);
            out += (limit > 0 ? CutUtf8(clean, limit) : clean).toUtf8() + "\r\n";
        }
    }
    return out;
}

}  // namespace

QStringList AliasLines(const QByteArray& aliasText) {
    QString text = QString::fromUtf8(aliasText);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    if (text.isEmpty()) return {};
    if (text.endsWith(u'\n')) text.chop(1);
    return text.split(u'\n');
}

QString AliasEditorText(const QByteArray& aliasText) { return AliasLines(aliasText).join(u'\n'); }

QStringList EditorLines(const QString& plainText) { return plainText.split(u'\n'); }

QByteArray AliasFileBytes(const QStringList& lines) { return Lines(lines, kAliasLineLimit); }

QByteArray AliasTextAfterApply(const QStringList& lines) { return Lines(lines, 0); }

}  // namespace ostrel::config
