// T_ogg_vorbis (audio/ogg_vorbis.h): Ogg Vorbis in slices, through libogg's
// sync layer into libvorbis, chained streams included. See decoder_harness.h.
#include "decoder_harness.h"

#include "audio/ogg_vorbis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzDecoder<T_ogg_vorbis>(
        data, size, T_ogg_vorbis::PcmCapacity, [](int32_t r) { FUZZ_CHECK(r == 0 || r == -1 || r == -2); },
        [](T_ogg_vorbis&) {});
    return 0;
}

std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    std::vector<Bytes> seeds;
    // An Ogg page with a Vorbis identification header and nothing else.
    const Bytes id = {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 30,
                      1, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 2, 0x44, 0xAC, 0, 0, 0, 0, 0, 0, 0, 0xF4, 1, 0,
                      0, 0, 0, 0, 0xB8, 1};
    seeds.push_back(SeedWriter().U8(0).U8(0).Raw(id).Done());
    AddFixtureSeeds(seeds,
                    {"tone-l440-r660-44100-stereo-q3.ogg", "tone-m440-22050-mono-q3.ogg",
                     "surround51-l440-r660-48000-6ch-q3.ogg"},
                    8000);
#ifdef OSTREL_FIXTURE_DIR
    // A chain: a whole mono stream, then the start of a stereo one.
    const std::string dir = OSTREL_FIXTURE_DIR;
    Bytes chain = ReadFilePrefix(dir + "/tone-m440-22050-mono-q3.ogg", 1 << 20);
    const Bytes next = ReadFilePrefix(dir + "/tone-l440-r660-44100-stereo-q3.ogg", 6000);
    if (!chain.empty() && !next.empty()) {
        chain.insert(chain.end(), next.begin(), next.end());
        seeds.push_back(SeedWriter().U8(7).U8(0).Raw(chain).Done());
    }
#endif
    return seeds;
}
