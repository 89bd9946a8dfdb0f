// The alias editor's text and the alias file's bytes.
#include "config/alias_file.h"

#include "config/text_rules.h"

namespace ostrel::config {

namespace {

QString WithoutCrNul(QString s) {
    s.removeIf([](QChar c) { return c == u'\r' || c == u'\0'; });
    return s;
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

QByteArray AliasFileBytes(const QStringList& lines) {
    QByteArray out;
    for (const QString& line : lines) {
        // A line from elsewhere than EditorLines may still hold a break.
        for (const QString& part : line.split(u'\n'))
            out += CutUtf8(WithoutCrNul(part), kAliasLineLimit).toUtf8() + "\r\n";
    }
    return out;
}

QByteArray AliasTextAfterApply(const QStringList& lines) {
    QByteArray out;
    for (const QString& line : lines)
        for (const QString& part : line.split(u'\n')) out += WithoutCrNul(part).toUtf8() + "\r\n";
    return out;
}

}  // namespace ostrel::config
