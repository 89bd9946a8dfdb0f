// Counts the splices in a recording of a steady two-tone stream (a tone on
// the left, another on the right): places where sound went missing or came
// twice, so that the wave jumps, and silent gaps in the middle of it.
//
//   splice_count FILE [LEFT_HZ RIGHT_HZ [RATE]]
//
// FILE holds raw interleaved stereo 16-bit little-endian samples (what
// `parec --format=s16le --channels=2 --raw` writes), default 440 and 660 Hz
// at 44100 Hz. The analysis starts half a second after the sound does and
// ends half a second before the recording, so that neither edge counts.
// Prints one line per splice and a summary; "splices: N" is the last line.
#include "tone_analysis.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s FILE [LEFT_HZ RIGHT_HZ [RATE]]\n", argv[0]);
        return 2;
    }
    const double freq[2] = {argc >= 4 ? std::atof(argv[2]) : 440.0, argc >= 4 ? std::atof(argv[3]) : 660.0};
    const int rate = argc == 5 ? std::atoi(argv[4]) : 44100;
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "splice_count: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> pcm(bytes.size() / 4 * 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(uint16_t(uint8_t(bytes[2 * i])) | uint16_t(uint8_t(bytes[2 * i + 1])) << 8);
    const size_t frames = pcm.size() / 2;

    size_t onset = 0;
    while (onset < frames && std::abs(int(pcm[2 * onset])) < 1000 && std::abs(int(pcm[2 * onset + 1])) < 1000) ++onset;
    const size_t edge = size_t(rate) / 2;
    if (onset + 2 * edge + size_t(rate) > frames) {
        std::printf("no steady sound: %zu frames recorded, sound from frame %zu\n", frames, onset);
        std::printf("splices: n/a\n");
        return 1;
    }
    const size_t from = onset + edge;
    const size_t count = frames - edge - from;

    // A splice shows on both channels at once: one per place.
    std::vector<size_t> at;
    for (int ch = 0; ch < 2; ++ch)
        for (size_t s : FindSplices(pcm.data() + 2 * from, count, 2, ch, freq[ch], rate)) at.push_back(s);
    std::sort(at.begin(), at.end());
    size_t splices = 0;
    size_t last = 0;
    for (size_t s : at) {
        if (splices > 0 && s - last <= 256) continue;
        ++splices;
        last = s;
        std::printf("splice at %.3f s\n", double(from + s) / rate);
    }
    std::printf("analysed %.1f s of sound (from %.3f s of the recording)\n", double(count) / rate,
                double(from) / rate);
    std::printf("splices: %zu\n", splices);
    return 0;
}
