// The frequency alias file "~/SYS/ALIAS.INI" as the "Aliases" sub-page edits
// it: the editor shows the alias text the device last sent, and Apply uploads
// the editor's lines as the new file. A line the operator left as it was
// goes back as the device sent it, byte for byte.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace ostrel::config {

inline constexpr char kAliasFileName[] = "~/SYS/ALIAS.INI";

// Bytes a line of the uploaded file keeps, before its CR LF, when the
// operator wrote it.
inline constexpr int kAliasLineLimit = 255;

// One line of the device's alias text: its bytes as sent (without the line
// break), and the text the editor shows for it. A line breaks at LF or CR LF
// only; a CR inside it, or any other character the editor would break a line
// at, shows as a blank, and a NUL shows as nothing, so one line of the
// device's is one line of the editor's.
struct AliasLine {
    QByteArray Bytes;
    QString Shown;

    bool operator==(const AliasLine&) const = default;
};

// The lines of the alias text (UTF-8 as the device sent it); a line break at
// the very end adds no line.
QList<AliasLine> AliasLines(const QByteArray& aliasText);
// The editor's plain text: the lines as shown, joined with "\n".
QString AliasEditorText(const QList<AliasLine>& lines);

// The editor's lines from its plain text: one per "\n" (an editor of one
// empty line has one line).
QStringList EditorLines(const QString& plainText);

// The file Apply uploads. A line that reads as a line of `loaded` shows is
// that line's bytes; any other is the operator's: UTF-8, line breaks as
// blanks, without NUL, cut to kAliasLineLimit bytes on a character boundary.
// Each is followed by CR LF; an empty line is CR LF alone.
QByteArray AliasFileBytes(const QStringList& editorLines, const QList<AliasLine>& loaded);

// The alias text kept for the editor after Apply: the same lines, the
// operator's uncut, so that the sub-page shows the edited text again.
QByteArray AliasTextAfterApply(const QStringList& editorLines, const QList<AliasLine>& loaded);

}  // namespace ostrel::config
