// End to end, with sound really coming out: the main window against the
// simulated device, a private PulseAudio daemon with a null sink as the
// sound output, and the sink's monitor recorded. A double-clicked archive
// recording is heard, and when it has been played out the next recording of
// its folder follows by itself (the status timer's step); the end of each
// recording is heard whole, also when the next one follows.
#include "archive_window_fixture.h"

#include "pulse_suite.h"
#include "sim_process.h"
#include "test_files.h"
#include "tone_analysis.h"

#include "app/state/settings.h"
#include "app/window/app_globals.h"
#include "app/widgets/channel_button.h"
#include "audio/archive_player.h"
#include "audio/playback.h"
#include "app/window/form_audio.h"
#include "devicelink/conn_device.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <cmath>
#include <ostream>
#include <vector>

namespace {

// Pitch of one channel of the recorded stereo over `frames` frames from `from`.
double Pitch(const std::vector<int16_t>& pcm, size_t from, size_t frames, int channel) {
    return AnalyseTone(pcm.data() + 2 * from, frames, 2, channel, 44100).frequency;
}

class ArchivePulseEndToEnd : public WithPulseDaemon<ArchiveWindowFixture> {
protected:
    void SetUp() override {
        WithPulseDaemon::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        TOstrelForm::Timing.StatusTimerMs = 100;
    }

    // Two recordings in the device's folder /2024 of channel 1, the window
    // connected with that folder open and the volume full.
    void OpenFolderOf(const QByteArray& first, const QByteArray& second, const QString& ext) {
        const QString root = dir_->filePath(QStringLiteral("device"));
        ASSERT_NO_FATAL_FAILURE(WriteFile(root + "/REC/1/2024/1." + ext, first));
        ASSERT_NO_FATAL_FAILURE(WriteFile(root + "/REC/1/2024/2." + ext, second));
        SimProcess::Options o;
        o.root = root;
        ASSERT_NO_FATAL_FAILURE(StartSim(o));
        Open();
        OwnTempPrefix();
        F().Audio().Playback.SetVolume(31);
        ASSERT_NO_FATAL_FAILURE(OpenYear("2." + ext));
    }
};

TEST_F(ArchivePulseEndToEnd, ARecordingIsHeardAndTheNextOneFollowsByItself) {
    // 3 s each: 440 Hz left and 660 Hz right, then 440 Hz on one channel.
    const QByteArray first = ReadFixture("tone-l440-r660-44100-stereo-cbr128.mp3");
    const QByteArray second = ReadFixture("tone-m440-44100-mono-cbr64.mp3");
    ASSERT_FALSE(first.isEmpty() || second.isEmpty()) << "fixtures missing";
    ASSERT_NO_FATAL_FAILURE(OpenFolderOf(first, second, QStringLiteral("mp3")));
    TOstrelForm& f = F();
    ostrel::AudioPlayback& pb = f.Audio().Playback;

    MonitorRecorder heard;
    ASSERT_TRUE(heard.Start(daemon_->Server(), PulseDaemon::SinkA));
    ASSERT_TRUE(WaitUntil([&] { heard.Drain(); return heard.Frames() > 4410; }, 5000)) << "the monitor sends nothing";

    QTreeWidgetItem* one = Item({"[/]", "[2024]", "1.mp3"});
    Click(one);
    QElapsedTimer sinceClick;
    sinceClick.start();
    QTest::mouseDClick(f.sTreeView1->viewport(), Qt::LeftButton, {}, Centre(one));
    ASSERT_NE(f.ArchivePlayer, nullptr);
    ASSERT_TRUE(WaitUntil([&] { heard.Drain(); return heard.HeardSomething(2000); }, 8000)) << "nothing was heard";
    const qint64 latencyMs = sinceClick.elapsed();

    // The first recording, then by itself the second, each to its end.
    ASSERT_TRUE(WaitUntil(
        [&] {
            heard.Drain();
            return f.ArchivePlayer && f.ArchivePlayer->DisplayPath == "/2024/2.mp3";
        },
        15000));
    EXPECT_EQ(f.ArchivePlayingPath, "/2024/2.mp3");
    ASSERT_TRUE(WaitUntil(
        [&] {
            heard.Drain();
            return pb.ArchivePlaybackEnded != 0;
        },
        15000));
    WaitUntil([&] { heard.Drain(); return false; }, 600);
    const std::vector<int16_t> pcm = heard.Stop();
    f.sBitBtn11->click();

    const size_t frames = pcm.size() / 2;
    size_t onset = 0;
    while (onset < frames && std::abs(int(pcm[2 * onset])) < 2000) ++onset;
    size_t end = frames;
    while (end > onset && std::abs(int(pcm[2 * (end - 1)])) < 2000) --end;
    ASSERT_LT(onset, frames) << "nothing was heard";
    RecordProperty("double_click_to_sound_ms", int(latencyMs));
    // Loaded machines running other tests at the same time get room.
    EXPECT_LT(latencyMs, 4000);
    // Both recordings, one after the other, with at most a short pause.
    const double heardSeconds = double(end - onset) / 44100.0;
    EXPECT_GT(heardSeconds, 5.8);
    EXPECT_LT(heardSeconds, 9.0);
    const size_t second1 = 44100;
    ASSERT_GT(end - onset, 4 * second1);
    EXPECT_NEAR(Pitch(pcm, onset + second1 / 4, second1, 0), 440.0, 3.0);
    EXPECT_NEAR(Pitch(pcm, onset + second1 / 4, second1, 1), 660.0, 3.0);
    EXPECT_NEAR(Pitch(pcm, end - second1 - second1 / 4, second1, 0), 440.0, 3.0);
    EXPECT_NEAR(Pitch(pcm, end - second1 - second1 / 4, second1, 1), 440.0, 3.0);
}

// Recordings that end in 0.5 s of 1 kHz after a second of silence, and end
// part-way into a block of the chain.
struct EndMarkerCase {
    const char* name;
    const char* fixture;
    const char* extension;
};

void PrintTo(const EndMarkerCase& c, std::ostream* os) { *os << c.fixture; }

class ArchiveEndHeard : public ArchivePulseEndToEnd, public ::testing::WithParamInterface<EndMarkerCase> {
protected:
    void SetUp() override {
        ArchivePulseEndToEnd::SetUp();
        // The next recording follows as soon as the first counts as played out.
        TOstrelForm::Timing.StatusTimerMs = 20;
    }
};

TEST_P(ArchiveEndHeard, TheLastHalfSecondIsHeardWhole) {
    // The same recording twice in a folder: the first is followed by the
    // next one, the second by nothing and then stopped.
    const QByteArray recording = ReadFixture(GetParam().fixture);
    ASSERT_FALSE(recording.isEmpty()) << "fixture missing";
    const QString ext = QString::fromLatin1(GetParam().extension);
    ASSERT_NO_FATAL_FAILURE(OpenFolderOf(recording, recording, ext));
    TOstrelForm& f = F();
    ostrel::AudioPlayback& pb = f.Audio().Playback;

    MonitorRecorder heard;
    ASSERT_TRUE(heard.Start(daemon_->Server(), PulseDaemon::SinkA));
    ASSERT_TRUE(WaitUntil([&] { heard.Drain(); return heard.Frames() > 4410; }, 5000)) << "the monitor sends nothing";
    ASSERT_NO_FATAL_FAILURE(DoubleClick(Item({"[/]", "[2024]", "1." + ext})));
    ASSERT_NE(f.ArchivePlayer, nullptr);
    const std::string second = ("/2024/2." + ext).toStdString();
    ASSERT_TRUE(WaitUntil(
        [&] {
            heard.Drain();
            return f.ArchivePlayer && f.ArchivePlayer->DisplayPath == second && pb.ArchivePlaybackEnded != 0;
        },
        20000));
    // Stopped as soon as the second counts as played out: the output drops
    // what it still holds, and that must be nothing of the recording.
    f.sBitBtn11->click();
    ASSERT_EQ(f.ArchivePlayer, nullptr);
    // What the monitor itself still holds.
    WaitUntil([&] { heard.Drain(); return false; }, 500);
    const std::vector<int16_t> pcm = heard.Stop();

    // Pauses shorter than 100 ms (a tone's zero crossings, a dropout of a
    // loaded machine) belong to a marker; a second of silence parts the two.
    const std::vector<LoudStretch> markers = LoudStretches(pcm.data(), pcm.size() / 2, 2, 0, 2000, 4410);
    ASSERT_EQ(markers.size(), 2u) << "two markers with silence between them";
    for (const LoudStretch& m : markers) {
        // A last part of less than a block left in the ring would take 12 to
        // 64 ms off these markers; one the output still held, up to 500 ms.
        EXPECT_GE(m.Seconds(44100), 0.496) << "marker at " << double(m.from) / 44100.0 << " s";
        EXPECT_LE(m.Seconds(44100), 0.6) << "marker at " << double(m.from) / 44100.0 << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ArchiveEndHeard,
                         ::testing::Values(
                             EndMarkerCase{"Mp3Mono22050", "endmark-m1000-22050-mono-cbr32.mp3", "mp3"},
                             EndMarkerCase{"Mp3Stereo44100", "endmark-l1000-r1000-44100-stereo-cbr128.mp3", "mp3"},
                             EndMarkerCase{"OggMono22050", "endmark-m1000-22050-mono-q3.ogg", "ogg"}),
                         [](const ::testing::TestParamInfo<EndMarkerCase>& info) { return std::string(info.param.name); });

}  // namespace
