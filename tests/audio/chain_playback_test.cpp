// The playback state driven through the decoders' hook, with the manual
// output as the chain's clock.
#include "audio/manual_output.h"
#include "audio/playback.h"
#include "chain_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace ostrel {
namespace {

using testing_support::FakeDecoder;

class Playback : public testing::Test {
protected:
    Playback() {
        auto o = std::make_unique<ManualOutput>(pb.Chain());
        out = o.get();
        pb.SetOutput(std::move(o));
        pb.DestroyDecoders = [this] { ++decodersDestroyed; };
    }

    // Feeds MP3-sized frames until the chain starts; returns the calls made.
    int FeedUntilStarted(FakeDecoder& dec, int32_t channels, int32_t rate, int32_t count = 2304) {
        int calls = 0;
        while (!pb.GeneratorRunning() && calls < 1000) {
            dec.Emit(pb, channels, rate, 128000, count);
            ++calls;
        }
        return calls;
    }

    bool LastBlockSilent() const {
        const auto& b = out->LastBlock();
        return std::all_of(b.begin(), b.end(), [](int16_t s) { return s == 0; });
    }

    AudioPlayback pb;
    ManualOutput* out = nullptr;
    int decodersDestroyed = 0;
};

TEST_F(Playback, ChainStartsWhenTheRingIsSevenEighthsFull) {
    FakeDecoder dec("mp3");
    // 154350 samples: 66 frames of 2304 hold 152064, the 67th crosses.
    for (int i = 0; i < 66; ++i) {
        dec.Emit(pb, 2, 44100, 128000, 2304);
        ASSERT_FALSE(pb.GeneratorRunning()) << "call " << i;
    }
    EXPECT_FALSE(out->Running());
    EXPECT_EQ(pb.Ring().Size(), 176400);
    EXPECT_EQ(pb.Ring().StartThreshold(), 154350);
    EXPECT_EQ(pb.FillBarMaximum(), 176400);
    EXPECT_EQ(pb.FillBarPosition(), 152064);

    dec.Emit(pb, 2, 44100, 128000, 2304);
    EXPECT_TRUE(pb.GeneratorRunning());
    EXPECT_TRUE(out->Running());
    EXPECT_EQ(out->SampleRate(), 44100);
    EXPECT_EQ(out->StartCount(), 1);

    // Further blocks do not start it again.
    dec.Emit(pb, 2, 44100, 128000, 2304);
    EXPECT_EQ(out->StartCount(), 1);

    EXPECT_EQ(out->Pull(3), 3);
    EXPECT_EQ(out->LastBlock()[0], 1000);
    EXPECT_EQ(pb.Ring().Fill(), 68 * 2304 - 3 * 2048);
}

TEST_F(Playback, PausedPlaysSilenceAndKeepsTheRing) {
    FakeDecoder dec("aac");
    FeedUntilStarted(dec, 2, 48000);
    const int32_t fill = pb.Ring().Fill();
    pb.PlaybackPaused = true;
    out->Pull(4);
    EXPECT_TRUE(LastBlockSilent());
    EXPECT_EQ(pb.Ring().Fill(), fill);

    pb.PlaybackPaused = false;
    out->Pull();
    EXPECT_FALSE(LastBlockSilent());
    EXPECT_EQ(pb.Ring().Fill(), fill - 2048);
}

TEST_F(Playback, StopPlaybackEmptiesEverything) {
    FakeDecoder dec("mp3");
    FeedUntilStarted(dec, 2, 44100);
    out->Pull(30);  // past the meter's delay
    ASSERT_GT(pb.LevelBar(1), 0);
    ASSERT_GT(pb.LevelBar(4), 0);

    pb.StopPlayback(1);
    EXPECT_EQ(decodersDestroyed, 1);
    EXPECT_FALSE(pb.GeneratorRunning());
    EXPECT_FALSE(out->Running());
    EXPECT_EQ(out->StopCount(), 1);
    EXPECT_EQ(pb.Ring().Fill(), 0);
    EXPECT_EQ(pb.Ring().WritePos(), 0);
    EXPECT_EQ(pb.Ring().ReadPos(), 0);
    for (int bar = 1; bar <= 4; ++bar) EXPECT_EQ(pb.LevelBar(bar), 0) << "bar " << bar;
    const StreamFormat zero{};
    EXPECT_EQ(std::memcmp(&pb.CurrentFormat, &zero, sizeof zero), 0);
    EXPECT_EQ(out->Pull(), 0);

    pb.StopPlayback(0);
    EXPECT_EQ(decodersDestroyed, 1);

    // A new stream starts clean: nothing of the old one is left in the
    // meter's delay line.
    FakeDecoder next("mp3");
    FeedUntilStarted(next, 2, 44100);
    pb.PlaybackPaused = true;
    out->Pull(21);
    EXPECT_EQ(pb.LevelBar(2), 0);
}

TEST_F(Playback, AFormatChangeStopsTheChainAndResizesTheRing) {
    FakeDecoder dec("ogg");
    FeedUntilStarted(dec, 2, 44100);
    out->Pull(2);
    ASSERT_TRUE(out->Running());

    dec.Emit(pb, 1, 22050, 64000, 1000);
    EXPECT_FALSE(pb.GeneratorRunning());
    EXPECT_EQ(out->StopCount(), 1);
    EXPECT_EQ(pb.Ring().Size(), 44100);
    EXPECT_EQ(pb.Ring().StartThreshold(), 38584);
    EXPECT_EQ(pb.Ring().Fill(), 1000);
    EXPECT_EQ(pb.Ring().ReadPos(), 0);
    EXPECT_EQ(pb.CurrentFormat.Channels, 1);
    EXPECT_EQ(pb.CurrentFormat.SampleRate, 22050);
    EXPECT_EQ(pb.CurrentFormat.Bitrate, 64000);
    EXPECT_STREQ(pb.CurrentFormat.Codec, "ogg");
    EXPECT_EQ(pb.FillBarMaximum(), 44100);
    EXPECT_EQ(pb.FillBarPosition(), 1000);

    // The chain starts again at the new rate.
    FeedUntilStarted(dec, 1, 22050, 1000);
    EXPECT_EQ(out->SampleRate(), 22050);
}

TEST_F(Playback, ABitRateChangeAloneKeepsThePlayback) {
    FakeDecoder dec("mp3");
    FeedUntilStarted(dec, 2, 44100);
    const int32_t fill = pb.Ring().Fill();
    dec.Emit(pb, 2, 44100, 127706, 2304);
    EXPECT_EQ(dec.Format.Changed, 1);
    EXPECT_TRUE(pb.GeneratorRunning());
    EXPECT_EQ(out->StopCount(), 0);
    EXPECT_EQ(pb.Ring().Fill(), fill + 2304);
    EXPECT_EQ(pb.CurrentFormat.Bitrate, 127706);
}

TEST_F(Playback, SampleRatesAreClampedInTheDecodersRecord) {
    const struct {
        int32_t rate, clamped;
    } cases[] = {{96000, 48000}, {4000, 8000}, {32000, 32000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        FakeDecoder dec("aac");
        dec.Emit(pb, 2, c.rate, 96000, 2048);
        EXPECT_EQ(dec.Format.SampleRate, c.clamped);
        EXPECT_EQ(pb.CurrentFormat.SampleRate, c.clamped);
        EXPECT_EQ(pb.Ring().Size(), 2 * c.clamped * 2);
    }
    // The decoder reports 96 kHz again on its next frame: no reset.
    FakeDecoder dec("aac");
    dec.Emit(pb, 2, 96000, 96000, 2048);
    dec.Emit(pb, 2, 96000, 96000, 2048);
    EXPECT_EQ(pb.Ring().Fill(), 4096);
}

TEST_F(Playback, ABlockThatDoesNotFitLeavesTheRingAlone) {
    FakeDecoder dec("mp3");
    // The manual clock is not pulled, so the ring fills up.
    for (int i = 0; i < 76; ++i) dec.Emit(pb, 2, 44100, 128000, 2304);  // 175104
    const int32_t fill = pb.Ring().Fill();
    const int32_t writePos = pb.Ring().WritePos();
    ASSERT_EQ(fill, 175104);
    dec.Emit(pb, 2, 44100, 128000, 2304, 555);
    EXPECT_EQ(pb.Ring().Fill(), fill);
    EXPECT_EQ(pb.Ring().WritePos(), writePos);
    dec.Emit(pb, 2, 44100, 128000, 1296, 777);  // exactly fills it
    EXPECT_EQ(pb.Ring().Fill(), 176400);
    EXPECT_EQ(pb.Ring().WritePos(), 0);
}

TEST_F(Playback, BitRateHistoryCollects256Entries) {
    FakeDecoder dec("mp3");
    const int32_t rates[] = {127706, 127499, 500, 499};
    const int32_t kbit[] = {128, 127, 1, 0};
    for (int i = 0; i < 4; ++i) {
        dec.Emit(pb, 2, 44100, rates[i], 0);
        EXPECT_EQ(pb.BitrateHistory[i], kbit[i]);
    }
    for (int i = 4; i < 256; ++i) dec.Emit(pb, 2, 44100, 128000, 0);
    EXPECT_EQ(pb.BitrateCount, 256);
    EXPECT_EQ(pb.DurationScale, 1.0);

    pb.DurationScale = 3.0;
    dec.Emit(pb, 2, 44100, 64000, 0);
    EXPECT_EQ(pb.BitrateCount, 256);
    EXPECT_EQ(pb.DurationScale, 3.0);
    EXPECT_EQ(pb.BitrateHistory[255], 128);
}

TEST_F(Playback, LayoutsOtherThanMonoAndStereoAreIgnored) {
    FakeDecoder dec("ogg");
    dec.Emit(pb, 2, 44100, 128000, 4096);
    const StreamFormat before = pb.CurrentFormat;
    for (int channels : {6, 3, 0, -1}) {
        FakeDecoder odd("ogg");
        odd.Emit(pb, channels, 48000, 256000, 4092);
        EXPECT_EQ(pb.Ring().Fill(), 4096);
        EXPECT_EQ(pb.Ring().Size(), 176400);
        EXPECT_EQ(pb.CurrentFormat.Channels, before.Channels);
        EXPECT_EQ(pb.CurrentFormat.SampleRate, before.SampleRate);
    }
    pb.OnDecodedPcm(nullptr, 100, &dec.Format);
    pb.OnDecodedPcm(nullptr, 0, nullptr);
    EXPECT_EQ(pb.Ring().Fill(), 4096);
}

TEST_F(Playback, AnUnflaggedBlockAfterAClearedFormatSizesTheRing) {
    FakeDecoder dec("mp3");
    dec.Emit(pb, 1, 22050, 64000, 1000);
    pb.StopPlayback(0);  // clears the current format; the decoder lives on
    dec.Emit(pb, 1, 22050, 64000, 1000);
    EXPECT_EQ(dec.Format.Changed, 0);
    EXPECT_EQ(pb.CurrentFormat.Channels, 1);
    EXPECT_EQ(pb.CurrentFormat.SampleRate, 22050);
    EXPECT_NE(pb.CurrentFormat.Changed, 0);
    EXPECT_EQ(pb.Ring().Fill(), 1000);
}

TEST_F(Playback, NewArchiveFileStartsTheChainWithTheFirstBlock) {
    pb.ResetRingForNewFile();
    EXPECT_EQ(pb.Ring().StartThreshold(), 0);
    // Sizing the ring for the file's format sets the threshold again.
    FakeDecoder dec("mp3");
    dec.Emit(pb, 2, 44100, 128000, 2304);
    EXPECT_EQ(pb.Ring().StartThreshold(), 154350);
    EXPECT_FALSE(pb.GeneratorRunning());
}

TEST_F(Playback, PlayedOutOnceTheOutputHasSentWhatItHeldAhead) {
    // An output that holds three blocks ahead of what is heard: the ring's
    // last samples are heard only after three blocks of silence followed.
    out->SetLatencyFrames(3 * kBlockFrames);
    pb.ResetRingForNewFile();
    FakeDecoder dec("mp3");
    dec.Emit(pb, 2, 44100, 128000, 3 * kBlockSamples);
    pb.StartWithWhatIsThere();
    ASSERT_TRUE(pb.GeneratorRunning());
    EXPECT_FALSE(pb.PlayedOut()) << "three blocks still in the ring";
    out->Pull(3);
    for (int dry = 0; dry < 3; ++dry) {
        EXPECT_FALSE(pb.PlayedOut()) << "after " << dry << " blocks of silence";
        out->Pull(1);
    }
    EXPECT_TRUE(pb.PlayedOut());

    // A block from the ring starts the count again; a pause does not count.
    dec.Emit(pb, 2, 44100, 128000, kBlockSamples);
    out->Pull(1);
    pb.PlaybackPaused = true;
    out->Pull(5);
    EXPECT_FALSE(pb.PlayedOut());
    pb.PlaybackPaused = false;
    out->Pull(3);
    EXPECT_TRUE(pb.PlayedOut());

    // Without an output delay the empty ring is enough.
    out->SetLatencyFrames(0);
    dec.Emit(pb, 2, 44100, 128000, kBlockSamples);
    out->Pull(1);
    EXPECT_TRUE(pb.PlayedOut());
}

// The end of a stream that ends part-way into a block: the last part is
// played, and the silence after it in that block counts towards what the
// output must push out before the stream is played out.
struct EndOfStreamCase {
    const char* name;
    int32_t channels, rate;
    int32_t samples;  // decoded in all
    int32_t latencyFrames;
};

TEST_F(Playback, AtTheEndTheLastPartOfABlockIsPlayedBeforeThePlayedOut) {
    const EndOfStreamCase cases[] = {
        {"stereo", 2, 44100, 2 * kBlockSamples + 600, 2 * kBlockFrames},
        {"mono below two blocks", 1, 22050, 1024 + 1500, 3 * kBlockFrames},
        {"without an output delay", 2, 44100, kBlockSamples + 2, 0},
    };
    for (const EndOfStreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        pb.StopPlayback(0);
        out->SetLatencyFrames(c.latencyFrames);
        out->SetRecording(true);
        out->ClearPulled();
        pb.ResetRingForNewFile();
        FakeDecoder dec("mp3");
        dec.Emit(pb, c.channels, c.rate, 128000, c.samples, 1000);
        pb.PlayToTheEnd();
        ASSERT_TRUE(pb.GeneratorRunning());

        // Played out exactly once the output has pulled the sound and as
        // much after it as it holds ahead.
        const int32_t soundFrames = c.samples / c.channels;
        const int32_t pulls = (soundFrames + c.latencyFrames + kBlockFrames - 1) / kBlockFrames;
        for (int i = 0; i < pulls; ++i) {
            EXPECT_FALSE(pb.PlayedOut()) << "after " << i << " of " << pulls << " blocks";
            ASSERT_EQ(out->Pull(1), 1);
        }
        EXPECT_TRUE(pb.PlayedOut());
        EXPECT_EQ(pb.Ring().Fill(), 0);
        const std::vector<int16_t>& pulled = out->Pulled();
        ASSERT_EQ(pulled.size(), size_t(pulls) * kBlockSamples);
        for (size_t i = 0; i < pulled.size(); ++i)
            ASSERT_EQ(pulled[i], i < size_t(soundFrames) * 2 ? 1000 : 0) << "sample " << i;
    }
}

TEST_F(Playback, AStartWithoutANewDecodeStillMovesTheBars) {
    // The window's meter timer may have stopped after the last decode; the
    // start of the chain on what the ring holds must wake it.
    pb.ResetRingForNewFile();
    FakeDecoder dec("mp3");
    dec.Emit(pb, 2, 44100, 128000, kBlockSamples);
    ASSERT_FALSE(pb.GeneratorRunning());
    int moved = 0;
    pb.ShownValuesMoved = [&] { ++moved; };
    pb.StartWithWhatIsThere();
    ASSERT_TRUE(pb.GeneratorRunning());
    EXPECT_GE(moved, 1);
}

TEST_F(Playback, OutputErrorsAreAnsweredAsHandled) {
    bool handled = false;
    ASSERT_TRUE(out->OnError);
    out->OnError(QStringLiteral("device lost"), 2, handled);
    EXPECT_TRUE(handled);
    out->RaiseError(QStringLiteral("device lost"), 2);  // no throw, no message
}

TEST_F(Playback, VolumeDrivesTheAmplifier) {
    EXPECT_EQ(pb.Volume(), 31);
    pb.SetVolume(VolumeFromTrackPosition(12));
    EXPECT_EQ(pb.Volume(), 19);
    EXPECT_DOUBLE_EQ(pb.Chain().Coefficient(), 19.0 / 31.0);
    EXPECT_EQ(VolumeFromTrackPosition(0), 31);
    EXPECT_EQ(VolumeFromTrackPosition(31), 0);
    EXPECT_EQ(VolumeFromTrackPosition(40), 0);

    FakeDecoder dec("mp3");
    FeedUntilStarted(dec, 2, 44100);
    out->Pull();
    EXPECT_EQ(out->LastBlock()[0], 613);  // 1000 * 19 / 31
}

}  // namespace
}  // namespace ostrel
