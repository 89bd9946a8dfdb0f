// Drawing one channel's live values into a sensor panel. A value under its
// threshold turns its label's shadow and the first bar segment red; a red
// shadow raises the sensor alarm of the reply being applied.
#include "app/window/main_form.h"

#include "app/widgets/segment_gauge.h"
#include "app/widgets/shadow_label.h"

#include <algorithm>

namespace {

// kAlarmRed also serves as the marker that ShowsAlarm compares against. A label counts as alarmed
// only when its shadow is exactly this colour.
const QColor kAlarmRed(0xd0, 0x30, 0x30);
const QColor kLevelGreen(0x2e, 0xa0, 0x43);

// Label and bar of one threshold value; v and t already limited.
void DrawThresholdValue(ostrel::ShadowLabel* label, ostrel::SegmentGauge* bar, int v, int t) {
    // The comparison is strict, so a value equal to its threshold is not under it. For example, v
    // = 30 with t = 30 stays black and green. Either pointer may be null, which lets the audio
    // display draw a label and its bars separately.
    const bool under = v < t;
    if (label) {
        label->setText(QString::number(v));
        label->SetShadowColor(under ? kAlarmRed : QColor(Qt::black));
    }
    if (bar) {
        bar->SetThreshold(t);
        bar->SetFirstColor(under ? kAlarmRed : kLevelGreen);
        bar->SetSecondColor(kLevelGreen);
        bar->SetValue(v);
    }
}

bool ShowsAlarm(const ostrel::ShadowLabel* label) { return label && label->ShadowColor() == kAlarmRed; }

}  // namespace

void TOstrelForm::RaiseAlarmIfRed(const ostrel::ShadowLabel* label) {
    // This only ever sets SensorAlarm to true. CreateStatusPoller resets it when a new poller
    // starts.
    if (ShowsAlarm(label)) DeviceState.SensorAlarm = true;
}

void TOstrelForm::ShowSensorFrequency(int index, const ostrel::SensorReading& reading) {
    SensorPanel* panel = Panel(index);
    if (!panel || !panel->FrequencyLabel) return;
    const int f = reading.Frequency;
    // The frequency is held in hundredths. For example, 10370 is shown as "103.70".
    panel->FrequencyLabel->setText(QString::asprintf("%d.%02d", f / 100, f % 100));
}

void TOstrelForm::ShowSensorRssi(SensorPanel* panel, const ostrel::SensorReading& reading) {
    if (!panel) return;
    // The level is capped at 100, and the threshold is raised to at least 1. As a result, a level
    // of 0 always shows red, even when the device sends a threshold of 0.
    DrawThresholdValue(panel->RssiLabel, panel->RssiBar, std::min(reading.RssiLevel, 100),
                       std::max(reading.RssiThreshold, 1));
    RaiseAlarmIfRed(panel->RssiLabel);
}

void TOstrelForm::ShowSensorSnr(SensorPanel* panel, const ostrel::SensorReading& reading) {
    if (!panel) return;
    DrawThresholdValue(panel->SnrLabel, panel->SnrBar, std::min(reading.SnrLevel, 100),
                       std::max(reading.SnrThreshold, 1));
    RaiseAlarmIfRed(panel->SnrLabel);
}

void TOstrelForm::ShowSensorPilot(SensorPanel* panel, const ostrel::SensorReading& reading) {
    if (!panel) return;
    const int t = reading.PilotThreshold;
    // For the pilot, a threshold of 0 switches the display off instead of being raised to 1. The
    // label is left black, so the RaiseAlarmIfRed call below finds no alarm.
    if (t == 0) {  // pilot display off
        if (panel->PilotLabel) {
            panel->PilotLabel->setText(QStringLiteral("0"));
            panel->PilotLabel->SetShadowColor(Qt::black);
        }
        if (panel->PilotBar) panel->PilotBar->SetValue(0);
        if (panel->StereoBar) panel->StereoBar->SetFirstColor(Qt::white);
    } else {
        const int p = reading.PilotLevel;
        // Bit 7 of the pilot level carries the stereo flag, and the low seven bits carry the
        // level. For example, 0x9E means stereo at level 30.
        const bool stereo = (p & 0x80) != 0;
        DrawThresholdValue(panel->PilotLabel, panel->PilotBar, std::min(p & 0x7F, 100), t);
        if (panel->StereoBar) panel->StereoBar->SetFirstColor(stereo ? kLevelGreen : kAlarmRed);
    }
    RaiseAlarmIfRed(panel->PilotLabel);
}

void TOstrelForm::ShowSensorAudio(SensorPanel* panel, const ostrel::SensorReading& reading) {
    if (!panel) return;
    const int a = std::min(reading.AudioLevelA, 100);
    const int b = std::min(reading.AudioLevelB, 100);
    const int t = std::max(reading.AudioThreshold, 1);
    // The label shows the lower of the two levels, and the bars cross over: AudioBarA draws b and
    // AudioBarB draws a. For example, a = 40, b = 70, t = 50 gives a red label showing 40 (raising
    // the alarm), a green bar A at 70 and a red bar B at 40.
    DrawThresholdValue(panel->AudioLabel, nullptr, std::min(a, b), t);
    DrawThresholdValue(nullptr, panel->AudioBarA, b, t);  // the upper bar
    DrawThresholdValue(nullptr, panel->AudioBarB, a, t);
    RaiseAlarmIfRed(panel->AudioLabel);
}

void TOstrelForm::ShowStorageUsage(int index, const ostrel::SensorReading& reading) {
    SensorPanel* panel = Panel(index);
    if (!panel || !panel->StorageBar) return;
    const bool shown = reading.StorageTotal != 0;
    if (shown) {
        const double share =
            static_cast<double>(reading.StorageUsed) / (static_cast<double>(reading.StorageTotal) * 0.01);
        const int p = static_cast<int>(std::clamp(share, 0.0, 100.0));
        if (panel->StorageLabel) panel->StorageLabel->setText(QString::number(p));
        panel->StorageBar->SetValue(p);
    }
    // A total of 0 hides the label, the bar and the sound page's storage caption together.
    if (panel->StorageLabel) panel->StorageLabel->setVisible(shown);
    panel->StorageBar->setVisible(shown);
    sLabelFX15->setVisible(shown);
}
