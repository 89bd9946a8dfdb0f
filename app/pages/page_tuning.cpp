// Page 3, tuning: the mirrored channel buttons and the configuration
// sub-pages, with the routines that empty and hide their editors.
#include "app/window/main_form.h"

#include "app/window/config_binder.h"
#include "app/window/config_pages.h"
#include "app/window/form_builder.h"
#include "app/window/ui_texts.h"
#include "app/widgets/channel_button.h"
#include "app/widgets/page_tabs.h"
#include "platform/language.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <vector>

namespace cfg = ostrel::config;

void TOstrelForm::BuildTuningPage() {
    using namespace ostrel;
    auto* page = ColumnIn(sTabSheet4, 6, 6);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    ChannelButton** mirrors[] = {&sBitBtn29, &sBitBtn30, &sBitBtn31, &sBitBtn32,
                                 &sBitBtn33, &sBitBtn34, &sBitBtn35, &sBitBtn36};
    for (int k = 0; k < 8; ++k) {
        *mirrors[k] = Named(new ChannelButton(k, sTabSheet4), qPrintable(QStringLiteral("sBitBtn%1").arg(29 + k)));
        (*mirrors[k])->SetCaptionLines(2);
        buttons->addWidget(*mirrors[k]);
    }
    page->addLayout(buttons);

    OSTREL_CREATE(sPageControl2, ostrel::PageTabs, sTabSheet4);
    OSTREL_CREATE(sTabSheet6, QWidget, sPageControl2);
    OSTREL_CREATE(sTabSheet7, QWidget, sPageControl2);
    OSTREL_CREATE(sTabSheet8, QWidget, sPageControl2);
    OSTREL_CREATE(sTabSheet9, QWidget, sPageControl2);
    OSTREL_CREATE(sTabSheet10, QWidget, sPageControl2);
    OSTREL_CREATE(sTabSheet13, QWidget, sPageControl2);
    OSTREL_CREATE(sTabSheet11, QWidget, sPageControl2);
    OSTREL_CREATE(sTabSheet12, QWidget, sPageControl2);
    sPageControl2->addTab(sTabSheet6, QStringLiteral("Channel"));
    sPageControl2->addTab(sTabSheet7, QStringLiteral("Encoder/sensors"));
    sPageControl2->addTab(sTabSheet8, QStringLiteral("SMS/email"));
    sPageControl2->addTab(sTabSheet9, QStringLiteral("ftp/icecast"));
    sPageControl2->addTab(sTabSheet10, QStringLiteral("Network"));
    sPageControl2->addTab(sTabSheet13, QStringLiteral("Date/time"));
    sPageControl2->addTab(sTabSheet11, QStringLiteral("Aliases"));
    sPageControl2->addTab(sTabSheet12, QStringLiteral("Backups"));
    sPageControl2->tabBar()->setExpanding(false);
    // Shown only while the device allows configuration.
    sPageControl2->setVisible(false);
    page->addWidget(sPageControl2, 1);

    BuildChannelSubPage();
    BuildEncoderSubPage();
    BuildSmsSubPage();
    BuildFtpSubPage();
    BuildNetworkSubPage();
    BuildDateTimeSubPage();
    BuildAliasSubPage();
    BuildBackupSubPage();
}

void TOstrelForm::ClearConfigPages() {
    // Nothing shown is the device's any more until the next load.
    ConfigState().Channel.reset();
    ConfigState().Network.reset();
    // Uploads still on their way belong to what was shown before.
    ConfigState().AppliedUploads.clear();
    // Network and date/time.
    for (QLineEdit* e : {sEdit25, sEdit26, sEdit27, sEdit28, sEdit29, sEdit30, sEdit31, sEdit32, sEdit33, sEdit35,
                         sEdit36, sEdit37, sEdit38, sEdit39, sEdit40})
        e->clear();
    ManualAddressCopies.fill(QString());
    // Channel sub-pages. Emptied editors are nobody's file: hidden until a
    // load shows them again, so none of the previous channel's stays in
    // reach while the next channel's file is on its way.
    HideChannelEditors();
    sEdit1->clear();
    sComboBox2->setCurrentIndex(-1);
    sEdit2->clear();
    sCheckBox2->setChecked(false);
    for (QComboBox* c : {sComboBox3, sComboBox4, sComboBox5}) c->setCurrentIndex(-1);
    for (QSpinBox* s : {sSpinEdit2, sSpinEdit3, sSpinEdit4, sSpinEdit5, sSpinEdit6, sSpinEdit7}) s->setValue(0);
    for (QCheckBox* c : {sCheckBox4, sCheckBox5, sCheckBox6, sCheckBox7, sCheckBox43, sCheckBox58, sCheckBox8,
                         sCheckBox9, sCheckBox10})
        c->setChecked(false);
    for (QLineEdit* e : {sEdit3, sEdit4, sEdit5, sEdit6, sEdit7, sEdit8, sEdit9, sEdit10, sEdit11, sEdit12, sEdit13})
        e->clear();
    sCheckBox14->setChecked(false);
    for (QLineEdit* e : {sEdit14, sEdit15, sEdit16, sEdit17, sEdit18, sEdit19, sEdit20, sEdit21, sEdit22, sEdit23})
        e->clear();
    // Aliases and scanner ranges.
    sRichEdit1->clear();
    sRichEdit2->clear();
    // Date/time.
    sComboBox12->setCurrentIndex(-1);
    sComboBox13->setCurrentIndex(-1);
    sEdit70->clear();
    sSpinEdit10->setValue(0);
    sButton7->setEnabled(false);
    sBitBtn37->setEnabled(false);
    sBitBtn38->setEnabled(false);
}

void TOstrelForm::HideChannelEditors() {
    // A failed load may have said so in their place.
    for (QLabel* hint : ostrel::FindControls<QLabel>(sPageControl2, cfg::ChannelHintLabels())) {
        hint->setText(ostrel::ui::kSelectChannel.Pick());
        hint->setVisible(true);
    }
    sComboBox2->setVisible(false);
    sComboBox2->setCurrentIndex(-1);
    sComboBox2Change(nullptr);
    for (QWidget* w : ChannelEditors()) w->setVisible(false);
}

void TOstrelForm::ResetTuningPage() {
    HideChannelEditors();
    if (DeviceState.ConfigAccess) {
        for (int k = 0; k < 8; ++k) {
            if (TuningButton(k)->Down()) {
                TuningButton(k)->setFocus();
                break;
            }
        }
        if (SelectedChannel != 0) sPageControl2Change();
    } else {
        for (ostrel::ChannelButton* master : ChannelButtons) master->SetDown(false);
        SelectedChannel = 0;
        MirrorChannelButtons();
    }
    sBitBtn37->setEnabled(false);
    sBitBtn38->setEnabled(false);
}

// The editors of the four channel sub-pages that a loaded configuration
// shows and a reset hides; the mode combo, shown and reset apart, is not one.
std::vector<QWidget*> TOstrelForm::ChannelEditors() const {
    std::vector<QWidget*> editors = ostrel::FindControls(sPageControl2, cfg::ChannelEditorsShownByLoad());
    std::erase(editors, sComboBox2);
    return editors;
}

void TOstrelForm::sComboBox2Change(QObject* sender) {
    const QString shown = cfg::ModePanel(sComboBox2->currentIndex());
    for (QWidget* panel : ostrel::FindControls(sPageControl2, cfg::ModePanels()))
        panel->setVisible(panel->objectName() == shown);
    sEdit25Change(sender);
}
