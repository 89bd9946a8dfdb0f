// The audio chain between the PCM ring and the sound output:
//
//   ring -> block (silence rules) -+-> amplifier (volume / 31) -> output
//                                  +-> 500 ms delay line -> peak meter
//
// ProduceBlock runs on the output's thread once per block of 1024 frames. It
// never waits for the main thread; the main thread reads the meter and the
// fill indicator through atomics.
#pragma once

#include "audio/audio_output.h"
#include "audio/pcm_ring.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace ostrel {

// Fills out (one stereo block) from the ring: silence while paused or while
// the ring holds fewer than 2048 samples (unless its end is marked), else
// one block from the ring. Returns true when samples came from the ring;
// framesTaken receives how many frames of the block did.
bool FillBlockFromRing(PcmRing& ring, bool paused, int16_t* out, int32_t* fillAfter,
                       int32_t* framesTaken = nullptr);

// Amplifier: each sample times volume / 31, rounded to nearest (volume 0..31).
void ApplyVolume(int16_t* block, int32_t count, int volume);

// Fixed delay of half a second of stereo frames; starts silent.
class MeterDelayLine {
public:
    static constexpr int32_t DelayMs = 500;

    MeterDelayLine();
    // Sets the delay for a sample rate and empties the line.
    void Configure(int32_t sampleRate);
    // Drops everything queued (the line plays silence again).
    void Flush();
    // Pushes count stereo frames and returns the frames of DelayMs earlier.
    void Process(const int16_t* in, int16_t* out, int32_t frames);
    int32_t DelayFrames() const { return length_; }

private:
    std::unique_ptr<int16_t[]> buf_;  // stereo frames
    int32_t length_ = 0;
    int32_t pos_ = 0;
};

// Peak programme meter, one value per channel (0 left, 1 right), on a scale
// of 0..100: 100 is full scale, 0 is MeterFloorDb and below. Instant attack,
// a fall of MeterFallDbPerSecond.
class PeakMeter {
public:
    static constexpr double MeterFloorDb = -60.0;
    static constexpr double MeterFallDbPerSecond = 20.0 / 1.7;

    void Process(const int16_t* block, int32_t frames, int32_t sampleRate);
    void Reset();
    int Level(int channel) const { return levels_[channel & 1].load(std::memory_order_relaxed); }

private:
    double db_[2] = {MeterFloorDb, MeterFloorDb};
    std::array<std::atomic<int>, 2> levels_{};
};

class AudioChain : public BlockSource {
public:
    static constexpr int MaxVolume = 31;

    AudioChain(PcmRing& ring, const std::atomic<bool>& paused);

    // Output thread: one block of kBlockFrames stereo frames.
    void ProduceBlock(int16_t* out) override;

    // Sets the delay line for the sample rate the output is about to start
    // with. Main thread, output stopped.
    void Configure(int32_t sampleRate);
    // Empties the delay line (its queue is dropped).
    void FlushDelay();
    // Meter values back to 0.
    void ResetLevels();

    // 0..31; the amplifier's coefficient is volume / 31.
    void SetVolume(int volume);
    int Volume() const { return volume_.load(std::memory_order_relaxed); }
    double Coefficient() const { return Volume() / double(MaxVolume); }

    // Meter output pins: 0 left, 1 right; 0..100.
    int MeterLevel(int pin) const { return meter_.Level(pin); }

    // The ring's fill indicator. The main thread sets it after each write;
    // the output thread moves it halfway towards the fill after each block.
    int32_t FillIndicator() const { return fillIndicator_.load(std::memory_order_relaxed); }
    void SetFillIndicator(int32_t v) { fillIndicator_.store(v, std::memory_order_relaxed); }
    // Frames of silence given out since the ring's last sample (the rest of
    // a block the ring filled in part, and blocks given while the ring ran
    // dry, not while paused), since Configure: what the output held of the
    // ring's last samples has been pushed out by them.
    int64_t DryFrames() const { return dryFrames_.load(std::memory_order_relaxed); }

private:
    PcmRing& ring_;
    const std::atomic<bool>& paused_;
    std::atomic<int> volume_{MaxVolume};
    std::atomic<int32_t> fillIndicator_{0};
    std::atomic<int64_t> dryFrames_{0};

    // Guards the delay line and the meter's state: the output thread holds it
    // for one block, the main thread for a flush or reset.
    std::mutex stateLock_;
    int32_t sampleRate_ = 44100;
    MeterDelayLine delay_;
    PeakMeter meter_;
    int16_t delayed_[kBlockSamples] = {};
};

}  // namespace ostrel
