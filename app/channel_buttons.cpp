// The 32 channel buttons: eight masters on the sound page and their mirrors
// on the sensor, archive and tuning pages.
#include "app/main_form.h"

#include "app/widgets/channel_button.h"

// Maps position k to one of the sensor page's eight buttons, walking the row from sBitBtn20 down
// to sBitBtn13; k must be 0 to 7, because the array is indexed without a check.
ostrel::ChannelButton* TOstrelForm::SensorButton(int k) const {
    ostrel::ChannelButton* const row[8] = {sBitBtn20, sBitBtn19, sBitBtn18, sBitBtn17,
                                           sBitBtn16, sBitBtn15, sBitBtn14, sBitBtn13};
    return row[k];
}

// Same mapping for the archive page, in rising order from sBitBtn21; k must be 0 to 7.
ostrel::ChannelButton* TOstrelForm::ArchiveButton(int k) const {
    ostrel::ChannelButton* const row[8] = {sBitBtn21, sBitBtn22, sBitBtn23, sBitBtn24,
                                           sBitBtn25, sBitBtn26, sBitBtn27, sBitBtn28};
    return row[k];
}

// Same mapping for the tuning page, from sBitBtn29 upward; k must be 0 to 7.
ostrel::ChannelButton* TOstrelForm::TuningButton(int k) const {
    ostrel::ChannelButton* const row[8] = {sBitBtn29, sBitBtn30, sBitBtn31, sBitBtn32,
                                           sBitBtn33, sBitBtn34, sBitBtn35, sBitBtn36};
    return row[k];
}

// Puts every button up: the eight masters in ChannelButtons and the three mirrors of each, 32 in
// all.
void TOstrelForm::ReleaseAllChannelButtons() {
    for (int k = 0; k < 8; ++k)
        for (ostrel::ChannelButton* b : {ChannelButtons[size_t(k)], SensorButton(k), ArchiveButton(k), TuningButton(k)})
            b->SetDown(false);
}

// Copies each master's text, enabled state and down state onto its sensor and archive mirrors;
// tuning mirrors copy only the text, and their enabled state comes from DeviceState.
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
        // With ConfigAccess a tuning button is usable only when its channel mode is nonzero;
        // without it the button is disabled and keeps whatever down state it already had.
        if (DeviceState.ConfigAccess) {
            b->setEnabled(DeviceState.ChannelModes[size_t(k)] != 0);
            b->SetDown(m->Down());
        } else {
            b->setEnabled(false);
        }
    }
}

// Gives focus to the first master that is down; the search stops at that button even when it is
// disabled, so no later button gets focus.
void TOstrelForm::FocusSoundChannelButton() {
    for (ostrel::ChannelButton* b : ChannelButtons) {
        if (!b->Down()) continue;
        if (b->isEnabled()) b->setFocus();
        return;
    }
}

// Same search over the sensor mirrors.
void TOstrelForm::FocusSensorChannelButton() {
    for (int k = 0; k < 8; ++k) {
        ostrel::ChannelButton* b = SensorButton(k);
        if (!b->Down()) continue;
        if (b->isEnabled()) b->setFocus();
        return;
    }
}
