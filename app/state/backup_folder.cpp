/*
 * Checks the folder the operator enters for a backup or restore, proposes a default one, and words
 * the status and failure messages of a transfer. Each TextTwin holds the English and the Russian
 * wording of one message. CheckBackupFolder turns the entered text into an absolute, cleaned path
 * or a FolderProblem, which FolderProblemText words; BackupSummary supplies the folder, the counts
 * and the per-file results that the summary and failure texts are built from.
 */
#include "app/state/backup_folder.h"

#include "platform/language.h"
#include "platform/system_errors.h"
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
constexpr TextTwin kBackupFailedHead{"Backup to %1: %2 of %3 files saved. These files were not saved:",
                                     "Резервная копия в %1: сохранено файлов %2 из %3. Не сохранены файлы:"};
constexpr TextTwin kRestoreFailedHead{
    "Restore from %1: %2 of %3 files sent to the device. These files were not sent:",
    "Восстановление из %1: отправлено на устройство файлов %2 из %3. Не отправлены файлы:"};
constexpr TextTwin kEarlierCopiesKept{"Earlier copies of these files in the folder, where there were any, are kept.",
                                      "Прежние копии этих файлов в каталоге, если они были, оставлены без изменений."};
constexpr TextTwin kNotWritten{"the file could not be written", "не удалось записать файл"};
constexpr TextTwin kNotRead{"the file could not be read", "не удалось прочитать файл"};
constexpr TextTwin kStopped{"the transfer was stopped", "передача остановлена"};
constexpr TextTwin kBackupStarted{"Backup to %1...", "Резервное копирование в %1..."};
constexpr TextTwin kRestoreStarted{"Restore from %1...", "Восстановление из %1..."};
constexpr TextTwin kEmptyFolder{"Enter the folder for the backup first.", "Сначала укажите каталог для резервной копии."};
constexpr TextTwin kRootFolder{"The root of the file system cannot be the backup folder. Choose another folder.",
                               "Корень файловой системы не может быть каталогом резервной копии. Выберите другой каталог."};
constexpr TextTwin kLongFolder{"The folder name is longer than 255 characters. Choose a shorter one.",
                               "Имя каталога длиннее 255 символов. Выберите более короткое."};

}  // namespace

// Builds base/Backups/<host>/yyyy-MM-dd; a host that CleanLocalName leaves empty becomes "_", and
// cleanPath removes a doubled slash when base ends with one.
QString DefaultBackupFolder(const QString& base, const QString& host, const QDate& date) {
    QString name = CleanLocalName(host);
    if (name.isEmpty()) name = QStringLiteral("_");
    return QDir::cleanPath(base + QStringLiteral("/Backups/") + name + u'/' + date.toString(QStringLiteral("yyyy-MM-dd")));
}

// Trims the text, expands "~" and "~/", puts a relative path under the home folder, cleans it,
// then refuses the root and an overlong path. "docs/../backup" becomes <home>/backup; "~user" is
// not expanded and becomes <home>/~user.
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
    // Tested after cleanPath, so "//" and "/.." are refused as the root too.
    if (path == QStringLiteral("/")) {
        check.Problem = FolderProblem::Root;
        return check;
    }
    // The length is that of the expanded, absolute path in UTF-16 units, not of the text as typed.
    if (path.size() > kBackupDirMax) {
        check.Problem = FolderProblem::TooLong;
        return check;
    }
    check.Folder = path;
    return check;
}

// Indexed by each file's Selection; every slot stays false for an empty folder, and a directory
// bearing a file's name counts as absent, since isFile is false for it.
std::array<bool, kBackupFileCount> BackupFilesPresent(const QString& folder) {
    std::array<bool, kBackupFileCount> present{};
    if (folder.isEmpty()) return present;
    for (const BackupFileSpec& f : BackupFiles())
        present[size_t(f.Selection)] = QFileInfo(TBackupDownload::LocalPathOf(folder, f)).isFile();
    return present;
}

QString BackupSummaryText(const BackupSummary& summary) {
    // A restore that started nothing gets its own message rather than "0 of 0 files".
    if (summary.Restore && summary.Started() == 0) return kNothingSelected.Pick();
    const TextTwin& done = summary.Restore ? kRestoreDone : kBackupDone;
    QString text = done.Pick().arg(summary.Succeeded()).arg(summary.Started());
    const QStringList failed = summary.Failed();
    if (!failed.isEmpty()) text += kFailed.Pick().arg(failed.join(QStringLiteral(", ")));
    return text + QStringLiteral(" (%1)").arg(summary.Folder);
}

QString BackupFailureText(const BackupSummary& summary, const std::function<QString(TransferFailure)>& reason) {
    // Empty when every started file succeeded, including when none was started.
    if (summary.Succeeded() == summary.Started()) return QString();
    const TextTwin& head = summary.Restore ? kRestoreFailedHead : kBackupFailedHead;
    QStringList lines{head.Pick().arg(summary.Folder).arg(summary.Succeeded()).arg(summary.Started())};
    for (const BackupSummary::File& f : summary.Files) {
        if (f.Result.Done) continue;
        QString cause;
        switch (f.Result.Failure) {
            // A restore reads the local file and a backup writes it, so the wording follows the
            // direction; the system's error text is added only when an errno was recorded.
            case TransferFailure::LocalFile:
                cause = (summary.Restore ? kNotRead : kNotWritten).Pick();
                if (f.Result.LocalErrno != 0) cause += QStringLiteral(": ") + SystemErrorText(f.Result.LocalErrno);
                break;
            case TransferFailure::Stopped: cause = kStopped.Pick(); break;
            // Failures other than local-file and stopped are worded by the caller's reason.
            default: cause = reason(f.Result.Failure); break;
        }
        lines << f.Local + QStringLiteral(": ") + cause;
    }
    // Only a backup writes into the folder, so only it tells that earlier copies are kept.
    if (!summary.Restore) lines << kEarlierCopiesKept.Pick();
    return lines.join(u'\n');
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
