#include "app/state/backup_folder.h"

#include "platform/language.h"
#include "platform/temp_files.h"

#include <QDir>
#include <QFileInfo>

namespace ostrel {

namespace {

// The folder comes last: a long one may be cut by the status bar, the
// count and the failed files never.
constexpr TextTwin kBackupDone{"Backup: %1 of %2 files saved", "Резервная копия: сохранено файлов %1 из %2"};
constexpr TextTwin kRestoreDone{"Restore: %1 of %2 files sent to the device",
                                "Восстановление: отправлено на устройство файлов %1 из %2"};
constexpr TextTwin kFailed{"; failed: %1", "; с ошибкой: %1"};
constexpr TextTwin kNothingSelected{"Restore: no file was selected.", "Восстановление: не выбрано ни одного файла."};
constexpr TextTwin kBackupStarted{"Backup to %1...", "Резервное копирование в %1..."};
constexpr TextTwin kRestoreStarted{"Restore from %1...", "Восстановление из %1..."};
constexpr TextTwin kEmptyFolder{"Enter the folder for the backup first.", "Сначала укажите каталог для резервной копии."};
constexpr TextTwin kRootFolder{"The root of the file system cannot be the backup folder. Choose another folder.",
                               "Корень файловой системы не может быть каталогом резервной копии. Выберите другой каталог."};
constexpr TextTwin kLongFolder{"The folder name is longer than 255 characters. Choose a shorter one.",
                               "Имя каталога длиннее 255 символов. Выберите более короткое."};

}  // namespace

QString DefaultBackupFolder(const QString& base, const QString& host, const QDate& date) {
    QString name = CleanLocalName(host);
    if (name.isEmpty()) name = QStringLiteral("_");
    return QDir::cleanPath(base + QStringLiteral("/Backups/") + name + u'/' + date.toString(QStringLiteral("yyyy-MM-dd")));
}

FolderCheck CheckBackupFolder(const QString& text) {
    FolderCheck check;
    QString path = text.trimmed();
    if (path.isEmpty()) {
        check.Problem = FolderProblem::Empty;
        return check;
    }
    if (path == QStringLiteral("~"))
        path = QDir::homePath();
    else if (path.startsWith(QStringLiteral("~/")))
        path = QDir::homePath() + path.mid(1);
    if (QDir::isRelativePath(path)) path = QDir::homePath() + u'/' + path;
    path = QDir::cleanPath(path);
    if (path == QStringLiteral("/")) {
        check.Problem = FolderProblem::Root;
        return check;
    }
    if (path.size() > kBackupDirMax) {
        check.Problem = FolderProblem::TooLong;
        return check;
    }
    check.Folder = path;
    return check;
}

std::array<bool, kBackupFileCount> BackupFilesPresent(const QString& folder) {
    std::array<bool, kBackupFileCount> present{};
    if (folder.isEmpty()) return present;
    for (const BackupFileSpec& f : BackupFiles())
        present[size_t(f.Selection)] = QFileInfo(TBackupDownload::LocalPathOf(folder, f)).isFile();
    return present;
}

QString BackupSummaryText(const BackupSummary& summary) {
    if (summary.Restore && summary.Started() == 0) return kNothingSelected.Pick();
    const TextTwin& done = summary.Restore ? kRestoreDone : kBackupDone;
    QString text = done.Pick().arg(summary.Succeeded()).arg(summary.Started());
    const QStringList failed = summary.Failed();
    if (!failed.isEmpty()) text += kFailed.Pick().arg(failed.join(QStringLiteral(", ")));
    return text + QStringLiteral(" (%1)").arg(summary.Folder);
}

QString BackupStartText(bool restore, const QString& folder) {
    return (restore ? kRestoreStarted : kBackupStarted).Pick().arg(folder);
}

QString FolderProblemText(FolderProblem problem) {
    switch (problem) {
        case FolderProblem::Empty: return kEmptyFolder.Pick();
        case FolderProblem::Root: return kRootFolder.Pick();
        case FolderProblem::TooLong: return kLongFolder.Pick();
        case FolderProblem::None: break;
    }
    return QString();
}

}  // namespace ostrel
