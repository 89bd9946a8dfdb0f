// The simulator's HTTP audio streams: header, content type, pacing, seamless
// loops and the stream faults.
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstring>

#include "audio_source.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

// Tiny sources made once per run with ffmpeg: 1 s of tone each.
class Sources {
public:
    // The function-local static means ffmpeg runs at most once per test process, on first use.
    // Later calls reuse both the outcome and any error.
    static Sources& Get() {
        static Sources s;
        return s;
    }
    // Set to true only after all three encodes exit with status zero. Otherwise error holds the
    // reason, which the tests print when they skip.
    bool ok = false;
    QString error;
    QString Path(const char* ext) const { return dir.filePath(QString("tone.") + ext); }

private:
    // dir is constructed before this body runs, so Path is valid here. The first ffmpeg failure
    // stops the loop and records its stderr.
    Sources() {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty()) {
            error = "ffmpeg is not installed";
            return;
        }
        // The shared input is a lavfi sine of 440 Hz lasting 1 s, stereo at 44100 Hz. -y lets
        // ffmpeg overwrite existing files.
        const QStringList common{"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 "sine=frequency=440:duration=1", "-ac", "2", "-ar", "44100"};
        // AAC is forced into ADTS so its frames can be walked raw. MP3 at 64 kbit/s gives the 8000
        // bytes per second that the pacing checks rely on.
        const QList<QStringList> outs{
            {"-c:a", "libmp3lame", "-b:a", "64k", Path("mp3")},
            {"-c:a", "aac", "-b:a", "64k", "-f", "adts", Path("aac")},
            {"-c:a", "libvorbis", "-q:a", "2", Path("ogg")},
        };
        for (const QStringList& o : outs) {
            // Each encode gets 30000 ms; if it does not finish in time, it counts as a failure.
            const ChildProcess::Result r = ChildProcess::Run("ffmpeg", common + o, 30000);
            if (!r.finished || r.exitCode != 0) {
                error = "ffmpeg failed: " + QString::fromUtf8(r.errorOutput);
                return;
            }
        }
        ok = true;
    }
    QTemporaryDir dir;
};

// header keeps the terminating CRLFCRLF. closed is true when the peer closed the socket within the
// read window.
struct HttpReply {
    std::string header;  // up to the blank line
    std::string body;
    bool closed = false;
};

class SimStream : public SimTest {
protected:
    // Skips before the base setup when the tone files could not be made.
    void SetUp() override {
        if (!Sources::Get().ok) GTEST_SKIP() << Sources::Get().error.toStdString();
        SimTest::SetUp();
    }
    // Replaces sim/stream<ch>.<ext> with the tone and writes the channel's CONFIG.INI with compr
    // selecting the codec. The ASSERT returns only from this helper.
    void UseSource(int ch, const char* ext, const char* compr) {
        QFile::remove(RootPath(QString("sim/stream%1.%2").arg(ch).arg(ext)));
        QDir().mkpath(RootPath("sim"));
        ASSERT_TRUE(QFile::copy(Sources::Get().Path(ext), RootPath(QString("sim/stream%1.%2").arg(ch).arg(ext))));
        WriteFile(RootPath(QString("ARC/%1/CONFIG.INI").arg(ch)), QByteArray("[encoder]\r\ncompr=") + compr + "\r\n");
    }
    // Uses a fresh connection per call and always reads for the full readMs. It splits at the
    // first blank line; with expectHeader false or no blank line, everything goes to body and
    // header stays empty.
    HttpReply Get(const std::string& path, int readMs, bool expectHeader = true) {
        WireClient c;
        EXPECT_TRUE(c.Connect(sim_->Port()));
        EXPECT_TRUE(c.Send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: audio/mpeg\r\n"
                           "Connection: close\r\n\r\n"));
        HttpReply r;
        std::string all = c.ReadFor(readMs, &r.closed);
        const size_t end = all.find("\r\n\r\n");
        if (expectHeader && end != std::string::npos) {
            r.header = all.substr(0, end + 4);
            r.body = all.substr(end + 4);
        } else {
            r.body = all;
        }
        return r;
    }
};

// Walks MPEG frames from the start of body; returns the bytes covered by
// whole, valid, back-to-back frames.
size_t WalkMpeg(const std::string& body, int* frames) {
    // Stops at the first invalid header or at a frame that would run past the end, so a trailing
    // partial frame is not counted. For example, 300-byte frames in a 1000-byte body give 900
    // bytes and 3 frames.
    const auto* b = reinterpret_cast<const unsigned char*>(body.data());
    size_t at = 0;
    *frames = 0;
    while (at + 4 <= body.size()) {
        const int len = ostrelsim::ParseMpegHeader(b + at, nullptr, nullptr, nullptr);
        if (len <= 0 || at + len > body.size()) break;
        at += size_t(len);
        ++*frames;
    }
    return at;
}

TEST_F(SimStream, Mp3StreamIsPacedAndLoopsAtFrameBoundaries) {
    UseSource(1, "mp3", "mp3");
    QElapsedTimer t;
    t.start();
    const HttpReply r = Get("/stream1", 2000);
    // The elapsed time includes connecting, so the estimate is slightly generous.
    const double seconds = t.elapsed() / 1000.0;
    EXPECT_TRUE(r.header.rfind("HTTP/1.", 0) == 0) << r.header;
    EXPECT_NE(r.header.find("\r\nContent-Type: audio/mpeg\r\n"), std::string::npos) << r.header;
    EXPECT_FALSE(r.closed);
    // 64 kbit/s: 8000 bytes per second of audio, 1 s of burst up front.
    const double expected = (seconds + 1.0) * 8000;
    EXPECT_GT(double(r.body.size()), expected * 0.75);
    EXPECT_LT(double(r.body.size()), expected * 1.25);
    // 1 s of source, 3 s streamed: frames run on through the loops.
    int frames = 0;
    const size_t covered = WalkMpeg(r.body, &frames);
    // Allows up to 1500 bytes of a partial frame at the end. A loop seam that broke the frame
    // chain would leave much more uncovered.
    EXPECT_GE(covered + 1500, r.body.size());
    EXPECT_GT(frames, 80);  // ~38 frames per second of 44.1 kHz audio
    ASSERT_TRUE(WaitRequests(0));
    const auto http = Events("http");
    ASSERT_EQ(http.size(), 1);
    EXPECT_EQ(http[0].value("status").toInt(), 200);
    EXPECT_EQ(http[0].value("path").toString(), "/stream1");
    EXPECT_EQ(http[0].value("type").toString(), "audio/mpeg");
    EXPECT_TRUE(http[0].value("header").toString().contains("Host: 127.0.0.1"));
}

TEST_F(SimStream, BurstThenRealTime) {
    UseSource(1, "mp3", "mp3");
    WireClient c;
    Connect(c);
    ASSERT_TRUE(c.Send("GET /stream1 HTTP/1.1\r\n\r\n"));
    // These are two back-to-back windows: the first 300 ms catches the burst and the next 500 ms
    // catches only paced data.
    const std::string first = c.ReadFor(300);
    const std::string next = c.ReadFor(500);
    EXPECT_GT(first.size(), 7000u);   // about 1 s of audio at once
    EXPECT_LT(first.size(), 12000u);
    // Half a second at 8000 bytes per second is 4000 bytes.
    EXPECT_GT(next.size(), 2500u);    // then about 4000 bytes per half second
    EXPECT_LT(next.size(), 6000u);
}

TEST_F(SimStream, AacStreamCarriesWholeAdtsFrames) {
    UseSource(2, "aac", "aac");
    const HttpReply r = Get("/stream2", 1500);
    EXPECT_NE(r.header.find("Content-Type: audio/aac\r\n"), std::string::npos) << r.header;
    const auto* b = reinterpret_cast<const unsigned char*>(r.body.data());
    size_t at = 0;
    int frames = 0;
    // An ADTS header needs 7 bytes, and the parser is also given the bytes remaining.
    while (at + 7 <= r.body.size()) {
        const int len = ostrelsim::ParseAdtsHeader(b + at, r.body.size() - at, nullptr, nullptr);
        if (len <= 0) break;
        at += size_t(len);
        ++frames;
    }
    // at can pass the body size when the last frame's length runs beyond the read, hence the check
    // is at least rather than equal.
    EXPECT_GE(at, r.body.size());  // nothing but whole frames (the last may be cut by the read)
    EXPECT_GT(frames, 80);         // 2.5 s at 43 frames per second
}

TEST_F(SimStream, OggStreamRestartsAsNewChainedStreams) {
    UseSource(4, "ogg", "ogg");
    const HttpReply r = Get("/stream4", 1800);
    EXPECT_NE(r.header.find("Content-Type: audio/ogg\r\n"), std::string::npos) << r.header;
    const auto* b = reinterpret_cast<const unsigned char*>(r.body.data());
    size_t at = 0;
    std::vector<uint32_t> bosSerials;
    int pages = 0;
    // An Ogg page is a 27-byte header whose byte 26 counts the lacing values that follow. The page
    // size is 27 plus that count plus their sum; for example, lacing values 255 and 10 make
    // 27+2+265=294.
    while (at + 27 <= r.body.size()) {
        ASSERT_EQ(std::memcmp(b + at, "OggS", 4), 0) << "page at " << at;
        const size_t segs = b[at + 26];
        if (at + 27 + segs > r.body.size()) break;
        size_t size = 27 + segs;
        for (size_t i = 0; i < segs; ++i) size += b[at + 27 + i];
        if (at + size > r.body.size()) break;
        std::string page = r.body.substr(at, size);
        // The CRC at offset 22 is checked against a copy with that field zeroed, since the page
        // checksum is computed that way.
        uint32_t crc = 0;
        std::memcpy(&crc, page.data() + 22, 4);
        std::memset(page.data() + 22, 0, 4);
        EXPECT_EQ(crc, ostrelsim::OggCrc(reinterpret_cast<const unsigned char*>(page.data()), size));
        // Header flag 0x02 marks the beginning of a stream, and the serial sits at offset 14. Each
        // loop must open a new stream whose serial differs from the one before.
        if (b[at + 5] & 0x02) {
            uint32_t serial = 0;
            std::memcpy(&serial, b + at + 14, 4);
            bosSerials.push_back(serial);
        }
        at += size;
        ++pages;
    }
    EXPECT_GT(pages, 3);
    ASSERT_GE(bosSerials.size(), 2u);  // 1 s source, ~2.8 s streamed
    for (size_t i = 1; i < bosSerials.size(); ++i) EXPECT_NE(bosSerials[i], bosSerials[i - 1]);
}

TEST_F(SimStream, ContentTypeFollowsTheChannelCodec) {
    UseSource(3, "mp3", "mp3");
    // Both an MP3 and an Ogg source exist, so only the codec setting decides the type: first
    // through CONFIG.INI, then through a control command.
    QFile::copy(Sources::Get().Path("ogg"), RootPath("sim/stream3.ogg"));
    EXPECT_NE(Get("/stream3", 300).header.find("audio/mpeg"), std::string::npos);
    WriteFile(RootPath("ARC/3/CONFIG.INI"), "[encoder]\r\ncompr=ogg\r\n");
    EXPECT_NE(Get("/stream3", 300).header.find("audio/ogg"), std::string::npos);
    ASSERT_TRUE(sim_->Control("set ch 3 codec mp3"));
    EXPECT_NE(Get("/stream3", 300).header.find("audio/mpeg"), std::string::npos);
}

TEST_F(SimStream, UnknownStreamsAndMissingSourcesGet404) {
    UseSource(1, "mp3", "mp3");
    // Each path is either malformed or names a channel with no source in this test.
    for (const char* path : {"/stream0", "/stream9", "/stream2", "/stream12", "/other", "/stream1/x"}) {
        SCOPED_TRACE(path);
        const HttpReply r = Get(path, 1000);
        // The 404 reply is HTTP/1.0 and the connection closes.
        EXPECT_EQ(r.header.rfind("HTTP/1.0 404", 0), 0u) << r.header;
        EXPECT_TRUE(r.closed);
    }
}

TEST_F(SimStream, StreamFaults) {
    UseSource(1, "mp3", "mp3");

    // The ctype fault sends the given text verbatim as Content-Type, even a comma list, until it
    // is turned off.
    ASSERT_TRUE(sim_->Control("fault http-ctype application/ogg"));
    EXPECT_NE(Get("/stream1", 200).header.find("Content-Type: application/ogg\r\n"), std::string::npos);
    ASSERT_TRUE(sim_->Control("fault http-ctype audio/mpeg, audio/ogg"));
    EXPECT_NE(Get("/stream1", 200).header.find("Content-Type: audio/mpeg, audio/ogg\r\n"), std::string::npos);
    ASSERT_TRUE(sim_->Control("fault http-ctype off"));

    ASSERT_TRUE(sim_->Control("fault http-noheader on"));
    HttpReply r = Get("/stream1", 300, false);
    int frames = 0;
    // Without a header, the walk must find a frame at byte zero.
    EXPECT_GT(WalkMpeg(r.body, &frames), 0u);  // the body starts right away with a frame
    ASSERT_TRUE(sim_->Control("fault http-noheader off"));

    ASSERT_TRUE(sim_->Control("fault http-midframe on"));
    r = Get("/stream1", 300);
    ASSERT_GT(r.body.size(), 10u);
    // With midframe on, the body starts off a frame boundary, so the walk covers nothing.
    EXPECT_EQ(WalkMpeg(r.body, &frames), 0u);  // no frame header at the start
    ASSERT_TRUE(sim_->Control("fault http-midframe off"));

    ASSERT_TRUE(sim_->Control("fault http-close-after 5000"));
    r = Get("/stream1", 1500);
    EXPECT_TRUE(r.closed);
    // Exactly 5000 body bytes arrive before the close; 0 turns the limit off.
    EXPECT_EQ(r.body.size(), 5000u);
    ASSERT_TRUE(sim_->Control("fault http-close-after 0"));

    ASSERT_TRUE(sim_->Control("fault stall-body-next"));
    r = Get("/stream1", 400);
    EXPECT_NE(r.header.find("audio/mpeg"), std::string::npos);
    EXPECT_EQ(r.body, "");

    ASSERT_TRUE(sim_->Control("fault http-split-header on"));
    WireClient c;
    Connect(c);
    ASSERT_TRUE(c.Send("GET /stream1 HTTP/1.1\r\n\r\n"));
    std::string piece;
    // Waits for the first byte, then a 20 ms window must gather fewer than 20 bytes in total.
    ASSERT_TRUE(c.ReadExact(1, &piece));
    const std::string more = c.ReadFor(20);
    EXPECT_LT(piece.size() + more.size(), 20u);  // the header trickles in
    const std::string rest = c.ReadFor(1500);
    const std::string all = piece + more + rest;
    EXPECT_NE(all.find("Content-Type: audio/mpeg\r\n"), std::string::npos);
    EXPECT_NE(all.find("\r\n\r\n"), std::string::npos);
}

TEST_F(SimStream, UndecodableSourceIsPacedByAByteRate) {
    // 100000 bytes that parse as no frame. In 500 ms the byte rate must deliver between 10000 and
    // 40000 bytes.
    WriteFile(RootPath("sim/stream5.mp3"), QByteArray(100000, 'z'));
    const HttpReply r = Get("/stream5", 500);
    EXPECT_NE(r.header.find("audio/mpeg"), std::string::npos);
    EXPECT_GT(r.body.size(), 10000u);
    EXPECT_LT(r.body.size(), 40000u);
}

// Runs the tree script with an output directory and the copied tones, then starts a simulator on
// that tree.
TEST(SimDemoTree, ScriptWritesATreeTheSimulatorServes) {
    if (!Sources::Get().ok) GTEST_SKIP() << Sources::Get().error.toStdString();
    QTemporaryDir work;
    const QString fixtures = work.filePath("fixtures");
    QDir().mkpath(fixtures);
    for (const char* ext : {"mp3", "aac", "ogg"})
        ASSERT_TRUE(QFile::copy(Sources::Get().Path(ext), fixtures + "/tone-440." + ext));
    const ChildProcess::Result script =
        ChildProcess::Run("bash", {OSTREL_MAKE_DEMO_TREE, work.filePath("tree"), fixtures}, 30000);
    ASSERT_TRUE(script.finished);
    ASSERT_EQ(script.exitCode, 0) << script.errorOutput.toStdString();

    SimProcess::Options o;
    o.root = work.filePath("tree");
    SimProcess sim(o);
    ASSERT_TRUE(sim.Start());
    WireClient c;
    ASSERT_TRUE(c.Connect(sim.Port()));
    Reply r;
    // Both requests go out in one write, and the replies are read in order.
    ASSERT_TRUE(c.Send(EncodeRequest(kPollConfig) + EncodeRequest(kListDir, NameField("~/REC/1"))));
    ASSERT_TRUE(c.ReadReply(&r));
    ASSERT_EQ(r.total, 1336u);
    const std::string& p = r.payload;
    EXPECT_EQ(uint8_t(p[0x220]) | uint8_t(p[0x221]) << 8, 10270);
    EXPECT_EQ(p[0x230 + 1], 2);  // channel 2 encodes AAC
    EXPECT_EQ(p[0x230 + 3], 1);  // channel 4 Ogg
    EXPECT_EQ(p[0x0C + 5], 2);   // channel 6 is a line input
    EXPECT_EQ(p[0x0C + 6], 0);   // channel 7 unused
    EXPECT_EQ(p[0x14 + 6], 3);   // and switched off
    // Fifth 64-byte slot, which by the indexing of the checks above is channel 5, holding a
    // NUL-terminated template.
    EXPECT_STREQ(p.data() + 0x1C + 4 * 64, "Плановый $chan");
    ASSERT_TRUE(c.ReadReply(&r));
    const std::string listing = r.payload.substr(260);
    EXPECT_NE(listing.find("d 0 recorder\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find(" notes.txt\n"), std::string::npos) << listing;

    // Connect closes the protocol socket before opening the HTTP one.
    ASSERT_TRUE(c.Connect(sim.Port()));
    ASSERT_TRUE(c.Send("GET /stream4 HTTP/1.1\r\n\r\n"));
    EXPECT_NE(c.ReadFor(300).find("Content-Type: audio/ogg"), std::string::npos);
    QFile aliases(o.root + "/SYS/ALIAS.INI");
    ASSERT_TRUE(aliases.open(QIODevice::ReadOnly));
    EXPECT_TRUE(aliases.readAll().contains("102.70=Radio Ostrel\r\n"));
}

}  // namespace
}  // namespace simtest
