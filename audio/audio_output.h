// The sound output behind the audio chain. An output is the chain's clock:
// while it runs it pulls blocks of 1024 interleaved stereo 16-bit frames
// from its BlockSource at the stream's sample rate.
#pragma once

#include <QString>
#include <QtGlobal>
#include <QStringList>

#include "platform/language.h"

#include <cstdint>
#include <functional>

namespace ostrel {

// The entry for the system's default output device, at the top of the
// device list.
inline constexpr TextTwin DefaultDeviceEntry{"Default", "По умолчанию"};

// True for a name that means the system's default device: empty, or the
// default entry in either language.
inline bool IsDefaultDeviceName(const QString& name) {
    return name.isEmpty() || name == QString::fromUtf8(DefaultDeviceEntry.en) ||
           name == QString::fromUtf8(DefaultDeviceEntry.ru);
}

// Index of the device a name stands for among the devices' descriptions:
// the first equal one, else the first equal ignoring case; -1 for the
// system's default device (also when no description matches).
inline qsizetype DeviceIndexFor(const QStringList& descriptions, const QString& name) {
    if (IsDefaultDeviceName(name)) return -1;
    if (const qsizetype i = descriptions.indexOf(name); i >= 0) return i;
    for (qsizetype i = 0; i < descriptions.size(); ++i)
        if (descriptions[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

constexpr int32_t kBlockFrames = 1024;
constexpr int32_t kBlockSamples = kBlockFrames * 2;
constexpr int32_t kBlockBytes = kBlockSamples * int32_t(sizeof(int16_t));

class BlockSource {
public:
    virtual ~BlockSource() = default;
    // Fills out with kBlockSamples samples (left, right, left, ...). Called on
    // the output's own thread; never waits for the main thread.
    virtual void ProduceBlock(int16_t* out) = 0;
};

class AudioOutput {
public:
    // Error report of the output: text, code, and whether the handler took
    // care of it (an unhandled error is only logged).
    using ErrorEvent = std::function<void(const QString& text, int code, bool& handled)>;

    virtual ~AudioOutput() = default;

    // Starts pulling blocks at sampleRate (Hz). Main thread.
    virtual void Start(int32_t sampleRate) = 0;
    // Closes and flushes: audio not yet played is dropped, and when Stop
    // returns the source is no longer called. Safe when not running.
    virtual void Stop() = 0;
    virtual bool Running() const = 0;

    // Descriptions of the sound output devices present now (the system's
    // default device is not listed separately).
    virtual QStringList DeviceList() const = 0;
    // Device chosen by description; a name not in the list means the
    // system's default device. Applies to a running output at once.
    virtual void SetDeviceName(const QString& name) = 0;
    virtual QString DeviceName() const = 0;
    // Frames the output takes ahead of what is heard at a sample rate: the
    // frames it pulled and has not played yet, where it can tell, else all
    // it may hold. Blocks pulled now are heard that much later. Main thread.
    virtual int32_t LatencyFrames(int32_t sampleRate) const { return 0; }

    // May run on any thread, under the output's own locks: it must never
    // call the output.
    ErrorEvent OnError;

protected:
    // Runs OnError; logs what nobody handled.
    void ReportError(const QString& text, int code) {
        bool handled = false;
        if (OnError) OnError(text, code, handled);
        if (!handled) qWarning("audio output error %d: %s", code, qPrintable(text));
    }
};

}  // namespace ostrel
