// The archive file player against the device simulator, headless: the
// probe by extension and by content, playback of the glide recordings (the
// tone's pitch tells where in the file playback is), pause and seek, the
// played-out flag, a connection lost mid-download, a damaged reply, files
// of 2 GiB and more (main-thread steps over a sparse file), and the end of a
// recording heard whole.
#include "live_test_support.h"
#include "test_files.h"

#include "audio/archive_player.h"
#include "audio/archive_probe.h"
#include "audio/manual_output.h"
#include "audio/mpeg_frame.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

#include <fcntl.h>
#include <unistd.h>

#include <optional>

using namespace ostrel;
using namespace live_test;

namespace {

// The glide recordings: 150 s of one channel at 22050 Hz whose pitch rises
// by an octave (sox's "-" sweep is exponential), so the pitch heard tells
// the time in the recording.
struct Glide {
    const char* fixture;
    double fromHz, toHz;
    double Pitch(double seconds) const { return fromHz * std::pow(toHz / fromHz, seconds / 150.0); }
};
const Glide kGlideMp3{"archive-m300to600-22050-mono-32k-150s.mp3", 300, 600};
const Glide kGlideAac{"archive-m400to800-22050-mono-32k-150s.aac", 400, 800};
const Glide kGlideOgg{"archive-m500to1000-22050-mono-q0-150s.ogg", 500, 1000};

// Shortened timings of the player and its connection, restored afterwards.
class PlayerTimings {
public:
    PlayerTimings() : saved_(TOnlineFile::Timing) {
        auto& t = TOnlineFile::Timing;
        t.ConnectWaitMs = 1000;
        t.ReconnectWaitMs = 1000;
        t.IdleTimeoutMs = 600;
    }
    ~PlayerTimings() { TOnlineFile::Timing = saved_; }

private:
    FastTimings fast_;
    TOnlineFile::Timings saved_;
};

// The window's audio state with a manual output, the player and what its
// hooks reported.
class PlayerRig {
public:
    PlayerRig() {
        auto out = std::make_unique<ManualOutput>(headless.playback.Chain());
        output = out.get();
        headless.playback.SetOutput(std::move(out));
        // Every decoded sample is counted on its way into the ring, and so
        // is every one the ring had no room for.
        const TPcmDataEvent inner = headless.decoders.OnPcmData;
        headless.decoders.OnPcmData = [this, inner](const int16_t* s, int32_t n, StreamFormat* f) {
            const int32_t before = Playback().Ring().Fill();
            inner(s, n, f);
            const int32_t after = Playback().Ring().Fill();
            if (after == before + n || after == n)
                decoded += n;
            else
                dropped += n;
        };
    }
    ~PlayerRig() { Stop(); }

    AudioPlayback& Playback() { return headless.playback; }
    DecoderSlots& Slots() { return headless.decoders; }

    ArchivePlayerHooks Hooks() {
        ArchivePlayerHooks h;
        h.DownloadShown = [this](uint64_t r, uint64_t s) {
            gaugeReceived = r;
            gaugeSize = s;
        };
        h.SeekEnabled = [this](bool on) { seekEnabled = on; };
        h.SeekPositionShown = [this](int64_t kib) { seekPosition = kib; };
        h.SeekHeld = [this] { return held; };
        h.ElapsedShown = [this](const QString& t) { elapsed = t; };
        h.SaveEnabled = [this](bool on) { saveEnabled = on; };
        h.PathShown = [this](const QString& t) { path = t; };
        h.DownloadFailed = [this](TransferFailure f) { failed = f; };
        h.NotPlayable = [this] { notPlayable = true; };
        h.Cleared = [this] { ++cleared; };
        return h;
    }

    TOnlineFile* Start(quint16 port, const std::string& remote) {
        Stop();
        player = new TOnlineFile(Slots(), Playback(), Hooks());
        player->Device = LoopbackDevice(port);
        player->RemotePath = remote;
        player->DisplayPath = remote.substr(remote.find('/', 2));
        player->TempPrefix = QStringLiteral("tpl");
        player->TempDir = temp.path();
        player->Start();
        return player;
    }
    void Stop() { delete std::exchange(player, nullptr); }

    // While the output runs, pulls up to `blocks` blocks (faster than real
    // time), but only what the ring holds: what is recorded has no gaps of an
    // empty ring. The last part of less than a block goes too once the ring's
    // end is marked; after it, silence, as the output would play.
    void Pull(int blocks) {
        const PcmRing& ring = Playback().Ring();
        for (int i = 0; i < blocks && output->Running() && !Playback().PlaybackPaused.load() &&
                        (ring.Fill() >= PcmRing::BlockSamples || ring.EndMarked());
             ++i)
            output->Pull(1);
    }
    // Serves the player's main-thread steps and pulls up to `blocks` blocks
    // per turn.
    bool PlayUntil(const std::function<bool()>& pred, int timeoutMs, int blocks = 4) {
        return PumpUntil(
            [&] {
                Pull(blocks);
                return pred();
            },
            timeoutMs);
    }
    // Until the download is complete and its last step has been served.
    bool DownloadDone(int timeoutMs) {
        return PlayUntil([&] { return player->DownloadComplete() && (saveEnabled || notPlayable); }, timeoutMs);
    }

    QStringList TempFiles() const { return QDir(temp.path()).entryList(QDir::Files); }

    HeadlessPlayer headless;
    ManualOutput* output = nullptr;
    TOnlineFile* player = nullptr;
    QTemporaryDir temp;
    int64_t decoded = 0;
    int64_t dropped = 0;

    uint64_t gaugeReceived = 0, gaugeSize = 0;
    bool seekEnabled = false;
    int64_t seekPosition = -1;
    bool held = false;
    QString elapsed = QStringLiteral("?");
    bool saveEnabled = true;
    QString path;
    std::optional<TransferFailure> failed;
    bool notPlayable = false;
    int cleared = 0;
};

// Seconds of sound the output pulled at `rate`.
double PulledSeconds(const ManualOutput& out, int rate) { return double(out.Pulled().size() / 2) / rate; }

// Pitch of the last `seconds` of what the output pulled at `rate` (mono
// recordings come out on both channels).
double PulledPitch(const ManualOutput& out, double seconds, int rate) {
    const std::vector<int16_t>& pcm = out.Pulled();
    const size_t frames = pcm.size() / 2;
    const size_t want = size_t(seconds * rate);
    if (frames < want) return 0;
    return AnalyseTone(pcm.data() + 2 * (frames - want), want, 2, 0, rate).frequency;
}

class ArchivePlayerSim : public ::testing::Test {
protected:
    void SetUp() override {
        sim = std::make_unique<SimProcess>();
        ASSERT_TRUE(sim->Start()) << sim->ErrorOutput().toStdString();
    }
    // Puts bytes into the device's archive of channel 1; gives the remote path.
    std::string Put(const QString& relative, const QByteArray& bytes) {
        WriteFile(sim->Root() + "/REC/1/" + relative, bytes);
        return ("~/REC/1/" + relative).toStdString();
    }
    int GetFiles(const std::string& remote) const { return sim->RequestCount(7, QString::fromStdString(remote)); }

    PlayerTimings timings;
    std::unique_ptr<SimProcess> sim;
};

// ---------------------------------------------------------------------------

struct ProbeCase {
    const char* name;
    const char* fixture;   // null: no fixture
    int prefix;            // junk bytes before it
    int cut;               // > 0: only this many bytes of it
    const char* remote;    // under ~/REC/1/
    ProbeResult probe;
    const char* codec;     // the format the ring gets, null when nothing plays
    const Glide* glide;    // what is heard
    int rate;              // sample rate of the decoded audio
};

TEST_F(ArchivePlayerSim, ProbeChoosesTheDecoderAndPlaybackStartsAtTheBeginning) {
    const ProbeCase cases[] = {
        {"mp3 by extension", kGlideMp3.fixture, 0, 0, "2024/a.mp3", ProbeResult::Mpeg, "mp3", &kGlideMp3, 22050},
        {"upper-case extension", kGlideMp3.fixture, 0, 0, "2024/b.MP3", ProbeResult::Mpeg, "mp3", &kGlideMp3, 22050},
        {"wav goes to the MPEG probe", kGlideMp3.fixture, 0, 0, "2024/c.wav", ProbeResult::Mpeg, "mp3",
         &kGlideMp3, 22050},
        {"MPEG by content, junk before", kGlideMp3.fixture, 777, 0, "2024/d.rec", ProbeResult::Mpeg, "mp3",
         &kGlideMp3, 22050},
        {"AAC by extension", kGlideAac.fixture, 0, 0, "2024/e.aac", ProbeResult::Aac, "aac", &kGlideAac, 22050},
        {"Ogg by extension", kGlideOgg.fixture, 0, 0, "2024/f.ogg", ProbeResult::Ogg, "ogg", &kGlideOgg, 22050},
        {"AAC content under another name", kGlideAac.fixture, 0, 0, "2024/g.bin", ProbeResult::None, nullptr, nullptr, 0},
        {"noise named mp3", nullptr, 20000, 0, "2024/h.mp3", ProbeResult::None, nullptr, nullptr, 0},
        {"shorter than 4096 bytes", kGlideMp3.fixture, 0, 4095, "2024/i.mp3", ProbeResult::None, nullptr, nullptr, 0},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes;
        for (int i = 0; i < c.prefix; ++i) bytes.append(char((i * 37 + 11) & 0x7F));
        if (c.fixture) {
            const QByteArray f = ReadFixture(c.fixture);
            ASSERT_FALSE(f.isEmpty()) << "fixture missing: " << c.fixture;
            bytes += c.cut > 0 ? f.left(c.cut) : f;
        }
        const std::string remote = Put(c.remote, bytes);

        PlayerRig rig;
        rig.output->SetRecording(true);
        TOnlineFile* p = rig.Start(sim->Port(), remote);
        ASSERT_TRUE(rig.DownloadDone(8000));
        EXPECT_EQ(p->FileSize.load(), uint64_t(bytes.size()));
        EXPECT_EQ(rig.gaugeSize, uint64_t(bytes.size()) / 1024);
        EXPECT_EQ(rig.gaugeReceived, rig.gaugeSize);
        EXPECT_EQ(p->ProbeResult, c.probe);
        EXPECT_EQ(rig.seekEnabled, c.probe != ProbeResult::None);
        EXPECT_EQ(rig.saveEnabled, c.probe != ProbeResult::None);
        EXPECT_EQ(rig.notPlayable, c.probe == ProbeResult::None);
        EXPECT_EQ(rig.path, QString::fromStdString(p->DisplayPath));

        if (!c.codec) {
            rig.PlayUntil([] { return false; }, 300);
            EXPECT_TRUE(rig.Slots().Empty());
            EXPECT_EQ(rig.decoded, 0);
            EXPECT_FALSE(rig.output->Running());
            EXPECT_EQ(rig.Playback().ArchivePlaybackEnded, 0);
            continue;
        }
        EXPECT_EQ(bool(rig.Slots().Mp3Decoder), c.probe == ProbeResult::Mpeg);
        EXPECT_EQ(bool(rig.Slots().AacDecoder), c.probe == ProbeResult::Aac);
        EXPECT_EQ(bool(rig.Slots().OggDecoder), c.probe == ProbeResult::Ogg);
        if (rig.Slots().Mp3Decoder) {
            EXPECT_EQ(rig.Slots().Mp3Decoder->UseNominalBitrate, 1);
        }
        if (c.probe == ProbeResult::Mpeg) {
            // Playback starts at the first frame of an agreeing pair.
            EXPECT_GE(p->FirstFrameOffset, c.prefix);
            EXPECT_EQ(uint8_t(bytes[p->FirstFrameOffset]), 0xFF);
            EXPECT_EQ(CheckFramePair(reinterpret_cast<const uint8_t*>(bytes.constData()) + p->FirstFrameOffset,
                                     4096, MpegProbeFrameBound),
                      FramePairResult::PairFound);
        }
        // Two seconds of sound at least, everything heard from the start:
        // the last second at the pitch of its place in the recording.
        ASSERT_TRUE(rig.PlayUntil([&] { return PulledSeconds(*rig.output, c.rate) >= 2.0; }, 5000, 1));
        EXPECT_STREQ(rig.Playback().CurrentFormat.Codec, c.codec);
        EXPECT_EQ(rig.Playback().CurrentFormat.SampleRate, c.rate);
        EXPECT_EQ(rig.Playback().CurrentFormat.Channels, 1);
        EXPECT_EQ(rig.dropped, 0);
        EXPECT_NEAR(PulledPitch(*rig.output, 1.0, c.rate), c.glide->Pitch(PulledSeconds(*rig.output, c.rate) - 0.5),
                    3.0);
        EXPECT_EQ(rig.TempFiles().size(), 1);
        rig.Stop();
        EXPECT_EQ(rig.cleared, 1);
        EXPECT_TRUE(rig.TempFiles().isEmpty());
        EXPECT_TRUE(rig.Slots().Empty());
        EXPECT_FALSE(rig.output->Running());
    }
}

TEST_F(ArchivePlayerSim, PlayedOutOnceTheWholeFileWasHeard) {
    const std::string remote = Put("2024/whole.ogg", ReadFixture(kGlideOgg.fixture));
    PlayerRig rig;
    TOnlineFile* p = rig.Start(sim->Port(), remote);
    // Faster than real time: the whole 150 s in a few seconds.
    ASSERT_TRUE(rig.PlayUntil([&] { return rig.Playback().ArchivePlaybackEnded != 0; }, 20000, 24));
    EXPECT_TRUE(p->DownloadComplete());
    // Every second of the recording went into the ring (a decoder's
    // padding at the ends aside), and what stays is less than one block.
    EXPECT_NEAR(double(rig.decoded) / 22050.0, 150.0, 0.5);
    EXPECT_EQ(rig.dropped, 0);
    EXPECT_EQ(p->HeldSamples(), 0);
    EXPECT_LT(rig.Playback().Ring().Fill(), PcmRing::BlockSamples);
    EXPECT_EQ(p->PlayPosition, p->FileSize.load());
    // The flag stays.
    rig.PlayUntil([] { return false; }, 200, 4);
    EXPECT_EQ(rig.Playback().ArchivePlaybackEnded, 1);
    EXPECT_EQ(GetFiles(remote), 1);
}

TEST_F(ArchivePlayerSim, PauseStopsReadingButNotTheDownloadAndSeekMovesThePitch) {
    const QByteArray mp3 = ReadFixture(kGlideMp3.fixture);
    ASSERT_FALSE(mp3.isEmpty());
    const std::string remote = Put("2024/seek.mp3", mp3);
    // About three seconds for the whole file.
    ASSERT_TRUE(sim->Control("fault file-rate 200000"));
    PlayerRig rig;
    rig.output->SetRecording(true);
    TOnlineFile* p = rig.Start(sim->Port(), remote);
    ASSERT_TRUE(rig.PlayUntil([&] { return rig.output->Running(); }, 5000, 1));

    // Paused: nothing is read, the download goes on.
    rig.Playback().PlaybackPaused = true;
    rig.PlayUntil([] { return false; }, 50, 0);
    const uint64_t position = p->PlayPosition;
    const uint64_t received = p->Received.load();
    rig.PlayUntil([] { return false; }, 400, 0);
    EXPECT_EQ(p->PlayPosition, position);
    EXPECT_GT(p->Received.load(), received);
    EXPECT_GT(rig.gaugeReceived, received / 1024);

    // The bar held: neither the reading nor the bar moves, also unpaused.
    rig.held = true;
    rig.Playback().PlaybackPaused = false;
    const int64_t bar = rig.seekPosition;
    rig.PlayUntil([] { return false; }, 300, 0);
    EXPECT_EQ(p->PlayPosition, position);
    EXPECT_EQ(rig.seekPosition, bar);

    // Released at 300 KiB (76.8 s into the recording at 4000 bytes/s).
    rig.Playback().PlaybackPaused = true;
    ASSERT_TRUE(rig.PlayUntil([&] { return p->Received.load() > 400 * 1024; }, 8000, 0));
    p->SeekTarget = 300 * 1024;
    p->SeekToTarget();
    rig.Playback().PlaybackPaused = false;
    rig.held = false;
    EXPECT_EQ(p->Resync, 1);
    EXPECT_EQ(rig.Playback().Ring().Fill(), 0);
    rig.output->ClearPulled();
    ASSERT_TRUE(rig.PlayUntil([&] { return PulledSeconds(*rig.output, 22050) >= 2.0; }, 5000, 1));
    EXPECT_EQ(p->Resync, 0);
    EXPECT_GE(p->PlayPosition, 300u * 1024);
    EXPECT_NEAR(PulledPitch(*rig.output, 1.0, 22050),
                kGlideMp3.Pitch(300 * 1024 / 4000.0 + PulledSeconds(*rig.output, 22050) - 0.5), 3.0);
    EXPECT_GE(rig.seekPosition, 300);
}

TEST_F(ArchivePlayerSim, SeekInAnAacFileLooksAheadOneBlock) {
    const QByteArray aac = ReadFixture(kGlideAac.fixture);
    const std::string remote = Put("2024/seek.aac", aac);
    PlayerRig rig;
    rig.output->SetRecording(true);
    TOnlineFile* p = rig.Start(sim->Port(), remote);
    ASSERT_TRUE(rig.PlayUntil([&] { return p->DownloadComplete() && rig.output->Running(); }, 8000, 1));
    rig.Playback().PlaybackPaused = true;
    rig.held = true;
    p->SeekTarget = 400 * 1024;
    p->SeekToTarget();
    EXPECT_EQ(p->PlayPosition, 400u * 1024);
    rig.held = false;
    rig.Playback().PlaybackPaused = false;
    p->PumpPlayback();
    // The first step after the seek fed 2048 bytes (the block and its look-ahead).
    EXPECT_EQ(p->Resync, 0);
    EXPECT_EQ((p->PlayPosition - 400u * 1024) % 1024, 0u);
    EXPECT_GE(p->PlayPosition, 400u * 1024 + 2048);
    rig.output->ClearPulled();
    const int rate = rig.Playback().CurrentFormat.SampleRate;
    ASSERT_TRUE(rig.PlayUntil([&] { return PulledSeconds(*rig.output, rate) >= 2.0; }, 5000, 1));
    const double seconds = 400.0 * 1024 / (double(aac.size()) / 150.0);
    EXPECT_NEAR(PulledPitch(*rig.output, 1.0, rate), kGlideAac.Pitch(seconds + PulledSeconds(*rig.output, rate) - 0.5),
                4.0);
}

// A connection lost while the file arrives: the player asks again on the new
// connection, keeps the bytes it has (one temporary file, nothing twice) and
// plays on to the end.
struct FaultCase {
    const char* name;
    const char* on;   // control line that starts the fault
    const char* off;  // and the one that ends it (null: none)
    int offAfterMs;
};

TEST_F(ArchivePlayerSim, ALostConnectionMidDownloadAsksAgainAndPlaysOn) {
    const QByteArray mp3 = ReadFixture(kGlideMp3.fixture);
    const FaultCase cases[] = {
        {"dropped", "drop", nullptr, 0},
        {"stalled longer than the idle time", "fault stall on", "fault stall off", 1500},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string remote = Put(QStringLiteral("2024/%1.mp3").arg(c.name[0]), mp3);
        ASSERT_TRUE(sim->Control("fault file-rate 300000"));
        PlayerRig rig;
        TOnlineFile* p = rig.Start(sim->Port(), remote);
        ASSERT_TRUE(rig.PlayUntil([&] { return p->Received.load() > 150000 && rig.output->Running(); }, 8000, 1));
        ASSERT_TRUE(sim->Control(c.on));
        const int64_t decodedAtFault = rig.decoded;
        if (c.off) {
            // Playback goes on from the file meanwhile.
            rig.PlayUntil([] { return false; }, c.offAfterMs, 1);
            EXPECT_GT(rig.decoded, decodedAtFault);
            ASSERT_TRUE(sim->Control(c.off));
        }
        ASSERT_TRUE(rig.DownloadDone(15000));
        EXPECT_FALSE(rig.failed.has_value());
        EXPECT_GE(GetFiles(remote), 2);
        EXPECT_GE(p->RequestsSent(), 2);
        ASSERT_EQ(rig.TempFiles().size(), 1);
        QFile copy(p->TempPath());
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_TRUE(copy.readAll() == mp3) << "the temporary file is not the device's file";
        EXPECT_EQ(p->Received.load(), uint64_t(mp3.size()));
        EXPECT_TRUE(rig.saveEnabled);
        // On to the end, every second heard once.
        ASSERT_TRUE(rig.PlayUntil([&] { return rig.Playback().ArchivePlaybackEnded != 0; }, 20000, 24));
        EXPECT_NEAR(double(rig.decoded) / 22050.0, 150.0, 0.5);
        EXPECT_EQ(rig.dropped, 0);
        ASSERT_TRUE(sim->Control("fault file-rate 0"));
    }
}

TEST_F(ArchivePlayerSim, ADamagedReplyEndsTheDownloadWithANotice) {
    const std::string remote = Put("2024/bad.mp3", ReadFixture(kGlideMp3.fixture));
    PlayerRig rig;
    ASSERT_TRUE(sim->Control("fault badcheck-next"));
    TOnlineFile* p = rig.Start(sim->Port(), remote);
    ASSERT_TRUE(rig.PlayUntil([&] { return p->Finished(); }, 8000));
    ASSERT_TRUE(rig.failed.has_value());
    EXPECT_EQ(*rig.failed, TransferFailure::BadCheck);
    EXPECT_EQ(p->DownloadFailure(), TransferFailure::BadCheck);
    EXPECT_FALSE(p->DownloadComplete());
    EXPECT_EQ(GetFiles(remote), 1);
    EXPECT_TRUE(rig.TempFiles().isEmpty());
    EXPECT_FALSE(rig.saveEnabled);
    // The owner ends it at once.
    QElapsedTimer t;
    t.start();
    rig.Stop();
    EXPECT_LT(t.elapsed(), 500);
    EXPECT_EQ(rig.cleared, 1);
}

TEST_F(ArchivePlayerSim, DestroyedWhileTheDeviceIsSilentEndsAtOnce) {
    const std::string remote = Put("2024/quiet.mp3", ReadFixture(kGlideMp3.fixture));
    ASSERT_TRUE(sim->Control(QStringLiteral("fault ignore-get %1").arg(QString::fromStdString(remote))));
    PlayerRig rig;
    rig.Start(sim->Port(), remote);
    ASSERT_TRUE(rig.PlayUntil([&] { return GetFiles(remote) >= 1; }, 5000));
    QElapsedTimer t;
    t.start();
    rig.Stop();
    EXPECT_LT(t.elapsed(), 500);
}

// ---------------------------------------------------------------------------
// Recordings of 2 GiB and more: the main-thread steps over a sparse file.

TEST(ArchivePlayerLargeFile, ReadsAndSeeksBeyondTwoGibibytes) {
    const QByteArray mp3 = ReadFixture(kGlideMp3.fixture);
    ASSERT_FALSE(mp3.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath("big.tmp");
    const uint64_t far = (uint64_t(5) << 30) / 2 + 12345;  // 2.5 GiB and a bit
    const uint64_t size = far + uint64_t(mp3.size());
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // The recording at the start (for the probe) and again far behind it.
        ASSERT_EQ(::pwrite(fd, mp3.constData(), size_t(mp3.size()), 0), mp3.size());
        ASSERT_EQ(::pwrite(fd, mp3.constData(), size_t(mp3.size()), off_t(far)), mp3.size());
        ::close(fd);
    }
    ASSERT_EQ(uint64_t(QFileInfo(path).size()), size);

    PlayerRig rig;
    rig.output->SetRecording(true);
    TOnlineFile player(rig.Slots(), rig.Playback(), rig.Hooks());
    player.RemotePath = "~/REC/1/big.mp3";
    player.SetTempPathForTest(path);
    player.FileSize = size;
    player.Received = size;
    player.Remaining = 0;
    player.SetDownloadCompleteForTest(true);
    player.OpenAndProbe();
    ASSERT_EQ(player.ProbeResult, ProbeResult::Mpeg);
    EXPECT_EQ(rig.gaugeSize, size / 1024);

    // A seek to 600 bytes before the far copy: the resynchronisation finds
    // its first frame, and its start (300 Hz) is heard.
    player.SeekTarget = int64_t(far) - 600;
    player.SeekToTarget();
    for (int i = 0; i < 400 && rig.output->Pulled().size() < 2 * 22050 * 2; ++i) {
        player.PumpPlayback();
        rig.Pull(2);
    }
    EXPECT_GT(player.PlayPosition, far);
    EXPECT_LT(player.PlayPosition, far + 64 * 1024);
    EXPECT_GT(rig.seekPosition, int64_t(far / 1024));
    EXPECT_NEAR(PulledPitch(*rig.output, 1.0, 22050), kGlideMp3.Pitch(PulledSeconds(*rig.output, 22050) - 0.5), 3.0);

    // Played out at the end of the file.
    player.SeekTarget = int64_t(size) - 2048;
    player.SeekToTarget();
    for (int i = 0; i < 200 && !rig.Playback().ArchivePlaybackEnded; ++i) {
        player.PumpPlayback();
        rig.Pull(8);
    }
    EXPECT_EQ(rig.Playback().ArchivePlaybackEnded, 1);
    EXPECT_EQ(player.PlayPosition, size);
}

// ---------------------------------------------------------------------------
// The end of a recording through the decoder, the ring and the chain: the
// marker recordings end in half a second of 1 kHz, part-way into a block.

struct EndMarker {
    const char* fixture;
    const char* remote;
    int rate;
};

TEST(ArchivePlayerEnd, TheLastHalfSecondComesOutWholeBeforeThePlayedOut) {
    const EndMarker cases[] = {
        {"endmark-m1000-22050-mono-cbr32.mp3", "~/REC/1/end.mp3", 22050},
        {"endmark-l1000-r1000-44100-stereo-cbr128.mp3", "~/REC/1/end.mp3", 44100},
        {"endmark-m1000-22050-mono-q3.ogg", "~/REC/1/end.ogg", 22050},
    };
    for (const EndMarker& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QByteArray bytes = ReadFixture(c.fixture);
        ASSERT_FALSE(bytes.isEmpty()) << "fixture missing";
        PlayerRig rig;
        rig.output->SetRecording(true);
        // An output that holds three blocks ahead of what is heard.
        rig.output->SetLatencyFrames(3 * kBlockFrames);
        const QString path = rig.temp.filePath(QStringLiteral("end.tmp"));
        ASSERT_NO_FATAL_FAILURE(WriteFile(path, bytes));
        TOnlineFile player(rig.Slots(), rig.Playback(), rig.Hooks());
        player.RemotePath = c.remote;
        player.SetTempPathForTest(path);
        player.FileSize = uint64_t(bytes.size());
        player.Received = uint64_t(bytes.size());
        player.Remaining = 0;
        player.SetDownloadCompleteForTest(true);
        player.OpenAndProbe();
        // The output pulls at its pace whatever the ring holds.
        for (int i = 0; i < 2000 && !rig.Playback().ArchivePlaybackEnded; ++i) {
            player.PumpPlayback();
            rig.output->Pull(1);
        }
        ASSERT_EQ(rig.Playback().ArchivePlaybackEnded, 1);

        const std::vector<int16_t>& pcm = rig.output->Pulled();
        const std::vector<LoudStretch> marker =
            LoudStretches(pcm.data(), pcm.size() / 2, 2, 0, 2000, size_t(c.rate / 100));
        ASSERT_EQ(marker.size(), 1u);
        EXPECT_NEAR(marker[0].Seconds(c.rate), 0.5, 0.001);
        // Played out only once the output has pushed out what it held of it.
        EXPECT_GE(pcm.size() / 2 - marker[0].to, size_t(3 * kBlockFrames));
    }
}

// ---------------------------------------------------------------------------

TEST(ArchiveProbe, ExtensionFirstThenContent) {
    const QByteArray mp3 = ReadFixture(kGlideMp3.fixture);
    ASSERT_GE(mp3.size(), 8192);
    QByteArray shifted = QByteArray(500, '\0') + mp3;
    const auto* m = reinterpret_cast<const uint8_t*>(shifted.constData());
    const QByteArray noise(4096, char(0x5A));
    const auto* z = reinterpret_cast<const uint8_t*>(noise.constData());
    const struct {
        const char* path;
        const uint8_t* bytes;
        ProbeResult result;
    } cases[] = {
        {"~/REC/1/a.mp3", m, ProbeResult::Mpeg},  {"~/REC/1/a.Mp3", m, ProbeResult::Mpeg},
        {"~/REC/1/a.wav", m, ProbeResult::Mpeg},  {"~/REC/1/a", m, ProbeResult::Mpeg},
        {"~/REC/1/a.x.y", m, ProbeResult::Mpeg},  {"~/REC/1/a.aac", z, ProbeResult::Aac},
        {"~/REC/1/A.AAC", z, ProbeResult::Aac},   {"~/REC/1/a.ogg", z, ProbeResult::Ogg},
        {"~/REC/1/a.mp3", z, ProbeResult::None},  {"~/REC/1/a.oggx", z, ProbeResult::None},
        {"~/REC/1/a.aac/b", z, ProbeResult::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        int32_t offset = -1;
        EXPECT_EQ(ProbeArchiveFile(c.path, c.bytes, kArchiveProbeBytes, offset), c.result);
        if (c.result == ProbeResult::Mpeg) {
            EXPECT_GE(offset, 500);
            EXPECT_EQ(m[offset], 0xFF);
        } else {
            EXPECT_EQ(offset, 0);
        }
    }
    EXPECT_EQ(ArchiveProbeExtension("~/REC/1/2024.10/rec.MPEG3"), ".mpeg");
    EXPECT_EQ(ArchiveProbeExtension("~/REC/1/rec"), "");
}

TEST(ArchiveElapsed, HoursMinutesSeconds) {
    EXPECT_EQ(ElapsedTimeText(64).toStdString(), "00:01:04");
    EXPECT_EQ(ElapsedTimeText(3 * 3600 + 7).toStdString(), "03:00:07");
    EXPECT_EQ(ElapsedTimeText(0).toStdString(), "00:00:00");
}

}  // namespace
