// Helpers of the configuration file tests: a control value in one short
// text, a written key's value, and CR LF text from readable literals.
#pragma once

#include "config/config_values.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <string>

namespace ostrel::config::test {

// "text", "[x]"/"[ ]" for a check box, "#2" for a combo, "=16" for a spin
// ("=100 as 150" where it shows what it cannot hold), "a|b" for lines;
// "(off)" is appended for a disabled control.
inline std::string Show(const ControlValue* v) {
    if (!v) return "<no control>";
    QString s;
    switch (v->Kind) {
        case ControlKind::Text: s = v->Text; break;
        case ControlKind::Check: s = v->Checked ? "[x]" : "[ ]"; break;
        case ControlKind::Combo: s = QStringLiteral("#%1").arg(v->Index); break;
        case ControlKind::Spin:
            s = QStringLiteral("=%1").arg(v->Number);
            if (!v->ShownAs.isEmpty()) s += " as " + v->ShownAs;
            break;
        case ControlKind::Lines: s = v->Lines.join(u'|'); break;
    }
    if (!v->Enabled) s += "(off)";
    return s.toStdString();
}

// The item a combo selects, as it reads; "<none>" without one.
inline std::string Item(const ControlValue* v) {
    if (!v || v->Index < 0 || v->Index >= v->Items.size()) return "<none>";
    return v->Items[v->Index].toStdString();
}

inline QByteArray Crlf(const char* text) {
    QByteArray b(text);
    b.replace("\n", "\r\n");
    return b;
}

// `file` ("\n" lines of sections and keys) with its sections and the keys of
// each in reverse order, as CR LF text: an order of the device's own.
inline QByteArray Backwards(const QByteArray& file) {
    QList<QList<QByteArray>> sections;  // header, then keys backwards
    for (const QByteArray& line : file.split('\n')) {
        if (line.startsWith('['))
            sections.prepend({line});
        else if (!line.isEmpty() && !sections.isEmpty())
            sections.front().insert(1, line);
    }
    QByteArray out;
    for (const QList<QByteArray>& s : sections) out += s.join('\n') + '\n';
    return Crlf(out.constData());
}

// The value written for `key` in the first "[section]" of `file`, byte for
// byte; "<missing>" when there is none.
inline QByteArray WrittenValue(const QByteArray& file, const QByteArray& section, const QByteArray& key) {
    bool in = false;
    for (const QByteArray& line : file.split('\n')) {
        QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        if (l.startsWith('[')) {
            if (in) break;
            in = l == "[" + section + "]";
            continue;
        }
        if (in && l.startsWith(key + "=")) return l.mid(key.size() + 1);
    }
    return "<missing>";
}

inline int Count(const QByteArray& hay, const QByteArray& needle) {
    int n = 0;
    for (qsizetype at = hay.indexOf(needle); at >= 0; at = hay.indexOf(needle, at + 1)) ++n;
    return n;
}

}  // namespace ostrel::config::test
