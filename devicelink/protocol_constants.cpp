/*
 * Holds the request signature and the 65536-byte scramble table, built once from a fixed-seed
 * splitmix64 stream with eight table bytes taken from each 64-bit output, low byte first.
 */
#include "protocol_constants.h"

namespace ostrel::protocol {

const std::array<uint8_t, kSignatureSize> PacketSignature = {
    'O', 'S', 'T', 'R', 'E', 'L', 'F', 'M', '-', 'R', 'E', 'Q', 'v', '0', '1', 0x1A};

namespace {
// splitmix64 with a fixed seed: the table is the same in every build.
std::array<uint8_t, kScrambleTableSize> MakeTable() {
    std::array<uint8_t, kScrambleTableSize> t{};
    uint64_t state = 0x4F535452454C464DULL;  // "OSTRELFM"
    for (int i = 0; i < kScrambleTableSize; i += 8) {
        state += 0x9E3779B97F4A7C15ULL;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        for (int b = 0; b < 8; ++b) t[i + b] = static_cast<uint8_t>(z >> (8 * b));
    }
    return t;
}
}  // namespace

const std::array<uint8_t, kScrambleTableSize>& ScrambleTable() {
    // Built on the first call only, even when several threads call at once; every later call
    // returns this same array.
    static const std::array<uint8_t, kScrambleTableSize> table = MakeTable();
    return table;
}

}  // namespace ostrel::protocol
