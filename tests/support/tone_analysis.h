// Pitch and level of a test tone in decoded or recorded audio.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

struct ToneStats {
    double frequency = 0;  // Hz, from rising zero crossings
    double rms = 0;        // 0..32768 scale
    int crossings = 0;
};

// One channel of interleaved samples.
inline ToneStats AnalyseTone(const int16_t* samples, size_t frames, int channels, int channel, int sampleRate) {
    ToneStats st;
    if (frames < 2) return st;
    double sum = 0;
    int16_t peak = 0;
    for (size_t i = 0; i < frames; ++i) {
        const int16_t v = samples[i * size_t(channels) + size_t(channel)];
        sum += double(v) * v;
        peak = std::max<int16_t>(peak, int16_t(std::abs(int(v))));
    }
    st.rms = std::sqrt(sum / double(frames));
    // A rising crossing counts only after the signal went clearly negative,
    // so that codec noise around zero adds none.
    const double arm = -0.2 * peak;
    bool armed = false;
    double first = -1, last = -1;
    for (size_t i = 1; i < frames; ++i) {
        const double a = samples[(i - 1) * size_t(channels) + size_t(channel)];
        const double b = samples[i * size_t(channels) + size_t(channel)];
        if (b < arm) armed = true;
        if (armed && a < 0 && b >= 0) {
            const double at = double(i - 1) + (-a) / (b - a);
            if (first < 0) first = at;
            last = at;
            ++st.crossings;
            armed = false;
        }
    }
    if (st.crossings >= 2) st.frequency = (st.crossings - 1) * double(sampleRate) / (last - first);
    return st;
}

// Stretches of one channel of interleaved samples louder than threshold, in
// frames (to is one past the last loud frame); pauses shorter than
// gapFrames (a tone's zero crossings) do not end a stretch.
struct LoudStretch {
    size_t from, to;
    double Seconds(int sampleRate) const { return double(to - from) / sampleRate; }
};
inline std::vector<LoudStretch> LoudStretches(const int16_t* samples, size_t frames, int channels, int channel,
                                              int threshold, size_t gapFrames) {
    std::vector<LoudStretch> out;
    for (size_t i = 0; i < frames; ++i) {
        if (std::abs(int(samples[i * size_t(channels) + size_t(channel)])) <= threshold) continue;
        if (!out.empty() && i - out.back().to < gapFrames)
            out.back().to = i + 1;
        else
            out.push_back({i, i + 1});
    }
    return out;
}

// Splices in a steady tone: places where samples went missing or came twice,
// so that the wave jumps. A sine obeys x[n] = 2 cos(w) x[n-1] - x[n-2]; a
// jump breaks that by a good part of the amplitude, codec noise by far less
// (a slight change of pitch hardly at all). Gives the frame of each splice;
// breaks closer than `merge` frames count once. Silence counts as no tone:
// a tone that stops or starts is a splice too.
inline std::vector<size_t> FindSplices(const int16_t* samples, size_t frames, int channels, int channel,
                                       double frequency, int sampleRate, double threshold = 0.1,
                                       size_t merge = 256) {
    std::vector<size_t> at;
    if (frames < 3) return at;
    double peak = 0;
    for (size_t i = 0; i < frames; ++i)
        peak = std::max(peak, std::abs(double(samples[i * size_t(channels) + size_t(channel)])));
    if (peak <= 0) return at;
    const double k = 2 * std::cos(2 * M_PI * frequency / sampleRate);
    auto x = [&](size_t i) { return double(samples[i * size_t(channels) + size_t(channel)]); };
    for (size_t n = 2; n < frames; ++n) {
        if (std::abs(x(n) - k * x(n - 1) + x(n - 2)) <= threshold * peak) continue;
        if (at.empty() || n - at.back() > merge) at.push_back(n);
    }
    return at;
}

// RMS of a sine of amplitude 0.5 (the recordings are made at -6 dB).
constexpr double kToneRms = 32767.0 * 0.5 / 1.41421356;
