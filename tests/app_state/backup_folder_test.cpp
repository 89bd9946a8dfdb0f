// The backup page's folder logic: the default folder can never leave
// <base>/Backups whatever the host is called, a typed folder is refused when
// it would be empty, the root or cut, and the status line after a run.
#include "app/state/backup_folder.h"

#include "platform/language.h"
#include "test_files.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using ostrel::FolderProblem;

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
    for (const Case& c : cases)
        EXPECT_EQ(ostrel::DefaultBackupFolder("/opt/ostrel", c.host, day), c.folder) << c.host.toStdString();
    EXPECT_EQ(ostrel::DefaultBackupFolder("/opt/ostrel/", "dev1", QDate(2024, 12, 31)),
              "/opt/ostrel/Backups/dev1/2024-12-31");
}

TEST(BackupFolder, TypedFolderIsCheckedAndCleaned) {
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
        if (c.problem == FolderProblem::None) EXPECT_EQ(check.Folder, c.folder) << c.text.toStdString();
        else EXPECT_FALSE(ostrel::FolderProblemText(c.problem).isEmpty());
    }
}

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
    EXPECT_EQ(ostrel::BackupFilesPresent(dir.filePath("missing")), (std::array<bool, 13>{}));
}

TEST(BackupFolder, StatusLineCountsAndNamesTheFailedFiles) {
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
        ostrel::RussianUi = c.russian;
        EXPECT_EQ(ostrel::BackupSummaryText(*c.summary), c.text);
    }
    ostrel::RussianUi = false;
}

}  // namespace
