// The ring of decoded 16-bit samples between the decoders (main thread) and
// the audio output (its own thread).
//
// The main thread writes and owns WritePos; the audio thread reads and owns
// ReadPos. Fill is shared. Every change of the shared state (fill, reset,
// resize) and every block taken by the audio thread runs under the lock, so a
// reset can never meet a block half-way through. The writer copies into the
// free part without the lock: the reader never touches that part.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace ostrel {

class PcmRing {
public:
    // Two seconds of two channels at 48 kHz.
    static constexpr int32_t Capacity = 192000;
    static constexpr int32_t BlockFrames = 1024;
    static constexpr int32_t BlockSamples = BlockFrames * 2;  // one stereo block

    static constexpr int32_t MinSampleRate = 8000;
    static constexpr int32_t MaxSampleRate = 48000;

    PcmRing();
    PcmRing(const PcmRing&) = delete;
    PcmRing& operator=(const PcmRing&) = delete;

    // Sizes the ring to two seconds of the given format and empties it.
    // Channels outside 1..2 or a rate outside 8000..48000 leave the ring
    // unused (size 0), so it can never reach beyond its storage.
    void Resize(int32_t channels, int32_t sampleRate);

    // Fill, WritePos and ReadPos = 0; the end mark goes. Main thread.
    void Reset();
    // Fill = 0 and StartThreshold = threshold (positions reset too, so the
    // next write and read meet again). Main thread.
    void ResetWithThreshold(int32_t threshold);

    // Main thread. Appends count samples; when they do not fit into the free
    // part the whole block is dropped and false is returned. Samples written
    // end the end mark.
    bool Write(const int16_t* samples, int32_t count);
    // Main thread. Appends as many whole frames of the count samples as fit
    // into the free part; returns the samples written.
    int32_t WriteSome(const int16_t* samples, int32_t count);

    // Main thread. Nothing more follows what the ring holds (the end of a
    // recording): the reader then also takes a rest of less than a block,
    // so that the end is heard. Kept until the next write or reset.
    void MarkEnd();
    bool EndMarked() const;

    // Audio thread. Takes one block of 1024 frames into out (2048 samples,
    // interleaved stereo). Stereo rings give 2048 samples; any other channel
    // count is played as mono: 1024 samples, each as left and right. While
    // the ring holds fewer than 2048 samples nothing is taken and false is
    // returned (out untouched), unless the end is marked: then the rest is
    // taken and the block filled up with silence. fillAfter receives Fill
    // after the call, framesTaken the frames of the block that came from the
    // ring (0 when nothing was taken).
    bool TakeBlock(int16_t* out, int32_t* fillAfter = nullptr, int32_t* framesTaken = nullptr);

    int32_t Fill() const;
    // Size - Fill: what a write can take now (the reader only adds to it).
    int32_t Free() const;
    int32_t Size() const;
    int32_t StartThreshold() const;
    int32_t Channels() const;
    int32_t SampleRate() const;
    int32_t WritePos() const;
    int32_t ReadPos() const;

    // (Size / 8) x 7, integer division first.
    static int32_t ThresholdFor(int32_t size) { return (size / 8) * 7; }

private:
    // Copies count samples at WritePos and counts them in; the caller has
    // checked that they fit into the free part of a ring of this size.
    void Append(const int16_t* samples, int32_t count, int32_t size);

    mutable std::mutex lock_;
    std::unique_ptr<int16_t[]> samples_;
    int32_t size_ = 0;
    int32_t channels_ = 0;
    int32_t sampleRate_ = 0;
    int32_t fill_ = 0;
    int32_t writePos_ = 0;
    int32_t readPos_ = 0;
    int32_t startThreshold_ = 0;
    bool endMarked_ = false;
};

}  // namespace ostrel
