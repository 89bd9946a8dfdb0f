#include "audio/qt_audio_output.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace ostrel {

QtAudioOutput::Timings QtAudioOutput::Timing;
thread_local QtAudioOutput::AudioSide* QtAudioOutput::threadSide_ = nullptr;

namespace {
// One hand-over to the audio thread; shared, because a caller that gives up
// leaves before the audio thread is done with it.
struct Handoff {
    std::function<void()> fn;
    std::mutex lock;
    std::condition_variable cv;
    bool started = false;
    bool done = false;
    bool abandoned = false;
};
}  // namespace

// Everything the audio thread touches.
struct QtAudioOutput::AudioSide {
    explicit AudioSide(BlockSource& s) : source(s) {}

    QThread thread;
    QObject* context = nullptr;  // lives on thread

    // Audio thread only (or any thread once it has ended).
    QAudioSink* sink = nullptr;
    PullDevice* device = nullptr;   // the chain's blocks, as bytes
    QIODevice* sinkInput = nullptr;  // the sink's, while it runs
    QTimer* feeder = nullptr;
    std::vector<char> feed;
    int reportedError = 0;

    // Guards the use of source and owner from the audio thread: once the
    // main thread has cleared `pulling` (or `owner`) under it, neither is
    // used any more. Held only for one block or one error report.
    std::mutex gate;
    BlockSource& source;
    bool pulling = false;
    QtAudioOutput* owner = nullptr;

    std::atomic<int64_t> blocksPulled{0};

    // Calls handed over to the thread. They wait here, under a lock of our
    // own, and the queued Qt call only wakes the thread: Qt's event queue
    // orders the two threads with locks a thread checker cannot see.
    std::mutex handoffLock;
    std::deque<std::shared_ptr<Handoff>> handoffs;

    // Set by the thread as its last act, for the same reason: whoever reads
    // it true sees everything the thread did.
    std::atomic<bool> ended{false};
};

// The sink's data source: every read is served from the chain's blocks,
// or silence once the output has stopped pulling.
class QtAudioOutput::PullDevice : public QIODevice {
public:
    explicit PullDevice(AudioSide& side) : side_(side) {}

    bool isSequential() const override { return true; }
    // Always ready: the chain plays silence when it has nothing.
    qint64 bytesAvailable() const override { return QIODevice::bytesAvailable() + 16 * kBlockBytes; }

    // Drops the rest of a block already handed out in part.
    void Flush() { offset_ = kBlockBytes; }

protected:
    qint64 readData(char* data, qint64 maxlen) override {
        maxlen -= maxlen % 4;  // whole stereo frames only
        qint64 done = 0;
        while (done < maxlen) {
            if (offset_ == kBlockBytes) {
                {
                    std::lock_guard lk(side_.gate);
                    if (side_.pulling)
                        side_.source.ProduceBlock(block_);
                    else
                        std::fill(std::begin(block_), std::end(block_), int16_t(0));
                }
                side_.blocksPulled.fetch_add(1);
                offset_ = 0;
            }
            const qint64 n = std::min<qint64>(kBlockBytes - offset_, maxlen - done);
            std::memcpy(data + done, reinterpret_cast<const char*>(block_) + offset_, size_t(n));
            offset_ += int32_t(n);
            done += n;
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    AudioSide& side_;
    int16_t block_[kBlockSamples] = {};
    int32_t offset_ = kBlockBytes;
};

namespace {
QString ErrorText(QAudio::Error e) {
    switch (e) {
    case QAudio::OpenError: return QStringLiteral("the audio device could not be opened");
    case QAudio::IOError: return QStringLiteral("audio device input/output error");
    case QAudio::UnderrunError: return QStringLiteral("audio data underrun");
    case QAudio::FatalError: return QStringLiteral("the audio device is not usable");
    default: return QStringLiteral("audio error");
    }
}

std::mutex g_leftBehindLock;
}  // namespace

std::vector<QtAudioOutput::AudioSide*> QtAudioOutput::leftBehind_;

QtAudioOutput::QtAudioOutput(BlockSource& source) : side_(new AudioSide(source)) {
    SweepLeftBehind();
    side_->owner = this;
    side_->thread.setObjectName(QStringLiteral("audio output"));
    side_->context = new QObject;
    side_->context->moveToThread(&side_->thread);
    // Both are emitted on the audio thread itself.
    AudioSide* side = side_;
    QObject::connect(&side->thread, &QThread::started, [side] { threadSide_ = side; });
    QObject::connect(&side->thread, &QThread::finished, [side] { side->ended.store(true); });
    side_->thread.start(QThread::TimeCriticalPriority);
}

QtAudioOutput::~QtAudioOutput() {
    Stop();
    {
        std::lock_guard lk(side_->gate);
        side_->pulling = false;
        side_->owner = nullptr;
    }
    // The last hand-over is done; none follows the quit.
    side_->thread.quit();
    if (side_->thread.wait(QDeadlineTimer(Timing.QuitWaitMs)) && side_->ended.load()) {
        CloseSink(*side_);  // left by a stop that timed out; the thread is gone
        delete std::exchange(side_->context, nullptr);
        delete std::exchange(side_, nullptr);
    } else {
        qWarning("audio output: the audio thread did not end within %d ms; left behind", Timing.QuitWaitMs);
        std::lock_guard lk(g_leftBehindLock);
        leftBehind_.push_back(std::exchange(side_, nullptr));
    }
    SweepLeftBehind();
}

void QtAudioOutput::SweepLeftBehind() {
    std::vector<AudioSide*> ended;
    {
        std::lock_guard lk(g_leftBehindLock);
        for (auto it = leftBehind_.begin(); it != leftBehind_.end();) {
            AudioSide* side = *it;
            if (side->ended.load() && side->thread.isFinished()) {
                ended.push_back(side);
                it = leftBehind_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (AudioSide* side : ended) {
        side->thread.wait();
        CloseSink(*side);
        delete std::exchange(side->context, nullptr);
        delete side;
    }
}

int QtAudioOutput::LeftBehind() {
    SweepLeftBehind();
    std::lock_guard lk(g_leftBehindLock);
    return int(leftBehind_.size());
}

int64_t QtAudioOutput::BlocksPulled() const { return side_->blocksPulled.load(); }

bool QtAudioOutput::RunOnAudioThread(const std::function<void()>& fn) {
    if (QThread::currentThread() == &side_->thread) {
        fn();
        return true;
    }
    // An ending or ended thread serves nothing: never wait for it.
    if (!side_->thread.isRunning()) return false;
    auto handoff = std::make_shared<Handoff>();
    handoff->fn = fn;
    {
        std::lock_guard lk(side_->handoffLock);
        side_->handoffs.push_back(handoff);
    }
    QMetaObject::invokeMethod(side_->context, [] { ServeHandoffs(); }, Qt::QueuedConnection);
    std::unique_lock lk(handoff->lock);
    if (handoff->cv.wait_for(lk, std::chrono::milliseconds(Timing.HandoffWaitMs), [&] { return handoff->done; }))
        return true;
    handoff->abandoned = true;
    qWarning("audio output: the audio thread did not answer within %d ms%s", Timing.HandoffWaitMs,
             handoff->started ? " (still busy)" : "; the call is dropped");
    return false;
}

void QtAudioOutput::ServeHandoffs() {
    AudioSide* side = threadSide_;
    if (!side) return;
    for (;;) {
        std::shared_ptr<Handoff> h;
        {
            std::lock_guard lk(side->handoffLock);
            if (side->handoffs.empty()) return;
            h = std::move(side->handoffs.front());
            side->handoffs.pop_front();
        }
        {
            std::lock_guard lk(h->lock);
            if (h->abandoned) continue;  // its caller has given up
            h->started = true;
        }
        h->fn();
        std::lock_guard lk(h->lock);
        h->done = true;
        h->cv.notify_all();
    }
}

QAudioDevice QtAudioOutput::ResolveDevice(const QString& name) {
    const QList<QAudioDevice> devices = QMediaDevices::audioOutputs();
    QStringList descriptions;
    for (const QAudioDevice& d : devices) descriptions << d.description();
    const qsizetype i = DeviceIndexFor(descriptions, name);
    return i >= 0 ? devices[i] : QMediaDevices::defaultAudioOutput();
}

QStringList QtAudioOutput::DeviceList() const {
    QStringList list;
    for (const QAudioDevice& d : QMediaDevices::audioOutputs()) list << d.description();
    return list;
}

void QtAudioOutput::SetDeviceName(const QString& name) {
    deviceName_ = name;
    if (!running_.load()) return;
    // Move a playing stream to the new device; the chain is left as it is.
    const QAudioDevice device = ResolveDevice(name);
    const int32_t rate = sampleRate_;
    AudioSide* side = side_;
    RunOnAudioThread([side, device, rate] {
        CloseSink(*side);
        OpenSink(*side, device, rate);
    });
}

void QtAudioOutput::Start(int32_t sampleRate) {
    Stop();
    if (sampleRate <= 0) return;
    sampleRate_ = sampleRate;
    const QAudioDevice device = ResolveDevice(deviceName_);
    {
        std::lock_guard lk(side_->gate);
        side_->pulling = true;
    }
    AudioSide* side = side_;
    RunOnAudioThread([side, device, sampleRate] { OpenSink(*side, device, sampleRate); });
    running_.store(true);
}

void QtAudioOutput::Stop() {
    if (!running_.exchange(false)) return;
    // The chain is not called from here on, whether or not the audio
    // thread answers in time.
    {
        std::lock_guard lk(side_->gate);
        side_->pulling = false;
    }
    AudioSide* side = side_;
    RunOnAudioThread([side] { CloseSink(*side); });
}

void QtAudioOutput::OpenSink(AudioSide& side, const QAudioDevice& device, int32_t sampleRate) {
    CloseSink(side);  // one whose stop was given up on
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);

    side.device = new PullDevice(side);
    // Unbuffered: bytes read ahead by the device would be neither in the
    // sink nor counted in its latency.
    side.device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    side.sink = new QAudioSink(device, format);
    side.sink->setBufferSize(qsizetype(sampleRate) * 4 * PrefillMs / 1000);
    side.reportedError = QAudio::NoError;
    AudioSide* s = &side;
    QObject::connect(side.sink, &QAudioSink::stateChanged, side.context, [s](QAudio::State) { CheckSinkError(*s); });
    // The chain's blocks are written to the sink every FeedMs, as much as it
    // takes: far fewer wake-ups of this thread and of the sound server's
    // client thread than letting the sink ask every few milliseconds.
    side.sinkInput = side.sink->start();
    CheckSinkError(side);
    if (!side.sinkInput) return;
    Feed(side);
    side.feeder = new QTimer(side.context);
    side.feeder->setInterval(Timing.FeedMs);
    QObject::connect(side.feeder, &QTimer::timeout, side.context, [s] { Feed(*s); });
    side.feeder->start();
}

void QtAudioOutput::Feed(AudioSide& side) {
    if (!side.sink || !side.sinkInput) return;
    qint64 free = side.sink->bytesFree();
    free -= free % 4;  // whole stereo frames
    if (free <= 0) return;
    side.feed.resize(size_t(free));
    const qint64 n = side.device->read(side.feed.data(), free);
    if (n > 0) side.sinkInput->write(side.feed.data(), n);
}

void QtAudioOutput::CheckSinkError(AudioSide& side) {
    // Each new error is reported once; the sink goes on as far as it can.
    const QAudio::Error e = side.sink ? side.sink->error() : QAudio::NoError;
    if (e != side.reportedError && e != QAudio::NoError) {
        std::lock_guard lk(side.gate);
        if (side.owner) side.owner->ReportError(ErrorText(e), int(e));
    }
    side.reportedError = e;
}

void QtAudioOutput::CloseSink(AudioSide& side) {
    delete std::exchange(side.feeder, nullptr);
    side.sinkInput = nullptr;  // the sink's own
    if (side.sink) {
        if (side.context) side.sink->disconnect(side.context);
        side.sink->stop();  // what is queued in the card's buffer is dropped
        delete std::exchange(side.sink, nullptr);
    }
    if (side.device) {
        side.device->Flush();
        side.device->close();
        delete std::exchange(side.device, nullptr);
    }
}

}  // namespace ostrel
