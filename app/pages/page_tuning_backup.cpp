// Tuning sub-page 7, "Backups": the local copy of the device's configuration
// files. A run (TBackupDownload) reports here when its last transfer has
// ended; the folder logic lives in app/state/backup_folder.h.
#include "app/window/main_form.h"

#include "app/state/backup_folder.h"
#include "app/state/settings.h"
#include "app/window/form_builder.h"
#include "app/window/ui_texts.h"
#include "app/widgets/directory_edit.h"
#include "devicelink/backup_download.h"
#include "platform/language.h"
#include "platform/notifier.h"
#include "platform/settings_path.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

namespace {

// The folder dialog's own texts.
constexpr ostrel::TextTwin kFolderDialogTitle{"Backup folder", "Каталог резервной копии"};
// Each pair's Pick() gives the text that sDirectoryEdit1BeforeDialog hands to the folder dialog,
// mixed with the shared dialog texts of ostrel::ui.
constexpr ostrel::TextTwin kFolderDialogFolder{"Folder:", "Каталог:"};
constexpr ostrel::TextTwin kFolderDialogFolders{"Folders", "Каталоги"};
constexpr ostrel::TextTwin kFolderDialogChoose{"Choose", "Выбрать"};

// The folder of an entry: the one stored for it, else the default one of
// today under the program's folder (or the user's data folder).
QString EntryBackupFolder(const DeviceRecord& entry) {
    // A stored folder always wins. Only an empty one falls back to the default, built from the
    // base folder, the entry's host and today's date, so the default can differ from one day to
    // the next.
    const QString stored = FieldText(entry.BackupDir);
    if (!stored.isEmpty()) return stored;
    return ostrel::DefaultBackupFolder(ostrel::BackupBaseFolder(), FieldText(entry.Host), QDate::currentDate());
}

// The check boxes of the set in check box order (the Selection index):
// channels 1-8, ALIAS, ICECAST, NET, ACCESS, TG.
std::array<QCheckBox*, ostrel::kBackupFileCount> BackupBoxes(const TOstrelForm& f) {
    // The order is the Selection index used by BackupFilesPresent, TBackupDownload::Selection and
    // backupFailures_, so box i and file i must stay paired; reordering here would tick or upload
    // the wrong files.
    return {f.sCheckBox11, f.sCheckBox12, f.sCheckBox15, f.sCheckBox16, f.sCheckBox21, f.sCheckBox22, f.sCheckBox44,
            f.sCheckBox45, f.sCheckBox46, f.sCheckBox47, f.sCheckBox49, f.sCheckBox50, f.sCheckBox51};
}

// The nearest folder that exists, for the dialog to open in.
QString ExistingFolderOf(const QString& folder) {
    // Walks up the parents until a folder exists. For example, with only /a present, /a/b/c goes
    // to /a/b and then to /a, and /a is returned.
    QString path = QDir::cleanPath(folder);
    while (!path.isEmpty() && !QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        // At a root, path() gives back the same path, so the loop would never end without this
        // stop.
        if (parent == path) break;
        path = parent;
    }
    // An empty input, or a walk that ends on no folder at all, falls back to the home folder.
    return QFileInfo(path).isDir() ? path : QDir::homePath();
}

}  // namespace

// The grid holds the directory in row 0, the channel boxes in row 1, the system files in row 2,
// the buttons in row 3 and the status text in row 4. Column 2 takes the extra width and row 5 the
// extra height.
void TOstrelForm::BuildBackupSubPage() {
    using namespace ostrel;
    QWidget* page = sTabSheet12;
    auto* g = GridIn(page, 10, 8);

    OSTREL_CREATE(sLabel68, QLabel, QStringLiteral("Directory"), page);
    OSTREL_CREATE(sDirectoryEdit1, DirectoryEdit, page);
    g->addWidget(sLabel68, 0, 0);
    g->addWidget(sDirectoryEdit1, 0, 1, 1, 2);

    OSTREL_CREATE(sLabel69, QLabel, QStringLiteral("Channels:"), page);
    g->addWidget(sLabel69, 1, 0, Qt::AlignTop);
    auto* channels = new QHBoxLayout;
    channels->setSpacing(12);
    // Pointers to the members let the loop assign each created box to its own member, and the
    // names go with them in the same order.
    QCheckBox** channelBoxes[] = {&sCheckBox11, &sCheckBox12, &sCheckBox15, &sCheckBox16,
                                  &sCheckBox21, &sCheckBox22, &sCheckBox44, &sCheckBox45};
    const char* channelNames[] = {"sCheckBox11", "sCheckBox12", "sCheckBox15", "sCheckBox16",
                                  "sCheckBox21", "sCheckBox22", "sCheckBox44", "sCheckBox45"};
    for (int n = 0; n < 8; ++n) {
        *channelBoxes[n] = Named(new QCheckBox(QStringLiteral("%1:").arg(n + 1), page), channelNames[n]);
        (*channelBoxes[n])->setLayoutDirection(Qt::RightToLeft);
        channels->addWidget(*channelBoxes[n]);
    }
    channels->addStretch(1);
    g->addLayout(channels, 1, 1, 1, 2);

    auto* system = new QHBoxLayout;
    system->setSpacing(12);
    OSTREL_CREATE(sCheckBox46, QCheckBox, QStringLiteral("ALIAS.INI:"), page);
    OSTREL_CREATE(sCheckBox47, QCheckBox, QStringLiteral("ICECAST.INI:"), page);
    OSTREL_CREATE(sCheckBox49, QCheckBox, QStringLiteral("NET.INI:"), page);
    OSTREL_CREATE(sCheckBox50, QCheckBox, QStringLiteral("ACCESS.INI:"), page);
    OSTREL_CREATE(sCheckBox51, QCheckBox, QStringLiteral("TG.INI:"), page);
    for (QCheckBox* b : {sCheckBox46, sCheckBox47, sCheckBox49, sCheckBox50, sCheckBox51}) {
        b->setLayoutDirection(Qt::RightToLeft);
        system->addWidget(b);
    }
    system->addStretch(1);
    g->addLayout(system, 2, 1, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    OSTREL_CREATE(sBitBtn41, QPushButton, QStringLiteral("Download"), page);
    sBitBtn41->setIcon(QIcon(QStringLiteral(":/icons/download.png")));
    OSTREL_CREATE(sBitBtn42, QPushButton, QStringLiteral("Upload"), page);
    sBitBtn42->setIcon(QIcon(QStringLiteral(":/icons/upload.png")));
    for (QPushButton* b : {sBitBtn41, sBitBtn42}) {
        b->setMinimumWidth(110);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    g->addLayout(buttons, 3, 1, 1, 2);

    OSTREL_CREATE(sLabel70, QLabel, page);
    sLabel70->setWordWrap(true);
    sLabel70->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    sLabel70->setTextFormat(Qt::PlainText);
    // The outcome text can be selected with the mouse, so a failed path or cause can be copied.
    sLabel70->setTextInteractionFlags(Qt::TextSelectableByMouse);
    g->addWidget(sLabel70, 4, 1, 1, 2);
    g->setColumnStretch(2, 1);
    g->setRowStretch(5, 1);

    connect(sDirectoryEdit1, &DirectoryEdit::beforeDialog, this, [this] { sDirectoryEdit1BeforeDialog(); });
    connect(sDirectoryEdit1, &DirectoryEdit::afterDialog, this,
            [this](const QString& chosen) { sDirectoryEdit1AfterDialog(chosen); });
    connect(sBitBtn41, &QPushButton::clicked, this, [this] { sBitBtn41Click(); });
    connect(sBitBtn42, &QPushButton::clicked, this, [this] { sBitBtn42Click(); });
}

// Runs when sub-page 7 is shown. With no selected device the editor keeps its text and the
// checklist refresh returns early, but the status poller is still freed.
void TOstrelForm::BackupSubPageShown() {
    if (const DeviceRecord* entry = SelectedDevice()) {
        const QString folder = EntryBackupFolder(*entry);
        // The dialog text records the folder as stored. StartBackupRun compares against it to
        // decide whether a new folder must be saved.
        sDirectoryEdit1->SetDialogText(folder);
        sDirectoryEdit1->SetText(folder);
    }
    RefreshBackupChecklist();
    FreeStatusPoller();
}

// Ticks each box whose file is in the entry's folder, except files that failed in the last
// download to that same folder. For example, if channel 3's file exists but selection 2 failed
// last time, box 3 stays unticked. Both sides are compared after cleanPath.
void TOstrelForm::RefreshBackupChecklist() {
    const DeviceRecord* entry = SelectedDevice();
    if (!entry) return;
    const QString folder = QDir::cleanPath(EntryBackupFolder(*entry));
    std::array<bool, ostrel::kBackupFileCount> present = ostrel::BackupFilesPresent(folder);
    for (const auto& [failedFolder, failed] : backupFailures_)
        if (failedFolder == folder)
            for (int selection : failed) present[size_t(selection)] = false;
    const auto boxes = BackupBoxes(*this);
    for (size_t i = 0; i < boxes.size(); ++i) boxes[i]->setChecked(present[i]);
}

void TOstrelForm::sDirectoryEdit1BeforeDialog() {
    // The dialog opens in the nearest existing ancestor of the stored folder, so a folder not yet
    // created still opens close to it.
    sDirectoryEdit1->SetInitialDir(ExistingFolderOf(sDirectoryEdit1->DialogText()));
    sDirectoryEdit1->SetDialogTexts({kFolderDialogTitle.Pick(), ostrel::ui::kDialogLookIn.Pick(),
                                     kFolderDialogFolder.Pick(), ostrel::ui::kDialogFileType.Pick(),
                                     kFolderDialogChoose.Pick(), ostrel::ui::kDialogCancel.Pick(),
                                     kFolderDialogFolders.Pick()});
}

// A folder chosen in the dialog is stored for the entry at once, so the
// checklist shows the folder just chosen; a cancelled dialog stores nothing.
void TOstrelForm::sDirectoryEdit1AfterDialog(const QString& chosen) {
    // The entry written is the one at the combo's current row, read before the folder check.
    const int row = sComboBox1->currentIndex();
    if (!chosen.isEmpty() && SelectedDevice()) {
        const ostrel::FolderCheck check = ostrel::CheckBackupFolder(chosen);
        // A refused folder returns before the refresh, so nothing is stored and the checklist
        // stays as it was.
        if (check.Problem != ostrel::FolderProblem::None) {
            ostrel::ShowMessageBox(QString::fromLatin1(ostrel::ui::kBoxCaption),
                                   ostrel::FolderProblemText(check.Problem), ostrel::BoxIcon::Warning);
            return;
        }
        // The checked, normalized folder is stored, not the raw text from the dialog.
        StoreBackupFolder(DeviceEntries[size_t(row)], check.Folder);
    }
    RefreshBackupChecklist();
}

// Keeps three copies in step: the dialog text, the entry's field and the settings under the
// entry's section. An entry without a section keeps the folder only in memory.
void TOstrelForm::StoreBackupFolder(DeviceRecord& entry, const QString& folder) {
    sDirectoryEdit1->SetDialogText(folder);
    SetField(entry.BackupDir, folder);
    const QString section = FieldText(entry.Section);
    if (!section.isEmpty()) ostrel::Settings().WriteBackupDir(section, folder);
}

void TOstrelForm::sBitBtn41Click() { StartBackupRun(false); }

void TOstrelForm::sBitBtn42Click() { StartBackupRun(true); }

// restore is false for Download and true for Upload. Each run refuses a folder that fails
// CheckBackupFolder before it creates anything.
void TOstrelForm::StartBackupRun(bool restore) {
    const int row = sComboBox1->currentIndex();
    if (!SelectedDevice()) return;
    // Never "/" or a cut name: a folder that cannot be used is refused.
    const ostrel::FolderCheck check = ostrel::CheckBackupFolder(sDirectoryEdit1->Text());
    if (check.Problem != ostrel::FolderProblem::None) {
        ostrel::ShowMessageBox(QString::fromLatin1(ostrel::ui::kBoxCaption), ostrel::FolderProblemText(check.Problem),
                               ostrel::BoxIcon::Warning);
        return;
    }
    DeviceRecord& entry = DeviceEntries[size_t(row)];
    // Settings are written only when the checked folder differs from the one last stored.
    if (check.Folder != sDirectoryEdit1->DialogText()) StoreBackupFolder(entry, check.Folder);
    // Shows the normalized folder in place of what was typed.
    sDirectoryEdit1->SetText(check.Folder);

    auto* run = new ostrel::TBackupDownload(true);
    run->Folder = check.Folder;
    run->Device = entry;
    run->Restore = restore;
    // Only an upload takes the ticked boxes as its selection; a download leaves Selection as the
    // run sets it.
    if (restore) {
        const auto boxes = BackupBoxes(*this);
        for (size_t i = 0; i < boxes.size(); ++i) run->Selection[i] = boxes[i]->isChecked();
    }
    // Runs on the main thread; a window destroyed meanwhile is never touched.
    run->OnFinished = [window = std::weak_ptr<TOstrelForm*>(backupReports_)](const ostrel::BackupSummary& summary) {
        if (const auto self = window.lock()) (*self)->ShowBackupOutcome(summary);
    };
    // It frees itself once started; one that could not start told why.
    if (!run->Start()) {
        delete run;
        return;
    }
    // The status line and the sub-page label show the same start text, and the outcome later
    // replaces both.
    sLabel2->setText(ostrel::BackupStartText(restore, check.Folder));
    sLabel70->setText(sLabel2->text());
}

// Shows the summary. After a download it also rebuilds the failure list for that folder, so the
// checklist untick the files that did not arrive. An upload leaves the list alone.
void TOstrelForm::ShowBackupOutcome(const ostrel::BackupSummary& summary) {
    sLabel2->setText(ostrel::BackupSummaryText(summary));
    sLabel70->setText(sLabel2->text());
    if (!summary.Restore) {
        const QString folder = QDir::cleanPath(summary.Folder);
        // Removing before adding keeps at most one entry per folder, and a fully successful
        // download clears that folder's entry.
        std::erase_if(backupFailures_, [&](const auto& entry) { return entry.first == folder; });
        std::vector<int> failed;
        for (const ostrel::BackupSummary::File& f : summary.Files)
            if (!f.Result.Done) failed.push_back(f.Selection);
        if (!failed.empty()) backupFailures_.emplace_back(folder, std::move(failed));
    }
    RefreshBackupChecklist();
    // The status line is short and the session's own lines replace it; the
    // box keeps every failed file with its cause until it is read.
    const QString failures = ostrel::BackupFailureText(summary, ostrel::ui::TransferFailureReason);
    // An empty text means no file failed, and then no box is shown.
    if (!failures.isEmpty())
        ostrel::ShowMessageBox(QString::fromLatin1(ostrel::ui::kBoxCaption), failures, ostrel::BoxIcon::Error);
}
