// The window side of the status poller's replies: the state image is merged
// headless (DeviceStateModel); this unit draws the result into the channel
// buttons, the nine sensor panels, the device clock and device values, and
// sounds the alarm when it rises. Also the alarm check box.
#include "app/window/main_form.h"

#include "app/window/alarm_sound.h"
#include "app/window/app_globals.h"
#include "app/state/settings.h"
#include "app/state/status_poller.h"
#include "app/widgets/analog_clock.h"
#include "app/widgets/channel_button.h"
#include "app/widgets/segment_gauge.h"
#include "app/widgets/shadow_label.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <mutex>

namespace {

// QString::fromUtf8 on a bare pointer reads up to the first zero byte, so the text ends at the
// array's first NUL. The 9- and 65-byte arrays leave room for 8 and 64 bytes of text plus that
// terminator.
QString TextOf(const std::array<char, 9>& chars) { return QString::fromUtf8(chars.data()); }
QString TextOf(const std::array<char, 65>& chars) { return QString::fromUtf8(chars.data()); }

}  // namespace

// The merge and all drawing run under StatusLock, so a panel clear made outside a reply (see
// sensor_panels.cpp) cannot interleave with it. The first four bytes hold the reply's total
// length. A total under 8 or above kMaxStatusReplyLength is dropped before the model sees
// anything. The model is given the bytes after the 8-byte header, together with that total.
void TOstrelForm::ApplyStatusReply(const uint8_t* reply, bool bulk, int64_t& nextDiskPoll, int64_t now) {
    std::lock_guard lock(ostrel::StatusLock);
    const uint32_t total = ostrel::GetU32(reply);
    if (total < 8 || total > uint32_t(ostrel::kMaxStatusReplyLength)) return;

    // Only Status and ChannelConfig redraw the channels and the device status. DiskUsage touches
    // only the sound panel's storage, since index -1 is that panel, and ConfigAccess only shows or
    // hides the second page control. ChannelConfig first rewrites the button captions, then takes
    // the same path as Status.
    switch (DeviceState.ApplyReply(reply + 8, static_cast<int>(total), bulk)) {
        case ostrel::ReplyKind::Ignored:
        case ostrel::ReplyKind::Aliases:
            return;
        case ostrel::ReplyKind::DiskUsage:
            ShowStorageUsage(-1, DeviceState.Reading);
            return;
        case ostrel::ReplyKind::ConfigAccess:
            sPageControl2->setVisible(DeviceState.ConfigAccess);
            return;
        case ostrel::ReplyKind::ChannelConfig:
            ShowChannelCaptions();
            break;
        case ostrel::ReplyKind::Status:
            break;
    }
    // The channel displays come first because they set SensorAlarm from red shadows, and
    // ShowDeviceStatus then asks TakeAlarmEdge about this reply.
    ShowChannelDisplays();
    ShowDeviceStatus(nextDiskPoll, now);
}

void TOstrelForm::ShowChannelCaptions() {
    for (int k = 0; k < 8; ++k) {
        // A device name is shown as written: "&" is no mnemonic here.
        QString caption = DeviceState.ChannelCaption(k);
        // Doubling each ampersand makes Qt draw it literally. For example, "R&B" becomes "R&&B",
        // which shows "R&B" with no underlined B.
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        ChannelButtons[size_t(k)]->setText(caption);
    }
}

// Each of the eight channels is loaded in turn into the one shared Reading. Its values are drawn
// into the channel's panel (SensorPanels[i + 1]), and again into the sound-page panel (index -1)
// when that channel's button is down. Every draw must follow its own LoadReading, or it would show
// the previous channel's values.
void TOstrelForm::ShowChannelDisplays() {
    ostrel::SensorReading& reading = DeviceState.Reading;
    const int page = sPageControl1->currentIndex();
    for (int i = 0; i < 8; ++i) {
        const int mode = DeviceState.ChannelModes[size_t(i)];
        const int state = DeviceState.ChannelStates[size_t(i)];
        // An unused channel is only cleared: neither its archive depth nor the sound panel is
        // touched.
        if (mode == ostrel::kChannelModeUnused) {
            ClearSensorPanel(i);
            continue;
        }
        if (!DeviceState.LoadReading(i)) ClearSensorPanel(i);  // switched off: RDS texts emptied

        // SelectedChannel counts from 1, and 0 means no channel is selected, hence i + 1.
        if (i + 1 == SelectedChannel) {
            if (page == ArchivePage) {
                const int64_t days = DeviceState.DeviceState.ArchiveDays(i);
                // The Tag property remembers the depth last written. The field and its apply
                // button are rewritten only when the device reports a different depth, not at
                // every reply.
                if (sEdit68->property("Tag").toLongLong() != days) {
                    sEdit68->setProperty("Tag", QVariant::fromValue<qlonglong>(days));
                    sEdit68->setText(QString::number(days));
                    // The depth may be changed only with configuration access.
                    sEdit68->setEnabled(DeviceState.ConfigAccess);
                    sBitBtn40->setEnabled(DeviceState.ConfigAccess);
                }
            } else {
                // Leaving the archive page resets the Tag, so the next visit rewrites the field
                // even if the depth stayed the same.
                sEdit68->setProperty("Tag", -1);
            }
        }

        SensorPanel* panel = Panel(i);
        // An off channel keeps whatever its panel last showed. Tuner channels also show frequency,
        // RSSI, SNR and pilot, while other modes show only audio.
        if (state != ostrel::kChannelStateOff) {
            if (mode == ostrel::kChannelModeTuner) {
                ShowSensorFrequency(i, reading);
                ShowSensorRssi(panel, reading);
                ShowSensorSnr(panel, reading);
                ShowSensorPilot(panel, reading);
            }
            ShowSensorAudio(panel, reading);
        }

        // Only the channel whose button is down reaches the sound panel. If that channel is off,
        // the sound panel is emptied, including its date line and its storage figures.
        if (!ChannelButtons[size_t(i)]->Down()) continue;
        if (state == ostrel::kChannelStateOff) {
            ClearSensorPanel(-1);
            continue;
        }
        SensorPanel* sound = Panel(-1);
        if (mode == ostrel::kChannelModeTuner) {
            const QString ps = TextOf(reading.RdsPs);
            if (sLabel4->text() != ps) sLabel4->setText(ps);
            const QString rt = TextOf(reading.RdsRt);
            // An empty radio text clears the memo. Otherwise the memo is rewritten only when the
            // text differs, because setPlainText also clears the memo's undo history.
            if (rt.isEmpty())
                sMemo1->clear();
            else if (sMemo1->toPlainText() != rt)
                sMemo1->setPlainText(rt);
            ShowSensorFrequency(-1, reading);
            ShowSensorRssi(sound, reading);
            ShowSensorSnr(sound, reading);
            ShowSensorPilot(sound, reading);
        }
        ShowSensorAudio(sound, reading);
    }
}

void TOstrelForm::ShowDeviceStatus(int64_t& nextDiskPoll, int64_t now) {
    const ostrel::DeviceStateImage& image = DeviceState.DeviceState;
    // The device time is taken as seconds since the epoch and shown in UTC. For example, 86400 is
    // displayed as 1970.01.02 / 00:00:00.
    const QDateTime clock = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(image.Time()), Qt::UTC);
    const QDate date = clock.date();
    const QTime time = clock.time();
    ShowDeviceTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());

    for (int k = 0; k < 8; ++k) ChannelButtons[size_t(k)]->setEnabled(DeviceState.ChannelButtonEnabled(k));

    // Processor load (hundredths of a per cent), temperature, network clients.
    sLabelFX106->setVisible(true);
    sLabelFX105->setEnabled(true);
    // The load comes in hundredths of a per cent, so 4567 shows as 45. The label repeats the
    // gauge's own Value rather than the computed number.
    ILProgressBar61->SetValue(static_cast<int>(image.Load() / 100));
    sLabelFX106->setText(QString::number(ILProgressBar61->Value()));
    sLabelFX108->setVisible(true);
    sLabelFX107->setEnabled(true);
    // The temperature is read as a signed 32-bit number before it reaches the gauge and the label.
    const int temperature = static_cast<int32_t>(image.Temperature());
    ILProgressBar62->SetValue(temperature);
    sLabelFX108->setText(QString::number(temperature));
    sLabelFX110->setVisible(true);
    sLabelFX109->setEnabled(true);
    sLabelFX110->setText(QString::number(image.NetConnections()));

    // While the storage display is empty, ask for the disk usage again soon.
    if (sLabelFX23->text().isEmpty() && nextDiskPoll > now + ostrel::TpStream::Timing.DiskRetryAheadSeconds) nextDiskPoll = now;

    // The sound plays only on the edge reported by TakeAlarmEdge, which is given the check box
    // state. The configured file name is resolved through AlarmSoundPath before playing.
    if (DeviceState.TakeAlarmEdge(sCheckBox1->isChecked())) {
        const QString configured = ostrel::Settings().AlarmSoundFile();
        ostrel::CurrentAlarmSound().Play(ostrel::AlarmSoundPath(configured));
    }
}

void TOstrelForm::ShowDeviceTime(int year, int month, int day, int hour, int minute, int second) {
    ILAnalogClock1->SetTime(hour, minute, second);
    const QDate date(year, month, day);
    // The analog clock and the text line are always set. The calendar changes only for a valid
    // date that differs from its current selection.
    if (date.isValid() && sMonthCalendar1->selectedDate() != date) sMonthCalendar1->setSelectedDate(date);
    sLabelFX16->setText(QString::asprintf("%04u.%02u.%02u / %02u:%02u:%02u", unsigned(year), unsigned(month),
                                          unsigned(day), unsigned(hour), unsigned(minute), unsigned(second)));
    // Closed by the session reset: pages can be changed once the device answered.
    sPageControl1->setEnabled(true);
}

void TOstrelForm::sCheckBox1Click() {
    // An alarm that is still present sounds again at the next status reply.
    DeviceState.ResetAlarmLatch();
    // The choice is stored in the settings at once, so it outlives the session.
    ostrel::Settings().WriteAlarmEnabled(sCheckBox1->isChecked());
}
