// The alias editor's text and the bytes Apply uploads.
#include "config/alias_file.h"

#include <gtest/gtest.h>

namespace {

using namespace ostrel::config;

QStringList Shown(const QList<AliasLine>& lines) {
    QStringList out;
    for (const AliasLine& l : lines) out << l.Shown;
    return out;
}

TEST(AliasFile, EditorTextFromTheDevicesText) {
    const struct {
        QByteArray text;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"[freq]\r\n92.70=Name\r\n", {"[freq]", "92.70=Name"}},
        // A line breaks at LF only: a CR inside one, or a separator the
        // editor would break at, is a blank; a NUL is nothing.
        {"a\nb\rc\r\n\r\nd", {"a", "b c", "", "d"}},
        {QByteArray("x=1\xE2\x80\xA8" "2\xE2\x80\xA9" "3\0" "4", 13), {"x=1 2 34"}},
        {"\r\n", {""}},
        {"[common]\r\nregion=\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0\r\n", {"[common]", QString::fromUtf8("region=Москва")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QList<AliasLine> lines = AliasLines(c.text);
        EXPECT_EQ(Shown(lines), c.lines);
        EXPECT_EQ(AliasEditorText(lines), c.lines.join(u'\n'));
        // Apply, then showing the sub-page again, shows the same lines.
        EXPECT_EQ(Shown(AliasLines(AliasTextAfterApply(c.lines, lines))), c.lines);
    }
}

TEST(AliasFile, UploadedBytes) {
    const QString cyrillic = QString::fromUtf8("Ж").repeated(200);  // 400 bytes
    const struct {
        const char* what;
        QStringList lines;
        QByteArray bytes;
    } cases[] = {
        {"lines with CR LF", {"[freq]", "92.70=Name"}, "[freq]\r\n92.70=Name\r\n"},
        {"300 ASCII characters keep 255", {QString(300, u'a')}, QByteArray(255, 'a') + "\r\n"},
        {"Cyrillic as UTF-8, cut on a letter", {cyrillic}, cyrillic.left(127).toUtf8() + "\r\n"},
        {"only empty lines", {"", "", ""}, "\r\n\r\n\r\n"},
        {"typed line breaks are blanks, NUL is nothing", {QString::fromUtf8("a\rb\0c\n[x]", 9)}, "a bc\r\n[x]\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AliasFileBytes(c.lines, {}), c.bytes);
    }
    EXPECT_EQ(EditorLines("a\n\nb"), (QStringList{"a", "", "b"}));
    EXPECT_EQ(EditorLines(""), QStringList{""});
    // What the editor keeps after Apply is not cut.
    EXPECT_EQ(AliasTextAfterApply({QString(300, u'a')}, {}), QByteArray(300, 'a') + "\r\n");
}

// A line of the device's that the operator left goes back as the device sent
// it, a CR or NUL inside it, bytes that are no UTF-8 or a length past the
// limit included, wherever it now stands; an edited one is the operator's.
TEST(AliasFile, LinesLeftAloneGoBackAsTheDeviceSentThem) {
    const QByteArray radio = "106.40=\xD0\xA0\xD0\xB0\xD0\xB4\xD0\xB8\xD0\xBE\r\xD0\xAE\xD0\xB3";  // "Радио\rЮг"
    const QByteArray odd("x=a\0b\xFF", 7);
    const QByteArray device = "[freq]\r\n" + radio + "\r\n" + odd + "\r\n" + QByteArray(300, 'L') + "\r\n";
    const QList<AliasLine> loaded = AliasLines(device);
    ASSERT_EQ(loaded.size(), 4);
    EXPECT_EQ(loaded[1].Shown, QString::fromUtf8("106.40=Радио Юг"));

    QStringList edited = Shown(loaded);
    edited << "92.70=New";  // an unrelated edit
    EXPECT_EQ(AliasFileBytes(edited, loaded), device + "92.70=New\r\n") << "no stray line";
    EXPECT_EQ(AliasTextAfterApply(edited, loaded), device + "92.70=New\r\n");

    // Moved, a line left alone is still the device's; changed, it is the operator's.
    const QStringList moved{edited[1], edited[0], edited[1] + "!"};
    EXPECT_EQ(AliasFileBytes(moved, loaded),
              radio + "\r\n[freq]\r\n" + QString::fromUtf8("106.40=Радио Юг!\r\n").toUtf8());
}

}  // namespace
