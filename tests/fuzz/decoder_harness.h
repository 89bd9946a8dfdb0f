// Feeds a decoder wrapper in slices and checks what it hands out. The input
// is: slicing byte, flag byte, then the compressed stream.
//
// Slicing byte mod 4: one call, slices of 1..16, 1..512 or 1..8192 bytes
// (lengths drawn from a generator seeded by the byte). Flag bit 0 lets a
// Reset() fall between slices (decoders that have one).
//
// Every hook call: at least one sample, one or two channels, whole frames,
// no more than the decoder's buffer, a sample rate. Without a reset, the
// decoded audio and formats must not depend on the slicing: the wrappers
// promise to take the bytes "in any slices".
#pragma once

#include "fuzz_support.h"

#include "audio/stream_format.h"

#include <type_traits>

namespace fuzz {

struct PcmTrace {
    uint64_t hash = 0xCBF29CE484222325ull;
    uint64_t samples = 0;
    uint64_t calls = 0;

    void Add(uint32_t v) {
        for (int i = 0; i < 4; ++i) hash = (hash ^ uint8_t(v >> (8 * i))) * 0x100000001B3ull;
    }
    bool operator==(const PcmTrace&) const = default;
};

template <typename T>
concept Resettable = requires(T d) { d.Reset(); };

template <typename Decoder, typename CheckResult, typename Setup>
PcmTrace DecodeSliced(const uint8_t* bytes, size_t count, uint8_t slicing, bool resets, int32_t maxCount,
                      CheckResult checkResult, Setup setup, bool* didReset = nullptr) {
    Decoder decoder;
    setup(decoder);
    PcmTrace trace;
    decoder.OnPcmData = [&](const int16_t* samples, int32_t n, StreamFormat* format) {
        FUZZ_CHECK(format != nullptr);
        FUZZ_CHECK(format->Channels == 1 || format->Channels == 2);
        FUZZ_CHECK(n > 0 && n <= maxCount && n % format->Channels == 0);
        FUZZ_CHECK(format->SampleRate > 0);
        ++trace.calls;
        trace.samples += uint64_t(n);
        trace.Add(uint32_t(format->Channels));
        trace.Add(uint32_t(format->SampleRate));
        trace.Add(uint32_t(format->Bitrate));
        for (int32_t i = 0; i < n; ++i) trace.Add(uint16_t(samples[i]));
    };
    Rng rng(slicing);
    const size_t maxSlice = slicing % 4 == 1 ? 16 : slicing % 4 == 2 ? 512 : 8192;
    size_t pos = 0;
    while (pos < count) {
        const size_t n = slicing % 4 == 0 ? count - pos : std::min(count - pos, 1 + size_t(rng.Below(maxSlice)));
        checkResult(decoder.Decode(bytes + pos, int32_t(n)));
        pos += n;
        if constexpr (Resettable<Decoder>) {
            if (resets && rng.Below(32) == 0) {
                decoder.Reset();
                if (didReset) *didReset = true;
            }
        }
    }
    checkResult(decoder.Decode(bytes, 0));
    return trace;
}

// The whole check for one fuzz input.
template <typename Decoder, typename CheckResult, typename Setup>
void FuzzDecoder(const uint8_t* data, size_t size, int32_t maxCount, CheckResult checkResult, Setup setup) {
    Input in(data, size);
    const uint8_t slicing = in.U8();
    const uint8_t flags = in.U8();
    const uint8_t* stream = data ? data + (size - in.Remaining()) : data;
    const size_t count = in.Remaining();
    bool didReset = false;
    const PcmTrace sliced =
        DecodeSliced<Decoder>(stream, count, slicing, flags & 1, maxCount, checkResult, setup, &didReset);
    if (!didReset && slicing % 4 != 0) {
        const PcmTrace whole = DecodeSliced<Decoder>(stream, count, 0, false, maxCount, checkResult, setup);
        FUZZ_CHECK(whole == sliced);
    }
}

// Seeds from the audio recordings the build makes (the `fixtures` target):
// the first maxBytes of each file, fed whole and in small slices.
inline void AddFixtureSeeds(std::vector<Bytes>& seeds, std::initializer_list<const char*> names, size_t maxBytes) {
#ifdef OSTREL_FIXTURE_DIR
    for (const char* name : names) {
        const Bytes file = ReadFilePrefix(std::string(OSTREL_FIXTURE_DIR) + "/" + name, maxBytes);
        if (file.empty()) continue;
        seeds.push_back(SeedWriter().U8(0).U8(0).Raw(file).Done());
        seeds.push_back(SeedWriter().U8(6).U8(1).Raw(file).Done());
    }
#else
    (void)seeds, (void)names, (void)maxBytes;
#endif
}

}  // namespace fuzz
