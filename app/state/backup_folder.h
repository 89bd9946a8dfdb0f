// The backup page's logic without widgets: the default folder of an entry,
// the check of a typed folder, which files of the set a folder holds and the
// status line after a run.
#pragma once

#include "devicelink/backup_download.h"

#include <QDate>
#include <QString>

#include <array>
#include <functional>

namespace ostrel {

// "<base>/Backups/<host>/<yyyy-mm-dd>". The host is cleaned as every local
// name made from outside text (CleanLocalName), so it can never lead the
// path out of <base>/Backups; an empty host becomes "_".
QString DefaultBackupFolder(const QString& base, const QString& host, const QDate& date);

// DeviceRecord.BackupDir and the settings key hold at most this many characters.
inline constexpr int kBackupDirMax = 255;

enum class FolderProblem { None, Empty, Root, TooLong };

struct FolderCheck {
    FolderProblem Problem = FolderProblem::None;
    QString Folder;  // absolute, cleaned, no trailing "/" (valid when Problem is None)
};

// A folder as typed or chosen: trimmed; "~" and "~/..." name the home
// folder; a relative path counts from the home folder. Empty text, the file
// system root and a folder longer than kBackupDirMax characters are refused.
FolderCheck CheckBackupFolder(const QString& text);

// Whether the folder holds each file of the set, by check box index.
std::array<bool, kBackupFileCount> BackupFilesPresent(const QString& folder);

// The status line when a run has ended: how many files were saved or sent,
// and which failed.
QString BackupSummaryText(const BackupSummary& summary);
// The box after a run in which any file failed: the counts, then each
// failed file with its cause, one a line; empty when none failed. `reason`
// words a failure of the link or the device (ui::TransferFailureReason).
QString BackupFailureText(const BackupSummary& summary, const std::function<QString(TransferFailure)>& reason);
// The status line while a run starts.
QString BackupStartText(bool restore, const QString& folder);
// The box for a folder that cannot be used.
QString FolderProblemText(FolderProblem problem);

}  // namespace ostrel
