/*
 * Tests PcmRing, which holds interleaved 16-bit samples between a decoder that writes and an
 * output side that takes blocks of stereo frames. The cases check how Resize sizes the ring from
 * the format, that writes and block reads keep sample order across the wrap, that a write that
 * does not fit is refused whole, that resets empty the ring, and that a marked end releases a
 * final short block padded with silence. Two threaded cases run a writer against a live reader and
 * check that no sample is lost and the counts stay sound.
 */
#include "audio/pcm_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

// Each sample holds its own position, so a lost, doubled or reordered sample shows as a wrong
// value; the int16_t cast wraps every 65536, and the readers compare through the same cast.
std::vector<int16_t> Counting(int32_t from, int32_t count) {
    std::vector<int16_t> v(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) v[size_t(i)] = int16_t(from + i);
    return v;
}

struct SizeCase {
    int32_t channels, rate, size, threshold;
};

TEST(PcmRing, SizeAndStartThresholdFollowTheFormat) {
    // Nonzero sizes are two seconds of samples, channels × rate × 2, e.g. 2 × 44100 × 2 = 176400;
    // for 44100 and 48000 stereo and 8000 mono the threshold is seven eighths of that, e.g. 176400
    // × 7 / 8 = 154350.
    const SizeCase cases[] = {
        {2, 44100, 176400, 154350},
        {2, 48000, 192000, 168000},
        {1, 22050, 44100, 38584},
        {1, 8000, 16000, 14000},
        // Layouts the ring cannot hold leave it unused.
        {6, 48000, 0, 0},
        {0, 44100, 0, 0},
        {2, 96000, 0, 0},
    };
    // One ring is resized through all the rows, so each Resize must also empty it, which the Fill
    // check confirms.
    PcmRing ring;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch " << c.rate << " Hz");
        ring.Resize(c.channels, c.rate);
        EXPECT_EQ(ring.Size(), c.size);
        EXPECT_EQ(ring.StartThreshold(), c.threshold);
        EXPECT_LE(ring.Size(), PcmRing::Capacity);
        EXPECT_EQ(ring.Fill(), 0);
    }
    // An unused ring takes nothing.
    const auto block = Counting(0, 100);
    // The last row left the ring at size 0, so any write is refused and nothing is stored.
    EXPECT_FALSE(ring.Write(block.data(), 100));
    EXPECT_EQ(ring.Fill(), 0);
}

TEST(PcmRing, WrapsAroundWithoutLosingOrder) {
    PcmRing ring;
    ring.Resize(1, 8000);  // 16000 samples
    auto first = Counting(0, 15000);
    ASSERT_TRUE(ring.Write(first.data(), 15000));

    // A mono block takes 1024 samples, but only while the ring holds 2048.
    int16_t block[PcmRing::BlockSamples];
    int32_t next = 0;
    for (int i = 0; i < 13; ++i) {
        // Each mono take moves 1024 samples; 13 takes consume 13312, and only the left slot is
        // checked here.
        ASSERT_TRUE(ring.TakeBlock(block));
        for (int f = 0; f < PcmRing::BlockFrames; ++f, ++next) ASSERT_EQ(block[2 * f], int16_t(next));
    }
    // 15000 − 13312 = 1688 remain, under the 2048 a mono take needs, so the next take fails.
    EXPECT_EQ(ring.Fill(), 15000 - 13 * 1024);
    EXPECT_FALSE(ring.TakeBlock(block));

    // This write crosses the end of the ring.
    auto second = Counting(15000, 2500);
    // Of 2500 samples written at position 15000, 1000 fill the end and 1500 wrap to the start,
    // giving write position 1500 and fill 1688 + 2500 = 4188.
    ASSERT_TRUE(ring.Write(second.data(), 2500));
    EXPECT_EQ(ring.WritePos(), 1500);
    EXPECT_EQ(ring.Fill(), 1688 + 2500);

    // And so does the third of these reads.
    for (int i = 0; i < 3; ++i) {
        // Reads start at 13312; the third covers 15360 to 16383 and crosses 16000. Mono samples
        // appear in both slots of each frame.
        ASSERT_TRUE(ring.TakeBlock(block));
        for (int f = 0; f < PcmRing::BlockFrames; ++f, ++next) {
            ASSERT_EQ(block[2 * f], int16_t(next)) << "frame " << f;
            ASSERT_EQ(block[2 * f + 1], int16_t(next));
        }
    }
    // 13312 + 3 × 1024 = 16384 wraps to 384, and 4188 − 3072 = 1116 remain, too few for a block; a
    // failed take leaves the fill as it was.
    EXPECT_EQ(ring.ReadPos(), 16 * 1024 - 16000);
    EXPECT_EQ(ring.Fill(), 1116);
    EXPECT_FALSE(ring.TakeBlock(block));
    EXPECT_EQ(ring.Fill(), 1116);
}

TEST(PcmRing, StereoWrapAcrossTheEnd) {
    PcmRing ring;
    ring.Resize(2, 8000);  // 32000 samples
    auto a = Counting(0, 31000);
    ASSERT_TRUE(ring.Write(a.data(), 31000));
    int16_t block[PcmRing::BlockSamples];
    // 15 stereo blocks of 2048 take 30720 of the 31000 samples and leave 280.
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(ring.TakeBlock(block));  // read pos 30720
    auto b = Counting(31000, 3000);
    // 1000 samples fill the end up to 32000 and 2000 wrap, so 3280 are held, enough for one block.
    ASSERT_TRUE(ring.Write(b.data(), 3000));
    ASSERT_TRUE(ring.TakeBlock(block));  // 30720..32767 wraps at 32000
    // Values continue without a gap across the wrap because the second write continued the count
    // at 31000.
    for (int i = 0; i < PcmRing::BlockSamples; ++i) ASSERT_EQ(block[i], int16_t(30720 + i));
}

TEST(PcmRing, ABlockThatDoesNotFitIsDroppedWhole) {
    PcmRing ring;
    ring.Resize(1, 8000);
    auto a = Counting(0, 15900);
    ASSERT_TRUE(ring.Write(a.data(), 15900));
    auto b = Counting(0, 101);
    // 15900 + 101 exceeds the 16000-sample size, so nothing of the block is written and both fill
    // and write position stay put.
    EXPECT_FALSE(ring.Write(b.data(), 101));
    EXPECT_EQ(ring.Fill(), 15900);
    EXPECT_EQ(ring.WritePos(), 15900);
    // Exactly 100 fills the ring: the write position wraps to 0 while the fill reads 16000, so a
    // full ring is told from an empty one by the count.
    EXPECT_TRUE(ring.Write(b.data(), 100));
    EXPECT_EQ(ring.Fill(), 16000);
    EXPECT_EQ(ring.WritePos(), 0);
    EXPECT_FALSE(ring.Write(nullptr, 1));
    EXPECT_FALSE(ring.Write(b.data(), -1));
}

TEST(PcmRing, ResetWithThresholdEmptiesAndRestartsPositions) {
    PcmRing ring;
    ring.Resize(2, 44100);
    auto a = Counting(0, 5000);
    ASSERT_TRUE(ring.Write(a.data(), 5000));
    int16_t block[PcmRing::BlockSamples];
    ASSERT_TRUE(ring.TakeBlock(block));
    // The size from the last Resize stays; only contents, positions and threshold change.
    ring.ResetWithThreshold(0);
    EXPECT_EQ(ring.Fill(), 0);
    EXPECT_EQ(ring.StartThreshold(), 0);
    EXPECT_EQ(ring.WritePos(), 0);
    EXPECT_EQ(ring.ReadPos(), 0);
    EXPECT_EQ(ring.Size(), 176400);
}

// The end of a recording: once marked, the rest of less than a block is
// given out too, the block filled up with silence.
struct EndCase {
    const char* name;
    int32_t channels, rate;
    int32_t first, more;  // written before the whole blocks are taken, and after
};

TEST(PcmRing, AMarkedEndGivesOutTheRestPaddedWithSilence) {
    // Stereo leaves a rest of 700 after two blocks; mono takes one 1024-sample block and keeps
    // 1500, under the 2048 it needs; across the end, 15 blocks leave 280 at 31000, and 1500 more
    // put 1000 before the wrap and 500 after, a rest of 1780.
    const EndCase cases[] = {
        {"stereo", 2, 44100, 2 * 2048 + 700, 0},
        // A mono block takes 1024 samples, but only while 2048 are there.
        {"mono", 1, 22050, 1024 + 1500, 0},
        {"stereo rest across the ring's end", 2, 8000, 31000, 1500},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        PcmRing ring;
        ring.Resize(c.channels, c.rate);
        std::vector<int16_t> given;  // the samples given out, as written
        int16_t block[PcmRing::BlockSamples];
        // Starting at -1 lets the check after a failed take prove TakeBlock set frames to 0.
        int32_t frames = -1;
        auto take = [&] {
            if (!ring.TakeBlock(block, nullptr, &frames)) return false;
            for (int32_t f = 0; f < frames; ++f) {
                given.push_back(block[2 * f]);
                if (c.channels == 2) given.push_back(block[2 * f + 1]);
            }
            return true;
        };
        // Values start at 1, so no written sample is 0 and the silence padding can be told apart
        // from data.
        const auto a = Counting(1, c.first);
        ASSERT_TRUE(ring.Write(a.data(), c.first));
        while (take()) ASSERT_EQ(frames, PcmRing::BlockFrames);
        if (c.more > 0) {
            const auto b = Counting(1 + c.first, c.more);
            ASSERT_TRUE(ring.Write(b.data(), c.more));
        }
        const int32_t rest = ring.Fill();
        ASSERT_GT(rest, 0);
        ASSERT_LT(rest, PcmRing::BlockSamples);
        EXPECT_FALSE(ring.TakeBlock(block, nullptr, &frames)) << "the rest waits while the end is not marked";
        EXPECT_EQ(frames, 0);

        // Once marked, takes go on until the fill reaches 0, and only the last block may be short.
        ring.MarkEnd();
        int32_t lastFrames = 0;
        while (take()) lastFrames = frames;
        EXPECT_EQ(ring.Fill(), 0);
        EXPECT_EQ(given, Counting(1, c.first + c.more));
        ASSERT_GT(lastFrames, 0);
        ASSERT_LT(lastFrames, PcmRing::BlockFrames);
        // Every slot after the last frame's two samples must hold silence.
        for (int32_t i = 2 * lastFrames; i < PcmRing::BlockSamples; ++i) ASSERT_EQ(block[i], 0) << "sample " << i;
        EXPECT_FALSE(ring.TakeBlock(block, nullptr, &frames));
        EXPECT_EQ(frames, 0);
    }
}

TEST(PcmRing, TheEndMarkLastsUntilTheNextWriteOrReset) {
    PcmRing ring;
    ring.Resize(2, 44100);
    const auto a = Counting(1, 700);
    ASSERT_TRUE(ring.Write(a.data(), 700));
    int16_t block[PcmRing::BlockSamples];

    ring.MarkEnd();
    ASSERT_TRUE(ring.EndMarked());
    // More samples: the stream goes on, and the rest waits for a whole block.
    ASSERT_TRUE(ring.Write(a.data(), 100));
    EXPECT_FALSE(ring.EndMarked());
    EXPECT_FALSE(ring.TakeBlock(block));
    EXPECT_EQ(ring.Fill(), 800);

    // Each of the three ways to reset must clear a mark set just before it.
    const std::function<void()> resets[] = {
        [&] { ring.Reset(); },
        [&] { ring.ResetWithThreshold(0); },
        [&] { ring.Resize(1, 22050); },
    };
    for (const auto& reset : resets) {
        ring.MarkEnd();
        reset();
        EXPECT_FALSE(ring.EndMarked());
    }
}

// The decoder side writes on one thread while the output thread takes blocks:
// every sample arrives once and in order.
TEST(PcmRingThreads, WriterAndReaderKeepTheSampleOrder) {
    PcmRing ring;
    ring.Resize(2, 48000);
    // 600000 is 292 whole blocks of 2048 (598016); the reader stops before the last 1984 samples,
    // which never make a whole block.
    constexpr int32_t total = 600000;
    std::atomic<bool> failed{false};

    std::thread reader([&] {
        int16_t block[PcmRing::BlockSamples];
        int32_t next = 0;
        while (next + PcmRing::BlockSamples <= total && !failed.load()) {
            if (!ring.TakeBlock(block)) {
                std::this_thread::yield();
                continue;
            }
            for (int i = 0; i < PcmRing::BlockSamples; ++i, ++next)
                if (block[i] != int16_t(next)) failed.store(true);
        }
    });

    // Chunk sizes cycle through mixed values so write boundaries fall at many offsets relative to
    // the 2048-sample blocks.
    const int32_t chunks[] = {2304, 1152, 4096, 2048, 576};
    int32_t written = 0;
    for (int k = 0; written < total && !failed.load(); ++k) {
        // The last chunk is cut so exactly total samples are written.
        const int32_t n = std::min(chunks[k % 5], total - written);
        auto data = Counting(written, n);
        while (!ring.Write(data.data(), n)) std::this_thread::yield();
        written += n;
    }
    reader.join();
    EXPECT_FALSE(failed.load());
}

// Resets and resizes of the main thread meet an output thread that keeps
// taking blocks: the fill count never goes wrong and no block reaches beyond
// the part of the ring in use.
TEST(PcmRingThreads, ResetsWhileTheReaderRunsKeepTheCountsSound) {
    PcmRing ring;
    ring.Resize(2, 48000);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::thread reader([&] {
        int16_t block[PcmRing::BlockSamples];
        while (!stop.load()) {
            if (ring.TakeBlock(block)) blocks.fetch_add(1);
            else std::this_thread::yield();
        }
    });

    auto data = Counting(0, 8192);
    for (int i = 0; i < 3000; ++i) {
        // Return values are ignored: once the ring is full, writes are refused until the reader
        // drains it.
        for (int k = 0; k < 3; ++k) ring.Write(data.data(), 8192);
        // Iterations with i % 3 == 0 reset, those with 1 resize to mono at 8000 Hz or stereo at
        // 48000 Hz by the parity of i, and those with 2 change nothing.
        if (i % 3 == 0) {
            ring.Reset();
            // The fill must read 0 right after the reset even though the reader keeps taking
            // blocks at the same time.
            ASSERT_EQ(ring.Fill(), 0);
        } else if (i % 3 == 1) {
            ring.Resize(i % 2 ? 1 : 2, i % 2 ? 8000 : 48000);
            ASSERT_EQ(ring.Fill(), 0);
        }
        const int32_t fill = ring.Fill();
        ASSERT_GE(fill, 0);
        ASSERT_LE(fill, ring.Size());
    }
    // The reader was there all along.
    const int64_t before = blocks.load();
    // One more write lets the loop below wait until the reader takes a block, showing no reset or
    // resize left it stuck.
    ring.Write(data.data(), 4096);
    while (blocks.load() == before) std::this_thread::yield();
    stop.store(true);
    reader.join();
}

}  // namespace
}  // namespace ostrel
