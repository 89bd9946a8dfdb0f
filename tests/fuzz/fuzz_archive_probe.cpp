// The archive player's probe (audio/archive_probe.h) over an arbitrary
// first 4096 bytes of a recording under a fuzzed or usual name, and the
// player's main-thread steps over the same bytes as a downloaded file: the
// probe, the decoder it creates, the MPEG resynchronisation or AAC
// look-ahead, and the reading up to the end of the file.
//
// The probe answers by the extension first (".aac", ".ogg" without a look at
// the bytes), else by an agreeing MPEG frame pair it must really point at;
// the player agrees with it, never reads past the end of the file, never
// loses decoded audio into a full ring, and says the file has been played
// out only once it has read all of it.
#include "fuzz_support.h"

#include "audio/archive_player.h"
#include "audio/archive_probe.h"
#include "audio/decoder_slots.h"
#include "audio/manual_output.h"
#include "audio/mpeg_frame.h"
#include "audio/playback.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

using namespace ostrel;

namespace {

const char* const kNames[] = {"~/REC/1/a.mp3", "~/REC/1/a.MP3", "~/REC/1/a.wav", "~/REC/1/a.aac",
                              "~/REC/1/a.ogg", "~/REC/1/a.bin", "~/REC/1/a",     "~/REC/1/x.aac/a"};

QTemporaryDir& Dir() {
    static QTemporaryDir dir;
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t pick = in.U8();
    std::string name = pick < 0xF0 ? kNames[pick % std::size(kNames)] : "~/REC/1/" + in.ShortString();
    const fuzz::Bytes file = in.Take(3 * kArchiveProbeBytes);
    const int32_t n = int32_t(file.size());

    // The probe alone, on the first 4096 bytes (fewer when the file is shorter).
    const int32_t probed = std::min(n, kArchiveProbeBytes);
    std::unique_ptr<uint8_t[]> head(new uint8_t[size_t(std::max(probed, 1))]);
    std::copy(file.begin(), file.begin() + probed, head.get());
    int32_t offset = -1;
    const ProbeResult result = ProbeArchiveFile(name, head.get(), probed, offset);
    const std::string ext = ArchiveProbeExtension(name);
    FUZZ_CHECK(ext.size() <= 5);
    if (ext == ".aac") FUZZ_CHECK(result == ProbeResult::Aac && offset == 0);
    if (ext == ".ogg") FUZZ_CHECK(result == ProbeResult::Ogg && offset == 0);
    if (ext != ".aac" && ext != ".ogg") FUZZ_CHECK(result == ProbeResult::Mpeg || result == ProbeResult::None);
    if (result == ProbeResult::Mpeg) {
        FUZZ_CHECK(offset >= 0 && offset < probed - 160);
        FUZZ_CHECK(head[size_t(offset)] == 0xFF);
        FUZZ_CHECK(CheckFramePair(head.get() + offset, probed - offset, MpegProbeFrameBound) == FramePairResult::PairFound);
    } else {
        FUZZ_CHECK(offset == 0);
    }
    int32_t again = -1;
    FUZZ_CHECK(ProbeArchiveFile(name, head.get(), probed, again) == result && again == offset);

    // The player's steps over the bytes as a complete download.
    if (!Dir().isValid()) return 0;
    const QString path = Dir().filePath(QStringLiteral("rec.tmp"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(file.data()), qint64(file.size()));
    }
    AudioPlayback playback;
    DecoderSlots decoders;
    BindDecoderSlots(decoders, playback);
    auto out = std::make_unique<ManualOutput>(playback.Chain());
    ManualOutput* output = out.get();
    playback.SetOutput(std::move(out));
    int64_t lost = 0;
    const TPcmDataEvent window = decoders.OnPcmData;
    decoders.OnPcmData = [&](const int16_t* s, int32_t count, StreamFormat* f) {
        const int32_t before = playback.Ring().Fill();
        window(s, count, f);
        const int32_t after = playback.Ring().Fill();
        if (after != before + count && after != count && f->Channels >= 1 && f->Channels <= 2) lost += count;
    };
    {
        TOnlineFile player(decoders, playback);
        player.RemotePath = name;
        player.SetTempPathForTest(path);
        player.FileSize = uint64_t(n);
        player.Received = uint64_t(n);
        player.Remaining = 0;
        player.SetDownloadCompleteForTest(true);
        player.OpenAndProbe();
        FUZZ_CHECK(player.ProbeResult == (n >= kArchiveProbeBytes ? result : ProbeResult::None));
        FUZZ_CHECK(decoders.Empty() == (player.ProbeResult == ProbeResult::None));
        if (player.ProbeResult == ProbeResult::Mpeg) FUZZ_CHECK(player.PlayPosition == uint64_t(offset));
        for (int step = 0; step < 64 && !playback.ArchivePlaybackEnded; ++step) {
            player.PumpPlayback();
            FUZZ_CHECK(player.PlayPosition <= uint64_t(n));
            FUZZ_CHECK(playback.Ring().Fill() <= playback.Ring().Size());
            // At the end the last part of less than a block goes too.
            while (output->Running() && (playback.Ring().Fill() >= PcmRing::BlockSamples ||
                                         (playback.Ring().EndMarked() && playback.Ring().Fill() > 0)))
                output->Pull(1);
        }
        if (playback.ArchivePlaybackEnded) FUZZ_CHECK(player.PlayPosition == uint64_t(n) && player.HeldSamples() == 0);
    }
    FUZZ_CHECK(lost == 0);
    FUZZ_CHECK(decoders.Empty());
    return 0;
}

std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    std::vector<Bytes> seeds;
#ifdef OSTREL_FIXTURE_DIR
    const struct {
        uint8_t pick;
        const char* fixture;
    } files[] = {
        {0, "archive-m300to600-22050-mono-32k-150s.mp3"},
        {5, "tone-l440-r660-44100-stereo-cbr128.mp3"},
        {3, "archive-m400to800-22050-mono-32k-150s.aac"},
        {4, "archive-m500to1000-22050-mono-q0-150s.ogg"},
        {4, "tone-l440-r660-44100-stereo-q3.ogg"},
        {1, "tone-m440-8000-mono-cbr8.mp3"},
    };
    for (const auto& f : files) {
        const Bytes bytes = ReadFilePrefix(std::string(OSTREL_FIXTURE_DIR) + "/" + f.fixture, 3 * 4096);
        if (bytes.empty()) continue;
        seeds.push_back(SeedWriter().U8(f.pick).Raw(bytes).Done());
        // The same after some junk, under a name that says nothing.
        seeds.push_back(SeedWriter().U8(6).Raw(Bytes(333, 0x41)).Raw(bytes).Done());
    }
#endif
    seeds.push_back(SeedWriter().U8(0).Raw(Bytes(4096, 0xFF)).Done());
    // A name of its own: pick 0xF5, then its length and its bytes.
    seeds.push_back(ToBytes(std::string("\xF5\x0C" "odd name.Mp3") + std::string(100, '\0')));
    return seeds;
}
