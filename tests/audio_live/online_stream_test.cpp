// The live stream thread: its request, header search and codec choice, the
// MPEG resynchronisation of DecodeReceived, and whole streams of the device
// simulator decoded into the ring and pulled through the chain.
#include "live_test_support.h"
#include "lookup_backend.h"
#include "test_files.h"

#include "audio/manual_output.h"
#include "audio/mpeg_frame.h"
#include "platform/sockets.h"

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstring>
#include <string>

using namespace ostrel;
using namespace live_test;

namespace {

// ---------------------------------------------------------------------------
// Request, header end and codec choice.

TEST(StreamRequest, PlainGetForTheChannelOnTheDevicePort) {
    DeviceRecord d{};
    SetField(d.Host, QStringLiteral("10.0.0.5"));
    d.HttpPort = 8080;
    EXPECT_EQ(BuildStreamRequest(d, 2).toStdString(),
              "GET /stream3 HTTP/1.1\r\nHost: 10.0.0.5:8080\r\nAccept: audio/mpeg\r\nConnection: close\r\n\r\n");
}

TEST(StreamRequest, HostCannotAddHeaderLines) {
    DeviceRecord d{};
    SetField(d.Host, QStringLiteral("dev\r\nX-Evil: 1\r\n"));
    d.HttpPort = 80;
    const std::string r = BuildStreamRequest(d, 0).toStdString();
    EXPECT_EQ(r, "GET /stream1 HTTP/1.1\r\nHost: devX-Evil: 1:80\r\nAccept: audio/mpeg\r\nConnection: close\r\n\r\n");
}

TEST(StreamHeader, EndOfHeaderOffset) {
    auto find = [](const std::string& s) {
        return FindHeaderEnd(reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size()));
    };
    EXPECT_EQ(find("HTTP/1.0 200 OK\r\n\r\nbody"), 15);
    EXPECT_EQ(find("\r\n\r\n"), 0);
    EXPECT_EQ(find("HTTP/1.0 200 OK\r\n\r"), -1);
    EXPECT_EQ(find(""), -1);
    EXPECT_EQ(find("a\n\r\n\r\n"), 2);
}

struct CodecRow {
    const char* header;
    int kind;  // -1: none
};

TEST(StreamHeader, ContentTypeChoosesTheDecoder) {
    const CodecRow rows[] = {
        {"http/1.0 200 ok\r\ncontent-type: audio/mpeg\r\n\r\n", 0},
        {"http/1.0 200 ok\r\ncontent-type: audio/aac\r\n\r\n", 1},
        {"http/1.0 200 ok\r\ncontent-type: audio/aacp\r\n\r\n", 1},
        {"http/1.0 200 ok\r\ncontent-type: audio/ogg; codecs=vorbis\r\n\r\n", 2},
        // Every name is tested; the last one found wins.
        {"http/1.0 200 ok\r\ncontent-type: audio/mpeg, audio/ogg\r\n\r\n", 2},
        {"http/1.0 200 ok\r\ncontent-type: audio/ogg, audio/mpeg\r\n\r\n", 2},
        {"http/1.0 200 ok\r\ncontent-type: audio/mpeg, audio/aac\r\n\r\n", 1},
        {"http/1.0 200 ok\r\ncontent-type: application/ogg\r\n\r\n", -1},
        {"http/1.0 200 ok\r\ncontent-type: text/plain\r\nx-note: audio/mpeg\r\n\r\n", -1},
        {"http/1.0 200 ok\r\nx-note: audio/mpeg\r\n\r\n", -1},
        // The status line is not examined; a 404 that names a codec plays.
        {"http/1.0 404 audio/ogg\r\ncontent-type: audio/mpeg\r\n\r\n", 0},
        {"http/1.0 200 ok\r\ncontent-type:audio/mpeg", 0},
    };
    for (const CodecRow& r : rows) {
        const std::optional<CodecKind> k = CodecKindFromHeader(r.header);
        EXPECT_EQ(k ? int(*k) : -1, r.kind) << r.header;
    }
}

// ---------------------------------------------------------------------------
// DecodeReceived on the main thread, without a thread or connection.

class DecodeReceivedTest : public ::testing::Test {
protected:
    void SetUp() override {
        mp3 = ReadFixture(kMp3.fixture);
        ASSERT_GT(mp3.size(), 20000) << "fixture missing: " << kMp3.fixture;
        stream = std::make_unique<TOnlineStream>(player.decoders, player.playback);
        stream->CodecKind = CodecKind::Mp3;
        stream->CreateDecoder();
        ASSERT_TRUE(player.decoders.Mp3Decoder);
        ASSERT_EQ(stream->Resync, 1);
    }
    void Hold(const QByteArray& bytes) {
        ASSERT_LE(bytes.size(), TOnlineStream::BufferSize);
        std::memcpy(stream->Buffer, bytes.constData(), size_t(bytes.size()));
        stream->Held = int32_t(bytes.size());
    }
    // Offset (from `from`) of the first real frame, one of an agreeing pair.
    int32_t FirstFrameAfter(int32_t from) {
        const FramePairSearch f = SearchFramePair(reinterpret_cast<const uint8_t*>(mp3.constData()) + from, 4000,
                                                  TOnlineStream::ResyncMinHeld, MpegLiveFrameBound);
        EXPECT_EQ(f.Result, FramePairResult::PairFound);
        return f.Offset;
    }
    void Append(const QByteArray& bytes) {
        ASSERT_LE(stream->Held + bytes.size(), TOnlineStream::BufferSize);
        std::memcpy(stream->Buffer + stream->Held, bytes.constData(), size_t(bytes.size()));
        stream->Held += int32_t(bytes.size());
    }

    HeadlessPlayer player;
    QByteArray mp3;
    std::unique_ptr<TOnlineStream> stream;
};

TEST_F(DecodeReceivedTest, BodyStartingMidFrameResynchronisesOnAFramePair) {
    // 1000 bytes into the file lies inside a frame.
    const QByteArray body = mp3.mid(1000, TOnlineStream::BufferSize);
    ASSERT_NE(FindFrameSync(reinterpret_cast<const uint8_t*>(body.constData()), int32_t(body.size())), 0);
    Hold(body);
    stream->DecodeReceived();
    EXPECT_EQ(stream->Resync, 0);
    EXPECT_EQ(stream->Held, 0);
    EXPECT_STREQ(player.playback.CurrentFormat.Codec, "mp3");
    EXPECT_EQ(player.playback.CurrentFormat.SampleRate, 44100);
    EXPECT_EQ(player.playback.CurrentFormat.Channels, 2);
    EXPECT_GT(player.playback.Ring().Fill(), 0);
}

TEST_F(DecodeReceivedTest, FewBytesWaitForMore) {
    Hold(mp3.mid(1000, 160));
    stream->DecodeReceived();
    EXPECT_EQ(stream->Held, 160);
    EXPECT_EQ(stream->Resync, 1);
    // A first frame complete but its successor's header still missing.
    const int32_t s = FirstFrameAfter(1000);
    Hold(mp3.mid(1000 + s, 500));
    stream->DecodeReceived();
    EXPECT_EQ(stream->Held, 500);
    EXPECT_EQ(stream->Resync, 1);
    EXPECT_EQ(player.playback.CurrentFormat.Changed, 0);
    Append(mp3.mid(1000 + s + 500, 1500));
    stream->DecodeReceived();
    EXPECT_EQ(stream->Resync, 0);
    EXPECT_EQ(stream->Held, 0);
    EXPECT_STREQ(player.playback.CurrentFormat.Codec, "mp3");
}

TEST_F(DecodeReceivedTest, FullBufferWithoutSyncKeepsOnlyItsTail) {
    QByteArray junk(TOnlineStream::BufferSize, char(0x55));
    junk[TOnlineStream::BufferSize - 2] = char(0xFF);
    junk[TOnlineStream::BufferSize - 1] = char(0xFB);
    Hold(junk);
    stream->DecodeReceived();
    ASSERT_EQ(stream->Held, 2);
    EXPECT_EQ(uint8_t(stream->Buffer[0]), 0xFF);
    EXPECT_EQ(uint8_t(stream->Buffer[1]), 0xFB);
    EXPECT_EQ(stream->Resync, 1);
    // The stream goes on with the next bytes.
    Append(mp3.mid(1000, TOnlineStream::BufferSize - 2));
    stream->DecodeReceived();
    EXPECT_EQ(stream->Resync, 0);
    EXPECT_GT(player.playback.Ring().Fill(), 0);
}

TEST_F(DecodeReceivedTest, FullBufferWithAFrameButNoSuccessorMakesRoom) {
    const int32_t s = FirstFrameAfter(1000);
    // One frame, then nothing that looks like a sync.
    Mp3FrameInfo info;
    ASSERT_EQ(T_mp3_decoder::ParseFrameInfo(reinterpret_cast<const uint8_t*>(mp3.constData()) + 1000 + s,
                                            MpegFrameInfoBytes, &info),
              1);
    QByteArray bytes = mp3.mid(1000 + s, info.Padding ? info.FrameLengthPadded : info.FrameLength);
    bytes.append(QByteArray(TOnlineStream::BufferSize - bytes.size(), char(0x11)));
    Hold(bytes);
    stream->DecodeReceived();
    EXPECT_LT(stream->Held, TOnlineStream::BufferSize);
    EXPECT_EQ(stream->Resync, 1);
}

TEST_F(DecodeReceivedTest, WithoutItsDecoderTheBytesAreDropped) {
    for (CodecKind kind : {CodecKind::Mp3, CodecKind::Aac, CodecKind::Ogg}) {
        player.decoders.DestroyAll();
        stream->CodecKind = kind;
        Hold(mp3.mid(1000, 2000));
        stream->DecodeReceived();
        EXPECT_EQ(stream->Held, 0) << int(kind);
    }
}

TEST_F(DecodeReceivedTest, ABurstLargerThanTheRingWaitsAndLosesNothing) {
    // The whole recording (3 s) at once, as a device sends after a stall,
    // into a ring of 2 s that the sound card empties only slowly.
    const int32_t from = FirstFrameAfter(0);
    std::vector<int16_t> reference;
    {
        T_mp3_decoder straight;
        straight.OnPcmData = [&](const int16_t* s, int32_t n, StreamFormat*) { reference.insert(reference.end(), s, s + n); };
        for (int32_t at = from; at < mp3.size(); at += TOnlineStream::BufferSize) {
            const QByteArray piece = mp3.mid(at, TOnlineStream::BufferSize);
            straight.Decode(reinterpret_cast<const uint8_t*>(piece.constData()), int32_t(piece.size()));
        }
    }
    ASSERT_GT(reference.size(), size_t(3 * 44100 * 2 * 9 / 10));

    std::vector<int16_t> played;
    auto play = [&](int blocks) {
        int16_t block[kBlockSamples];
        for (int i = 0; i < blocks && player.playback.Ring().Fill() >= kBlockSamples; ++i) {
            player.playback.Chain().ProduceBlock(block);
            played.insert(played.end(), block, block + kBlockSamples);
        }
    };
    int waits = 0;
    int32_t at = from;
    while (at < mp3.size() || stream->Held > 0) {
        // Topped up as the stream thread does; the bytes it holds stay.
        const QByteArray more = mp3.mid(at, TOnlineStream::BufferSize - stream->Held);
        Append(more);
        at += int32_t(more.size());
        const int wait = stream->DecodeReceived();
        if (wait > 0) {
            ++waits;
            EXPECT_GT(stream->Held, 0);
            EXPECT_GE(wait, AudioPlayback::MinWaitMs);
            play(10);  // the sound card, meanwhile
        }
        ASSERT_LT(waits, 1000);
    }
    while (!player.playback.WriteHeld() || player.playback.Ring().Fill() >= kBlockSamples) play(10);
    EXPECT_GT(waits, 0) << "the ring never filled up";

    ASSERT_EQ(played.size(), reference.size() / kBlockSamples * kBlockSamples);
    for (size_t i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], reference[i]) << "sample " << i;
}

TEST(DecoderSlotsTest, EachCreatorEmptiesTheOthersAndBindsTheHook) {
    HeadlessPlayer player;
    player.decoders.CreateAac();
    EXPECT_TRUE(player.decoders.AacDecoder && player.decoders.AacDecoder->OnPcmData);
    player.decoders.CreateOgg();
    EXPECT_FALSE(player.decoders.AacDecoder);
    EXPECT_TRUE(player.decoders.OggDecoder && player.decoders.OggDecoder->OnPcmData);
    player.decoders.CreateMp3();
    EXPECT_FALSE(player.decoders.OggDecoder);
    ASSERT_TRUE(player.decoders.Mp3Decoder);
    EXPECT_EQ(player.decoders.Mp3Decoder->UseNominalBitrate, 0);
    player.playback.StopPlayback(1);
    EXPECT_TRUE(player.decoders.Empty());
}

// ---------------------------------------------------------------------------
// Against the simulator.

class SimStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(FixturePath(kMp3.fixture))) << "fixtures missing";
        SimProcess::Options o;
        // Most of the ring at once, so that the chain starts without delay.
        o.extraArgs = QStringList{"--burst-ms", "1900"};
        sim = std::make_unique<SimProcess>(o);
        ASSERT_TRUE(sim->Start()) << sim->ErrorOutput().toStdString();
        auto out = std::make_unique<ManualOutput>(player.playback.Chain());
        output = out.get();
        player.playback.SetOutput(std::move(out));
    }
    void TearDown() override {
        player.Stop();
        if (sim) sim->Stop();
    }
    void Serve(int ch, const CodecCase& c) { ASSERT_TRUE(ServeRecording(*sim, ch, c)) << c.fixture; }
    bool Control(const QString& line) {
        const bool ok = sim->Control(line);
        EXPECT_TRUE(ok) << line.toStdString() << ": " << sim->LastAnswer().toStdString();
        return ok;
    }
    bool WaitPlaying(int timeoutMs = 6000) { return PumpUntil([&] { return output->Running(); }, timeoutMs); }
    // Pulls what a sound card would have played since the last call (none
    // while the chain is stopped); for waits in which the stream must go on.
    void PlayAlong() {
        if (!output->Running()) {
            playClock_.invalidate();
            return;
        }
        if (!playClock_.isValid()) {
            playClock_.start();
            blocksPlayed_ = 0;
        }
        const int64_t due = playClock_.elapsed() * 44100 / 1000 / kBlockFrames;
        while (blocksPlayed_ < due) blocksPlayed_ += output->Pull() > 0 ? 1 : due;
    }

    // Pulls about a second through the chain and checks the two tones.
    void ExpectTones(const char* codec) {
        SCOPED_TRACE(codec);
        ASSERT_TRUE(output->Running());
        EXPECT_STREQ(player.playback.CurrentFormat.Codec, codec);
        EXPECT_EQ(player.playback.CurrentFormat.SampleRate, 44100);
        EXPECT_EQ(player.playback.CurrentFormat.Channels, 2);
        // A live stream starts at half the ring; the pulls below take more
        // at once than a sound card would.
        ASSERT_TRUE(PumpUntil([&] { return player.playback.Ring().Fill() >= 60 * kBlockSamples; }, 4000))
            << "fill " << player.playback.Ring().Fill();
        output->SetRecording(true);
        output->ClearPulled();
        ASSERT_EQ(output->Pull(60), 60);
        const std::vector<int16_t>& pcm = output->Pulled();
        // The first blocks hold the decoder's start-up.
        const size_t skip = 10 * size_t(kBlockFrames);
        const size_t frames = pcm.size() / 2 - skip;
        const ToneStats left = AnalyseTone(pcm.data() + 2 * skip, frames, 2, 0, 44100);
        const ToneStats right = AnalyseTone(pcm.data() + 2 * skip, frames, 2, 1, 44100);
        EXPECT_NEAR(left.frequency, 440.0, 2.0);
        EXPECT_NEAR(right.frequency, 660.0, 2.0);
        EXPECT_NEAR(20 * std::log10(left.rms / kToneRms), 0.0, 1.5);
        EXPECT_NEAR(20 * std::log10(right.rms / kToneRms), 0.0, 1.5);
        // The meter sees the signal half a second late.
        EXPECT_GT(player.playback.LevelBar(4), 50);
        EXPECT_GT(player.playback.LevelBar(3), 50);
    }

    FastTimings timings;
    std::unique_ptr<SimProcess> sim;
    HeadlessPlayer player;
    ManualOutput* output = nullptr;
    QElapsedTimer playClock_;
    int64_t blocksPlayed_ = 0;
};

class SimStreamCodecTest : public SimStreamTest, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(SimStreamCodecTest, ChannelPlaysItsTones) {
    const CodecCase& c = GetParam();
    Serve(4, c);
    player.Start(sim->Port(), 3);
    ASSERT_TRUE(WaitPlaying()) << "fill " << player.playback.Ring().Fill();
    ExpectTones(c.name);
    EXPECT_TRUE(StreamFormatText(player.playback.CurrentFormat).startsWith(QString(c.name) + ", 44.100 kHz, stereo, "));
    EXPECT_EQ(HttpRequests(*sim, "/stream4"), 1);
    EXPECT_EQ(player.stream->RequestCount(), 1);

    // Stopping: decoder gone, chain stopped, ring empty, no format.
    player.Stop();
    EXPECT_TRUE(player.decoders.Empty());
    EXPECT_FALSE(output->Running());
    EXPECT_EQ(player.playback.Ring().Fill(), 0);
    EXPECT_EQ(player.playback.CurrentFormat.Changed, 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, SimStreamCodecTest, ::testing::Values(kMp3, kAac, kOgg),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimStreamTest, AnotherChannelReplacesTheStream) {
    Serve(1, kMp3);
    Serve(2, kOgg);
    player.Start(sim->Port(), 0);
    ASSERT_TRUE(WaitPlaying());
    EXPECT_STREQ(player.playback.CurrentFormat.Codec, "mp3");
    player.Start(sim->Port(), 1);  // the old stream is destroyed first
    EXPECT_FALSE(player.decoders.Mp3Decoder);
    ASSERT_TRUE(WaitPlaying());
    ExpectTones("ogg");
    EXPECT_EQ(HttpRequests(*sim, "/stream1"), 1);
    EXPECT_EQ(HttpRequests(*sim, "/stream2"), 1);
}

struct TypeRow {
    const char* contentType;
    const CodecCase* source;
};

TEST_F(SimStreamTest, ContentTypeOfTheReplyChoosesTheDecoder) {
    const TypeRow rows[] = {{"audio/aacp", &kAac}, {"audio/mpeg, audio/ogg", &kOgg}, {"AUDIO/MPEG", &kMp3}};
    for (const TypeRow& r : rows) {
        SCOPED_TRACE(r.contentType);
        Serve(1, *r.source);
        ASSERT_TRUE(Control(QStringLiteral("fault http-ctype %1").arg(r.contentType)));
        player.Start(sim->Port(), 0);
        ASSERT_TRUE(WaitPlaying());
        ExpectTones(r.source->name);
        player.Stop();
    }
}

TEST_F(SimStreamTest, UnknownContentTypeReconnectsAndAsksAgain) {
    Serve(1, kOgg);
    ASSERT_TRUE(Control("fault http-ctype application/ogg"));
    player.Start(sim->Port(), 0);
    ASSERT_TRUE(PumpUntil([&] { return HttpRequests(*sim, "/stream1") >= 3; }, 8000));
    EXPECT_TRUE(player.decoders.Empty());
    EXPECT_FALSE(output->Running());
    // Each request came on a connection of its own.
    int accepts = 0;
    for (const QJsonObject& o : sim->Log()) accepts += o.value("event").toString() == "accept";
    EXPECT_GE(accepts, 3);
    // The loop goes on until the device sends a usable reply.
    ASSERT_TRUE(Control("fault http-ctype off"));
    ASSERT_TRUE(WaitPlaying(8000));
    ExpectTones("ogg");
}

TEST_F(SimStreamTest, ReplyWithoutHeaderReconnects) {
    Serve(1, kMp3);
    ASSERT_TRUE(Control("fault http-noheader on"));
    player.Start(sim->Port(), 0);
    ASSERT_TRUE(PumpUntil([&] { return HttpRequests(*sim, "/stream1") >= 2; }, 8000));
    EXPECT_TRUE(player.decoders.Empty());
    ASSERT_TRUE(Control("fault http-noheader off"));
    ASSERT_TRUE(WaitPlaying(8000));
    ExpectTones("mp3");
}

// The simulator's times (ms) of the requests for one path, in order.
std::vector<qint64> HttpTimes(const SimProcess& sim, const QString& path) {
    std::vector<qint64> t;
    for (const QJsonObject& o : sim.Log())
        if (o.value("event").toString() == "http" && o.value("path").toString() == path)
            t.push_back(o.value("t").toVariant().toLongLong());
    return t;
}

TEST_F(SimStreamTest, RefusedStreamIsAskedAgainAfterGrowingPauses) {
    EXPECT_EQ(TOnlineStream::Timings{}.RetryFirstMs, 1000);
    EXPECT_EQ(TOnlineStream::Timings{}.RetryMaxMs, 8000);
    // Shortened series: 100, 200, 400, 400, ... ms.
    ASSERT_EQ(TOnlineStream::Timing.RetryFirstMs, 100);
    ASSERT_EQ(TOnlineStream::Timing.RetryMaxMs, 400);
    Serve(1, kMp3);
    ASSERT_TRUE(Control("fault http-404 on"));
    player.Start(sim->Port(), 0);
    ASSERT_TRUE(PumpUntil([&] { return HttpRequests(*sim, "/stream1") >= 6; }, 8000));
    std::vector<qint64> t = HttpTimes(*sim, "/stream1");
    const int pause[] = {100, 200, 400, 400, 400};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_GE(t[i + 1] - t[i], pause[i] - 10) << "asked again too soon after refusal " << i + 1;
        EXPECT_LT(t[i + 1] - t[i], pause[i] + 1000) << "refusal " << i + 1;
    }
    EXPECT_TRUE(player.decoders.Empty());

    // A stream that plays starts the series again.
    ASSERT_TRUE(Control("fault http-404 off"));
    ASSERT_TRUE(WaitPlaying(4000));
    ASSERT_TRUE(Control("fault http-404 on"));
    const size_t played = HttpTimes(*sim, "/stream1").size();
    ASSERT_TRUE(Control("drop"));  // the stream's connection comes back and asks again
    ASSERT_TRUE(PumpUntil([&] { return HttpTimes(*sim, "/stream1").size() >= played + 2; }, 5000));
    t = HttpTimes(*sim, "/stream1");
    EXPECT_GE(t[played + 1] - t[played], 90);
    EXPECT_LT(t[played + 1] - t[played], 300) << "the pause did not start again at its first length";
}

TEST_F(SimStreamTest, HeaderLongerThanTheBufferCountsAsNoHeader) {
    Serve(1, kMp3);
    ASSERT_TRUE(Control(QStringLiteral("fault http-ctype audio/mpeg; x=") + QString(5000, QLatin1Char('x'))));
    player.Start(sim->Port(), 0);
    ASSERT_TRUE(PumpUntil([&] { return HttpRequests(*sim, "/stream1") >= 2; }, 8000));
    EXPECT_TRUE(player.decoders.Empty());
    EXPECT_FALSE(output->Running());
}

TEST_F(SimStreamTest, HeaderArrivingInPiecesIsFound) {
    for (const char* fault : {"http-split-header", "split"}) {
        SCOPED_TRACE(fault);
        Serve(1, kMp3);
        ASSERT_TRUE(Control(QStringLiteral("fault %1 on").arg(fault)));
        player.Start(sim->Port(), 0);
        ASSERT_TRUE(WaitPlaying(8000));
        ExpectTones("mp3");
        player.Stop();
        ASSERT_TRUE(Control(QStringLiteral("fault %1 off").arg(fault)));
    }
    EXPECT_EQ(HttpRequests(*sim, "/stream1"), 2);
}

TEST_F(SimStreamTest, BodyStartingMidFramePlays) {
    Serve(1, kMp3);
    ASSERT_TRUE(Control("fault http-midframe on"));
    player.Start(sim->Port(), 0);
    ASSERT_TRUE(WaitPlaying());
    ExpectTones("mp3");
}

TEST_F(SimStreamTest, ConnectionClosedMidBodyAsksAgain) {
    Serve(1, kAac);
    // The device drops the stream after 40 kB of body, once.
    ASSERT_TRUE(Control("fault http-close-after 40000"));
    player.Start(sim->Port(), 0);
    ASSERT_TRUE(PumpUntil([&] { return HttpRequests(*sim, "/stream1") >= 1; }, 5000));
    ASSERT_TRUE(Control("fault http-close-after off"));
    // The rest of the dropped reply is played first: the sound card must play.
    ASSERT_TRUE(PumpUntil(
        [&] {
            PlayAlong();
            return HttpRequests(*sim, "/stream1") >= 2;
        },
        8000))
        << "no new request after the drop";
    EXPECT_EQ(player.stream->RequestCount(), 2);
    // And the new reply plays.
    ASSERT_TRUE(WaitPlaying());
    ExpectTones("aac");
}

TEST_F(SimStreamTest, AStreamAheadOfTheSoundCardWaitsInsteadOfDropping) {
    // A minute of the tones, so that the recording does not loop meanwhile.
    Serve(1, CodecCase{"mp3", "long-l440-r660-44100-stereo-cbr128-60s.mp3", "mp3"});
    player.Start(sim->Port(), 0);
    ASSERT_TRUE(WaitPlaying());
    // The sound card takes nothing while the device goes on sending, until
    // more than the ring holds has come. The ring is full but for less than
    // the stream's next bytes would need. (The stream's own buffer belongs to
    // its thread: what waits is looked for in the playback and the
    // connection.)
    const auto fullAndWaiting = [&] {
        return player.playback.Ring().Fill() > player.playback.Ring().Size() / 8 * 7 &&
               player.playback.HeldSamples() + player.stream->Connection->ReadReceived(nullptr, 0) > 0;
    };
    PumpUntil(fullAndWaiting, 5000);
    EXPECT_GT(player.playback.Ring().Fill(), player.playback.Ring().Size() / 8 * 7);
    EXPECT_GT(player.playback.HeldSamples() + player.stream->Connection->ReadReceived(nullptr, 0), 0);

    // Then it plays everything there is: the tones go on without a splice.
    output->SetRecording(true);
    const size_t wanted = size_t(3.2 * 44100) * 2;
    PumpUntil(
        [&] {
            while (player.playback.Ring().Fill() >= kBlockSamples) output->Pull();
            return output->Pulled().size() >= wanted;
        },
        8000);
    const std::vector<int16_t>& pcm = output->Pulled();
    ASSERT_GE(pcm.size(), wanted);
    // The first blocks hold the decoder's start-up.
    const size_t skip = 10 * size_t(kBlockFrames);
    const size_t frames = pcm.size() / 2 - skip;
    for (int ch = 0; ch < 2; ++ch) {
        const std::vector<size_t> splices = FindSplices(pcm.data() + 2 * skip, frames, 2, ch, ch ? 660.0 : 440.0, 44100);
        EXPECT_TRUE(splices.empty()) << splices.size() << " splices on channel " << ch << ", the first at frame "
                                     << (splices.empty() ? 0 : splices[0] + skip);
    }
}

// A name service that takes 100 ms for every name and answers 127.0.0.1.
int SlowLoopbackLookup(const std::string&, uint32_t* address, int*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    *address = htonl(INADDR_LOOPBACK);
    return 0;
}

TEST_F(SimStreamTest, RequestQueuedAcrossAReconnectKeepsItsReplyHeader) {
    // The device drops the first connection at once. The stream asks as soon
    // as that connection is up; its request either went out on it (and is
    // lost with it: the stream asks the next connection) or is still queued
    // while the connection pauses after its failed receives, and then goes
    // out on the connection that comes back in the same pass. Either way the
    // reply that comes, header and all, belongs to the request that was
    // answered: playing starts from it, and the device is asked only once.
    TConnDevice::Timing.MaxReceiveFailures = 3;
    TConnDevice::Timing.FailurePauseMs = 1500;
    const ScopedLookupBackend restore(&SlowLoopbackLookup);
    Serve(1, kMp3);
    ASSERT_TRUE(Control("fault refuse-next"));
    player.stream = new TOnlineStream(player.decoders, player.playback);
    player.stream->Device = LoopbackDevice(sim->Port());
    SetField(player.stream->Device.Host, QStringLiteral("sim.example"));
    player.stream->Channel = 0;
    player.stream->Start();

    ASSERT_TRUE(WaitPlaying(5000));
    ExpectTones("mp3");
    // One request more only for one lost with the dropped connection.
    EXPECT_LE(player.stream->RequestCount(), 2);
    EXPECT_EQ(HttpRequests(*sim, "/stream1"), 1) << "the reply header was thrown away and the device asked again";
    PumpFor(TOnlineStream::Timing.HeaderWaitMs);  // a stream still waiting for a header would ask again by now
    EXPECT_EQ(HttpRequests(*sim, "/stream1"), 1);
    int refused = 0;
    for (const QJsonObject& o : sim->Log()) refused += o.value("event").toString() == "accept" && o.value("refused").toBool();
    EXPECT_EQ(refused, 1);
}

TEST_F(SimStreamTest, DestroyedWhileTheDeviceIsUnreachable) {
    // A port where nothing listens: the thread waits for the session.
    const quint16 port = sim->Port();
    sim->Stop();
    player.Start(port, 0);
    PumpFor(200);
    QElapsedTimer t;
    t.start();
    player.Stop();
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_TRUE(player.decoders.Empty());
}

}  // namespace
