// Page 4, service: the device's update log and the buttons that act on the
// device, two of them shown only in service mode.
#include "app/window/main_form.h"

#include "app/state/settings.h"
#include "app/state/update_file.h"
#include "app/window/app_globals.h"
#include "app/window/form_builder.h"
#include "app/window/ui_texts.h"
#include "app/widgets/file_dialog.h"
#include "devicelink/conn_device.h"
#include "devicelink/net_file_loader.h"
#include "devicelink/packets.h"
#include "platform/language.h"
#include "platform/notifier.h"
#include "platform/temp_files.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>


namespace {

constexpr ostrel::TextTwin kUpdateFilter{"OstrelFM update", "Обновление OstrelFM"};
constexpr ostrel::TextTwin kAnyFilter{"Any files", "Все файлы"};
constexpr ostrel::TextTwin kDamagedFile{"The file '%1' is damaged (CRC error)...",
                                        "Файл '%1' поврежден (ошибка CRC)..."};

constexpr ostrel::TextTwin kNoCommandFile{
    "No command file is set (key \"cmdfile\" of section [control] in %1): nothing was uploaded.",
    "Командный файл не задан (ключ \"cmdfile\" раздела [control] в %1): ничего не отправлено."};
constexpr ostrel::TextTwin kCommandFileUnreadable{
    "The command file %1 cannot be read: nothing was uploaded.",
    "Не удалось прочитать командный файл %1: ничего не отправлено."};
constexpr char kCommandFileRemote[] = "~/SYS/System.Cmd";

// A private copy (0600, this run's prefix) of a local file, for a transfer
// that deletes what it sends; empty when the file cannot be read or copied.
QString CopyCommandFile(const QString& local) {
    const std::optional<QByteArray> bytes = ostrel::FileTransfer::ReadUploadFile(local);
    return bytes ? ostrel::WriteTempFile(ostrel::TempPrefix, *bytes) : QString();
}

void ShowBox(const QString& text, ostrel::BoxIcon icon) {
    ostrel::ShowMessageBox(QString::fromLatin1(ostrel::ui::kBoxCaption), text, icon);
}

}  // namespace

void TOstrelForm::BuildServicePage() {
    using namespace ostrel;
    auto* row = RowIn(sTabSheet5, 6, 8);
    OSTREL_CREATE(sMemo3, QPlainTextEdit, sTabSheet5);
    sMemo3->setReadOnly(true);
    sMemo3->setLineWrapMode(QPlainTextEdit::NoWrap);
    row->addWidget(sMemo3, 1);

    auto* tools = new QVBoxLayout;
    tools->setSpacing(6);
    OSTREL_CREATE(sButton3, QPushButton, QStringLiteral("Update FW"), sTabSheet5);
    OSTREL_CREATE(sButton4, QPushButton, QStringLiteral("Reboot"), sTabSheet5);
    OSTREL_CREATE(Edit1, QLineEdit, QStringLiteral("/mnt/ps.log"), sTabSheet5);
    OSTREL_CREATE(sButton6, QPushButton, QStringLiteral("Remove disk"), sTabSheet5);
    OSTREL_CREATE(sButton5, QPushButton, QStringLiteral("Format disk"), sTabSheet5);
    for (QWidget* w : std::initializer_list<QWidget*>{sButton3, sButton4, Edit1, sButton6, sButton5})
        w->setFixedWidth(150);
    tools->addWidget(sButton3);
    tools->addWidget(sButton4);
    tools->addStretch(1);
    tools->addWidget(Edit1);
    tools->addWidget(sButton6);
    tools->addWidget(sButton5);
    row->addLayout(tools);
    for (QWidget* w : std::initializer_list<QWidget*>{Edit1, sButton5, sButton6}) w->setVisible(false);
}

void TOstrelForm::MakeUpdateDialog() {
    const QString title = sOpenDialog1 ? sOpenDialog1->windowTitle() : QStringLiteral("Firmware update");
    delete sOpenDialog1;
    OSTREL_CREATE(sOpenDialog1, ostrel::FileDialog, this);
    sOpenDialog1->setFileMode(QFileDialog::ExistingFile);
    sOpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    sOpenDialog1->setWindowTitle(title);
}

void TOstrelForm::PrepareServicePage() {
    const bool access = DeviceState.ConfigAccess;
    sMemo3->clear();
    sButton3->setEnabled(access);
    sButton4->setEnabled(access);
    for (QWidget* w : std::initializer_list<QWidget*>{Edit1, sButton5, sButton6}) w->setVisible(ServiceMode);
    sButton5->setEnabled(access);
    sButton6->setEnabled(access);
}

// Checks a chosen firmware update file; only a damaged one is reported.
// Nothing goes to the device.
void TOstrelForm::sButton3Click() {
    ostrel::Settings settings;
    const QString stored = settings.UpdateFolder();
    if (!stored.isEmpty()) {
        const QFileInfo info(stored);
        sOpenDialog1->setDirectory(info.isFile() ? info.path() : stored);
    }
    const QStringList filters = {kUpdateFilter.Pick() + QStringLiteral(" (*.upd)"),
                                 kAnyFilter.Pick() + QStringLiteral(" (*)")};
    sOpenDialog1->setLabelText(QFileDialog::LookIn, ostrel::ui::kDialogLookIn.Pick());
    sOpenDialog1->setLabelText(QFileDialog::FileName, ostrel::ui::kDialogFileName.Pick());
    sOpenDialog1->setLabelText(QFileDialog::FileType, ostrel::ui::kDialogFileType.Pick());
    sOpenDialog1->setLabelText(QFileDialog::Accept, ostrel::ui::kDialogOpen.Pick());
    sOpenDialog1->setLabelText(QFileDialog::Reject, ostrel::ui::kDialogCancel.Pick());
    sOpenDialog1->setNameFilters(filters);
    sOpenDialog1->selectNameFilter(filters.first());
    if (sOpenDialog1->exec() != QDialog::Accepted) return;
    const QStringList chosen = sOpenDialog1->selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) return;

    const QFileInfo file(chosen.first());
    QString folder = QDir::toNativeSeparators(file.absolutePath());
    if (!folder.endsWith(QDir::separator())) folder += QDir::separator();
    settings.WriteUpdateFolder(folder);

    if (ostrel::CheckUpdateFile(file.absoluteFilePath()) == ostrel::UpdateFileVerdict::Sound) return;
    ShowBox(kDamagedFile.Pick().arg(file.fileName()), ostrel::BoxIcon::Error);
}

// Restarts the device. The window waits until the request has left (at most
// RebootQueueWaitMs: a device that cannot be reached must not hang it), then
// gives the device time to go down.
void TOstrelForm::sButton4Click() {
    if (!MainConnection) return;
    ostrel::RequestPacket reboot = ostrel::RequestPacket::RunCommand("reboot");
    reboot.Scramble();
    MainConnection->SendIfConnected(reboot);

    QApplication::setOverrideCursor(Qt::WaitCursor);
    QElapsedTimer waited;
    waited.start();
    while (MainConnection->SendIfConnected(nullptr, 0) > 0 && waited.elapsed() < Timing.RebootQueueWaitMs)
        QThread::msleep(static_cast<unsigned long>(Timing.RebootQueuePollMs));
    QThread::msleep(static_cast<unsigned long>(Timing.RebootPauseMs));
    QApplication::restoreOverrideCursor();
}

// Hidden tool: fetches the device file named in Edit1 through the page's
// loader, which shows where the copy landed. The path goes whole: a cut path
// would name another file, so one too long is refused by the loader.
void TOstrelForm::sButton6Click() {
    if (!FileLoader) return;
    const QByteArray path = Edit1->text().toUtf8();
    FileLoader->SetMode(ostrel::LoaderMode::FetchFile);
    FileLoader->QueuePath(path.toStdString());
}

// Hidden tool: uploads the local command file (setting [control] cmdfile) to
// "~/SYS/System.Cmd". The loader deletes the file it sends, so it is given a
// private copy taken now; the operator's file stays as it is.
void TOstrelForm::sButton5Click() {
    if (!FileLoader) return;
    ostrel::Settings settings;
    const QString local = settings.CommandFile();
    if (local.isEmpty()) {
        ShowBox(kNoCommandFile.Pick().arg(QDir::toNativeSeparators(settings.Path())), ostrel::BoxIcon::Warning);
        return;
    }
    const QString copy = CopyCommandFile(local);
    if (copy.isEmpty()) {
        ShowBox(kCommandFileUnreadable.Pick().arg(QDir::toNativeSeparators(local)), ostrel::BoxIcon::Error);
        return;
    }
    QueueLoaderUpload(copy, kCommandFileRemote);
    QThread::msleep(static_cast<unsigned long>(Timing.CommandUploadPauseMs));
}
