// The window's side of live listening (offscreen, manual output): a channel
// button starts the stream of the simulator's channel, the stream-format
// line, the level and fill bars follow it, another channel replaces it, the
// pressed one stops it; the volume bars, the "Audio Device" submenu and the
// first show's box when there is no output device.
#include "live_test_support.h"
#include "widget_paints.h"

#include "app/window/form_audio.h"
#include "app/window/main_form.h"
#include "app/state/settings.h"
#include "app/widgets/channel_button.h"
#include "app/widgets/segment_gauge.h"
#include "audio/manual_output.h"
#include "platform/language.h"
#include "platform/notifier.h"
#include "platform/profile.h"
#include "platform/stored_password.h"

#include <QAction>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>

using namespace ostrel;
using namespace live_test;

namespace {

class LiveWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        SetSettingsPath(SettingsFile());
        SetStoredPasswordKeyDir(dir.path());
        RussianUi = false;
        SetNotifier([this](const QString& caption, const QString& text, BoxIcon) { boxes << caption + ": " + text; });
        savedFactory = FormAudio::MakeOutput;
        FormAudio::MakeOutput = [this](BlockSource& source) -> std::unique_ptr<AudioOutput> {
            auto out = std::make_unique<ManualOutput>(source);
            out->SetDevices(devices);
            output = out.get();
            return out;
        };
        TOstrelForm::Timing.StatusTimerMs = 50;
    }
    void TearDown() override {
        if (form) {
            form->close();
            form.reset();
        }
        sim.reset();
        FormAudio::MakeOutput = savedFactory;
        TOstrelForm::Timing = TOstrelForm::Timings{};
        SetNotifier(nullptr);
        SetSettingsPath(QString());
        SetStoredPasswordKeyDir(QString());
    }

    QString SettingsFile() const { return dir.filePath("ostrelfm.ini"); }
    void WriteSettings(quint16 port, const QString& extra) {
        QFile f(SettingsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("[devlist]\ncount=1\n[dev_1]\nname=Sim\nip=127.0.0.1\nhttp=%1\nlogin=admin\n"
                               "disabled=0\n[control]\nvolume=19\n%2")
                    .arg(port)
                    .arg(extra)
                    .toUtf8());
    }
    TOstrelForm& Open() {
        form = std::make_unique<TOstrelForm>();
        form->show();
        QCoreApplication::processEvents();
        return *form;
    }
    // Shortened timings, and a simulator whose streams run 1.9 s ahead of
    // real time.
    void StartSim() {
        fastTimings.emplace();
        SimProcess::Options o;
        o.extraArgs = QStringList{"--burst-ms", "1900"};
        sim = std::make_unique<SimProcess>(o);
        ASSERT_TRUE(sim->Start()) << sim->ErrorOutput().toStdString();
    }
    QStringList MenuCaptions() const {
        QStringList out;
        for (QAction* a : form->A2->actions()) out << a->text() + (a->isChecked() ? "*" : "");
        return out;
    }
    QString Stored(const char* section, const char* key) const {
        return profile::GetString(SettingsFile(), section, key, "?", 256);
    }

    // Shortened stream and connection timings for the tests that ask: they
    // are restored after TearDown has closed the window and ended its
    // threads, never while one of them reads them.
    std::optional<FastTimings> fastTimings;
    QTemporaryDir dir;
    QStringList boxes;
    QStringList devices{"Card A", "Card B"};
    FormAudio::OutputFactory savedFactory;
    ManualOutput* output = nullptr;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<TOstrelForm> form;
};

TEST_F(LiveWindowTest, VolumeBarsMirrorEachOtherAndAreStored) {
    WriteSettings(1, "");
    TOstrelForm& f = Open();
    // The stored 19 is applied at the first show.
    EXPECT_EQ(f.sTrackBar4->value(), 12);
    EXPECT_EQ(f.sTrackBar2->value(), 12);
    EXPECT_EQ(f.Audio().Playback.Volume(), 19);

    f.sTrackBar2->setValue(5);
    EXPECT_EQ(f.sTrackBar4->value(), 5);
    EXPECT_EQ(f.Audio().Playback.Volume(), 26);
    EXPECT_DOUBLE_EQ(f.Audio().Playback.Chain().Coefficient(), 26.0 / 31.0);
    EXPECT_EQ(Stored("control", "volume"), "26");

    f.sTrackBar4->setValue(31);
    EXPECT_EQ(f.sTrackBar2->value(), 31);
    EXPECT_EQ(f.Audio().Playback.Volume(), 0);
    EXPECT_EQ(Stored("control", "volume"), "0");
}

TEST_F(LiveWindowTest, AudioDeviceMenuListsTheDevicesAndStoresTheChoice) {
    WriteSettings(1, "[AudioDevice]\nname=card b\n");
    TOstrelForm& f = Open();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    EXPECT_TRUE(f.A2->isEnabled());
    EXPECT_EQ(MenuCaptions(), (QStringList{"Default", "Card A", "Card B*"}));
    EXPECT_EQ(output->DeviceName(), "Card B");
    EXPECT_EQ(f.A2->actions().value(1)->objectName(), "D3");

    f.A2->actions().value(1)->trigger();
    EXPECT_EQ(MenuCaptions(), (QStringList{"Default", "Card A*", "Card B"}));
    EXPECT_EQ(output->DeviceName(), "Card A");
    EXPECT_EQ(Stored("AudioDevice", "name"), "Card A");

    // A device that went away: the default entry, the stored name kept.
    devices = QStringList{"Card C"};
    output->SetDevices(devices);
    f.A1Click();
    EXPECT_EQ(MenuCaptions(), (QStringList{"Default*", "Card C"}));
    EXPECT_EQ(output->DeviceName(), "Default");
    EXPECT_EQ(Stored("AudioDevice", "name"), "Card A");

    // Russian names the default entry in Russian.
    RussianUi = true;
    f.A1Click();
    EXPECT_EQ(MenuCaptions().value(0), QStringLiteral("По умолчанию*"));
    RussianUi = false;

    // The output's errors are taken as handled.
    bool handled = false;
    ASSERT_TRUE(output->OnError);
    output->OnError(QStringLiteral("device lost"), 5, handled);
    EXPECT_TRUE(handled);
}

TEST_F(LiveWindowTest, NoOutputDeviceIsReportedAtTheFirstShow) {
    devices.clear();
    WriteSettings(1, "");
    TOstrelForm& f = Open();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], "OstrelFMpro: Program could not find a supported audio device. Please check your audio settings.");
    EXPECT_FALSE(f.A2->isEnabled());
    EXPECT_TRUE(f.A2->actions().isEmpty());
    // Only the first show reports it.
    f.A1Click();
    EXPECT_EQ(boxes.size(), 1);
}

TEST_F(LiveWindowTest, ChannelButtonPlaysSwitchesAndStops) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    ASSERT_TRUE(ServeRecording(*sim, 1, kMp3));
    ASSERT_TRUE(ServeRecording(*sim, 2, kAac));
    WriteSettings(sim->Port(), "");
    TOstrelForm& f = Open();
    ASSERT_EQ(f.sPageControl1->currentIndex(), TOstrelForm::SoundPage);

    // Channel 1 pressed on the sound page.
    f.sBitBtn1Click(f.sBitBtn1);
    ASSERT_NE(f.LiveStream, nullptr);
    EXPECT_EQ(f.LiveStream->Channel, 0);
    EXPECT_EQ(f.SelectedChannel, 1);
    EXPECT_TRUE(f.Timer1->isActive());
    ASSERT_TRUE(PumpUntil([&] { return output->Running(); }, 6000));
    ASSERT_TRUE(PumpUntil([&] { return f.sLabel3->text().startsWith("mp3, 44.100 kHz, stereo, "); }, 2000))
        << f.sLabel3->text().toStdString();
    EXPECT_TRUE(f.sLabel3->text().endsWith(" kbit/s"));
    // The fill bar follows the ring; the level bars the meter.
    EXPECT_TRUE(PumpUntil([&] { return f.sProgressBar2->maximum() == 176400 && f.sProgressBar2->value() > 100000; },
                          2000));
    output->Pull(40);
    EXPECT_TRUE(PumpUntil([&] { return f.ILProgressBar3->Value() > 50 && f.ILProgressBar4->Value() > 50; }, 2000));
    EXPECT_EQ(HttpRequests(*sim, "/stream1"), 1);

    // Channel 2 pressed: channel 1's stream ends first, then channel 2 plays.
    f.sBitBtn1Click(f.sBitBtn2);
    ASSERT_NE(f.LiveStream, nullptr);
    EXPECT_EQ(f.LiveStream->Channel, 1);
    EXPECT_FALSE(f.sBitBtn1->Down());
    EXPECT_TRUE(f.sBitBtn2->Down());
    ASSERT_TRUE(PumpUntil([&] { return f.sLabel3->text().startsWith("aac, 44.100 kHz, stereo, "); }, 6000))
        << f.sLabel3->text().toStdString();
    EXPECT_TRUE(f.Audio().Slots.AacDecoder && !f.Audio().Slots.Mp3Decoder);

    // Pressed again: it stops.
    f.sBitBtn1Click(f.sBitBtn2);
    EXPECT_EQ(f.LiveStream, nullptr);
    EXPECT_EQ(f.SelectedChannel, 0);
    EXPECT_FALSE(output->Running());
    EXPECT_TRUE(f.Audio().Slots.Empty());
    EXPECT_TRUE(f.sLabel3->text().isEmpty());
    EXPECT_FALSE(f.Timer1->isActive());
    PumpFor(100);
    EXPECT_EQ(f.sProgressBar2->value(), 0);
    EXPECT_EQ(f.ILProgressBar3->Value(), 0);
    EXPECT_EQ(HttpRequests(*sim, "/stream2"), 1);
}

TEST_F(LiveWindowTest, TheFillBarMovesAFewTimesASecondAtMostWhileSoundPlays) {
    WriteSettings(1, "");
    TOstrelForm& f = Open();
    AudioPlayback& pb = f.Audio().Playback;
    auto* meters = f.Audio().findChild<QTimer*>(QStringLiteral("MeterTimer"));
    ASSERT_NE(meters, nullptr);
    // Enough for the chain to start.
    std::vector<int16_t> pcm(180000, 3000);
    StreamFormat format{};
    format.Channels = 2;
    format.SampleRate = 44100;
    format.Bitrate = 128000;
    format.Changed = 1;
    pb.OnDecodedPcm(pcm.data(), 160000, &format);
    ASSERT_TRUE(pb.GeneratorRunning());
    ASSERT_TRUE(PumpUntil([&] { return f.sProgressBar2->value() > 0; }, 2000));

    // The ring's fill wobbles by far more than a pixel between two ticks of
    // the meters, as it does at every block the sound card takes.
    int ticks = 0;
    QObject::connect(meters, &QTimer::timeout, [&] { ++ticks; });
    WidgetPaints paints(f.sProgressBar2);
    int moves = 0;
    int shown = f.sProgressBar2->value();
    QElapsedTimer t;
    t.start();
    int32_t wobble = 0;
    PumpUntil(
        [&] {
            wobble = (wobble + 1) % 8;
            pb.Chain().SetFillIndicator(100000 + wobble * 8000);
            if (f.sProgressBar2->value() != shown) ++moves, shown = f.sProgressBar2->value();
            return t.elapsed() >= 1500;
        },
        5000);
    const qint64 ms = t.elapsed();
    // A move, and its repaint, a quarter of a second apart at the least.
    EXPECT_GE(moves, 1);
    EXPECT_LE(moves, ms / FormAudio::Timing.FillRefreshMs + 1) << ticks << " meter ticks in " << ms << " ms";
    EXPECT_LE(paints.Count(), ms / FormAudio::Timing.FillRefreshMs + 2) << ticks << " meter ticks in " << ms << " ms";

    // Stopped, it shows where the ring is at once.
    pb.StopPlayback(1);
    pb.SetFillBarPosition(0);
    EXPECT_TRUE(PumpUntil([&] { return f.sProgressBar2->value() == 0; }, 1000));
}

TEST_F(LiveWindowTest, ResetOfTheLiveControlsStopsTheStream) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    ASSERT_TRUE(ServeRecording(*sim, 1, kMp3));
    WriteSettings(sim->Port(), "");
    TOstrelForm& f = Open();
    f.sButton1->click();
    ASSERT_TRUE(PumpUntil([&] { return f.sLabel2->text().startsWith("Connected to"); }, 5000));
    f.sBitBtn1Click(f.sBitBtn1);
    ASSERT_TRUE(PumpUntil([&] { return output->Running(); }, 6000));

    // The device drops every connection: the session's comes back silently
    // reset ("no channel selected"); the stream's must not come back at all.
    ASSERT_TRUE(sim->Control("drop"));
    ASSERT_TRUE(PumpUntil([&] { return f.SelectedChannel == 0; }, 5000));
    // The stream's own connection may have come back and asked before the
    // session's reset (its request may still be on the way); after it
    // nothing asks.
    PumpFor(200);
    const int asked = HttpRequests(*sim, "/stream1");
    EXPECT_EQ(f.LiveStream, nullptr);
    EXPECT_FALSE(output->Running());
    EXPECT_TRUE(f.Audio().Slots.Empty());
    EXPECT_FALSE(f.sBitBtn1->Down());
    ASSERT_TRUE(PumpUntil([&] { return f.sLabel2->text().startsWith("Connected to"); }, 5000));
    PumpFor(1500);  // a stream left running would have asked again and be playing by now
    EXPECT_EQ(f.LiveStream, nullptr);
    EXPECT_FALSE(output->Running()) << "sound without a pressed channel";
    EXPECT_EQ(HttpRequests(*sim, "/stream1"), asked);
    EXPECT_TRUE(f.SessionActive);

    // A channel pressed again plays.
    f.sBitBtn1Click(f.sBitBtn1);
    ASSERT_TRUE(PumpUntil([&] { return output->Running(); }, 6000));
}

}  // namespace
