// The frequency alias file "~/SYS/ALIAS.INI" as the "Aliases" sub-page edits
// it: the editor shows the alias text the device last sent, and Apply uploads
// the editor's lines as the new file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ostrel::config {

inline constexpr char kAliasFileName[] = "~/SYS/ALIAS.INI";

// Bytes a line of the uploaded file keeps, before its CR LF.
inline constexpr int kAliasLineLimit = 255;

// The lines of the alias text (UTF-8 as the device sent it): split at CR LF,
// LF or CR; a line break at the very end adds no line.
QStringList AliasLines(const QByteArray& aliasText);
// The same lines as the editor's plain text (joined with "\n").
QString AliasEditorText(const QByteArray& aliasText);

// The editor's lines from its plain text: one per "\n" (an editor of one
// empty line has one line).
QStringList EditorLines(const QString& plainText);

// The file Apply uploads: each line as UTF-8 without CR and NUL, cut to
// kAliasLineLimit bytes on a character boundary, followed by CR LF. An empty
// line is CR LF alone.
QByteArray AliasFileBytes(const QStringList& lines);

// The alias text kept for the editor after Apply: every line whole, each
// followed by CR LF, so that the sub-page shows the edited text again.
QByteArray AliasTextAfterApply(const QStringList& lines);

}  // namespace ostrel::config
