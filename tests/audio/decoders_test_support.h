// Shared helpers of the decoder tests: fixture files, a uniform way to feed
// any of the three decoders, and a tone detector.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/stream_format.h"

namespace decoders_test {

enum class Codec { Mp3, Aac, Ogg };

// The bytes of a recording made by scripts/make-fixtures; fails the test
// (and returns nothing) when it is missing.
std::vector<uint8_t> ReadFixture(const std::string& name);

struct HookCall {
    int32_t Count = 0;
    StreamFormat Format;
};

// One decoder of the given kind with a recording hook.
class Feeder {
public:
    explicit Feeder(Codec codec, bool nominalBitrate = false);
    ~Feeder();

    int32_t Decode(const uint8_t* bytes, int32_t count);
    // Feeds `bytes` in slices whose sizes `nextSize` picks; collects results.
    void FeedAll(const std::vector<uint8_t>& bytes, const std::function<int32_t()>& nextSize);
    void FeedInOnePiece(const std::vector<uint8_t>& bytes);
    void FeedInSlices(const std::vector<uint8_t>& bytes, int32_t size);
    void FeedInRandomSlices(const std::vector<uint8_t>& bytes, uint32_t seed, int32_t maxSize);
    void Reset();  // AAC and MPEG only

    std::vector<int16_t> Pcm;        // everything the hook received
    std::vector<HookCall> Calls;     // one per hook call
    std::vector<int32_t> Results;    // one per Decode call

    int32_t Channels() const { return Calls.empty() ? 0 : Calls.back().Format.Channels; }
    int32_t SampleRate() const { return Calls.empty() ? 0 : Calls.back().Format.SampleRate; }
    double Seconds() const;  // of the whole output, by the last format

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Share of the energy of one channel, over `seconds` from `start`, that lies
// at `frequency` (Goertzel): near 1 for a clean tone of that frequency, near
// 0 when the tone is absent.
double ToneShare(const std::vector<int16_t>& pcm, int channels, int channel, int rate, double frequency,
                 double start, double seconds);

}  // namespace decoders_test
