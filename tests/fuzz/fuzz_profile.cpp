// Profile strings (platform/profile.h) over fuzzed INI text.
//   mode 0: IniView over the text (as the device's alias file arrives):
//           GetString/GetInt/SectionNames/KeyNames with fuzzed names,
//           defaults and buffer sizes; copies of the view read the same;
//           WholeString is GetString uncut, for exactly the keys there.
//   mode 1: a write into a file holding the fuzzed text: the written value
//           reads back (cleaned of CR, LF and NUL, trimmed, one pair of
//           quotes off), and no other value, key or section appears or
//           changes: one value can never add keys or sections.
#include "fuzz_qt.h"
#include "fuzz_support.h"

#include "platform/profile.h"

#include <QFile>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

using namespace ostrel;
using fuzz::Bytes;
using fuzz::Raw;
using fuzz::Text;

namespace {

void CheckCut(const QString& s, int bufferChars) {
    FUZZ_CHECK(s.size() <= std::max(bufferChars - 1, 0));
    if (!s.isEmpty()) FUZZ_CHECK(!s.back().isHighSurrogate());
}

void ViewMode(fuzz::Input& in) {
    const std::string text = in.LongString(16384);
    const profile::IniView view(Raw(text));
    FUZZ_CHECK(view.Text() == Raw(text));
    const QStringList sections = view.SectionNames();
    for (const QString& s : sections.mid(0, 32)) {
        const QStringList keys = view.KeyNames(s);
        for (const QString& k : keys.mid(0, 32)) {
            const QString v = view.GetString(s, k, QStringLiteral("\x01"), 4096);
            CheckCut(v, 4096);
            (void)view.GetInt(s, k, -7);
        }
    }
    profile::IniView copy(QByteArray("[x]\na=1\n"));
    copy = view;
    for (int i = 0; i < 16 && !in.Empty(); ++i) {
        const QString section = Text(in.ShortString());
        const QString key = Text(in.ShortString());
        const QString def = Text(in.ShortString());
        const int bufferChars = int(int16_t(in.U16()));
        const QString v = view.GetString(section, key, def, bufferChars);
        CheckCut(v, bufferChars);
        FUZZ_CHECK(copy.GetString(section, key, def, bufferChars) == v);
        FUZZ_CHECK(copy.GetInt(section, key, 5) == view.GetInt(section, key, 5));
        FUZZ_CHECK(copy.KeyNames(section) == view.KeyNames(section));
        const std::optional<QString> whole = view.WholeString(section, key);
        FUZZ_CHECK(whole.has_value() == view.StoredValue(section, key, nullptr));
        if (whole) FUZZ_CHECK(*whole == view.GetString(section, key, def, INT_MAX));
    }
}

const QString& FuzzFile() {
    static const QString file = [] {
        char tmpl[] = "/tmp/ostrel-fuzz-XXXXXX";
        static std::string dir = ::mkdtemp(tmpl) ? tmpl : "/tmp";
        static std::string path = dir + "/fuzz.ini";
        std::atexit([] {
            ::unlink(path.c_str());
            ::rmdir(dir.c_str());
        });
        return QString::fromStdString(path);
    }();
    return file;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// What the writer stores for a name or value: no CR, LF or NUL.
std::string Clean(std::string s) {
    std::erase_if(s, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    return s;
}
std::string Trimmed(std::string s) {
    while (!s.empty() && IsBlank(s.back())) s.pop_back();
    size_t b = 0;
    while (b < s.size() && IsBlank(s[b])) ++b;
    return s.substr(b);
}

void WriteMode(fuzz::Input& in) {
    const std::string before = in.LongString(8192);
    // Names and values as the program holds them: valid UTF-16 from UTF-8.
    const QString section = Text(in.ShortString()), key = Text(in.ShortString()), value = Text(in.LongString(4096));
    const std::string s = Trimmed(Clean(section.toStdString())), k = Trimmed(Clean(key.toStdString()));
    // Names the line format cannot hold are left out: a key with "=" or
    // opening like a comment or header, a section with "]", empty names,
    // names that differ from their trimmed form.
    if (k.empty() || k.find('=') != std::string::npos || k[0] == ';' || k[0] == '[' || s.empty() ||
        s.find(']') != std::string::npos || s != section.toStdString() || k != key.toStdString())
        return;

    QFile f(FuzzFile());
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Raw(before));
    f.close();
    const profile::IniView old(Raw(before));
    FUZZ_CHECK(profile::WriteString(FuzzFile(), section, key, value));

    QFile r(FuzzFile());
    FUZZ_CHECK(r.open(QIODevice::ReadOnly));
    const profile::IniView now(r.readAll());

    std::string want = Trimmed(Clean(value.toStdString()));
    if (want.size() >= 2 && (want[0] == '"' || want[0] == '\'') && want.back() == want[0])
        want = want.substr(1, want.size() - 2);
    const QString got = now.GetString(section, key, QStringLiteral("\x01"), 1 << 20);
    FUZZ_CHECK(got == Text(want));  // an empty value is present: it reads empty, never the default

    // Nothing else changed: the same sections (plus the one written) and
    // every other key of them reading the same.
    QStringList wantSections = old.SectionNames();
    bool known = false;
    for (const QString& n : wantSections) known = known || n.compare(section, Qt::CaseInsensitive) == 0;
    if (!known) wantSections << section;
    FUZZ_CHECK(now.SectionNames() == wantSections);
    for (const QString& n : wantSections.mid(0, 32)) {
        QStringList keys = old.KeyNames(n);
        const bool target = n.compare(section, Qt::CaseInsensitive) == 0;
        if (target) {
            bool has = false;
            for (const QString& x : keys) has = has || x.compare(key, Qt::CaseInsensitive) == 0;
            if (!has) keys << Text(k);
        }
        FUZZ_CHECK(now.KeyNames(n) == keys);
        for (const QString& x : keys.mid(0, 32)) {
            if (target && x.compare(key, Qt::CaseInsensitive) == 0) continue;
            FUZZ_CHECK(now.GetString(n, x, QStringLiteral("\x01"), 1 << 20) ==
                       old.GetString(n, x, QStringLiteral("\x01"), 1 << 20));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    if (in.U8() & 1)
        WriteMode(in);
    else
        ViewMode(in);
    return 0;
}

std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    const char* texts[] = {
        "[common]\nch.1=First\n KEY = ' quoted value '\n[freq]\n102.70=Europa Plus\n",
        "\xEF\xBB\xBF; comment\r\nloose=1\r\n[Main]\r\nname=\"x\"\r\nnum=12abc\r\n\r\n[main]\r\nname=dup\r\n",
        "[unclosed\nk=v\n[a]b]\n=empty key\nnovalue\n[s]\nlast=no newline",
    };
    std::vector<Bytes> seeds;
    for (const char* t : texts) {
        seeds.push_back(SeedWriter().U8(0).Long(t).Short("common").Short("ch.1").Short("def").U16(5).Done());
        seeds.push_back(SeedWriter().U8(0).Long(t).Short("MAIN").Short("Num").Short("").U16(0).Done());
        seeds.push_back(SeedWriter().U8(1).Long(t).Short("main").Short("name").Long("new\r\n[evil]\nx=1").Done());
        seeds.push_back(SeedWriter().U8(1).Long(t).Short("New Section").Short("k").Long("  \"v\"  ").Done());
    }
    return seeds;
}
