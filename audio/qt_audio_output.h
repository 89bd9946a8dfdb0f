// The sound card output: a QAudioSink in pull mode on a thread of its own.
// The sink reads from a QIODevice whose readData produces the chain's
// blocks, so the card's clock paces the chain. The main thread only starts,
// stops and chooses the device; it waits for the audio thread to carry that
// out, and the audio thread never waits for the main thread.
#pragma once

#include "audio/audio_output.h"

#include <QAudioDevice>
#include <QThread>

#include <atomic>
#include <functional>

class QAudioSink;

namespace ostrel {

class QtAudioOutput : public AudioOutput {
public:
    // Audio buffered before the card starts playing.
    static constexpr int PrefillMs = 500;

    explicit QtAudioOutput(BlockSource& source);
    ~QtAudioOutput() override;

    void Start(int32_t sampleRate) override;
    void Stop() override;
    bool Running() const override { return running_.load(); }

    QStringList DeviceList() const override;
    void SetDeviceName(const QString& name) override;
    QString DeviceName() const override { return deviceName_; }

    // The device a name stands for: the first device whose description
    // equals it (exactly, else ignoring case), else the system default.
    static QAudioDevice ResolveDevice(const QString& name);

    // Pulls that reached the source so far (for the smoke test).
    int64_t BlocksPulled() const { return blocksPulled_.load(); }

private:
    class PullDevice;

    void RunOnAudioThread(const std::function<void()>& fn);
    void OpenSink(const QAudioDevice& device, int32_t sampleRate);  // audio thread
    void CloseSink();                                                // audio thread
    void CheckSinkError();                                           // audio thread

    BlockSource& source_;
    QThread thread_;
    QObject* context_ = nullptr;  // lives on thread_

    // Audio thread only.
    QAudioSink* sink_ = nullptr;
    PullDevice* device_ = nullptr;
    int reportedError_ = 0;

    // Main thread.
    QString deviceName_;
    int32_t sampleRate_ = 0;

    std::atomic<bool> running_{false};
    std::atomic<int64_t> blocksPulled_{0};
};

}  // namespace ostrel
