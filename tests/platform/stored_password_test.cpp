/*
 * Checks how device passwords are stored. Encoding writes a marker and then uppercase hex of a
 * fresh nonce, the protected bytes and a tag, using a 32-byte key file in a key folder. Decoding
 * also reads the older form of hex bytes XORed with PasswordMask. Any damaged value, a value under
 * another key, or a value with no key at all reads as an empty string. The fixture points the key
 * folder into a temporary home in SetUp and clears it in TearDown, so no test shares or touches a
 * real key.
 */
#include "platform/stored_password.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using ostrel::DecodeStoredPassword;
using ostrel::EncodeStoredPassword;

class StoredPassword : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        keyDir_ = home_.filePath("config/ostrelfm");
        // The key folder does not exist yet, so the first encode must create it, which the 0700
        // check relies on.
        ostrel::SetStoredPasswordKeyDir(keyDir_);
    }
    void TearDown() override { ostrel::SetStoredPasswordKeyDir(QString()); }

    QString KeyFile() const { return keyDir_ + "/password.key"; }

    QTemporaryDir home_;
    QString keyDir_;
};

// The older masked form as files written earlier hold it.
QString Masked(const QByteArray& clear) {
    QString out;
    // Gives two uppercase hex digits per byte, so "secret" becomes twelve characters.
    for (char c : clear) out += QString::asprintf("%02X", unsigned(uchar(c) ^ ostrel::PasswordMask));
    return out;
}

TEST_F(StoredPassword, RoundTripWritesOnlyTheProtectedForm) {
    // Covers plain ASCII, Cyrillic text that takes several UTF-8 bytes per letter, and a
    // 31-character string.
    for (const QString& pw : {QString("admin"), QString::fromUtf8("Пароль-Ё 1"), QString(31, QChar(u'x'))}) {
        bool ok = false;
        const QString stored = EncodeStoredPassword(pw, &ok);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(stored.startsWith(ostrel::StoredPasswordMarker));
        const QString hex = stored.mid(int(qstrlen(ostrel::StoredPasswordMarker)));
        EXPECT_EQ(hex, hex.toUpper());
        EXPECT_FALSE(stored.contains(pw));
        // Two encodings of one password differ because each draws a new nonce, yet both decode to
        // the same text.
        EXPECT_NE(EncodeStoredPassword(pw), stored);  // fresh nonce each time
        EXPECT_EQ(DecodeStoredPassword(stored), pw);
    }
    EXPECT_EQ(EncodeStoredPassword(QString()), QString());
    EXPECT_EQ(DecodeStoredPassword(QString()), QString());

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(KeyFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The key is exactly 32 bytes and readable only by its owner.
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(::stat(QFile::encodeName(keyDir_).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(StoredPassword, OlderMaskedFormIsStillRead) {
    EXPECT_EQ(DecodeStoredPassword(Masked("secret")), "secret");
    // Hex digits in the older form are read in either case.
    EXPECT_EQ(DecodeStoredPassword(Masked("secret").toLower()), "secret");
    EXPECT_EQ(DecodeStoredPassword(Masked("abc") + "7"), "abc");  // trailing odd digit ignored
    EXPECT_EQ(DecodeStoredPassword(Masked(QByteArray("ab\0cd", 5))), "ab");  // a 00 byte ends it
    EXPECT_FALSE(QFileInfo::exists(KeyFile()));  // reading never makes a key
}

TEST_F(StoredPassword, DamagedValuesReadAsEmpty) {
    const QString good = EncodeStoredPassword("device-pass");
    ASSERT_EQ(DecodeStoredPassword(good), "device-pass");
    const QString marker = ostrel::StoredPasswordMarker;
    QString flipped = good;
    // Changes only the last hex digit, so one byte differs while the length and the hex stay valid
    // and only the tag check can reject it.
    flipped[flipped.size() - 1] = flipped.back() == u'0' ? u'1' : u'0';

    const struct {
        const char* what;
        QString value;
    } cases[] = {
        {"bad hex", marker + "ZZ" + good.mid(marker.size() + 2)},
        {"odd length", good.chopped(1)},
        {"truncated", good.chopped(2)},
        {"shorter than nonce and tag", marker + "00112233"},
        {"marker only", marker},
        {"changed byte", flipped},
        {"masked with bad hex", "G1" + Masked("x")},
        {"masked with non-ASCII", QString::fromUtf8("ЖЖ")},
    };
    // Each damaged value must come back empty, never as partial text.
    for (const auto& c : cases) EXPECT_EQ(DecodeStoredPassword(c.value), QString()) << c.what;

    // Another user's key (another key folder) reads nothing; so does a missing key.
    QTemporaryDir other;
    // An empty folder first shows the missing-key case; encoding there then makes a different key,
    // which still cannot open the value made under the first one.
    ostrel::SetStoredPasswordKeyDir(other.path());
    EXPECT_EQ(DecodeStoredPassword(good), QString()) << "no key";
    EncodeStoredPassword("makes a key");
    EXPECT_EQ(DecodeStoredPassword(good), QString()) << "wrong key";
}

TEST_F(StoredPassword, DamagedKeyFileIsReplacedOnWrite) {
    const QString before = EncodeStoredPassword("one");
    QFile key(KeyFile());
    ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Five bytes no longer form a valid key, so the old value reads as empty and the next encode
    // replaces the key with a fresh 32-byte one.
    key.write("short");
    key.close();
    EXPECT_EQ(DecodeStoredPassword(before), QString());
    bool ok = false;
    const QString after = EncodeStoredPassword("two", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(DecodeStoredPassword(after), "two");
    EXPECT_EQ(QFileInfo(KeyFile()).size(), 32);
}

}  // namespace
