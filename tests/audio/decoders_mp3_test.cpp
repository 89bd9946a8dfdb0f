// T_mp3_decoder: bit rates per frame, format changes, resets and streams
// joined in the middle.
#include <gtest/gtest.h>

#include "audio/mp3_decoder.h"
#include "decoders_test_support.h"

using namespace decoders_test;

namespace {

const char* const Cbr128 = "tone-l440-r660-44100-stereo-cbr128.mp3";

// Lengths of the audio frames of a recording, in order (tag frames left out).
std::vector<int32_t> AudioFrameLengths(const std::vector<uint8_t>& file)
{
    std::vector<int32_t> lengths;
    size_t pos = 0;
    while (pos + MpegFrameInfoBytes <= file.size()) {
        Mp3FrameInfo info;
        if (!T_mp3_decoder::ParseFrameInfo(file.data() + pos, static_cast<int32_t>(file.size() - pos), &info))
            break;
        const int32_t length = MpegFrameBytes(info);
        const bool tag = std::string(reinterpret_cast<const char*>(file.data() + pos + 36), 4) == "Info" ||
                         info.Bitrate == 0;
        if (!tag)
            lengths.push_back(length);
        pos += static_cast<size_t>(length);
    }
    return lengths;
}

TEST(Mp3Decoder, BitRateMeasuredFromEachFrame)
{
    const std::vector<uint8_t> file = ReadFixture(Cbr128);
    const std::vector<int32_t> lengths = AudioFrameLengths(file);
    ASSERT_GT(lengths.size(), 100u);

    Feeder f(Codec::Mp3);
    f.FeedInSlices(file, 1024);
    ASSERT_GE(f.Calls.size(), lengths.size() - 1);
    // A 417-byte frame measures 127706 bit/s, a padded 418-byte one 128013;
    // each decoded frame reports its own length, in order.
    bool seen417 = false, seen418 = false;
    for (size_t i = 0; i < f.Calls.size(); ++i) {
        const int32_t expected = lengths[i] == 417 ? 127706 : 128013;
        ASSERT_TRUE(lengths[i] == 417 || lengths[i] == 418);
        EXPECT_EQ(f.Calls[i].Format.Bitrate, expected) << "frame " << i;
        seen417 |= lengths[i] == 417;
        seen418 |= lengths[i] == 418;
    }
    EXPECT_TRUE(seen417 && seen418);
}

TEST(Mp3Decoder, NominalBitRateWhenAsked)
{
    Feeder f(Codec::Mp3, /*nominalBitrate=*/true);
    f.FeedInSlices(ReadFixture(Cbr128), 1024);
    ASSERT_FALSE(f.Calls.empty());
    for (const HookCall& call : f.Calls)
        EXPECT_EQ(call.Format.Bitrate, 128000);
    EXPECT_EQ(f.Calls.front().Format.Changed, 1);
    EXPECT_EQ(f.Calls.back().Format.Changed, 0);
}

TEST(Mp3Decoder, VariableBitRateReportsEveryChange)
{
    const std::vector<uint8_t> file = ReadFixture("tone-l440-r660-44100-stereo-vbr.mp3");
    Feeder f(Codec::Mp3);
    f.FeedInSlices(file, 4096);
    ASSERT_GT(f.Calls.size(), 10u);
    // The Xing frame is not audio; every other frame is one hook call.
    EXPECT_GE(f.Calls.size() + 1, AudioFrameLengths(file).size());
    // Each call reports the measured rate of the frame it decoded.
    const std::vector<int32_t> lengths = AudioFrameLengths(file);
    ASSERT_LE(f.Calls.size(), lengths.size());
    for (size_t i = 0; i < f.Calls.size(); ++i)
        EXPECT_EQ(f.Calls[i].Format.Bitrate, static_cast<int32_t>(lengths[i] * 8 * 44100 / 1152.0 + 0.5)) << i;
    int changes = 0;
    for (size_t i = 1; i < f.Calls.size(); ++i) {
        const StreamFormat& now = f.Calls[i].Format;
        const StreamFormat& before = f.Calls[i - 1].Format;
        EXPECT_EQ(now.Channels, 2);
        EXPECT_EQ(now.SampleRate, 44100);
        EXPECT_EQ(now.Changed, now.Bitrate != before.Bitrate ? 1 : 0) << i;
        changes += now.Changed;
    }
    EXPECT_GT(changes, 0);
}

TEST(Mp3Decoder, ResetMakesTheNextFrameReportChanged)
{
    const std::vector<uint8_t> file = ReadFixture(Cbr128);
    Feeder f(Codec::Mp3, true);
    f.Decode(file.data(), 10000);
    const size_t before = f.Calls.size();
    ASSERT_GT(before, 5u);
    EXPECT_EQ(f.Calls.back().Format.Changed, 0);

    f.Reset();
    f.Decode(file.data() + 10000, static_cast<int32_t>(file.size() - 10000));  // joins mid-frame
    ASSERT_GT(f.Calls.size(), before + 50);
    EXPECT_EQ(f.Calls[before].Format.Changed, 1);
    EXPECT_EQ(f.Calls[before].Format.SampleRate, 44100);
    EXPECT_EQ(f.Calls[before + 1].Format.Changed, 0);
}

TEST(Mp3Decoder, StreamJoinedInTheMiddle)
{
    const std::vector<uint8_t> file = ReadFixture(Cbr128);
    for (size_t start : {20000u, 20001u, 20417u}) {
        Feeder f(Codec::Mp3);
        f.FeedInSlices(std::vector<uint8_t>(file.begin() + static_cast<long>(start), file.end()), 1024);
        for (int32_t r : f.Results)
            EXPECT_EQ(r, 0);
        // About 28,900 bytes of 128 kbit/s are 1.8 s.
        EXPECT_NEAR(f.Seconds(), (file.size() - start) * 8.0 / 128000, 0.1) << start;
        EXPECT_GT(ToneShare(f.Pcm, 2, 0, 44100, 440, 0.3, 1.0), 0.8);
        EXPECT_GT(ToneShare(f.Pcm, 2, 1, 44100, 660, 0.3, 1.0), 0.8);
    }
}

// One stream after another (stereo 44.1 kHz, then MPEG-2 mono 24 kHz): the
// decoder follows the new stream and reports the new format.
TEST(Mp3Decoder, FollowsAChangeOfStream)
{
    std::vector<uint8_t> both = ReadFixture(Cbr128);
    const std::vector<uint8_t> second = ReadFixture("tone-m440-24000-mono-cbr32.mp3");
    both.insert(both.end(), second.begin(), second.end());
    Feeder f(Codec::Mp3);
    f.FeedInRandomSlices(both, 7, 2000);

    size_t switchAt = 0;
    while (switchAt < f.Calls.size() && f.Calls[switchAt].Format.Channels == 2)
        ++switchAt;
    ASSERT_LT(switchAt, f.Calls.size());
    EXPECT_GT(switchAt, 100u);
    EXPECT_EQ(f.Calls[switchAt].Format.Changed, 1);
    EXPECT_EQ(f.Calls[switchAt].Format.SampleRate, 24000);
    for (size_t i = switchAt; i < f.Calls.size(); ++i)
        EXPECT_EQ(f.Calls[i].Format.Channels, 1);
    // The second stream is complete: 3 s at 24 kHz, 576 samples per frame.
    EXPECT_GE((f.Calls.size() - switchAt) * 576, 3u * 24000);
}

}  // namespace
