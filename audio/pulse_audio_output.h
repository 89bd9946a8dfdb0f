// The sound card output straight on the PulseAudio client library (also
// what PipeWire's pulse server speaks). The library's own thread runs the
// stream: when the server asks for more sound, that thread produces the
// chain's blocks and writes them. The server asks once RequestMs of the
// PrefillMs it holds have played, so a playing stream costs about ten
// wake-ups a second; Qt's sink asks every 20 ms and ticks a timer of its
// own at the same pace.
//
// The main thread starts, stops and chooses the device under the library's
// lock; the library's thread never waits for the main thread, and every
// question to the server has a time limit, so a server that hangs holds the
// caller no longer than that (and ServerHangs tells others to keep away from
// it). A server that goes away ends the stream with an error report; the
// next Start connects anew.
#pragma once

#include "audio/audio_output.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_sink_info;

namespace ostrel {

class PulseAudioOutput : public AudioOutput {
public:
    static constexpr int PrefillMs = 500;  // sound the server holds ahead of what is heard
    static constexpr int RequestMs = 100;  // played before the server asks for more

    struct Timings {
        int ConnectWaitMs = 3000;  // the server's answer to the client's connection
        int QueryWaitMs = 3000;    // one question to the server (its device list)
    };
    static Timings Timing;

    // An output connected to the sound server named by the environment (or
    // the user's default one); null when no server answers, with the reason
    // in *why. No server is started for it.
    static std::unique_ptr<PulseAudioOutput> Connect(BlockSource& source, QString* why = nullptr);
    ~PulseAudioOutput() override;

    void Start(int32_t sampleRate) override;
    void Stop() override;
    bool Running() const override { return running_.load(); }

    QStringList DeviceList() const override;
    void SetDeviceName(const QString& name) override;
    QString DeviceName() const override { return deviceName_; }
    // What the stream has taken from the chain and the server has not
    // played yet, from the server's timing; until the server has told it,
    // the prefill and a block written in part. Asks the server for its
    // timing anew each time, for the next call.
    int32_t LatencyFrames(int32_t sampleRate) const override;

    // Blocks produced for the server so far (tests).
    int64_t BlocksPulled() const { return blocksPulled_.load(); }

    // Whether the last try to reach the sound server met one that did not
    // answer in time (one that takes the connection and then says nothing).
    // Qt's audio would ask that same server on the calling thread and wait
    // for it far longer, so none of it is to be used then. Any thread.
    static bool ServerHangs() { return serverHangs_.load(); }

private:
    explicit PulseAudioOutput(BlockSource& source);

    struct Sink {
        QString name;
        QString description;
    };
    // Caller holds no lock.
    bool ConnectContext(QString* why);
    // Connects anew unless the connection is ready.
    bool EnsureContext(QString* why);
    void DropContext();
    std::vector<Sink> Sinks() const;
    // The server's name of the sink a description stands for: exactly, else
    // ignoring case; empty for the server's default.
    QString SinkFor(const QString& description) const;

    // The library's thread, with its lock held.
    static void OnContextState(pa_context* c, void* self);
    static void OnSinkInfo(pa_context* c, const pa_sink_info* info, int eol, void* self);
    static void OnStreamState(pa_stream* s, void* self);
    static void OnWrite(pa_stream* s, size_t bytes, void* self);
    void Produce(size_t bytes);
    void ReportOnce(const QString& text, int code);

    static inline std::atomic<bool> serverHangs_{false};

    BlockSource& source_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;

    // What the library's thread shares with the caller is also guarded by a
    // lock of our own, taken after the loop's lock: the loop's lock lives
    // in the sound server's library, whose locking a thread checker is told
    // to ignore. Recursive: the library runs some callbacks at once, on the
    // caller's thread.
    mutable std::recursive_mutex state_;
    pa_stream* stream_ = nullptr;

    // Answers of the library's thread that the caller waits for, with a
    // time limit and without the loop's lock (a hung server would hold it).
    // Built with the output, so before any thread of the library.
    struct Exchange {
        std::mutex lock;
        std::condition_variable cv;
        bool settled = false;  // the connection is ready or failed
        bool listed = false;   // the device list is complete
        std::vector<Sink> sinks;
    };
    mutable Exchange exchange_;

    QString deviceName_;
    int32_t sampleRate_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<int64_t> blocksPulled_{0};
    std::atomic<bool> errorReported_{false};  // for the stream that runs or last failed

    // The library's thread (under state_).
    std::vector<int16_t> block_;
    int32_t offset_ = kBlockSamples;  // samples of block_ already written
    int64_t streamFrames_ = 0;        // taken from the chain by this stream
    std::vector<int16_t> out_;
};

}  // namespace ostrel
