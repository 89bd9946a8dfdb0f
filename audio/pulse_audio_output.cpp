/*
 * Plays the chain's blocks through a PulseAudio threaded main loop. ConnectContext builds the loop
 * and context, then waits on exchange_ outside the loop's lock until OnContextState reports the
 * connection ready or failed; Sinks waits the same way for the device list. Start opens a playback
 * stream, and its write callback runs Produce on the library's thread under state_, cutting the
 * source's blocks to the byte counts the server asks for. Locks are taken loop lock first, then
 * state_. Errors from the context, the stream or a write all go through ReportOnce, which passes
 * on only the first one after each Start.
 */
#include "audio/pulse_audio_output.h"

#include <pulse/pulseaudio.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <utility>

namespace ostrel {

// One Timings shared by every output, so changing a wait affects them all.
PulseAudioOutput::Timings PulseAudioOutput::Timing;

namespace {

// The loop's lock for a scope.
class LoopLock {
public:
    // While this lock is held, the loop's thread runs no callbacks.
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

}  // namespace

// block_ holds one block of interleaved samples, which the source fills in Produce.
PulseAudioOutput::PulseAudioOutput(BlockSource& source) : source_(source), block_(kBlockSamples) {}

// The constructor is private, so this is the only way to get an output; it returns null whenever
// ConnectContext fails.
std::unique_ptr<PulseAudioOutput> PulseAudioOutput::Connect(BlockSource& source, QString* why) {
    std::unique_ptr<PulseAudioOutput> out(new PulseAudioOutput(source));
    if (!out->ConnectContext(why)) return nullptr;
    return out;
}

// Stop comes first so the stream is released while its context and loop still exist.
PulseAudioOutput::~PulseAudioOutput() {
    Stop();
    DropContext();
}

bool PulseAudioOutput::ConnectContext(QString* why) {
    // Any earlier loop and context are torn down, and settled is reset, so the wait below sees
    // only this connection's answer.
    DropContext();
    serverHangs_.store(false);
    {
        std::lock_guard lk(exchange_.lock);
        exchange_.settled = false;
    }
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) {
        if (why) *why = QStringLiteral("no memory for the sound server's client");
        return false;
    }
    pa_threaded_mainloop_set_name(loop_, "ostrel-audio");
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty()) name = QStringLiteral("ostrelfm");
    {
        LoopLock lk(loop_);
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), name.toUtf8().constData());
        if (!context_) {
            if (why) *why = QStringLiteral("no memory for the sound server's client");
            return false;
        }
        pa_context_set_state_callback(context_, &PulseAudioOutput::OnContextState, this);
        // Never start a server of our own: with none there, Qt's output
        // takes over.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
            pa_threaded_mainloop_start(loop_) < 0) {
            if (why) *why = QString::fromUtf8(pa_strerror(pa_context_errno(context_)));
            return false;
        }
    }
    // Without the loop's lock: a server that hangs would hold it.
    bool answered = false;
    {
        // Waits at most ConnectWaitMs (3000 by default) for OnContextState to set settled; false
        // means it timed out.
        std::unique_lock lk(exchange_.lock);
        answered = exchange_.cv.wait_for(lk, std::chrono::milliseconds(Timing.ConnectWaitMs),
                                         [this] { return exchange_.settled; });
    }
    LoopLock lk(loop_);
    const bool ready = pa_context_get_state(context_) == PA_CONTEXT_READY;
    // Only a server that neither answered nor became ready counts as hanging; one that refused
    // quickly gives answered true and leaves the flag false.
    serverHangs_.store(!answered && !ready);
    if (!ready && why)
        *why = answered ? QString::fromUtf8(pa_strerror(pa_context_errno(context_)))
                        : QStringLiteral("the sound server did not answer within %1 ms").arg(Timing.ConnectWaitMs);
    return ready;
}

void PulseAudioOutput::DropContext() {
    if (!loop_) return;
    {
        LoopLock lk(loop_);
        if (context_) {
            // The state callback is cleared before disconnecting, so the deliberate disconnect is
            // not reported as a lost server.
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(std::exchange(context_, nullptr));
        }
    }
    // The loop is stopped after the lock is released, because stopping waits for the loop's
    // thread.
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(std::exchange(loop_, nullptr));
}

std::vector<PulseAudioOutput::Sink> PulseAudioOutput::Sinks() const {
    if (!loop_) return {};
    {
        std::lock_guard lk(exchange_.lock);
        // Both are reset before the request, so an answer to an earlier request is not taken for
        // this one.
        exchange_.listed = false;
        exchange_.sinks.clear();
    }
    pa_operation* op = nullptr;
    {
        LoopLock lk(loop_);
        if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) return {};
        // The const_cast is there only because the callback's user data pointer is not const.
        op = pa_context_get_sink_info_list(context_, &PulseAudioOutput::OnSinkInfo,
                                           const_cast<PulseAudioOutput*>(this));
        if (!op) return {};
    }
    bool answered = false;
    {
        std::unique_lock lk(exchange_.lock);
        answered = exchange_.cv.wait_for(lk, std::chrono::milliseconds(Timing.QueryWaitMs),
                                         [this] { return exchange_.listed; });
    }
    {
        // Once cancelled under the loop's lock its callback never runs again.
        LoopLock lk(loop_);
        // If the wait timed out, the request is cancelled, so a late answer cannot land in
        // exchange_ after the next call resets it.
        if (!answered) pa_operation_cancel(op);
        pa_operation_unref(op);
    }
    if (!answered) {
        qWarning("audio output: the sound server did not list its devices within %d ms", Timing.QueryWaitMs);
        return {};
    }
    std::lock_guard lk(exchange_.lock);
    // Moving the list out leaves exchange_.sinks empty for the next call.
    return std::exchange(exchange_.sinks, {});
}

bool PulseAudioOutput::EnsureContext(QString* why) {
    // A server that went away (restarted, say) is met anew.
    if (loop_) {
        LoopLock lk(loop_);
        // A ready context is kept. Any other state, including failed or terminated, leads to a
        // full reconnect, which frees the old loop and context.
        if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
    }
    return ConnectContext(why);
}

QStringList PulseAudioOutput::DeviceList() const {
    // The device menu fills again after the server came back; never while a
    // stream plays, which belongs to the present connection.
    if (!running_.load()) const_cast<PulseAudioOutput*>(this)->EnsureContext(nullptr);
    QStringList list;
    for (const Sink& s : Sinks()) list << s.description;
    return list;
}

QString PulseAudioOutput::SinkFor(const QString& description) const {
    // The default device maps to an empty name, which Start turns into a null sink so that the
    // server chooses.
    if (IsDefaultDeviceName(description)) return {};
    const std::vector<Sink> sinks = Sinks();
    QStringList descriptions;
    for (const Sink& s : sinks) descriptions << s.description;
    const qsizetype i = DeviceIndexFor(descriptions, description);
    // DeviceIndexFor gives a negative index when nothing matches, and then the server's default is
    // used.
    return i >= 0 ? sinks[size_t(i)].name : QString();
}

void PulseAudioOutput::SetDeviceName(const QString& name) {
    deviceName_ = name;
    // A playing stream moves to the new device; what was queued is dropped.
    if (running_.load()) Start(sampleRate_);
}

void PulseAudioOutput::Start(int32_t sampleRate) {
    Stop();
    // A rate of zero or less leaves the output stopped.
    if (sampleRate <= 0) return;
    sampleRate_ = sampleRate;
    // Cleared so that the first error of the new stream is reported.
    errorReported_.store(false);
    QString why;
    if (!EnsureContext(&why)) {
        ReportOnce(QStringLiteral("the sound server is not reachable: %1").arg(why), PA_ERR_CONNECTIONREFUSED);
        return;
    }
    const QByteArray sink = SinkFor(deviceName_).toUtf8();

    pa_sample_spec spec;
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = uint32_t(sampleRate);
    spec.channels = 2;
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    // S16 stereo is 4 bytes a frame. At 48000 Hz, 500 ms is 24000 frames, or 96000 bytes, and the
    // 100 ms minreq below is 19200 bytes. A value of -1 lets the server choose that attribute.
    attr.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(PrefillMs) * PA_USEC_PER_MSEC, &spec));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(pa_usec_to_bytes(pa_usec_t(RequestMs) * PA_USEC_PER_MSEC, &spec));
    attr.fragsize = uint32_t(-1);

    LoopLock lk(loop_);
    std::lock_guard st(state_);
    // A full offset_ marks the block as used up, so the first write pulls a fresh block.
    // streamFrames_ restarts at zero for LatencyFrames.
    offset_ = kBlockSamples;
    streamFrames_ = 0;
    stream_ = pa_stream_new(context_, "playback", &spec, nullptr);
    if (!stream_) {
        ReportOnce(QString::fromUtf8(pa_strerror(pa_context_errno(context_))), pa_context_errno(context_));
        return;
    }
    pa_stream_set_state_callback(stream_, &PulseAudioOutput::OnStreamState, this);
    pa_stream_set_write_callback(stream_, &PulseAudioOutput::OnWrite, this);
    // The whole latency is the prefill: the server sizes the device's own
    // buffer to fit.
    if (pa_stream_connect_playback(stream_, sink.isEmpty() ? nullptr : sink.constData(), &attr,
                                   PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
        const int e = pa_context_errno(context_);
        // The callbacks are cleared before the unref, so the failed stream cannot call back into
        // this object. running_ stays false.
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_unref(std::exchange(stream_, nullptr));
        ReportOnce(QString::fromUtf8(pa_strerror(e)), e);
        return;
    }
    // Set once the connect request is accepted; the stream can still fail later, through
    // OnStreamState.
    running_.store(true);
}

void PulseAudioOutput::Stop() {
    // The exchange lets only the first of several calls go on.
    if (!running_.exchange(false)) return;
    if (!loop_) return;
    // Under the lock no callback runs; once the stream is gone none comes,
    // and what the server still held is dropped with it.
    LoopLock lk(loop_);
    std::lock_guard st(state_);
    if (!stream_) return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(std::exchange(stream_, nullptr));
}

int32_t PulseAudioOutput::LatencyFrames(int32_t sampleRate) const {
    // At 48000 Hz this is 48000 * 500 / 1000 = 24000 frames, plus one block.
    const int32_t estimate = sampleRate * PrefillMs / 1000 + kBlockFrames;
    if (!running_.load() || !loop_) return estimate;
    LoopLock lk(loop_);
    std::lock_guard st(state_);
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return estimate;
    // The time played of this stream, as of the server's last report.
    pa_usec_t played = 0;
    const bool known = pa_stream_get_time(stream_, &played) == 0;
    // No callback is given, so the operation is released at once; its result reaches the stream's
    // timing info.
    if (pa_operation* op = pa_stream_update_timing_info(stream_, nullptr, nullptr)) pa_operation_unref(op);
    if (!known) return estimate;
    // Converts microseconds played to frames at the stream's rate: 2 s at 48000 Hz is 96000
    // frames. Subtracted from the frames taken, this gives what is still queued, clamped to
    // 0..INT32_MAX.
    const int64_t heard = int64_t(played * uint64_t(sampleRate_) / PA_USEC_PER_SEC);
    return int32_t(std::clamp<int64_t>(streamFrames_ - heard, 0, INT32_MAX));
}

void PulseAudioOutput::OnContextState(pa_context* c, void* self) {
    auto* out = static_cast<PulseAudioOutput*>(self);
    const pa_context_state_t s = pa_context_get_state(c);
    // The waiter is woken on ready or on any terminal state; the intermediate connecting states
    // pass silently.
    if (s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s)) {
        std::lock_guard lk(out->exchange_.lock);
        out->exchange_.settled = true;
        out->exchange_.cv.notify_all();
    }
    // A server lost later ends the stream that plays.
    std::lock_guard st(out->state_);
    // Reported only while a stream exists, so a failed first connection surfaces through why
    // instead.
    if (!PA_CONTEXT_IS_GOOD(s) && out->stream_)
        out->ReportOnce(QString::fromUtf8(pa_strerror(pa_context_errno(c))), pa_context_errno(c));
}

void PulseAudioOutput::OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
    Exchange& x = static_cast<PulseAudioOutput*>(self)->exchange_;
    std::lock_guard lk(x.lock);
    // A nonzero eol ends the listing, both at its normal end and when the server reports an error,
    // so the waiter is released either way.
    if (eol != 0) {
        x.listed = true;
        x.cv.notify_all();
    } else if (info) {
        // A null name or description becomes an empty string.
        x.sinks.push_back({QString::fromUtf8(info->name ? info->name : ""),
                           QString::fromUtf8(info->description ? info->description : "")});
    }
}

void PulseAudioOutput::OnStreamState(pa_stream* s, void* self) {
    auto* out = static_cast<PulseAudioOutput*>(self);
    std::lock_guard st(out->state_);
    const pa_stream_state_t state = pa_stream_get_state(s);
    // Only failed or terminated states are reported; creating and ready pass.
    if (!PA_STREAM_IS_GOOD(state)) {
        pa_context* c = pa_stream_get_context(s);
        out->ReportOnce(QString::fromUtf8(pa_strerror(pa_context_errno(c))), pa_context_errno(c));
    }
}

void PulseAudioOutput::OnWrite(pa_stream*, size_t bytes, void* self) {
    auto* out = static_cast<PulseAudioOutput*>(self);
    std::lock_guard st(out->state_);
    out->Produce(bytes);
}

void PulseAudioOutput::Produce(size_t bytes) {
    // Whole stereo frames, block by block; a block written in part goes on
    // at the next request.
    const size_t samples = bytes / 4 * 2;
    // For example, 19202 bytes become 4800 frames, or 9600 samples, and the 2 trailing bytes are
    // ignored. Fewer than 4 bytes write nothing.
    if (samples == 0 || !stream_) return;
    out_.resize(samples);
    size_t done = 0;
    while (done < samples) {
        // streamFrames_ counts a whole block when it is pulled, so a block written only in part is
        // already counted in the latency.
        if (offset_ == kBlockSamples) {
            source_.ProduceBlock(block_.data());
            blocksPulled_.fetch_add(1);
            streamFrames_ += kBlockFrames;
            offset_ = 0;
        }
        // n is limited both by what is left of the block and by what is left of the request.
        const size_t n = std::min(size_t(kBlockSamples - offset_), samples - done);
        std::memcpy(out_.data() + done, block_.data() + offset_, n * sizeof(int16_t));
        offset_ += int32_t(n);
        done += n;
    }
    // With no free callback, the library copies the data, so out_ can be reused at the next
    // request.
    if (pa_stream_write(stream_, out_.data(), samples * sizeof(int16_t), nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        pa_context* c = pa_stream_get_context(stream_);
        ReportOnce(QString::fromUtf8(pa_strerror(pa_context_errno(c))), pa_context_errno(c));
    }
}

void PulseAudioOutput::ReportOnce(const QString& text, int code) {
    // One report per stream: a server that goes away fails the context and
    // the stream at once.
    if (errorReported_.exchange(true)) return;
    ReportError(text, code);
}

}  // namespace ostrel
