#include "audio/online_stream.h"

#include "audio/decoder_slots.h"
#include "audio/mpeg_frame.h"
#include "audio/playback.h"
#include "devicelink/conn_device.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <string>

namespace ostrel {

TOnlineStream::Timings TOnlineStream::Timing;

QByteArray BuildStreamRequest(const DeviceRecord& device, int32_t channel) {
    QString host = FieldText(device.Host);
    host.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    const QString text = QStringLiteral("GET /stream%1 HTTP/1.1\r\nHost: %2:%3\r\nAccept: audio/mpeg\r\n"
                                        "Connection: close\r\n\r\n")
                             .arg(channel + 1)
                             .arg(host)
                             .arg(device.HttpPort);
    return text.toUtf8();
}

int32_t FindHeaderEnd(const uint8_t* bytes, int32_t count) {
    for (int32_t i = 0; i + 4 <= count; ++i)
        if (bytes[i] == '\r' && bytes[i + 1] == '\n' && bytes[i + 2] == '\r' && bytes[i + 3] == '\n') return i;
    return -1;
}

std::optional<CodecKind> CodecKindFromHeader(std::string_view lowerHeader) {
    const size_t at = lowerHeader.find("content-type:");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view line = lowerHeader.substr(at);
    const size_t end = line.find("\r\n");
    if (end != std::string_view::npos) line = line.substr(0, end);
    std::optional<CodecKind> kind;
    if (line.find("audio/mpeg") != std::string_view::npos) kind = CodecKind::Mp3;
    if (line.find("audio/aac") != std::string_view::npos) kind = CodecKind::Aac;
    if (line.find("audio/ogg") != std::string_view::npos) kind = CodecKind::Ogg;
    return kind;
}

// ---------------------------------------------------------------------------

TOnlineStream::TOnlineStream(DecoderSlots& decoders, AudioPlayback& playback)
    : TThread(true), slots_(decoders), playback_(playback) {
    // A pause is archive playback's alone; live listening is never silenced by one.
    playback_.PlaybackPaused = false;
    playback_.SetLive(true);
}

TOnlineStream::~TOnlineStream() {
    TerminateAndWait();
    // Decoders destroyed, chain stopped, ring emptied.
    playback_.StopPlayback(1);
    playback_.SetLive(false);
    slots_.DestroyAll();
    delete std::exchange(Connection, nullptr);
}

void TOnlineStream::Execute() {
    NameThisThread("ostrel-stream");
    auto* connection = new TConnDevice(true);
    connection->Device = Device;
    Connection = connection;
    // Every wait below sleeps until the connection changes or the thread is
    // ended, with the time limits of its step.
    ConnListener listen(*connection, Wake());
    connection->Start();

    while (!Terminated()) {
        if (!WaitForSession()) break;
        const uint64_t ticket = SendRequest();

        int32_t headerEnd = 0;
        int sentOn = 0;
        const HeaderWait header = WaitForHeader(ticket, headerEnd, sentOn);
        if (header == HeaderWait::ConnectionLost) continue;  // ask the new connection
        if (header == HeaderWait::Found && TakeHeader(headerEnd)) {
            Synchronize([this] { CreateDecoder(); });
            Held = 0;
            ReadBody(sentOn);
            // Terminated, or the connection was replaced: the device ended
            // this reply, so the next connection gets the request again.
            continue;
        }
        // A device that refuses is not asked again at once.
        PauseBeforeRetry();
        if (Terminated()) break;
        ForceReconnect();
    }
}

void TOnlineStream::PauseBeforeRetry() {
    retryPauseMs_ = retryPauseMs_ > 0 ? std::min(2 * retryPauseMs_, Timing.RetryMaxMs) : Timing.RetryFirstMs;
    SleepUnlessTerminated(retryPauseMs_);
}

bool TOnlineStream::WaitForSession() {
    while (!Terminated()) {
        if (Connection->SessionUp) return true;
        WaitUnlessTerminated(std::numeric_limits<int>::max(), [this] { return Connection->SessionUp != 0; });
    }
    return false;
}

uint64_t TOnlineStream::SendRequest() {
    // What the connection still holds belongs to an earlier reply.
    uint8_t scratch[BufferSize];
    while (Connection->ReadReceived(scratch, sizeof scratch) > 0) {
    }
    const QByteArray request = BuildStreamRequest(Device, Channel);
    const uint64_t ticket = Connection->SendTracked(request.constData(), int(request.size()));
    requests_.fetch_add(1);
    return ticket;
}

TOnlineStream::HeaderWait TOnlineStream::WaitForHeader(uint64_t ticket, int32_t& headerEnd, int& sentOn) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(Timing.HeaderWaitMs);
    bool sent = false;
    // Sleeps until the connection changes (the request goes out, bytes come,
    // it is replaced) or the deadline.
    auto waitForChange = [&](uint64_t seen) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        WaitUnlessTerminated(int(std::max<int64_t>(left, 0)), [&] { return Connection->Changes() != seen; });
    };
    while (!Terminated() && Clock::now() < deadline) {
        const uint64_t seen = Connection->Changes();
        if (!sent) {
            // Still queued, the request goes out on whichever connection
            // comes up next in this pass; a new pass throws it away.
            const TConnDevice::SentMark mark = Connection->LastSent();
            if (mark.Ticket != ticket) {
                if (mark.Ticket > ticket || Connection->DroppedUnsent(ticket)) return HeaderWait::ConnectionLost;
                waitForChange(seen);
                continue;
            }
            // Only what arrived before the request went out is stale.
            sent = true;
            sentOn = mark.Generation;
            Connection->DiscardReceivedBefore(mark.ReceivedBefore);
        }
        // The connection that carried the request is gone, and its reply with it.
        if (Connection->ConnectGeneration.load() != sentOn) return HeaderWait::ConnectionLost;
        // A look at the unread bytes; nothing is taken. The header and its
        // terminating NUL must fit into Buffer.
        const int32_t n = Connection->PeekReceived(Buffer, BufferSize - 1);
        const int32_t k = FindHeaderEnd(Buffer, n);
        if (k >= 0) {
            if (k == 0) return HeaderWait::None;
            headerEnd = k;
            return HeaderWait::Found;
        }
        // A header longer than the buffer is no header.
        if (n == BufferSize - 1) return HeaderWait::None;
        waitForChange(seen);
    }
    return HeaderWait::None;
}

bool TOnlineStream::TakeHeader(int32_t headerEnd) {
    const int32_t length = headerEnd + 4;
    const int32_t got = Connection->ReadReceived(Buffer, length);
    Buffer[got] = 0;
    std::string header(reinterpret_cast<const char*>(Buffer), size_t(got));
    for (char& c : header)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    const std::optional<ostrel::CodecKind> kind = CodecKindFromHeader(header);
    if (!kind) return false;
    CodecKind = *kind;
    return true;
}

void TOnlineStream::ReadBody(int generation) {
    // The connection reads the socket once a block is there, not per frame.
    Connection->SetReceiveLowWater(MinDecodeBytes);
    struct LowWaterOff {
        TConnDevice* c;
        ~LowWaterOff() { c->SetReceiveLowWater(0); }
    } off{Connection};
    while (!Terminated()) {
        // A dropped connection has ended this reply; its replacement has not
        // been asked for anything yet.
        if (Connection->ConnectGeneration.load() != generation || !Connection->SessionUp) {
            if (Connection->ReadReceived(nullptr, 0) == 0) return;
        }
        Held += Connection->ReadReceived(Buffer + Held, BufferSize - Held);
        if (Held >= MinDecodeBytes) {
            // No room in the ring for what these bytes decode to: the main
            // thread is not woken for them yet.
            int waitMs = playback_.RoomWaitMs(Held);
            if (waitMs == 0) Synchronize([this, &waitMs] { waitMs = DecodeReceived(); });
            retryPauseMs_ = 0;  // it plays: a later refusal starts the series again
            if (waitMs > 0) {
                // The ring is full: the bytes wait here, and behind them in
                // the connection and the socket, until the sound card has
                // played enough. Only the end of the reply cuts that short.
                Connection->SetListenerThreshold(&Wake(), std::numeric_limits<int>::max());
                WaitUnlessTerminated(waitMs, [&] {
                    return Connection->ConnectGeneration.load() != generation || !Connection->SessionUp;
                });
                Connection->SetListenerThreshold(&Wake(), 0);
                continue;
            }
            // A full buffer that the main thread did not take (its event
            // loop is gone) must not make this loop spin.
            if (Held == BufferSize) SleepUnlessTerminated(Timing.BodyPollMs);
        } else {
            // Until a block is there or this reply has ended; smaller
            // arrivals leave the thread asleep.
            Connection->SetListenerThreshold(&Wake(), MinDecodeBytes - Held);
            WaitUnlessTerminated(std::numeric_limits<int>::max(), [&] {
                return Held + Connection->ReadReceived(nullptr, 0) >= MinDecodeBytes ||
                       Connection->ConnectGeneration.load() != generation || !Connection->SessionUp;
            });
            Connection->SetListenerThreshold(&Wake(), 0);
        }
    }
}

void TOnlineStream::ForceReconnect() {
    Connection->ReportReconnect = 1;
    Connection->ForceReconnect = 1;
    WaitUnlessTerminated(Timing.ReconnectWaitMs, [this] { return !Connection->ForceReconnect; });
}

// ---------------------------------------------------------------------------
// Main thread.

void TOnlineStream::CreateDecoder() {
    switch (CodecKind) {
    case ostrel::CodecKind::Mp3:
        slots_.CreateMp3();  // bit rate measured from the frame length
        Resync = 1;
        break;
    case ostrel::CodecKind::Aac: slots_.CreateAac(); break;
    case ostrel::CodecKind::Ogg: slots_.CreateOgg(); break;
    }
}

bool TOnlineStream::ResyncMpeg() {
    auto drop = [this](int32_t n) {
        std::memmove(Buffer, Buffer + n, size_t(Held - n));
        Held -= n;
    };
    while (Held > ResyncMinHeld) {
        const int32_t f = FindFrameSync(Buffer, Held);
        if (f < 0) {
            // A full buffer without a sync would take no further byte: keep
            // only the last two, where a sync may be starting.
            if (Held == BufferSize) drop(Held - 2);
            return false;
        }
        if (f > 0) drop(f);
        const FramePairResult r = CheckFramePair(Buffer, Held, MpegLiveFrameBound);
        if (r == FramePairResult::PairFound) return true;
        // More bytes decide the rest, unless the buffer cannot take any.
        if (r != FramePairResult::Mismatch && Held < BufferSize) return false;
        drop(2);
    }
    return false;
}

int TOnlineStream::DecodeReceived() {
    // Samples decoded earlier that the ring could not take go in first;
    // until they are in, nothing more is decoded.
    const bool roomForMore = playback_.WriteHeld();
    playback_.NoteUndecoded(int64_t{Held} + (Connection ? Connection->ReadReceived(nullptr, 0) : 0));
    if (!roomForMore) return std::max(playback_.RoomWaitMs(Held), AudioPlayback::MinWaitMs);

    switch (CodecKind) {
    case ostrel::CodecKind::Aac:
        if (slots_.AacDecoder) slots_.AacDecoder->Decode(Buffer, Held);
        Held = 0;
        return 0;
    case ostrel::CodecKind::Ogg:
        if (slots_.OggDecoder) slots_.OggDecoder->Decode(Buffer, Held);
        Held = 0;
        return 0;
    case ostrel::CodecKind::Mp3: break;
    }
    if (!slots_.Mp3Decoder) {
        Held = 0;
        return 0;
    }
    if (Resync) {
        if (!ResyncMpeg()) return 0;  // the bytes stay held
        Resync = 0;
    }
    if (Held > 0 && Held <= BufferSize) slots_.Mp3Decoder->Decode(Buffer, Held);
    Held = 0;
    return 0;
}

}  // namespace ostrel
