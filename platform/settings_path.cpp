/*
 * Decides where the settings INI file lives and caches that choice behind a lock. The file sits
 * beside the executable when its folder is writable and searchable. Otherwise it goes in a
 * per-user folder under XDG_CONFIG_HOME or HOME/.config, which is created with mode 0700.
 * SetSettingsPath replaces the cached path.
 */
#include "settings_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace {

QString HomeFolder() {
    const char* home = std::getenv("HOME");
    // Only an absolute HOME counts; otherwise the effective user's password entry is used, then
    // Qt's home path.
    if (home && *home == '/') return QFile::decodeName(home);
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) return QFile::decodeName(pw->pw_dir);
    return QDir::homePath();
}

// The executable's path with its extension (if any) replaced by ".ini".
QString IniBeside(const QString& executablePath) {
    const QFileInfo fi(executablePath);
    QString name = fi.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // dot > 0 keeps a leading-dot name whole: ".app" becomes ".app.ini", while "client.bin"
    // becomes "client.ini".
    if (dot > 0) name.truncate(dot);
    return fi.absolutePath() + u'/' + name + QStringLiteral(".ini");
}

QString ExecutablePath() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

}  // namespace

QString UserConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    QString base = (xdg && *xdg == '/') ? QFile::decodeName(xdg) : HomeFolder() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/ostrelfm"));
}

bool EnsureUserFolder(const QString& path) {
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(clean).isDir()) return true;
    const QString parent = QFileInfo(clean).absolutePath();
    // Missing parents are made first, recursively; parent != clean stops at the root, whose parent
    // is itself.
    if (parent != clean && !QFileInfo(parent).isDir() && !EnsureUserFolder(parent)) return false;
    const QByteArray local = QFile::encodeName(clean);
    if (::mkdir(local.constData(), 0700) == 0) {
        ::chmod(local.constData(), 0700);
        return true;
    }
    // A folder made by another process between the isDir check and mkdir still counts as success.
    return errno == EEXIST && QFileInfo(clean).isDir();
}

QString SettingsPathFor(const QString& executablePath, const QString& configFolder) {
    if (!executablePath.isEmpty()) {
        const QString folder = QFileInfo(executablePath).absolutePath();
        if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0) return IniBeside(executablePath);
    }
    EnsureUserFolder(configFolder);
    return QDir::cleanPath(configFolder + QStringLiteral("/ostrelfm.ini"));
}

QString DefaultSettingsPath() { return SettingsPathFor(ExecutablePath(), UserConfigFolder()); }

namespace {
std::mutex g_pathLock;
QString g_settingsPath;
}  // namespace

QString SettingsPath() {
    std::lock_guard<std::mutex> lock(g_pathLock);
    // An empty stored path means unset, so SetSettingsPath with empty text brings back the default
    // on the next call.
    if (g_settingsPath.isEmpty()) g_settingsPath = DefaultSettingsPath();
    return g_settingsPath;
}

void SetSettingsPath(const QString& path) {
    std::lock_guard<std::mutex> lock(g_pathLock);
    g_settingsPath = path;
}

}  // namespace ostrel
