/*
 * Implements the shared helpers: reading fixture bytes, driving one decoder of a chosen kind
 * through Feeder, and measuring a tone in the output. Feeder builds its decoder in the constructor
 * and hooks its PCM callback, so every later Decode, whatever the slicing, appends to Pcm and
 * Calls of this same object, and each Decode adds one entry to Results. Channels, SampleRate and
 * Seconds read back what the hook recorded, and ToneShare works on the Pcm vector afterwards.
 */
#include "decoders_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>

#include "audio/aac_decoder.h"
#include "audio/mp3_decoder.h"
#include "audio/ogg_vorbis.h"

namespace decoders_test {

std::vector<uint8_t> ReadFixture(const std::string& name)
{
    const std::string path = std::string(OSTREL_FIXTURE_DIR) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    // ADD_FAILURE marks the test failed but lets it run on; callers stop on the empty vector with
    // ASSERT_FALSE(file.empty()).
    if (!in) {
        ADD_FAILURE() << "missing fixture " << path << " (build the `fixtures` target)";
        return {};
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only the pointer for the constructor's codec is ever set; Decode and Reset choose the decoder by
// which pointer is non-null.
struct Feeder::Impl {
    std::unique_ptr<T_aac_decoder> Aac;
    std::unique_ptr<T_mp3_decoder> Mp3;
    std::unique_ptr<T_ogg_vorbis> Ogg;
};

Feeder::Feeder(Codec codec, bool nominalBitrate) : impl_(std::make_unique<Impl>())
{
    // The hook captures this, so output lands in this Feeder's Pcm and Calls; each entry of Calls
    // keeps a copy of the format as it was at that call.
    auto hook = [this](const int16_t* samples, int32_t count, StreamFormat* format) {
        Pcm.insert(Pcm.end(), samples, samples + count);
        Calls.push_back({count, *format});
    };
    switch (codec) {
    case Codec::Aac:
        impl_->Aac = std::make_unique<T_aac_decoder>();
        impl_->Aac->OnPcmData = hook;
        break;
    case Codec::Mp3:
        impl_->Mp3 = std::make_unique<T_mp3_decoder>();
        impl_->Mp3->OnPcmData = hook;
        impl_->Mp3->UseNominalBitrate = nominalBitrate ? 1 : 0;
        break;
    case Codec::Ogg:
        impl_->Ogg = std::make_unique<T_ogg_vorbis>();
        impl_->Ogg->OnPcmData = hook;
        break;
    }
}

Feeder::~Feeder() = default;

int32_t Feeder::Decode(const uint8_t* bytes, int32_t count)
{
    int32_t r = 0;
    if (impl_->Aac)
        r = impl_->Aac->Decode(bytes, count);
    else if (impl_->Mp3)
        r = impl_->Mp3->Decode(bytes, count);
    else
        r = impl_->Ogg->Decode(bytes, count);
    Results.push_back(r);
    return r;
}

void Feeder::Reset()
{
    if (impl_->Aac)
        impl_->Aac->Reset();
    if (impl_->Mp3)
        impl_->Mp3->Reset();
}

void Feeder::FeedAll(const std::vector<uint8_t>& bytes, const std::function<int32_t()>& nextSize)
{
    size_t pos = 0;
    while (pos < bytes.size()) {
        // The picked size is raised to at least 1, so a zero or negative pick still advances, and
        // cut to what is left: 2500 bytes in slices of 1024 give calls of 1024, 1024 and 452. An
        // empty vector makes no call.
        const size_t n = std::min(bytes.size() - pos, static_cast<size_t>(std::max(nextSize(), 1)));
        Decode(bytes.data() + pos, static_cast<int32_t>(n));
        pos += n;
    }
}

void Feeder::FeedInOnePiece(const std::vector<uint8_t>& bytes)
{
    // Unlike FeedAll, an empty vector still makes one Decode call, with count 0.
    Decode(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void Feeder::FeedInSlices(const std::vector<uint8_t>& bytes, int32_t size)
{
    FeedAll(bytes, [size] { return size; });
}

void Feeder::FeedInRandomSlices(const std::vector<uint8_t>& bytes, uint32_t seed, int32_t maxSize)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> size(1, maxSize);
    // Seeded on each call, so the same seed and maxSize give the same slice sizes every run, each
    // from 1 to maxSize inclusive.
    FeedAll(bytes, [&] { return size(random); });
}

double Feeder::Seconds() const
{
    if (Calls.empty() || Channels() == 0 || SampleRate() == 0)
        return 0;
    // Pcm is interleaved, so 264600 stereo samples at 44100 Hz give 264600 / 2 / 44100 = 3.0
    // seconds.
    return static_cast<double>(Pcm.size()) / Channels() / SampleRate();
}

double ToneShare(const std::vector<int16_t>& pcm, int channels, int channel, int rate, double frequency,
                 double start, double seconds)
{
    // Start 2.0 and seconds 0.5 at 44100 Hz give first 88200 and n 22050; in stereo the window
    // then needs (88200 + 22050) × 2 = 220500 samples.
    const size_t first = static_cast<size_t>(start * rate);
    const size_t n = static_cast<size_t>(seconds * rate);
    if (channels <= 0 || (first + n) * channels > pcm.size() || n == 0)
        return 0;
    const double w = 2 * M_PI * frequency / rate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0, energy = 0;
    for (size_t i = 0; i < n; ++i) {
        const double x = pcm[(first + i) * channels + channel];
        energy += x * x;
        const double s = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    if (energy == 0)
        return 0;
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;  // |X(f)|^2
    // For a pure sine of amplitude A at the frequency, power is about (nA/2)² and energy about
    // nA²/2, so the result comes to about 1.
    return 2 * power / (static_cast<double>(n) * energy);
}

}  // namespace decoders_test
