/*
 * Turns decoded PCM blocks into ring writes and the values the window shows. OnDecodedPcm checks
 * each block's layout, resizes the ring on a change and records the bit rate, then writes the
 * block, or for a live stream passes it to StoreLive, which holds what does not fit and shortens
 * blocks while catching up. AfterWrite moves the fill bar and starts the generator at StartLevel.
 * The free functions build the status texts, the archive length estimate and the device submenu.
 */
#include "audio/playback.h"

#include "platform/language.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace ostrel {

QString StreamFormatText(const StreamFormat& format) {
    const int32_t rate = std::max(format.SampleRate, 0);
    const QString channels = format.Channels == 2 ? Tr("stereo", "стерео") : Tr("mono", "моно");
    const double kbit = format.Bitrate * 0.001;
    // One byte longer and zeroed, so the tag is terminated even when it fills Codec.
    char codec[sizeof format.Codec + 1] = {};
    std::memcpy(codec, format.Codec, sizeof format.Codec);
    char khz[32], kbits[48];
    // 44100 gives "44.100"; a negative rate shows as "0.000".
    std::snprintf(khz, sizeof khz, "%d.%03d", rate / 1000, rate % 1000);
    std::snprintf(kbits, sizeof kbits, "%3.2f", kbit);
    return Tr("%1, %2 kHz, %3, %4 kbit/s", "%1, %2 кГц, %3, %4 кбит/с")
        .arg(QString::fromUtf8(codec), QString::fromLatin1(khz), channels, QString::fromLatin1(kbits));
}

QString ArchiveLengthText(uint64_t seconds) {
    // 5430 s gives 1 h with 1830 s left, so 30 m and 30 s.
    const uint64_t h = seconds / 3600;
    const uint64_t m = (seconds % 3600) / 60;
    const uint64_t s = (seconds % 3600) % 60;
    return Tr("%1h%2m%3s", "%1ч%2м%3с").arg(h).arg(m).arg(s);
}

int32_t HistoryAverageBitrate(const int32_t* history, int32_t count) {
    if (count <= 0) return 0;
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) sum += history[i];
    // Divided before scaling: 128, 130 and 129 sum to 387, /3 = 129, giving 129000.
    return int32_t(sum / count * 1000);
}

bool EstimateArchiveSeconds(uint64_t fileSize, int32_t averageBitrate, bool ogg, double& durationScale,
                            uint64_t& seconds) {
    if (averageBitrate <= 0) return false;
    const uint64_t average = uint64_t(averageBitrate);
    if (ogg) {
        const uint64_t estimate = fileSize * 8 / average;
        // Under a second of audio there is no ratio to take: no length.
        if (estimate == 0) return false;
        // 1600000 bytes at 128000 give 100 s; step 300 makes it 300 and the scale 3.0, so the
        // result is 300 s. An estimate of exactly 300 becomes 600.
        const uint64_t step = estimate < 1200 ? 300 : 600;
        const uint64_t rounded = estimate + step - estimate % step;
        durationScale = double(rounded) / double(estimate);
    }
    // Rounded to the nearest bit so that an exact product of the scale does
    // not lose a second to a last-digit error.
    uint64_t bits = uint64_t(std::llround(double(fileSize) * 8.0 * durationScale));
    // Other files round up: 1000000 bytes at 128000 are 62.5 s, reported as 63.
    if (!ogg && bits % average != 0) bits += average;
    seconds = bits / average;
    return true;
}

int32_t ShortenBlock(const int16_t* in, int32_t frames, int32_t channels, int32_t drop, int16_t* out) {
    const int32_t left = frames - drop;
    // No drop, or fewer than two frames left to interpolate between: copied unchanged.
    if (drop <= 0 || left < 2) {
        std::memcpy(out, in, size_t(frames) * size_t(channels) * sizeof(int16_t));
        return frames;
    }
    // Source position of each output frame in 32.32 fixed point.
    const int64_t step = (int64_t(frames - 1) << 32) / (left - 1);
    for (int32_t j = 0; j < left - 1; ++j) {
        const int64_t pos = step * j;
        const int32_t i = int32_t(pos >> 32);
        const int64_t frac = pos & 0xFFFFFFFF;
        const int16_t* a = in + size_t(i) * size_t(channels);
        const int16_t* b = i + 1 < frames ? a + channels : a;
        for (int32_t c = 0; c < channels; ++c)
            out[size_t(j) * size_t(channels) + size_t(c)] = int16_t(a[c] + ((int64_t(b[c]) - a[c]) * frac >> 32));
    }
    // The last frame is copied exactly, not interpolated.
    std::memcpy(out + size_t(left - 1) * size_t(channels), in + size_t(frames - 1) * size_t(channels),
                size_t(channels) * sizeof(int16_t));
    return left;
}

DeviceMenu BuildDeviceMenu(const QStringList& devices, const QString& storedName) {
    DeviceMenu menu;
    if (devices.isEmpty()) return menu;
    menu.entries = devices;
    // The default entry is index 0, also the fallback when no entry matches.
    menu.entries.prepend(DefaultDeviceEntry.Pick());
    int index = -1;
    for (int i = 0; i < menu.entries.size() && index < 0; ++i)
        if (menu.entries[i].compare(storedName, Qt::CaseInsensitive) == 0) index = i;
    if (index < 0) index = 0;
    menu.checked = index;
    menu.chosen = menu.entries[index];
    menu.enabled = true;
    return menu;
}

// ---------------------------------------------------------------------------

namespace {
// A catching-up block is shortened in pieces of at most this many frames.
constexpr int32_t kShortenFrames = 4096;
}  // namespace

// held_ takes a full ring's worth; shortened_ takes one stereo piece of kShortenFrames frames, the
// most StoreLive shortens at once.
AudioPlayback::AudioPlayback()
    : chain_(ring_, PlaybackPaused),
      held_(new int16_t[PcmRing::Capacity]),
      shortened_(new int16_t[size_t(kShortenFrames) * 2]) {}

AudioPlayback::~AudioPlayback() {
    if (output_) output_->Stop();
    output_.reset();
}

void AudioPlayback::SetOutput(std::unique_ptr<AudioOutput> output) {
    StopGenerator();
    output_ = std::move(output);
    if (output_) output_->OnError = &AudioPlayback::ALAudioOut1Error;
}

TPcmDataEvent AudioPlayback::PcmHook() {
    // The hook keeps this pointer: the playback must outlive every decoder bound to it.
    return [this](const int16_t* samples, int32_t count, StreamFormat* format) {
        OnDecodedPcm(samples, count, format);
    };
}

void AudioPlayback::OnDecodedPcm(const int16_t* samples, int32_t count, StreamFormat* format) {
    if (!format || count < 0 || (count > 0 && !samples)) return;
    // Decoders mix down to stereo; any other layout is kept out of the ring.
    if (format->Channels != 1 && format->Channels != 2) return;

    // Clamped to 8000..48000: 96000 is treated as 48000, 44100 stays.
    const int32_t rate = RingRate(format->SampleRate);
    // A block whose layout differs from the current one is treated as a
    // format change even if the decoder did not flag it, so the ring is never
    // played with a layout it was not sized for.
    const bool layoutDiffers = LayoutDiffers(*format);
    if (format->Changed || layoutDiffers) {
        format->SampleRate = rate;
        if (layoutDiffers) {
            StopGenerator();
            ring_.Resize(format->Channels, rate);
            chain_.SetFillIndicator(0);
        }
        CurrentFormat = *format;
        CurrentFormat.Codec[sizeof CurrentFormat.Codec - 1] = '\0';
        CurrentFormat.Changed = 1;
        // Stereo 44100 at 128000 bit/s gives 2*44100*8*1024/128000 = 5644 samples per 1024 bytes.
        samplesPerKilobyte_ = format->Bitrate > 0
                                  ? int64_t(format->Channels) * rate * 8 * 1024 / format->Bitrate
                                  : 0;
    }

    // Only the first HistorySize blocks are recorded, rounded to whole kbit/s (127600 becomes
    // 128); once Timer1Status sets BitrateCount to HistoryFrozen recording stops.
    if (BitrateCount < HistorySize) {
        DurationScale = 1.0;
        BitrateHistory[BitrateCount] = (format->Bitrate + 500) / 1000;
        ++BitrateCount;
    }

    // A live block is not dropped on a full ring; even when samples were lost, those kept count as
    // written, so AfterWrite runs.
    if (live_) {
        // What the ring cannot take now waits; only a full store loses it.
        if (!StoreLive(samples, count, format->Channels)) std::this_thread::yield();
    } else if (!ring_.Write(samples, count)) {
        // No room: the whole block is dropped.
        std::this_thread::yield();
        return;
    }
    AfterWrite();
}

void AudioPlayback::AfterWrite() {
    const int32_t fill = ring_.Fill();
    chain_.SetFillIndicator(fill);
    if (ShownValuesMoved) ShownValuesMoved();

    // A start threshold of 0 starts on the first write; a live stream waits for half the ring.
    if (!generatorRunning_ && ring_.Size() > 0 && fill >= StartLevel()) StartGenerator();
}

void AudioPlayback::SetLive(bool live) {
    live_ = live;
    DropHeld();
}

bool AudioPlayback::StoreLive(const int16_t* samples, int32_t count, int32_t channels) {
    auto inOrder = [this](const int16_t* s, int32_t n) {
        // Behind samples already held, never before them.
        const int32_t written = WriteHeld() ? ring_.WriteSome(s, n) : 0;
        return written == n || Hold(s + written, n - written);
    };
    if (!catchUp_ || channels <= 0) return inOrder(samples, count);
    bool all = true;
    const int32_t piece = kShortenFrames * channels;
    for (int32_t at = 0; at < count; at += piece) {
        const int32_t frames = std::min(piece, count - at) / channels;
        catchUpCarry_ += frames;
        // The carry spans pieces: a 4096-frame piece drops 16 and leaves carry 0; a 100-frame
        // piece drops none and carries 100. At least two frames are kept.
        const int32_t drop = std::min(catchUpCarry_ / CatchUpShare, std::max(frames - 2, 0));
        catchUpCarry_ -= drop * CatchUpShare;
        const int32_t kept = ShortenBlock(samples + at, frames, channels, drop, shortened_.get());
        // inOrder comes first so every piece is stored even after an earlier one lost samples.
        all = inOrder(shortened_.get(), kept * channels) && all;
    }
    return all;
}

bool AudioPlayback::Hold(const int16_t* samples, int32_t count) {
    // Only what fits the Capacity-sample buffer is held; the rest is lost and false returned.
    const int32_t n = std::clamp(PcmRing::Capacity - heldCount_, 0, count);
    std::memcpy(held_.get() + heldCount_, samples, size_t(n) * sizeof(int16_t));
    heldCount_ += n;
    return n == count;
}

bool AudioPlayback::WriteHeld() {
    if (heldCount_ == 0) return true;
    const int32_t n = ring_.WriteSome(held_.get(), heldCount_);
    if (n > 0) {
        heldCount_ -= n;
        std::memmove(held_.get(), held_.get() + n, size_t(heldCount_) * sizeof(int16_t));
        AfterWrite();
    }
    return heldCount_ == 0;
}

int AudioPlayback::RoomWaitMs(int32_t bytes) const {
    if (!live_) return 0;
    const int64_t perSecond = int64_t(ring_.Channels()) * ring_.SampleRate();
    if (perSecond <= 0) return 0;
    const int64_t coming = HeldSamples() + int64_t(std::max(bytes, 0)) * samplesPerKilobyte_.load() / 1024;
    // Stereo 48000 is 96000 samples/s; 4096 bytes at 5644 per kilobyte are 22576 samples, under a
    // quarter ring of 48000; with 10000 free, 12576 must drain: 131 ms.
    const int64_t want = std::min<int64_t>(coming, ring_.Size() / 4) - ring_.Free();
    if (want <= 0) return 0;
    const int64_t ms = (want * 1000 + perSecond - 1) / perSecond;
    return int(std::clamp<int64_t>(ms, MinWaitMs, MaxWaitMs));
}

void AudioPlayback::NoteUndecoded(int64_t bytes) {
    if (!live_) return;
    if (catchUp_) {
        // Back to where a burst fits again.
        if (heldCount_ == 0 && ring_.Fill() <= ring_.Size() / 4 * 3) catchUp_ = false;
        return;
    }
    if (heldCount_ == 0) return;  // the ring takes what comes: nothing waits for long
    const int64_t bitrate = CurrentFormat.Bitrate;
    // More than a second waits: at 128000 bit/s over 16000 bytes; at an unknown rate 65536 bytes
    // or more.
    const bool behind = bitrate > 0 ? bytes * 8 * 1000 > bitrate * CatchUpAfterMs : bytes >= CatchUpAfterBytes;
    if (behind) {
        catchUp_ = true;
        catchUpCarry_ = 0;
    }
}

bool AudioPlayback::PlayedOut() const {
    const int32_t fill = ring_.Fill();
    // Nothing takes from the ring: a rest below a block is not waited for.
    if (!generatorRunning_ || !output_) return fill < PcmRing::BlockSamples;
    if (fill > 0) return false;
    // Empty ring with a running output: done once the chain's DryFrames reach the output's
    // LatencyFrames at the current rate.
    return chain_.DryFrames() >= output_->LatencyFrames(CurrentFormat.SampleRate);
}

void AudioPlayback::StartWithWhatIsThere() {
    if (generatorRunning_ || ring_.Size() <= 0 || ring_.Fill() <= 0) return;
    StartGenerator();
}

void AudioPlayback::PlayToTheEnd() {
    // Marked before the start, so the first blocks taken may already include a rest below a block.
    ring_.MarkEnd();
    StartWithWhatIsThere();
}

void AudioPlayback::StartGenerator() {
    chain_.Configure(CurrentFormat.SampleRate);
    generatorRunning_ = true;
    if (output_) output_->Start(CurrentFormat.SampleRate);
    // Also a start without a new decode moves the bars (a short recording's end).
    if (ShownValuesMoved) ShownValuesMoved();
}

void AudioPlayback::StopGenerator() {
    // When Stop returns the output no longer pulls, so the resets below
    // cannot meet a block in progress.
    if (output_) output_->Stop();
    generatorRunning_ = false;
    // Ring, held samples and catch-up state are emptied only after the output has stopped.
    ALGenericGen1Stop();
}

void AudioPlayback::ALGenericGen1Stop() {
    chain_.FlushDelay();
    ring_.Reset();
    DropHeld();
    chain_.ResetLevels();
}

void AudioPlayback::StopPlayback(int destroyDecoders) {
    if (destroyDecoders && DestroyDecoders) DestroyDecoders();
    StopGenerator();
    ring_.Reset();
    CurrentFormat = StreamFormat{};
    // With no known rate RoomWaitMs counts only held samples.
    samplesPerKilobyte_ = 0;
}

int AudioPlayback::LevelBar(int bar) const {
    switch (bar) {
    case 2:
    case 4: return chain_.MeterLevel(0);
    case 1:
    case 3: return chain_.MeterLevel(1);
    default: return 0;
    }
}

AudioPlayback::StatusLines AudioPlayback::Timer1Status(bool archivePlayer, bool oggDecoder, uint64_t fileSize) {
    StatusLines lines;
    if (!CurrentFormat.Changed) return lines;
    const QString formatText = StreamFormatText(CurrentFormat);
    if (!archivePlayer) {
        lines.setFormatLine = true;
        lines.formatLine = formatText;
        return lines;
    }
    if (CurrentFormat.Bitrate == 0) return lines;
    // The average is refreshed each tick while the history fills; the tick that freezes it still
    // returns, so the length line first comes on the next tick.
    if (BitrateCount < HistoryFrozen) {
        if (BitrateCount > 0) AverageBitrate = HistoryAverageBitrate(BitrateHistory, std::min(BitrateCount, HistorySize));
        if (BitrateCount == HistorySize) BitrateCount = HistoryFrozen;
        return lines;
    }
    uint64_t seconds = 0;
    // An Ogg file rewrites DurationScale here from the frozen average; other files use it as
    // OnDecodedPcm last left it.
    if (EstimateArchiveSeconds(fileSize, AverageBitrate, oggDecoder, DurationScale, seconds)) {
        lines.setLengthLine = true;
        lines.lengthLine = ArchiveLengthText(seconds) + QStringLiteral(", ") + formatText;
    }
    return lines;
}

DeviceMenu AudioPlayback::RebuildDeviceMenu(const QString& storedName) {
    // Without an output the list is empty, so the menu comes back disabled and no device is set.
    DeviceMenu menu = BuildDeviceMenu(output_ ? output_->DeviceList() : QStringList{}, storedName);
    if (menu.enabled && output_) output_->SetDeviceName(menu.chosen);
    return menu;
}

void AudioPlayback::ChooseDevice(const QString& caption) {
    if (output_) output_->SetDeviceName(caption);
}

}  // namespace ostrel
