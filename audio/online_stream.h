// One channel of the device played live.
//
// The thread opens a connection of its own, sends a plain HTTP GET for the
// channel's stream on the device's port, reads the reply header, chooses the
// decoder by the content type and from then on hands the body, in blocks of
// 1024 to 4096 bytes, to the decoder on the main thread. Decoder creation and
// decoding run through the blocking synchronous call, so the decoders, the
// PCM ring and the chain stay main-thread state. While the ring has no room
// for what was decoded (see AudioPlayback's live listening), the thread
// waits instead of decoding more, and the body waits in its connection and
// the socket.
//
// Owner's side (main thread): create suspended, set Channel and Device,
// Start(). Destroying the object ends the thread, stops playback (decoders
// destroyed, chain stopped, ring emptied) and closes the connection.
#pragma once

#include "devicelink/device_record.h"
#include "platform/worker_thread.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ostrel {

class AudioPlayback;
class TConnDevice;
struct DecoderSlots;

// The decoder choice of the stream threads.
enum class CodecKind : int32_t { Mp3 = 0, Aac = 1, Ogg = 2 };

// "GET /stream<channel + 1> HTTP/1.1" with Host, Accept and Connection lines,
// UTF-8, no terminating NUL. Control characters of the host are left out, so
// a stored host name can never add a header line.
QByteArray BuildStreamRequest(const DeviceRecord& device, int32_t channel);

// Offset of the first "\r\n\r\n" in bytes, or -1.
int32_t FindHeaderEnd(const uint8_t* bytes, int32_t count);

// The codec of a reply header (already lower-cased): the rest of the first
// "content-type:" line is tested for "audio/mpeg", "audio/aac" and
// "audio/ogg" in this order, the last match winning. No line, or no match:
// nullopt.
std::optional<CodecKind> CodecKindFromHeader(std::string_view lowerHeader);

class TOnlineStream : public TThread {
public:
    // Every timing of the thread; tests may shorten them (set before Start).
    struct Timings {
        int HeaderWaitMs = 50000;    // from the request on: no header by then, no header
        int BodyPollMs = 50;         // pause while a full buffer waits for the main thread
        int ReconnectWaitMs = 4000;  // hand-over of a forced reconnect
        // Pause before asking again after a reply that cannot be played (no
        // header, no known content type, a 404): the first, doubled after
        // each further refusal up to the last; a stream that plays starts
        // the series again.
        int RetryFirstMs = 1000;
        int RetryMaxMs = 8000;
    };
    static Timings Timing;

    static constexpr int32_t BufferSize = 4096;
    static constexpr int32_t MinDecodeBytes = 1024;
    // MPEG resynchronisation looks for a frame pair while more are held.
    static constexpr int32_t ResyncMinHeld = 160;

    // Created suspended. Decoders go into `decoders`; `playback` is stopped when
    // the stream is destroyed. Both must outlive the stream.
    TOnlineStream(DecoderSlots& decoders, AudioPlayback& playback);
    ~TOnlineStream() override;

    // Set by the creator before Start().
    DeviceRecord Device{};
    int32_t Channel = 0;  // 0..7; the stream number is Channel + 1

    // The thread's own connection; created by Execute, freed by the destructor.
    TConnDevice* Connection = nullptr;

    // First the reply header, then body bytes waiting for the decoder. The
    // thread and the main thread's steps never use them at the same time.
    uint8_t Buffer[BufferSize] = {};
    int32_t Held = 0;
    ostrel::CodecKind CodecKind = ostrel::CodecKind::Mp3;
    int32_t Resync = 0;

    // Main thread, through the thread's synchronous call. DecodeReceived
    // gives the milliseconds to wait before calling it again when the ring
    // is full (the held bytes then stay held), else 0.
    void CreateDecoder();
    int DecodeReceived();

    // Requests sent so far (one per connection attempt).
    int RequestCount() const { return requests_.load(); }

protected:
    void Execute() override;

private:
    enum class HeaderWait { Found, None, ConnectionLost };

    // Waits for SessionUp; false when terminated.
    bool WaitForSession();
    // Drops what the connection holds and queues the request; gives its ticket.
    uint64_t SendRequest();
    // Waits for the request to go out and for the reply header after it;
    // sentOn: the connection (generation) that carried the request.
    HeaderWait WaitForHeader(uint64_t ticket, int32_t& headerEnd, int& sentOn);
    // Reads the header (headerEnd + 4 bytes) into Buffer and picks the codec.
    bool TakeHeader(int32_t headerEnd);
    // Feeds the body until the thread ends or the connection that carried the
    // request (generation) is gone.
    void ReadBody(int generation);
    void ForceReconnect();
    // Sleeps the next pause of the retry series.
    void PauseBeforeRetry();
    // MPEG frame-pair search over Buffer; true when a pair starts at 0.
    bool ResyncMpeg();

    DecoderSlots& slots_;
    AudioPlayback& playback_;
    std::atomic<int> requests_{0};
    int retryPauseMs_ = 0;  // the last pause of the series; 0 = none since the last playing
};

}  // namespace ostrel
