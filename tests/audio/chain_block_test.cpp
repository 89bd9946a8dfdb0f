// The chain's block production on its own: silence rules, mono, pause, the
// amplifier and the meter's 500 ms delay.
#include "audio/audio_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ostrel {
namespace {

class ChainBlock : public testing::Test {
protected:
    void Write(int32_t count, int16_t value) {
        std::vector<int16_t> v(size_t(count), value);
        ASSERT_TRUE(ring.Write(v.data(), count));
    }
    void WriteCounting(int32_t count, int32_t from = 1) {
        std::vector<int16_t> v(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) v[size_t(i)] = int16_t(from + i);
        ASSERT_TRUE(ring.Write(v.data(), count));
    }
    bool IsSilent() const {
        return std::all_of(out, out + kBlockSamples, [](int16_t s) { return s == 0; });
    }
    void Produce(int n = 1) {
        for (int i = 0; i < n; ++i) chain.ProduceBlock(out);
    }

    PcmRing ring;
    std::atomic<bool> paused{false};
    AudioChain chain{ring, paused};
    int16_t out[kBlockSamples] = {};
};

TEST_F(ChainBlock, SilenceWhileTheRingHoldsLessThanABlock) {
    ring.Resize(2, 44100);
    WriteCounting(2047);
    std::fill(out, out + kBlockSamples, int16_t(7));
    Produce();
    EXPECT_TRUE(IsSilent());
    EXPECT_EQ(ring.Fill(), 2047);

    WriteCounting(1, 2048);
    Produce();
    EXPECT_EQ(ring.Fill(), 0);
    for (int i = 0; i < kBlockSamples; ++i) ASSERT_EQ(out[i], int16_t(i + 1));
}

TEST_F(ChainBlock, MonoSamplesArePlayedOnBothChannels) {
    ring.Resize(1, 22050);
    WriteCounting(3000);
    Produce();
    for (int f = 0; f < kBlockFrames; ++f) {
        ASSERT_EQ(out[2 * f], int16_t(f + 1));
        ASSERT_EQ(out[2 * f + 1], int16_t(f + 1));
    }
    EXPECT_EQ(ring.Fill(), 3000 - 1024);
}

TEST_F(ChainBlock, PauseGivesSilenceAndKeepsTheRing) {
    ring.Resize(2, 44100);
    WriteCounting(5000);
    chain.SetFillIndicator(1234);
    paused = true;
    Produce(3);
    EXPECT_TRUE(IsSilent());
    EXPECT_EQ(ring.Fill(), 5000);
    EXPECT_EQ(chain.FillIndicator(), 1234);

    paused = false;
    Produce();
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(ring.Fill(), 5000 - 2048);
    EXPECT_EQ(chain.FillIndicator(), (1234 + 2952) / 2);
}

TEST_F(ChainBlock, FillIndicatorMovesHalfwayAlsoWhenTheRingRunsDry) {
    ring.Resize(2, 44100);
    WriteCounting(1000);
    chain.SetFillIndicator(3000);
    Produce();
    EXPECT_EQ(chain.FillIndicator(), 2000);
    EXPECT_EQ(ring.Fill(), 1000);
}

struct GainCase {
    int volume;
    int16_t in;
    int16_t expected;
};

TEST_F(ChainBlock, AmplifierScalesByVolumeOver31AfterTheMeter) {
    const GainCase cases[] = {
        {31, 31000, 31000}, {31, -32768, -32768}, {19, 31000, 19000}, {19, -31000, -19000},
        {0, 31000, 0},      {1, 31, 1},           {1, 15, 0},          {16, 1000, 516},
    };
    ring.Resize(2, 8000);
    chain.Configure(8000);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " sample " << c.in);
        chain.SetVolume(c.volume);
        EXPECT_DOUBLE_EQ(chain.Coefficient(), c.volume / 31.0);
        Write(kBlockSamples, c.in);
        Produce();
        EXPECT_EQ(out[0], c.expected);
        EXPECT_EQ(out[kBlockSamples - 1], c.expected);
    }

    // Volume 0 silences the output but not the meter, which sits before it.
    chain.SetVolume(0);
    Write(6 * kBlockSamples, 20000);
    Produce(6);  // 500 ms at 8000 Hz is 3.9 blocks
    EXPECT_TRUE(IsSilent());
    EXPECT_GT(chain.MeterLevel(0), 90);
}

struct DelayCase {
    int32_t rate;
    int silentBlocks;  // blocks after which the meter still shows nothing
};

TEST_F(ChainBlock, MeterSeesTheSignalHalfASecondLate) {
    // 500 ms at 8000 Hz = 4000 frames: block 4 (frames 3072..4095) is the
    // first to carry delayed signal; at 44100 Hz 22050 frames: block 22.
    const DelayCase cases[] = {{8000, 3}, {44100, 21}, {48000, 23}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz");
        ring.Resize(2, c.rate);
        chain.Configure(c.rate);
        chain.ResetLevels();
        Write((c.silentBlocks + 2) * kBlockSamples, 16384);
        Produce(c.silentBlocks);
        EXPECT_EQ(chain.MeterLevel(0), 0);
        EXPECT_EQ(chain.MeterLevel(1), 0);
        Produce();
        // -6 dBFS on a 60 dB scale.
        EXPECT_EQ(chain.MeterLevel(0), 90);
        EXPECT_EQ(chain.MeterLevel(1), 90);
    }
}

TEST_F(ChainBlock, MeterShowsEachChannelOnItsOwnPin) {
    ring.Resize(2, 8000);
    chain.Configure(8000);
    std::vector<int16_t> v(6 * kBlockSamples);
    for (size_t i = 0; i < v.size(); i += 2) {
        v[i] = 32767;  // left full scale
        v[i + 1] = 33;  // right about -60 dB
    }
    ASSERT_TRUE(ring.Write(v.data(), int32_t(v.size())));
    Produce(5);
    EXPECT_EQ(chain.MeterLevel(0), 100);
    EXPECT_LE(chain.MeterLevel(1), 1);
}

TEST_F(ChainBlock, FlushedDelayLineForgetsWhatItHeld) {
    ring.Resize(2, 8000);
    chain.Configure(8000);
    Write(3 * kBlockSamples, 30000);
    Produce(3);  // loud samples queued in the delay line
    chain.FlushDelay();
    chain.ResetLevels();
    Produce(3);  // ring dry: silence goes in, the flushed line gives silence out
    EXPECT_EQ(chain.MeterLevel(0), 0);
}

TEST_F(ChainBlock, MeterFallsBackAfterTheSignalEnds) {
    ring.Resize(2, 8000);
    chain.Configure(8000);
    Write(4 * kBlockSamples, 32767);
    Produce(8);
    const int peak = chain.MeterLevel(0);
    EXPECT_EQ(peak, 100);
    Produce(16);  // about two seconds of silence through the meter
    EXPECT_LT(chain.MeterLevel(0), peak - 20);
}

}  // namespace
}  // namespace ostrel
