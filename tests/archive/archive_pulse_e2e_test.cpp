// End to end, with sound really coming out: the main window against the
// simulated device, a private PulseAudio daemon with a null sink as the
// sound output, and the sink's monitor recorded. A double-clicked archive
// recording is heard, and when it has been played out the next recording of
// its folder follows by itself (the status timer's step).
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
};

TEST_F(ArchivePulseEndToEnd, ARecordingIsHeardAndTheNextOneFollowsByItself) {
    // 3 s each: 440 Hz left and 660 Hz right, then 440 Hz on one channel.
    const QByteArray first = ReadFixture("tone-l440-r660-44100-stereo-cbr128.mp3");
    const QByteArray second = ReadFixture("tone-m440-44100-mono-cbr64.mp3");
    ASSERT_FALSE(first.isEmpty() || second.isEmpty()) << "fixtures missing";
    const QString root = dir_->filePath(QStringLiteral("device"));
    ASSERT_NO_FATAL_FAILURE(WriteFile(root + "/REC/1/2024/1.mp3", first));
    ASSERT_NO_FATAL_FAILURE(WriteFile(root + "/REC/1/2024/2.mp3", second));
    SimProcess::Options o;
    o.root = root;
    ASSERT_NO_FATAL_FAILURE(StartSim(o));
    TOstrelForm& f = Open();
    OwnTempPrefix();
    ostrel::AudioPlayback& pb = f.Audio().Playback;
    pb.SetVolume(31);

    ASSERT_NO_FATAL_FAILURE(OpenYear(QStringLiteral("2.mp3")));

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

}  // namespace
