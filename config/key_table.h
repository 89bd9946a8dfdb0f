// One key of a device configuration file and how it maps to a control: where
// it stands, how the parser reads it, its default and read limit, and how the
// writer writes the control back. One table of these per file drives both the
// parser and the writer, so the two can never disagree.
#pragma once

#include "platform/language.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace ostrel::config {

// Each form names the read and the write of a key.
enum class KeyForm {
    // Line edit. Read: the text, cut to Limit bytes. Written: the text, cut
    // to WriteLimit bytes (0: not cut).
    Text,
    // Line edit. Read: the leading integer, shown as unsigned decimal.
    // Written: the text as typed.
    IntText,
    // Check box. Read: checked when the integer is not 0. Written: "1" or "0".
    Flag,
    // Check box the parser never reads: unchecked and disabled at every load.
    // Written: "1" or "0".
    Unread,
    // Spin editor. Read: the integer kept within Minimum..Maximum. Written:
    // its value in decimal.
    Spin,
    // Spin editor in hours of a value stored in minutes. Read: minutes / 60,
    // kept within Minimum..Maximum, at least 1. Written: hours x 60.
    Hours,
    // Combo. Read: the text (cut to Limit) matched exactly, case included,
    // against Words; no match selects Fallback. Written: the selected word.
    Choice,
    // Combo. Read: the integer in decimal matched against Words; no match
    // selects Fallback. Written: the selected word.
    IntChoice,
    // Several check boxes (Boxes). Read: each box is checked when its word
    // occurs anywhere in the value. Written: the words of the checked boxes
    // in table order, joined by "," without blanks.
    FileList,
    // Multi-line editor. Read: the value as its one line. Written: its lines
    // without blanks at their ends, empty ones left out, joined by ",".
    JoinedLines,
    // Multi-line editor, one line per numbered key "0", "1", ... of the
    // section. Read: up to the first key missing or empty. Written: the
    // non-empty lines as keys 0..n-1, then key n empty.
    Timetable,
};

struct FileListBox {
    FileListBox(const char* word, const char* control) : Word(word), Control(control) {}

    const char* Word;
    const char* Control;
    QString ControlName;  // Control as text, set by MakeTable
};

struct KeySpec {
    const char* Section = "";
    const char* Key = "";  // empty for the timetable, whose keys are numbers
    KeyForm Form = KeyForm::Text;
    QString Default;       // Text, Choice, FileList, JoinedLines, Timetable
    int IntDefault = 0;    // IntText, Flag, Spin, Hours, IntChoice
    int Limit = 0;         // bytes a text read keeps; 0: the whole value
    const char* Control = "";  // empty for a file list (see Boxes)
    int WriteLimit = 0;    // bytes a text write keeps; 0: the whole text
    // Choice and IntChoice: the words matched and written (also the items
    // listed, unless Captions are given), the item a value that matches no
    // word selects (-1: none), and the word written when no item is selected
    // (-1: an empty value).
    QStringList Words;
    std::vector<TextTwin> Captions;
    int Fallback = -1;
    int NoneWrites = -1;
    int Minimum = 0, Maximum = 0;  // Spin, Hours
    std::vector<FileListBox> Boxes;  // FileList
    // The control's page sets its enabled state itself; a load leaves it.
    bool KeepEnabled = false;
    // Text whose default is the installation's: while neither the file nor
    // the installation gives a value and the control is empty, the key is
    // left out rather than written empty.
    bool OmitEmptyDefault = false;
    // Section, Key and Control as text, and the section's place in
    // FileTable::Sections, set by MakeTable (every lookup takes them so).
    QString SectionName, KeyName, ControlName;
    int SectionIndex = -1;
};

// A section of the file as the writer lays it out.
struct SectionLayout {
    const char* Name;
    bool EmptyLineAfter;
};

// A file: its keys in the order they are written; each section's keys stand
// together, and the sections come in the order of their first key.
struct FileTable {
    std::vector<KeySpec> Keys;
    std::vector<SectionLayout> Sections;  // derived from Keys by MakeTable
};

// Derives the section order from the keys; `noEmptyLine` names the sections
// that the writer closes without an empty line.
FileTable MakeTable(std::vector<KeySpec> keys, const QStringList& noEmptyLine = {});

// `table` with `value` as the default of its keys whose default is the
// installation's (InstallationDefault). A table is made once, and only this
// differs between installations: each such table is made once too and kept
// while the program runs (thread-safe), so the reference stays valid.
const FileTable& WithInstallationDefault(const FileTable& table, const QString& value);

// Builders that keep the tables readable.
KeySpec TextKey(const char* section, const char* key, const QString& def, int limit, const char* control,
                int writeLimit);
KeySpec IntTextKey(const char* section, const char* key, int def, const char* control);
KeySpec FlagKey(const char* section, const char* key, int def, const char* control);
KeySpec UnreadKey(const char* section, const char* key, const char* control);
KeySpec SpinKey(const char* section, const char* key, int def, const char* control, int minimum, int maximum);
KeySpec HoursKey(const char* section, const char* key, int defMinutes, const char* control, int minimum,
                 int maximum);
KeySpec ChoiceKey(const char* section, const char* key, const QString& def, int limit, const char* control,
                  const QStringList& words, int fallback, int noneWrites);
KeySpec IntChoiceKey(const char* section, const char* key, int def, const char* control, const QStringList& words,
                     int fallback);
KeySpec FileListKey(const char* section, const char* key, const QString& def, int limit,
                    std::vector<FileListBox> boxes);
KeySpec JoinedLinesKey(const char* section, const char* key, const QString& def, int limit, const char* control,
                       int writeLimit);
KeySpec TimetableKey(const char* section, int limit, const char* control);
// A text key whose default is the installation's (see OmitEmptyDefault).
KeySpec InstallationDefault(KeySpec k);

}  // namespace ostrel::config
