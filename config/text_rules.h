// How a text value goes into and comes out of one INI line of a device file.
// Byte limits are limits on the UTF-8 bytes and a cut never splits a
// character; CR, LF and NUL never reach a line from the page, so one value
// can never become several keys. A line break is a blank between two words
// there, so a break pasted into a one-line editor never glues them.
#pragma once

#include <QByteArray>
#include <QString>

namespace ostrel::config {

// The longest start of `text` whose UTF-8 takes at most maxBytes bytes.
QString CutUtf8(const QString& text, int maxBytes);

// Each line break (CR LF, CR or LF) made one blank; NUL taken out.
QString LineBreaksAsBlanks(QString text);

// A value as the parser keeps it: line breaks as blanks, without NUL,
// without blanks at its ends (nor byte-order marks at its start), cut to
// `limit` bytes (0: not cut), and again without blanks at its end, so that
// writing it and reading it back gives it unchanged.
QString ValueAsRead(const QString& text, int limit);

// The bytes written after "key=": the text made as the parser would keep it
// (with `writeLimit`), then put in one more pair of double quotes when it is
// itself enclosed in a pair of quotes, which the reader strips.
QByteArray ValueBytes(const QString& text, int writeLimit);

}  // namespace ostrel::config
