// ReplyReader (devicelink/reply_reader.h) over a fake receive ring fed with
// a fuzzed byte stream: raw bytes, replies the device's encoder builds with
// fuzzed keys, lengths, flags and payloads, cut-off replies and file-data
// replies. Bytes "arrive" in fuzzed steps, one step per look at the ring, so
// every wait of the reader ends at once and the run is deterministic.
//
// After each read: a reply is handed out only whole, within the rules'
// limits, with the plain total in its length word, the payload equal to the
// unmasked bytes taken from the stream, and a NUL after it; raw takes give
// the stream's bytes.
#include "fuzz_support.h"

#include "devicelink/reply_reader.h"
#include "packet_codec.h"

using namespace ostrel;
using fuzz::Bytes;
using Result = ReplyReader::Result;

namespace {

class SteppedSource : public ReplySource {
public:
    Bytes stream;
    std::vector<uint32_t> steps;  // bytes that arrive at each look; cycled
    size_t visible = 0;           // bytes arrived so far
    size_t consumed = 0;          // bytes taken by the reader
    size_t looks = 0;

    int ReadReceived(void* buffer, int count) override {
        Arrive();
        const size_t unread = visible - consumed;
        if (!buffer) return int(unread);
        FUZZ_CHECK(count >= 0);
        const size_t n = std::min(unread, size_t(count));
        std::copy_n(stream.begin() + ptrdiff_t(consumed), n, static_cast<uint8_t*>(buffer));
        consumed += n;
        return int(n);
    }

private:
    void Arrive() {
        const uint32_t step = steps.empty() ? uint32_t(stream.size()) : steps[looks++ % steps.size()];
        visible = std::min(stream.size(), visible + step);
    }
};

ReaderRules PickRules(fuzz::Input& in) {
    ReaderRules r;
    switch (in.U8() % 4) {
    case 0: r = StatusPollerRules; break;
    case 1: r = ArchiveListerRules; break;
    case 2: r = FileTransferRules; break;
    default:
        r.MinTotal = 8 + in.U8() % 8;
        r.LimitTotal = 1 + in.U16();
        r.ExactTotal = in.Bool() ? 8 + in.U8() % 16 : 0;
        break;
    }
    r.HeaderPollMs = 0;  // arrival is driven by the reader's own looks
    r.BodyPollMs = 0;
    return r;
}

void AppendReply(fuzz::Input& in, Bytes& stream) {
    const uint8_t shape = in.U8();
    const uint16_t key = in.U16();
    ostrelsim::ReplyOptions o;
    o.bulk = shape & 1;
    Bytes payload;
    switch ((shape >> 1) % 4) {
    case 0: payload = in.Long(8192); break;
    case 1: payload.assign(720, 0); break;                             // status size
    case 2: payload = {7, 0, 0, 0, in.U8(), in.U8(), in.U8(), in.U8()}; break;  // file data
    case 3: payload.assign(in.U16() % 5000, uint8_t(shape)); break;
    }
    if (shape & 0x10) o.announcedLength = in.U32();  // a header that lies about the length
    if (shape & 0x20) o.corruptCheck = true;
    std::string wire = ostrelsim::BuildReply(fuzz::AsText(payload), key, o);
    if (shape & 0x40) wire.resize(in.U16() % (wire.size() + 1));  // cut off
    stream.insert(stream.end(), wire.begin(), wire.end());
}

void CheckReply(const ReplyReader& reader, const ReaderRules& rules, const SteppedSource& src) {
    const uint32_t total = reader.Total();
    FUZZ_CHECK(total >= rules.MinTotal && total >= kReplyHeaderSize);
    if (rules.LimitTotal) FUZZ_CHECK(total < rules.LimitTotal);
    if (rules.ExactTotal) FUZZ_CHECK(total == rules.ExactTotal);
    FUZZ_CHECK(GetU32(reader.Data()) == total);
    FUZZ_CHECK(reader.Data()[total] == 0);
    const auto payload = reader.Payload();
    FUZZ_CHECK(payload.size() == total - kReplyHeaderSize);
    FUZZ_CHECK(src.consumed >= total);
    // The payload is the last bytes taken, unmasked with the reply's key.
    std::string masked(src.stream.begin() + ptrdiff_t(src.consumed - payload.size()),
                       src.stream.begin() + ptrdiff_t(src.consumed));
    ostrelsim::MaskBody(masked.data(), masked.size(), reader.Key());
    FUZZ_CHECK(std::equal(payload.begin(), payload.end(), reinterpret_cast<const uint8_t*>(masked.data())));
    const ReplyHeaderCheck check =
        CheckReplyHeader(src.stream.data() + src.consumed - total, rules.MinTotal);
    FUZZ_CHECK(check.Valid && check.TotalLength == total && check.Bulk == reader.Bulk());
    (void)reader.Code();
    if (reader.FileSize() != 0) FUZZ_CHECK(reader.IsFileData());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReplyReader::Timing.BodyTimeoutMs = 0;  // a payload that stops arriving times out at once
    fuzz::Input in(data, size);
    const ReaderRules rules = PickRules(in);

    SteppedSource src;
    for (int n = 1 + in.U8() % 8; n > 0; --n) src.steps.push_back(in.Bool() ? in.U8() : in.U16());
    for (int chunks = in.U8() % 12; chunks > 0 && !in.Empty(); --chunks) {
        if (in.Bool()) {
            const Bytes raw = in.Short();
            src.stream.insert(src.stream.end(), raw.begin(), raw.end());
        } else {
            AppendReply(in, src.stream);
        }
    }

    unsigned stopAfter = in.U8();  // 0: never
    unsigned stopLooks = 0;
    ReplyReader reader(src, rules, [&] { return stopAfter && ++stopLooks >= stopAfter; });
    for (int op = 0; op < 64 && src.consumed < src.stream.size(); ++op) {
        const uint8_t kind = in.U8();
        const size_t before = src.consumed;
        Result r;
        switch (kind % 4) {
        case 0:
        case 1: {
            unsigned abandonAfter = kind >> 4, abandonLooks = 0;
            r = reader.TryRead([&] { return abandonAfter && ++abandonLooks >= abandonAfter; });
            break;
        }
        case 2:
            r = reader.ReadFileReply(std::chrono::steady_clock::now());
            if (r == Result::Reply) FUZZ_CHECK(reader.Total() == rules.ExactTotal || !rules.ExactTotal);
            break;
        default: {
            const size_t count = in.Bool() ? in.U16() : in.U32() % (1u << 18);
            Bytes out(count);
            r = reader.TakeRaw(out.data(), count, std::chrono::steady_clock::now());
            if (r == Result::Reply) {
                FUZZ_CHECK(src.consumed - before == count);
                FUZZ_CHECK(std::equal(out.begin(), out.end(), src.stream.begin() + ptrdiff_t(before)));
            } else {
                FUZZ_CHECK(r == Result::Stopped || r == Result::NoReply);
            }
            continue;
        }
        }
        if (r == Result::Reply) CheckReply(reader, rules, src);
        if (r == Result::BadHeader) FUZZ_CHECK(src.consumed - before >= kReplyHeaderSize);
        if (src.consumed == before && in.Empty()) break;
    }
    return 0;
}

std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    using namespace std::literals;
    std::vector<Bytes> seeds;
    // Status poller: a status reply, a disk reply, then garbage; bytes arrive 100 at a time.
    seeds.push_back(SeedWriter()
                        .U8(0)                                  // status poller rules
                        .U8(0).U8(1).U8(100)                    // one step: 100 bytes
                        .U8(3)                                  // three chunks:
                        .U8(0).U8(0x03).U16(0xFFFA)             //   bulk status reply, key near the end
                        .U8(0).U8(0x00).U16(5).Long("\x02\0\0\0/dev/sda1 1 2 3 4%"sv)
                        .U8(1).Short("garbage!")                //   raw bytes
                        .U8(0)                                  // never stop
                        .U8(0).U8(0).U8(0).U8(0)                // four tries
                        .Done());
    // File transfer: a file-data reply and its raw bytes, then a cut-off reply.
    seeds.push_back(SeedWriter()
                        .U8(2)
                        .U8(1).U8(1).U8(3).U8(0).U16(40)        // steps of 3 and 40 bytes
                        .U8(3)
                        .U8(0).U8(0x04).U16(0x1000).U8(5).U8(0).U8(0).U8(0)
                        .U8(1).Short("12345")
                        .U8(0).U8(0x40).U16(0x2000).Long("abcdef").U16(10)
                        .U8(0)
                        .U8(2).U8(3).U8(1).U16(5).U8(2).U8(0)  // file reply, raw take, file reply, try
                        .Done());
    // Lister: a header that lies about its length, a bad check, then a stop request.
    seeds.push_back(SeedWriter()
                        .U8(1)
                        .U8(0).U8(1).U8(7)
                        .U8(2)
                        .U8(0).U8(0x10).U16(0x3333).Long("\x04\0\0\0listing"sv).U32(0x7FFFFFFF)
                        .U8(0).U8(0x20).U16(0x10).Long("bad check")
                        .U8(50)
                        .U8(0).U8(1).U8(0)
                        .Done());
    return seeds;
}
