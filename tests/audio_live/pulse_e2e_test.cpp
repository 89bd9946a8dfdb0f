// End to end, with sound really coming out: a private PulseAudio daemon with
// two null sinks, a channel of the simulator played by the live stream
// through the real playback and the sound card output, and the sinks'
// monitors recorded to check the tones that arrived. Both sound outputs:
// the one on the sound server's own client library and Qt's.
#include "live_test_support.h"
#include "pulse_suite.h"

#include "audio/pulse_audio_output.h"
#include "audio/qt_audio_output.h"

#include <QMediaDevices>

#include <atomic>
#include <cmath>
#include <functional>
#include <ostream>

using namespace ostrel;
using namespace live_test;

namespace {

enum class OutputKind { Pulse, Qt };

struct EndToEndCase {
    CodecCase codec;
    OutputKind output;
};

void PrintTo(const EndToEndCase& c, std::ostream* os) {
    *os << c.codec.name << (c.output == OutputKind::Pulse ? " on the sound server's library" : " on Qt's sink");
}

// The output under test, and its pulls.
struct MadeOutput {
    std::unique_ptr<AudioOutput> output;
    std::function<int64_t()> pulled;
};

MadeOutput MakeOutput(OutputKind kind, BlockSource& source) {
    MadeOutput made;
    if (kind == OutputKind::Qt) {
        auto out = std::make_unique<QtAudioOutput>(source);
        QtAudioOutput* raw = out.get();
        made.pulled = [raw] { return raw->BlocksPulled(); };
        made.output = std::move(out);
    } else {
        QString why;
        auto out = PulseAudioOutput::Connect(source, &why);
        EXPECT_TRUE(out) << why.toStdString();
        if (!out) return made;
        PulseAudioOutput* raw = out.get();
        made.pulled = [raw] { return raw->BlocksPulled(); };
        made.output = std::move(out);
    }
    return made;
}

class PulseEndToEnd : public WithPulseDaemon<::testing::TestWithParam<EndToEndCase>> {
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
    const CodecCase& c = GetParam().codec;
    // Each codec goes to another entry of the device menu.
    const QString menuChoice = c.name == std::string("mp3")   ? QStringLiteral("Default")
                               : c.name == std::string("aac") ? QString(PulseDaemon::DescriptionB)
                                                              : QString(PulseDaemon::DescriptionA);
    const QString heardOn = menuChoice == PulseDaemon::DescriptionB ? PulseDaemon::SinkB : PulseDaemon::SinkA;
    const QString silentOn = heardOn == PulseDaemon::SinkA ? PulseDaemon::SinkB : PulseDaemon::SinkA;

    ASSERT_TRUE(ServeRecording(*sim, 2, c));
    HeadlessPlayer player;
    MadeOutput made = MakeOutput(GetParam().output, player.playback.Chain());
    ASSERT_TRUE(made.output);
    AudioOutput* output = made.output.get();
    player.playback.SetOutput(std::move(made.output));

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
    // Play on until the sink has played a while (a sound server on a busy
    // machine may start late); the main thread decodes meanwhile.
    PumpUntil(
        [&] {
            heard.Drain();
            silent.Drain();
            return heard.Frames() >= 3 * 44100;
        },
        10000);
    EXPECT_GT(made.pulled(), 50);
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

INSTANTIATE_TEST_SUITE_P(Codecs, PulseEndToEnd,
                         ::testing::Values(EndToEndCase{kMp3, OutputKind::Pulse}, EndToEndCase{kAac, OutputKind::Pulse},
                                           EndToEndCase{kOgg, OutputKind::Pulse}, EndToEndCase{kMp3, OutputKind::Qt},
                                           EndToEndCase{kAac, OutputKind::Qt}, EndToEndCase{kOgg, OutputKind::Qt}),
                         [](const auto& info) {
                             return std::string(info.param.codec.name) +
                                    (info.param.output == OutputKind::Pulse ? "_pulse" : "_qt");
                         });

// A source that counts its blocks: a loud square wave, or silence.
class CountingSource : public BlockSource {
public:
    void ProduceBlock(int16_t* out) override {
        for (int32_t i = 0; i < kBlockSamples; ++i) out[i] = loud.load() ? int16_t((i / 64) % 2 ? 12000 : -12000) : 0;
        blocks.fetch_add(1);
    }
    std::atomic<int64_t> blocks{0};
    std::atomic<bool> loud{false};
};

class PulseOutputTest : public WithPulseDaemon<::testing::Test> {};

TEST_F(PulseOutputTest, StopEndsThePullsAndAStartOnAnotherDeviceResumesThem) {
    CountingSource source;
    QString why;
    auto out = PulseAudioOutput::Connect(source, &why);
    ASSERT_TRUE(out) << why.toStdString();
    const QStringList devices = out->DeviceList();
    EXPECT_TRUE(devices.contains(PulseDaemon::DescriptionA)) << devices.join(", ").toStdString();
    EXPECT_TRUE(devices.contains(PulseDaemon::DescriptionB));
    int errors = 0;
    out->OnError = [&](const QString&, int, bool& handled) {
        ++errors;
        handled = true;
    };

    out->Start(44100);
    ASSERT_TRUE(out->Running());
    // The server takes its prefill at once, then about a block per 23 ms.
    ASSERT_TRUE(PumpUntil([&] { return source.blocks.load() > 40; }, 5000)) << source.blocks.load();
    out->Stop();
    EXPECT_FALSE(out->Running());
    const int64_t atStop = source.blocks.load();
    PumpFor(300);
    EXPECT_EQ(source.blocks.load(), atStop) << "pulled after Stop";

    // A device chosen by its description, in other letter case, while
    // stopped: the next start plays there and only there.
    out->SetDeviceName(QString(PulseDaemon::DescriptionB).toLower());
    MonitorRecorder onA, onB;
    ASSERT_TRUE(onA.Start(daemon_->Server(), PulseDaemon::SinkA));
    ASSERT_TRUE(onB.Start(daemon_->Server(), PulseDaemon::SinkB));
    source.loud = true;
    out->Start(22050);
    EXPECT_TRUE(PumpUntil(
        [&] {
            onB.Drain();
            return onB.HeardSomething(4000);
        },
        5000))
        << "nothing heard on the chosen device";
    onA.Drain();
    EXPECT_FALSE(onA.HeardSomething(64)) << "sound on the device not chosen";
    out.reset();  // stops on its way out
    onA.Stop();
    onB.Stop();
    EXPECT_EQ(errors, 0);
}

// Its own daemon: this one is stopped and started again.
class PulseOutputServerLossTest : public WithPulseDaemon<::testing::Test> {};

TEST_F(PulseOutputServerLossTest, AServerThatGoesIsReportedOnceAndTheNextStartMeetsItsSuccessor) {
    CountingSource source;
    QString why;
    auto out = PulseAudioOutput::Connect(source, &why);
    ASSERT_TRUE(out) << why.toStdString();
    std::atomic<int> errors{0};
    out->OnError = [&](const QString&, int, bool& handled) {
        errors.fetch_add(1);
        handled = true;
    };
    out->Start(44100);
    ASSERT_TRUE(PumpUntil([&] { return source.blocks.load() > 20; }, 5000));

    daemon_->Stop();
    EXPECT_TRUE(PumpUntil([&] { return errors.load() > 0; }, 5000)) << "the lost server was not reported";
    PumpFor(300);
    EXPECT_EQ(errors.load(), 1);

    // Stopped, the device menu is filled from the new server, and the next
    // start (the next channel pressed) plays there.
    ASSERT_TRUE(daemon_->StartAsServer(&why)) << why.toStdString();
    out->Stop();
    EXPECT_TRUE(out->DeviceList().contains(PulseDaemon::DescriptionA));
    out->Start(44100);
    EXPECT_TRUE(out->Running());
    const int64_t before = source.blocks.load();
    EXPECT_TRUE(PumpUntil([&] { return source.blocks.load() > before + 20; }, 5000));
    EXPECT_EQ(errors.load(), 1);
    out.reset();
}

TEST(PulseOutputConnect, NoServerGivesNoOutputAndSaysWhy) {
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/ostrel-no-server");
    CountingSource source;
    QString why;
    auto out = PulseAudioOutput::Connect(source, &why);
    if (saved.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved);
    EXPECT_FALSE(out);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(source.blocks.load(), 0);
}

}  // namespace
