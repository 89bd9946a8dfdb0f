// The key tables themselves and the text rules every value goes through.
#include "config/channel_config.h"
#include "config/network_config.h"
#include "config/table_codec.h"
#include "config/text_rules.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace ostrel::config;

// Collects the section names in the table's layout order, so a test can compare the whole sequence
// in one check.
QStringList SectionOrder(const FileTable& t) {
    QStringList out;
    for (const SectionLayout& s : t.Sections) out << s.Name;
    return out;
}

// A FileList key has no control of its own, only its boxes, so each box's control is listed in its
// place; the count and uniqueness checks both count through this flattening.
QStringList Controls(const FileTable& t) {
    QStringList out;
    for (const KeySpec& k : t.Keys) {
        if (k.Form == KeyForm::FileList)
            for (const FileListBox& b : k.Boxes) out << b.Control;
        else
            out << k.Control;
    }
    return out;
}

// Each section's keys stand together, each key and each control once.
void CheckTable(const FileTable& t) {
    // `seen` holds the sections already begun and `last` the current one; meeting a section in
    // `seen` again after another has started means its keys are split.
    QStringList seen;
    QString last;
    QSet<QString> keys;
    for (const KeySpec& k : t.Keys) {
        if (k.Section != last) {
            EXPECT_FALSE(seen.contains(k.Section)) << k.Section << " is split";
            seen << k.Section;
            last = k.Section;
        }
        // Key names repeat across sections, so a key's identity is "section/key"; a duplicate of
        // that pair fails.
        const QString key = QString(k.Section) + "/" + k.Key;
        EXPECT_FALSE(keys.contains(key)) << key.toStdString();
        keys << key;
        // For choice keys both indexes must address an existing word: with three words, Fallback
        // and NoneWrites must each be 0, 1 or 2.
        if (k.Form == KeyForm::Choice || k.Form == KeyForm::IntChoice) {
            EXPECT_LT(k.Fallback, k.Words.size()) << key.toStdString();
            EXPECT_LT(k.NoneWrites, k.Words.size()) << key.toStdString();
        }
    }
    const QStringList controls = Controls(t);
    // The set drops duplicates, so equal sizes mean no control, FileList boxes included, is bound
    // twice.
    EXPECT_EQ(QSet<QString>(controls.begin(), controls.end()).size(), controls.size());
}

TEST(KeyTables, OrderAndShape) {
    const FileTable channel = ChannelTable({});
    CheckTable(channel);
    EXPECT_EQ(SectionOrder(channel),
              (QStringList{"channel", "encoder", "tuner", "detector", "email", "sms", "ice_cast", "recorder", "archive",
                           "ftp_client", "scheduler", "scanner"}));
    // qstrcmp is 0 only for ftp_client, so every channel section but that one must be followed by
    // an empty line.
    for (const SectionLayout& s : channel.Sections) EXPECT_EQ(s.EmptyLineAfter, qstrcmp(s.Name, "ftp_client") != 0);
    // 98 counts controls, with each file list's boxes counted, not keys.
    EXPECT_EQ(Controls(channel).size(), 98);

    const FileTable network = NetworkTable({});
    CheckTable(network);
    EXPECT_EQ(SectionOrder(network), (QStringList{"net", "timeserver", "http", "ftp", "zabbix", "auth"}));
    EXPECT_EQ(network.Keys.size(), 23u);
}

// Every control the tables name is a control of the main window.
TEST(KeyTables, ControlsAreTheWindows) {
    // The list of the window's controls is read from the source tree; if that document cannot be
    // opened, the test stops here.
    QFile f(QStringLiteral(OSTREL_SOURCE_DIR "/app/window/controls_by_page.md"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QStringList names = Controls(ChannelTable({})) + Controls(NetworkTable({}));
    names << "sComboBox13" << ChannelHintLabels() << ChannelEditorsShownByLoad() << ModePanels();
    for (const QString& n : names) {
        // The name must stand between blanks or table bars, so sEdit2 is not found inside sEdit25.
        const QRegularExpression word(QStringLiteral("[ |]%1[ |]").arg(n));
        EXPECT_TRUE(text.contains(word)) << n.toStdString();
    }
}

TEST(TextRules, CutsAndForms) {
    const QString ya = QString::fromUtf8("я");
    // Each letter is two UTF-8 bytes, so a 5-byte limit holds two letters (4 bytes) rather than
    // half of the third; 6 holds all three.
    EXPECT_EQ(CutUtf8(ya.repeated(3), 5), ya.repeated(2));
    EXPECT_EQ(CutUtf8(ya.repeated(3), 6), ya.repeated(3));
    // The emoji is four bytes, so 'a' plus it needs five; a limit of 4 keeps only 'a'.
    EXPECT_EQ(CutUtf8(QString::fromUtf8("a😀"), 4), "a");
    EXPECT_EQ(CutUtf8("abc", 0), "");
    // Whatever the text, the cut is that of its UTF-8 bytes, decoded: the
    // longest start of whole characters that fits.
    const auto cutBytes = [](const QString& text, int maxBytes) {
        // The reference clamps the limit to 0..size, then steps back over continuation bytes (top
        // bits 10), so the cut never ends inside a character.
        QByteArray utf8 = text.toUtf8();
        qsizetype n = std::min<qsizetype>(std::max(maxBytes, 0), utf8.size());
        while (n > 0 && n < utf8.size() && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
        return QString::fromUtf8(utf8.left(n));
    };
    const QString lone = QString(u'a') + QChar(0xD800) + u'b';
    for (const QString& text : {QString(), QString("abc"), ya.repeated(4), QString::fromUtf8("a😀b"),
                                QString(QChar(0xFEFF)) + "ab", lone, QString(QChar(0xDC00)), QString(u'x').repeated(300)})
        for (int limit : {-1, 0, 1, 2, 3, 4, 5, 7, 255, 1000})
            EXPECT_EQ(CutUtf8(text, limit), cutBytes(text, limit)) << text.size() << " " << limit;

    // Limit 0 here leaves the value whole, unlike CutUtf8, where 0 gives an empty text.
    const struct {
        QString in;
        int limit;
        QString read;
        QByteArray written;
    } cases[] = {
        {"plain", 0, "plain", "plain"},
        {"  blanks\t ", 0, "blanks", "blanks"},
        {"cut here", 4, "cut", "cut"},  // no blank left at the end of a cut
        // A line break is a blank between two words; NUL is nothing.
        {QString::fromUtf8("a\r\nb\0c", 6), 0, "a bc", "a bc"},
        {"Multi\nLine\rName", 0, "Multi Line Name", "Multi Line Name"},
        {"two\n\nbreaks\r\n", 0, "two  breaks", "two  breaks"},
        {"\"q\"", 0, "\"q\"", "\"\"q\"\""},
        {"'q'", 0, "'q'", "\"'q'\""},
        {"\"q'", 0, "\"q'", "\"q'"},
        {"\"", 0, "\"", "\""},
        {QString::fromUtf8("\t\xEF\xBB\xBF\tx\xEF\xBB\xBF"), 0, QString::fromUtf8("x\xEF\xBB\xBF"), "x\xEF\xBB\xBF"},
    };
    // The quote rows give the writer's rule: a value that starts and ends with a double quote has
    // each quote doubled, one that starts and ends with a single quote is wrapped in double
    // quotes, and a lone or mismatched quote goes out as typed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(ValueAsRead(c.in, c.limit), c.read);
        EXPECT_EQ(ValueBytes(c.in, c.limit), c.written);
    }
    // Timetable keys are decimal numbers without a leading zero; the empty key and a ten-digit
    // number are refused.
    EXPECT_TRUE(IsTimetableKey("0"));
    EXPECT_TRUE(IsTimetableKey("129"));
    EXPECT_FALSE(IsTimetableKey("01"));
    EXPECT_FALSE(IsTimetableKey("1a"));
    EXPECT_FALSE(IsTimetableKey(""));
    EXPECT_FALSE(IsTimetableKey("1234567890"));
}

TEST(ConfigValues, SettersNeverAddControls) {
    // Setters change only controls already present: Set adds sCheckBox2, while SetText on an
    // unknown name returns false and adds nothing, so Names keeps one entry.
    ConfigValues v;
    ControlValue check;
    check.Kind = ControlKind::Check;
    v.Set("sCheckBox2", check);
    EXPECT_TRUE(v.SetChecked("sCheckBox2", true));
    EXPECT_TRUE(v.Checked("sCheckBox2"));
    EXPECT_FALSE(v.SetText("sEdit999", "x"));
    EXPECT_FALSE(v.Has("sEdit999"));
    EXPECT_EQ(v.Index("sEdit999"), -1);
    EXPECT_EQ(v.Names(), QStringList{"sCheckBox2"});

    // The password field is masked even when it holds an alias, sEdit16 is masked unless it holds
    // an alias reference, and sEdit15 is not masked.
    EXPECT_TRUE(EchoMasked("sMaskEdit2", "$alias{x}"));
    EXPECT_TRUE(EchoMasked("sEdit16", "secret"));
    EXPECT_FALSE(EchoMasked("sEdit16", "$alias{ftp_pass}"));
    EXPECT_FALSE(EchoMasked("sEdit15", "secret"));
}

}  // namespace
