// The alias reply: the device's alias file text, kept as an INI view for the
// "$alias" lookups, as text for the editor and as a temporary file.
#include "app/state/device_state.h"

#include "platform/profile.h"
#include "platform/temp_files.h"

#include <QDebug>
#include <QFile>
#include <QTime>

#include <unistd.h>

#include <cstring>

namespace ostrel {

ReplyKind DeviceStateModel::ApplyAliasText(const uint8_t* text, int length) {
    AliasIniFile.reset();
    AliasStream.reset();
    DeleteAliasTempFile();
    if (length <= 0) return ReplyKind::Aliases;  // the aliases are simply dropped
    if (length > kMaxAliasText) {
        if (!loggedOversizeAlias_) {
            qWarning("alias text of %d bytes exceeds the limit of %d bytes; dropped", length, kMaxAliasText);
            loggedOversizeAlias_ = true;
        }
        return ReplyKind::Aliases;
    }

    // The text ends at its first zero, as the device's C string does.
    const char* chars = reinterpret_cast<const char*>(text);
    const QByteArray utf8(chars, static_cast<qsizetype>(strnlen(chars, static_cast<size_t>(length))));

    if (TempPrefix.isEmpty()) TempPrefix = MakeTempPrefix(QTime::currentTime());
    int fd = -1;
    QString path = MakeTempFile(TempPrefix, QStringLiteral(".tmp"), &fd, TempDir);
    bool written = false;
    if (!path.isEmpty()) {
        written = WriteAll(fd, chars, static_cast<size_t>(length));  // stored unchanged
        if (::close(fd) != 0) written = false;
        if (written)
            AliasTempPath = path;
        else
            QFile::remove(path);
    }
    // Without the copy the lookups fall back to their keys.
    AliasIniFile = std::make_unique<profile::IniView>(written ? utf8 : QByteArray());
    AliasStream = std::make_unique<std::string>(utf8.constData(), static_cast<size_t>(utf8.size()));
    return ReplyKind::Aliases;
}

void DeviceStateModel::DeleteAliasTempFile() {
    if (AliasTempPath.isEmpty()) return;
    QFile::remove(AliasTempPath);
    AliasTempPath.clear();
}

}  // namespace ostrel
