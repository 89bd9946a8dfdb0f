// Damaged, cut and random input: the decoders report errors where they can,
// pick the audio up again after the damage, and never crash.
#include <gtest/gtest.h>

#include <random>

#include "decoders_test_support.h"

using namespace decoders_test;

namespace {

struct BrokenCase {
    const char* File;
    Codec Kind;
    bool ReportsError;  // some Decode call must return a negative value
    double MinSeconds, MaxSeconds;
};

void PrintTo(const BrokenCase& c, std::ostream* os)
{
    *os << c.File;
}

const BrokenCase BrokenCases[] = {
    // 2000 random bytes over 48,900 (MPEG frames decode whatever they hold;
    // the decoder never fails).
    {"damaged-l440-r660-44100-stereo-cbr128.mp3", Codec::Mp3, false, 2.6, 3.1},
    {"truncated-l440-r660-44100-stereo-cbr128.mp3", Codec::Mp3, false, 1.75, 1.9},
    {"damaged-l440-r660-44100-stereo-128k.aac", Codec::Aac, true, 2.5, 3.0},
    {"truncated-l440-r660-44100-stereo-128k.aac", Codec::Aac, false, 1.75, 1.9},
    // The damaged page is dropped whole (its check fails).
    {"damaged-l440-r660-44100-stereo-q3.ogg", Codec::Ogg, false, 1.5, 2.9},
    {"truncated-l440-r660-44100-stereo-q3.ogg", Codec::Ogg, false, 1.2, 1.35},
};

class BrokenRecording : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenRecording, RecoversAndKeepsWhatIsWhole)
{
    const BrokenCase& c = GetParam();
    const std::vector<uint8_t> file = ReadFixture(c.File);
    ASSERT_FALSE(file.empty());
    Feeder f(c.Kind);
    f.FeedInSlices(file, 1024);
    bool error = false;
    for (int32_t r : f.Results)
        error |= r < 0;
    if (c.Kind == Codec::Mp3) {
        for (int32_t r : f.Results)
            EXPECT_EQ(r, 0);
    }
    if (c.ReportsError) {
        EXPECT_TRUE(error);
    }
    EXPECT_EQ(f.Channels(), 2);
    EXPECT_GE(f.Seconds(), c.MinSeconds);
    EXPECT_LE(f.Seconds(), c.MaxSeconds);
    // The tones are right in the last half second, after any damage.
    const double start = f.Seconds() - 0.6;
    EXPECT_GT(ToneShare(f.Pcm, 2, 0, f.SampleRate(), 440, start, 0.5), 0.8);
    EXPECT_GT(ToneShare(f.Pcm, 2, 1, f.SampleRate(), 660, start, 0.5), 0.8);

    // Any slicing gives the same.
    Feeder sliced(c.Kind);
    sliced.FeedInRandomSlices(file, 11, 700);
    EXPECT_EQ(sliced.Pcm, f.Pcm);
}

INSTANTIATE_TEST_SUITE_P(Recordings, BrokenRecording, testing::ValuesIn(BrokenCases),
                         [](const testing::TestParamInfo<BrokenCase>& info) {
                             std::string name = info.param.File;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// Random bytes, a quarter of them 0xFF and many more with a sync-like high
// nibble, so that header parsing is reached often.
std::vector<uint8_t> SyncHeavyNoise(uint32_t seed, size_t size)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) {
        const uint32_t r = random();
        switch (r % 4) {
        case 0: b = 0xFF; break;
        case 1: b = static_cast<uint8_t>(0xE0 | ((r >> 8) & 0x1F)); break;
        default: b = static_cast<uint8_t>(r >> 8); break;
        }
    }
    return bytes;
}

TEST(DecoderRobustness, GarbageNeverCrashes)
{
    for (Codec codec : {Codec::Mp3, Codec::Aac, Codec::Ogg}) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            Feeder f(codec);
            f.FeedInRandomSlices(SyncHeavyNoise(seed, 300000), seed, 5000);
            std::mt19937 random(seed);
            std::vector<uint8_t> plain(100000);
            for (uint8_t& b : plain)
                b = static_cast<uint8_t>(random());
            f.FeedInRandomSlices(plain, seed + 10, 5000);
            for (int32_t r : f.Results) {
                if (codec == Codec::Mp3)
                    EXPECT_EQ(r, 0);
                else
                    EXPECT_LE(r, 0);
            }
            for (const HookCall& call : f.Calls) {
                EXPECT_GE(call.Format.Channels, 1);
                EXPECT_LE(call.Format.Channels, 2);
                EXPECT_LE(call.Count, 4096);
            }
        }
    }
}

// Every clean recording with bytes changed here and there.
TEST(DecoderRobustness, FlippedBytesNeverCrash)
{
    const struct {
        const char* File;
        Codec Kind;
    } files[] = {
        {"tone-l440-r660-44100-stereo-vbr.mp3", Codec::Mp3},
        {"tone-m440-8000-mono-cbr8.mp3", Codec::Mp3},
        {"tone-l440-r660-44100-stereo-layer2-192.mp2", Codec::Mp3},
        {"tone-m440-44100-mono-64k.aac", Codec::Aac},
        {"surround51-l440-r660-48000-6ch-256k.aac", Codec::Aac},
        {"chained-l440-r660-44100-stereo-then-m550-22050-mono.ogg", Codec::Ogg},
        {"surround51-l440-r660-48000-6ch-q3.ogg", Codec::Ogg},
        {"bigcomment-l440-r660-44100-stereo-q3.ogg", Codec::Ogg},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.File);
        const std::vector<uint8_t> clean = ReadFixture(file.File);
        for (uint32_t seed : {5u, 6u}) {
            std::vector<uint8_t> bytes = clean;
            std::mt19937 random(seed);
            for (size_t i = random() % 300; i < bytes.size(); i += 1 + random() % 600)
                bytes[i] = static_cast<uint8_t>(random());
            Feeder f(file.Kind);
            f.FeedInRandomSlices(bytes, seed, 4096);
            for (const HookCall& call : f.Calls) {
                EXPECT_GE(call.Format.Channels, 1);
                EXPECT_LE(call.Format.Channels, 2);
                EXPECT_LE(call.Count, 4096);
            }
        }
    }
}

}  // namespace
