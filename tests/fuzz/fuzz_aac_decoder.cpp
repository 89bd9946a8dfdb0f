// T_aac_decoder (audio/aac_decoder.h): ADTS in slices, through the wrapper's
// own framing into FAAD2. See decoder_harness.h.
#include "decoder_harness.h"

#include "audio/aac_decoder.h"

namespace {

// ADTS frames (AAC LC, no CRC) of the given length with zero bodies.
fuzz::Bytes AdtsFrames(int rateIndex, int channels, int length, int count) {
    fuzz::Bytes out;
    for (int i = 0; i < count; ++i) {
        // The 13-bit frame length, which counts the 7 header bytes, is split over three bytes:
        // length 30 gives 0 in the low bits of byte 3, 3 in byte 4 and 6 in the top three bits of
        // byte 5.
        const uint8_t h[7] = {0xFF, 0xF1, uint8_t((1 << 6) | (rateIndex << 2) | (channels >> 2)),
                              uint8_t(((channels & 3) << 6) | (length >> 11)), uint8_t(length >> 3),
                              uint8_t(((length & 7) << 5) | 0x1F), 0xFC};
        out.insert(out.end(), h, h + 7);
        out.resize(out.size() + size_t(length - 7), 0);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The decoder's PcmCapacity bounds each hook call's sample count, and each Decode result must
    // be 0 or -1.
    fuzz::FuzzDecoder<T_aac_decoder>(
        data, size, T_aac_decoder::PcmCapacity, [](int32_t r) { FUZZ_CHECK(r == 0 || r == -1); },
        [](T_aac_decoder&) {});
    return 0;
}

std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    std::vector<Bytes> seeds;
    // Slicing byte 0 feeds the stream in one call, 1 in slices of 1..16 bytes with resets allowed,
    // and 2 in slices of 1..512 bytes.
    seeds.push_back(SeedWriter().U8(0).U8(0).Raw(AdtsFrames(4, 2, 30, 4)).Done());
    seeds.push_back(SeedWriter().U8(1).U8(1).Raw(AdtsFrames(7, 1, 12, 4)).Done());
    seeds.push_back(SeedWriter().U8(2).U8(0).Raw(AdtsFrames(3, 6, 100, 3)).Done());
    // Only the first 3000 bytes of each recording are used.
    AddFixtureSeeds(seeds,
                    {"tone-l440-r660-44100-stereo-128k.aac", "tone-m440-44100-mono-64k.aac",
                     "tone-m440-22050-mono-32k.aac", "surround51-l440-r660-48000-6ch-256k.aac"},
                    3000);
    return seeds;
}
