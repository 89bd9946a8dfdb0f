// The 32 channel buttons: eight masters on the sound page and their mirrors
// on the sensor, archive and tuning pages.
#include "app/window/main_form.h"

#include "app/window/app_globals.h"
#include "app/window/ui_texts.h"
#include "app/widgets/channel_button.h"
#include "audio/archive_browser.h"
#include "platform/language.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTreeWidget>

#include <mutex>

// The sensor row runs backwards, so channel 0 maps to sBitBtn20 and channel 7 to sBitBtn13; k must
// be within 0..7 because there is no bounds check.
ostrel::ChannelButton* TOstrelForm::SensorButton(int k) const {
    ostrel::ChannelButton* const row[8] = {sBitBtn20, sBitBtn19, sBitBtn18, sBitBtn17,
                                           sBitBtn16, sBitBtn15, sBitBtn14, sBitBtn13};
    return row[k];
}

ostrel::ChannelButton* TOstrelForm::ArchiveButton(int k) const {
    ostrel::ChannelButton* const row[8] = {sBitBtn21, sBitBtn22, sBitBtn23, sBitBtn24,
                                           sBitBtn25, sBitBtn26, sBitBtn27, sBitBtn28};
    return row[k];
}

ostrel::ChannelButton* TOstrelForm::TuningButton(int k) const {
    ostrel::ChannelButton* const row[8] = {sBitBtn29, sBitBtn30, sBitBtn31, sBitBtn32,
                                           sBitBtn33, sBitBtn34, sBitBtn35, sBitBtn36};
    return row[k];
}

// Releases all 32 buttons: each of the eight masters and its three mirrors.
void TOstrelForm::ReleaseAllChannelButtons() {
    for (int k = 0; k < 8; ++k)
        for (ostrel::ChannelButton* b : {ChannelButtons[size_t(k)], SensorButton(k), ArchiveButton(k), TuningButton(k)})
            b->SetDown(false);
}

// Each mirror copies its master's text, enabled state and down state.
void TOstrelForm::MirrorChannelButtons() {
    for (int k = 0; k < 8; ++k) {
        const ostrel::ChannelButton* m = ChannelButtons[size_t(k)];
        ostrel::ChannelButton* b = SensorButton(k);
        b->setText(m->text());
        b->setEnabled(m->isEnabled());
        b->SetDown(m->Down());
    }
    for (int k = 0; k < 8; ++k) {
        const ostrel::ChannelButton* m = ChannelButtons[size_t(k)];
        ostrel::ChannelButton* b = ArchiveButton(k);
        b->setText(m->text());
        b->setEnabled(m->isEnabled());
        b->SetDown(m->Down());
    }
    for (int k = 0; k < 8; ++k) {
        const ostrel::ChannelButton* m = ChannelButtons[size_t(k)];
        ostrel::ChannelButton* b = TuningButton(k);
        b->setText(m->text());
        // Tuning mirrors are enabled only with configuration access and a non-zero mode for that
        // channel. Without access they are disabled and their down state is left as it was.
        if (DeviceState.ConfigAccess) {
            b->setEnabled(DeviceState.ChannelModes[size_t(k)] != 0);
            b->SetDown(m->Down());
        } else {
            b->setEnabled(false);
        }
    }
}

// Stops at the first pressed master whether or not it took the focus; with none pressed, nothing
// changes.
void TOstrelForm::FocusSoundChannelButton() {
    for (ostrel::ChannelButton* b : ChannelButtons) {
        if (!b->Down()) continue;
        if (b->isEnabled()) b->setFocus();
        return;
    }
}

void TOstrelForm::FocusSensorChannelButton() {
    for (int k = 0; k < 8; ++k) {
        ostrel::ChannelButton* b = SensorButton(k);
        if (!b->Down()) continue;
        if (b->isEnabled()) b->setFocus();
        return;
    }
}

// Each of the 32 buttons, master or mirror, calls the same handler with itself; the handler finds
// the channel from the button's Tag.
void TOstrelForm::ConnectChannelButtons() {
    // Built before the first show binds ChannelButtons.
    ostrel::ChannelButton* const masters[8] = {sBitBtn1, sBitBtn2, sBitBtn3, sBitBtn4,
                                               sBitBtn5, sBitBtn6, sBitBtn7, sBitBtn8};
    for (int k = 0; k < 8; ++k)
        for (ostrel::ChannelButton* b : {masters[k], SensorButton(k), ArchiveButton(k), TuningButton(k)})
            connect(b, &QPushButton::clicked, this, [this, b] { sBitBtn1Click(b); });
}

void TOstrelForm::sBitBtn1Click(ostrel::ChannelButton* button) {
    // The Tag holds the channel 0..7 and any other value is ignored. The target is always that
    // channel's master, even when a mirror was clicked.
    if (!button || button->Tag() < 0 || button->Tag() > 7) return;
    // Paired with ReleaseTimer1 at the end; the early return comes before this call, so the two
    // stay balanced.
    HoldTimer1();
    ostrel::ChannelButton* target = ChannelButtons[size_t(button->Tag())];
    SelectedChannel = 0;
    const int page = sPageControl1->currentIndex();

    // The target master toggles and every other master is released, so at most one is down.
    // Example: with channel 3 down, a click on channel 5's sensor mirror (Tag 5) presses master 5,
    // releases master 3 and sets SelectedChannel to 6.
    for (int i = 0; i < 8; ++i) {
        ostrel::ChannelButton* master = ChannelButtons[size_t(i)];
        if (master == target) {
            master->SetDown(!master->Down());
            // The previous channel's sound ends before anything new starts.
            StopLiveChannel();
            FreeLiveStream();
            FreeArchivePlayer();
            Timer1Tag = 0;
            ClearStreamFormat();
            sProgressBar2->setValue(0);
            sLabel3->clear();
            EmptyPcmRing();

            if (master->Down()) {
                // SelectedChannel is 1-based and 0 means no channel.
                SelectedChannel = i + 1;
                switch (page) {
                    case SoundPage:
                    case SensorPage:
                        A1Click();  // the output device may have come or gone
                        StartLiveChannel(button->Tag());
                        ClearStreamFormat();
                        Timer1Tag = 1;
                        break;
                    case ArchivePage:
                        UpdatePlaybackButtons(ostrel::SelectKind::NeedsListing);
                        RequestArchiveListing();
                        Timer1Tag = 1;
                        sTrackBar2->setEnabled(true);
                        sEdit68->setEnabled(DeviceState.ConfigAccess);
                        sBitBtn40->setEnabled(DeviceState.ConfigAccess);
                        break;
                    case TuningPage:
                        if (DeviceState.ConfigAccess) {
                            ConfigSubPage = -1;
                            sPageControl2Change();
                        }
                        Timer1Tag = 1;
                        break;
                    default:
                        break;
                }
            } else if (page == ArchivePage) {
                sEdit68->setEnabled(false);
                sBitBtn40->setEnabled(false);
                sTreeView1->clear();
                sTreeView1->setEnabled(false);
                for (QPushButton* b : {sBitBtn9, sBitBtn11, sBitBtn10, sBitBtn12}) b->setEnabled(false);
                sEdit68->clear();
                sTrackBar2->setEnabled(false);
            } else if (page == TuningPage) {
                ResetTuningPage();
            }
        } else {
            master->SetDown(false);
            // On the tuning page this runs once for each master that is not the target.
            if (page == TuningPage) sPageControl2Change();
        }
        // The lock is taken for each channel's clear and released before the next one; a final
        // clear with -1 follows the loop.
        std::lock_guard lock(ostrel::StatusLock);
        ClearSensorPanel(i);
    }
    {
        std::lock_guard lock(ostrel::StatusLock);
        ClearSensorPanel(-1);
    }
    sLabel4->clear();
    sMemo1->clear();
    // Runs after the masters settle, so the mirrors show the new state.
    MirrorChannelButtons();
    ReleaseTimer1();
    // No master is down, so the label prompts for a channel.
    if (SelectedChannel == 0) sLabel71->setText(ostrel::ui::kSelectChannel.Pick());
}

// Releases the first pressed master and clicks it. The click toggles it back down, which restarts
// the channel for the page now shown; with none pressed, nothing happens.
void TOstrelForm::RestartSelectedChannel() {
    for (ostrel::ChannelButton* master : ChannelButtons) {
        if (!master->Down()) continue;
        master->SetDown(false);
        sBitBtn1Click(master);  // presses it again for the page now shown
        return;
    }
}
