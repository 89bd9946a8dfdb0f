// Every decoder fed every clean recording: the same samples whatever the
// slicing, the right format, and the right tone on each channel.
#include <gtest/gtest.h>

#include "decoders_test_support.h"

using namespace decoders_test;

namespace {

// One recording and what decoding it must give; Channels and SampleRate are what the hook
// receives, so the six-channel surround files expect two channels.
struct FixtureCase {
    const char* File;
    Codec Kind;
    int32_t Channels;
    int32_t SampleRate;
    double LeftHz;   // tone of the left (or only) channel
    double RightHz;  // 0 for mono
    // AAC rows use wide bounds here because FormatAndTones checks their bit rate separately
    // against the file's average.
    int32_t MinBitrate, MaxBitrate;  // every reported bit rate lies within
    double MinSeconds, MaxSeconds;
};

// GoogleTest prints a parameter with this overload in failure messages, so a failing case shows
// its file name rather than the struct's raw bytes.
void PrintTo(const FixtureCase& c, std::ostream* os)
{
    *os << c.File;
}

const FixtureCase Cases[] = {
    {"tone-l440-r660-44100-stereo-cbr128.mp3", Codec::Mp3, 2, 44100, 440, 660, 127000, 129000, 2.95, 3.1},
    {"tone-l440-r660-44100-stereo-vbr.mp3", Codec::Mp3, 2, 44100, 440, 660, 30000, 330000, 2.95, 3.1},
    {"tone-m440-44100-mono-cbr64.mp3", Codec::Mp3, 1, 44100, 440, 0, 63000, 65000, 2.95, 3.1},
    {"tone-l440-r660-22050-stereo-cbr64.mp3", Codec::Mp3, 2, 22050, 440, 660, 63000, 65000, 2.95, 3.1},
    {"tone-m440-24000-mono-cbr32.mp3", Codec::Mp3, 1, 24000, 440, 0, 31500, 32500, 2.95, 3.1},
    {"tone-l440-r660-16000-stereo-cbr32.mp3", Codec::Mp3, 2, 16000, 440, 660, 31500, 32500, 2.95, 3.15},
    {"tone-m440-8000-mono-cbr8.mp3", Codec::Mp3, 1, 8000, 440, 0, 7900, 8100, 2.95, 3.2},
    {"tone-l440-r660-11025-stereo-cbr32.mp3", Codec::Mp3, 2, 11025, 440, 660, 31500, 32500, 2.95, 3.2},
    {"tone-m440-12000-mono-cbr16.mp3", Codec::Mp3, 1, 12000, 440, 0, 15800, 16200, 2.95, 3.2},
    {"tone-l440-r660-44100-stereo-layer2-192.mp2", Codec::Mp3, 2, 44100, 440, 660, 191000, 193000, 2.95, 3.1},
    {"tone-l440-r660-44100-stereo-128k.aac", Codec::Aac, 2, 44100, 440, 660, 1000, 400000, 2.9, 3.1},
    {"tone-m440-44100-mono-64k.aac", Codec::Aac, 1, 44100, 440, 0, 1000, 200000, 2.9, 3.1},
    // Plain AAC at 24 kHz and below plays at its own rate.
    {"tone-m440-22050-mono-32k.aac", Codec::Aac, 1, 22050, 440, 0, 1000, 100000, 2.9, 3.1},
    {"tone-l440-r660-22050-stereo-64k.aac", Codec::Aac, 2, 22050, 440, 660, 1000, 200000, 2.9, 3.1},
    {"tone-m440-24000-mono-32k.aac", Codec::Aac, 1, 24000, 440, 0, 1000, 100000, 2.9, 3.1},
    {"surround51-l440-r660-48000-6ch-256k.aac", Codec::Aac, 2, 48000, 440, 660, 1000, 800000, 2.9, 3.1},
    {"tone-l440-r660-44100-stereo-q3.ogg", Codec::Ogg, 2, 44100, 440, 660, 100000, 120000, 2.99, 3.01},
    {"tone-m440-22050-mono-q3.ogg", Codec::Ogg, 1, 22050, 440, 0, 35000, 70000, 2.99, 3.01},
    {"bigcomment-l440-r660-44100-stereo-q3.ogg", Codec::Ogg, 2, 44100, 440, 660, 100000, 120000, 2.99, 3.01},
    {"surround51-l440-r660-48000-6ch-q3.ogg", Codec::Ogg, 2, 48000, 440, 660, 100000, 400000, 2.99, 3.01},
};

// Each entry of Cases runs both tests below as its own instance.
class DecoderFixture : public testing::TestWithParam<FixtureCase> {};

TEST_P(DecoderFixture, SameSamplesWhateverTheSlicing)
{
    const FixtureCase& c = GetParam();
    const std::vector<uint8_t> file = ReadFixture(c.File);
    ASSERT_FALSE(file.empty());

    // Decoding the whole file in one call is the reference the other slicings must match sample
    // for sample.
    Feeder whole(c.Kind);
    whole.FeedInOnePiece(file);
    ASSERT_FALSE(whole.Pcm.empty());

    Feeder blocks(c.Kind);
    blocks.FeedInSlices(file, 4096);  // the callers' largest block
    EXPECT_EQ(blocks.Pcm, whole.Pcm);

    // Two random slicings, one bounded by 64 and one by 3000, so frames and pages are split across
    // calls at varying points.
    for (uint32_t seed : {1u, 2u}) {
        Feeder sliced(c.Kind);
        sliced.FeedInRandomSlices(file, seed, seed == 1 ? 64 : 3000);
        EXPECT_EQ(sliced.Pcm, whole.Pcm) << "seed " << seed;
        // Asserted rather than expected, since the loop below indexes sliced.Calls by whole's
        // indices and would read past the end if the counts differed.
        ASSERT_EQ(sliced.Calls.size(), whole.Calls.size());
        for (size_t i = 0; i < whole.Calls.size(); ++i) {
            EXPECT_EQ(sliced.Calls[i].Format.Bitrate, whole.Calls[i].Format.Bitrate) << i;
            EXPECT_EQ(sliced.Calls[i].Format.Changed, whole.Calls[i].Format.Changed) << i;
        }
    }
}

TEST_P(DecoderFixture, FormatAndTones)
{
    const FixtureCase& c = GetParam();
    Feeder f(c.Kind);
    f.FeedInSlices(ReadFixture(c.File), 1024);
    ASSERT_FALSE(f.Calls.empty());

    // Decoders tag the format with a short codec name; this maps the case's Codec to the name each
    // call must carry.
    const char* tag = c.Kind == Codec::Mp3 ? "mp3" : c.Kind == Codec::Aac ? "aac" : "ogg";
    // The first call must announce the format even though nothing came before it.
    EXPECT_EQ(f.Calls.front().Format.Changed, 1);
    for (const HookCall& call : f.Calls) {
        EXPECT_STREQ(call.Format.Codec, tag);
        EXPECT_EQ(call.Format.Channels, c.Channels);
        EXPECT_EQ(call.Format.SampleRate, c.SampleRate);
        EXPECT_GE(call.Format.Bitrate, c.MinBitrate);
        EXPECT_LE(call.Format.Bitrate, c.MaxBitrate);
        EXPECT_GT(call.Count, 0);
        EXPECT_LE(call.Count, 4096);
        // Every call hands over whole frames: a stereo call with an odd count would split a frame.
        EXPECT_EQ(call.Count % c.Channels, 0);
    }
    // AAC reports the stream's rate in whole kbit/s; on average it is the
    // encoder's.
    if (c.Kind == Codec::Aac) {
        for (const HookCall& call : f.Calls)
            EXPECT_EQ(call.Format.Bitrate % 1000, 0);
        double sum = 0;
        for (const HookCall& call : f.Calls)
            sum += call.Format.Bitrate;
        const double average = sum / static_cast<double>(f.Calls.size());
        // Nominal rate is the file's size over its decoded length; for example, 48000 bytes over
        // 3.0 s gives 128000 bit/s, and the mean of the reported figures must fall within 12800 of
        // it.
        const double nominal = static_cast<double>(ReadFixture(c.File).size()) * 8 / f.Seconds();
        EXPECT_NEAR(average, nominal, nominal * 0.1);
    }
    EXPECT_GE(f.Seconds(), c.MinSeconds);
    EXPECT_LE(f.Seconds(), c.MaxSeconds);

    EXPECT_GT(ToneShare(f.Pcm, c.Channels, 0, c.SampleRate, c.LeftHz, 0.5, 1.0), 0.8);
    // Mono cases have RightHz 0, so the right-channel checks run only for stereo output.
    if (c.Channels == 2) {
        EXPECT_GT(ToneShare(f.Pcm, 2, 1, c.SampleRate, c.RightHz, 0.5, 1.0), 0.8);
        // Each tone stays on its own side.
        EXPECT_LT(ToneShare(f.Pcm, 2, 0, c.SampleRate, c.RightHz, 0.5, 1.0), 0.05);
        EXPECT_LT(ToneShare(f.Pcm, 2, 1, c.SampleRate, c.LeftHz, 0.5, 1.0), 0.05);
    }
}

// GoogleTest accepts only letters, digits and underscores in parameter names, so every other
// character becomes an underscore: "tone-m440-8000-mono-cbr8.mp3" becomes
// "tone_m440_8000_mono_cbr8_mp3"; names stay distinct because the file names differ.
std::string CaseName(const testing::TestParamInfo<FixtureCase>& info)
{
    std::string name = info.param.File;
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Recordings, DecoderFixture, testing::ValuesIn(Cases), CaseName);

}  // namespace
