// Building the key tables of the device configuration files.
#include "config/key_table.h"

#include <map>
#include <mutex>
#include <utility>

namespace ostrel::config {

// Each key's C-string names become QString once here, and its section is looked up among the
// sections already met, with a new one appended on first sight: keys in net, net, timeserver, http
// get SectionIndex 0, 0, 1, 2 and three sections in that order.
FileTable MakeTable(std::vector<KeySpec> keys, const QStringList& noEmptyLine) {
    FileTable t;
    t.Keys = std::move(keys);
    for (KeySpec& k : t.Keys) {
        k.SectionName = QString::fromLatin1(k.Section);
        k.KeyName = QString::fromLatin1(k.Key);
        k.ControlName = QString::fromLatin1(k.Control);
        for (FileListBox& box : k.Boxes) box.ControlName = QString::fromLatin1(box.Control);
        // The search below stops as soon as SectionIndex is not negative, so it starts at -1 even
        // for a spec that arrives with an index from another table.
        k.SectionIndex = -1;
        // qstrcmp compares contents, so one section name written as two separate literals still
        // joins one section.
        for (size_t s = 0; s < t.Sections.size() && k.SectionIndex < 0; ++s)
            if (qstrcmp(t.Sections[s].Name, k.Section) == 0) k.SectionIndex = int(s);
        if (k.SectionIndex < 0) {
            k.SectionIndex = int(t.Sections.size());
            t.Sections.push_back({k.Section, !noEmptyLine.contains(QLatin1String(k.Section))});
        }
    }
    return t;
}

namespace {

// Fields every form shares; each builder below adds the ones its form reads.
KeySpec Base(const char* section, const char* key, KeyForm form, const char* control) {
    KeySpec k;
    k.Section = section;
    k.Key = key;
    k.Form = form;
    k.Control = control;
    return k;
}

}  // namespace

KeySpec TextKey(const char* section, const char* key, const QString& def, int limit, const char* control,
                int writeLimit) {
    KeySpec k = Base(section, key, KeyForm::Text, control);
    k.Default = def;
    k.Limit = limit;
    k.WriteLimit = writeLimit;
    return k;
}

KeySpec IntTextKey(const char* section, const char* key, int def, const char* control) {
    KeySpec k = Base(section, key, KeyForm::IntText, control);
    k.IntDefault = def;
    return k;
}

KeySpec FlagKey(const char* section, const char* key, int def, const char* control) {
    KeySpec k = Base(section, key, KeyForm::Flag, control);
    k.IntDefault = def;
    return k;
}

KeySpec UnreadKey(const char* section, const char* key, const char* control) {
    return Base(section, key, KeyForm::Unread, control);
}

KeySpec SpinKey(const char* section, const char* key, int def, const char* control, int minimum, int maximum) {
    KeySpec k = Base(section, key, KeyForm::Spin, control);
    k.IntDefault = def;
    k.Minimum = minimum;
    k.Maximum = maximum;
    return k;
}

KeySpec HoursKey(const char* section, const char* key, int defMinutes, const char* control, int minimum,
                 int maximum) {
    // Built as a spin key, so Minimum and Maximum are in hours while IntDefault stays in minutes
    // (2880 minutes is 48 hours).
    KeySpec k = SpinKey(section, key, defMinutes, control, minimum, maximum);
    k.Form = KeyForm::Hours;
    return k;
}

KeySpec ChoiceKey(const char* section, const char* key, const QString& def, int limit, const char* control,
                  const QStringList& words, int fallback, int noneWrites) {
    KeySpec k = Base(section, key, KeyForm::Choice, control);
    k.Default = def;
    k.Limit = limit;
    k.Words = words;
    k.Fallback = fallback;
    k.NoneWrites = noneWrites;
    return k;
}

KeySpec IntChoiceKey(const char* section, const char* key, int def, const char* control, const QStringList& words,
                     int fallback) {
    KeySpec k = Base(section, key, KeyForm::IntChoice, control);
    k.IntDefault = def;
    k.Words = words;
    k.Fallback = fallback;
    return k;
}

KeySpec FileListKey(const char* section, const char* key, const QString& def, int limit,
                    std::vector<FileListBox> boxes) {
    // A file list has no control of its own; each box in Boxes names its check box.
    KeySpec k = Base(section, key, KeyForm::FileList, "");
    k.Default = def;
    k.Limit = limit;
    k.Boxes = std::move(boxes);
    return k;
}

KeySpec JoinedLinesKey(const char* section, const char* key, const QString& def, int limit, const char* control,
                       int writeLimit) {
    KeySpec k = TextKey(section, key, def, limit, control, writeLimit);
    k.Form = KeyForm::JoinedLines;
    return k;
}

KeySpec TimetableKey(const char* section, int limit, const char* control) {
    // The key name stays empty because the timetable's keys are numbers; a line keeps the same
    // byte count on read and on write.
    KeySpec k = Base(section, "", KeyForm::Timetable, control);
    k.Limit = limit;
    k.WriteLimit = limit;
    return k;
}

const FileTable& WithInstallationDefault(const FileTable& table, const QString& value) {
    static std::mutex lock;
    static std::map<std::pair<const FileTable*, QString>, FileTable> made;  // nodes never move
    std::lock_guard guard(lock);
    // Keyed by the base table's address and the value: the first call for a pair fills its entry
    // below while still holding the lock, so no caller gets a half-filled table, and later calls
    // return that same node, which a std::map never moves when other pairs are added.
    auto [it, added] = made.try_emplace({&table, value});
    if (added) {
        it->second = table;
        // Only keys marked by InstallationDefault take the value; every other default stays as the
        // base table set it.
        for (KeySpec& k : it->second.Keys)
            if (k.OmitEmptyDefault) k.Default = value;
    }
    return it->second;
}

KeySpec InstallationDefault(KeySpec k) {
    // The builder's Default stays until WithInstallationDefault replaces it for the installation.
    k.OmitEmptyDefault = true;
    return k;
}

}  // namespace ostrel::config
