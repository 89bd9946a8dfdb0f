/*
 * Finds the installation's defaults file and copies the device account, the configuration-page
 * passwords and the two first-start entries out of it. InstallDefaultsCandidates gives the search
 * order, and LoadInstallDefaultsFrom parses the first regular file it finds once into an INI view
 * and reads each key from that view.
 */
#include "app/state/install_defaults.h"

#include "app/state/viewer_text.h"
#include "platform/profile.h"

#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace ostrel {

namespace {

QString ExecutableDir() {
    std::error_code ec;
    // /proc/self/exe links to the running executable; when it can't be read the directory is empty
    // and only the /etc path is searched.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return QString::fromStdString(exe.parent_path().string());
}

}  // namespace

QStringList InstallDefaultsCandidates() {
    QStringList out;
    const QString dir = ExecutableDir();
    if (!dir.isEmpty()) out << dir + '/' + kInstallDefaultsFileName;
    out << QStringLiteral("/etc/ostrelfm/") + kInstallDefaultsFileName;
    return out;
}

InstallDefaults LoadInstallDefaults() { return LoadInstallDefaultsFrom(InstallDefaultsCandidates()); }

InstallDefaults LoadInstallDefaultsFrom(const QStringList& candidates) {
    InstallDefaults d;
    for (const QString& path : candidates) {
        if (!QFileInfo(path).isFile()) continue;
        // Read once; an unreadable file gives every key its default.
        QByteArray bytes;
        if (!ReadWholeFile(path, &bytes)) bytes.clear();
        const profile::IniView ini(bytes);
        auto text = [&](const char* section, const char* key, const QString& def) {
            return ini.GetString(section, key, def, 256);
        };
        d.SourcePath = path;
        d.Login = text("device", "login", {});
        d.Password = text("device", "password", {});
        d.AdminPassword = text("device", "admin_password", {});
        d.IcecastPassword = text("device", "icecast_password", {});
        d.LocalAddress = text("local", "ip", {});
        d.SampleName = text("sample", "name", {});
        d.SampleAddress = text("sample", "ip", {});
        d.SamplePort = ini.GetInt("sample", "http", 80);
        // Only the first existing file is used, even when it is unreadable or lacks keys; later
        // candidates never fill its gaps.
        break;
    }
    return d;
}

}  // namespace ostrel
