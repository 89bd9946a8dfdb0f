// The outputs with a clock of their own: the WAV/null output and the sound
// card output (played into a PulseAudio daemon of the test's own).
#include "audio/qt_audio_output.h"
#include "audio/wav_output.h"
#include "chain_test_support.h"
#include "pulse_suite.h"

#include <QMediaDevices>

#include <gtest/gtest.h>

#include <unistd.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeDecoder;

// Numbers every sample it hands out.
struct CountingSource : BlockSource {
    void ProduceBlock(int16_t* out) override {
        for (int i = 0; i < kBlockSamples; ++i) out[i] = int16_t(next++);
    }
    std::atomic<int64_t> next{0};
};

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

uint32_t Le32(const std::vector<unsigned char>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

std::vector<unsigned char> ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WavOutputTest : public testing::Test {
protected:
    void SetUp() override {
        saved = WavOutput::Timing;
        WavOutput::Timing.Speed = 500;
        dir = std::filesystem::path(testing::TempDir()) /
              ("ostrel_chain_" + std::to_string(::getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        WavOutput::Timing = saved;
        std::filesystem::remove_all(dir);
    }
    WavOutput::Timings saved;
    std::filesystem::path dir;
};

TEST_F(WavOutputTest, WritesWhatItPullsAsA16BitStereoWave) {
    CountingSource src;
    const auto path = dir / "out.wav";
    WavOutput out(src, path);
    EXPECT_EQ(out.DeviceList(), QStringList{QStringLiteral("out.wav")});

    out.Start(8000);
    EXPECT_TRUE(out.Running());
    ASSERT_TRUE(WaitFor([&] { return out.FramesPlayed() >= 10 * kBlockFrames; }));
    out.Stop();
    EXPECT_FALSE(out.Running());
    const int64_t frames = out.FramesPlayed();

    auto bytes = ReadAll(path);
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(bytes, 24), 8000u);
    EXPECT_EQ(Le32(bytes, 28), 32000u);
    EXPECT_EQ(bytes[22], 2);
    EXPECT_EQ(bytes[34], 16);
    EXPECT_EQ(Le32(bytes, 40), uint64_t(frames) * 4);
    EXPECT_EQ(Le32(bytes, 4), 36 + uint64_t(frames) * 4);
    ASSERT_EQ(bytes.size(), 44 + size_t(frames) * 4);
    for (size_t i = 0; i < size_t(frames) * 2; ++i) {
        const int16_t s = int16_t(bytes[44 + 2 * i] | bytes[44 + 2 * i + 1] << 8);
        ASSERT_EQ(s, int16_t(i)) << "sample " << i;
    }

    // The same rate again appends; another rate starts the file anew.
    out.Start(8000);
    ASSERT_TRUE(WaitFor([&] { return out.FramesPlayed() >= frames + kBlockFrames; }));
    out.Stop();
    bytes = ReadAll(path);
    EXPECT_EQ(Le32(bytes, 40), uint64_t(out.FramesPlayed()) * 4);

    const int64_t before = out.FramesPlayed();
    out.Start(16000);
    ASSERT_TRUE(WaitFor([&] { return out.FramesPlayed() > before; }));
    out.Stop();
    bytes = ReadAll(path);
    EXPECT_EQ(Le32(bytes, 24), 16000u);
    EXPECT_EQ(Le32(bytes, 40), uint64_t(out.FramesPlayed() - before) * 4);
}

TEST_F(WavOutputTest, AFileThatCannotBeWrittenIsReportedAndDiscarded) {
    CountingSource src;
    WavOutput out(src, dir / "missing" / "out.wav");
    int errors = 0;
    out.OnError = [&](const QString&, int, bool& handled) {
        ++errors;
        handled = true;
    };
    out.Start(8000);
    ASSERT_TRUE(WaitFor([&] { return out.FramesPlayed() >= kBlockFrames; }));
    out.Stop();
    EXPECT_EQ(errors, 1);
}

TEST_F(WavOutputTest, NullOutputKeepsThePaceOfTheSampleRate) {
    WavOutput::Timing.Speed = 1;
    CountingSource src;
    WavOutput out(src);
    EXPECT_EQ(out.DeviceList(), QStringList{QStringLiteral("Null output")});
    out.Start(8000);  // one block every 128 ms
    std::this_thread::sleep_for(60ms);
    out.Stop();
    EXPECT_GE(out.FramesPlayed(), kBlockFrames);
    EXPECT_LE(out.FramesPlayed(), 2 * kBlockFrames);
    out.Stop();  // a second stop is harmless
}

// The decoder side and the output thread at work together while the main
// thread pauses, seeks (empties the ring), changes format and stops.
TEST_F(WavOutputTest, PlaybackWithARunningOutputThread) {
    WavOutput::Timing.Speed = 50;
    AudioPlayback pb;
    auto o = std::make_unique<WavOutput>(pb.Chain());
    WavOutput* out = o.get();
    pb.SetOutput(std::move(o));

    FakeDecoder dec("mp3");
    int64_t lastFrames = 0;
    for (int round = 0; round < 6; ++round) {
        const int32_t rate = round % 2 ? 22050 : 44100;
        const int32_t channels = round % 3 ? 2 : 1;
        for (int i = 0; i < 300; ++i) {
            if (pb.Ring().Fill() > pb.Ring().StartThreshold()) std::this_thread::sleep_for(1ms);
            dec.EmitTone(pb, channels, rate, 1152);
            if (i == 100) pb.PlaybackPaused = true;
            if (i == 120) {
                pb.ResetRing();  // a seek while paused
                pb.PlaybackPaused = false;
            }
            pb.SetVolume(i % 32);
            const int32_t fill = pb.Ring().Fill();
            ASSERT_GE(fill, 0);
            ASSERT_LE(fill, pb.Ring().Size());
            (void)pb.LevelBar(1 + i % 4);
            (void)pb.FillBarPosition();
        }
        ASSERT_TRUE(pb.GeneratorRunning());
        ASSERT_TRUE(WaitFor([&] { return out->FramesPlayed() > lastFrames; }));
        lastFrames = out->FramesPlayed();
        if (round == 3) pb.StopPlayback(0);
    }
    pb.StopPlayback(1);
    EXPECT_FALSE(out->Running());
    EXPECT_EQ(pb.Ring().Fill(), 0);
}

// ---------------------------------------------------------------------------
// The hand-over to the sound card output's thread; no audio device needed.

class QtOutputHandoffTest : public testing::Test {
protected:
    void SetUp() override {
        saved = QtAudioOutput::Timing;
        QtAudioOutput::Timing.HandoffWaitMs = 200;
        QtAudioOutput::Timing.QuitWaitMs = 300;
    }
    void TearDown() override {
        release = true;
        QtAudioOutput::Timing = saved;
    }
    // Runs fn on a helper thread and gives its result, or nothing when it
    // did not return within the limit (the blocker is then released, so
    // that the test ends).
    template <typename Fn>
    std::optional<bool> Within(std::chrono::milliseconds limit, Fn fn) {
        auto f = std::async(std::launch::async, fn);
        if (f.wait_for(limit) == std::future_status::ready) return f.get();
        release = true;
        f.wait();
        return std::nullopt;
    }
    std::function<void()> Blocker() {
        return [this] {
            blocked = true;
            while (!release) std::this_thread::sleep_for(1ms);
        };
    }

    QtAudioOutput::Timings saved;
    CountingSource src;
    std::atomic<bool> blocked{false}, release{false};
};

TEST_F(QtOutputHandoffTest, AStuckAudioThreadNeverHoldsTheMainThreadLong) {
    auto out = std::make_unique<QtAudioOutput>(src);
    // The first call also waits for the new thread to come up, which takes
    // longer than the short limit in a sanitizer build.
    QtAudioOutput::Timing.HandoffWaitMs = 5000;
    EXPECT_EQ(Within(8s, [&] { return out->RunOnAudioThread([] {}); }), std::optional<bool>(true));
    QtAudioOutput::Timing.HandoffWaitMs = 200;

    // A call that hangs on the audio thread: the wait ends at its limit.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Within(3s, [&] { return out->RunOnAudioThread(Blocker()); }), std::optional<bool>(false))
        << "the wait for the audio thread has no limit";
    EXPECT_TRUE(blocked.load());
    // A call queued behind it gives up as well and never runs later.
    std::atomic<bool> lateRan{false};
    EXPECT_EQ(Within(3s, [&] { return out->RunOnAudioThread([&] { lateRan = true; }); }),
              std::optional<bool>(false));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);

    // Destroyed while its thread hangs: returns, the thread's state is left
    // behind, and freed once the thread ends.
    EXPECT_EQ(Within(3s, [&] {
                  out.reset();
                  return true;
              }),
              std::optional<bool>(true));
    EXPECT_EQ(QtAudioOutput::LeftBehind(), 1);
    release = true;
    ASSERT_TRUE(WaitFor([] { return QtAudioOutput::LeftBehind() == 0; }, 5s));
    EXPECT_FALSE(lateRan.load()) << "a call given up on must not run late";
}

TEST_F(QtOutputHandoffTest, NoWaitOnceTheAudioThreadHasEnded) {
    QtAudioOutput::Timing.HandoffWaitMs = 5000;
    QtAudioOutput out(src);
    std::atomic<QThread*> audio{nullptr};
    ASSERT_TRUE(out.RunOnAudioThread([&] {
        audio = QThread::currentThread();
        audio.load()->quit();
    }));
    ASSERT_TRUE(WaitFor([&] { return audio.load()->isFinished(); }, 5s)) << "the audio thread did not end";
    std::atomic<bool> ran{false};
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Within(8s, [&] { return out.RunOnAudioThread([&] { ran = true; }); }), std::optional<bool>(false));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s) << "waited for a thread that serves nothing";
    EXPECT_FALSE(ran.load());
}

// Qt's output against a sound server of the test's own (two null sinks),
// never the machine's: the case runs the same on a desktop and on CI.
class QtOutputSmoke : public WithPulseDaemon<::testing::Test> {};

TEST_F(QtOutputSmoke, PlaysThroughTheSoundCard) {
#if defined(__SANITIZE_THREAD__)
    // Qt Multimedia and PulseAudio are not instrumented; their own locking is
    // invisible to the thread sanitizer and only yields false reports.
    GTEST_SKIP() << "not run under the thread sanitizer";
#endif
    ASSERT_FALSE(QMediaDevices::audioOutputs().isEmpty()) << "the test's sound server shows no device";

    AudioPlayback pb;
    auto o = std::make_unique<QtAudioOutput>(pb.Chain());
    QtAudioOutput* out = o.get();
    pb.SetOutput(std::move(o));
    std::atomic<int> errors{0};
    out->OnError = [&](const QString&, int, bool& handled) {
        ++errors;
        handled = true;
    };

    const DeviceMenu menu = pb.RebuildDeviceMenu(QStringLiteral("Default"));
    EXPECT_TRUE(menu.enabled);
    EXPECT_EQ(menu.checked, 0);
    EXPECT_EQ(QtAudioOutput::ResolveDevice(QStringLiteral("no such device")).id(),
              QMediaDevices::defaultAudioOutput().id());

    FakeDecoder dec("mp3");
    while (!pb.GeneratorRunning()) dec.EmitTone(pb, 2, 44100, 1152);
    ASSERT_TRUE(out->Running());
    // The start has already taken its first blocks: what counts is what the
    // sink pulls from here on, with nothing fed meanwhile.
    const int32_t full = pb.Ring().Fill();
    const int64_t pulledAtFull = out->BlocksPulled();
    ASSERT_TRUE(WaitFor([&] { return out->BlocksPulled() > pulledAtFull; }, 5s)) << "the sink never pulled";
    EXPECT_LT(pb.Ring().Fill(), full);

    // Another device while playing moves the stream there.
    pb.ChooseDevice(menu.entries.last());
    const int64_t moved = out->BlocksPulled();
    EXPECT_TRUE(WaitFor([&] { return out->BlocksPulled() > moved; }, 5s));

    pb.StopPlayback(1);
    EXPECT_FALSE(out->Running());
    const int64_t pulled = out->BlocksPulled();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(out->BlocksPulled(), pulled);
    EXPECT_EQ(errors.load(), 0);
}

}  // namespace
}  // namespace ostrel
