/*
 * Checks the private temporary folder and the files made in it. EnsurePrivateTempDir returns
 * base/ostrelfm-<euid> when that path is a real folder of this user with mode 0700; otherwise it
 * makes a new owner-only sibling. MakeTempFile creates owner-only files named after a prefix
 * derived from the start time. DeleteRunTempFiles removes only .tmp entries that carry this
 * process's run prefix and are not folders. AtomicWriteFile and CleanLocalName are checked here
 * too.
 */
#include "platform/temp_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat so a link reports its own mode rather than its target's; 0 means the path could not
// be read.
mode_t ModeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

bool Touch(const QString& path, const QByteArray& bytes = "x") {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The expected folder name carries the effective user id, so different users sharing a base get
// different folders.
QString Own(const QString& base) { return base + QStringLiteral("/ostrelfm-%1").arg(::geteuid()); }

TEST(TempFiles, PrivateFolderIsCreatedOrRefused) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString own = Own(base.path());

    // Made 0700 on first use and used again afterwards.
    EXPECT_EQ(ostrel::EnsurePrivateTempDir(base.path()), own);
    EXPECT_EQ(ModeOf(own), 0700u);
    EXPECT_EQ(ostrel::EnsurePrivateTempDir(base.path()), own);

    // A refused folder is never reused: the result must be a new owner-only directory whose name
    // is the refused one plus a dash and a suffix, and never a link.
    auto expectRefused = [&](const char* why) {
        SCOPED_TRACE(why);
        const QString got = ostrel::EnsurePrivateTempDir(base.path());
        ASSERT_FALSE(got.isEmpty());
        EXPECT_NE(got, own);
        EXPECT_TRUE(got.startsWith(own + "-"));
        EXPECT_FALSE(QFileInfo(got).isSymLink());
        EXPECT_EQ(ModeOf(got), 0700u);
    };

    // A planted link to a folder elsewhere.
    ASSERT_TRUE(QDir(own).removeRecursively());
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), own));
    expectRefused("link");
    // Nothing was created through the planted link inside its target.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    ASSERT_TRUE(QFile::remove(own));

    // A folder open to others.
    ASSERT_TRUE(QDir().mkdir(own));
    ::chmod(QFile::encodeName(own).constData(), 0755);
    expectRefused("mode 0755");

    // Someone else's folder (needs root to plant).
    if (::geteuid() == 0) {
        ::chmod(QFile::encodeName(own).constData(), 0700);
        ASSERT_EQ(::chown(QFile::encodeName(own).constData(), 65534, 65534), 0);
        expectRefused("other owner");
    }
}

TEST(TempFiles, TempFilesArePrivateAndCleanUpTakesOnlyThisRun) {
    QTemporaryDir base;
    const QString dir = ostrel::EnsurePrivateTempDir(base.path());
    ASSERT_FALSE(dir.isEmpty());
    // This fixed time gives the prefix o7a, which the file name checks below rely on.
    const QString prefix = ostrel::MakeTempPrefix(QTime(14, 37, 52));

    int fd = -1;
    const QString a = ostrel::MakeTempFile(prefix, ".tmp", &fd, dir);
    ASSERT_FALSE(a.isEmpty());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);
    // A null descriptor pointer still creates the file.
    const QString b = ostrel::MakeTempFile(prefix, ".tmp", nullptr, dir);
    ASSERT_FALSE(b.isEmpty());
    EXPECT_NE(a, b);
    for (const QString& p : {a, b}) {
        EXPECT_EQ(QFileInfo(p).absolutePath(), dir);
        EXPECT_TRUE(QFileInfo(p).fileName().startsWith("o7a"));
        EXPECT_TRUE(p.endsWith(".tmp"));
        // Both files must be readable and writable by the owner alone.
        EXPECT_EQ(ModeOf(p), 0600u);
    }
    // A prefix containing a path separator is refused, so no name can point outside the folder.
    EXPECT_TRUE(ostrel::MakeTempFile("../x", ".tmp", nullptr, dir).isEmpty());

    // Another run's files (another prefix, or the same prefix in another
    // process), other names, a folder and a link to a file outside.
    const QString otherRun = ostrel::MakeTempFile("p1b", ".tmp", nullptr, dir);
    // Uses the same start-time prefix with another process id, which stands for a different run.
    const QString samePrefixOtherProcess = dir + "/" + ostrel::RunFilePrefix(prefix, ::getpid() + 1) + "abcdef.tmp";
    ASSERT_TRUE(Touch(samePrefixOtherProcess));
    const QString mine = ostrel::RunFilePrefix(prefix);
    ASSERT_TRUE(Touch(dir + "/" + mine + "notes.txt"));
    ASSERT_TRUE(QDir().mkdir(dir + "/" + mine + "folder.tmp"));
    QTemporaryDir outside;
    const QString precious = outside.filePath("precious.tmp");
    ASSERT_TRUE(Touch(precious));
    ASSERT_TRUE(QFile::link(precious, dir + "/" + mine + "link.tmp"));

    // Counts the two files and the link itself. The link's outside target, the .txt entry, the
    // folder and the other runs' files all remain.
    EXPECT_EQ(ostrel::DeleteRunTempFiles(prefix, dir), 3);  // a, b and the link
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_FALSE(QFileInfo(dir + "/" + mine + "link.tmp").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(precious));
    EXPECT_TRUE(QFileInfo::exists(otherRun));
    EXPECT_TRUE(QFileInfo::exists(samePrefixOtherProcess));
    EXPECT_TRUE(QFileInfo::exists(dir + "/" + mine + "notes.txt"));
    EXPECT_TRUE(QFileInfo(dir + "/" + mine + "folder.tmp").isDir());
    // An empty prefix matches nothing rather than every file.
    EXPECT_EQ(ostrel::DeleteRunTempFiles(QString(), dir), 0);  // no prefix deletes nothing
    EXPECT_TRUE(QFileInfo::exists(otherRun));
}

TEST(TempFiles, PrefixFromStartTime) {
    const struct {
        QTime time;
        const char* prefix;
    } cases[] = {
        {QTime(14, 37, 52), "o7a"},
        {QTime(0, 0, 0), "a0a"},
        {QTime(23, 59, 59), "x9h"},
        {QTime(9, 10, 25), "j0z"},
    };
    for (const auto& c : cases) EXPECT_EQ(ostrel::MakeTempPrefix(c.time), c.prefix) << c.prefix;
}

TEST(TempFiles, AtomicWriteReplacesWholeOrNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath("backup.ini");
    ASSERT_TRUE(Touch(path, "old"));
    QString error;
    // Replacing an existing file leaves the new bytes, the requested mode and no temporary file
    // beside it.
    ASSERT_TRUE(ostrel::AtomicWriteFile(path, "new content", 0600, &error)) << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "new content");
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"backup.ini"});

    // A target that cannot be replaced keeps what it had, and no temporary is left.
    const QString folder = dir.filePath("folder");
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(Touch(folder + "/inside"));
    // A non-empty folder cannot be replaced, so the call fails with a message, the folder's
    // content survives, and the listing shows no leftover temporary file.
    EXPECT_FALSE(ostrel::AtomicWriteFile(folder, "x", 0600, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(folder + "/inside"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"backup.ini", "folder"}));
    // A missing parent folder also makes the write fail.
    EXPECT_FALSE(ostrel::AtomicWriteFile(dir.filePath("missing/x.ini"), "x", 0600, &error));
}

TEST(TempFiles, CleanLocalName) {
    const QString longCyrillic(300, QChar(u'я'));
    // Separators of both kinds become underscores. A name of "." or ".." becomes one underscore,
    // but "..." stays. Tab, newline, 0x7F and 0x85 each become one underscore. 300 two-byte
    // letters exceed 255 bytes: 127 letters use 254 bytes, and a 128th would need 256, so the cut
    // falls between letters.
    const struct {
        QString in, out;
    } cases[] = {
        {"REC_0001.mp3", "REC_0001.mp3"},
        {QString::fromUtf8("Запись 1.ini"), QString::fromUtf8("Запись 1.ini")},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"..\\..\\x", ".._.._x"},
        {".", "_"},
        {"..", "_"},
        {"...", "..."},
        {QString("a\tb\nc") + QChar(0x7F) + QChar(0x85) + "d", "a_b_c__d"},
        {"", ""},
        {longCyrillic, QString(127, QChar(u'я'))},  // 255 bytes: never half a character
    };
    for (const auto& c : cases) EXPECT_EQ(ostrel::CleanLocalName(c.in), c.out) << c.in.toStdString();
}

}  // namespace
