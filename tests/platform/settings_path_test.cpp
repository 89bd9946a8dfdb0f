/*
 * Checks where the settings file and the default backup folder go: beside the executable when its
 * folder can be written, otherwise in a per-user folder. That folder is taken from XDG_CONFIG_HOME
 * or XDG_DATA_HOME when the variable holds an absolute path. Each test that changes a variable
 * saves and restores it, so later tests see the process environment as it was.
 */
#include "platform/settings_path.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

TEST(SettingsPath, BesideTheExecutableWhenWritableElseConfigFolder) {
    QTemporaryDir dir;
    const QString config = dir.filePath("xdg/ostrelfm");
    // The settings name is the executable's path with only its last suffix swapped for .ini, so
    // OstrelFM.v2.exe keeps its .v2 part and a name with no suffix just gains one.
    EXPECT_EQ(ostrel::SettingsPathFor(dir.filePath("ostrelfm"), config), dir.filePath("ostrelfm.ini"));
    EXPECT_EQ(ostrel::SettingsPathFor(dir.filePath("OstrelFM.v2.exe"), config), dir.filePath("OstrelFM.v2.ini"));
    // Choosing the folder beside the executable must not create the config folder.
    EXPECT_FALSE(QFileInfo::exists(config));

    // A folder that cannot be written (here: one that does not exist).
    EXPECT_EQ(ostrel::SettingsPathFor(dir.filePath("gone/ostrelfm"), config), config + "/ostrelfm.ini");
    // Falling back creates the config folder, and with owner-only permissions.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(config).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(SettingsPath, ConfigFolderFollowsXdg) {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const bool had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/some/where");
    EXPECT_EQ(ostrel::UserConfigFolder(), "/some/where/ostrelfm");
    qputenv("XDG_CONFIG_HOME", "relative/path");  // not absolute: ignored
    EXPECT_TRUE(ostrel::UserConfigFolder().endsWith("/.config/ostrelfm"));
    if (had)
        qputenv("XDG_CONFIG_HOME", saved);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

// Default backups stand where the settings file would: beside the program
// when its folder is writable, else in the user's data folder.
TEST(SettingsPath, BackupBaseBesideTheExecutableElseDataFolder) {
    QTemporaryDir dir;
    const QString data = dir.filePath("share/ostrelfm");
    EXPECT_EQ(ostrel::BackupBaseFolderFor(dir.filePath("ostrelfm"), data), QDir::cleanPath(dir.path()));
    EXPECT_EQ(ostrel::BackupBaseFolderFor(dir.filePath("gone/ostrelfm"), data), data);
    // An empty executable path has no folder to write, so it also falls back to the data folder.
    EXPECT_EQ(ostrel::BackupBaseFolderFor(QString(), data), data);
    EXPECT_FALSE(QFileInfo::exists(data)) << "made only when a backup writes there";

    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    const bool had = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(ostrel::UserDataFolder(), "/data/home/ostrelfm");
    qputenv("XDG_DATA_HOME", "not/absolute");
    EXPECT_TRUE(ostrel::UserDataFolder().endsWith("/.local/share/ostrelfm"));
    if (had)
        qputenv("XDG_DATA_HOME", saved);
    else
        qunsetenv("XDG_DATA_HOME");

    // A chosen folder overrides both defaults, and setting an empty string drops the override
    // again.
    ostrel::SetBackupBaseFolder(dir.filePath("chosen"));
    EXPECT_EQ(ostrel::BackupBaseFolder(), dir.filePath("chosen"));
    ostrel::SetBackupBaseFolder(QString());
    EXPECT_NE(ostrel::BackupBaseFolder(), dir.filePath("chosen"));
}

}  // namespace
