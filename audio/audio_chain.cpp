/*
 * Turns the shared PCM ring into output blocks. FillBlockFromRing takes one block or gives
 * silence, and AudioChain::ProduceBlock then keeps a dry-frame count and a smoothed fill
 * indicator, feeds a copy through the delay line into the peak meter, and scales the block's
 * volume. Configure, FlushDelay and ResetLevels share stateLock_ with ProduceBlock's delay and
 * meter step.
 */
#include "audio/audio_chain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ostrel {

namespace {
// The buffer is sized for the highest rate, so Configure never has to reallocate.
constexpr int32_t kMaxDelayFrames = PcmRing::MaxSampleRate * MeterDelayLine::DelayMs / 1000;

int32_t ClampRate(int32_t rate) {
    return std::clamp(rate, PcmRing::MinSampleRate, PcmRing::MaxSampleRate);
}
}  // namespace

// When paused, fillAfter is left as the caller set it, so ProduceBlock's -1 keeps the indicator
// unchanged.
bool FillBlockFromRing(PcmRing& ring, bool paused, int16_t* out, int32_t* fillAfter, int32_t* framesTaken) {
    if (framesTaken) *framesTaken = 0;
    if (paused) {
        // The ring keeps its contents; the fill indicator is left alone.
        std::memset(out, 0, kBlockBytes);
        return false;
    }
    int32_t fill = 0;
    const bool took = ring.TakeBlock(out, &fill, framesTaken);
    if (!took) std::memset(out, 0, kBlockBytes);
    if (fillAfter) *fillAfter = fill;
    return took;
}

// Each sample becomes sample·volume/MaxVolume, rounded half away from zero; at MaxVolume the block
// is left untouched.
void ApplyVolume(int16_t* block, int32_t count, int volume) {
    volume = std::clamp(volume, 0, AudioChain::MaxVolume);
    if (volume == AudioChain::MaxVolume) return;
    constexpr int32_t d = AudioChain::MaxVolume;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = int32_t{block[i]} * volume;
        // Round half away from zero; |result| <= |sample|, so no clipping.
        block[i] = int16_t(v >= 0 ? (v + d / 2) / d : (v - d / 2) / d);
    }
}

// ---------------------------------------------------------------------------

MeterDelayLine::MeterDelayLine() : buf_(new int16_t[size_t(kMaxDelayFrames) * 2]()) {
    Configure(44100);
}

void MeterDelayLine::Configure(int32_t sampleRate) {
    // The delay is in frames, and Flush clears only this active length.
    length_ = ClampRate(sampleRate) * DelayMs / 1000;
    Flush();
}

void MeterDelayLine::Flush() {
    std::memset(buf_.get(), 0, size_t(length_) * 2 * sizeof(int16_t));
    pos_ = 0;
}

// Each output frame is the one written length_ frames earlier, so the first length_ frames after a
// Flush are zeros.
void MeterDelayLine::Process(const int16_t* in, int16_t* out, int32_t frames) {
    int16_t* b = buf_.get();
    for (int32_t i = 0; i < frames; ++i) {
        int16_t* slot = b + size_t(pos_) * 2;
        out[2 * i] = slot[0];
        out[2 * i + 1] = slot[1];
        slot[0] = in[2 * i];
        slot[1] = in[2 * i + 1];
        if (++pos_ == length_) pos_ = 0;
    }
}

// ---------------------------------------------------------------------------

void PeakMeter::Process(const int16_t* block, int32_t frames, int32_t sampleRate) {
    // This is the drop in dB allowed over this block's duration, so the meter falls at the same
    // rate whatever the block rate.
    const double fall = MeterFallDbPerSecond * frames / double(ClampRate(sampleRate));
    for (int c = 0; c < 2; ++c) {
        int peak = 0;
        for (int32_t i = 0; i < frames; ++i) peak = std::max(peak, std::abs(int{block[2 * i + c]}));
        const double peakDb = peak > 0 ? 20.0 * std::log10(peak / 32768.0) : MeterFloorDb;
        db_[c] = std::max({peakDb, db_[c] - fall, MeterFloorDb});
        // The level is linear in dB from the floor (0) to full scale (100); a peak at half the
        // floor's dB shows 50.
        const double scaled = (db_[c] - MeterFloorDb) * 100.0 / -MeterFloorDb;
        levels_[c].store(std::clamp(int(std::lround(scaled)), 0, 100), std::memory_order_relaxed);
    }
}

void PeakMeter::Reset() {
    db_[0] = db_[1] = MeterFloorDb;
    levels_[0].store(0, std::memory_order_relaxed);
    levels_[1].store(0, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------

AudioChain::AudioChain(PcmRing& ring, const std::atomic<bool>& paused) : ring_(ring), paused_(paused) {}

void AudioChain::ProduceBlock(int16_t* out) {
    int32_t fill = -1;
    int32_t frames = 0;
    const bool paused = paused_.load();
    // After a taken block, dryFrames_ becomes the shortfall of frames in it; an empty take adds a
    // whole block; a pause leaves it alone.
    if (FillBlockFromRing(ring_, paused, out, &fill, &frames))
        dryFrames_.store(kBlockFrames - frames, std::memory_order_relaxed);
    else if (!paused)
        dryFrames_.fetch_add(kBlockFrames, std::memory_order_relaxed);
    // Each block moves the indicator halfway towards the new fill, for example from 100 with fill
    // 50 to 75.
    if (fill >= 0) SetFillIndicator((FillIndicator() + fill) / 2);
    {
        std::lock_guard lk(stateLock_);
        delay_.Process(out, delayed_, kBlockFrames);
        meter_.Process(delayed_, kBlockFrames, sampleRate_);
    }
    // Volume is applied after metering, so the meter reads the unscaled audio.
    ApplyVolume(out, kBlockSamples, Volume());
}

void AudioChain::Configure(int32_t sampleRate) {
    dryFrames_.store(0, std::memory_order_relaxed);
    std::lock_guard lk(stateLock_);
    sampleRate_ = ClampRate(sampleRate);
    delay_.Configure(sampleRate_);
}

void AudioChain::FlushDelay() {
    std::lock_guard lk(stateLock_);
    delay_.Flush();
}

void AudioChain::ResetLevels() {
    std::lock_guard lk(stateLock_);
    meter_.Reset();
}

void AudioChain::SetVolume(int volume) {
    volume_.store(std::clamp(volume, 0, MaxVolume), std::memory_order_relaxed);
}

}  // namespace ostrel
