// The alias editor's text and the bytes Apply uploads.
#include "config/alias_file.h"

#include <gtest/gtest.h>

namespace {

using namespace ostrel::config;

TEST(AliasFile, EditorTextFromTheDevicesText) {
    const struct {
        QByteArray text;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"[freq]\r\n92.70=Name\r\n", {"[freq]", "92.70=Name"}},
        {"a\nb\rc\r\n\r\nd", {"a", "b", "c", "", "d"}},
        {"\r\n", {""}},
        {"[common]\r\nregion=\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0\r\n", {"[common]", QString::fromUtf8("region=Москва")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(AliasLines(c.text), c.lines);
        EXPECT_EQ(AliasEditorText(c.text), c.lines.join(u'\n'));
        // Apply, then showing the sub-page again, shows the same lines.
        EXPECT_EQ(AliasLines(AliasTextAfterApply(c.lines)), c.lines);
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
        {"CR and NUL never reach the file", {QString::fromUtf8("a\rb\0c\n[x]", 9)}, "abc\r\n[x]\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AliasFileBytes(c.lines), c.bytes);
    }
    EXPECT_EQ(EditorLines("a\n\nb"), (QStringList{"a", "", "b"}));
    EXPECT_EQ(EditorLines(""), QStringList{""});
    // What the editor keeps after Apply is not cut.
    EXPECT_EQ(AliasTextAfterApply({QString(300, u'a')}), QByteArray(300, 'a') + "\r\n");
}

}  // namespace
