// The sound card output: a QAudioSink on a thread of its own. Every FeedMs
// that thread writes into the sink as many of the chain's blocks as the
// sink's buffer has room for (a QIODevice whose readData produces them), so
// the card's clock paces the chain. The main thread only starts,
// stops and chooses the device; it waits for the audio thread to carry that
// out, but never longer than a time limit and never once that thread has
// been asked to quit. The audio thread never waits for the main thread.
//
// What the audio thread touches lives in one AudioSide. When that thread
// does not end in time (a sound server that hangs), the output is destroyed
// all the same and its AudioSide is left behind for the thread; the chain is
// then no longer called, and the side is freed once its thread has ended.
#pragma once

#include "audio/audio_output.h"

#include <QAudioDevice>

#include <atomic>
#include <functional>
#include <vector>

class QAudioSink;

namespace ostrel {

class QtAudioOutput : public AudioOutput {
public:
    // Audio buffered before the card starts playing.
    static constexpr int PrefillMs = 500;

    // Every timing of the output's hand-over; tests may shorten them.
    struct Timings {
        int HandoffWaitMs = 3000;  // one start, stop or device change on the audio thread
        int QuitWaitMs = 3000;     // the audio thread's end when the output is destroyed
        int FeedMs = 100;          // between two writes of the chain's blocks to the sink
    };
    static Timings Timing;

    explicit QtAudioOutput(BlockSource& source);
    ~QtAudioOutput() override;

    void Start(int32_t sampleRate) override;
    void Stop() override;
    bool Running() const override { return running_.load(); }

    QStringList DeviceList() const override;
    void SetDeviceName(const QString& name) override;
    QString DeviceName() const override { return deviceName_; }
    // The sink's buffer, and a block its feed has read in part.
    int32_t LatencyFrames(int32_t sampleRate) const override {
        return sampleRate * PrefillMs / 1000 + kBlockFrames;
    }

    // The device a name stands for: the first device whose description
    // equals it (exactly, else ignoring case), else the system default.
    static QAudioDevice ResolveDevice(const QString& name);

    // Pulls that reached the output so far (for the smoke test).
    int64_t BlocksPulled() const;

    // Runs fn on the audio thread and waits for it, up to HandoffWaitMs.
    // False when it did not run in time (a call not yet begun then never
    // runs) or when the audio thread is ending or gone (nothing is waited
    // for then). Any thread may call it.
    bool RunOnAudioThread(const std::function<void()>& fn);

    // AudioSides left behind by outputs whose thread did not end, and not
    // yet freed (tests).
    static int LeftBehind();

private:
    struct AudioSide;
    class PullDevice;

    static void OpenSink(AudioSide& side, const QAudioDevice& device, int32_t sampleRate);  // audio thread
    static void CloseSink(AudioSide& side);                                                  // audio thread
    static void CheckSinkError(AudioSide& side);                                             // audio thread
    // Writes the chain's blocks into the sink, as many bytes as it takes.
    static void Feed(AudioSide& side);                                                       // audio thread
    // Runs the calls handed over to this thread's side, in order.
    static void ServeHandoffs();  // audio thread
    // The side of the audio thread that runs (null on any other thread).
    static thread_local AudioSide* threadSide_;
    // Frees the left-behind sides whose thread has ended.
    static void SweepLeftBehind();
    // Sides left behind, reachable on purpose until swept (under the lock in
    // qt_audio_output.cpp).
    static std::vector<AudioSide*> leftBehind_;

    AudioSide* side_ = nullptr;

    // Main thread.
    QString deviceName_;
    int32_t sampleRate_ = 0;

    std::atomic<bool> running_{false};
};

}  // namespace ostrel
