/*
 * Drives ReplyReader against FakeSource, feeding replies built by EncodeReply either from the test
 * thread or from feeder threads while TryRead, ReadFileReply or TakeRaw wait. The fixture saves
 * the static ReplyReader::Timing before each test and restores it afterwards, so a test may
 * shorten or lengthen the body time-out. The fixture also hands each reader a stop predicate
 * backed by an atomic flag. The cases cover each rule set's length limits, bulk replies, wrapping
 * keys and rejected headers. They also cover payloads that arrive in pieces or not at all, and the
 * file-transfer reads with their deadlines.
 */
#include "devicelink/reply_reader.h"

#include "reply_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace ostrel;
using namespace devicelink_test;
using Result = ReplyReader::Result;

namespace {

class ReplyReaderTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = ReplyReader::Timing; }
    void TearDown() override { ReplyReader::Timing = saved_; }
    ReplyReader::Timings saved_;
    FakeSource source;
    std::atomic<bool> stop{false};
    std::function<bool()> Stop() {
        return [this] { return stop.load(); };
    }
};

// Byte i is i * 13 + 1 truncated to 8 bits, so shifted or unmasked bytes show up in comparisons.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> p(n);
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i * 13 + 1);
    return p;
}

}  // namespace

TEST_F(ReplyReaderTest, LengthLimitsOfThePollerAndTheLister) {
    struct Case {
        const char* reader;
        ReaderRules rules;
        uint32_t total;
        Result want;
    } cases[] = {
        {"poller", StatusPollerRules, 7, Result::BadHeader},
        {"poller", StatusPollerRules, 8, Result::Reply},  // handed over with an empty payload
        {"poller", StatusPollerRules, 12, Result::Reply},
        {"poller", StatusPollerRules, 4095, Result::Reply},
        {"poller", StatusPollerRules, 4096, Result::BadHeader},
        {"poller", StatusPollerRules, 0x7FFFFFFF, Result::BadHeader},
        {"lister", ArchiveListerRules, 7, Result::BadHeader},
        // Too short for a code, but no fault: taken whole, then ignored.
        {"lister", ArchiveListerRules, 8, Result::Reply},
        {"lister", ArchiveListerRules, 11, Result::Reply},
        {"lister", ArchiveListerRules, 12, Result::Reply},
        {"lister", ArchiveListerRules, 65535, Result::Reply},
        {"lister", ArchiveListerRules, 65536, Result::BadHeader},
    };
    for (const Case& c : cases) {
        FakeSource src;
        ReplyReader reader(src, c.rules, {});
        // A real payload is built only for totals below 70000; for 0x7FFFFFFF only a header is
        // fed, announcing a length that never comes, and the reader rejects it from the header
        // alone.
        src.Feed(EncodeReply(Pattern(c.total >= 8 && c.total < 70000 ? c.total - 8 : 0), 0x3000,
                             {.totalOverride = c.total}));
        const Result r = reader.TryRead();
        EXPECT_EQ(r, c.want) << c.reader << " total " << c.total;
        if (r == Result::Reply) {
            EXPECT_EQ(reader.Total(), c.total);
            // Data() begins with the header, its length word unmasked; for total 12 that word
            // reads 12, the payload starts at offset 8 and a zero byte sits at offset 12.
            EXPECT_EQ(GetU32(reader.Data()), c.total) << "length word holds the plain total";
            EXPECT_EQ(std::vector<uint8_t>(reader.Payload().begin(), reader.Payload().end()), Pattern(c.total - 8));
            EXPECT_EQ(reader.Data()[c.total], 0) << "NUL after the payload";
        }
    }
}

TEST_F(ReplyReaderTest, BulkStatusReplyAndNextReply) {
    ReplyReader reader(source, StatusPollerRules, Stop());
    // Nothing fed yet: TryRead returns without a reply.
    EXPECT_EQ(reader.TryRead(), Result::NoReply);
    const std::vector<uint8_t> status = Pattern(720);
    source.Feed(EncodeReply(status, 0xFFFA, {.bulk = true}));  // key near the end: body stream wraps
    source.Feed(EncodeReply(CodePayload(2, {'/', 'd', 'e', 'v'}), 5));
    ASSERT_EQ(reader.TryRead(), Result::Reply);
    EXPECT_TRUE(reader.Bulk());
    // 8 + 720 = 728, which this test expects kStatusReplyLength to equal.
    EXPECT_EQ(reader.Total(), kStatusReplyLength);
    EXPECT_EQ(std::vector<uint8_t>(reader.Payload().begin(), reader.Payload().end()), status);
    ASSERT_EQ(reader.TryRead(), Result::Reply);
    EXPECT_FALSE(reader.Bulk());
    EXPECT_EQ(reader.Code(), static_cast<uint32_t>(ReplyCode::DiskUsage));
    // Offset 12 skips the 8-byte header and the 4-byte code; the NUL the reader appends ends the
    // string.
    EXPECT_STREQ(reinterpret_cast<const char*>(reader.Data() + 12), "/dev");
    EXPECT_EQ(reader.TryRead(), Result::NoReply);
}

TEST_F(ReplyReaderTest, FailedCheckConsumesTheHeaderOnly) {
    ReplyReader reader(source, ArchiveListerRules, Stop());
    source.Feed(EncodeReply(CodePayload(11, Pattern(32)), 0x4444, {.badCheck = true}));
    const size_t before = source.Unread();
    EXPECT_EQ(reader.TryRead(), Result::BadHeader);
    // Only the 8 header bytes go; the 36 payload bytes (code plus 32) stay for the next read.
    EXPECT_EQ(source.Unread(), before - 8);
    EXPECT_EQ(reader.Total(), 0u);

    source.Feed({1, 2, 3, 4, 5, 6, 7});  // fewer than 8: left unread
    FakeSource partial;
    partial.Feed({1, 2, 3, 4, 5, 6, 7});
    ReplyReader r2(partial, ArchiveListerRules, Stop());
    // Seven bytes cannot form a header, so none are consumed.
    EXPECT_EQ(r2.TryRead(), Result::NoReply);
    EXPECT_EQ(partial.Unread(), 7u);
}

TEST_F(ReplyReaderTest, PayloadArrivingInPieces) {
    ReplyReader reader(source, ArchiveListerRules, Stop());
    const auto reply = EncodeReply(CodePayload(4, Pattern(60000)), 0x0010, {.bulk = true});
    // The header and 12 payload bytes come at once, the rest in 7000-byte pieces 5 ms apart, so
    // TryRead must keep waiting for the body.
    source.Feed(std::vector<uint8_t>(reply.begin(), reply.begin() + 20));
    std::thread feeder([&] {
        for (size_t at = 20; at < reply.size(); at += 7000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            source.Feed(std::vector<uint8_t>(reply.begin() + at, reply.begin() + std::min(reply.size(), at + 7000)));
        }
    });
    EXPECT_EQ(reader.TryRead(), Result::Reply);
    feeder.join();
    // 8 header bytes, a 4-byte code and 60000 pattern bytes.
    EXPECT_EQ(reader.Total(), 60012u);
    EXPECT_EQ(reader.Code(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(reader.Payload().begin() + 4, reader.Payload().end()), Pattern(60000));
}

TEST_F(ReplyReaderTest, IncompletePayloadIsNeverHandedOut) {
    ReplyReader::Timing.BodyTimeoutMs = 100;
    const auto reply = EncodeReply(Pattern(100), 0x0800);
    // Header plus 42 of the 100 payload bytes; the other 58 never arrive.
    const std::vector<uint8_t> head(reply.begin(), reply.begin() + 50);

    // Time-out.
    {
        FakeSource src;
        ReplyReader reader(src, StatusPollerRules, Stop());
        src.Feed(head);
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(reader.TryRead(), Result::BodyTimeout);
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(90));
        EXPECT_EQ(reader.Total(), 0u);
    }
    // Stop request.
    {
        FakeSource src;
        std::atomic<bool> halt{false};
        ReplyReader reader(src, StatusPollerRules, [&] { return halt.load(); });
        // A 10 s limit leaves the stop flag, raised after 50 ms, as the only way to return within
        // 1000 ms.
        ReplyReader::Timing.BodyTimeoutMs = 10000;
        src.Feed(head);
        std::thread t([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            halt = true;
        });
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(reader.TryRead(), Result::Stopped);
        t.join();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
        EXPECT_EQ(reader.Total(), 0u);
    }
    // A new request sent meanwhile abandons the reply.
    {
        FakeSource src;
        ReplyReader reader(src, ArchiveListerRules, Stop());
        src.Feed(head);
        int polls = 0;
        // The predicate is polled while the body is awaited; it turns true on its third call, so
        // the reply is abandoned then.
        EXPECT_EQ(reader.TryRead([&] { return ++polls == 3; }), Result::Abandoned);
        EXPECT_EQ(polls, 3);
    }
}

// The limit is a silence, not a duration: a payload that keeps coming,
// however slowly, is waited for; one that stops is given up a limit after
// its last byte.
TEST_F(ReplyReaderTest, BodyLimitCountsFromTheLastByte) {
    ReplyReader::Timing.BodyTimeoutMs = 500;
    const auto reply = EncodeReply(CodePayload(4, Pattern(4000)), 0x0123, {.bulk = true});
    for (const bool stopsHalfWay : {false, true}) {
        SCOPED_TRACE(stopsHalfWay ? "stops half-way" : "keeps coming");
        FakeSource src;
        ReplyReader reader(src, ArchiveListerRules, Stop());
        src.Feed(std::vector<uint8_t>(reply.begin(), reply.begin() + 8));
        // 20 pieces 50 ms apart: twice the limit in all, a tenth of it
        // between two pieces.
        const size_t pieces = 20, step = (reply.size() - 8 + pieces - 1) / pieces;
        std::atomic<size_t> fed{8};
        std::thread feeder([&] {
            for (size_t at = 8; at < reply.size(); at += step) {
                if (stopsHalfWay && at >= reply.size() / 2) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                src.Feed(std::vector<uint8_t>(reply.begin() + at, reply.begin() + std::min(reply.size(), at + step)));
                fed = std::min(reply.size(), at + step);
            }
        });
        const auto t0 = std::chrono::steady_clock::now();
        const Result r = reader.TryRead();
        const auto took = std::chrono::steady_clock::now() - t0;
        feeder.join();
        if (stopsHalfWay) {
            EXPECT_EQ(r, Result::BodyTimeout);
            EXPECT_LT(fed.load(), reply.size());
        } else {
            EXPECT_EQ(r, Result::Reply);
            // Feeding spans about 20 × 50 ms = 1000 ms, twice the 500 ms limit, yet no gap between
            // pieces reaches it.
            EXPECT_GT(took, std::chrono::milliseconds(ReplyReader::Timing.BodyTimeoutMs));
            EXPECT_EQ(reader.Total(), reply.size());
        }
    }
}

TEST_F(ReplyReaderTest, FileTransferSkipsOtherLengths) {
    ReaderRules rules = FileTransferRules;
    ReplyReader reader(source, rules, Stop());
    // Total 8 + 4 + 30 = 42, not the 16 of a file-data header.
    source.Feed(EncodeReply(CodePayload(2, Pattern(30)), 0x1111));  // not 16 bytes: dropped header
    source.Feed(FileDataReply(0, 0x2222));                          // empty file, no bytes follow
    source.Feed(FileDataReply(5, 0xFFFF));                          // next header directly
    source.Feed({'h', 'e', 'l', 'l', 'o'});
    source.Feed(FileDataReply(9, 0x3333, 0x0307));                  // low byte 7: file data too
    source.Feed(FileDataReply(9, 0x3333, 3));                       // other code: size 0

    // Only the 8 bytes of a header of another length are dropped: its payload
    // is read as the next header, whose check then fails.
    ASSERT_EQ(reader.ReadFileReply(), Result::BadHeader);
    // 111 bytes were fed; the dropped header and the 8 bytes read as a failed header leave 95.
    EXPECT_EQ(source.Unread(), 42u + 16 + 16 + 5 + 16 + 16 - 8 - 8);

    FakeSource s2;
    ReplyReader r2(s2, rules, Stop());
    // Total 8 has no payload, so skipping its header loses nothing and the file-data header behind
    // it is read next.
    s2.Feed(EncodeReply(Pattern(0), 0x1111));  // total 8: skipped
    s2.Feed(FileDataReply(0, 0x2222));
    s2.Feed(FileDataReply(5, 0xFFFF));
    s2.Feed({'h', 'e', 'l', 'l', 'o'});
    s2.Feed(FileDataReply(9, 0x3333, 0x0307));
    s2.Feed(FileDataReply(9, 0x3333, 3));

    ASSERT_EQ(r2.ReadFileReply(), Result::Reply);
    EXPECT_TRUE(r2.IsFileData());
    // Size 0: no raw bytes follow, so the next call reads a header.
    EXPECT_EQ(r2.FileSize(), 0u);
    ASSERT_EQ(r2.ReadFileReply(), Result::Reply) << "the next header follows the empty file directly";
    EXPECT_EQ(r2.FileSize(), 5u);
    char data[5];
    ASSERT_EQ(r2.TakeRaw(data, 5), Result::Reply);
    EXPECT_EQ(std::string(data, 5), "hello");
    ASSERT_EQ(r2.ReadFileReply(), Result::Reply);
    // The 9 data bytes were never fed, so the next call reads the following header.
    EXPECT_EQ(r2.FileSize(), 9u);
    ASSERT_EQ(r2.ReadFileReply(), Result::Reply);
    EXPECT_FALSE(r2.IsFileData());
    // Code 3 is not file data, so the size is reported as 0 whatever the size word holds.
    EXPECT_EQ(r2.FileSize(), 0u);
    EXPECT_EQ(s2.Unread(), 0u);
}

TEST_F(ReplyReaderTest, FileTransferDeadlines) {
    ReaderRules rules = FileTransferRules;
    ReplyReader reader(source, rules, Stop());
    auto t0 = std::chrono::steady_clock::now();
    // With an empty source the call waits until the 60 ms deadline, checked against 55 ms, then
    // reports no reply.
    EXPECT_EQ(reader.ReadFileReply(t0 + std::chrono::milliseconds(60)), Result::NoReply);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(55));

    source.Feed({1, 2, 3});
    char buf[4];
    t0 = std::chrono::steady_clock::now();
    // Only three of four bytes wait, so at the deadline none are taken.
    EXPECT_EQ(reader.TakeRaw(buf, 4, t0 + std::chrono::milliseconds(40)), Result::NoReply);
    EXPECT_EQ(source.Unread(), 3u) << "a short raw take leaves the bytes";

    // With the stop flag set, both calls return Stopped.
    stop = true;
    EXPECT_EQ(reader.ReadFileReply(), Result::Stopped);
    EXPECT_EQ(reader.TakeRaw(buf, 4), Result::Stopped);
}
