// An output that writes what it plays to a WAV file (16-bit stereo PCM), or,
// without a file, discards it: the null output. Its own thread pulls blocks
// at the pace of the sample rate, so the chain runs as with a sound card.
#pragma once

#include "audio/audio_output.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

namespace ostrel {

class WavOutput : public AudioOutput {
public:
    struct Timings {
        // Pace relative to real time; tests raise it to run faster.
        double Speed = 1.0;
    };
    static Timings Timing;

    // An empty path makes a null output.
    explicit WavOutput(BlockSource& source, std::filesystem::path path = {});
    ~WavOutput() override;

    // The file is started when the first Start comes, or anew when a later
    // Start brings another sample rate; otherwise blocks are appended.
    void Start(int32_t sampleRate) override;
    // Ends the pulling thread and brings the file's header up to date.
    void Stop() override;
    bool Running() const override { return running_.load(); }

    QStringList DeviceList() const override;
    void SetDeviceName(const QString& name) override { deviceName_ = name; }
    QString DeviceName() const override { return deviceName_; }

    // Frames pulled since construction.
    int64_t FramesPlayed() const { return framesPlayed_.load(); }

private:
    void Run(int32_t sampleRate, double speed);
    bool OpenFile(int32_t sampleRate);
    void WriteHeader();
    void CloseFile();

    BlockSource& source_;
    std::filesystem::path path_;
    QString deviceName_;

    std::atomic<bool> running_{false};
    std::atomic<int64_t> framesPlayed_{0};
    std::mutex stopLock_;
    std::condition_variable stopCv_;
    bool stopRequested_ = false;
    std::thread thread_;

    // Touched by the pulling thread only while it runs, else by the main thread.
    std::FILE* file_ = nullptr;
    int32_t fileRate_ = 0;
    uint64_t dataBytes_ = 0;
};

}  // namespace ostrel
