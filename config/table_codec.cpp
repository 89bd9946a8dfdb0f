// The table-driven parser and writer of the device configuration files.
#include "config/table_codec.h"

#include "config/text_rules.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace ostrel::config {

namespace {

using profile::IniView;
using Line = IniView::TextLine;

constexpr char kMark[] = "\xEF\xBB\xBF";  // UTF-8 byte-order mark


// Names that match ignoring case have as many UTF-16 units, and most are
// spelt alike: the cheap tests first.
bool SameName(const QString& a, const QString& b) {
    return a.size() == b.size() && (a == b || a.compare(b, Qt::CaseInsensitive) == 0);
}
bool SameName(const QString& a, const char* b) {
    const QLatin1String latin(b);
    return a.size() == latin.size() && (a == latin || a.compare(latin, Qt::CaseInsensitive) == 0);
}

bool Present(const IniView& f, const KeySpec& k) { return f.StoredValue(k.SectionName, k.KeyName, nullptr); }

// A missing key gives the default; one that is there, even empty, its
// leading integer.
int ReadInt(const IniView& f, const KeySpec& k) { return f.GetInt(k.SectionName, k.KeyName, k.IntDefault); }

// The value decoded, quotes off, uncut; nothing when the key is missing.
std::optional<QString> WholeText(const IniView& f, const KeySpec& k) {
    return f.WholeString(k.SectionName, k.KeyName);
}

QString ReadText(const IniView& f, const KeySpec& k) {
    return ValueAsRead(WholeText(f, k).value_or(k.Default), k.Limit);
}

// The timetable: the numbered keys of the first section of that name, each
// first of its number, up to the first number missing.
QStringList ReadTimetable(const IniView& f, const KeySpec& k) {
    int section = -1;
    QHash<QString, QByteArray> values;
    for (const Line& ln : f.Lines()) {
        if (ln.kind == Line::Header) {
            if (section < 0 && SameName(ln.name, k.SectionName)) section = ln.section;
            continue;
        }
        if (section < 0 || ln.section != section || ln.kind != Line::Key || !IsTimetableKey(ln.name)) continue;
        if (!values.contains(ln.name)) values.insert(ln.name, ln.value);
    }
    // The device's timetable ends at the first key missing or empty.
    QStringList lines;
    for (int i = 0;; ++i) {
        const auto it = values.constFind(QString::number(i));
        if (it == values.constEnd()) break;
        const QString line = ValueAsRead(QString::fromUtf8(*it), k.Limit);
        if (line.isEmpty()) break;
        lines << line;
    }
    return lines;
}

QStringList Items(const KeySpec& k) {
    if (k.Captions.empty()) return k.Words;
    QStringList items;
    for (const TextTwin& t : k.Captions) items << t.Pick();
    return items;
}

// The item a value outside a combo's list is shown as: the value itself,
// in quotes where the other items are captions rather than the words.
QString OutsideItem(const KeySpec& k, const QString& value) {
    static constexpr TextTwin kQuoted{"\"%1\"", "«%1»"};
    return k.Captions.empty() ? value : kQuoted.Pick().arg(value);
}

// A period in minutes as hours: "2", or "1:30" between two whole hours.
QString HoursText(int minutes) {
    if (minutes % 60 == 0) return QString::number(minutes / 60);
    const QString sign = minutes < 0 ? QStringLiteral("-") : QString();
    const qint64 m = qAbs(qint64(minutes));
    return sign + QStringLiteral("%1:%2").arg(m / 60).arg(m % 60, 2, 10, QLatin1Char('0'));
}

// Editor lines: a multi-line value may hold line breaks inside an entry.
QStringList SplitLines(const QStringList& entries) {
    QStringList out;
    for (const QString& e : entries) out << e.split(u'\n');
    return out;
}

QString JoinedLines(const QStringList& lines) {
    QStringList parts;
    for (const QString& l : SplitLines(lines)) {
        const QString p = ValueAsRead(l, 0);
        if (!p.isEmpty()) parts << p;
    }
    return parts.join(u',');
}

// The key names of one section of the table, case folded as the reader
// compares them.
struct SectionKeys {
    QSet<QString> names;
    bool timetable = false;

    bool Known(const QString& key) const {
        return names.contains(key.toCaseFolded()) || (timetable && IsTimetableKey(key));
    }
};

class Writer {
public:
    Writer(const FileTable& t, const IniView& loaded, const ConfigValues& controls)
        : t_(t), loaded_(loaded), controls_(controls), base_(ReadTable(t, loaded)) {}

    QByteArray Write() {
        out_.reserve(loaded_.Text().size() + 8192);  // the file as loaded, and the keys it may lack
        Sort();
        for (const QByteArray& b : preamble_) Put(b);
        for (size_t s = 0; s < t_.Sections.size(); ++s) {
            const qsizetype header = out_.size();
            Put("[" + QByteArray(t_.Sections[s].Name) + "]");
            const qsizetype body = out_.size();
            for (const KeySpec& k : t_.Keys)
                if (k.SectionIndex == int(s)) WriteKey(k);
            for (const QByteArray& b : extras_[s]) Put(b);
            // A section the device's file lacks comes only with a key the
            // operator gave it.
            if (!inFile_[s] && out_.size() == body) {
                out_.truncate(header);
                continue;
            }
            if (t_.Sections[s].EmptyLineAfter) Put("");
        }
        for (const QByteArray& b : unknown_) Put(b);
        // No byte-order mark opens the file: the reader drops them from the
        // first line's kept bytes, so a mark written here would be gone at
        // the next Apply and that one's bytes would differ.
        while (out_.startsWith(kMark)) out_.remove(0, 3);
        return out_;
    }

private:
    // Sorts the loaded lines: before the first section, in a known section
    // (every repeat of its name counts), or in a section not known.
    void Sort() {
        extras_.assign(t_.Sections.size(), {});
        inFile_.assign(t_.Sections.size(), false);
        std::vector<SectionKeys> keys(t_.Sections.size());
        for (size_t s = 0; s < t_.Sections.size(); ++s)
            for (const KeySpec& k : t_.Keys) {
                if (k.SectionIndex != int(s)) continue;
                if (k.Form == KeyForm::Timetable)
                    keys[s].timetable = true;
                else
                    keys[s].names.insert(k.KeyName.toCaseFolded());
            }
        std::vector<int> known{-1};  // by section number: index into t_.Sections, or -1
        for (const Line& ln : loaded_.Lines()) {
            if (ln.kind == Line::Header) {
                int index = -1;
                for (size_t s = 0; s < t_.Sections.size() && index < 0; ++s)
                    if (SameName(ln.name, t_.Sections[s].Name)) index = int(s);
                known.push_back(index);
                if (index >= 0) inFile_[size_t(index)] = true;
            }
            if (ln.section == 0) {
                if (ln.kind != Line::Blank) preamble_.push_back(ln.bytes);
                continue;
            }
            const int s = known[size_t(ln.section)];
            if (s < 0) {
                unknown_.push_back(ln.bytes);
                continue;
            }
            if (ln.kind == Line::Header || ln.kind == Line::Blank) continue;
            if (ln.kind == Line::Key && keys[size_t(s)].Known(ln.name)) continue;
            extras_[size_t(s)].push_back(ln.bytes);
        }
    }

    // The control's value; a control that is not given, or is given as
    // another kind, writes what the parser read.
    const ControlValue& Value(const QString& control) const {
        const ControlValue* b = base_.Find(control);
        const ControlValue* v = controls_.Find(control);
        return v && v->Kind == b->Kind ? *v : *b;
    }

    // Whether the control holds what the parser read.
    bool Untouched(const QString& control) const { return SameHeldValue(Value(control), *base_.Find(control)); }

    bool Untouched(const KeySpec& k) const {
        if (k.Form != KeyForm::FileList) return Untouched(k.ControlName);
        for (const FileListBox& box : k.Boxes)
            if (!Untouched(box.ControlName)) return false;
        return true;
    }

    // The value as the file held it (trimmed, quotes kept), when the file
    // held the key. A CR or NUL inside it stays: the line is the device's
    // own, and what it reads there is for it to say.
    bool Stored(const QString& section, const QString& key, QByteArray* bytes) const {
        return loaded_.StoredValue(section, key, bytes);
    }

    void Put(const QByteArray& line) {
        out_ += line;
        out_ += "\r\n";
    }
    void Put(const char* key, const QByteArray& value) {
        out_ += key;
        out_ += '=';
        Put(value);
    }

    static QByteArray Word(const KeySpec& k, int index) {
        if (index >= 0 && index < k.Words.size()) return k.Words[index].toUtf8();
        return k.NoneWrites >= 0 ? k.Words[k.NoneWrites].toUtf8() : QByteArray();
    }

    // A value the operator did not change goes back as the file held it,
    // whatever the page made of it (cut to a read limit, outside a combo's
    // list, rounded to hours, kept within a spin range), and a key the file
    // lacked stays out; only a changed value is written in the page's form.
    void WriteKey(const KeySpec& k) {
        if (k.Form == KeyForm::Timetable) {
            WriteTimetable(k);
            return;
        }
        if (Untouched(k)) {
            QByteArray stored;
            if (Stored(k.SectionName, k.KeyName, &stored)) Put(k.Key, stored);
            return;
        }
        switch (k.Form) {
            case KeyForm::Text: {
                const QString& text = Value(k.ControlName).Text;
                // A password neither the file nor the installation gives
                // stays out rather than go in empty.
                if (k.OmitEmptyDefault && k.Default.isEmpty() && ValueAsRead(text, 0).isEmpty() &&
                    !Present(loaded_, k))
                    return;
                Put(k.Key, ValueBytes(text, k.WriteLimit));
                break;
            }
            case KeyForm::IntText:
                Put(k.Key, ValueBytes(Value(k.ControlName).Text, 0));
                break;
            case KeyForm::Flag:
            case KeyForm::Unread:
                Put(k.Key, Value(k.ControlName).Checked ? "1" : "0");
                break;
            case KeyForm::Spin:
                Put(k.Key, QByteArray::number(std::clamp(Value(k.ControlName).Number, k.Minimum, k.Maximum)));
                break;
            case KeyForm::Hours:
                Put(k.Key, QByteArray::number(std::clamp(Value(k.ControlName).Number, k.Minimum, k.Maximum) * 60));
                break;
            case KeyForm::Choice:
            case KeyForm::IntChoice:
                Put(k.Key, Word(k, Value(k.ControlName).Index));
                break;
            case KeyForm::FileList: {
                QByteArray list;
                for (const FileListBox& box : k.Boxes) {
                    if (!Value(box.ControlName).Checked) continue;
                    if (!list.isEmpty()) list += ',';
                    list += box.Word;
                }
                Put(k.Key, list);
                break;
            }
            case KeyForm::JoinedLines:
                Put(k.Key, ValueBytes(JoinedLines(Value(k.ControlName).Lines), k.WriteLimit));
                break;
            case KeyForm::Timetable:
                break;
        }
    }

    // Untouched, the numbered keys stay as the file held them, those after
    // the end the device reads included (none when it had none). Edited, the
    // lines are keys 0 to n-1 and key n ends them empty; what stood after
    // the old end goes.
    void WriteTimetable(const KeySpec& k) {
        if (Untouched(k.ControlName)) {
            int first = -1;
            QSet<QString> done;
            for (const Line& ln : loaded_.Lines()) {
                if (ln.kind == Line::Header && first < 0 && SameName(ln.name, k.SectionName)) first = ln.section;
                if (first < 0 || ln.section != first || ln.kind != Line::Key || !IsTimetableKey(ln.name) ||
                    done.contains(ln.name))
                    continue;
                done.insert(ln.name);
                QByteArray stored;
                if (Stored(k.SectionName, ln.name, &stored)) Put(ln.name.toUtf8() + '=' + stored);
            }
            return;
        }
        int n = 0;
        for (const QString& line : SplitLines(Value(k.ControlName).Lines)) {
            const QByteArray b = ValueBytes(line, k.WriteLimit);
            if (!b.isEmpty()) Put(QByteArray::number(n++) + '=' + b);  // an empty line is left out
        }
        Put(QByteArray::number(n) + '=');
    }

    const FileTable& t_;
    const IniView& loaded_;
    const ConfigValues& controls_;
    const ConfigValues base_;
    std::vector<QByteArray> preamble_, unknown_;
    std::vector<std::vector<QByteArray>> extras_;
    std::vector<bool> inFile_;  // by index into t_.Sections: the loaded file has it
    QByteArray out_;
};

}  // namespace

bool IsTimetableKey(const QString& name) {
    if (name.isEmpty() || name.size() > 9) return false;
    if (name.size() > 1 && name[0] == u'0') return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

ConfigValues ReadTable(const FileTable& table, const IniView& f) {
    ConfigValues out;
    qsizetype controls = 0;
    for (const KeySpec& k : table.Keys) controls += k.Boxes.empty() ? 1 : qsizetype(k.Boxes.size());
    out.Reserve(controls);
    for (const KeySpec& k : table.Keys) {
        ControlValue v;
        switch (k.Form) {
            case KeyForm::Text:
                v.Text = ReadText(f, k);
                break;
            case KeyForm::IntText:
                v.Text = QString::number(uint32_t(ReadInt(f, k)));
                break;
            case KeyForm::Flag:
                v.Kind = ControlKind::Check;
                v.Checked = ReadInt(f, k) != 0;
                break;
            case KeyForm::Unread:
                v.Kind = ControlKind::Check;
                v.Enabled = false;
                break;
            case KeyForm::Spin: {
                const int stored = ReadInt(f, k);
                v.Kind = ControlKind::Spin;
                v.Number = std::clamp(stored, k.Minimum, k.Maximum);
                v.Minimum = k.Minimum;
                v.Maximum = k.Maximum;
                if (stored != v.Number) v.ShownAs = QString::number(stored);
                break;
            }
            case KeyForm::Hours: {
                const int minutes = ReadInt(f, k);
                v.Kind = ControlKind::Spin;
                v.Number = std::max(std::clamp(minutes / 60, k.Minimum, k.Maximum), 1);
                v.Minimum = k.Minimum;
                v.Maximum = k.Maximum;
                if (qint64(minutes) != qint64(v.Number) * 60) v.ShownAs = HoursText(minutes);
                break;
            }
            case KeyForm::Choice:
            case KeyForm::IntChoice: {
                const QString text =
                    k.Form == KeyForm::Choice ? ReadText(f, k) : QString::number(ReadInt(f, k));
                v.Kind = ControlKind::Combo;
                v.Items = Items(k);
                v.Index = int(k.Words.indexOf(text));
                // The device's own value, when it is none of the list's: an
                // item of its own. (A cut never makes a match: every word is
                // shorter than its key's limit.)
                const QString held = Present(f, k) ? ValueAsRead(*WholeText(f, k), 0) : QString();
                if (v.Index < 0 && !held.isEmpty()) {
                    v.Items << OutsideItem(k, held);
                    v.Index = int(v.Items.size()) - 1;
                }
                if (v.Index < 0) v.Index = k.Fallback;
                break;
            }
            case KeyForm::FileList: {
                const QString text = ReadText(f, k);
                for (const FileListBox& box : k.Boxes) {
                    ControlValue b;
                    b.Kind = ControlKind::Check;
                    b.Checked = text.contains(QLatin1String(box.Word));
                    out.Set(box.ControlName, b);
                }
                continue;
            }
            case KeyForm::JoinedLines:
                v.Kind = ControlKind::Lines;
                v.Lines = QStringList{ReadText(f, k)};
                break;
            case KeyForm::Timetable:
                v.Kind = ControlKind::Lines;
                v.Lines = ReadTimetable(f, k);
                break;
        }
        v.KeepEnabled = k.KeepEnabled;
        out.Set(k.ControlName, v);
    }
    return out;
}

QByteArray WriteTable(const FileTable& table, const IniView& loaded, const ConfigValues& controls) {
    return Writer(table, loaded, controls).Write();
}

}  // namespace ostrel::config
