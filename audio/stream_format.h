// The decoded-stream format that every decoder fills, and the hook through
// which decoders hand out interleaved 16-bit PCM.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>

struct StreamFormat {
    int32_t Channels = 0;
    int32_t SampleRate = 0;
    int32_t Bitrate = 0;  // bit/s
    char Codec[32] = {};
    int32_t Changed = 0;

    // Takes the values of the unit about to be handed out; Changed tells
    // whether any of them differs from what the previous unit reported.
    void Update(int32_t channels, int32_t sampleRate, int32_t bitrate) {
        Changed = (Channels != channels || SampleRate != sampleRate || Bitrate != bitrate) ? 1 : 0;
        Channels = channels;
        SampleRate = sampleRate;
        Bitrate = bitrate;
    }

    void SetCodec(const char* tag) {
        std::memset(Codec, 0, sizeof Codec);
        std::strncpy(Codec, tag, sizeof Codec - 1);
    }
};

// samples: interleaved, valid only during the call; count: frames x channels;
// format: the decoder's own record, which the handler may adjust.
using TPcmDataEvent = std::function<void(const int16_t* samples, int32_t count, StreamFormat* format)>;
