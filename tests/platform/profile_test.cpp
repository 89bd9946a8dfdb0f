/*
 * Checks the settings-file functions in ostrel::profile against a table of before-and-after file
 * bytes, plus a few standalone checks. It covers path-based readers and writers that take a file
 * name, and IniView, which reads bytes already in memory. The table test also checks, for every
 * case, the file mode, the inode and that no stray file is left in the folder; a change must
 * replace the file whole and a no-op must leave it untouched. Further tests cover the mode given
 * to new files, writes through a symbolic link, refusal to replace a folder, concurrent writers,
 * and how IniView splits text into typed lines.
 */
#include "platform/profile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace pf = ostrel::profile;

namespace {

// A file that cannot be opened reads as an empty array, so a case that leaves no file compares
// equal to empty expected bytes.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// ASSERT_TRUE in a void helper ends only this helper on failure; the calling test keeps running.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The stat result is ignored and the struct starts zeroed, so a missing path yields mode 0 and
// inode 0 rather than an error.
struct stat StatOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Turns every result into text so each case's act can return a QString; a bool result becomes "1"
// or "0".
QString Str(int v) { return QString::number(v); }

// One row of the table test; when both before and after are nullopt, the file must still be absent
// at the end.
struct Case {
    const char* what;
    std::optional<QByteArray> before;  // nullopt: no file
    std::function<QString(const QString& file)> act;
    QString result;                    // what act returns
    std::optional<QByteArray> after;   // nullopt: file bytes unchanged
};

// Each case starts from its own file (mode 0640 when it exists) and checks the
// result, the bytes afterwards, that the mode survived and that no temporary
// file was left beside it.
TEST(Profile, WindowsProfileSemantics) {
    // A null QString, which is distinct from an empty one; the cases that delete a section or
    // flush pass it as section, key or value.
    const QString none;  // a null string
    const std::vector<Case> cases = {
        // Reading.
        {"names ignore letter case", "[Form]\nLeft=100\n",
         [](auto f) { return pf::GetString(f, "form", "LEFT", "d", 64); }, "100", {}},
        {"value and name trimmed", "[a]\n  key \t=   two  words \t\n",
         [](auto f) { return pf::GetString(f, " a ", "key", "d", 64); }, "two  words", {}},
        {"one pair of double quotes stripped", "[a]\nk = \"  quoted  \"\n",
         [](auto f) { return pf::GetString(f, "a", "k", "d", 64); }, "  quoted  ", {}},
        {"single quotes stripped", "[a]\nk='x'\n", [](auto f) { return pf::GetString(f, "a", "k", "d", 64); },
         "x", {}},
        {"only one pair stripped", "[a]\nk=\"\"x\"\"\n", [](auto f) { return pf::GetString(f, "a", "k", "d", 64); },
         "\"x\"", {}},
        {"unmatched quote kept", "[a]\nk=\"x\n", [](auto f) { return pf::GetString(f, "a", "k", "d", 64); },
         "\"x", {}},
        {"cut at buffer - 1", "[a]\nk=abcdef\n", [](auto f) { return pf::GetString(f, "a", "k", "d", 4); }, "abc",
         {}},
        {"cut never splits a surrogate pair", QByteArray("[a]\nk=ab\xF0\x9F\x98\x80z\n"),
         [](auto f) { return pf::GetString(f, "a", "k", "d", 4); }, "ab", {}},
        {"buffer of one holds nothing", "[a]\nk=abc\n", [](auto f) { return pf::GetString(f, "a", "k", "d", 1); },
         "", {}},
        {"missing key gives the default", "[a]\nk=1\n",
         [](auto f) { return pf::GetString(f, "a", "other", "def", 64); }, "def", {}},
        {"missing section gives the default", "[a]\nk=1\n",
         [](auto f) { return pf::GetString(f, "b", "k", "def", 64); }, "def", {}},
        {"missing file gives the default", std::nullopt,
         [](auto f) { return pf::GetString(f, "a", "k", "def", 64); }, "def", std::nullopt},
        {"empty value reads empty, not the default", "[a]\nk=  \nq=\"\"\n",
         [](auto f) { return pf::GetString(f, "a", "k", "d", 64) + "|" + pf::GetString(f, "a", "q", "d", 64); },
         "|", {}},
        {"default cut too, trailing blanks dropped", "",
         [](auto f) { return pf::GetString(f, "a", "k", "default  ", 5); }, "defa", {}},
        {"first of two keys and first of two sections count", "[a]\nk=1\nk=2\n[A]\nk=3\nz=4\n",
         [](auto f) {
             // Only the first "k" in the first [a] counts, giving "1"; "z" lives in the later [A]
             // copy of the same section, so its lookup falls back to "d".
             return pf::GetString(f, "a", "k", "d", 9) + "," + pf::GetString(f, "a", "z", "d", 9);
         },
         "1,d", {}},
        {"UTF-8 text and CRLF lines", QByteArray("\xEF\xBB\xBF[dev_1]\r\nname = Студия 1\r\n"),
         [](auto f) { return pf::GetString(f, "DEV_1", "name", "", 64); }, QString::fromUtf8("Студия 1"), {}},
        {"integers", "[a]\nn=12abc\nx=abc\nneg=-5\nsp= 42 \nbig=4294967297\nplus=+7\nhex=0x10\ne=\n",
         [](auto f) {
             // Leading digits are read and the rest ignored ("12abc" gives 12). "hex" gives 0
             // because reading stops at the x. 4294967297 is 2^32 + 1 and comes back as 1. An
             // empty value reads 0, and only the missing key gives the default of 1000.
             QStringList r;
             for (const char* k : {"n", "x", "neg", "sp", "big", "plus", "hex", "e", "missing"})
                 r << Str(pf::GetInt(f, "a", k, 1000));
             return r.join(',');
         },
         "12,0,-5,42,1,7,0,0,1000", {}},
        // Byte-order marks: however many open the file, and one opening any
        // line, are blanks before what the line is.
        {"two marks before the first section", QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[a]\r\nk=1\r\n"),
         [](auto f) { return pf::SectionNames(f).join('|') + "/" + pf::GetString(f, "a", "k", "d", 9); }, "a/1",
         {}},
        {"a mark opening a line inside the file", QByteArray("x=0\n\xEF\xBB\xBF[a]\n \xEF\xBB\xBF k=1\n"),
         [](auto f) { return pf::SectionNames(f).join('|') + "/" + pf::KeyNames(f, "a").join('|'); }, "a/k", {}},
        {"a mark elsewhere is part of the text", QByteArray("[a]\nk=\xEF\xBB\xBF\xEF\xBB\xBFv\n[\xEF\xBB\xBF\xEF\xBB\xBF" "b]\n"),
         [](auto f) { return Str(pf::GetString(f, "a", "k", "d", 9).size()) + "/" + Str(pf::SectionNames(f).size()) +
                             Str(pf::SectionNames(f).contains("b")); },
         "2/20", {}},
        {"a write behind two marks changes the key in place",
         QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[a]\r\nk=1\r\n"),
         [](auto f) { return Str(pf::WriteString(f, "A", "k", "2")); }, "1",
         QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[a]\r\nk=2\r\n")},
        {"a new section after nothing but marks", QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"),
         [](auto f) { return Str(pf::WriteString(f, "s", "k", "v")); }, "1",
         QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[s]\nk=v\n")},
        {"comments, lines without = and blank lines are no keys", "; top\n[a]\n; k=1\nnoequals\n\nk2=2\n[b]\n",
         [](auto f) {
             // A commented "k=1" line is no key, so looking up the name "; k" still gives the
             // default.
             return pf::SectionNames(f).join('|') + "/" + pf::KeyNames(f, "A").join('|') + "/" +
                    pf::GetString(f, "a", "; k", "d", 9);
         },
         "a|b/k2/d", {}},

        // Writing.
        {"rewrite keeps every other line byte for byte",
         "; head\r\n[a]\r\nKey = 1\r\n\r\nnoequals\r\n[b]\r\ny=2",
         [](auto f) { return Str(pf::WriteString(f, "A", "key", "5")); }, "1",
         "; head\r\n[a]\r\nKey=5\r\n\r\nnoequals\r\n[b]\r\ny=2"},
        {"new key at the end of its section", "[a]\nx=1\n\n; about b\n[b]\ny=2\n",
         [](auto f) { return Str(pf::WriteString(f, "a", "z", "3")); }, "1",
         "[a]\nx=1\nz=3\n\n; about b\n[b]\ny=2\n"},
        {"new key in an empty last section without a line break", "[a]\nx=1\n[b]",
         [](auto f) { return Str(pf::WriteString(f, "b", "z", "3")); }, "1", "[a]\nx=1\n[b]\nz=3\n"},
        {"new section at the end, CRLF kept", "[a]\r\nx=1",
         [](auto f) { return Str(pf::WriteString(f, "c", "k", "v")); }, "1", "[a]\r\nx=1\r\n[c]\r\nk=v\r\n"},
        {"write creates a missing file", std::nullopt,
         [](auto f) { return Str(pf::WriteString(f, "s", "k", "v")); }, "1", "[s]\nk=v\n"},
        {"CR, LF and NUL never reach the file", "[a]\n",
         [](auto f) {
             // The explicit length of 15 keeps the embedded NUL and the final "z" in the value.
             // Once CR, LF and NUL are dropped, "[evil]" stays inside the value instead of
             // becoming a section, and the key "k\n" is stored as "k".
             pf::WriteString(f, "a", "k\n", QString::fromUtf8("x\r\n[evil]\ny=1\0z", 15));
             return pf::SectionNames(f).join('|') + "/" + pf::GetString(f, "a", "k", "", 64);
         },
         "a/x[evil]y=1z", "[a]\nk=x[evil]y=1z\n"},
        {"8-bit writer stores the bytes as they are", "[a]\n",
         [](auto f) { return Str(pf::WriteRawUtf8(f, "a", "n", QByteArray("\xD0\x9F\xFF\n"))); }, "1",
         QByteArray("[a]\nn=\xD0\x9F\xFF\n")},
        {"written value reads back, quotes and blanks as the reader sees them", "",
         [](auto f) {
             // The raw text keeps its blanks and quotes on disk; on reading, the outer blanks are
             // trimmed first and then one pair of quotes comes off.
             pf::WriteString(f, "a", "k", " \"padded\" ");
             return pf::GetString(f, "a", "k", "", 64);
         },
         "padded", "[a]\nk= \"padded\" \n"},
        {"same value leaves the file alone", "[a]\nk = 5\n",
         [](auto f) { return Str(pf::WriteString(f, "a", "K", "5")); }, "1", {}},
        {"delete key", "[a]\nx=1\nk=2\n; c\n[b]\nk=3\n",
         [](auto f) {
             // The result "17" is DeleteKey's "1" followed by GetInt's default of 7. The comment
             // line and the "k" in [b] stay in the file.
             const QString deleted = Str(pf::DeleteKey(f, "A", "k"));
             return deleted + Str(pf::GetInt(f, "a", "k", 7));
         },
         "17",
         "[a]\nx=1\n; c\n[b]\nk=3\n"},
        {"delete section, every copy of it", "[a]\nx=1\n\n; about b\n[b]\ny=2\n[A]\nz=3\n",
         [](auto f) { return Str(pf::DeleteSection(f, "a")); }, "1", "\n; about b\n[b]\ny=2\n"},
        {"null key deletes the section", "[dev_2]\nname=x\n[dev_3]\nname=y\n",
         [none](auto f) { return Str(pf::WriteString(f, "dev_3", none, "ignored")); }, "1", "[dev_2]\nname=x\n"},
        {"all-null write is a flush", "[a]\n",
         [none](auto f) {
             // Flush runs first, then the all-null WriteString must succeed without changing the
             // bytes or the inode.
             pf::Flush(f);
             return Str(pf::WriteString(f, none, none, none));
         },
         "1", {}},
    };

    // Each case gets its own temporary folder, so a leftover file from one case cannot affect the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath("settings.ini");
        if (c.before) {
            WriteAll(file, *c.before);
            ::chmod(QFile::encodeName(file).constData(), 0640);
        }
        // The inode is recorded before the act so the test can tell whether the file was replaced
        // or left in place.
        const ino_t inodeBefore = c.before ? StatOf(file).st_ino : 0;

        EXPECT_EQ(c.act(file), c.result);

        // The expected bytes are the case's "after" when given, otherwise "before", otherwise
        // empty, which matches how ReadAll treats a missing file.
        const QByteArray expected = c.after ? *c.after : c.before.value_or(QByteArray());
        EXPECT_EQ(ReadAll(file), expected);
        // The listing includes hidden entries so that a dot-named temporary file left by a write
        // would be caught.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (c.before || c.after) ? QStringList{"settings.ini"} : QStringList{});
        // The mode is only checked when the case created the file and set it to 0640; masking with
        // 07777 drops the file-type bits.
        if (c.before) {
            EXPECT_EQ(StatOf(file).st_mode & 07777, 0640u);
            // A change replaces the file whole (new inode); no change leaves it be.
            if (c.after && *c.after != *c.before)
                EXPECT_NE(StatOf(file).st_ino, inodeBefore);
            else
                EXPECT_EQ(StatOf(file).st_ino, inodeBefore);
        }
    }
}

// A mode registered for one path applies only to that path: the unregistered file is expected at
// 0644 and the registered one at 0600.
TEST(Profile, NewFileModeAndLinkedFile) {
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.ini"), secret = dir.filePath("secret.ini");
    pf::SetNewFileMode(secret, 0600);
    ASSERT_TRUE(pf::WriteString(plain, "a", "k", "v"));
    ASSERT_TRUE(pf::WriteString(secret, "a", "k", "v"));
    EXPECT_EQ(StatOf(plain).st_mode & 07777, 0644u);
    EXPECT_EQ(StatOf(secret).st_mode & 07777, 0600u);

    // A settings file reached through a link: the link stays, its target changes.
    const QString link = dir.filePath("link.ini");
    ASSERT_TRUE(QFile::link(plain, link));
    ASSERT_TRUE(pf::WriteString(link, "a", "k", "w"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(pf::GetString(plain, "a", "k", "", 9), "w");

    // A folder where the file should be is never replaced.
    const QString folder = dir.filePath("folder.ini");
    ASSERT_TRUE(QDir().mkdir(folder));
    // The write must fail and the folder must survive it.
    EXPECT_FALSE(pf::WriteString(folder, "a", "k", "v"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // A missing folder fails the write and reports it.
    EXPECT_FALSE(pf::WriteString(dir.filePath("no/such.ini"), "a", "k", "v"));
}

// Four threads each write 40 distinct keys spread over three sections, 160 in all. For example,
// thread 2, key 7 writes value 2007 to "t2k7" in section "s1". The check then finds every one,
// with -1 marking a key that one writer's rewrite dropped.
TEST(Profile, ConcurrentWritersLoseNothing) {
    QTemporaryDir dir;
    const QString file = dir.filePath("shared.ini");
    constexpr int Threads = 4, Keys = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < Keys; ++k)
                pf::WriteString(file, QString("s%1").arg(k % 3), QString("t%1k%2").arg(t).arg(k), Str(t * 1000 + k));
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < Threads; ++t)
        for (int k = 0; k < Keys; ++k)
            EXPECT_EQ(pf::GetInt(file, QString("s%1").arg(k % 3), QString("t%1k%2").arg(t).arg(k), -1), t * 1000 + k);
}

TEST(Profile, IniViewReadsDeviceText) {
    // The text mixes quoted Cyrillic, a comment, a number with trailing letters, an empty value
    // and a last line with no line break.
    const QByteArray text("[Alias]\r\n87.5 = \"Радио 1\"\r\n; note\r\nfreq=1055x\r\nblank=\r\n[Other]\r\nk=v");
    const pf::IniView view(text);
    EXPECT_EQ(view.Text(), text);
    EXPECT_EQ(view.GetString("alias", "87.5", "", 64), QString::fromUtf8("Радио 1"));
    // A buffer of 4 holds 3 characters, so "Радио 1" comes back cut to "Рад".
    EXPECT_EQ(view.GetString("alias", "87.5", "", 4), QString::fromUtf8("Рад"));
    EXPECT_EQ(view.GetString("alias", "none", "dflt", 64), "dflt");
    EXPECT_EQ(view.GetInt("ALIAS", "freq", 3), 1055);
    EXPECT_EQ(view.GetInt("alias", "none", 3), 3);
    EXPECT_EQ(view.GetString("alias", "blank", "dflt", 64), "");  // present, so no default
    EXPECT_EQ(view.GetInt("alias", "blank", 3), 0);
    EXPECT_EQ(view.SectionNames(), (QStringList{"Alias", "Other"}));
    EXPECT_EQ(view.KeyNames("alias"), (QStringList{"87.5", "freq", "blank"}));
    // The copy is checked to read the same data independently of the original.
    const pf::IniView copy = view;
    EXPECT_EQ(copy.GetString("other", "k", "", 9), "v");
    // Empty text has no sections at all.
    EXPECT_EQ(pf::IniView(QByteArray()).SectionNames(), QStringList{});
}

// The marks that open the text belong to no line, however many; a mark
// opening any other line is part of its bytes and a blank to its kind.
TEST(Profile, IniViewLinesAfterByteOrderMarks) {
    // This gives five lines. The marks that open the text are dropped from the first line's bytes.
    // Later marks stay in the bytes but are treated as blanks: "\xEF\xBB\xBF; note" is still a
    // Comment, and a line of two marks alone is Blank.
    const pf::IniView view(QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[net]\r\nip=1\r\n\xEF\xBB\xBF; note\r\n"
                                      "\xEF\xBB\xBF[b]\r\n\xEF\xBB\xBF\xEF\xBB\xBF\r\n"));
    using L = pf::IniView::TextLine;
    const std::vector<L> lines = view.Lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].kind, L::Header);
    EXPECT_EQ(lines[0].name, "net");
    EXPECT_EQ(lines[0].bytes, "[net]");
    EXPECT_EQ(lines[2].kind, L::Comment);
    EXPECT_EQ(lines[2].bytes, "\xEF\xBB\xBF; note");
    EXPECT_EQ(lines[3].kind, L::Header);
    EXPECT_EQ(lines[3].name, "b");
    EXPECT_EQ(lines[3].bytes, "\xEF\xBB\xBF[b]");
    EXPECT_EQ(lines[4].kind, L::Blank);
    EXPECT_EQ(view.GetString("NET", "ip", "", 9), "1");
    EXPECT_EQ(view.SectionNames(), (QStringList{"net", "b"}));
}

// What a writer that keeps the lines it does not know sees: every line
// whole, its section's number, and stored values before quotes come off.
TEST(Profile, IniViewLinesAndStoredValues) {
    // The lines end in CRLF and then in LF, and the lone CR in "x=a\rb" is no line break, so it
    // stays inside that value.
    const QByteArray text("\xEF\xBB\xBFtop=1\r\n[A]\r\n k = \"v 1\" \r\n; note\r\n\r\nloose\r\n[b]\nempty=\nx=a\rb");
    const pf::IniView view(text);
    QByteArray stored;
    // StoredValue gives the value with its outer blanks trimmed but its quotes kept; WholeString
    // strips one pair of quotes, and both report a missing key.
    EXPECT_TRUE(view.StoredValue("a", "K", &stored));
    EXPECT_EQ(stored, "\"v 1\"");
    EXPECT_TRUE(view.StoredValue("b", "empty", &stored));
    EXPECT_EQ(stored, "");
    EXPECT_FALSE(view.StoredValue("b", "none", &stored));
    EXPECT_FALSE(view.StoredValue("c", "k", nullptr));
    EXPECT_EQ(view.WholeString("A", "k"), std::optional<QString>("v 1"));
    EXPECT_EQ(view.WholeString("b", "empty"), std::optional<QString>(""));
    EXPECT_EQ(view.WholeString("b", "none"), std::nullopt);

    using L = pf::IniView::TextLine;
    const std::vector<L> lines = view.Lines();
    ASSERT_EQ(lines.size(), 9u);
    // Section numbers start at 0 for lines before any header and go up by one at each header; the
    // value column is the value after its quotes come off.
    const struct {
        L::Kind kind;
        int section;
        const char* name;
        const char* bytes;
        const char* value;
    } want[] = {
        {L::Key, 0, "top", "top=1", "1"},
        {L::Header, 1, "A", "[A]", ""},
        {L::Key, 1, "k", " k = \"v 1\" ", "v 1"},
        {L::Comment, 1, "", "; note", ""},
        {L::Blank, 1, "", "", ""},
        {L::Other, 1, "", "loose", ""},
        {L::Header, 2, "b", "[b]", ""},
        {L::Key, 2, "empty", "empty=", ""},
        {L::Key, 2, "x", "x=a\rb", "a\rb"},
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].kind, want[i].kind);
        EXPECT_EQ(lines[i].section, want[i].section);
        EXPECT_EQ(lines[i].name, QString::fromUtf8(want[i].name));
        EXPECT_EQ(lines[i].bytes, QByteArray(want[i].bytes));
        EXPECT_EQ(lines[i].value, QByteArray(want[i].value));
    }
}

}  // namespace
