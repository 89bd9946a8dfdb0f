// The main window connected to the simulated device: the sound page shows
// the device's names, frequency and RDS texts; a channel click clears the
// displays and selects exactly one channel on every page.
#include "status_test_support.h"
#include "window_fixture.h"

#include "app/state/settings.h"
#include "app/state/status_poller.h"
#include "app/widgets/channel_button.h"
#include "app/widgets/shadow_label.h"
#include "devicelink/conn_device.h"
#include "platform/language.h"
#include "sim_process.h"
#include "test_files.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>

namespace {

// SetUp writes the device tree under dir_/device, starts the simulator on it, then opens the
// window. ASSERT_NO_FATAL_FAILURE ends SetUp early if StartSim failed, so Open never runs without
// a simulator.
class StatusWindowTest : public SimWindowTest {
protected:
    void SetUp() override {
        SimWindowTest::SetUp();
        const QString root = dir_->filePath(QStringLiteral("device"));
        WriteFile(root + "/ARC/1/CONFIG.INI", "[channel]\r\nmode=recorder\r\nname=$alias{$freq}\r\n[tuner]\r\nfreq=102.7\r\n");
        WriteFile(root + "/ARC/2/CONFIG.INI", "[channel]\r\nmode=recorder\r\nname=Line $chan\r\n");
        WriteFile(root + "/SYS/ALIAS.INI", "[freq]\r\n102.70=Radio Record\r\n");
        // Simulator-side data: RDS texts for channel 1 and a line input for channel 2.
        WriteFile(root + "/sim/channels.ini",
                  "[ch1]\r\nrds_ps=RECORD\r\nrds_rt=Dance Radio No.1\r\n[ch2]\r\ninput=line\r\n");
        SimProcess::Options o;
        o.root = root;
        ASSERT_NO_FATAL_FAILURE(StartSim(o));
        Open();
    }

    TOstrelForm& F() { return *form_; }

    void ExpectAllPanelsEmpty() {
        // Covers index -1 as well as channels 0 to 7, nine panels in all.
        for (int i = -1; i < 8; ++i) {
            const SensorPanel* p = F().Panel(i);
            for (const ostrel::ShadowLabel* l : {p->FrequencyLabel, p->RssiLabel, p->SnrLabel, p->PilotLabel, p->AudioLabel})
                EXPECT_TRUE(l->text().isEmpty()) << "panel " << i << " " << l->objectName().toStdString();
        }
        EXPECT_TRUE(F().sLabelFX16->text().isEmpty());
        EXPECT_TRUE(F().sLabel4->text().isEmpty());
        EXPECT_TRUE(F().sMemo1->toPlainText().isEmpty());
    }

    // Channel k (or none with -1) is the one pressed on all four rows.
    void ExpectSelected(int k) {
        // SelectedChannel counts from 1, so k = -1 expects 0.
        EXPECT_EQ(F().SelectedChannel, k + 1);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(F().ChannelButtons[size_t(i)]->Down(), i == k) << i;
            EXPECT_EQ(F().SensorButton(i)->Down(), i == k) << i;
            EXPECT_EQ(F().ArchiveButton(i)->Down(), i == k) << i;
            EXPECT_EQ(F().TuningButton(i)->Down(), i == k) << i;
        }
    }

    // Keeps alarm sounds out of the run by recording them.
    status_test::RecordingAlarm alarm_;
};

TEST_F(StatusWindowTest, SoundPageShowsTheDeviceAndAClickSelectsOneChannel) {
    // sButton1Click connects here; the same handler disconnects in the other test.
    F().sButton1Click();
    ASSERT_TRUE(WaitUntil(
        [&] { return F().sBitBtn1->isEnabled() && F().sBitBtn1->text() == QStringLiteral("Radio Record"); }, 8000))
        << F().sBitBtn1->text().toStdString();
    EXPECT_EQ(F().sBitBtn2->text(), QStringLiteral("Line 2"));
    EXPECT_EQ(F().sBitBtn3->text(), QStringLiteral("87.00"));
    EXPECT_TRUE(F().sPageControl1->isEnabled());
    EXPECT_TRUE(F().DeviceState.ConfigAccess);
    EXPECT_TRUE(F().sPageControl2->isVisibleTo(F().sTabSheet4));
    // The sensor panel fills only with a later status reply, hence the second wait.
    ASSERT_TRUE(WaitUntil([&] { return !F().sLabelFX95->text().isEmpty(); }, 3000));
    EXPECT_EQ(F().sLabelFX95->text(), QStringLiteral("102.70"));  // sensor panel of channel 1

    // The click clears every panel at once and selects channel 1 on all four rows before any reply
    // arrives.
    F().sBitBtn1->click();
    ExpectAllPanelsEmpty();
    ExpectSelected(0);
    EXPECT_EQ(F().sBitBtn20->text(), QStringLiteral("Radio Record"));  // mirrored on the sensor page

    // Frequency, PS and RT reach the sound page with the following replies; the RDS texts come
    // from channels.ini.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return F().sLabelFX17->text() == QStringLiteral("102.70") && F().sLabel4->text() == QStringLiteral("RECORD") &&
                   F().sMemo1->toPlainText() == QStringLiteral("Dance Radio No.1");
        },
        5000))
        << F().sLabelFX17->text().toStdString() << " / " << F().sLabel4->text().toStdString();
    EXPECT_FALSE(F().sLabelFX16->text().isEmpty());
    EXPECT_FALSE(F().sLabelFX18->text().isEmpty());
    EXPECT_TRUE(F().sLabelFX85->text().isEmpty());  // the line channel has no frequency display
    EXPECT_FALSE(F().sLabelFX92->text().isEmpty());

    // The sensor page's button of channel 3 moves the selection there.
    F().sBitBtn18->click();
    ExpectAllPanelsEmpty();
    ExpectSelected(2);
    // Pressing it again leaves no channel selected.
    F().sBitBtn18->click();
    ExpectSelected(-1);
    EXPECT_EQ(F().sLabel71->text(), QStringLiteral("Select channel"));
}

// A device that keeps its connection but stops answering: the pages keep
// their last values, the status line stops claiming a live connection until
// replies come back.
TEST_F(StatusWindowTest, SilentDeviceShowsTheConnectingLineUntilRepliesReturn) {
    // Puts the poller timing and RussianUi back at scope end, also when an ASSERT leaves the test
    // early.
    struct Restore {
        ostrel::TpStream::Timings poller = ostrel::TpStream::Timing;
        ~Restore() {
            ostrel::TpStream::Timing = poller;
            ostrel::RussianUi = false;
        }
    } restore;
    // A short reply timeout and link watch period let a stall be noticed well within the 8000 ms
    // waits.
    ostrel::TpStream::Timing.ReplyTimeoutMs = 1000;
    TOstrelForm::Timing.LinkWatchMs = 50;
    // The whole cycle runs once per language and ends disconnected, so the second pass's
    // sButton1Click connects again.
    for (const bool russian : {false, true}) {
        ostrel::RussianUi = russian;
        // The connecting line is matched only by prefix, since its end changes while it waits.
        const QString connecting = russian ? QStringLiteral("Подключение к устройству |")
                                           : QStringLiteral("Connection to the device |");
        const QString connected = (russian ? QStringLiteral("Подключено к \"%1\"") : QStringLiteral("Connected to \"%1\""))
                                      .arg(F().sComboBox1->currentText());
        F().sButton1Click();
        ASSERT_TRUE(WaitUntil([&] { return F().sBitBtn1->text() == QStringLiteral("Radio Record"); }, 8000));
        // The connected line is compared in full, with the device name from sComboBox1 in quotes.
        ASSERT_TRUE(WaitUntil([&] { return F().sLabel2->text() == connected; }, 3000)) << F().sLabel2->text().toStdString();

        // Makes the simulator stop answering while the connection stays open.
        ASSERT_TRUE(sim_->Control(QStringLiteral("fault stall on")));
        ASSERT_TRUE(WaitUntil([&] { return F().sLabel2->text().startsWith(connecting); }, 8000))
            << "still " << F().sLabel2->text().toStdString();
        ASSERT_NE(F().StatusPoller, nullptr);
        // The poller must have forced at least one reconnect during the stall.
        EXPECT_GE(F().StatusPoller->ReconnectsForced(), 1);
        // The line moves, and nothing of the pages was reset.
        const QString first = F().sLabel2->text();
        ASSERT_TRUE(WaitUntil([&] { return F().sLabel2->text() != first; }, 3000));
        EXPECT_TRUE(F().sLabel2->text().startsWith(connecting));
        EXPECT_TRUE(F().sPageControl1->isEnabled());
        EXPECT_EQ(F().sBitBtn1->text(), QStringLiteral("Radio Record"));
        EXPECT_TRUE(F().sBitBtn1->isEnabled());

        ASSERT_TRUE(sim_->Control(QStringLiteral("fault stall off")));
        ASSERT_TRUE(WaitUntil([&] { return F().sLabel2->text() == connected; }, 8000))
            << F().sLabel2->text().toStdString();
        // Once replies return, no reply is outstanding.
        EXPECT_FALSE(F().StatusPoller->AwaitingReply());
        F().sButton1Click();  // Disconnect
        EXPECT_FALSE(F().SessionActive);
    }
}

}  // namespace
