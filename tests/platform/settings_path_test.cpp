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
    EXPECT_EQ(ostrel::SettingsPathFor(dir.filePath("ostrelfm"), config), dir.filePath("ostrelfm.ini"));
    EXPECT_EQ(ostrel::SettingsPathFor(dir.filePath("OstrelFM.v2.exe"), config), dir.filePath("OstrelFM.v2.ini"));
    EXPECT_FALSE(QFileInfo::exists(config));

    // A folder that cannot be written (here: one that does not exist).
    EXPECT_EQ(ostrel::SettingsPathFor(dir.filePath("gone/ostrelfm"), config), config + "/ostrelfm.ini");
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

}  // namespace
