// T_ogg_vorbis: sample conversion, headers spread over pages, chained
// streams, streams joined in the middle.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/ogg_vorbis.h"
#include "decoders_test_support.h"

using namespace decoders_test;

namespace {

const char* const Plain = "tone-l440-r660-44100-stereo-q3.ogg";
const char* const Chained = "chained-l440-r660-44100-stereo-then-m550-22050-mono.ogg";

// Offset of the second beginning-of-stream page of a chained file.
size_t SecondLinkStart(const std::vector<uint8_t>& file)
{
    for (size_t i = 1; i + 6 <= file.size(); ++i) {
        if (file[i] == 'O' && file[i + 1] == 'g' && file[i + 2] == 'g' && file[i + 3] == 'S' && (file[i + 5] & 2))
            return i;
    }
    return 0;
}

TEST(OggVorbis, SampleConversion)
{
    const struct {
        float In;
        int16_t Out;
    } cases[] = {
        {1.0f, 32767}, {-1.0f, -32767}, {1.5f, 32767}, {-1.5f, -32768}, {0.0f, 0},
        {0.5f, 16384},  // floor(16383.5 + 0.5)
        {-0.5f, -16383},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 32767},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VorbisSampleToPcm(c.In), c.Out) << c.In;
}

TEST(OggVorbis, ZeroBytesDoNothing)
{
    T_ogg_vorbis decoder;
    int calls = 0;
    decoder.OnPcmData = [&](const int16_t*, int32_t, StreamFormat*) { ++calls; };
    const uint8_t none = 0;
    EXPECT_EQ(decoder.Decode(&none, 0), 0);
    EXPECT_EQ(calls, 0);
}

// The setup header starts on the third page, after a comment that fills a
// whole page: the same audio comes out as from the plain file, and no call
// fails on the way.
TEST(OggVorbis, SetupHeaderOnALaterPage)
{
    Feeder plain(Codec::Ogg);
    plain.FeedInOnePiece(ReadFixture(Plain));
    Feeder big(Codec::Ogg);
    big.FeedInSlices(ReadFixture("bigcomment-l440-r660-44100-stereo-q3.ogg"), 4096);
    EXPECT_EQ(big.Pcm, plain.Pcm);
    ASSERT_GT(big.Results.size(), 20u);
    for (size_t i = 0; i + 1 < big.Results.size(); ++i)
        EXPECT_EQ(big.Results[i], 0) << "call " << i;
    EXPECT_EQ(big.Results.back(), -1);  // ends on the end-of-stream page
}

TEST(OggVorbis, ChainedStreamPlaysOn)
{
    const std::vector<uint8_t> file = ReadFixture(Chained);
    const size_t second = SecondLinkStart(file);
    ASSERT_GT(second, 0u);

    Feeder f(Codec::Ogg);
    // The call that ends on the first stream's last page reports its end.
    f.Decode(file.data(), static_cast<int32_t>(second));
    EXPECT_EQ(f.Results.back(), -1);
    const size_t firstCalls = f.Calls.size();
    const size_t firstSamples = f.Pcm.size();
    EXPECT_EQ(firstSamples, 2u * 3 * 44100);

    f.FeedInSlices(std::vector<uint8_t>(file.begin() + static_cast<long>(second), file.end()), 1000);
    ASSERT_GT(f.Calls.size(), firstCalls);
    const HookCall& next = f.Calls[firstCalls];
    EXPECT_EQ(next.Format.Changed, 1);
    EXPECT_EQ(next.Format.Channels, 1);
    EXPECT_EQ(next.Format.SampleRate, 22050);
    std::vector<int16_t> tail(f.Pcm.begin() + static_cast<long>(firstSamples), f.Pcm.end());
    EXPECT_EQ(tail.size(), 2u * 22050);
    EXPECT_GT(ToneShare(tail, 1, 0, 22050, 550, 0.5, 1.0), 0.8);

    // In one piece: the same samples.
    Feeder whole(Codec::Ogg);
    whole.FeedInOnePiece(file);
    EXPECT_EQ(whole.Pcm, f.Pcm);
}

// Joined in the middle: nothing to decode until a stream starts, each page
// tried as a first page without keeping anything from the try before; a
// stream that starts afterwards plays.
TEST(OggVorbis, JoinedInTheMiddleThenANewStream)
{
    const std::vector<uint8_t> file = ReadFixture(Plain);
    Feeder f(Codec::Ogg);
    f.FeedInSlices(std::vector<uint8_t>(file.begin() + 5001, file.end()), 1024);
    EXPECT_TRUE(f.Calls.empty());
    for (int32_t r : f.Results)
        EXPECT_LT(r, 0);

    f.FeedInSlices(ReadFixture("tone-m440-22050-mono-q3.ogg"), 1024);
    ASSERT_FALSE(f.Calls.empty());
    EXPECT_EQ(f.Channels(), 1);
    EXPECT_EQ(f.Pcm.size(), 3u * 22050);
}

TEST(OggVorbis, SixChannelsComeOutAsStereo)
{
    T_ogg_vorbis decoder;
    std::vector<int16_t> pcm;
    int32_t largest = 0;
    decoder.OnPcmData = [&](const int16_t* s, int32_t count, StreamFormat* format) {
        EXPECT_EQ(format->Channels, 2);
        largest = std::max(largest, count);
        pcm.insert(pcm.end(), s, s + count);
    };
    const std::vector<uint8_t> file = ReadFixture("surround51-l440-r660-48000-6ch-q3.ogg");
    decoder.Decode(file.data(), static_cast<int32_t>(file.size()));
    EXPECT_EQ(decoder.MaxFrames, 2048);
    EXPECT_LE(largest, 4096);
    EXPECT_EQ(pcm.size(), 2u * 3 * 48000);
}

}  // namespace
