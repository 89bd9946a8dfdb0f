// Shared body of the configuration file fuzz targets: a device file of
// fuzzed bytes is loaded, written back untouched and loaded again (the same
// values, and a second Apply writes the same bytes), then written after
// fuzzed edits (no edit adds a key or a section; each edited text reads back
// as the writer's rules say).
#pragma once

#include "fuzz_qt.h"
#include "fuzz_support.h"

#include "config/config_values.h"
#include "config/key_table.h"
#include "config/table_codec.h"
#include "config/text_rules.h"
#include "platform/profile.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

namespace fuzz {

using namespace ostrel::config;

inline bool NameIn(const QString& name, const QStringList& names) {
    for (const QString& n : names)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Sections of `file` with the name `section`, any letter case: all their key names.
inline QStringList KeysOfEvery(const ostrel::profile::IniView& file, const QString& section) {
    QStringList keys;
    int current = -1;
    for (const auto& ln : file.Lines()) {
        if (ln.kind == ostrel::profile::IniView::TextLine::Header)
            current = ln.name.compare(section, Qt::CaseInsensitive) == 0 ? ln.section : -1;
        else if (ln.kind == ostrel::profile::IniView::TextLine::Key && current >= 0 && ln.section == current)
            keys << ln.name;
    }
    return keys;
}

inline bool TableKey(const FileTable& t, const QString& section, const QString& key) {
    for (const KeySpec& k : t.Keys) {
        if (section.compare(QLatin1String(k.Section), Qt::CaseInsensitive) != 0) continue;
        if (k.Form == KeyForm::Timetable ? IsTimetableKey(key)
                                         : key.compare(QLatin1String(k.Key), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// File: Read(bytes, installed) -> a loaded file with File and Values;
// Write(view, values, installed) -> bytes; Table(installed) -> the file's
// table. `installed`: whether the installation's defaults file gave the
// passwords' defaults (without it they are empty).
template <typename File>
void FuzzConfigFile(Input& in) {
    const uint8_t head = in.U8();
    const uint8_t edits = head % 9;
    const bool installed = (head / 9) % 2 == 0;
    const QByteArray text = Raw(in.LongString(16384));
    const auto first = File::Read(text, installed);
    const FileTable& table = File::Table(installed);

    const QByteArray written = File::Write(first.File, first.Values, installed);
    const auto second = File::Read(written, installed);
    FUZZ_CHECK(second.Values == first.Values);
    FUZZ_CHECK(File::Write(second.File, second.Values, installed) == written);

    ConfigValues edited = first.Values;
    const QStringList names = edited.Names();
    for (int i = 0; i < edits && !in.Empty(); ++i) {
        const QString name = names[in.U8() % names.size()];
        const QString value = QString::fromUtf8(Raw(in.ShortString()));
        switch (edited.Find(name)->Kind) {
            case ControlKind::Text: edited.SetText(name, value); break;
            case ControlKind::Check: edited.SetChecked(name, in.Bool()); break;
            case ControlKind::Combo: edited.SetIndex(name, int(int8_t(in.U8()))); break;
            case ControlKind::Spin: edited.SetNumber(name, int(int16_t(in.U16()))); break;
            case ControlKind::Lines: edited.SetLines(name, value.split(u'\n')); break;
        }
    }
    const QByteArray out = File::Write(first.File, edited, installed);
    const auto third = File::Read(out, installed);

    // Only the table's sections and those the device had.
    QStringList sections;
    for (const SectionLayout& s : table.Sections) sections << QString::fromLatin1(s.Name);
    for (const QString& s : third.File.SectionNames())
        FUZZ_CHECK(NameIn(s, sections) || NameIn(s, first.File.SectionNames()));
    // In the table's sections, only the table's keys and those the device had there.
    for (const QString& s : sections) {
        QSet<QString> had;
        for (const QString& k : KeysOfEvery(first.File, s)) had.insert(k.toCaseFolded());
        for (const QString& k : KeysOfEvery(third.File, s))
            FUZZ_CHECK(TableKey(table, s, k) || had.contains(k.toCaseFolded()));
    }

    // Each edited text reads back as written: cut to the writer's limit, then
    // to the reader's.
    for (const KeySpec& k : table.Keys) {
        if (k.Form != KeyForm::Text) continue;
        const QString control = QString::fromLatin1(k.Control);
        const QString typed = edited.Text(control);
        if (typed == first.Values.Text(control)) continue;  // untouched: written as loaded
        FUZZ_CHECK(third.Values.Text(control) == ValueAsRead(ValueAsRead(typed, k.WriteLimit), k.Limit));
    }
}

}  // namespace fuzz
