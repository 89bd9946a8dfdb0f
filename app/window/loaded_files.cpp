// The file loader's two callbacks on the main window: the progress bar and
// the finished files, each handled by the mode it was asked for.
#include "app/window/main_form.h"

#include "app/dialogs/text_viewer.h"
#include "app/state/viewer_text.h"
#include "app/window/app_globals.h"
#include "app/window/ui_texts.h"
#include "config/channel_config.h"
#include "config/network_config.h"
#include "devicelink/net_file_loader.h"
#include "platform/language.h"
#include "platform/notifier.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <climits>

namespace {

// "The file ~/X could not be loaded: <reason>." in the chosen language.
QString NotLoadedText(const ostrel::LoadedFile& file) {
    const QString name = ostrel::DecodeUtf8OrLatin1(file.Request.RemoteName);
    return ostrel::Tr("The file %1 could not be loaded: %2.", "Не удалось загрузить файл %1: %2.")
        .arg(name, ostrel::ui::TransferFailureReason(file.Failure));
}

// "The file ~/X could not be sent: <reason>." in the chosen language.
QString NotSentText(const ostrel::LoadedFile& file) {
    const QString name = ostrel::DecodeUtf8OrLatin1(file.Request.RemoteName);
    return ostrel::Tr("The file %1 could not be sent to the device: %2.", "Не удалось отправить файл %1 на устройство: %2.")
        .arg(name, ostrel::ui::TransferFailureReason(file.Failure));
}

// "The file ~/X was sent to the device, but the device did not confirm it."
QString NotConfirmedText(const ostrel::LoadedFile& file) {
    const QString name = ostrel::DecodeUtf8OrLatin1(file.Request.RemoteName);
    return ostrel::Tr("The file %1 was sent to the device, but the device did not confirm that it took it.",
                      "Файл %1 отправлен на устройство, но устройство не подтвердило его получение.")
        .arg(name);
}

}  // namespace

ostrel::TNetFileLoader* TOstrelForm::MakeFileLoader() {
    const DeviceRecord* device = SelectedDevice();
    if (!device) return nullptr;
    auto* loader = new ostrel::TNetFileLoader(true);
    loader->Device = *device;
    loader->TempPrefix = ostrel::TempPrefix;
    // The window may be gone by the time a loader it made is destroyed.
    QPointer<TOstrelForm> self(this);
    loader->OnLoadProgress = [self](uint64_t total, uint64_t remaining) {
        if (self) self->ShowLoadProgress(total, remaining);
    };
    loader->OnLoadedFile = [self](const ostrel::LoadedFile& file) {
        if (self) self->ApplyLoadedFile(file);
    };
    ShowLoadProgress(0, 0);
    return loader;
}

void TOstrelForm::ShowLoadProgress(uint64_t total, uint64_t remaining) {
    if (!sProgressBar1) return;
    if (total == 0) {
        // A range of 0..0 would show the busy animation.
        sProgressBar1->setRange(0, 1);
        sProgressBar1->setValue(0);
        return;
    }
    // Files of 2 GiB and more: the bar counts in units that fit an int.
    const uint64_t unit = (total + INT_MAX - 1) / INT_MAX;
    const uint64_t done = remaining > 0 && remaining <= total ? total - remaining : 0;
    sProgressBar1->setRange(0, int(total / unit));
    sProgressBar1->setValue(int(done / unit));
}

void TOstrelForm::ApplyLoadedFile(const ostrel::LoadedFile& file) {
    using ostrel::LoaderMode;
    switch (file.Mode()) {
        case LoaderMode::ShowInViewer: {
            if (!file.Loaded) {
                ostrel::ShowMessageBox(QString::fromLatin1(ostrel::ui::kBoxCaption), NotLoadedText(file),
                                       ostrel::BoxIcon::Error);
                return;
            }
            if (!QFileInfo::exists(file.TempPath)) return;
            ostrel::TForm3 viewer(this);
            viewer.LoadFile(file.TempPath);
            viewer.setWindowTitle(QString::number(SelectedChannel) +
                                  ostrel::DecodeUtf8OrLatin1(file.Request.DisplayName));
            viewer.exec();
            return;
        }
        case LoaderMode::Upload:
            // A file the device did not take must not pass for applied.
            ApplyUploadEnded(file);
            if (!file.Loaded)
                ostrel::ShowMessageBox(QString::fromLatin1(ostrel::ui::kBoxCaption),
                                       file.Failure == ostrel::TransferFailure::SentNotConfirmed
                                           ? NotConfirmedText(file)
                                           : NotSentText(file),
                                       ostrel::BoxIcon::Error);
            return;
        case LoaderMode::LoadConfig: {
            // The marker keeps the editors' change handler off Apply and Cancel.
            sEdit25->setProperty("Tag", 1);
            const std::string& name = file.Request.RemoteName;
            if (ostrel::config::IsChannelFileName(QString::fromStdString(name))) {
                if (ChannelConfigParser) ChannelConfigParser(file);
            } else if (name == ostrel::config::kNetworkFileName) {
                if (NetworkConfigParser) NetworkConfigParser(file);
                // The sub-page's time settings are the device's only when loaded.
                if (file.Loaded) sButton7->setEnabled(true);
            }
            sBitBtn37->setEnabled(false);
            sBitBtn38->setEnabled(false);
            sEdit25->setProperty("Tag", 0);
            return;
        }
        case LoaderMode::ShowLog: {
            if (!file.Loaded) {
                sMemo3->appendPlainText(NotLoadedText(file));
                return;
            }
            QByteArray bytes;
            if (!ostrel::ReadWholeFile(file.TempPath, &bytes)) return;
            const qsizetype nul = bytes.indexOf('\0');
            if (nul >= 0) bytes.truncate(nul);
            sMemo3->appendPlainText(ostrel::NormalizeLineEnds(ostrel::DecodeUtf8OrLatin1(bytes)));
            return;
        }
        case LoaderMode::FetchFile: {
            if (!file.Loaded) {
                ostrel::ShowMessageBox(QString::fromLatin1(ostrel::ui::kBoxCaption), NotLoadedText(file),
                                       ostrel::BoxIcon::Error);
                return;
            }
            // Modal here: the file exists until this call returns.
            QMessageBox box(QMessageBox::NoIcon, ostrel::Tr("File loaded...", "Файл загружен..."), file.TempPath,
                            QMessageBox::Ok);
            box.setObjectName(QStringLiteral("FileLoadedBox"));
            box.exec();
            return;
        }
    }
}
