// FileTransfer (devicelink/file_transfer.h), the GetFile/PutFile exchange of
// the loader and of the one-shot transfers, over a connection that is never
// started: its receive side serves a fuzzed byte stream (raw bytes, replies
// the device's encoder builds, file-data replies followed by file bytes,
// cut-off replies) in fuzzed steps, and at fuzzed looks the connection is
// "replaced" (its generation moves on and the unread bytes are lost), as a
// reconnect does. Nothing sleeps: every poll is 0 ms and waits end by the
// stop test after a fuzzed number of looks, so the run is deterministic.
//
// After each transfer:
// - Arrived only with a checked 16-byte reply: for a download a FileData
//   reply whose announced size the sink got exactly, and the sink's bytes are
//   the ones that followed that reply on the connection; the sink was
//   finished and never aborted afterwards.
// - A failure never leaves a finished sink, and the sink never gets more
//   bytes than were announced.
// - Requests queued = Sends <= MaxResends + 1, each of the request's length.
#include "fuzz_support.h"

#include "devicelink/conn_device.h"
#include "devicelink/file_transfer.h"
#include "packet_codec.h"

using namespace ostrel;
using fuzz::Bytes;

namespace {

class FakeConnection : public TConnDevice {
public:
    Bytes stream;
    std::vector<uint32_t> steps;   // bytes that arrive at each look; cycled
    std::vector<uint32_t> drops;   // looks at which the connection is replaced
    size_t visible = 0;
    size_t consumed = 0;
    size_t looks = 0;
    Bytes delivered;  // every byte handed to the transfer, in order

    FakeConnection() : TConnDevice(true) {
        SessionUp = 1;
        ConnectGeneration = 1;
    }

    // Bytes arrive only while the transfer looks for them (a null buffer),
    // so clearing stale bytes takes what is there and no more.
    int ReadReceived(void* buffer, int count) override {
        if (!buffer) Arrive();
        const size_t unread = visible - consumed;
        if (!buffer) return int(std::min<size_t>(unread, 1u << 30));
        FUZZ_CHECK(count >= 0);
        const size_t n = std::min(unread, size_t(count));
        const uint8_t* from = stream.data() + consumed;
        std::copy_n(from, n, static_cast<uint8_t*>(buffer));
        delivered.insert(delivered.end(), from, from + n);
        consumed += n;
        return int(n);
    }

    size_t Queued() {
        std::lock_guard lk(TxLock);
        return SendQueue.size();
    }
    size_t QueuedLength(size_t i) {
        std::lock_guard lk(TxLock);
        return SendQueue[i].Bytes.size();
    }
    bool Exhausted() const { return visible == stream.size() && consumed == visible; }

    // A new connection whose ring starts empty (a forced reconnect's new
    // pass, or a fuzzed drop).
    void Replace() {
        ForceReconnect = 0;
        ++ConnectGeneration;
        consumed = visible;
    }

private:
    void Arrive() {
        ++looks;
        if (ForceReconnect.load() || std::find(drops.begin(), drops.end(), uint32_t(looks)) != drops.end())
            Replace();
        const uint32_t step = steps.empty() ? uint32_t(stream.size()) : steps[(looks - 1) % steps.size()];
        visible = std::min(stream.size(), visible + step);
    }
};

// Records what the transfer did to it.
class CheckingSink : public TransferSink {
public:
    explicit CheckingSink(uint64_t limit) : limit_(limit) {}
    bool Begin(uint64_t size) override {
        FUZZ_CHECK(!finished);
        announced = size;
        bytes.clear();
        begun = true;
        return size <= limit_;
    }
    bool Write(const uint8_t* data, size_t count) override {
        FUZZ_CHECK(begun && !finished);
        bytes.insert(bytes.end(), data, data + count);
        FUZZ_CHECK(bytes.size() <= announced);
        return bytes.size() <= limit_;
    }
    bool Finish() override {
        FUZZ_CHECK(begun && bytes.size() == announced);
        finished = true;
        return true;
    }
    void Abort() override {
        finished = false;
        begun = false;
        bytes.clear();
    }
    uint64_t announced = 0;
    Bytes bytes;
    bool begun = false;
    bool finished = false;

private:
    uint64_t limit_;
};

void AppendChunk(fuzz::Input& in, Bytes& stream) {
    const uint8_t shape = in.U8();
    if (shape % 4 == 0) {  // raw bytes
        const Bytes raw = in.Short();
        stream.insert(stream.end(), raw.begin(), raw.end());
        return;
    }
    const uint16_t key = in.U16();
    ostrelsim::ReplyOptions o;
    o.bulk = shape & 0x04;
    Bytes payload;
    Bytes file;
    switch ((shape >> 3) % 4) {
        case 0:
        case 1: {  // file data and its bytes (sometimes fewer than announced)
            file = in.Long(12000);
            uint32_t size = uint32_t(file.size());
            if (shape & 0x20) size += in.U8();
            payload = {7, 0, 0, 0, uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
            break;
        }
        case 2:  // the PutFile answer
            payload = {8, 0, 0, 0, in.U8(), in.U8(), 0, 0};
            break;
        default:  // any other payload
            payload = in.Short();
            break;
    }
    if (shape & 0x40) o.corruptCheck = true;
    std::string wire = ostrelsim::BuildReply(fuzz::AsText(payload), key, o);
    if (shape & 0x80) wire.resize(in.U8() % (wire.size() + 1));  // cut off
    stream.insert(stream.end(), wire.begin(), wire.end());
    stream.insert(stream.end(), file.begin(), file.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReplyReader::Timing.BodyTimeoutMs = 0;
    fuzz::Input in(data, size);
    const uint8_t mode = in.U8();
    const bool upload = mode & 1;

    FileTransfer::Options o;
    o.ConnectWaitMs = 0;
    o.HeaderPollMs = 0;
    o.ChunkPollMs = 0;
    o.IdleTimeoutMs = 600000;  // waits end by the stop test, not by the clock
    o.ReconnectWaitMs = 0;
    o.MaxResends = (mode >> 1) % 4;
    o.ResendOnBadCheck = mode & 0x08;
    const uint64_t sinkLimit = (mode & 0x10) ? in.U16() : UINT64_MAX;

    FakeConnection conn;
    for (int n = 1 + in.U8() % 6; n > 0; --n) conn.steps.push_back(in.Bool() ? in.U8() : in.U16());
    for (int n = in.U8() % 4; n > 0; --n) conn.drops.push_back(1 + in.U16() % 4096);
    for (int chunks = 1 + in.U8() % 6; chunks > 0 && !in.Empty(); --chunks) AppendChunk(in, conn.stream);
    const Bytes uploadData = in.Long(9000);
    const unsigned budget = 1 + in.U16();

    // Stops after a fuzzed number of looks, or soon after the stream is used
    // up. A forced reconnect is served here, where the transfer waits for it.
    unsigned looks = 0, idle = 0;
    FileTransfer transfer(
        conn,
        [&] {
            if (conn.ForceReconnect.load()) conn.Replace();
            return ++looks > budget || (conn.Exhausted() && ++idle > 64);
        },
        o);
    const std::string remote = "~/SYS/NET.INI";
    CheckingSink sink(sinkLimit);
    FileTransfer::Result r = upload ? transfer.Upload(remote, uploadData) : transfer.Download(remote, sink);

    FUZZ_CHECK(r.Sends >= 0 && r.Sends <= o.MaxResends + 1);
    FUZZ_CHECK(conn.Queued() == size_t(r.Sends));
    const size_t requestLength = 280 + (upload ? uploadData.size() : 0);
    for (size_t i = 0; i < conn.Queued(); ++i) FUZZ_CHECK(conn.QueuedLength(i) == requestLength);
    FUZZ_CHECK(r.Arrived == (r.Failure == TransferFailure::None));

    if (upload) {
        FUZZ_CHECK(!sink.begun);
        if (r.Arrived) FUZZ_CHECK(r.Size == uploadData.size());
        return 0;
    }
    if (!r.Arrived) {
        FUZZ_CHECK(!sink.finished);
        return 0;
    }
    // The reply and the file's bytes are the last the transfer took.
    FUZZ_CHECK(sink.finished && sink.announced == r.Size && sink.bytes.size() == r.Size);
    FUZZ_CHECK((r.ReplyCode & 0xFF) == 7);
    const Bytes& d = conn.delivered;
    FUZZ_CHECK(d.size() >= r.Size + kFileReplyLength);
    const size_t fileAt = d.size() - size_t(r.Size);
    FUZZ_CHECK(std::equal(sink.bytes.begin(), sink.bytes.end(), d.begin() + ptrdiff_t(fileAt)));
    const uint8_t* reply = d.data() + fileAt - kFileReplyLength;
    const ReplyHeaderCheck check = CheckReplyHeader(reply, kReplyHeaderSize);
    FUZZ_CHECK(check.Valid && check.TotalLength == kFileReplyLength);
    std::string payload(reinterpret_cast<const char*>(reply) + kReplyHeaderSize, 8);
    ostrelsim::MaskBody(payload.data(), payload.size(), GetU16(reply + 4));
    FUZZ_CHECK(uint8_t(payload[0]) == 7);
    FUZZ_CHECK(GetU32(reinterpret_cast<const uint8_t*>(payload.data()) + 4) == r.Size);
    return 0;
}

std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    std::vector<Bytes> seeds;
    // A download: a file-data reply of 20 bytes and the bytes, 7 at a time.
    seeds.push_back(SeedWriter()
                        .U8(0x06)                      // download, 3 resends
                        .U8(0).U8(1).U8(7)             // one step: 7 bytes
                        .U8(0)                         // no drops
                        .U8(0)                         // one chunk:
                        .U8(0x01).U16(0x1234).Long("[net]\r\nip=10.0.0.7\r\n")
                        .Long("")                      // no upload data
                        .U16(4000)
                        .Done());
    // A reply with a bad check, then a good one after the resend.
    seeds.push_back(SeedWriter()
                        .U8(0x0E)                      // download, 3 resends, resend on a bad check
                        .U8(1).U8(1).U8(16).U8(1).U8(0)  // steps 16, 0
                        .U8(0)
                        .U8(1)                         // two chunks:
                        .U8(0x41).U16(0x0007).Long("")  //   bad check, empty file
                        .U8(0x01).U16(0xFFF9).Long("kept")
                        .Long("")
                        .U16(4000)
                        .Done());
    // An upload whose first answer is cut by a new connection; the resend is answered.
    seeds.push_back(SeedWriter()
                        .U8(0x03)                      // upload, 1 resend
                        .U8(2).U8(1).U8(8).U8(1).U8(8).U8(1).U8(16)  // steps 8, 8, 16
                        .U8(1).U16(1)                  // the connection is replaced at look 2
                        .U8(1)
                        .U8(0x11).U16(0x0101).U8(9).U8(0)
                        .U8(0x11).U16(0x0202).U8(9).U8(0)
                        .Long("[alias]\r\n")
                        .U16(2000)
                        .Done());
    // A file beyond the sink's limit, and one whose bytes stop short.
    for (uint8_t mode : {uint8_t(0x10), uint8_t(0x00)}) {
        SeedWriter w;
        w.U8(mode);
        if (mode & 0x10) w.U16(16);
        seeds.push_back(w.U8(0).U8(1).U8(50)
                            .U8(0)
                            .U8(0)
                            .U8(0x21).U16(0x4000).Long("a file longer than sixteen bytes").U8(10)
                            .Long("")
                            .U16(500)
                            .Done());
    }
    return seeds;
}
