// The MPEG frame header parser, sync search and frame-pair check: one table
// of hand-made byte sequences with what each function must make of them.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <vector>

#include "audio/mp3_decoder.h"
#include "audio/mpeg_frame.h"
#include "decoders_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A frame: the 4 header bytes, then zeros up to `length`.
Bytes Frame(std::initializer_list<uint8_t> header, size_t length)
{
    // Zero padding gives a frame of exactly the length a correct parser computes, so the next
    // joined frame starts where that length says.
    Bytes b(header);
    b.resize(length, 0);
    return b;
}

// Parts are placed back to back, so F128 followed by Garbage3 puts the next header at 417 + 3 =
// 420.
Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// b is taken by value and the changed copy returned, so shared frames such as F128 stay unchanged;
// writing past the end first grows b with zeros.
Bytes Put(Bytes b, size_t at, std::initializer_list<uint8_t> bytes)
{
    if (b.size() < at + bytes.size())
        b.resize(at + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
    return b;
}

// Most significant byte first: 1000 is written as 00 00 03 E8.
Bytes Be32(Bytes b, size_t at, uint32_t v)
{
    return Put(std::move(b), at,
               {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                static_cast<uint8_t>(v)});
}

// MPEG-1 layer III, 44100 Hz, joint stereo: 128 kbit/s without (417 bytes)
// and with padding (418 bytes); 320 kbit/s (1044 bytes); 64 kbit/s (208).
const Bytes F128 = Frame({0xFF, 0xFB, 0x90, 0x64}, 417);
const Bytes F128Padded = Frame({0xFF, 0xFB, 0x92, 0x64}, 418);
const Bytes F320 = Frame({0xFF, 0xFB, 0xE0, 0x64}, 1044);
const Bytes F64 = Frame({0xFF, 0xFB, 0x50, 0x64}, 208);
// MPEG-2 layer III, 22050 Hz, 64 kbit/s: 72 * 64000 / 22050 = 208 bytes.
const Bytes F2 = Frame({0xFF, 0xF3, 0x80, 0x64}, 208);
// MPEG-1 layer III mono, 44100 Hz, 64 kbit/s.
const Bytes FMono = Frame({0xFF, 0xFB, 0x50, 0xC4}, 208);

// A LAME/Xing tag frame: side information of MPEG-1 stereo is 32 bytes, so
// the tag starts at byte 36 (mono: 21).
Bytes XingFrame(uint32_t flags, size_t at = 36, Bytes base = F128)
{
    // The table expects flags 3 to yield both counts (1000 frames, 400000 bytes), flags 2 to read
    // the first count as bytes, flags 1 frames only, and flags 4, with neither count, to make
    // ParseFrameInfo fail.
    Bytes b = Put(std::move(base), at, {'X', 'i', 'n', 'g'});
    b = Be32(std::move(b), at + 4, flags);
    b = Be32(std::move(b), at + 8, 1000);  // frames (or bytes, when alone)
    return Be32(std::move(b), at + 12, 400000);
}

Bytes VbriFrame()
{
    // The VBRI tag sits at the same offset 36, with its byte count 10 and its frame count 14 bytes
    // after the tag start.
    Bytes b = Put(F128, 36, {'V', 'B', 'R', 'I'});
    b = Be32(std::move(b), 36 + 10, 123456);  // bytes
    return Be32(std::move(b), 36 + 14, 789);  // frames
}

struct Expect {  // -1: not checked
    int32_t Version = -1, Layer = -1, HasCrc = -1, Bitrate = -1, SampleRate = -1, Channels = -1;
    int32_t FrameLength = -1, FrameLengthPadded = -1, SamplesPerFrame = -1;
    int32_t TagFrames = -1, TagBytes = -1, FirstFrameLength = -1;
};

struct MpegCase {
    const char* Name;
    Bytes Input;
    std::optional<int32_t> Sync;    // FindFrameSync over all of Input
    std::optional<int32_t> Header;  // ParseFrameHeader at 0
    std::optional<int32_t> Info;    // ParseFrameInfo over all of Input
    Expect Fields;                  // of ParseFrameInfo
    std::optional<FramePairResult> Pair;
    // Only pair rows change Bound, to test the frame-length limit; every other row keeps the probe
    // bound.
    int32_t Bound = MpegProbeFrameBound;
};

const Bytes Garbage3 = {0x12, 0x34, 0x56};

// Rows of the table: a parse row checks the sync search, the header and the
// frame info; a pair row checks CheckFramePair.
MpegCase Parse(const char* name, Bytes input, std::optional<int32_t> sync, std::optional<int32_t> header = {},
               std::optional<int32_t> info = {}, Expect fields = {})
{
    // Pair stays empty, so no pair check runs for this row; any other empty optional skips its own
    // check the same way.
    MpegCase c{name, std::move(input), sync, header, info, fields, std::nullopt, MpegProbeFrameBound};
    return c;
}

MpegCase Pair(const char* name, Bytes input, FramePairResult result, int32_t bound = MpegProbeFrameBound)
{
    // Sync, Header and Info stay empty, so CheckFramePair is the only function run on a pair row.
    MpegCase c{name, std::move(input), std::nullopt, std::nullopt, std::nullopt, Expect{}, result, bound};
    return c;
}

const std::vector<MpegCase>& Cases()
{
    static const std::vector<MpegCase> cases = {
        Parse("mpeg1_layer3_128k", F128, 0, 1, 1,
              {.Version = 1, .Layer = 3, .HasCrc = 0, .Bitrate = 128000, .SampleRate = 44100, .Channels = 2,
               .FrameLength = 417, .FrameLengthPadded = 418, .SamplesPerFrame = 1152, .TagFrames = 0,
               .TagBytes = 0, .FirstFrameLength = 0}),
        Parse("mpeg2_layer3_576_samples", F2, 0, 1, 1,
              {.Version = 2, .Layer = 3, .Bitrate = 64000, .SampleRate = 22050,
               .FrameLength = 72 * 64000 / 22050, .SamplesPerFrame = 576}),
        Parse("mpeg25_layer3_8k", Frame({0xFF, 0xE3, 0x18, 0xC4}, 200), 0, 1, 1,
              {.Version = 3, .Layer = 3, .Bitrate = 8000, .SampleRate = 8000, .Channels = 1, .FrameLength = 72,
               .SamplesPerFrame = 576}),
        Parse("layer2_with_crc", Frame({0xFF, 0xFC, 0xA4, 0x04}, 600), 0, 1, 1,
              {.Version = 1, .Layer = 2, .HasCrc = 1, .Bitrate = 192000, .SampleRate = 48000,
               .FrameLength = 576, .FrameLengthPadded = 577, .SamplesPerFrame = 1152}),
        Parse("layer1_with_crc", Frame({0xFF, 0xFE, 0x90, 0x00}, 200), 0, 1, 1,
              {.Layer = 1, .HasCrc = 1, .Bitrate = 288000, .SampleRate = 44100,
               .FrameLength = (288000 * 12 / 44100) * 4, .FrameLengthPadded = (288000 * 12 / 44100) * 4 + 4,
               .SamplesPerFrame = 384}),
        Parse("free_format_refused", Frame({0xFF, 0xFB, 0x00, 0x64}, 200), 0, 0, 0),
        Parse("bitrate_index_15_refused", Frame({0xFF, 0xFB, 0xF0, 0x64}, 200), 0, 0, 0),
        Parse("rate_index_3_refused", Frame({0xFF, 0xFB, 0x9C, 0x64}, 200), 0, 0, 0),
        Parse("layer_bits_0_refused", Frame({0xFF, 0xF9, 0x90, 0x64}, 200), 0, 0, 0),
        Parse("nibble_D_refused", Frame({0xFF, 0xDB, 0x90, 0x64}, 200), -1, 0, 0),
        Parse("reserved_version_refused", Frame({0xFF, 0xEB, 0x90, 0x64}, 200), 0, 0, 0),
        Parse("too_short_for_info", Frame({0xFF, 0xFB, 0x90, 0x64}, 155), 0, 1, 0),
        Parse("sync_after_ff_ff", {0xFF, 0xFF, 0xFB, 0x90}, 1),
        Parse("no_sync_in_last_two_bytes", {0xFF, 0xFF, 0xFB}, -1),
        Parse("two_bytes", {0xFF, 0xFB}, -1),
        Parse("empty", {}, -1),
        Parse("xing_frames_and_bytes", XingFrame(3), 0, 1, 1,
              {.Bitrate = 0, .SampleRate = 44100, .FrameLength = 32000 * 144 / 44100,
               .FrameLengthPadded = 320000 * 144 / 44100 + 1, .TagFrames = 1000, .TagBytes = 400000,
               .FirstFrameLength = 417}),
        Parse("xing_bytes_only", XingFrame(2), 0, 1, 1, {.TagFrames = 0, .TagBytes = 1000}),
        Parse("xing_without_counts_fails", XingFrame(4), 0, 1, 0),
        Parse("xing_mono_after_17_bytes", XingFrame(1, 21, FMono), 0, 1, 1,
              {.Bitrate = 0, .Channels = 1, .TagFrames = 1000, .TagBytes = 0, .FirstFrameLength = 208}),
        Parse("vbri", VbriFrame(), 0, 1, 1, {.Bitrate = 0, .TagFrames = 789, .TagBytes = 123456}),

        Pair("pair", Join({F128, F128Padded, F128}), FramePairResult::PairFound),
        Pair("pair_padded_first", Join({F128Padded, F128, F128}), FramePairResult::PairFound),
        Pair("pair_after_3_garbage_bytes", Join({F128, Garbage3, F128}), FramePairResult::PairFound),
        Pair("second_bitrate_differs", Join({F128, F64, F128}), FramePairResult::Mismatch),
        Pair("second_mono", Join({F64, FMono, F64}), FramePairResult::Mismatch),
        Pair("second_version_differs", Join({F2, F128}), FramePairResult::Mismatch),
        Pair("320k_never_pairs", Join({F320, F320, F320}), FramePairResult::Mismatch),
        Pair("frame_at_bound", Join({F128, F128}), FramePairResult::Mismatch, 417),
        Pair("frame_below_bound", Join({F128, F128}), FramePairResult::PairFound, 418),
        Pair("seek_bound", Join({F128Padded, F128}), FramePairResult::PairFound, MpegSeekFrameBound),
        Pair("incomplete_first_frame", Bytes(F128.begin(), F128.begin() + 300), FramePairResult::NeedMoreBytes),
        Pair("no_second_sync", Join({F128, Bytes(200, 0x11)}), FramePairResult::NoFurtherSync),
        Pair("second_header_not_all_here", Join({F128, Bytes(F128.begin(), F128.begin() + 100)}),
             FramePairResult::NeedMoreBytes),
        Pair("xing_frame_never_pairs", Join({XingFrame(3), F128, F128}), FramePairResult::Mismatch),
        Pair("not_a_header", Bytes(400, 0x22), FramePairResult::Mismatch),
    };
    return cases;
}

void CheckField(const char* name, int32_t expected, int32_t actual, const char* field)
{
    if (expected != -1) {
        // The row name goes into the message because many rows check the same field.
        EXPECT_EQ(actual, expected) << name << ": " << field;
    }
}

TEST(MpegFrameParser, Table)
{
    for (const MpegCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        const auto n = static_cast<int32_t>(c.Input.size());
        const uint8_t* p = c.Input.data();
        if (c.Sync) {
            EXPECT_EQ(FindFrameSync(p, n), *c.Sync);
        }
        if (c.Header) {
            Mp3FrameInfo info;
            EXPECT_EQ(T_mp3_decoder::ParseFrameHeader(p, &info), *c.Header);
        }
        if (c.Info) {
            Mp3FrameInfo info;
            // ASSERT ends the whole test here, skipping the remaining rows, since comparing fields
            // after a wrong parse result would only add noise.
            ASSERT_EQ(T_mp3_decoder::ParseFrameInfo(p, n, &info), *c.Info);
            // Fields are compared only when the parse succeeded; rows expecting 0 check nothing
            // more.
            if (*c.Info) {
                const Expect& e = c.Fields;
                CheckField(c.Name, e.Version, info.Version, "Version");
                CheckField(c.Name, e.Layer, info.Layer, "Layer");
                CheckField(c.Name, e.HasCrc, info.HasCrc, "HasCrc");
                CheckField(c.Name, e.Bitrate, info.Bitrate, "Bitrate");
                CheckField(c.Name, e.SampleRate, info.SampleRate, "SampleRate");
                CheckField(c.Name, e.Channels, info.Channels, "Channels");
                CheckField(c.Name, e.FrameLength, info.FrameLength, "FrameLength");
                CheckField(c.Name, e.FrameLengthPadded, info.FrameLengthPadded, "FrameLengthPadded");
                CheckField(c.Name, e.SamplesPerFrame, info.SamplesPerFrame, "SamplesPerFrame");
                CheckField(c.Name, e.TagFrames, info.TagFrames, "TagFrames");
                CheckField(c.Name, e.TagBytes, info.TagBytes, "TagBytes");
                CheckField(c.Name, e.FirstFrameLength, info.FirstFrameLength, "FirstFrameLength");
            }
        }
        if (c.Pair) {
            // The frame_at_bound and frame_below_bound rows show the limit is strict: a 417-byte
            // frame pairs under bound 418 but not under 417.
            EXPECT_EQ(CheckFramePair(p, n, c.Bound), *c.Pair);
        }
    }
}

TEST(MpegFrameParser, ReadU32BE)
{
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(ReadU32BE(bytes), 0x12345678u);
}

// The callers' search over real recordings: the probe skips what precedes
// the first audio frame (here LAME's tag frame).
TEST(MpegFrameParser, SearchSkipsTheTagFrame)
{
    for (const char* name : {"tone-l440-r660-44100-stereo-vbr.mp3", "tone-l440-r660-44100-stereo-cbr128.mp3"}) {
        SCOPED_TRACE(name);
        Bytes file = decoders_test::ReadFixture(name);
        // The probe takes 4096 − 120 bytes of the file, so at least that many must be there.
        ASSERT_GE(file.size(), 4096u);
        Mp3FrameInfo tag;
        // The header must parse at offset 0, and its byte length marks where the tag frame ends
        // and the audio frames begin.
        ASSERT_EQ(T_mp3_decoder::ParseFrameHeader(file.data(), &tag), 1);
        const int32_t tagLength = MpegFrameBytes(tag);

        // Probe: the first 4096 bytes, with 120 bytes of junk in front.
        Bytes probe(4096, 0xFF);
        // The 0xFF fill looks like the start of a sync word, so the search has to pass over 120
        // false starts before the file's first frame; copying 4096 − 120 bytes fills the probe
        // exactly.
        std::copy(file.begin(), file.begin() + 4096 - 120, probe.begin() + 120);
        const FramePairSearch found = SearchFramePair(probe.data(), 4096, 160, MpegProbeFrameBound);
        EXPECT_EQ(found.Result, FramePairResult::PairFound);
        // LAME's "Info" frame of a CBR file is a plain frame to this search;
        // a VBR file's "Xing" frame is passed over.
        if (std::string(name).find("vbr") == std::string::npos) {
            EXPECT_EQ(found.Offset, 120);
        } else {
            // The Xing frame starts at 120 and is tagLength bytes long, so the found frame must
            // lie at or after its end.
            EXPECT_GE(found.Offset, 120 + tagLength);
            Mp3FrameInfo first;
            // Tag frames report Bitrate 0, as the Xing and VBRI rows expect, so a positive bitrate
            // shows the search stopped on an audio frame.
            ASSERT_EQ(T_mp3_decoder::ParseFrameInfo(probe.data() + found.Offset, 4096 - found.Offset, &first), 1);
            EXPECT_GT(first.Bitrate, 0);
        }
    }
}

TEST(MpegFrameParser, SearchEndsWithoutPair)
{
    // No byte is 0xFF, so no sync candidate exists and the search ends with NoSync.
    Bytes noise(4096, 0x5A);
    EXPECT_EQ(SearchFramePair(noise.data(), 4096, 160, MpegProbeFrameBound).Result, FramePairResult::NoSync);
    // Each 1044-byte frame is too long to pair under the probe bound, as the 320k_never_pairs row
    // shows, so the search runs out of candidates and reports NoSync rather than Mismatch.
    Bytes fast = Join({F320, F320, F320, F320});
    EXPECT_EQ(SearchFramePair(fast.data(), static_cast<int32_t>(fast.size()), 160, MpegProbeFrameBound).Result,
              FramePairResult::NoSync);
    // Seek window: the frame must start within the first 864 of 1888 bytes.
    Bytes late = Join({Bytes(900, 0), F128, F128, F128, F128});
    // 864 is 1888 minus the 1024 passed here; a first frame at 900 lies past it.
    EXPECT_NE(SearchFramePair(late.data(), 1888, 1024, MpegSeekFrameBound).Result, FramePairResult::PairFound);
    Bytes early = Join({Bytes(800, 0), F128, F128, F128, F128});
    const FramePairSearch r = SearchFramePair(early.data(), 1888, 1024, MpegSeekFrameBound);
    EXPECT_EQ(r.Result, FramePairResult::PairFound);
    // The offset is where the first frame begins, right after the 800 zero bytes.
    EXPECT_EQ(r.Offset, 800);
}

}  // namespace
