/*
 * Keeps decoded samples in a fixed store of Capacity samples, of which Resize sets the used length
 * from the format. One writer appends with Write or WriteSome through Append, and the audio thread
 * drains whole blocks with TakeBlock. Fill, both positions and the end mark change only under
 * lock_. The writer copies outside the lock, into the free part that fill_ keeps the reader away
 * from.
 */
#include "audio/pcm_ring.h"

#include <algorithm>
#include <cstring>

namespace ostrel {

// Zero-filled storage; size_ stays 0, so no write fits and no block is taken until Resize accepts
// a format.
PcmRing::PcmRing() : samples_(new int16_t[Capacity]()) {}

void PcmRing::Resize(int32_t channels, int32_t sampleRate) {
    std::lock_guard lk(lock_);
    // Stereo at 48000 gives 2*48000*2 = 192000 samples, exactly Capacity; mono at 8000 gives
    // 16000. This range test keeps size_ within the storage.
    const bool usable = (channels == 1 || channels == 2) && sampleRate >= MinSampleRate &&
                        sampleRate <= MaxSampleRate;
    channels_ = usable ? channels : 0;
    sampleRate_ = usable ? sampleRate : 0;
    size_ = usable ? channels * sampleRate * 2 : 0;
    fill_ = 0;
    writePos_ = 0;
    readPos_ = 0;
    // For 192000 this is 24000*7 = 168000; for 16000 it is 14000.
    startThreshold_ = ThresholdFor(size_);
    endMarked_ = false;
}

void PcmRing::Reset() {
    std::lock_guard lk(lock_);
    fill_ = 0;
    writePos_ = 0;
    readPos_ = 0;
    endMarked_ = false;
}

void PcmRing::ResetWithThreshold(int32_t threshold) {
    std::lock_guard lk(lock_);
    fill_ = 0;
    writePos_ = 0;
    readPos_ = 0;
    startThreshold_ = threshold;
    endMarked_ = false;
}

void PcmRing::MarkEnd() {
    std::lock_guard lk(lock_);
    endMarked_ = true;
}

bool PcmRing::EndMarked() const {
    std::lock_guard lk(lock_);
    return endMarked_;
}

bool PcmRing::Write(const int16_t* samples, int32_t count) {
    if (count < 0 || (count > 0 && !samples)) return false;
    int32_t fill;
    int32_t size;
    {
        std::lock_guard lk(lock_);
        fill = fill_;
        size = size_;
    }
    // The reader can only lower the fill meanwhile.
    if (int64_t{fill} + count > size) return false;
    if (count > 0) Append(samples, count, size);
    return true;
}

int32_t PcmRing::WriteSome(const int16_t* samples, int32_t count) {
    if (count <= 0 || !samples) return 0;
    int32_t room;
    int32_t size;
    int32_t channels;
    {
        std::lock_guard lk(lock_);
        room = size_ - fill_;
        size = size_;
        channels = channels_;
    }
    if (channels <= 0) return 0;
    // Cut to whole frames of the room: count 1001 with room 1000 in stereo gives 1000; count 7
    // gives 6.
    const int32_t n = std::min(count, room) / channels * channels;
    if (n > 0) Append(samples, n, size);
    return n;
}

void PcmRing::Append(const int16_t* samples, int32_t count, int32_t size) {
    // WritePos belongs to this (the main) thread; resets run here too.
    int32_t pos = writePos_;
    // Size 192000, pos 191000, count 2048: 1000 samples go to the end, 1048 to the front, and pos
    // becomes 1048.
    const int32_t first = std::min(count, size - pos);
    std::memcpy(&samples_[pos], samples, size_t(first) * sizeof(int16_t));
    if (count > first) std::memcpy(&samples_[0], samples + first, size_t(count - first) * sizeof(int16_t));
    pos += count;
    if (pos >= size) pos -= size;

    // Published only after the copy, so the reader never counts samples not yet there; any new
    // samples cancel the end mark.
    std::lock_guard lk(lock_);
    writePos_ = pos;
    fill_ += count;
    endMarked_ = false;
}

bool PcmRing::TakeBlock(int16_t* out, int32_t* fillAfter, int32_t* framesTaken) {
    std::lock_guard lk(lock_);
    // Samples one block takes: a stereo ring gives both channels of each
    // frame, any other is played as mono.
    const int32_t perBlock = channels_ == 2 ? BlockSamples : BlockFrames;
    int32_t take = 0;
    // A block is taken once fill reaches 2048, the stereo block size, also for mono, which then
    // takes only 1024; below that only a marked end lets the rest out.
    if (fill_ >= BlockSamples)
        take = perBlock;
    else if (endMarked_)
        take = std::min(fill_, perBlock);
    if (framesTaken) *framesTaken = 0;
    if (take <= 0) {
        if (fillAfter) *fillAfter = fill_;
        return false;
    }
    if (channels_ == 2) {
        const int32_t first = std::min(take, size_ - readPos_);
        std::memcpy(out, &samples_[readPos_], size_t(first) * sizeof(int16_t));
        if (first < take) std::memcpy(out + first, &samples_[0], size_t(take - first) * sizeof(int16_t));
        std::memset(out + take, 0, size_t(BlockSamples - take) * sizeof(int16_t));
        readPos_ += take;
        if (readPos_ >= size_) readPos_ -= size_;
        // An odd stereo rest counts its half frame: 3 samples give 2 frames.
        if (framesTaken) *framesTaken = (take + 1) / 2;
    } else {
        int32_t pos = readPos_;
        // Each mono sample becomes one frame, copied to left and right.
        for (int32_t i = 0; i < take; ++i) {
            const int16_t s = samples_[pos];
            out[2 * i] = s;
            out[2 * i + 1] = s;
            if (++pos == size_) pos = 0;
        }
        std::memset(out + 2 * take, 0, size_t(BlockSamples - 2 * take) * sizeof(int16_t));
        readPos_ = pos;
        if (framesTaken) *framesTaken = take;
    }
    fill_ -= take;
    if (fillAfter) *fillAfter = fill_;
    return true;
}

int32_t PcmRing::Fill() const {
    std::lock_guard lk(lock_);
    return fill_;
}

int32_t PcmRing::Free() const {
    std::lock_guard lk(lock_);
    return size_ - fill_;
}

int32_t PcmRing::Size() const {
    std::lock_guard lk(lock_);
    return size_;
}

int32_t PcmRing::StartThreshold() const {
    std::lock_guard lk(lock_);
    return startThreshold_;
}

int32_t PcmRing::Channels() const {
    std::lock_guard lk(lock_);
    return channels_;
}

int32_t PcmRing::SampleRate() const {
    std::lock_guard lk(lock_);
    return sampleRate_;
}

int32_t PcmRing::WritePos() const {
    std::lock_guard lk(lock_);
    return writePos_;
}

int32_t PcmRing::ReadPos() const {
    std::lock_guard lk(lock_);
    return readPos_;
}

}  // namespace ostrel
