// The workflow of the tuning page's configuration sub-pages: what showing a
// sub-page fetches, how edits enable Apply and Cancel, what Apply writes and
// Cancel restores, DHCP and manual addressing, and the channel buttons after
// an applied mode or name. The files themselves: page_tuning_files.cpp.
#include "app/window/main_form.h"

#include "app/state/caption_template.h"
#include "app/window/app_globals.h"
#include "app/window/config_pages.h"
#include "app/widgets/channel_button.h"
#include "config/config_values.h"
#include "config/text_rules.h"
#include "devicelink/net_file_loader.h"
#include "platform/language.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>

#include <mutex>

namespace {

namespace cfg = ostrel::config;

constexpr ostrel::TextTwin kNetworkWarning{
    "If the network settings are incorrect, the device may become inaccessible! Continue?",
    "При некорректной настройке сетевых параметров устройство может стать недоступным! Продолжить?"};
constexpr ostrel::TextTwin kNetworkWarningCaption{"Caution!", "Внимание!"};

// Sub-page indices of sPageControl2.
enum SubPage {
    ChannelSub = 0,
    EncoderSub = 1,
    SmsSub = 2,
    FtpSub = 3,
    NetworkSub = 4,
    DateTimeSub = 5,
    AliasSub = 6,
    BackupSub = 7,
};

bool IsChannelSubPage(int index) { return index >= ChannelSub && index <= FtpSub; }
bool IsNetworkSubPage(int index) { return index == NetworkSub || index == DateTimeSub; }

}  // namespace

ostrel::ConfigPagesState& TOstrelForm::ConfigState() {
    if (!configPages_) configPages_ = std::make_shared<ostrel::ConfigPagesState>();
    return *configPages_;
}

std::vector<QWidget*> TOstrelForm::CommonChangeEditors() const {
    // Every editor of sub-pages 0 to 6 but the mode combo and the time
    // source combo (their own handlers call the common one) and the radio
    // buttons.
    static const QRegularExpression editor(
        QStringLiteral("^(sEdit|sSpinEdit|sComboBox|sRichEdit|sCheckBox)\\d+$|^sMaskEdit2$"));
    std::vector<QWidget*> out;
    for (QWidget* sheet : {sTabSheet6, sTabSheet7, sTabSheet8, sTabSheet9, sTabSheet10, sTabSheet13, sTabSheet11}) {
        for (QWidget* w : sheet->findChildren<QWidget*>()) {
            if (!editor.match(w->objectName()).hasMatch() || w == sComboBox2 || w == sComboBox13) continue;
            out.push_back(w);
        }
    }
    return out;
}

void TOstrelForm::ConnectConfigHandlers() {
    for (QWidget* w : CommonChangeEditors()) {
        if (auto* e = qobject_cast<QLineEdit*>(w))
            connect(e, &QLineEdit::textChanged, this, [this, e] { sEdit25Change(e); });
        else if (auto* c = qobject_cast<QCheckBox*>(w))
            connect(c, &QCheckBox::toggled, this, [this, c] { sEdit25Change(c); });
        else if (auto* c = qobject_cast<QComboBox*>(w))
            connect(c, &QComboBox::currentIndexChanged, this, [this, c] { sEdit25Change(c); });
        else if (auto* s = qobject_cast<QSpinBox*>(w))
            connect(s, &QSpinBox::valueChanged, this, [this, s] { sEdit25Change(s); });
        else if (auto* r = qobject_cast<QPlainTextEdit*>(w))
            connect(r, &QPlainTextEdit::textChanged, this, [this, r] { sEdit25Change(r); });
    }
    // A radio button's handler runs when it becomes the chosen one.
    connect(sRadioButton1, &QRadioButton::toggled, this, [this](bool on) {
        if (on) sRadioButton1Click();
    });
    connect(sRadioButton2, &QRadioButton::toggled, this, [this](bool on) {
        if (on) sRadioButton2Click();
    });
    connect(sBitBtn38, &QPushButton::clicked, this, &TOstrelForm::sBitBtn38Click);
    connect(sBitBtn37, &QPushButton::clicked, this, &TOstrelForm::sBitBtn37Click);
    ChannelConfigParser = [this](const ostrel::LoadedFile& file) { ParseChannelConfig(file); };
    NetworkConfigParser = [this](const ostrel::LoadedFile& file) { ParseNetworkConfig(file); };
    for (QLineEdit* password : {sEdit12, sEdit16, sEdit19}) password->setEchoMode(QLineEdit::Password);
}

void TOstrelForm::StartConfigLoader(const QString& remoteName) {
    ostrel::TNetFileLoader* loader = MakeFileLoader();
    if (!loader) return;
    const std::string name = remoteName.toStdString();
    loader->SetMode(ostrel::LoaderMode::LoadConfig);
    loader->SetRemoteName(name);
    loader->QueuePath(name);
    FileLoader = loader;
    loader->Start();
}

void TOstrelForm::sPageControl2Change() {
    const int index = sPageControl2->currentIndex();
    if (index == ConfigSubPage) return;
    ConfigSubPage = index;
    HoldTimer1();
    FreeFileLoader();
    ClearConfigPages();
    if (IsChannelSubPage(index)) {
        FreeStatusPoller();
        if (SelectedChannel != 0) {
            LoadedNameTemplate.clear();
            StartConfigLoader(cfg::ChannelFileName(SelectedChannel));
        }
    } else if (IsNetworkSubPage(index)) {
        // Its status replies keep the device clock of "Date/time" current.
        if (!StatusPoller) CreateStatusPoller();
        StartConfigLoader(QString::fromLatin1(cfg::kNetworkFileName));
    } else if (index == AliasSub) {
        FreeStatusPoller();
        FillAliasEditor();
        sBitBtn38->setEnabled(false);
        sBitBtn37->setEnabled(false);
    } else if (index == BackupSub) {
        BackupSubPageShown();  // it also ends the status poller
    }
    ReleaseTimer1();
}

bool TOstrelForm::ShownSubPageLoaded() const {
    const int index = sPageControl2->currentIndex();
    if (!configPages_) return index == AliasSub;
    if (IsChannelSubPage(index)) return configPages_->Channel.has_value();
    if (IsNetworkSubPage(index)) return configPages_->Network.has_value();
    return index == AliasSub;
}

void TOstrelForm::sEdit25Change(QObject* sender) {
    if (sender == sEdit12 || sender == sEdit16 || sender == sEdit19) {
        auto* e = static_cast<QLineEdit*>(sender);
        e->setEchoMode(cfg::EchoMasked(e->objectName(), e->text()) ? QLineEdit::Password : QLineEdit::Normal);
    }
    if (sEdit25->property("Tag").toInt() != 0) return;
    // An editor of a file that has not arrived is no edit of the device's
    // file: Apply would write the empty page over it.
    if (!ShownSubPageLoaded()) return;
    sBitBtn37->setEnabled(true);
    sBitBtn38->setEnabled(true);
}

void TOstrelForm::sBitBtn38Click() {
    ApplyOutcome outcome = ApplyOutcome::Nothing;
    const int index = sPageControl2->currentIndex();
    if (IsChannelSubPage(index)) {
        outcome = SaveChannelConfig();
        // The buttons follow only a mode or name that was really sent.
        if (index == ChannelSub && outcome == ApplyOutcome::Queued) UpdateChannelButtonsAfterApply();
    } else if (index == NetworkSub) {
        // Values the device could not read are refused before anything is asked.
        if (!NetworkValuesFit()) {
            outcome = ApplyOutcome::Refused;
        } else {
            QMessageBox box(QMessageBox::Warning, kNetworkWarningCaption.Pick(), kNetworkWarning.Pick(),
                            QMessageBox::Yes | QMessageBox::No, this);
            box.setObjectName(QStringLiteral("NetworkWarningBox"));
            box.button(QMessageBox::Yes)->setText(ostrel::Tr("Yes", "Да"));
            box.button(QMessageBox::No)->setText(ostrel::Tr("No", "Нет"));
            outcome = box.exec() == QMessageBox::Yes ? SaveNetworkConfig() : ApplyOutcome::Declined;
        }
    } else if (index == DateTimeSub) {
        outcome = SaveNetworkConfig();
    } else if (index == AliasSub) {
        outcome = SaveAliases();
    }
    // Nothing sent: the edit stays pending, to apply again or to cancel, so
    // the page never shows it as the device's.
    if (outcome != ApplyOutcome::Queued && outcome != ApplyOutcome::Nothing) return;
    sBitBtn38->setEnabled(false);
    sBitBtn37->setEnabled(false);
}

void TOstrelForm::sBitBtn37Click() {
    ConfigSubPage = -1;
    sPageControl2Change();
    ResetTuningPage();
}

void TOstrelForm::UpdateChannelButtonsAfterApply() {
    int k = -1;
    for (int i = 0; i < 8 && k < 0; ++i)
        if (DeviceState.ChannelModes[size_t(i)] != 0 && TuningButton(i)->Down()) k = i;
    // A mode word of the device's own, none of the list's, went back as it
    // was: what the device makes of it, its next reply tells.
    if (sComboBox2->currentIndex() >= cfg::ChannelModeWords().size()) k = -1;
    if (k >= 0) {
        const bool off = sComboBox2->currentIndex() == 0;
        DeviceState.ChannelStates[size_t(k)] = off ? ostrel::kChannelStateOff : 0;
        ostrel::ChannelButton* master = ChannelButtons[size_t(k)];
        if (off) {
            master->setText(ostrel::Tr("Off", "Выключен"));
        } else {
            // The name as the uploaded file holds it, read as the page reads
            // it (line breaks as blanks, blanks trimmed): the editor's raw
            // text, or a break the device's own name holds, could make a
            // caption of two lines.
            const ostrel::ConfigPagesState& st = ConfigState();
            const QByteArray name =
                st.Channel ? cfg::ValueAsRead(st.Channel->File.WholeString(QStringLiteral("channel"),
                                                                          QStringLiteral("name"))
                                                  .value_or(QString()),
                                              0)
                                 .toUtf8()
                           : QByteArray::fromStdString(LoadedNameTemplate);
            if (name.toStdString() != LoadedNameTemplate) {
                std::string caption;
                ostrel::ExpandTemplate(DeviceState.DeviceState, DeviceState.Aliases(), k,
                                       std::string_view(name.constData(), size_t(name.size())), caption);
                master->setText(QString::fromUtf8(caption.data(), qsizetype(caption.size())));
            }
        }
        // The device's next configuration reply sets every button anew.
        if (k == 0) {
            master->setEnabled(!off);
        } else {
            SensorButton(k)->setEnabled(!off);
            ArchiveButton(k)->setEnabled(!off);
        }
        TuningButton(k)->setText(master->text());
    }
    std::lock_guard lock(ostrel::StatusLock);
    for (int i = 0; i < 8; ++i)
        if (DeviceState.ChannelStates[size_t(i)] != 0) ClearSensorPanel(i);
}

void TOstrelForm::sRadioButton1Click() {
    QLineEdit* const address[] = {sEdit26, sEdit27, sEdit28};
    for (int i = 0; i < 3; ++i) {
        ManualAddressCopies[size_t(i)] = address[i]->text();
        address[i]->clear();
        address[i]->setEnabled(false);
    }
    ManualAddressCopies[3] = sEdit30->text();
    ManualAddressCopies[4] = sEdit32->text();
    sEdit25Change(sRadioButton1);
}

void TOstrelForm::sRadioButton2Click() {
    QLineEdit* const address[] = {sEdit26, sEdit27, sEdit28};
    for (int i = 0; i < 3; ++i) {
        address[i]->setText(ManualAddressCopies[size_t(i)]);
        address[i]->setEnabled(true);
    }
    sEdit30->setText(ManualAddressCopies[3]);
    sEdit32->setText(ManualAddressCopies[4]);
    sEdit25Change(sRadioButton2);
}
