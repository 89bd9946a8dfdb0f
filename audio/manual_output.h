// An output without a clock of its own: a test pulls blocks by hand.
#pragma once

#include "audio/audio_output.h"

#include <vector>

namespace ostrel {

class ManualOutput : public AudioOutput {
public:
    explicit ManualOutput(BlockSource& source);

    void Start(int32_t sampleRate) override;
    void Stop() override;
    bool Running() const override { return running_; }

    QStringList DeviceList() const override { return devices_; }
    void SetDeviceName(const QString& name) override { deviceName_ = name; }
    QString DeviceName() const override { return deviceName_; }
    int32_t LatencyFrames(int32_t) const override { return latencyFrames_; }
    // Frames a test's output takes ahead of what is heard.
    void SetLatencyFrames(int32_t frames) { latencyFrames_ = frames; }

    // Pulls n blocks while running; returns how many were pulled. Each block
    // is appended to Pulled() when recording is on, and kept in LastBlock().
    int Pull(int n = 1);

    void SetDevices(const QStringList& devices) { devices_ = devices; }
    // Raises the output's error event.
    void RaiseError(const QString& text, int code) { ReportError(text, code); }

    void SetRecording(bool on) { recording_ = on; }
    const std::vector<int16_t>& Pulled() const { return pulled_; }
    void ClearPulled() { pulled_.clear(); }
    const std::vector<int16_t>& LastBlock() const { return last_; }

    int32_t SampleRate() const { return sampleRate_; }
    int StartCount() const { return startCount_; }
    int StopCount() const { return stopCount_; }

private:
    BlockSource& source_;
    bool running_ = false;
    int32_t sampleRate_ = 0;
    int32_t latencyFrames_ = 0;
    int startCount_ = 0;
    int stopCount_ = 0;
    bool recording_ = false;
    QStringList devices_;
    QString deviceName_;
    std::vector<int16_t> pulled_;
    std::vector<int16_t> last_;
};

}  // namespace ostrel
