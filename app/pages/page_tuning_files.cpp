// The device files behind the configuration sub-pages: the channel file
// "~/ARC/%d/CONFIG.INI", the network file "~/SYS/NET.INI" and the alias
// file "~/SYS/ALIAS.INI". The file models (config/) read and write them;
// this unit moves their values into the controls and back, and queues the
// uploads.
//
// A file that did not arrive leaves its sub-pages unloaded: nothing the
// page shows then is the device's, so Apply has nothing to write. Apply
// writes over the file as it was loaded, so whatever the device keeps there
// beyond the page comes back unchanged.
#include "app/window/main_form.h"

#include "app/state/viewer_text.h"
#include "app/window/app_globals.h"
#include "app/window/config_binder.h"
#include "app/window/config_pages.h"
#include "app/window/ui_texts.h"
#include "config/alias_file.h"
#include "config/value_checks.h"
#include "devicelink/conn_device.h"
#include "devicelink/net_file_loader.h"
#include "platform/language.h"
#include "platform/notifier.h"
#include "platform/temp_files.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>

namespace {

namespace cfg = ostrel::config;

// The status line is short; its tool tip names the file.
constexpr ostrel::TextTwin kNotLoaded{"Configuration not loaded: %1", "Конфигурация не загружена: %1"};
constexpr ostrel::TextTwin kNotLoadedDetail{"The configuration could not be loaded (%1: %2).",
                                            "Не удалось загрузить конфигурацию (%1: %2)."};
// What the channel sub-pages say in place of their editors.
constexpr ostrel::TextTwin kNotLoadedHint{"Configuration not loaded", "Конфигурация не загружена"};
constexpr ostrel::TextTwin kNotWritten{
    "The settings could not be written to a temporary file (%1): nothing was sent to the device.",
    "Не удалось записать настройки во временный файл (%1): на устройство ничего не отправлено."};

// A field's name as its label on the page shows it now, without the colon.
cfg::FieldCaption CaptionsOf(const QWidget* root) {
    return [root](const char* label) {
        const QWidget* w = root->findChild<QWidget*>(QLatin1String(label));
        QString text = w ? w->property("text").toString().trimmed() : QString();
        if (text.endsWith(u':')) text.chop(1);
        return text.isEmpty() ? QLatin1String(label) : text.trimmed();
    };
}

// Reports the values Apply refuses (none: nothing) and gives the first of
// them the focus where it is in reach; true when there were any.
bool RefuseValues(QWidget* root, const std::vector<cfg::ValueProblem>& problems) {
    if (problems.empty()) return false;
    ostrel::ShowMessageBox(QString::fromLatin1(ostrel::ui::kBoxCaption), cfg::RefusedApplyText(problems),
                           ostrel::BoxIcon::Warning);
    if (auto* w = root->findChild<QWidget*>(problems.front().Control); w && w->isVisible() && w->isEnabled())
        w->setFocus();
    return true;
}

// The downloaded file's bytes; false when it did not arrive or cannot be read.
bool ArrivedBytes(const ostrel::LoadedFile& file, QByteArray* bytes) {
    return file.Loaded && ostrel::ReadWholeFile(file.TempPath, bytes);
}

}  // namespace

void TOstrelForm::ShowConfigNotLoaded(const ostrel::LoadedFile& file) {
    const ostrel::TransferFailure failure =
        file.Loaded ? ostrel::TransferFailure::LocalFile : file.Failure;
    const QString reason = ostrel::ui::TransferFailureReason(failure);
    const QString text = kNotLoaded.Pick().arg(reason);
    sLabel2->setText(text);
    sLabel2->setToolTip(kNotLoadedDetail.Pick().arg(ostrel::DecodeUtf8OrLatin1(file.Request.RemoteName), reason));
    ConfigState().FailureLine = text;
}

void TOstrelForm::ShowConfigLoaded() {
    ostrel::ConfigPagesState& st = ConfigState();
    if (st.FailureLine.isEmpty()) return;
    if (sLabel2->text() == st.FailureLine) {
        sLabel2->setText(MainConnection ? ostrel::TConnDevice::ConnectedText(MainConnection->Device) : QString());
        sLabel2->setToolTip(QString());
    }
    st.FailureLine.clear();
}

void TOstrelForm::ParseChannelConfig(const ostrel::LoadedFile& file) {
    ostrel::ConfigPagesState& st = ConfigState();
    st.Channel.reset();
    QByteArray bytes;
    if (!ArrivedBytes(file, &bytes)) {
        HideChannelEditors();
        for (QLabel* hint : ostrel::FindControls<QLabel>(sPageControl2, cfg::ChannelHintLabels()))
            hint->setText(kNotLoadedHint.Pick());
        ShowConfigNotLoaded(file);
        return;
    }
    const int mode = SelectedChannel >= 1 && SelectedChannel <= 8 ? DeviceState.ChannelModes[size_t(SelectedChannel - 1)]
                                                                  : 0;
    cfg::LoadedChannelFile loaded = cfg::ReadChannelFile(bytes, st.ChannelDefaults, mode);

    for (QLabel* hint : ostrel::FindControls<QLabel>(sPageControl2, cfg::ChannelHintLabels()))
        hint->setVisible(false);
    ostrel::ShowConfigValues(this, loaded.Values);
    LoadedNameTemplate = loaded.LoadedNameTemplate.toStdString();
    sComboBox2->setVisible(true);
    for (QWidget* w : ChannelEditors()) w->setVisible(true);
    sComboBox2Change(sComboBox2);

    st.Channel = std::move(loaded);
    st.ChannelRemote = file.Request.RemoteName;
    ShowConfigLoaded();
}

void TOstrelForm::ParseNetworkConfig(const ostrel::LoadedFile& file) {
    ostrel::ConfigPagesState& st = ConfigState();
    st.Network.reset();
    QByteArray bytes;
    if (!ArrivedBytes(file, &bytes)) {
        // Nothing of an earlier load stays on the page either.
        ostrel::EmptyConfigControls(this, cfg::ReadNetworkFile(QByteArray(), st.NetworkDefaults).Values);
        ShowConfigNotLoaded(file);
        return;
    }
    cfg::LoadedNetworkFile loaded = cfg::ReadNetworkFile(bytes, st.NetworkDefaults);
    ostrel::ShowConfigValues(this, loaded.Values);
    // The file's addresses show, but DHCP keeps them out of reach.
    if (sRadioButton1->isChecked())
        for (QLineEdit* e : {sEdit26, sEdit27, sEdit28}) e->setEnabled(false);
    st.Network = std::move(loaded);
    ShowConfigLoaded();
}

QString TOstrelForm::WriteUploadFile(const QByteArray& bytes) {
    QString error;
    const QString path = ostrel::WriteTempFile(ostrel::TempPrefix, bytes, ConfigState().TempDir, &error);
    if (path.isEmpty())
        ostrel::ShowMessageBox(QString::fromLatin1(ostrel::ui::kBoxCaption), kNotWritten.Pick().arg(error),
                               ostrel::BoxIcon::Error);
    return path;
}

void TOstrelForm::QueueLoaderUpload(const QString& path, const std::string& remoteName) {
    FileLoader->SetUploadPath(path);
    FileLoader->SetMode(ostrel::LoaderMode::Upload);
    FileLoader->SetRemoteName(remoteName);
    FileLoader->QueueCurrent();
}

TOstrelForm::ApplyOutcome TOstrelForm::QueueConfigUpload(const QByteArray& bytes, const std::string& remoteName) {
    const QString path = WriteUploadFile(bytes);
    if (path.isEmpty()) return ApplyOutcome::Failed;
    ConfigState().AppliedUploads.push_back(remoteName);
    QueueLoaderUpload(path, remoteName);
    return ApplyOutcome::Queued;
}

TOstrelForm::ApplyOutcome TOstrelForm::SaveChannelConfig() {
    if (!FileLoader) return ApplyOutcome::Nothing;
    const std::string remote = FileLoader->RemoteName();
    if (!cfg::IsChannelFileName(QString::fromStdString(remote))) return ApplyOutcome::Nothing;
    ostrel::ConfigPagesState& st = ConfigState();
    if (!st.Channel || st.ChannelRemote != remote) return ApplyOutcome::Nothing;
    const cfg::ConfigValues now = ostrel::ReadConfigValues(this, st.Channel->Values);
    if (RefuseValues(this, cfg::CheckChannelApply(st.Channel->File, now, st.ChannelDefaults, CaptionsOf(this))))
        return ApplyOutcome::Refused;
    const QByteArray bytes = cfg::WriteChannelFile(st.Channel->File, now, st.ChannelDefaults);
    const ApplyOutcome outcome = QueueConfigUpload(bytes, remote);
    // The device's file is now this one; a further Apply writes over it.
    if (outcome == ApplyOutcome::Queued) st.Channel->File = ostrel::profile::IniView(bytes);
    return outcome;
}

TOstrelForm::ApplyOutcome TOstrelForm::SaveNetworkConfig() {
    if (!FileLoader) return ApplyOutcome::Nothing;
    const std::string remote = FileLoader->RemoteName();
    if (remote != cfg::kNetworkFileName) return ApplyOutcome::Nothing;
    ostrel::ConfigPagesState& st = ConfigState();
    if (!st.Network) return ApplyOutcome::Nothing;
    const cfg::ConfigValues now = ostrel::ReadConfigValues(this, st.Network->Values);
    if (RefuseValues(this, cfg::CheckNetworkApply(st.Network->File, now, st.NetworkDefaults, CaptionsOf(this))))
        return ApplyOutcome::Refused;
    const QByteArray bytes = cfg::WriteNetworkFile(st.Network->File, now, st.NetworkDefaults);
    const ApplyOutcome outcome = QueueConfigUpload(bytes, remote);
    if (outcome == ApplyOutcome::Queued) st.Network->File = ostrel::profile::IniView(bytes);
    return outcome;
}

bool TOstrelForm::NetworkValuesFit() {
    const ostrel::ConfigPagesState& st = ConfigState();
    if (!st.Network) return true;  // nothing would be written
    const cfg::ConfigValues now = ostrel::ReadConfigValues(this, st.Network->Values);
    return !RefuseValues(this, cfg::CheckNetworkApply(st.Network->File, now, st.NetworkDefaults, CaptionsOf(this)));
}

void TOstrelForm::ApplyUploadEnded(const ostrel::LoadedFile& file) {
    ostrel::ConfigPagesState& st = ConfigState();
    const std::string& remote = file.Request.RemoteName;
    if (remote == cfg::kAliasFileName && !st.AliasApplies.empty()) {
        ostrel::ConfigPagesState::AliasApply done = std::move(st.AliasApplies.front());
        st.AliasApplies.pop_front();
        // Its text is not known to be the device's: the sub-page shows the
        // text from before it again, unless a later text took its place
        // (which then goes back to that same text if it fails too).
        if (!file.Loaded) {
            if (!st.AliasApplies.empty())
                st.AliasApplies.front().Before = done.Before;
            else if (done.Before && DeviceState.AliasStream && *DeviceState.AliasStream == done.After)
                *DeviceState.AliasStream = *done.Before;
        }
    }
    if (st.AppliedUploads.empty() || st.AppliedUploads.front() != remote) return;
    st.AppliedUploads.pop_front();
    // The edit is still on the page and is not the device's: it can be
    // applied again, or cancelled.
    if (!file.Loaded && ShownSubPageLoaded()) {
        sBitBtn38->setEnabled(true);
        sBitBtn37->setEnabled(true);
    }
}

void TOstrelForm::FillAliasEditor() {
    QList<cfg::AliasLine>& shown = ConfigState().AliasShown;
    shown.clear();
    sRichEdit1->clear();
    if (const std::string* text = DeviceState.AliasStream.get()) {
        shown = cfg::AliasLines(QByteArray::fromStdString(*text));
        sRichEdit1->setPlainText(cfg::AliasEditorText(shown));
        // Each line as the editor gives it back (a no-break space comes back
        // as a blank, say), so that a line left alone is known as the device's.
        const QStringList back = cfg::EditorLines(sRichEdit1->toPlainText());
        if (back.size() == shown.size())
            for (qsizetype i = 0; i < back.size(); ++i) shown[i].Shown = back[i];
    }
}

TOstrelForm::ApplyOutcome TOstrelForm::SaveAliases() {
    const QStringList lines = cfg::EditorLines(sRichEdit1->toPlainText());
    const QList<cfg::AliasLine>& shown = ConfigState().AliasShown;
    const QString path = WriteUploadFile(cfg::AliasFileBytes(lines, shown));
    if (path.isEmpty()) return ApplyOutcome::Failed;
    const std::string remote = cfg::kAliasFileName;
    ostrel::ConfigPagesState& st = ConfigState();
    if (FileLoader) {
        st.AppliedUploads.push_back(remote);
        QueueLoaderUpload(path, remote);
    } else {
        ostrel::TNetFileLoader* loader = MakeFileLoader();
        if (!loader) {
            QFile::remove(path);
            return ApplyOutcome::Nothing;
        }
        st.AppliedUploads.push_back(remote);
        // Started in upload mode, it queues the upload of its remote name itself.
        loader->SetMode(ostrel::LoaderMode::Upload);
        loader->SetUploadPath(path);
        loader->SetRemoteName(remote);
        FileLoader = loader;
        loader->Start();
    }
    // The sub-page shows the edited text the next time; the "$alias"
    // lookups keep the device's text until it sends the next one.
    ostrel::ConfigPagesState::AliasApply applied;
    if (DeviceState.AliasStream) {
        applied.Before = *DeviceState.AliasStream;
        *DeviceState.AliasStream = cfg::AliasTextAfterApply(lines, shown).toStdString();
        applied.After = *DeviceState.AliasStream;
    }
    st.AliasApplies.push_back(std::move(applied));
    QThread::msleep(static_cast<unsigned long>(Timing.AliasUploadPauseMs));
    return ApplyOutcome::Queued;
}
