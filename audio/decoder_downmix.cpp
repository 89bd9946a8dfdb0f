/*
 * Builds per-channel gain tables for folding a multi-channel layout into stereo and applies them
 * to interleaved 16-bit samples. A caller gets positions from VorbisChannelOrder (or its own
 * layout), turns them into a StereoMix with MakeStereoMix, then runs MixToStereo on each decoded
 * block.
 */
#include "audio/decoder_downmix.h"

#include <algorithm>
#include <cmath>

namespace ostrel::audio {

namespace {
// 1/√2: a channel split equally to both sides keeps the power it would have on one side alone.
constexpr float Minus3dB = 0.70710678f;
}

StereoMix MakeStereoMix(const SpeakerPosition* positions, int channels)
{
    StereoMix mix;
    // A negative count gives an empty mix; positions must hold at least this many entries.
    mix.Channels = std::clamp(channels, 0, MaxMixChannels);
    float sumLeft = 0, sumRight = 0;
    for (int c = 0; c < mix.Channels; ++c) {
        float l = 0, r = 0;
        switch (positions[c]) {
        case SpeakerPosition::FrontLeft: l = 1; break;
        case SpeakerPosition::FrontRight: r = 1; break;
        case SpeakerPosition::FrontCenter:
        case SpeakerPosition::BackCenter: l = r = Minus3dB; break;
        case SpeakerPosition::SideLeft:
        case SpeakerPosition::BackLeft: l = Minus3dB; break;
        case SpeakerPosition::SideRight:
        case SpeakerPosition::BackRight: r = Minus3dB; break;
        case SpeakerPosition::Lfe: break;
        case SpeakerPosition::Unknown: l = r = 0.5f; break;
        }
        mix.Left[c] = l;
        mix.Right[c] = r;
        sumLeft += l;
        sumRight += r;
    }
    // One scale for both sides keeps the balance.
    const float sum = std::max(sumLeft, sumRight);
    // Sums of 1 or less are kept as they are: a lone centre channel stays at 0.707 per side rather
    // than being raised to 1.
    if (sum > 1) {
        for (int c = 0; c < mix.Channels; ++c) {
            mix.Left[c] /= sum;
            mix.Right[c] /= sum;
        }
    }
    return mix;
}

void VorbisChannelOrder(int channels, SpeakerPosition* positions)
{
    using P = SpeakerPosition;
    // The row index is the channel count, so row 0 stays empty and each row is read only up to
    // that count.
    static const P order[9][8] = {
        {},
        {P::FrontCenter},
        {P::FrontLeft, P::FrontRight},
        {P::FrontLeft, P::FrontCenter, P::FrontRight},
        {P::FrontLeft, P::FrontRight, P::BackLeft, P::BackRight},
        {P::FrontLeft, P::FrontCenter, P::FrontRight, P::BackLeft, P::BackRight},
        {P::FrontLeft, P::FrontCenter, P::FrontRight, P::BackLeft, P::BackRight, P::Lfe},
        {P::FrontLeft, P::FrontCenter, P::FrontRight, P::SideLeft, P::SideRight, P::BackCenter, P::Lfe},
        {P::FrontLeft, P::FrontCenter, P::FrontRight, P::SideLeft, P::SideRight, P::BackLeft, P::BackRight,
         P::Lfe},
    };
    for (int c = 0; c < channels; ++c)
        positions[c] = channels <= 8 ? order[channels][c] : P::Unknown;
}

void MixToStereo(const StereoMix& mix, const int16_t* in, int frames, int16_t* out)
{
    const int channels = mix.Channels;
    for (int i = 0; i < frames; ++i) {
        // The whole input frame is read before its output is written, and
        // output frame i never reaches input frame i + 1: safe in place.
        const int16_t* frame = in + static_cast<long>(i) * channels;
        float l = 0, r = 0;
        for (int c = 0; c < channels; ++c) {
            l += mix.Left[c] * frame[c];
            r += mix.Right[c] * frame[c];
        }
        // Rounding to nearest and then clamping bounds each sum to the int16 range before the
        // narrowing cast.
        out[2 * i] = static_cast<int16_t>(std::clamp(std::lround(l), -32768L, 32767L));
        out[2 * i + 1] = static_cast<int16_t>(std::clamp(std::lround(r), -32768L, 32767L));
    }
}

}  // namespace ostrel::audio
