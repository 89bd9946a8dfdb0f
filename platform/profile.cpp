#include "profile.h"

#include "temp_files.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ostrel::profile {

namespace {

enum class LineKind { Blank, Comment, Header, Key, Other };

struct Line {
    qsizetype begin = 0;       // first byte of the line
    qsizetype contentEnd = 0;  // end of the text, before CR LF
    qsizetype end = 0;         // after the line break (or end of text)
    LineKind kind = LineKind::Other;
    QString name;              // section or key name, trimmed
    qsizetype keyBegin = 0, keyEnd = 0;      // raw key bytes, trimmed
    qsizetype valueBegin = 0, valueEnd = 0;  // raw value bytes, trimmed
};

struct Section {
    QString name;
    int header = -1;  // index of the header line; -1 for lines before any header
    int first = 0;    // first line after the header
    int end = 0;      // one past the last line
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

constexpr char kMark[] = "\xEF\xBB\xBF";  // UTF-8 byte-order mark

bool MarkAt(const QByteArray& t, qsizetype at, qsizetype end) {
    return end - at >= 3 && t[at] == kMark[0] && t[at + 1] == kMark[1] && t[at + 2] == kMark[2];
}

// Bytes of the marks that open the text: however many a file was given
// (say by two editors that each add one), they belong to no line.
qsizetype LeadingMarks(const QByteArray& t) {
    qsizetype n = 0;
    while (MarkAt(t, n, t.size())) n += 3;
    return n;
}

void Trim(const QByteArray& t, qsizetype& b, qsizetype& e) {
    while (b < e && IsBlank(t[b])) ++b;
    while (e > b && IsBlank(t[e - 1])) --e;
}

// Before telling what a line is, a mark at its start counts as a blank, as
// at the start of the file: a line reads the same wherever it stands, so a
// writer that moves lines never changes what they are.
void TrimLineStart(const QByteArray& t, qsizetype& b, qsizetype e) {
    for (;;) {
        if (b < e && IsBlank(t[b]))
            ++b;
        else if (MarkAt(t, b, e))
            b += 3;
        else
            return;
    }
}

QString TrimName(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
    return s.mid(b, e - b);
}

// Names that match ignoring case have as many UTF-16 units, and most are
// spelt alike: the cheap tests first.
bool SameName(const QString& a, const QString& b) {
    return a.size() == b.size() && (a == b || QString::compare(a, b, Qt::CaseInsensitive) == 0);
}

}  // namespace

struct IniView::Parsed {
    QByteArray text;
    std::vector<Line> lines;
    std::vector<Section> sections;  // sections[0] holds the lines before the first header
    QByteArray eol = "\n";

    explicit Parsed(QByteArray t) : text(std::move(t)) { Parse(); }

    void Parse() {
        lines.clear();
        sections.clear();
        if (text.contains("\r\n")) eol = "\r\n";
        qsizetype pos = LeadingMarks(text);
        sections.push_back(Section{QString(), -1, 0, 0});
        const qsizetype n = text.size();
        while (pos < n) {
            Line ln;
            ln.begin = pos;
            qsizetype nl = text.indexOf('\n', pos);
            ln.end = nl < 0 ? n : nl + 1;
            qsizetype ce = nl < 0 ? n : nl;
            if (ce > pos && text[ce - 1] == '\r') --ce;
            ln.contentEnd = ce;
            Classify(ln, pos, ce);
            const int index = int(lines.size());
            if (ln.kind == LineKind::Header) {
                sections.back().end = index;
                sections.push_back(Section{ln.name, index, index + 1, index + 1});
            }
            lines.push_back(std::move(ln));
            pos = lines.back().end;
        }
        sections.back().end = int(lines.size());
    }

    void Classify(Line& ln, qsizetype b, qsizetype e) const {
        TrimLineStart(text, b, e);
        Trim(text, b, e);
        if (b == e) {
            ln.kind = LineKind::Blank;
        } else if (text[b] == ';') {
            ln.kind = LineKind::Comment;
        } else if (text[b] == '[') {
            ln.kind = LineKind::Header;
            qsizetype close = text.lastIndexOf(']', e - 1);
            qsizetype nb = b + 1, ne = (close > b) ? close : e;
            Trim(text, nb, ne);
            ln.name = QString::fromUtf8(text.constData() + nb, ne - nb);
        } else {
            qsizetype eq = text.indexOf('=', b);
            if (eq < 0 || eq >= e) {
                ln.kind = LineKind::Other;
                return;
            }
            ln.kind = LineKind::Key;
            ln.keyBegin = b;
            ln.keyEnd = eq;
            Trim(text, ln.keyBegin, ln.keyEnd);
            ln.name = QString::fromUtf8(text.constData() + ln.keyBegin, ln.keyEnd - ln.keyBegin);
            ln.valueBegin = eq + 1;
            ln.valueEnd = e;
            Trim(text, ln.valueBegin, ln.valueEnd);
        }
    }

    // The first section of that name (index into sections), or -1.
    int FindSection(const QString& name) const {
        for (size_t i = 1; i < sections.size(); ++i)
            if (SameName(sections[i].name, name)) return int(i);
        return -1;
    }

    int FindKey(int section, const QString& key) const {
        if (section < 0) return -1;
        const Section& s = sections[section];
        for (int i = s.first; i < s.end; ++i)
            if (lines[i].kind == LineKind::Key && SameName(lines[i].name, key)) return i;
        return -1;
    }

    // Raw value bytes, trimmed, with one pair of quotes removed; null when missing.
    QByteArray Value(const QString& section, const QString& key, bool* found) const {
        const int li = FindKey(FindSection(TrimName(section)), TrimName(key));
        *found = li >= 0;
        if (li < 0) return {};
        return Unquoted(lines[li]);
    }

    QByteArray Unquoted(const Line& ln) const {
        qsizetype b = ln.valueBegin, e = ln.valueEnd;
        if (e - b >= 2 && (text[b] == '"' || text[b] == '\'') && text[e - 1] == text[b]) {
            ++b;
            --e;
        }
        return text.mid(b, e - b);
    }

    QStringList Sections() const {
        QStringList out;
        for (size_t i = 1; i < sections.size(); ++i) {
            bool seen = false;
            for (const QString& s : out)
                if (SameName(s, sections[i].name)) seen = true;
            if (!seen) out << sections[i].name;
        }
        return out;
    }

    QStringList Keys(const QString& section) const {
        QStringList out;
        const int si = FindSection(TrimName(section));
        if (si < 0) return out;
        for (int i = sections[si].first; i < sections[si].end; ++i) {
            if (lines[i].kind != LineKind::Key) continue;
            bool seen = false;
            for (const QString& k : out)
                if (SameName(k, lines[i].name)) seen = true;
            if (!seen) out << lines[i].name;
        }
        return out;
    }
};

namespace {

using Parsed = IniView::Parsed;

QString CutToBuffer(QString s, int bufferChars) {
    if (bufferChars <= 1) return QString();
    qsizetype n = bufferChars - 1;
    if (s.size() <= n) return s;
    if (s[n - 1].isHighSurrogate()) --n;  // never keep half a pair
    s.truncate(n);
    return s;
}

QString StringFrom(const Parsed& p, const QString& section, const QString& key, const QString& def,
                   int bufferChars) {
    bool found = false;
    QByteArray v = p.Value(section, key, &found);
    // Only an absent key takes the default: "key=" reads as the empty text.
    if (!found) {
        QString d = def;
        while (!d.isEmpty() && d.back() == u' ') d.chop(1);
        return CutToBuffer(d, bufferChars);
    }
    return CutToBuffer(QString::fromUtf8(v), bufferChars);
}

// Decimal with an optional sign; stops at the first non-digit; wraps like a
// 32-bit unsigned count.
int ParseInt(const QString& s) {
    qsizetype i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
    uint32_t v = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) v = v * 10u + uint32_t(s[i].unicode() - u'0');
    if (negative) v = 0u - v;
    return int(v);
}

int IntFrom(const Parsed& p, const QString& section, const QString& key, int def) {
    bool found = false;
    const QByteArray v = p.Value(section, key, &found);
    if (!found) return def;
    // The integer reader reads through a 30-character text buffer; an empty
    // value reads 0 like any other text without digits.
    return ParseInt(CutToBuffer(QString::fromUtf8(v), 30));
}

std::mutex& ProfileLock() {
    static std::mutex mx;
    return mx;
}

std::map<QString, mode_t>& NewFileModes() {
    static std::map<QString, mode_t> modes;
    return modes;
}

QString AbsolutePath(const QString& file) { return QFileInfo(file).absoluteFilePath(); }

// Reads the whole file. A missing file is empty text; any other failure
// returns false so that a write never replaces a file it could not read.
bool ReadFileBytes(const QString& file, QByteArray* out) {
    out->clear();
    const QByteArray path = QFile::encodeName(file);
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) out->reserve(qsizetype(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        if (r == 0) break;
        out->append(buf, qsizetype(r));
    }
    ::close(fd);
    return true;
}

Parsed ReadParsed(const QString& file) {
    QByteArray bytes;
    if (!ReadFileBytes(file, &bytes)) bytes.clear();
    return Parsed(std::move(bytes));
}

QByteArray CleanBytes(QByteArray b) {
    b.removeIf([](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    return b;
}

QByteArray CleanName(const QString& s) {
    QByteArray b = CleanBytes(s.toUtf8());
    qsizetype first = 0, last = b.size();
    Trim(b, first, last);
    return b.mid(first, last - first);
}

// Writes the new text in place of the old, keeping the file's mode (or
// giving a new file the mode asked for).
bool ReplaceFile(const QString& file, const QByteArray& bytes) {
    QString target = AbsolutePath(file);
    const QByteArray local = QFile::encodeName(target);
    struct stat st {};
    mode_t mode = 0644;
    bool exists = false;
    if (::lstat(local.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Keep a link in place: write the file it points to.
        const QString canonical = QFileInfo(target).canonicalFilePath();
        if (!canonical.isEmpty()) target = canonical;
    }
    if (::stat(QFile::encodeName(target).constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return false;
        mode = st.st_mode & 07777;
        exists = true;
    } else {
        auto it = NewFileModes().find(AbsolutePath(file));
        if (it != NewFileModes().end()) mode = it->second;
    }
    AtomicWriteOptions options;
    options.sync = false;  // the rename alone keeps the file whole if the program dies
    if (exists) {
        options.ownerUid = int(st.st_uid);
        options.ownerGid = int(st.st_gid);
    }
    return AtomicWriteFile(target, bytes, mode, nullptr, options);
}

// Applies one change to the file under the process-wide lock.
template <typename Change>
bool Rewrite(const QString& file, Change change) {
    std::lock_guard lk(ProfileLock());
    QByteArray bytes;
    if (!ReadFileBytes(file, &bytes)) return false;
    Parsed p(std::move(bytes));
    QByteArray out;
    if (!change(p, out)) return true;  // nothing to change
    return ReplaceFile(file, out);
}

// Returns the text with `insert` placed at byte `at`, adding a line break
// first when `at` is the end of a last line that has none.
QByteArray InsertLines(const Parsed& p, qsizetype at, const QByteArray& insert) {
    QByteArray out = p.text;
    QByteArray added;
    // Text of nothing but marks needs no line break to end it.
    if (at == out.size() && !out.isEmpty() && !out.endsWith('\n') && LeadingMarks(out) != out.size())
        added += p.eol;
    added += insert;
    out.insert(at, added);
    return out;
}

bool SetValue(Parsed& p, const QByteArray& section, const QByteArray& key, const QByteArray& value, QByteArray& out) {
    const QString sectionName = QString::fromUtf8(section);
    const QString keyName = QString::fromUtf8(key);
    const int si = p.FindSection(sectionName);
    if (si < 0) {
        out = InsertLines(p, p.text.size(), "[" + section + "]" + p.eol + key + "=" + value + p.eol);
        return true;
    }
    const int li = p.FindKey(si, keyName);
    if (li >= 0) {
        const Line& ln = p.lines[li];
        if (p.text.mid(ln.valueBegin, ln.valueEnd - ln.valueBegin) == value) return false;
        out = p.text;
        // Keep the stored spelling of the key and the line's own ending.
        QByteArray line = p.text.mid(ln.keyBegin, ln.keyEnd - ln.keyBegin) + "=" + value;
        out.replace(ln.begin, ln.contentEnd - ln.begin, p.text.mid(ln.begin, ln.keyBegin - ln.begin) + line);
        return true;
    }
    // New key: after the section's last line that is neither blank nor a comment.
    const Section& s = p.sections[si];
    int after = s.header;
    for (int i = s.first; i < s.end; ++i)
        if (p.lines[i].kind == LineKind::Key || p.lines[i].kind == LineKind::Other) after = i;
    out = InsertLines(p, p.lines[after].end, key + "=" + value + p.eol);
    return true;
}

bool RemoveKey(Parsed& p, const QString& section, const QString& key, QByteArray& out) {
    const int si = p.FindSection(section);
    if (si < 0) return false;
    out = p.text;
    bool changed = false;
    for (int i = p.sections[si].end - 1; i >= p.sections[si].first; --i) {
        const Line& ln = p.lines[i];
        if (ln.kind == LineKind::Key && SameName(ln.name, key)) {
            out.remove(ln.begin, ln.end - ln.begin);
            changed = true;
        }
    }
    return changed;
}

bool RemoveSection(Parsed& p, const QString& section, QByteArray& out) {
    out = p.text;
    bool changed = false;
    for (size_t si = p.sections.size(); si-- > 1;) {
        const Section& s = p.sections[si];
        if (!SameName(s.name, section)) continue;
        // Blank lines and comments at the end stay: they usually belong to what follows.
        int last = s.header;
        for (int i = s.first; i < s.end; ++i)
            if (p.lines[i].kind == LineKind::Key || p.lines[i].kind == LineKind::Other) last = i;
        const qsizetype b = p.lines[s.header].begin;
        out.remove(b, p.lines[last].end - b);
        changed = true;
    }
    return changed;
}

}  // namespace

QString GetString(const QString& file, const QString& section, const QString& key, const QString& def,
                  int bufferChars) {
    std::lock_guard lk(ProfileLock());
    return StringFrom(ReadParsed(file), section, key, def, bufferChars);
}

int GetInt(const QString& file, const QString& section, const QString& key, int def) {
    std::lock_guard lk(ProfileLock());
    return IntFrom(ReadParsed(file), section, key, def);
}

bool WriteRawUtf8(const QString& file, const QString& section, const QString& key, const QByteArray& utf8) {
    if (section.isNull()) return true;  // the all-null write only flushed the cache
    if (key.isNull()) return DeleteSection(file, section);
    const QByteArray s = CleanName(section), k = CleanName(key);
    QByteArray v = CleanBytes(utf8);
    return Rewrite(file, [&](Parsed& p, QByteArray& out) { return SetValue(p, s, k, v, out); });
}

bool WriteString(const QString& file, const QString& section, const QString& key, const QString& value) {
    if (section.isNull()) return true;
    if (key.isNull()) return DeleteSection(file, section);
    return WriteRawUtf8(file, section, key, value.toUtf8());
}

bool DeleteKey(const QString& file, const QString& section, const QString& key) {
    const QString s = QString::fromUtf8(CleanName(section)), k = QString::fromUtf8(CleanName(key));
    return Rewrite(file, [&](Parsed& p, QByteArray& out) { return RemoveKey(p, s, k, out); });
}

bool DeleteSection(const QString& file, const QString& section) {
    const QString s = QString::fromUtf8(CleanName(section));
    return Rewrite(file, [&](Parsed& p, QByteArray& out) { return RemoveSection(p, s, out); });
}

void Flush(const QString&) {}

QStringList SectionNames(const QString& file) {
    std::lock_guard lk(ProfileLock());
    return ReadParsed(file).Sections();
}

QStringList KeyNames(const QString& file, const QString& section) {
    std::lock_guard lk(ProfileLock());
    return ReadParsed(file).Keys(section);
}

void SetNewFileMode(const QString& file, mode_t mode) {
    std::lock_guard lk(ProfileLock());
    NewFileModes()[AbsolutePath(file)] = mode & 07777;
}

namespace {

std::vector<IniView::TextLine> TextLinesOf(const Parsed& p) {
    using TextLine = IniView::TextLine;
    std::vector<TextLine> out;
    out.reserve(p.lines.size());
    int section = 0;
    for (const Line& ln : p.lines) {
        TextLine t;
        switch (ln.kind) {
            case LineKind::Blank: t.kind = TextLine::Blank; break;
            case LineKind::Comment: t.kind = TextLine::Comment; break;
            case LineKind::Header: t.kind = TextLine::Header; break;
            case LineKind::Key: t.kind = TextLine::Key; break;
            case LineKind::Other: t.kind = TextLine::Other; break;
        }
        if (ln.kind == LineKind::Header) ++section;
        t.section = section;
        t.name = ln.name;
        t.bytes = p.text.mid(ln.begin, ln.contentEnd - ln.begin);
        if (ln.kind == LineKind::Key) t.value = p.Unquoted(ln);
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace

IniView::IniView(const QByteArray& utf8Text)
    : parsed_(std::make_shared<const Parsed>(utf8Text)),
      lines_(std::make_shared<const std::vector<TextLine>>(TextLinesOf(*parsed_))) {}
IniView::~IniView() = default;
IniView::IniView(const IniView&) = default;
IniView& IniView::operator=(const IniView&) = default;

QString IniView::GetString(const QString& section, const QString& key, const QString& def, int bufferChars) const {
    return StringFrom(*parsed_, section, key, def, bufferChars);
}

std::optional<QString> IniView::WholeString(const QString& section, const QString& key) const {
    bool found = false;
    const QByteArray v = parsed_->Value(section, key, &found);
    if (!found) return std::nullopt;
    return QString::fromUtf8(v);
}

int IniView::GetInt(const QString& section, const QString& key, int def) const {
    return IntFrom(*parsed_, section, key, def);
}

bool IniView::StoredValue(const QString& section, const QString& key, QByteArray* bytes) const {
    const Parsed& p = *parsed_;
    const int li = p.FindKey(p.FindSection(TrimName(section)), TrimName(key));
    if (li < 0) return false;
    if (bytes) *bytes = p.text.mid(p.lines[li].valueBegin, p.lines[li].valueEnd - p.lines[li].valueBegin);
    return true;
}

QStringList IniView::SectionNames() const { return parsed_->Sections(); }
QStringList IniView::KeyNames(const QString& section) const { return parsed_->Keys(section); }
QByteArray IniView::Text() const { return parsed_->text; }

}  // namespace ostrel::profile
