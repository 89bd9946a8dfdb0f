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
    char codec[sizeof format.Codec + 1] = {};
    std::memcpy(codec, format.Codec, sizeof format.Codec);
    char khz[32], kbits[48];
    std::snprintf(khz, sizeof khz, "%d.%03d", rate / 1000, rate % 1000);
    std::snprintf(kbits, sizeof kbits, "%3.2f", kbit);
    return Tr("%1, %2 kHz, %3, %4 kbit/s", "%1, %2 кГц, %3, %4 кбит/с")
        .arg(QString::fromUtf8(codec), QString::fromLatin1(khz), channels, QString::fromLatin1(kbits));
}

QString ArchiveLengthText(uint64_t seconds) {
    const uint64_t h = seconds / 3600;
    const uint64_t m = (seconds % 3600) / 60;
    const uint64_t s = (seconds % 3600) % 60;
    return Tr("%1h%2m%3s", "%1ч%2м%3с").arg(h).arg(m).arg(s);
}

int32_t HistoryAverageBitrate(const int32_t* history, int32_t count) {
    if (count <= 0) return 0;
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) sum += history[i];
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
        const uint64_t step = estimate < 1200 ? 300 : 600;
        const uint64_t rounded = estimate + step - estimate % step;
        durationScale = double(rounded) / double(estimate);
    }
    // Rounded to the nearest bit so that an exact product of the scale does
    // not lose a second to a last-digit error.
    uint64_t bits = uint64_t(std::llround(double(fileSize) * 8.0 * durationScale));
    if (!ogg && bits % average != 0) bits += average;
    seconds = bits / average;
    return true;
}

DeviceMenu BuildDeviceMenu(const QStringList& devices, const QString& storedName) {
    DeviceMenu menu;
    if (devices.isEmpty()) return menu;
    menu.entries = devices;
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

AudioPlayback::AudioPlayback() : chain_(ring_, PlaybackPaused) {}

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
    return [this](const int16_t* samples, int32_t count, StreamFormat* format) {
        OnDecodedPcm(samples, count, format);
    };
}

void AudioPlayback::OnDecodedPcm(const int16_t* samples, int32_t count, StreamFormat* format) {
    if (!format || count < 0 || (count > 0 && !samples)) return;
    // Decoders mix down to stereo; any other layout is kept out of the ring.
    if (format->Channels != 1 && format->Channels != 2) return;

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
    }

    if (BitrateCount < HistorySize) {
        DurationScale = 1.0;
        BitrateHistory[BitrateCount] = (format->Bitrate + 500) / 1000;
        ++BitrateCount;
    }

    if (!ring_.Write(samples, count)) {
        // No room: the whole block is dropped.
        std::this_thread::yield();
        return;
    }
    const int32_t fill = ring_.Fill();
    chain_.SetFillIndicator(fill);
    if (ShownValuesMoved) ShownValuesMoved();

    if (!generatorRunning_ && ring_.Size() > 0 && fill >= ring_.StartThreshold()) StartGenerator();
}

bool AudioPlayback::PlayedOut() const {
    const int32_t fill = ring_.Fill();
    // Nothing takes from the ring: a rest below a block is not waited for.
    if (!generatorRunning_ || !output_) return fill < PcmRing::BlockSamples;
    if (fill > 0) return false;
    return chain_.DryFrames() >= output_->LatencyFrames(CurrentFormat.SampleRate);
}

void AudioPlayback::StartWithWhatIsThere() {
    if (generatorRunning_ || ring_.Size() <= 0 || ring_.Fill() <= 0) return;
    StartGenerator();
}

void AudioPlayback::PlayToTheEnd() {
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
    ALGenericGen1Stop();
}

void AudioPlayback::ALGenericGen1Stop() {
    chain_.FlushDelay();
    ring_.Reset();
    chain_.ResetLevels();
}

void AudioPlayback::StopPlayback(int destroyDecoders) {
    if (destroyDecoders && DestroyDecoders) DestroyDecoders();
    StopGenerator();
    ring_.Reset();
    CurrentFormat = StreamFormat{};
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
    if (BitrateCount < HistoryFrozen) {
        if (BitrateCount > 0) AverageBitrate = HistoryAverageBitrate(BitrateHistory, std::min(BitrateCount, HistorySize));
        if (BitrateCount == HistorySize) BitrateCount = HistoryFrozen;
        return lines;
    }
    uint64_t seconds = 0;
    if (EstimateArchiveSeconds(fileSize, AverageBitrate, oggDecoder, DurationScale, seconds)) {
        lines.setLengthLine = true;
        lines.lengthLine = ArchiveLengthText(seconds) + QStringLiteral(", ") + formatText;
    }
    return lines;
}

DeviceMenu AudioPlayback::RebuildDeviceMenu(const QString& storedName) {
    DeviceMenu menu = BuildDeviceMenu(output_ ? output_->DeviceList() : QStringList{}, storedName);
    if (menu.enabled && output_) output_->SetDeviceName(menu.chosen);
    return menu;
}

void AudioPlayback::ChooseDevice(const QString& caption) {
    if (output_) output_->SetDeviceName(caption);
}

}  // namespace ostrel
