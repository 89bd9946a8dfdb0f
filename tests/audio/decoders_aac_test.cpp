// T_aac_decoder: whole ADTS frames, all of them per call, resets, a change
// of stream, the rate of plain and SBR streams at 24 kHz and below, and a
// steady bit rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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

int32_t FrameLength(const uint8_t* frame)
{
    return ((frame[3] & 3) << 11) | (frame[4] << 3) | (frame[5] >> 5);
}

// Bits of a byte string, most significant first.
class Bits {
public:
    void Put(uint32_t value, int count)  // count <= 32
    {
        for (int i = count - 1; i >= 0; --i)
            bits_.push_back((value >> i) & 1);
    }
    void Zeros(int count) { bits_.insert(bits_.end(), static_cast<size_t>(count), 0); }
    void Append(const std::vector<uint8_t>& bytes, size_t bitCount)
    {
        for (size_t i = 0; i < bitCount; ++i)
            bits_.push_back((bytes[i / 8] >> (7 - i % 8)) & 1);
    }
    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> out((bits_.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits_.size(); ++i)
            out[i / 8] |= static_cast<uint8_t>(bits_[i] << (7 - i % 8));
        return out;
    }

private:
    std::vector<uint8_t> bits_;
};

// Debian's ffmpeg has no HE-AAC encoder, so SBR streams are made from plain
// ones: every frame gets a fill element with SBR data (a header and an empty
// envelope) before its end element, which is what an HE-AAC encoder with
// implicit signalling puts there. FAAD2 takes such a stream for HE-AAC and
// decodes the plain part as its low band.
std::vector<uint8_t> WithSbrData(const std::vector<uint8_t>& adts)
{
    std::vector<uint8_t> out;
    for (size_t pos : FrameStarts(adts)) {
        const int32_t length = FrameLength(&adts[pos]);
        std::vector<uint8_t> raw(adts.begin() + static_cast<long>(pos) + 7,
                                 adts.begin() + static_cast<long>(pos) + length);
        // The end element (binary 111) holds the last set bit; only zero
        // bits follow it.
        size_t last = raw.size() * 8;
        while (last > 0 && !((raw[(last - 1) / 8] >> (7 - (last - 1) % 8)) & 1))
            --last;
        EXPECT_GE(last, 3u);
        Bits b;
        b.Append(raw, last - 3);
        constexpr int SbrBytes = 14;  // fits the 4-bit count without its escape
        b.Put(6, 3);          // fill element
        b.Put(SbrBytes, 4);   // its length in bytes
        b.Put(13, 4);         // SBR data
        b.Put(1, 1);          // with a header:
        b.Put(0, 1);          //   amplitude resolution
        b.Put(5, 4);          //   start frequency
        b.Put(14, 4);         //   stop frequency
        b.Put(0, 3 + 2 + 2);  //   crossover band, reserved, no extra header parts
        b.Zeros(SbrBytes * 8 - 4 - 1 - 16);  // one empty envelope, no noise
        b.Put(7, 3);          // end element
        std::vector<uint8_t> frame(adts.begin() + static_cast<long>(pos), adts.begin() + static_cast<long>(pos) + 7);
        const std::vector<uint8_t> body = b.Bytes();
        const auto total = static_cast<uint32_t>(7 + body.size());
        frame[3] = static_cast<uint8_t>((frame[3] & 0xFC) | (total >> 11));
        frame[4] = static_cast<uint8_t>(total >> 3);
        frame[5] = static_cast<uint8_t>((frame[5] & 0x1F) | ((total & 7) << 5));
        out.insert(out.end(), frame.begin(), frame.end());
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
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

// Plain AAC at 24 kHz and below plays at its own rate: 1024 frames per ADTS
// frame, not the 2048 that FAAD2's assumed SBR would make of it.
TEST(AacDecoder, PlainAacAtLowRatesPlaysAtItsOwnRate)
{
    struct Case {
        const char* File;
        int32_t Channels, Rate;
    } cases[] = {
        {"tone-m440-22050-mono-32k.aac", 1, 22050},
        {"tone-l440-r660-22050-stereo-64k.aac", 2, 22050},
        {"tone-m440-24000-mono-32k.aac", 1, 24000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        const std::vector<uint8_t> file = ReadFixture(c.File);
        Feeder f(Codec::Aac);
        f.FeedInRandomSlices(file, 7, 4096);
        ASSERT_FALSE(f.Calls.empty());
        for (int32_t r : f.Results)
            EXPECT_EQ(r, 0);
        EXPECT_EQ(f.Calls.front().Format.Changed, 1);
        for (const HookCall& call : f.Calls) {
            EXPECT_EQ(call.Format.SampleRate, c.Rate);
            EXPECT_EQ(call.Format.Channels, c.Channels);
            EXPECT_EQ(call.Count, 1024 * c.Channels);
        }
        // Every frame but the one the library holds back comes out.
        EXPECT_EQ(f.Calls.size(), FrameStarts(file).size() - 1);
        EXPECT_NEAR(f.Seconds(), 3.0, 0.1);
        EXPECT_GT(ToneShare(f.Pcm, c.Channels, 0, c.Rate, 440, 0.5, 1.0), 0.8);
    }
}

// A stream that carries SBR keeps the doubled rate: its high band is made
// from the SBR data.
TEST(AacDecoder, SbrStreamKeepsTheDoubledRate)
{
    const std::vector<uint8_t> plain = ReadFixture("tone-m440-22050-mono-32k.aac");
    const std::vector<uint8_t> he = WithSbrData(plain);
    ASSERT_EQ(FrameStarts(he).size(), FrameStarts(plain).size());
    Feeder f(Codec::Aac);
    f.FeedInRandomSlices(he, 11, 4096);
    ASSERT_EQ(f.Calls.size(), FrameStarts(he).size() - 1);
    for (int32_t r : f.Results)
        EXPECT_EQ(r, 0);
    for (const HookCall& call : f.Calls) {
        EXPECT_EQ(call.Format.SampleRate, 44100);
        EXPECT_EQ(call.Format.Channels, 1);
        EXPECT_EQ(call.Count, 2048);
    }
    EXPECT_NEAR(f.Seconds(), 3.0, 0.1);
    EXPECT_GT(ToneShare(f.Pcm, 1, 0, 44100, 440, 0.5, 1.0), 0.8);
}

// SBR data that starts inside a stream first taken for plain AAC (same ADTS
// header, so the same stream to the framing) switches to the doubled rate
// instead of failing every frame; a new plain stream goes back.
TEST(AacDecoder, SbrStartingLaterSwitchesToTheDoubledRate)
{
    const std::vector<uint8_t> plain = ReadFixture("tone-m440-22050-mono-32k.aac");
    const std::vector<uint8_t> he = WithSbrData(plain);
    const std::vector<uint8_t> other = ReadFixture("tone-m440-24000-mono-32k.aac");
    std::vector<uint8_t> all = plain;
    all.insert(all.end(), he.begin(), he.end());
    all.insert(all.end(), other.begin(), other.end());
    Feeder f(Codec::Aac);
    f.FeedInSlices(all, 1024);
    for (int32_t r : f.Results)
        EXPECT_EQ(r, 0);

    // 22050, then 44100, then 24000, each once announced.
    std::vector<int32_t> rates;
    for (const HookCall& call : f.Calls)
        if (rates.empty() || rates.back() != call.Format.SampleRate) {
            EXPECT_EQ(call.Format.Changed, 1);
            rates.push_back(call.Format.SampleRate);
        }
    EXPECT_EQ(rates, (std::vector<int32_t>{22050, 44100, 24000}));
    double seconds = 0;
    for (const HookCall& call : f.Calls)
        seconds += static_cast<double>(call.Count) / call.Format.SampleRate;
    EXPECT_NEAR(seconds, 9.0, 0.2);
}

// The bit rate is the stream's average in whole kbit/s over about a second:
// after the first second the format changes at most once a second, and each
// figure is what that second's frames cost.
TEST(AacDecoder, BitrateIsASteadyAverageInWholeKbit)
{
    const std::vector<uint8_t> file = ReadFixture("long-l440-r660-44100-stereo-128k-60s.aac");
    const std::vector<size_t> starts = FrameStarts(file);
    Feeder f(Codec::Aac);
    f.FeedInRandomSlices(file, 5, 4096);
    ASSERT_EQ(f.Calls.size(), starts.size() - 1);

    int32_t changes = 0, changesInFirstSecond = 0;
    for (size_t i = 0; i < f.Calls.size(); ++i) {
        const StreamFormat& format = f.Calls[i].Format;
        EXPECT_EQ(format.Bitrate % 1000, 0) << i;
        EXPECT_EQ(format.Changed, i == 0 || format.Bitrate != f.Calls[i - 1].Format.Bitrate) << i;
        if (format.Changed) {
            ++changes;
            if (i < 44100 / 1024)
                ++changesInFirstSecond;
        }
    }
    // The first second settles on the figure in a few steps (after 1, 2, 4,
    // ... frames), then one figure per second at most.
    EXPECT_LE(changesInFirstSecond, 7);
    EXPECT_LE(changes - changesInFirstSecond, 60);

    // Hook call i reports frame i + 1 (the library holds one back). A figure
    // that stands from call i on was measured over the second of frames
    // before it.
    const double framesPerSecond = 44100.0 / 1024;
    for (size_t i = 2 * 44; i < f.Calls.size(); ++i) {
        if (!f.Calls[i].Format.Changed)
            continue;
        const size_t last = i + 1;
        const size_t first = last + 1 - static_cast<size_t>(std::ceil(framesPerSecond));
        const double kbit = static_cast<double>(starts[last] + FrameLength(&file[starts[last]]) - starts[first]) * 8 /
                            (static_cast<double>(last + 1 - first) / framesPerSecond) / 1000;
        EXPECT_NEAR(f.Calls[i].Format.Bitrate / 1000, kbit, 1.0) << i;
    }
    const double nominal = static_cast<double>(file.size()) * 8 / 60 / 1000;
    EXPECT_NEAR(f.Calls.back().Format.Bitrate / 1000, nominal, nominal * 0.05);
}

}  // namespace
