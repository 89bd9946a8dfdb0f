// Helpers shared by the chain tests.
#pragma once

#include "audio/playback.h"

#include <cmath>
#include <vector>

namespace ostrel::testing_support {

// Stands in for a decoder: keeps its own format record and flags changes the
// way the decoders do.
struct FakeDecoder {
    explicit FakeDecoder(const char* codec) { Format.SetCodec(codec); }

    void Emit(AudioPlayback& pb, int32_t channels, int32_t rate, int32_t bitrate, int32_t count,
              int16_t value = 1000) {
        std::vector<int16_t> pcm(size_t(count > 0 ? count : 0), value);
        EmitSamples(pb, channels, rate, bitrate, pcm.data(), count);
    }

    // A 440 Hz tone, continuing from the previous call.
    void EmitTone(AudioPlayback& pb, int32_t channels, int32_t rate, int32_t frames) {
        std::vector<int16_t> pcm(size_t(frames * channels));
        for (int32_t f = 0; f < frames; ++f, ++phase)
            for (int32_t c = 0; c < channels; ++c)
                pcm[size_t(f * channels + c)] = int16_t(8000 * std::sin(2 * M_PI * 440.0 * double(phase) / rate));
        EmitSamples(pb, channels, rate, 128000, pcm.data(), frames * channels);
    }

    void EmitSamples(AudioPlayback& pb, int32_t channels, int32_t rate, int32_t bitrate, const int16_t* pcm,
                     int32_t count) {
        Format.Changed = 0;
        if (Format.Channels != channels) Format.Changed = 1, Format.Channels = channels;
        if (Format.SampleRate != rate) Format.Changed = 1, Format.SampleRate = rate;
        if (Format.Bitrate != bitrate) Format.Changed = 1, Format.Bitrate = bitrate;
        pb.OnDecodedPcm(pcm, count, &Format);
    }

    StreamFormat Format;
    int64_t phase = 0;
};

}  // namespace ostrel::testing_support
