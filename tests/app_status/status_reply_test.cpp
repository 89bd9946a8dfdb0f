// The window side of the status replies: where the configuration and status
// replies land, the alarm's rising edge, the short replies and the disk poll.
#include "status_test_support.h"
#include "window_fixture.h"

#include "app/state/settings.h"
#include "app/widgets/analog_clock.h"
#include "app/widgets/channel_button.h"
#include "app/widgets/segment_gauge.h"
#include "app/widgets/shadow_label.h"
#include "platform/profile.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

using replies::ConfigPayload;
using replies::StatusPayload;
using status_test::IsGreen;
using status_test::IsRed;
using status_test::PlainReply;

namespace {

constexpr uint32_t kClock = 1614834367;  // 2021-03-04 05:06:07 UTC
constexpr int64_t kNow = 1000000;

// Each test starts with the base fixture's setup, then one written device and an opened window, in
// that order. Replies then go straight to ApplyStatusReply, so every test picks the exact bytes
// the window sees, with no connection or timing involved.
class StatusReplyTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        WriteOneDevice(1);
        Open();
    }

    TOstrelForm& F() { return *form_; }

    // PlainReply builds the buffer as the reader leaves it: an 8-byte header with the total length
    // (8 plus the payload size unless total overrides it), the payload and a trailing NUL.
    // nextDiskPoll goes in too and can come back changed; kNow fixes the time the form compares it
    // with.
    void Apply(const std::vector<uint8_t>& payload, bool bulk, int64_t total = -1) {
        const std::vector<uint8_t> reply = PlainReply(payload, total);
        F().ApplyStatusReply(reply.data(), bulk, nextDiskPoll, kNow);
    }
    void ApplyConfig(const ConfigPayload& c) { Apply(c.b, true); }
    void ApplyStatus(const StatusPayload& s) { Apply(s.b, true); }

    // Finds a child by object name. A missing one adds a non-fatal failure naming it and yields
    // nullptr, so a caller that dereferences the result should stop first, as the gauge loop does
    // with ASSERT_NE.
    template <class T = QWidget>
    T* W(const char* name) {
        T* w = F().findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Tries a QLabel first and a QPushButton second under the same name. A name matching neither
    // adds a failure and returns an empty string.
    QString Text(const char* name) {
        if (auto* label = F().findChild<QLabel*>(QString::fromLatin1(name))) return label->text();
        if (auto* button = F().findChild<QPushButton*>(QString::fromLatin1(name))) return button->text();
        ADD_FAILURE() << "no text control " << name;
        return {};
    }

    // One channel in use with a tuner, levels above every threshold.
    static ConfigPayload QuietConfig() {
        // Frequencies are in hundredths: 10270 shows as 102.70, and the $freq template alone makes
        // that the channel's caption.
        ConfigPayload c;
        c.Mode(0, 1).State(0, 1).NameTemplate(0, "$freq").Frequency(0, 10270);
        c.RssiThreshold(0, 30).SnrThreshold(0, 30).PilotThreshold(0, 10).AudioThreshold(0, 50);
        return c;
    }
    // Only the RSSI differs between the two forms. 10 falls under the configured threshold 30,
    // while SNR 80, pilot 40 beside the 0x80 bit and audio 70 stay above theirs, so an alarm in
    // these tests comes from the RSSI.
    static StatusPayload QuietStatus(bool alarm = false) {
        StatusPayload s;
        s.Time(kClock).State(0, 1).Frequency(0, 10270);
        s.RssiLevel(0, alarm ? 10 : 80).SnrLevel(0, 80).PilotLevel(0, 0x80 | 40).AudioLevelA(0, 70).AudioLevelB(0, 70);
        return s;
    }

    // The storage test sets this back to kNow + 60 before each status reply, because the form may
    // pull it to kNow.
    int64_t nextDiskPoll = kNow + 60;
    // Installed for the fixture's lifetime, so every Play call lands in alarm.played and no sound
    // is heard.
    status_test::RecordingAlarm alarm;
};

TEST_F(StatusReplyTest, ConfigurationAndStatusLandInTheirFields) {
    ConfigPayload c;
    c.Mode(0, 1).State(0, 1).NameTemplate(0, "Radio $freq").Frequency(0, 10270);
    c.RssiThreshold(0, 30).SnrThreshold(0, 30).PilotThreshold(0, 10).AudioThreshold(0, 50);
    c.Mode(1, 2).State(1, 1).NameTemplate(1, "Line $chan").AudioThreshold(1, 20);
    c.Mode(2, 0).State(2, 1).NameTemplate(2, "unused");
    c.Mode(3, 1).State(3, 3).NameTemplate(3, "Gone");
    // The expected caption shows R&B as R&&B, since a single & in Qt button text marks a keyboard
    // shortcut.
    c.Mode(4, 1).State(4, 1).NameTemplate(4, "R&B $freq").Frequency(4, 8750);
    c.RssiThreshold(4, 30).SnrThreshold(4, 0).PilotThreshold(4, 0).AudioThreshold(4, 50);
    ApplyConfig(c);
    // Pressed before the status reply, so channel 1's values fill the sound page labels sLabelFX16
    // to sLabelFX21.
    F().sBitBtn1->SetDown(true);

    StatusPayload s;
    s.Time(kClock).Load(9950).Temperature(48).NetConnections(3);
    s.State(0, 1).State(1, 1).State(2, 1).State(3, 3).State(4, 1);
    // Channel 1: RSSI 150 is expected to be limited to 100, SNR 20 is under its threshold 30,
    // pilot 0x85 shows as 5 (under 10) and audio a 40 is under 50. Those three labels get red
    // shadows and SensorAlarm is set.
    s.Frequency(0, 10270).RssiLevel(0, 150).SnrLevel(0, 20).PilotLevel(0, 0x85).AudioLevelA(0, 40).AudioLevelB(0, 90);
    s.RdsPs(0, "ABCDEFGH").ArchiveDays(0, 0x31313131).RdsRt(0, "Hello RT");
    // Channel 2 is a line input, so its frequency and RSSI labels stay empty. The panel audio
    // labels of channels 1 and 2 (40, 60) are the lower of each a/b pair.
    s.Frequency(1, 9000).RssiLevel(1, 5).AudioLevelA(1, 70).AudioLevelB(1, 60);
    // Channel 4 is switched off (state 3): these values are sent, but its panel labels are
    // expected to be cleared.
    s.Frequency(3, 9500).RssiLevel(3, 70);
    // Channel 5 has SNR and pilot thresholds of 0. Pilot 0x7F turns its pilot display off: a white
    // bar at 100 beside a label of 0.
    s.Frequency(4, 8750).RssiLevel(4, 50).SnrLevel(4, 0).PilotLevel(4, 0x7F).AudioLevelA(4, 80).AudioLevelB(4, 80);
    ApplyStatus(s);

    struct Expect {
        const char* control;
        const char* text;
    };
    // Channel 3 (mode 0) gets an empty caption, and channel 4 (state 3) gets Off instead of its
    // Gone template.
    const Expect texts[] = {
        // Captions of the masters from the configuration reply.
        {"sBitBtn1", "Radio 102.70"}, {"sBitBtn2", "Line 2"}, {"sBitBtn3", ""}, {"sBitBtn4", "Off"},
        {"sBitBtn5", "R&&B 87.50"},
        // Sound page: the pressed channel 1.
        {"sLabelFX16", "2021.03.04 / 05:06:07"}, {"sLabelFX17", "102.70"}, {"sLabelFX18", "100"},
        {"sLabelFX19", "20"}, {"sLabelFX20", "5"}, {"sLabelFX21", "40"}, {"sLabel4", "ABCDEFGH"},
        // Sensor panels: channel 1, the line channel 2 (audio only), the
        // switched-off channel 4 (cleared), channel 5 with its pilot display off.
        {"sLabelFX95", "102.70"}, {"sLabelFX97", "100"}, {"sLabelFX99", "20"}, {"sLabelFX101", "5"},
        {"sLabelFX102", "40"}, {"sLabelFX85", ""}, {"sLabelFX87", ""}, {"sLabelFX92", "60"},
        {"sLabelFX65", ""}, {"sLabelFX67", ""}, {"sLabelFX55", "87.50"}, {"sLabelFX57", "50"},
        {"sLabelFX59", "0"}, {"sLabelFX61", "0"}, {"sLabelFX62", "80"},
        // Device values: load 9950 shows 99.
        {"sLabelFX106", "99"}, {"sLabelFX108", "48"}, {"sLabelFX110", "3"},
    };
    for (const Expect& e : texts) EXPECT_EQ(Text(e.control), QString::fromUtf8(e.text)) << e.control;
    EXPECT_EQ(F().sMemo1->toPlainText(), QStringLiteral("Hello RT"));

    struct Shadow {
        const char* control;
        bool red;
    };
    // A shadow that is not red must be exactly black; any other colour fails.
    const Shadow shadows[] = {{"sLabelFX18", false}, {"sLabelFX19", true},  {"sLabelFX20", true},
                              {"sLabelFX21", true},  {"sLabelFX97", false}, {"sLabelFX57", false},
                              {"sLabelFX59", true},  {"sLabelFX61", false}, {"sLabelFX62", false}};
    for (const Shadow& e : shadows) {
        const QColor color = W<ostrel::ShadowLabel>(e.control)->ShadowColor();
        EXPECT_EQ(IsRed(color), e.red) << e.control;
        if (!e.red) {
            EXPECT_EQ(color, QColor(Qt::black)) << e.control;
        }
    }

    struct Gauge {
        const char* control;
        int value;
        int threshold;  // -1: not checked
        const char* first;  // "red", "green", "white"
    };
    // A threshold of -1 or a null first colour skips that check. The load 9950 reaching 99 rather
    // than 100 shows the scaling truncates.
    const Gauge gauges[] = {
        {"ILProgressBar5", 100, 30, "green"},  // RSSI 150 limited
        {"ILProgressBar6", 20, 30, "red"},     // SNR under its threshold
        {"ILProgressBar7", 5, 10, "red"},      // pilot level 5 of 0x85
        {"ILProgressBar12", 100, -1, "green"}, // stereo lamp
        {"ILProgressBar8", 90, 50, "green"},   // upper audio bar shows b
        {"ILProgressBar49", 40, 50, "red"},    // lower audio bar shows a
        {"ILProgressBar34", 100, -1, "white"}, // channel 5: pilot display off
        {"ILProgressBar35", 0, -1, nullptr},
        {"ILProgressBar61", 99, -1, nullptr},  // load gauge
        {"ILProgressBar62", 48, -1, nullptr},  // temperature gauge
    };
    for (const Gauge& g : gauges) {
        auto* bar = W<ostrel::SegmentGauge>(g.control);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->Value(), g.value) << g.control;
        if (g.threshold >= 0) {
            EXPECT_EQ(bar->Threshold(), g.threshold) << g.control;
        }
        if (!g.first) continue;
        const QString first = QString::fromLatin1(g.first);
        // White is compared exactly, while red and green use the IsRed and IsGreen ranges.
        if (first == "red") {
            EXPECT_TRUE(IsRed(bar->FirstColor())) << g.control;
        }
        if (first == "green") {
            EXPECT_TRUE(IsGreen(bar->FirstColor())) << g.control;
        }
        if (first == "white") {
            EXPECT_EQ(bar->FirstColor(), QColor(Qt::white)) << g.control;
        }
    }

    // Only channels 1, 2 and 5 are usable. Channel 3 has mode 0, channel 4 has state 3, and
    // channels 6 to 8 were never configured.
    const bool enabled[8] = {true, true, false, false, true, false, false, false};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(F().ChannelButtons[size_t(k)]->isEnabled(), enabled[k]) << k;
    EXPECT_EQ(F().ILAnalogClock1->Time(), QTime(5, 6, 7));
    EXPECT_EQ(F().sMonthCalendar1->selectedDate(), QDate(2021, 3, 4));
    EXPECT_TRUE(F().sPageControl1->isEnabled());
    EXPECT_TRUE(F().DeviceState.SensorAlarm);
    EXPECT_EQ(F().DeviceState.ChannelModes[1], 2);
    EXPECT_EQ(F().DeviceState.ChannelStates[3], 3);
}

TEST_F(StatusReplyTest, StatusBeforeAnyConfigurationShowsOnlyTheDevice) {
    StatusPayload s = QuietStatus();
    // Without a configuration, only the clock and the device values are drawn; channel buttons
    // stay disabled and the sensor panel stays empty.
    s.Load(12000).Temperature(80).NetConnections(1);
    ApplyStatus(s);
    for (ostrel::ChannelButton* b : F().ChannelButtons) EXPECT_FALSE(b->isEnabled());
    EXPECT_EQ(Text("sLabelFX95"), QString());
    EXPECT_EQ(Text("sLabelFX16"), QStringLiteral("2021.03.04 / 05:06:07"));
    EXPECT_EQ(Text("sLabelFX106"), QStringLiteral("100"));  // the gauge limits 120 to 100
    EXPECT_EQ(Text("sLabelFX108"), QStringLiteral("80"));
    EXPECT_TRUE(F().sLabelFX106->isVisibleTo(F().sTabSheet2));
    EXPECT_FALSE(F().DeviceState.SensorAlarm);
}

TEST_F(StatusReplyTest, ChannelSwitchedOffByStatusKeepsItsCaptionButIsDisabled) {
    ApplyConfig(QuietConfig());
    ApplyStatus(QuietStatus());
    ASSERT_TRUE(F().sBitBtn1->isEnabled());
    StatusPayload s = QuietStatus();
    s.State(0, 3);
    ApplyStatus(s);
    EXPECT_FALSE(F().sBitBtn1->isEnabled());
    EXPECT_EQ(F().sBitBtn1->text(), QStringLiteral("102.70"));
    EXPECT_EQ(Text("sLabelFX97"), QStringLiteral("80"));  // still drawn from the live values
}

TEST_F(StatusReplyTest, MirrorRowsFollowTheMastersAndTheTuningRowTheModes) {
    ConfigPayload c;
    c.Mode(0, 1).State(0, 1).NameTemplate(0, "One");
    c.Mode(1, 2).State(1, 3).NameTemplate(1, "Two");  // switched off, but has a mode
    c.Mode(2, 0).State(2, 1).NameTemplate(2, "Three");
    ApplyConfig(c);
    StatusPayload s = QuietStatus();
    s.State(1, 3).State(2, 1);
    ApplyStatus(s);
    ASSERT_TRUE(F().sBitBtn1->isEnabled());
    ASSERT_FALSE(F().sBitBtn2->isEnabled());

    // Configuration access is set by hand, since no reply in this test grants it.
    F().DeviceState.ConfigAccess = true;
    F().sBitBtn1->SetDown(true);
    // Copies the masters' captions and pressed states to the sensor, archive and tuning rows. It
    // copies their enabled state only to the sensor and archive rows; the tuning row's enabled
    // state follows the mode and ConfigAccess.
    F().MirrorChannelButtons();
    for (int k = 0; k < 3; ++k) {
        const ostrel::ChannelButton* m = F().ChannelButtons[size_t(k)];
        for (const ostrel::ChannelButton* b : {F().SensorButton(k), F().ArchiveButton(k), F().TuningButton(k)}) {
            EXPECT_EQ(b->text(), m->text()) << b->objectName().toStdString();
            EXPECT_EQ(b->Down(), k == 0) << b->objectName().toStdString();
        }
        EXPECT_EQ(F().SensorButton(k)->isEnabled(), m->isEnabled()) << k;
        EXPECT_EQ(F().ArchiveButton(k)->isEnabled(), m->isEnabled()) << k;
    }
    // The tuning row follows the mode only: the switched-off channel 2 can
    // still be configured, the unused channel 3 cannot.
    EXPECT_TRUE(F().TuningButton(0)->isEnabled());
    EXPECT_TRUE(F().TuningButton(1)->isEnabled());
    EXPECT_FALSE(F().TuningButton(2)->isEnabled());

    // Without configuration access the tuning row is disabled and keeps its
    // pressed state; the other rows follow the masters.
    F().DeviceState.ConfigAccess = false;
    F().sBitBtn1->SetDown(false);
    F().MirrorChannelButtons();
    for (int k = 0; k < 8; ++k) EXPECT_FALSE(F().TuningButton(k)->isEnabled()) << k;
    EXPECT_TRUE(F().TuningButton(0)->Down());
    EXPECT_FALSE(F().SensorButton(0)->Down());
    EXPECT_FALSE(F().ArchiveButton(0)->Down());
}

TEST_F(StatusReplyTest, ArchiveRowClickSelectsAgainDeselectsAndRestartPressesAgain) {
    ApplyConfig(QuietConfig());
    ApplyStatus(QuietStatus());
    F().MirrorChannelButtons();
    // RestartSelectedChannel repeats the press for the page shown, so the archive page is shown
    // first.
    F().ShowPage(TOstrelForm::ArchivePage);

    // With no pressed master, a restart does nothing.
    F().RestartSelectedChannel();
    // SelectedChannel counts from 1; 0 means no channel.
    EXPECT_EQ(F().SelectedChannel, 0);

    // Passing the archive row's button as sender selects channel 1 on every row, starts Timer1 and
    // enables the track bar.
    F().sBitBtn1Click(F().ArchiveButton(0));
    EXPECT_EQ(F().SelectedChannel, 1);
    EXPECT_TRUE(F().sBitBtn1->Down());
    EXPECT_TRUE(F().SensorButton(0)->Down());
    EXPECT_TRUE(F().ArchiveButton(0)->Down());
    EXPECT_TRUE(F().Timer1->isActive());
    EXPECT_TRUE(F().sTrackBar2->isEnabled());
    EXPECT_FALSE(F().sEdit68->isEnabled());  // no configuration access
    EXPECT_EQ(Text("sLabelFX95"), QString());  // every panel waits for the next reply

    // The restart runs the press again for the page shown: still selected.
    F().RestartSelectedChannel();
    EXPECT_EQ(F().SelectedChannel, 1);
    EXPECT_TRUE(F().ArchiveButton(0)->Down());

    // A click on the selected channel from another row deselects it everywhere.
    F().sBitBtn1Click(F().SensorButton(0));
    // The sensor row's button for the same channel deselects it: the timer stops, the archive
    // controls are disabled and sLabel71 asks for a channel.
    EXPECT_EQ(F().SelectedChannel, 0);
    EXPECT_FALSE(F().sBitBtn1->Down());
    EXPECT_FALSE(F().SensorButton(0)->Down());
    EXPECT_FALSE(F().ArchiveButton(0)->Down());
    EXPECT_FALSE(F().Timer1->isActive());
    EXPECT_FALSE(F().sTrackBar2->isEnabled());
    EXPECT_FALSE(F().sTreeView1->isEnabled());
    EXPECT_EQ(F().sLabel71->text(), QStringLiteral("Select channel"));
}

TEST_F(StatusReplyTest, AlarmSoundsOnlyWhenItRises) {
    // The check box is set directly; sCheckBox1Click is only called later, when the choice is
    // stored as ControlAlarm.
    F().sCheckBox1->setChecked(true);
    ApplyConfig(QuietConfig());
    ApplyStatus(QuietStatus(true));
    // Two alarm replies in a row play only once: a sound needs the rise from no alarm to alarm.
    ApplyStatus(QuietStatus(true));
    ASSERT_EQ(alarm.played.size(), 1);
    EXPECT_EQ(alarm.played[0], QString());  // no alfile yet: the built-in sound
    // After the first alarm the alfile setting reads alarm.wav, even though the path passed to
    // Play was empty.
    EXPECT_EQ(ostrel::Settings().GetText(ostrel::keys::ControlAlfile), QStringLiteral("alarm.wav"));

    ApplyStatus(QuietStatus(false));
    // A clear reply in between lets the next alarm rise again, so it plays a second time.
    ApplyStatus(QuietStatus(true));
    EXPECT_EQ(alarm.played.size(), 2);

    // Switched off: no sound, and the latch keeps the alarm as it stood.
    F().sCheckBox1->setChecked(false);
    F().sCheckBox1Click();
    EXPECT_EQ(ostrel::Settings().GetInt(ostrel::keys::ControlAlarm), 0);
    ApplyStatus(QuietStatus(false));
    ApplyStatus(QuietStatus(true));
    EXPECT_EQ(alarm.played.size(), 2);

    // Switched on again while the alarm lasts: it sounds at the next reply.
    F().sCheckBox1->setChecked(true);
    F().sCheckBox1Click();
    EXPECT_EQ(ostrel::Settings().GetInt(ostrel::keys::ControlAlarm), 1);
    // The alarm still stands from the earlier reply, so this reply sounds; the identical reply
    // after it does not.
    ApplyStatus(QuietStatus(true));
    EXPECT_EQ(alarm.played.size(), 3);
    ApplyStatus(QuietStatus(true));
    EXPECT_EQ(alarm.played.size(), 3);
}

TEST_F(StatusReplyTest, ConfiguredAlarmFileIsPlayedWhenItExists) {
    const QString file = dir_->filePath(QStringLiteral("siren.wav"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Only the path reaches Play, which records it, so four bytes are enough to make a file
        // that exists.
        f.write("RIFF");
    }
    ostrel::Settings().SetText(ostrel::keys::ControlAlfile, file);
    F().sCheckBox1->setChecked(true);
    ApplyConfig(QuietConfig());
    ApplyStatus(QuietStatus(true));
    ApplyStatus(QuietStatus(false));
    // Removed between the two rising edges, so the second edge falls back to the built-in sound.
    QFile::remove(file);
    ApplyStatus(QuietStatus(true));
    ASSERT_EQ(alarm.played.size(), 2);
    EXPECT_EQ(alarm.played[0], file);
    EXPECT_EQ(alarm.played[1], QString());  // gone: the built-in sound
}

TEST_F(StatusReplyTest, ShortRepliesOfTheWrongLengthAreIgnored) {
    EXPECT_FALSE(F().sPageControl2->isVisibleTo(F().sTabSheet4));
    // Code 3 with one extra 32-bit value makes 20 bytes and is dropped: neither the page control
    // nor ConfigAccess changes.
    Apply(replies::ShortI32(3, -1, 12), false);  // 20 bytes
    EXPECT_FALSE(F().sPageControl2->isVisibleTo(F().sTabSheet4));
    EXPECT_FALSE(F().DeviceState.ConfigAccess);
    // The same code in its expected 16 bytes: -1 shows sPageControl2, and 0 in the next reply
    // hides it again.
    Apply(replies::ShortI32(3, -1), false);  // 16 bytes
    EXPECT_TRUE(F().sPageControl2->isVisibleTo(F().sTabSheet4));
    Apply(replies::ShortI32(3, 0), false);
    EXPECT_FALSE(F().sPageControl2->isVisibleTo(F().sTabSheet4));

    Apply(replies::Short(5, "[common]\nregion=46\n"), false);
    ASSERT_NE(F().DeviceState.Aliases(), nullptr);
    Apply({5, 0}, false);  // 10 bytes: no room for a code
    EXPECT_NE(F().DeviceState.Aliases(), nullptr);
    // Code 5 with no text is 12 bytes and clears the alias table, whereas the 10-byte reply before
    // it was too short to count.
    Apply(replies::Short(5), false);  // 12 bytes: the aliases are dropped
    EXPECT_EQ(F().DeviceState.Aliases(), nullptr);

    // Bulk replies of another length change nothing.
    StatusPayload s = QuietStatus();
    // One extra byte gives the bulk reply the wrong length, so nothing is drawn and the clock
    // label stays empty.
    s.b.push_back(0);
    ApplyStatus(s);
    EXPECT_EQ(Text("sLabelFX16"), QString());
}

TEST_F(StatusReplyTest, StorageDisplayAndTheEarlyDiskPoll) {
    ApplyConfig(QuietConfig());
    nextDiskPoll = kNow + 60;
    ApplyStatus(QuietStatus());
    EXPECT_EQ(nextDiskPoll, kNow);  // the storage display is empty: ask again now

    // A df-style listing: the gauge and sLabelFX23 take the Use% column, 97.
    Apply(replies::Short(2, "Filesystem 1K-blocks Used Available Use% Mounted on\n"
                            "/dev/sda1 1000 970 30 97% /mnt/archive\n"),
          false);
    EXPECT_EQ(Text("sLabelFX23"), QStringLiteral("97"));
    EXPECT_EQ(F().ILProgressBar10->Value(), 97);
    EXPECT_TRUE(F().ILProgressBar10->isVisibleTo(F().sPanel9));
    // With the storage display filled, a status reply leaves the poll time alone.
    nextDiskPoll = kNow + 60;
    ApplyStatus(QuietStatus());
    EXPECT_EQ(nextDiskPoll, kNow + 60);

    // A listing whose only line is a 0% mount on / hides the gauge and sLabelFX15.
    Apply(replies::Short(2, "/dev/sdb1 0 0 0 0% /\n"), false);
    EXPECT_FALSE(F().ILProgressBar10->isVisibleTo(F().sPanel9));
    EXPECT_FALSE(F().sLabelFX15->isVisibleTo(F().sPanel9));
    Apply(replies::Short(2, "no disk here"), false);  // changes nothing
    EXPECT_FALSE(F().ILProgressBar10->isVisibleTo(F().sPanel9));
}

TEST_F(StatusReplyTest, BuiltInAlarmIsAShortMonoWaveInTheResources) {
    QFile wav(QString::fromLatin1(ostrel::kBuiltInAlarmResource));
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    const QByteArray b = wav.readAll();
    // 36614 bytes are the 44-byte header (12 of RIFF, 24 of the fmt chunk, 8 of the data chunk
    // header) plus the 36570 data bytes whose count is checked at offset 40.
    ASSERT_EQ(b.size(), 36614);
    // Little-endian reads: bytes 0x22 0x56 at offset 24, followed by two zero bytes, give 22050.
    auto u16 = [&](int at) { return int(uint8_t(b[at])) | int(uint8_t(b[at + 1])) << 8; };
    auto u32 = [&](int at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    EXPECT_EQ(b.left(4), QByteArray("RIFF"));
    EXPECT_EQ(b.mid(8, 4), QByteArray("WAVE"));
    EXPECT_EQ(u16(20), 1);       // PCM
    EXPECT_EQ(u16(22), 1);       // mono
    EXPECT_EQ(u32(24), 22050u);  // samples per second
    EXPECT_EQ(u16(34), 16);      // bits
    EXPECT_EQ(b.mid(36, 4), QByteArray("data"));
    // 36570 bytes of 16-bit mono data are 18285 samples, under a second at 22050 per second.
    EXPECT_EQ(u32(40), 36570u);
}

}  // namespace
