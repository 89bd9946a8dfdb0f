// The backup page's folder logic: the default folder can never leave
// <base>/Backups whatever the host is called, a typed folder is refused when
// it would be empty, the root or cut, and the status line after a run.
#include "app/state/backup_folder.h"

#include "platform/language.h"
#include "test_files.h"

#include <QDir>
#include <QTemporaryDir>

#include <cerrno>

#include <gtest/gtest.h>

namespace {

using ostrel::FolderProblem;

// Each host should become one path component under <base>/Backups, followed by the date as
// yyyy-MM-dd. Slashes, backslashes and newlines turn into "_": "/etc/cron.d" gives "_etc_cron.d",
// and "../../etc" gives ".._.._etc", which no longer climbs. A bare ".." and the empty name both
// give "_", and Cyrillic letters pass unchanged.
TEST(BackupFolder, DefaultFolderStaysUnderTheBaseWhateverTheHost) {
    const QDate day(2031, 3, 5);
    struct Case {
        QString host;
        QString folder;
    };
    const std::vector<Case> cases = {
        {"dev1", "/opt/ostrel/Backups/dev1/2031-03-05"},
        {"192.168.0.10", "/opt/ostrel/Backups/192.168.0.10/2031-03-05"},
        {"..", "/opt/ostrel/Backups/_/2031-03-05"},
        {"../../etc", "/opt/ostrel/Backups/.._.._etc/2031-03-05"},
        {"/etc/cron.d", "/opt/ostrel/Backups/_etc_cron.d/2031-03-05"},
        {"a\\b\nc", "/opt/ostrel/Backups/a_b_c/2031-03-05"},
        {"", "/opt/ostrel/Backups/_/2031-03-05"},
        {"приёмник", "/opt/ostrel/Backups/приёмник/2031-03-05"},
    };
    // The host is streamed into the failure message, so a failing row names itself.
    for (const Case& c : cases)
        EXPECT_EQ(ostrel::DefaultBackupFolder("/opt/ostrel", c.host, day), c.folder) << c.host.toStdString();
    // A trailing slash on the base must not leave "//" before Backups.
    EXPECT_EQ(ostrel::DefaultBackupFolder("/opt/ostrel/", "dev1", QDate(2024, 12, 31)),
              "/opt/ostrel/Backups/dev1/2024-12-31");
}

// The rows expect surrounding spaces and a final slash dropped, ".", ".." and doubled slashes
// resolved, and both "~" and a relative path placed under the home folder. Blank text is Empty.
// Anything that resolves to "/" is Root, so "/srv/.." is refused like "/" itself. The length rows
// sit on the limit: "/" plus 254 letters (255 characters) passes, and one letter more is TooLong.
TEST(BackupFolder, TypedFolderIsCheckedAndCleaned) {
    // The home folder is read once, so the "~" and relative rows can be compared with it.
    const QString home = QDir::homePath();
    struct Case {
        QString text;
        FolderProblem problem;
        QString folder;
    };
    const std::vector<Case> cases = {
        {"/srv/backup/dev1", FolderProblem::None, "/srv/backup/dev1"},
        {"  /srv/backup/dev1/  ", FolderProblem::None, "/srv/backup/dev1"},
        {"/srv/./backup//x/../dev1", FolderProblem::None, "/srv/backup/dev1"},
        {"~", FolderProblem::None, home},
        {"~/backups", FolderProblem::None, home + "/backups"},
        {"backups/dev1", FolderProblem::None, home + "/backups/dev1"},
        {"", FolderProblem::Empty, ""},
        {"   ", FolderProblem::Empty, ""},
        {"/", FolderProblem::Root, ""},
        {"//", FolderProblem::Root, ""},
        {"/srv/..", FolderProblem::Root, ""},
        {"/" + QString(254, 'a'), FolderProblem::None, "/" + QString(254, 'a')},
        {"/" + QString(255, 'a'), FolderProblem::TooLong, ""},
    };
    for (const Case& c : cases) {
        const ostrel::FolderCheck check = ostrel::CheckBackupFolder(c.text);
        EXPECT_EQ(check.Problem, c.problem) << c.text.toStdString();
        // A folder is compared only for accepted text; for refused text the test only asks that
        // the problem has a message to show.
        if (c.problem == FolderProblem::None) EXPECT_EQ(check.Folder, c.folder) << c.text.toStdString();
        else EXPECT_FALSE(ostrel::FolderProblemText(c.problem).isEmpty());
    }
}

// The result holds one flag per check box, 13 in all. Of the four files made, ARC/2 and ARC/8 land
// in slots 1 and 7, SYS/NET.INI in 10 and SYS/TG.INI in 12, the same selections the status tests
// below use for those names.
TEST(BackupFolder, PresentFilesByCheckBox) {
    QTemporaryDir dir;
    auto touch = [&](const QString& rel) { WriteFile(dir.filePath(rel), {}); };
    touch("ARC/2/CONFIG.INI");
    touch("ARC/8/CONFIG.INI");
    touch("SYS/NET.INI");
    touch("SYS/TG.INI");
    QDir().mkpath(dir.filePath("SYS/ALIAS.INI"));  // a folder of that name is no file
    touch("ARC/9/CONFIG.INI");                     // not part of the set
    const auto present = ostrel::BackupFilesPresent(dir.path());
    const std::array<bool, 13> expected = {false, true, false, false, false, false, false, true,
                                           false, false, true,  false, true};
    EXPECT_EQ(present, expected);
    EXPECT_EQ(ostrel::BackupFilesPresent(dir.path() + "/"), expected);
    // A folder that does not exist gives all flags false rather than an error.
    EXPECT_EQ(ostrel::BackupFilesPresent(dir.filePath("missing")), (std::array<bool, 13>{}));
}

// With selections 3 and 12 failing, 13 files give "11 of 13", and the failures are named by their
// device file names in selection order, with the folder closing the line in parentheses. A summary
// with no files gives only the "no file was selected" sentence, with no count and no folder.
TEST(BackupFolder, StatusLineCountsAndNamesTheFailedFiles) {
    // The local name is taken from the file table for the selection, so the expected text can name
    // ARC/4/CONFIG.INI for selection 3.
    auto file = [](int selection, bool done) {
        ostrel::BackupSummary::File f;
        f.Selection = selection;
        f.Local = QString::fromLatin1(ostrel::BackupFileBySelection(selection).Local);
        f.Result.Done = done;
        return f;
    };
    ostrel::BackupSummary backup;
    backup.Folder = "/b/dev1";
    for (int i = 0; i < 13; ++i) backup.Files.push_back(file(i, i != 12 && i != 3));
    ostrel::BackupSummary restore;
    restore.Restore = true;
    restore.Folder = "/b/dev1";
    restore.Files.push_back(file(10, true));
    ostrel::BackupSummary nothing;
    nothing.Restore = true;

    struct Case {
        const ostrel::BackupSummary* summary;
        bool russian;
        QString text;
    };
    const std::vector<Case> cases = {
        {&backup, false, "Backup: 11 of 13 files saved; failed: ARC/4/CONFIG.INI, SYS/TG.INI (/b/dev1)"},
        {&backup, true, "Резервная копия: сохранено файлов 11 из 13; с ошибкой: ARC/4/CONFIG.INI, SYS/TG.INI (/b/dev1)"},
        {&restore, false, "Restore: 1 of 1 files sent to the device (/b/dev1)"},
        {&restore, true, "Восстановление: отправлено на устройство файлов 1 из 1 (/b/dev1)"},
        {&nothing, false, "Restore: no file was selected."},
        {&nothing, true, "Восстановление: не выбрано ни одного файла."},
    };
    for (const Case& c : cases) {
        // RussianUi is one global switch read by the text functions, so each row sets it, and
        // English is put back at the end for the tests that follow.
        ostrel::RussianUi = c.russian;
        EXPECT_EQ(ostrel::BackupSummaryText(*c.summary), c.text);
    }
    ostrel::RussianUi = false;
}

// The box after a run: the counts, each failed file with its cause (the
// system's reason for a local file, in the language of the box), nothing
// when all went well.
TEST(BackupFolder, FailureBoxNamesEveryFailedFileWithItsCause) {
    // Done follows from the failure, so one argument sets both; the errno only matters for
    // LocalFile failures.
    auto file = [](int selection, ostrel::TransferFailure failure, int localErrno = 0) {
        ostrel::BackupSummary::File f;
        f.Selection = selection;
        f.Local = QString::fromLatin1(ostrel::BackupFileBySelection(selection).Local);
        f.Result.Done = failure == ostrel::TransferFailure::None;
        f.Result.Failure = failure;
        f.Result.LocalErrno = localErrno;
        return f;
    };
    using F = ostrel::TransferFailure;
    ostrel::BackupSummary backup;
    backup.Folder = "/b/dev1";
    // Four of the five files fail, each with a different cause, so the box should say "1 of 5" and
    // list four lines.
    backup.Files = {file(0, F::None), file(3, F::NoReply), file(9, F::LocalFile, ENOSPC),
                    file(10, F::LocalFile, EROFS), file(12, F::Stopped)};
    ostrel::BackupSummary restore;
    restore.Restore = true;
    restore.Folder = "/b/dev1";
    restore.Files = {file(8, F::ConnectionLost), file(10, F::LocalFile, ENOENT)};
    ostrel::BackupSummary allGood;
    allGood.Folder = "/b/dev1";
    allGood.Files = {file(0, F::None), file(1, F::None)};

    // The callback names transfer failures. Appending " (ru)" under the Russian switch shows in
    // the expected text which causes come from it (NoReply, ConnectionLost) and which the box
    // words itself: a stopped transfer, and a local file with its errno text, "written" on backup
    // and "read" on restore.
    const auto reason = [](ostrel::TransferFailure f) {
        return QString::fromLatin1(ostrel::TransferFailureName(f)) + (ostrel::RussianUi ? " (ru)" : "");
    };
    struct Case {
        const ostrel::BackupSummary* summary;
        bool russian;
        QString text;
    };
    // Only a backup ends with the note on earlier copies, and a summary without failures gives an
    // empty text.
    const std::vector<Case> cases = {
        {&backup, false,
         "Backup to /b/dev1: 1 of 5 files saved. These files were not saved:\n"
         "ARC/4/CONFIG.INI: no reply\n"
         "SYS/ICECAST.INI: the file could not be written: No space left on device\n"
         "SYS/NET.INI: the file could not be written: Read-only file system\n"
         "SYS/TG.INI: the transfer was stopped\n"
         "Earlier copies of these files in the folder, where there were any, are kept."},
        {&backup, true,
         "Резервная копия в /b/dev1: сохранено файлов 1 из 5. Не сохранены файлы:\n"
         "ARC/4/CONFIG.INI: no reply (ru)\n"
         "SYS/ICECAST.INI: не удалось записать файл: На устройстве не осталось свободного места\n"
         "SYS/NET.INI: не удалось записать файл: Файловая система доступна только для чтения\n"
         "SYS/TG.INI: передача остановлена\n"
         "Прежние копии этих файлов в каталоге, если они были, оставлены без изменений."},
        {&restore, false,
         "Restore from /b/dev1: 0 of 2 files sent to the device. These files were not sent:\n"
         "SYS/ALIAS.INI: connection lost\n"
         "SYS/NET.INI: the file could not be read: No such file or directory"},
        {&restore, true,
         "Восстановление из /b/dev1: отправлено на устройство файлов 0 из 2. Не отправлены файлы:\n"
         "SYS/ALIAS.INI: connection lost (ru)\n"
         "SYS/NET.INI: не удалось прочитать файл: Нет такого файла или каталога"},
        {&allGood, false, ""},
    };
    for (const Case& c : cases) {
        ostrel::RussianUi = c.russian;
        EXPECT_EQ(ostrel::BackupFailureText(*c.summary, reason), c.text);
    }
    ostrel::RussianUi = false;
}

}  // namespace
