// Profile strings: single-key reads and writes of UTF-8 INI files with the
// Windows profile-string semantics the client relies on.
//
// - Section and key names match ignoring letter case; the first matching
//   section and the first matching key in it count.
// - A value is trimmed and loses one pair of surrounding quotes (' or ").
// - A text value is cut to bufferChars - 1 UTF-16 code units (never inside a
//   surrogate pair); the default is cut the same way.
// - Only a missing key (or section, or file) gives the default. A key that
//   is present with an empty value reads as the empty text, and as 0 from
//   the integer read. A non-numeric integer reads 0; leading digits count
//   ("12abc" reads 12).
// - Writes keep every other line byte for byte (comments, blank lines, lines
//   without "="), put a new key at the end of its section and a new section
//   at the end of the file, and replace the file atomically (temporary file
//   in the same folder, then rename), keeping its mode.
// - A written name or value never carries CR, LF or NUL: one value can never
//   add keys or sections.
// - Every call reads the file afresh, so a value written by one part of the
//   program is seen by the next read of any other. One process-wide lock
//   serialises all calls.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>
#include <sys/types.h>

namespace ostrel::profile {

QString GetString(const QString& file, const QString& section, const QString& key, const QString& def,
                  int bufferChars);
int GetInt(const QString& file, const QString& section, const QString& key, int def);

// A null key deletes the whole section. Returns false when the file could
// not be written.
bool WriteString(const QString& file, const QString& section, const QString& key, const QString& value);
// The 8-bit writer: the value's bytes go into the file as they are (less CR,
// LF and NUL).
bool WriteRawUtf8(const QString& file, const QString& section, const QString& key, const QByteArray& utf8);
bool DeleteKey(const QString& file, const QString& section, const QString& key);
bool DeleteSection(const QString& file, const QString& section);
// Every write is on disk when it returns; kept so that callers can mark the
// places where the file must be complete (before an upload, say).
void Flush(const QString& file);

QStringList SectionNames(const QString& file);
QStringList KeyNames(const QString& file, const QString& section);

// Mode given to `file` if a write has to create it (default 0644). Files
// that hold secrets ask for 0600. An existing file keeps its own mode.
void SetNewFileMode(const QString& file, mode_t mode);

// Read-only view of INI text held in memory (text received from the device).
class IniView {
public:
    explicit IniView(const QByteArray& utf8Text);
    ~IniView();
    IniView(const IniView&);
    IniView& operator=(const IniView&);

    QString GetString(const QString& section, const QString& key, const QString& def, int bufferChars) const;
    // The value as GetString reads it, uncut; nothing when the key is missing.
    std::optional<QString> WholeString(const QString& section, const QString& key) const;
    int GetInt(const QString& section, const QString& key, int def) const;
    QStringList SectionNames() const;
    QStringList KeyNames(const QString& section) const;
    QByteArray Text() const;

    // The stored bytes of a value: trimmed, quotes kept, neither cut nor
    // decoded. False when the key is missing (an empty value is found).
    bool StoredValue(const QString& section, const QString& key, QByteArray* bytes) const;

    // The text line by line as the reader sees it, for writers that rebuild a
    // file around the keys they know and keep every other line as it was.
    // Made once with the view (copies share them).
    struct TextLine {
        enum Kind { Blank, Comment, Header, Key, Other };
        Kind kind = Other;
        int section = 0;   // 0 before the first header, then one number per header line
        QString name;      // section name of a header line, key name of a key line
        QByteArray bytes;  // the whole line without its line break
        QByteArray value;  // key line: the value as GetString reads it, uncut and undecoded
    };
    const std::vector<TextLine>& Lines() const { return *lines_; }

    struct Parsed;

private:
    // Never changed once made, so copies share it (a move copies too: no
    // view is ever left empty).
    std::shared_ptr<const Parsed> parsed_;
    std::shared_ptr<const std::vector<TextLine>> lines_;
};

}  // namespace ostrel::profile
