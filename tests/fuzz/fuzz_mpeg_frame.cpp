// MPEG audio frame headers (audio/mpeg_frame.h): FindFrameSync,
// ParseFrameHeader/ParseFrameInfo (Xing and VBRI tags), CheckFramePair and
// SearchFramePair over fuzzed bytes, each given an exact-size buffer.
//
// Besides the ranges of what they report: a pair check that has decided
// (PairFound or Mismatch) must not change its mind when more bytes arrive
// behind the ones it judged (the live stream and the archive rely on it),
// and a search that reports a pair points at one.
#include "fuzz_support.h"

#include "audio/mp3_decoder.h"
#include "audio/mpeg_frame.h"

#include <memory>

namespace {

bool IsSync(const uint8_t* p) { return p[0] == 0xFF && p[1] != 0xFF && (p[1] & 0xE0) == 0xE0; }

// A copy of the first n bytes in a buffer of exactly n bytes.
std::unique_ptr<uint8_t[]> Exact(const uint8_t* p, size_t n) {
    std::unique_ptr<uint8_t[]> b(new uint8_t[n ? n : 1]);
    std::copy(p, p + n, b.get());
    return b;
}

void CheckInfo(const uint8_t* p, int32_t n) {
    Mp3FrameInfo h;
    if (n >= 4 && T_mp3_decoder::ParseFrameHeader(p, &h)) {
        FUZZ_CHECK(h.Version >= 1 && h.Version <= 3 && h.Layer >= 1 && h.Layer <= 3);
        FUZZ_CHECK(h.BitrateIndex >= 1 && h.BitrateIndex <= 14 && h.SampleRateIndex >= 0 && h.SampleRateIndex <= 2);
        FUZZ_CHECK(MpegFrameBytes(h) > 4);
    }
    Mp3FrameInfo info;
    if (!T_mp3_decoder::ParseFrameInfo(p, n, &info)) return;
    FUZZ_CHECK(n >= MpegFrameInfoBytes);
    FUZZ_CHECK(info.SampleRate >= 8000 && info.SampleRate <= 48000);
    FUZZ_CHECK(info.Channels == 1 || info.Channels == 2);
    FUZZ_CHECK(info.SamplesPerFrame == 384 || info.SamplesPerFrame == 576 || info.SamplesPerFrame == 1152);
    FUZZ_CHECK(info.FrameLength > 0 && info.FrameLengthPadded > info.FrameLength);
    FUZZ_CHECK(info.Bitrate >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t pick = in.U8();
    const int32_t bound = pick % 4 == 0 ? MpegProbeFrameBound
                        : pick % 4 == 1 ? MpegSeekFrameBound
                        : pick % 4 == 2 ? MpegLiveFrameBound
                                        : int32_t(in.U16());
    const int32_t minRemaining = in.U8();
    const fuzz::Bytes rest = in.Rest();
    const int32_t n = int32_t(std::min<size_t>(rest.size(), 1 << 20));
    auto buf = Exact(rest.data(), size_t(n));
    const uint8_t* p = buf.get();

    const int32_t s = FindFrameSync(p, n);
    FUZZ_CHECK(s == -1 || (s >= 0 && s <= n - 3));
    for (int32_t i = 0; i + 2 < n && (s < 0 || i < s); ++i) FUZZ_CHECK(!IsSync(p + i));
    if (s >= 0) FUZZ_CHECK(IsSync(p + s));

    CheckInfo(p, n);
    if (s > 0) CheckInfo(p + s, n - s);

    const FramePairResult whole = CheckFramePair(p, n, bound);
    FUZZ_CHECK(whole != FramePairResult::NoSync);
    // Shorter prefixes, each in an exact buffer: a decided result stays.
    for (int32_t cut : {n / 2, n - 1, n - 4, n - 156, MpegFrameInfoBytes, 4}) {
        if (cut < 0 || cut >= n) continue;
        auto prefix = Exact(p, size_t(cut));
        const FramePairResult part = CheckFramePair(prefix.get(), cut, bound);
        if (part == FramePairResult::PairFound || part == FramePairResult::Mismatch) FUZZ_CHECK(part == whole);
    }

    const FramePairSearch search = SearchFramePair(p, n, minRemaining, bound);
    FUZZ_CHECK(search.Offset >= 0 && search.Offset <= n);
    if (search.Result == FramePairResult::PairFound) {
        FUZZ_CHECK(CheckFramePair(p + search.Offset, n - search.Offset, bound) == FramePairResult::PairFound);
        FUZZ_CHECK(n - search.Offset > minRemaining);
    }
    return 0;
}

std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    std::vector<Bytes> seeds;
    // Two MPEG-1 layer III frames (417 bytes at 128 kbit/s, 44.1 kHz), the
    // first carrying a Xing tag; then the same with a VBRI tag and with junk in front.
    Bytes frames;
    for (int f = 0; f < 2; ++f) {
        const size_t at = frames.size();
        frames.resize(at + 417, 0);
        frames[at] = 0xFF, frames[at + 1] = 0xFB, frames[at + 2] = 0x90, frames[at + 3] = 0x64;
    }
    frames.resize(frames.size() + 160, 0);
    Bytes xing = frames;
    std::copy_n("Xing\0\0\0\3\0\0\0\x64\0\1\0\0", 16, xing.begin() + 36);
    Bytes vbri = frames;
    std::copy_n("VBRI\0\1\0\0\0\0\0\0\x10\0\0\0\0\x20", 18, vbri.begin() + 36);
    for (const Bytes* b : {&frames, &xing, &vbri}) {
        seeds.push_back(SeedWriter().U8(0).U8(0).Raw(*b).Done());
        seeds.push_back(SeedWriter().U8(1).U8(200).Raw("\xff\xe0junk").Raw(*b).Done());
    }
    // MPEG-2.5 mono at 8 kHz, 8 kbit/s: 72-byte frames.
    Bytes low;
    for (int f = 0; f < 5; ++f) {
        const size_t at = low.size();
        low.resize(at + 72, 0);
        low[at] = 0xFF, low[at + 1] = 0xE3, low[at + 2] = 0x18, low[at + 3] = 0xC4;
    }
    seeds.push_back(SeedWriter().U8(3).U16(2000).U8(10).Raw(low).Done());
    return seeds;
}
