// T_mp3_decoder (audio/mp3_decoder.h): MPEG audio in slices, through the
// wrapper's own framing into LAME's hip decoder. See decoder_harness.h.
#include "decoder_harness.h"

#include "audio/mp3_decoder.h"

namespace {

// A run of frames with the given header and zero bodies (silence to the decoder).
fuzz::Bytes Frames(uint32_t header, int count) {
    Mp3FrameInfo info;
    uint8_t h[4] = {uint8_t(header >> 24), uint8_t(header >> 16), uint8_t(header >> 8), uint8_t(header)};
    if (!T_mp3_decoder::ParseFrameHeader(h, &info)) return {};
    const int32_t len = MpegFrameBytes(info);
    fuzz::Bytes out;
    for (int i = 0; i < count; ++i) {
        out.insert(out.end(), h, h + 4);
        out.resize(out.size() + size_t(len - 4), 0);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input flags(data, size);
    flags.U8();
    const bool nominal = flags.U8() & 2;
    fuzz::FuzzDecoder<T_mp3_decoder>(
        data, size, 2 * 1152, [](int32_t r) { FUZZ_CHECK(r == 0); },
        [nominal](T_mp3_decoder& d) { d.UseNominalBitrate = nominal; });
    return 0;
}

std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    std::vector<Bytes> seeds;
    // MPEG-1 layer III 128 kbit/s stereo, MPEG-2 layer III mono, MPEG-2.5, layer II, layer I.
    for (uint32_t header : {0xFFFB9064u, 0xFFF360C4u, 0xFFE318C4u, 0xFFFDA004u, 0xFFFF9000u}) {
        Bytes frames = Frames(header, 4);
        seeds.push_back(SeedWriter().U8(0).U8(0).Raw(frames).Done());
        seeds.push_back(SeedWriter().U8(5).U8(2).Raw("junk\xff\xfb").Raw(frames).Done());
    }
    AddFixtureSeeds(seeds,
                    {"tone-l440-r660-44100-stereo-cbr128.mp3", "tone-l440-r660-44100-stereo-vbr.mp3",
                     "tone-m440-8000-mono-cbr8.mp3", "tone-l440-r660-22050-stereo-cbr64.mp3",
                     "tone-l440-r660-11025-stereo-cbr32.mp3", "tone-l440-r660-44100-stereo-layer2-192.mp2"},
                    3000);
    return seeds;
}
