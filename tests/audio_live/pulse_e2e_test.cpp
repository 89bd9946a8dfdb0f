// End to end, with sound really coming out: a private PulseAudio daemon with
// two null sinks, a channel of the simulator played by the live stream
// through the real playback and the sound card output, and the sinks'
// monitors recorded to check the tones that arrived.
#include "live_test_support.h"
#include "pulse_suite.h"

#include "audio/qt_audio_output.h"

#include <QMediaDevices>

#include <cmath>

using namespace ostrel;
using namespace live_test;

namespace {

class PulseEndToEnd : public WithPulseDaemon<::testing::TestWithParam<CodecCase>> {
protected:
    void SetUp() override {
        WithPulseDaemon::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(QFile::exists(FixturePath(kMp3.fixture))) << "fixtures missing";
        sim = std::make_unique<SimProcess>();
        ASSERT_TRUE(sim->Start()) << sim->ErrorOutput().toStdString();
    }

    std::unique_ptr<SimProcess> sim;
};

TEST_P(PulseEndToEnd, ChannelIsHeardOnTheChosenDevice) {
    const CodecCase& c = GetParam();
    // Each codec goes to another entry of the device menu.
    const QString menuChoice = c.name == std::string("mp3")   ? QStringLiteral("Default")
                               : c.name == std::string("aac") ? QString(PulseDaemon::DescriptionB)
                                                              : QString(PulseDaemon::DescriptionA);
    const QString heardOn = menuChoice == PulseDaemon::DescriptionB ? PulseDaemon::SinkB : PulseDaemon::SinkA;
    const QString silentOn = heardOn == PulseDaemon::SinkA ? PulseDaemon::SinkB : PulseDaemon::SinkA;

    ASSERT_TRUE(ServeRecording(*sim, 2, c));
    HeadlessPlayer player;
    auto out = std::make_unique<QtAudioOutput>(player.playback.Chain());
    QtAudioOutput* output = out.get();
    player.playback.SetOutput(std::move(out));

    const DeviceMenu menu = player.playback.RebuildDeviceMenu(menuChoice);
    ASSERT_TRUE(menu.enabled);
    EXPECT_EQ(menu.entries.value(0), "Default");
    EXPECT_TRUE(menu.entries.contains(PulseDaemon::DescriptionA)) << menu.entries.join(", ").toStdString();
    EXPECT_TRUE(menu.entries.contains(PulseDaemon::DescriptionB));
    EXPECT_EQ(menu.chosen, menuChoice);
    player.playback.SetVolume(31);

    MonitorRecorder heard, silent;
    ASSERT_TRUE(heard.Start(daemon_->Server(), heardOn));
    ASSERT_TRUE(silent.Start(daemon_->Server(), silentOn));

    QElapsedTimer t;
    t.start();
    player.Start(sim->Port(), 1);
    ASSERT_TRUE(PumpUntil([&] { return output->Running(); }, 8000)) << "fill " << player.playback.Ring().Fill();
    // About two seconds from the press to the sound (with room for a loaded
    // machine running the other tests at the same time).
    EXPECT_LT(t.elapsed(), 4000);
    // Play on for a while; the main thread decodes meanwhile.
    PumpUntil(
        [&] {
            heard.Drain();
            silent.Drain();
            return false;
        },
        3000);
    EXPECT_GT(output->BlocksPulled(), 50);
    EXPECT_GT(player.playback.LevelBar(4), 50);
    player.Stop();
    EXPECT_FALSE(output->Running());

    const std::vector<int16_t> pcm = heard.Stop();
    const std::vector<int16_t> other = silent.Stop();
    const size_t frames = pcm.size() / 2;
    // One second from 0.2 s after the sound began: steady tone, before the
    // point where the simulator loops its recording.
    size_t onset = 0;
    while (onset < frames && std::abs(int(pcm[2 * onset])) < 2000) ++onset;
    const size_t window = 44100;
    const size_t from = onset + 8820;
    ASSERT_GE(frames, from + window) << "recorded " << frames << " frames, sound from " << onset;
    const ToneStats left = AnalyseTone(pcm.data() + 2 * from, window, 2, 0, 44100);
    const ToneStats right = AnalyseTone(pcm.data() + 2 * from, window, 2, 1, 44100);
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(left.frequency, 440.0, 2.0);
    EXPECT_NEAR(right.frequency, 660.0, 2.0);
    // At full volume the tone arrives at its own level; the sound server's
    // mixing may take a little off, never add to it.
    const double leftDb = 20 * std::log10(left.rms / kToneRms);
    const double rightDb = 20 * std::log10(right.rms / kToneRms);
    EXPECT_TRUE(leftDb > -4.0 && leftDb < 1.0) << leftDb << " dB";
    EXPECT_TRUE(rightDb > -4.0 && rightDb < 1.0) << rightDb << " dB";

    double otherPeak = 0;
    for (int16_t v : other) otherPeak = std::max(otherPeak, std::abs(double(v)));
    EXPECT_LT(otherPeak, 64.0) << "sound on the device not chosen";
}

INSTANTIATE_TEST_SUITE_P(Codecs, PulseEndToEnd, ::testing::Values(kMp3, kAac, kOgg),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
