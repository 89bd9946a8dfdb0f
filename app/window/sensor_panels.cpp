// The nine sensor displays: their binding to the controls and their
// clearing. Callers outside a status reply hold StatusLock around a clear.
#include "app/window/main_form.h"

#include "app/widgets/segment_gauge.h"
#include "app/widgets/shadow_label.h"

SensorPanel* TOstrelForm::Panel(int index) {
    // Index -1 is the sound-page panel and 0..7 are the channels, mapped to SensorPanels[0..8].
    // Any other index yields nullptr, which every caller checks.
    if (index < -1 || index > 7) return nullptr;
    return &SensorPanels[size_t(index + 1)];
}

void TOstrelForm::BindSensorPanels() {
    SensorPanel& sound = SensorPanels[0];
    // The initializer follows SensorPanel's field order: date/time label, frequency, RSSI label
    // and bar, SNR label and bar, pilot label and bar, stereo bar, audio label and bars A and B,
    // then storage label and bar. This makes sLabelFX16 the line that ShowDeviceTime writes, and
    // sLabelFX23 the storage label that ShowDeviceStatus checks.
    sound = SensorPanel{sLabelFX16,      sLabelFX17, sLabelFX18,     ILProgressBar5, sLabelFX19,
                        ILProgressBar6,  sLabelFX20, ILProgressBar7, ILProgressBar12, sLabelFX21,
                        ILProgressBar8,  ILProgressBar49, sLabelFX23, ILProgressBar10};
    // Channel panels have no date/time or storage widgets. Those slots stay null, so
    // ShowStorageUsage and the clears skip them.
    auto channel = [](ostrel::ShadowLabel* freq, ostrel::ShadowLabel* rssi, ostrel::SegmentGauge* rssiBar,
                      ostrel::ShadowLabel* snr, ostrel::SegmentGauge* snrBar, ostrel::ShadowLabel* pilot,
                      ostrel::SegmentGauge* pilotBar, ostrel::SegmentGauge* stereo, ostrel::ShadowLabel* audio,
                      ostrel::SegmentGauge* audioA, ostrel::SegmentGauge* audioB) {
        return SensorPanel{nullptr, freq,  rssi,  rssiBar, snr,    snrBar, pilot,
                           pilotBar, stereo, audio, audioA,  audioB, nullptr, nullptr};
    };
    // SensorPanels[k + 1] belongs to channel k.
    SensorPanels[1] = channel(sLabelFX95, sLabelFX97, ILProgressBar56, sLabelFX99, ILProgressBar57, sLabelFX101,
                              ILProgressBar59, ILProgressBar58, sLabelFX102, ILProgressBar60, ILProgressBar9);
    SensorPanels[2] = channel(sLabelFX85, sLabelFX87, ILProgressBar50, sLabelFX89, ILProgressBar51, sLabelFX91,
                              ILProgressBar53, ILProgressBar52, sLabelFX92, ILProgressBar54, ILProgressBar11);
    SensorPanels[3] = channel(sLabelFX75, sLabelFX77, ILProgressBar44, sLabelFX79, ILProgressBar45, sLabelFX81,
                              ILProgressBar47, ILProgressBar46, sLabelFX82, ILProgressBar48, ILProgressBar13);
    SensorPanels[4] = channel(sLabelFX65, sLabelFX67, ILProgressBar38, sLabelFX69, ILProgressBar39, sLabelFX71,
                              ILProgressBar41, ILProgressBar40, sLabelFX72, ILProgressBar42, ILProgressBar19);
    SensorPanels[5] = channel(sLabelFX55, sLabelFX57, ILProgressBar32, sLabelFX59, ILProgressBar33, sLabelFX61,
                              ILProgressBar35, ILProgressBar34, sLabelFX62, ILProgressBar36, ILProgressBar25);
    SensorPanels[6] = channel(sLabelFX45, sLabelFX47, ILProgressBar26, sLabelFX49, ILProgressBar27, sLabelFX51,
                              ILProgressBar29, ILProgressBar28, sLabelFX52, ILProgressBar30, ILProgressBar31);
    SensorPanels[7] = channel(sLabelFX35, sLabelFX37, ILProgressBar20, sLabelFX39, ILProgressBar21, sLabelFX41,
                              ILProgressBar23, ILProgressBar22, sLabelFX42, ILProgressBar24, ILProgressBar37);
    SensorPanels[8] = channel(sLabelFX25, sLabelFX27, ILProgressBar14, sLabelFX29, ILProgressBar15, sLabelFX31,
                              ILProgressBar17, ILProgressBar16, sLabelFX33, ILProgressBar18, ILProgressBar43);
    // ChannelButtons[k] is channel k's button, matching the panel order above.
    ChannelButtons = {sBitBtn1, sBitBtn2, sBitBtn3, sBitBtn4, sBitBtn5, sBitBtn6, sBitBtn7, sBitBtn8};
}

void TOstrelForm::ClearSensorPanel(int index) {
    SensorPanel* panel = Panel(index);
    if (!panel) return;
    // The shadows return to black so that ShowsAlarm no longer sees an alarm in a cleared panel.
    for (ostrel::ShadowLabel* label :
         {panel->FrequencyLabel, panel->RssiLabel, panel->SnrLabel, panel->PilotLabel, panel->AudioLabel}) {
        if (!label) continue;
        label->clear();
        label->SetShadowColor(Qt::black);
    }
    for (ostrel::SegmentGauge* bar : {panel->RssiBar, panel->SnrBar, panel->PilotBar, panel->AudioBarA, panel->AudioBarB})
        if (bar) bar->SetValue(0);
    // White is the same neutral stereo colour used when the pilot display is off.
    if (panel->StereoBar) panel->StereoBar->SetFirstColor(Qt::white);
    if (panel->DateTimeLabel) panel->DateTimeLabel->clear();
    // Clearing the sound panel empties sLabelFX23, which makes ShowDeviceStatus move the next disk
    // poll forward.
    if (panel->StorageLabel) panel->StorageLabel->clear();
    if (panel->StorageBar) panel->StorageBar->SetValue(0);
}
