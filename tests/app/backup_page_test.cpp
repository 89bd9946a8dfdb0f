// The "Backups" sub-page: the entry's folder and its checklist, the folder
// dialog, the refusals, and Download and Upload against the simulated device
// with the status line that ends a run.
#include "window_fixture.h"

#include "app/widgets/directory_edit.h"
#include "app/widgets/elided_label.h"
#include "devicelink/backup_download.h"
#include "devicelink/net_file_io.h"
#include "platform/language.h"
#include "platform/profile.h"
#include "platform/settings_path.h"
#include "platform/worker_thread.h"
#include "pump.h"
#include "sim_process.h"
#include "test_files.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFileDialog>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

class BackupPageTest : public SimWindowTest {
protected:
    void SetUp() override {
        SimWindowTest::SetUp();
        savedIo_ = ostrel::TNetFileIO::Timing;
        savedRun_ = ostrel::TBackupDownload::Timing;
        ostrel::TNetFileIO::Timing.DeadlineMs = 1500;
        ostrel::TBackupDownload::Timing = {5, 10, 10};
        base_ = dir_->filePath("program");
        ostrel::SetBackupBaseFolder(base_);
        ASSERT_NO_FATAL_FAILURE(StartSim());
    }
    void TearDown() override {
        SimWindowTest::TearDown();
        ostrel::SetBackupBaseFolder(QString());
        ostrel::TNetFileIO::Timing = savedIo_;
        ostrel::TBackupDownload::Timing = savedRun_;
    }

    TOstrelForm& F() { return *form_; }
    // The window without the boxes of its first show (no sound device here),
    // its pages usable as in a session (the buttons are clicked).
    void OpenWindow() {
        Open();
        boxes_.clear();
        F().sPageControl1->setEnabled(true);
    }
    std::array<QCheckBox*, 13> Boxes() {
        return {F().sCheckBox11, F().sCheckBox12, F().sCheckBox15, F().sCheckBox16, F().sCheckBox21,
                F().sCheckBox22, F().sCheckBox44, F().sCheckBox45, F().sCheckBox46, F().sCheckBox47,
                F().sCheckBox49, F().sCheckBox50, F().sCheckBox51};
    }
    // The ticked boxes by check box index.
    std::vector<int> Ticked() {
        std::vector<int> out;
        const auto boxes = Boxes();
        for (int i = 0; i < 13; ++i)
            if (boxes[size_t(i)]->isChecked()) out.push_back(i);
        return out;
    }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QString StoredFolder() const {
        return ostrel::profile::GetString(SettingsFile(), "dev_1", "BackupDir", "<none>", 256);
    }
    // Answers the next folder dialog with `folder` (cancels when empty) and
    // gives what it showed.
    struct DialogSeen {
        QString title, start, accept, lookIn, folder;
    };
    DialogSeen ChooseFolder(const QString& folder) {
        DialogSeen seen;
        OnNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog) {
                ADD_FAILURE() << "no folder dialog";
                return;
            }
            seen = {dialog->windowTitle(), dialog->directory().absolutePath(), dialog->labelText(QFileDialog::Accept),
                    dialog->labelText(QFileDialog::LookIn), dialog->labelText(QFileDialog::FileName)};
            if (folder.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->setDirectory(folder);
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept checks the choice
        });
        F().sDirectoryEdit1->Button()->click();
        return seen;
    }
    bool WaitStatus(const QString& text) {
        const bool ok = WaitUntil([&] { return F().sLabel2->text() == text; }, 15000);
        EXPECT_EQ(F().sLabel2->text(), text);
        return ok;
    }

    QString base_;
    ostrel::TNetFileIO::Timings savedIo_;
    ostrel::TBackupDownload::Timings savedRun_;
};

QByteArray DeviceFile(int selection) {
    return QByteArray("[file]\r\nname=Файл ") + QByteArray::number(selection) + "\r\n" +
           QByteArray(selection == 10 ? 9000 : 50, char('a' + selection));
}

// The default folder under the program's folder, the stored one, and the
// checklist of what the shown folder holds.
TEST_F(BackupPageTest, ShowsTheEntrysFolderAndWhatItHolds) {
    OpenWindow();
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    const QString byDefault = base_ + "/Backups/127.0.0.1/" + today;
    for (QCheckBox* b : Boxes()) b->setChecked(true);
    F().BackupSubPageShown();
    EXPECT_EQ(F().sDirectoryEdit1->DialogText(), byDefault);
    EXPECT_EQ(F().sDirectoryEdit1->Text(), byDefault);
    EXPECT_EQ(Ticked(), std::vector<int>{}) << "nothing there yet, and never the root's files";

    WriteFile(byDefault + "/ARC/3/CONFIG.INI", "x");
    WriteFile(byDefault + "/SYS/NET.INI", "x");
    WriteFile(byDefault + "/SYS/TG.INI", "x");
    F().RefreshBackupChecklist();
    EXPECT_EQ(Ticked(), (std::vector<int>{2, 10, 12}));

    // A stored folder wins.
    const QString stored = dir_->filePath("stored");
    WriteFile(stored + "/SYS/ALIAS.INI", "x");
    SetField(F().DeviceEntries[0].BackupDir, stored);
    F().BackupSubPageShown();
    EXPECT_EQ(F().sDirectoryEdit1->Text(), stored);
    EXPECT_EQ(Ticked(), std::vector<int>{8});

    // Without a selected row the edit stays as it was and the boxes too.
    F().sDirectoryEdit1->SetText("typed");
    F().sComboBox1->setCurrentIndex(-1);
    F().BackupSubPageShown();
    EXPECT_EQ(F().sDirectoryEdit1->Text(), "typed");
    EXPECT_EQ(Ticked(), std::vector<int>{8});
    EXPECT_EQ(StoredFolder(), "<none>");
}

// A folder chosen in the dialog is stored for the entry at once and the
// checklist shows it; a cancelled dialog stores nothing.
TEST_F(BackupPageTest, FolderDialogStoresTheChosenFolder) {
    OpenWindow();
    F().BackupSubPageShown();
    const QString chosen = dir_->filePath("chosen");
    WriteFile(chosen + "/ARC/1/CONFIG.INI", "x");
    WriteFile(chosen + "/SYS/ICECAST.INI", "x");

    DialogSeen seen = ChooseFolder(QString());
    EXPECT_EQ(seen.title, "Backup folder");
    EXPECT_EQ(seen.accept, "Choose");
    EXPECT_EQ(seen.start, dir_->path()) << "the nearest folder that exists";
    EXPECT_EQ(StoredFolder(), "<none>");
    EXPECT_EQ(F().sDirectoryEdit1->Text(), F().sDirectoryEdit1->DialogText());

    ChooseFolder(chosen);
    EXPECT_EQ(StoredFolder(), chosen);
    EXPECT_EQ(FieldText(F().DeviceEntries[0].BackupDir), chosen);
    EXPECT_EQ(F().sDirectoryEdit1->DialogText(), chosen);
    EXPECT_EQ(F().sDirectoryEdit1->Text(), chosen);
    EXPECT_EQ(Ticked(), (std::vector<int>{0, 9}));

    F().RussianClick();
    seen = ChooseFolder(QString());
    EXPECT_EQ(seen.title, QStringLiteral("Каталог резервной копии"));
    EXPECT_EQ(seen.accept, QStringLiteral("Выбрать"));
    EXPECT_EQ(seen.lookIn, QStringLiteral("Папка:"));
    EXPECT_EQ(seen.folder, QStringLiteral("Каталог:"));
    EXPECT_EQ(seen.start, chosen) << "starts in the page's folder";
    EXPECT_EQ(StoredFolder(), chosen);
}

// A folder that cannot be used is refused with a box and nothing starts.
TEST_F(BackupPageTest, EmptyOrRootFolderIsRefused) {
    OpenWindow();
    F().BackupSubPageShown();
    struct Case {
        QString text;
        QString box;
    };
    const std::vector<Case> cases = {
        {"", "Enter the folder for the backup first."},
        {"   ", "Enter the folder for the backup first."},
        {"/", "The root of the file system cannot be the backup folder. Choose another folder."},
        {"/tmp/..", "The root of the file system cannot be the backup folder. Choose another folder."},
    };
    for (const Case& c : cases) {
        for (QPushButton* button : {F().sBitBtn41, F().sBitBtn42}) {
            boxes_.clear();
            F().sLabel2->setText("before");
            F().sDirectoryEdit1->SetText(c.text);
            button->click();
            ASSERT_EQ(boxes_.size(), 1) << c.text.toStdString();
            EXPECT_EQ(boxes_[0].text, c.box);
            EXPECT_EQ(boxes_[0].icon, ostrel::BoxIcon::Warning);
            EXPECT_EQ(F().sLabel2->text(), "before");
        }
    }
    PumpFor(300);
    EXPECT_TRUE(sim_->Requests().isEmpty());
    EXPECT_EQ(StoredFolder(), "<none>");
}

// Download saves the whole set into the typed folder (stored first), Upload
// sends the ticked files back; the status line says how it went.
TEST_F(BackupPageTest, DownloadThenUploadThroughThePage) {
    for (const ostrel::BackupFileSpec& f : ostrel::BackupFiles())
        WriteFile(sim_->Root() + "/" + f.Local, DeviceFile(f.Selection));
    OpenWindow();
    F().BackupSubPageShown();
    const QString folder = dir_->filePath("typed/dev1");
    F().sDirectoryEdit1->SetText(folder + "/");

    F().sBitBtn41->click();
    EXPECT_EQ(StoredFolder(), folder) << "stored before the backup starts";
    EXPECT_EQ(F().sDirectoryEdit1->Text(), folder);
    WaitStatus("Backup: 13 of 13 files saved (" + folder + ")");
    EXPECT_EQ(Ticked().size(), 13u) << "the checklist is refreshed";
    for (const ostrel::BackupFileSpec& f : ostrel::BackupFiles())
        EXPECT_EQ(Read(folder + "/" + f.Local), DeviceFile(f.Selection)) << f.Local;

    // Only NET.INI ticked: only it goes back.
    WriteFile(sim_->Root() + "/SYS/NET.INI", "changed");
    for (QCheckBox* b : Boxes()) b->setChecked(b == F().sCheckBox49);
    F().sBitBtn42->click();
    WaitStatus("Restore: 1 of 1 files sent to the device (" + folder + ")");
    EXPECT_EQ(sim_->RequestNames(8), QStringList{"~/SYS/NET.INI"});
    EXPECT_EQ(Read(sim_->Root() + "/SYS/NET.INI"), DeviceFile(10));

    // A file the device does not send is named, in the status line and in
    // a box with its cause; its earlier copy stays, but the checklist no
    // longer ticks it: it is not the device's file of now.
    ASSERT_TRUE(sim_->Control("fault ignore-get ~/SYS/ICECAST.INI"));
    F().RussianClick();
    boxes_.clear();
    F().sBitBtn41->click();
    WaitStatus(QStringLiteral("Резервная копия: сохранено файлов 12 из 13; с ошибкой: SYS/ICECAST.INI (%1)").arg(folder));
    // The status line has no room for all of it and ends in "…"; the page
    // shows it whole.
    F().ShowPage(TOstrelForm::TuningPage);
    F().sPageControl2->setVisible(true);  // as with configuration access
    F().ShowConfigSubPage(F().sPageControl2->indexOf(F().sTabSheet12));
    QApplication::processEvents();
    auto* status = qobject_cast<ostrel::ElidedLabel*>(F().sLabel2);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->Shown().endsWith(QStringLiteral("…"))) << status->Shown().toStdString();
    EXPECT_EQ(F().sLabel70->text(), F().sLabel2->text());
    EXPECT_TRUE(F().sLabel70->isVisible());
    EXPECT_GE(F().sLabel70->height(), F().sLabel70->heightForWidth(F().sLabel70->width()));
    EXPECT_EQ(Read(folder + "/SYS/ICECAST.INI"), DeviceFile(9));
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_EQ(boxes_[0].icon, ostrel::BoxIcon::Error);
    EXPECT_EQ(boxes_[0].text,
              QStringLiteral("Резервная копия в %1: сохранено файлов 12 из 13. Не сохранены файлы:\n"
                             "SYS/ICECAST.INI: устройство не ответило\n"
                             "Прежние копии этих файлов в каталоге, если они были, оставлены без изменений.")
                  .arg(folder));
    std::vector<int> allButIcecast;
    for (int i = 0; i < 13; ++i)
        if (i != 9) allButIcecast.push_back(i);
    EXPECT_EQ(Ticked(), allButIcecast);
    F().BackupSubPageShown();
    EXPECT_EQ(Ticked(), allButIcecast) << "also when the sub-page is shown again";

    // The next backup that saves it ticks it again, and says nothing more.
    ASSERT_TRUE(sim_->Control("fault ignore-get off"));
    boxes_.clear();
    F().sBitBtn41->click();
    WaitStatus(QStringLiteral("Резервная копия: сохранено файлов 13 из 13 (%1)").arg(folder));
    EXPECT_EQ(Ticked().size(), 13u);
    EXPECT_TRUE(boxes_.isEmpty());
}

// The device dies in the middle of a backup while the session is up: the
// session's reset takes the status line, yet the box names every file
// that was not saved with its cause, and the checklist ticks only the
// files saved now, not the older copies of the others.
TEST_F(BackupPageTest, DeviceThatDiesMidBackupIsReportedInABox) {
    ostrel::TNetFileIO::Timing.IdleTimeoutMs = 1000;
    // Channels 1-4 small, the rest large enough to be cut off by the end
    // (the alias file within what the session's alias reply may carry).
    for (const ostrel::BackupFileSpec& f : ostrel::BackupFiles())
        WriteFile(sim_->Root() + "/" + f.Local, f.Selection < 4   ? DeviceFile(f.Selection)
                                                : f.Selection == 8 ? "[common]\r\nx=" + QByteArray(3000, 'a') + "\r\n"
                                                                   : Pattern(6000, f.Selection));
    const QString folder = dir_->filePath("dying");
    for (const ostrel::BackupFileSpec& f : ostrel::BackupFiles()) WriteFile(folder + "/" + f.Local, "older copy");
    OpenWindow();
    F().sButton1Click();
    ASSERT_TRUE(WaitUntil([&] { return F().DeviceState.ConfigAccess && F().sPageControl1->isEnabled(); }, 8000));
    F().BackupSubPageShown();
    F().sDirectoryEdit1->SetText(folder);
    ASSERT_TRUE(sim_->Control("fault file-rate 1000"));
    F().sBitBtn41->click();
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (int n = 1; n <= 4; ++n)
                if (Read(folder + QStringLiteral("/ARC/%1/CONFIG.INI").arg(n)) != DeviceFile(n - 1)) return false;
            return true;
        },
        8000));
    sim_->Kill();
    // The box and the session's reset, in whichever order they come.
    ASSERT_TRUE(WaitUntil([&] { return !boxes_.isEmpty() && !F().sPageControl1->isEnabled(); }, 10000));
    PumpFor(200);
    ASSERT_EQ(boxes_.size(), 1);
    const QStringList lines = boxes_[0].text.split(u'\n');
    ASSERT_EQ(lines.size(), 11) << boxes_[0].text.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Backup to %1: 4 of 13 files saved. These files were not saved:").arg(folder));
    QStringList failed;
    for (int i = 1; i < 10; ++i) failed << lines[i].section(QStringLiteral(": "), 0, 0);
    EXPECT_EQ(failed, (QStringList{"ARC/5/CONFIG.INI", "ARC/6/CONFIG.INI", "ARC/7/CONFIG.INI", "ARC/8/CONFIG.INI",
                                   "SYS/ALIAS.INI", "SYS/ICECAST.INI", "SYS/NET.INI", "SYS/ACCESS.INI", "SYS/TG.INI"}));
    // Cut off mid-file, or (on a slow machine) not yet connected.
    for (int i = 1; i < 10; ++i)
        EXPECT_TRUE(lines[i].endsWith(QStringLiteral(": the device did not answer")) ||
                    lines[i].endsWith(QStringLiteral(": the connection was lost")) ||
                    lines[i].endsWith(QStringLiteral(": the device is not connected")))
            << lines[i].toStdString();
    EXPECT_EQ(lines[10], QStringLiteral("Earlier copies of these files in the folder, where there were any, are kept."));
    EXPECT_EQ(Ticked(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(Read(folder + "/SYS/NET.INI"), "older copy");
    F().sButton1Click();  // Disconnect
}

// A file that cannot be written or read here is named with the system's
// reason.
TEST_F(BackupPageTest, LocalFailuresNameTheSystemsReason) {
    for (const ostrel::BackupFileSpec& f : ostrel::BackupFiles())
        WriteFile(sim_->Root() + "/" + f.Local, DeviceFile(f.Selection));
    OpenWindow();
    F().BackupSubPageShown();
    // A file where the channel folders belong.
    const QString folder = dir_->filePath("blocked");
    WriteFile(folder + "/ARC", "not a folder");
    F().sDirectoryEdit1->SetText(folder);
    F().sBitBtn41->click();
    WaitStatus(QStringLiteral("Backup: 5 of 13 files saved; failed: ARC/1/CONFIG.INI, ARC/2/CONFIG.INI, "
                              "ARC/3/CONFIG.INI, ARC/4/CONFIG.INI, ARC/5/CONFIG.INI, ARC/6/CONFIG.INI, "
                              "ARC/7/CONFIG.INI, ARC/8/CONFIG.INI (%1)")
                   .arg(folder));
    ASSERT_EQ(boxes_.size(), 1);
    QStringList lines = boxes_[0].text.split(u'\n');
    ASSERT_EQ(lines.size(), 10) << boxes_[0].text.toStdString();
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(lines[n], QStringLiteral("ARC/%1/CONFIG.INI: the file could not be written: Not a directory").arg(n));

    // Restore of files the folder does not hold, in Russian.
    F().RussianClick();
    boxes_.clear();
    for (QCheckBox* b : Boxes()) b->setChecked(b == F().sCheckBox11 || b == F().sCheckBox49);
    F().sBitBtn42->click();
    ASSERT_TRUE(WaitUntil([&] { return !boxes_.isEmpty(); }, 10000));
    lines = boxes_[0].text.split(u'\n');
    ASSERT_EQ(lines.size(), 2) << boxes_[0].text.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Восстановление из %1: отправлено на устройство файлов 1 из 2. "
                                       "Не отправлены файлы:")
                            .arg(folder));
    EXPECT_EQ(lines[1], QStringLiteral("ARC/1/CONFIG.INI: не удалось прочитать файл: Нет такого файла или каталога"));
    EXPECT_EQ(sim_->RequestNames(8), QStringList{"~/SYS/NET.INI"});
}

// A run that ends after its window is gone touches nothing.
TEST_F(BackupPageTest, RunOutlivingTheWindowReportsToNobody) {
    ASSERT_TRUE(sim_->Control("fault ignore-get ~/SYS/NET.INI"));
    ostrel::TNetFileIO::Timing.DeadlineMs = 600;
    OpenWindow();
    F().BackupSubPageShown();
    F().sDirectoryEdit1->SetText(dir_->filePath("late"));
    F().sBitBtn41->click();
    CloseWindow();
    // The last transfer ends now and its report is served with no window.
    PumpFor(1500);
    ostrel::JoinSelfFreeingWorkers();
    EXPECT_TRUE(QFileInfo::exists(dir_->filePath("late/SYS/ALIAS.INI")));
    EXPECT_FALSE(QFileInfo::exists(dir_->filePath("late/SYS/NET.INI")));
}

}  // namespace
