#include "audio/qt_audio_output.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <cstring>
#include <utility>

namespace ostrel {

// The sink's data source: every read is served from the chain's blocks.
class QtAudioOutput::PullDevice : public QIODevice {
public:
    PullDevice(BlockSource& source, std::atomic<int64_t>& pulled) : source_(source), pulled_(pulled) {}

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
                source_.ProduceBlock(block_);
                pulled_.fetch_add(1);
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
    BlockSource& source_;
    std::atomic<int64_t>& pulled_;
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
}  // namespace

QtAudioOutput::QtAudioOutput(BlockSource& source) : source_(source) {
    thread_.setObjectName(QStringLiteral("audio output"));
    context_ = new QObject;
    context_->moveToThread(&thread_);
    thread_.start(QThread::TimeCriticalPriority);
}

QtAudioOutput::~QtAudioOutput() {
    Stop();
    thread_.quit();
    thread_.wait();
    delete std::exchange(context_, nullptr);
}

void QtAudioOutput::RunOnAudioThread(const std::function<void()>& fn) {
    if (QThread::currentThread() == &thread_) {
        fn();
        return;
    }
    // The audio thread never waits for this one, so this wait cannot lock.
    struct Handoff {
        std::mutex lock;
        std::condition_variable cv;
        bool done = false;
    };
    auto handoff = std::make_shared<Handoff>();
    QMetaObject::invokeMethod(
        context_,
        [handoff, &fn] {
            fn();
            std::lock_guard lk(handoff->lock);
            handoff->done = true;
            handoff->cv.notify_one();
        },
        Qt::QueuedConnection);
    std::unique_lock lk(handoff->lock);
    handoff->cv.wait(lk, [&] { return handoff->done; });
}

QAudioDevice QtAudioOutput::ResolveDevice(const QString& name) {
    if (!IsDefaultDeviceName(name)) {
        const QList<QAudioDevice> devices = QMediaDevices::audioOutputs();
        for (const QAudioDevice& d : devices)
            if (d.description() == name) return d;
        for (const QAudioDevice& d : devices)
            if (d.description().compare(name, Qt::CaseInsensitive) == 0) return d;
    }
    return QMediaDevices::defaultAudioOutput();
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
    RunOnAudioThread([this, device, rate] {
        CloseSink();
        OpenSink(device, rate);
    });
}

void QtAudioOutput::Start(int32_t sampleRate) {
    Stop();
    if (sampleRate <= 0) return;
    sampleRate_ = sampleRate;
    const QAudioDevice device = ResolveDevice(deviceName_);
    RunOnAudioThread([this, device, sampleRate] { OpenSink(device, sampleRate); });
    running_.store(true);
}

void QtAudioOutput::Stop() {
    if (!running_.exchange(false)) return;
    RunOnAudioThread([this] { CloseSink(); });
}

void QtAudioOutput::OpenSink(const QAudioDevice& device, int32_t sampleRate) {
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);

    device_ = new PullDevice(source_, blocksPulled_);
    device_->open(QIODevice::ReadOnly);
    sink_ = new QAudioSink(device, format);
    sink_->setBufferSize(qsizetype(sampleRate) * 4 * PrefillMs / 1000);
    reportedError_ = QAudio::NoError;
    QObject::connect(sink_, &QAudioSink::stateChanged, context_, [this](QAudio::State) { CheckSinkError(); });
    sink_->start(device_);
    CheckSinkError();
}

void QtAudioOutput::CheckSinkError() {
    // Each new error is reported once; the sink goes on as far as it can.
    const QAudio::Error e = sink_ ? sink_->error() : QAudio::NoError;
    if (e != reportedError_ && e != QAudio::NoError) ReportError(ErrorText(e), int(e));
    reportedError_ = e;
}

void QtAudioOutput::CloseSink() {
    if (sink_) {
        sink_->disconnect(context_);
        sink_->stop();  // what is queued in the card's buffer is dropped
        delete std::exchange(sink_, nullptr);
    }
    if (device_) {
        device_->Flush();
        device_->close();
        delete std::exchange(device_, nullptr);
    }
}

}  // namespace ostrel
