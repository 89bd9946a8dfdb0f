// T_aac_decoder: whole ADTS frames, all of them per call, resets and a change
// of stream.
#include <gtest/gtest.h>

#include "audio/aac_decoder.h"
#include "decoders_test_support.h"

using namespace decoders_test;

namespace {

const char* const Stereo = "tone-l440-r660-44100-stereo-128k.aac";

// Offsets where the ADTS frames of a clean recording start.
std::vector<size_t> FrameStarts(const std::vector<uint8_t>& file)
{
    std::vector<size_t> starts;
    size_t pos = 0;
    while (pos + 7 <= file.size() && file[pos] == 0xFF && (file[pos + 1] & 0xF6) == 0xF0) {
        starts.push_back(pos);
        pos += ((file[pos + 3] & 3u) << 11) | (file[pos + 4] << 3u) | (file[pos + 5] >> 5u);
    }
    return starts;
}

TEST(AacDecoder, DecodesEveryCompleteFrameItHolds)
{
    const std::vector<uint8_t> file = ReadFixture(Stereo);
    const std::vector<size_t> starts = FrameStarts(file);
    ASSERT_GT(starts.size(), 20u);

    Feeder f(Codec::Aac);
    // Five frames and half of the sixth in one call: five frames are complete
    // (the library keeps the very first one's output back).
    const size_t cut = (starts[5] + starts[6]) / 2;
    EXPECT_EQ(f.Decode(file.data(), static_cast<int32_t>(cut)), 0);
    EXPECT_EQ(f.Calls.size(), 4u);
    // Nothing new: nothing reported.
    EXPECT_EQ(f.Decode(file.data(), 0), 0);
    EXPECT_EQ(f.Calls.size(), 4u);
    // The rest of the sixth frame and three more, in one call.
    EXPECT_EQ(f.Decode(file.data() + cut, static_cast<int32_t>(starts[9] - cut)), 0);
    EXPECT_EQ(f.Calls.size(), 8u);
    for (const HookCall& call : f.Calls)
        EXPECT_EQ(call.Count, 2048);
}

TEST(AacDecoder, ResetDropsBufferedInputAndStartsAgain)
{
    const std::vector<uint8_t> file = ReadFixture(Stereo);
    Feeder f(Codec::Aac);
    f.Decode(file.data(), 10001);
    const size_t before = f.Calls.size();
    ASSERT_GT(before, 10u);
    f.Reset();
    // Going on anywhere, as after a seek.
    f.FeedInSlices(std::vector<uint8_t>(file.begin() + 30000, file.end()), 2048);
    for (int32_t r : f.Results)
        EXPECT_EQ(r, 0);
    const size_t after = f.Calls.size() - before;
    EXPECT_NEAR(after * 1024.0 / 44100, (file.size() - 30000) * 3.0 / file.size(), 0.15);
    std::vector<int16_t> tail(f.Pcm.begin() + static_cast<long>(before * 2048), f.Pcm.end());
    EXPECT_GT(ToneShare(tail, 2, 0, 44100, 440, 0.2, 0.5), 0.8);
    EXPECT_GT(ToneShare(tail, 2, 1, 44100, 660, 0.2, 0.5), 0.8);
}

// A stereo stream followed by a mono one at another rate: the decoder opens
// the library again for the new stream and reports the new format.
TEST(AacDecoder, FollowsAChangeOfStream)
{
    std::vector<uint8_t> both = ReadFixture(Stereo);
    const std::vector<uint8_t> second = ReadFixture("tone-m440-22050-mono-32k.aac");
    both.insert(both.end(), second.begin(), second.end());
    Feeder f(Codec::Aac);
    f.FeedInRandomSlices(both, 3, 4096);
    for (int32_t r : f.Results)
        EXPECT_EQ(r, 0);

    size_t switchAt = 0;
    while (switchAt < f.Calls.size() && f.Calls[switchAt].Format.Channels == 2)
        ++switchAt;
    ASSERT_LT(switchAt, f.Calls.size());
    EXPECT_EQ(f.Calls[switchAt].Format.Changed, 1);
    EXPECT_EQ(f.Calls[switchAt].Format.Channels, 1);
    std::vector<int16_t> tail;
    for (size_t i = switchAt; i < f.Calls.size(); ++i)
        EXPECT_EQ(f.Calls[i].Format.Channels, 1);
    const size_t stereoSamples = switchAt * 2048;
    tail.assign(f.Pcm.begin() + static_cast<long>(stereoSamples), f.Pcm.end());
    EXPECT_NEAR(static_cast<double>(tail.size()) / f.SampleRate(), 3.0, 0.1);
    EXPECT_GT(ToneShare(tail, 1, 0, f.SampleRate(), 440, 0.5, 1.0), 0.8);
}

}  // namespace
