// Mixing of multi-channel decoder output down to stereo. The PCM hook and
// the ring behind it only know mono and stereo, so a decoder that meets a
// stream with more channels mixes it down instead of handing it on wrongly.
#pragma once

#include <cstdint>

namespace ostrel::audio {

enum class SpeakerPosition : uint8_t {
    Unknown,
    FrontLeft,
    FrontRight,
    FrontCenter,
    SideLeft,
    SideRight,
    BackLeft,
    BackRight,
    BackCenter,
    Lfe,
};

constexpr int MaxMixChannels = 64;

// Per-channel gains towards left and right. The gains of each side add up to
// at most 1, so the mix can never clip.
struct StereoMix {
    int Channels = 0;
    float Left[MaxMixChannels] = {};
    float Right[MaxMixChannels] = {};
};

// Gains for the given layout: fronts to their side, centres at -3 dB to both,
// side and back channels at -3 dB to their side, LFE left out; unknown
// positions go to both sides at -6 dB. channels is clamped to MaxMixChannels.
StereoMix MakeStereoMix(const SpeakerPosition* positions, int channels);

// Speaker order of a Vorbis stream with this many channels (the Vorbis I
// channel mapping); beyond 8 channels every position is Unknown.
void VorbisChannelOrder(int channels, SpeakerPosition* positions);

// Mixes `frames` interleaved frames of mix.Channels (at least 2) channels
// down to interleaved stereo. Works in place (out may equal in).
void MixToStereo(const StereoMix& mix, const int16_t* in, int frames, int16_t* out);

}  // namespace ostrel::audio
