// The playback of a live stream: the chain starts at half the ring, a block
// the ring cannot take is held in order instead of dropped, and only a
// stream that runs ahead of the sound card is caught up, without a splice.
#include "audio/manual_output.h"
#include "audio/playback.h"
#include "chain_test_support.h"
#include "tone_analysis.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace ostrel {
namespace {

using testing_support::FakeDecoder;

constexpr int32_t kFrame = 2304;  // samples of one stereo MP3 frame

class LivePlayback : public testing::Test {
protected:
    LivePlayback() {
        auto o = std::make_unique<ManualOutput>(pb.Chain());
        out = o.get();
        pb.SetOutput(std::move(o));
        pb.SetLive(true);
        out->SetRecording(true);
    }

    // One MP3 frame of stereo samples that count up, so that every sample
    // tells where it belongs.
    void EmitCounting() {
        std::vector<int16_t> pcm(kFrame);
        for (int16_t& s : pcm) s = int16_t(next_++ % 30000);
        dec.EmitSamples(pb, 2, 44100, 128000, pcm.data(), kFrame);
    }
    // Plays what the ring holds in whole blocks, moving held samples in as
    // room appears; gives the blocks played.
    int PlayAll() {
        int blocks = 0;
        while (pb.Ring().Fill() >= PcmRing::BlockSamples) {
            blocks += out->Pull();
            pb.WriteHeld();
        }
        return blocks;
    }
    // Emits until samples are held beyond a full ring (or a ring's worth
    // more has gone in vain).
    bool EmitUntilHeld(const std::function<void()>& step) {
        for (int i = 0; i < 200 && pb.HeldSamples() == 0; ++i) step();
        return pb.HeldSamples() > 0 && pb.Ring().Free() == 0;
    }

    AudioPlayback pb;
    ManualOutput* out = nullptr;
    FakeDecoder dec{"mp3"};
    int64_t next_ = 0;
};

TEST_F(LivePlayback, TheChainStartsAtHalfTheRing) {
    // 88200 of 176400: 38 frames hold 87552, the 39th crosses.
    for (int i = 0; i < 38; ++i) EmitCounting();
    EXPECT_FALSE(pb.GeneratorRunning());
    EXPECT_EQ(pb.StartLevel(), 88200);
    EmitCounting();
    EXPECT_TRUE(pb.GeneratorRunning());

    // Archive playback keeps its seven-eighths.
    pb.StopPlayback(1);
    pb.SetLive(false);
    EmitCounting();
    EXPECT_EQ(pb.StartLevel(), 154350);
}

TEST_F(LivePlayback, ABurstLargerThanTheFreeRoomLosesNothing) {
    // Three seconds at once into a ring of two, the sound card not yet
    // asking: what the ring cannot take waits, in order.
    while (next_ < 3 * 44100 * 2) EmitCounting();
    ASSERT_TRUE(pb.GeneratorRunning());
    EXPECT_EQ(pb.Ring().Fill(), pb.Ring().Size());
    EXPECT_EQ(pb.HeldSamples(), next_ - pb.Ring().Size());
    EXPECT_FALSE(pb.WriteHeld());
    // Long enough for a quarter of the ring to drain, never longer than the
    // stream thread may sleep.
    EXPECT_EQ(pb.RoomWaitMs(0), AudioPlayback::MaxWaitMs);

    // The sound card plays; further frames come behind the held ones.
    out->Pull(10);
    for (int i = 0; i < 20; ++i) EmitCounting();
    PlayAll();
    EXPECT_EQ(pb.HeldSamples(), 0);
    EXPECT_EQ(pb.RoomWaitMs(0), 0);

    const std::vector<int16_t>& played = out->Pulled();
    ASSERT_EQ(int64_t(played.size()), next_ / PcmRing::BlockSamples * PcmRing::BlockSamples);
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], int16_t(i % 30000)) << "sample " << i << " of " << next_;
    EXPECT_FALSE(pb.CatchingUp());
}

TEST_F(LivePlayback, TheStreamWaitsUntilTheRingHasRoomForWhatComes) {
    // 44.1 kHz stereo drains 88200 samples a second; at 128 kbit/s 4096
    // bytes decode to 22576 samples.
    const struct {
        int32_t held;    // samples beyond a full ring
        int pulled;      // blocks the sound card took since
        int32_t bytes;   // the stream's bytes still to decode
        int expectMs;
    } cases[] = {
        {2304, 0, 0, 27},       // one frame: 26.1 ms, rounded up
        {22050, 0, 0, 250},     // an eighth of a second
        {2304, 1, 0, 10},       // 256 samples still missing: the shortest wait
        {2304, 2, 0, 0},        // room for all of it already
        {2304, 2, 4096, 236},   // but not for what the next bytes bring
        {0, 0, 1024, 64},       // a full ring, nothing held
        {0, 3, 1024, 0},        // room for a block of bytes
        {88200, 0, 0, 500},     // a second: a quarter of the ring is enough, and
                                // the stream thread never sleeps longer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.held << " held, " << c.pulled << " blocks played, " << c.bytes
                                        << " bytes to come");
        pb.StopPlayback(1);
        dec.Emit(pb, 2, 44100, 128000, 176400);
        dec.Emit(pb, 2, 44100, 128000, c.held);
        ASSERT_EQ(pb.HeldSamples(), c.held);
        out->Pull(c.pulled);
        EXPECT_EQ(pb.RoomWaitMs(c.bytes), c.expectMs);
    }
    // Archive playback never waits.
    pb.SetLive(false);
    pb.StopPlayback(1);
    dec.Emit(pb, 2, 44100, 128000, 176400);
    EXPECT_EQ(pb.RoomWaitMs(4096), 0);
}

TEST_F(LivePlayback, EveryEmptyingOfTheRingDropsWhatIsHeld) {
    const std::pair<const char*, std::function<void(AudioPlayback&)>> resets[] = {
        {"ResetRing", [](AudioPlayback& p) { p.ResetRing(); }},
        {"StopPlayback", [](AudioPlayback& p) { p.StopPlayback(0); }},
        {"StopGenerator", [](AudioPlayback& p) { p.StopGenerator(); }},
        {"end of live", [](AudioPlayback& p) { p.SetLive(false); }},
    };
    for (const auto& [name, reset] : resets) {
        SCOPED_TRACE(name);
        pb.SetLive(true);
        ASSERT_TRUE(EmitUntilHeld([this] { EmitCounting(); }));
        reset(pb);
        EXPECT_EQ(pb.HeldSamples(), 0);
        EXPECT_TRUE(pb.WriteHeld());
        pb.StopPlayback(0);
    }
}

TEST_F(LivePlayback, CatchesUpOnlyWhenMoreThanASecondWaitsOutsideAFullRing) {
    // 128 kbit/s: a second is 16000 bytes.
    pb.NoteUndecoded(1 << 20);
    EXPECT_FALSE(pb.CatchingUp()) << "the ring takes what comes: nothing waits";
    ASSERT_TRUE(EmitUntilHeld([this] { EmitCounting(); }));
    pb.NoteUndecoded(16000);
    EXPECT_FALSE(pb.CatchingUp());
    pb.NoteUndecoded(16001);
    EXPECT_TRUE(pb.CatchingUp());

    // Without a known bit rate, once the connection holds 64 KiB.
    pb.StopPlayback(0);
    FakeDecoder unknown("ogg");
    ASSERT_TRUE(EmitUntilHeld([&] { unknown.Emit(pb, 2, 44100, 0, kFrame); }));
    pb.NoteUndecoded(AudioPlayback::CatchUpAfterBytes - 1);
    EXPECT_FALSE(pb.CatchingUp());
    pb.NoteUndecoded(AudioPlayback::CatchUpAfterBytes);
    EXPECT_TRUE(pb.CatchingUp());

    // Archive playback never catches up.
    pb.StopPlayback(0);
    pb.SetLive(false);
    for (int i = 0; i < 80; ++i) unknown.Emit(pb, 2, 44100, 128000, kFrame);
    pb.NoteUndecoded(1 << 20);
    EXPECT_FALSE(pb.CatchingUp());
}

TEST_F(LivePlayback, CatchingUpShortensTheSoundWithoutASplice) {
    FakeDecoder tone("mp3");
    // A full ring of the tone, a frame held, and a device far ahead.
    ASSERT_TRUE(EmitUntilHeld([&] { tone.EmitTone(pb, 2, 44100, 1152); }));
    pb.NoteUndecoded(1 << 20);
    ASSERT_TRUE(pb.CatchingUp());

    // 200 frames of 1152 played 1/256 shorter: 900 frames fewer.
    const int64_t before = int64_t(out->Pulled().size()) + pb.Ring().Fill() + pb.HeldSamples();
    for (int i = 0; i < 200; ++i) {
        tone.EmitTone(pb, 2, 44100, 1152);
        for (int n = 0; n < 10 && pb.HeldSamples() > 0; ++n) {
            out->Pull();
            pb.WriteHeld();
        }
    }
    const int64_t after = int64_t(out->Pulled().size()) + pb.Ring().Fill() + pb.HeldSamples();
    EXPECT_EQ(after - before, 2 * (200 * 1152 - 900));
    EXPECT_EQ(pb.HeldSamples(), 0);

    // Still catching up while the ring is above three quarters; then done.
    pb.NoteUndecoded(0);
    EXPECT_TRUE(pb.CatchingUp());
    while (pb.Ring().Fill() > pb.Ring().Size() / 4 * 3) ASSERT_EQ(out->Pull(), 1);
    pb.NoteUndecoded(0);
    EXPECT_FALSE(pb.CatchingUp());
    PlayAll();

    // The tone went on without a jump; only the first blocks hold the ring's
    // start-up (the tone begins there).
    const std::vector<int16_t>& played = out->Pulled();
    const size_t frames = played.size() / 2;
    const size_t skip = 1024;
    ASSERT_GT(frames, 44100u * 6);
    EXPECT_TRUE(FindSplices(played.data() + 2 * skip, frames - skip, 2, 0, 440.0, 44100).empty());
}

TEST(ShortenBlock, KeepsBothEndsAndDropsTheFramesAskedFor) {
    const struct {
        int32_t frames, channels, drop, kept;
    } cases[] = {
        {1152, 2, 4, 1148}, {1152, 1, 5, 1147}, {4096, 2, 16, 4080}, {1152, 2, 0, 1152}, {3, 2, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.channels << " ch, drop " << c.drop);
        // A rising ramp on the first channel, a falling one on the second.
        std::vector<int16_t> in(size_t(c.frames * c.channels));
        for (int32_t f = 0; f < c.frames; ++f)
            for (int32_t ch = 0; ch < c.channels; ++ch) in[size_t(f * c.channels + ch)] = int16_t(ch ? -3 * f : 3 * f);
        std::vector<int16_t> out(in.size(), 12345);
        ASSERT_EQ(ShortenBlock(in.data(), c.frames, c.channels, c.drop, out.data()), c.kept);
        const size_t lastOut = size_t(c.kept - 1) * size_t(c.channels);
        const size_t lastIn = size_t(c.frames - 1) * size_t(c.channels);
        for (int32_t ch = 0; ch < c.channels; ++ch) {
            EXPECT_EQ(out[size_t(ch)], in[size_t(ch)]);
            EXPECT_EQ(out[lastOut + size_t(ch)], in[lastIn + size_t(ch)]);
        }
        // Evenly stretched: every step of the ramp a little longer than 3.
        for (int32_t f = 1; f < c.kept; ++f) {
            const int step = out[size_t(f * c.channels)] - out[size_t((f - 1) * c.channels)];
            EXPECT_GE(step, 3) << "frame " << f;
            EXPECT_LE(step, 4) << "frame " << f;
        }
        if (c.channels == 2) {
            EXPECT_EQ(out[lastOut + 1], -out[lastOut]);
        }
    }
}

}  // namespace
}  // namespace ostrel
