// The archive file player against ostrelsim on loopback.
//
//   raw_link      the connection alone: one GetFile, the reply drained from
//                 the ring as fast as it arrives (the reference)
//   player        TOnlineFile downloading and playing an MP3 recording: 4096-
//                 byte chunks into its temporary file, the main-thread probe
//                 and the feeding of the decoder (ring drained by a manual
//                 output as fast as it fills)
//   first_sound   a PulseAudio daemon of its own with a null sink: from the
//                 start of a player (what a double click does) to the first
//                 loud sample on the sink's monitor, through the real sound
//                 output; compared with the 1.75 s the ring's start rule
//                 takes for a source that arrives in real time
//
// The link's designed pace is one receive of 64 KiB per cycle of about 50 ms
// (about 1.3 MB/s); the player should reach at least 95 % of it. That is the
// floor: the connection reads as soon as bytes arrive, so on loopback the
// player downloads far faster.
//
// Usage: archive_player_bench [--benchmark_...]   (OSTREL_BENCH_MIB sets the file size, default 4)
#include "audio/archive_player.h"
#include "audio/decoder_slots.h"
#include "audio/manual_output.h"
#include "audio/playback.h"
#include "audio/qt_audio_output.h"
#include "link_bench_support.h"
#include "pulse_daemon.h"
#include "sim_process.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

using linkbench::RunUntil;

SimProcess* g_sim = nullptr;
PulseDaemon* g_pulse = nullptr;
qint64 g_size = 0;
double g_rawBytesPerSecond = 0;

constexpr const char* kRemote = "~/REC/1/bench.mp3";
constexpr const char* kShort = "~/REC/1/short.mp3";

void BM_RawLink(benchmark::State& state) {
    linkbench::RunRawLink(state, linkbench::SimDevice(*g_sim), kRemote, g_size, &g_rawBytesPerSecond);
}

// A player of the simulator's `remote` into `dir`, not started yet.
ostrel::TOnlineFile* NewPlayer(ostrel::DecoderSlots& decoders, ostrel::AudioPlayback& playback, const char* remote,
                               const char* display, const QTemporaryDir& dir) {
    auto* player = new ostrel::TOnlineFile(decoders, playback);
    player->Device = linkbench::SimDevice(*g_sim);
    player->RemotePath = remote;
    player->DisplayPath = display;
    player->TempPrefix = QStringLiteral("bnp");
    player->TempDir = dir.path();
    return player;
}

void BM_Player(benchmark::State& state) {
    QTemporaryDir dir;
    for (auto _ : state) {
        ostrel::AudioPlayback playback;
        ostrel::DecoderSlots decoders;
        ostrel::BindDecoderSlots(decoders, playback);
        auto out = std::make_unique<ostrel::ManualOutput>(playback.Chain());
        ostrel::ManualOutput* output = out.get();
        playback.SetOutput(std::move(out));
        auto* player = NewPlayer(decoders, playback, kRemote, "/bench.mp3", dir);
        QElapsedTimer t;
        t.start();
        player->Start();
        // Played as fast as decoded: the output takes what the ring holds.
        const bool done = RunUntil([&] { return player->DownloadComplete(); }, 120000, [&] {
            while (output->Running() && playback.Ring().Fill() >= ostrel::PcmRing::BlockSamples) output->Pull(1);
        });
        const double seconds = t.nsecsElapsed() / 1e9;
        const bool played = player->ProbeResult == ostrel::ProbeResult::Mpeg && output->StartCount() > 0;
        delete player;
        if (!done || !played) {
            state.SkipWithError(!done ? "file not loaded" : "nothing played");
            return;
        }
        linkbench::ReportDownload(state, g_size, seconds, g_rawBytesPerSecond);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * g_size);
}

void BM_FirstSound(benchmark::State& state) {
    if (!g_pulse) {
        state.SkipWithError("no PulseAudio daemon (pulseaudio and parec needed)");
        return;
    }
    QTemporaryDir dir;
    for (auto _ : state) {
        ostrel::AudioPlayback playback;
        ostrel::DecoderSlots decoders;
        ostrel::BindDecoderSlots(decoders, playback);
        playback.SetOutput(std::make_unique<ostrel::QtAudioOutput>(playback.Chain()));
        playback.SetVolume(31);
        MonitorRecorder heard;
        if (!heard.Start(g_pulse->Server(), PulseDaemon::SinkA) ||
            !RunUntil([&] { heard.Drain(); return heard.Frames() > 4410; }, 5000)) {
            state.SkipWithError("the monitor sends nothing");
            return;
        }
        auto* player = NewPlayer(decoders, playback, kShort, "/short.mp3", dir);
        QElapsedTimer t;
        t.start();
        player->Start();
        const bool loud = RunUntil([&] { heard.Drain(); return heard.HeardSomething(2000); }, 10000);
        const double seconds = t.nsecsElapsed() / 1e9;
        delete player;
        heard.Stop();
        if (!loud) {
            state.SkipWithError("nothing was heard");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["first_sound_ms"] = seconds * 1000;
        state.counters["ratio_to_start_rule"] = seconds / 1.75;
    }
}

BENCHMARK(BM_RawLink)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Player)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstSound)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The sound server first: Qt's PulseAudio client connects once.
    QString why;
    auto pulse = std::make_unique<PulseDaemon>();
    if (!QStandardPaths::findExecutable("parec").isEmpty() && pulse->StartAsServer(&why)) {
        g_pulse = pulse.get();
    } else {
        std::fprintf(stderr, "archive_player_bench: no PulseAudio daemon (%s); first_sound is skipped\n",
                     qPrintable(why));
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_size = linkbench::BenchFileBytes();
    SimProcess sim;
    if (!linkbench::StartSim(sim, "archive_player_bench")) return 1;
    g_sim = &sim;
    // A real recording, repeated up to the size asked for.
    QFile source(QStringLiteral(OSTREL_FIXTURE_DIR "/long-l440-r660-44100-stereo-cbr128-60s.mp3"));
    QFile shortSource(QStringLiteral(OSTREL_FIXTURE_DIR "/tone-l440-r660-44100-stereo-cbr128.mp3"));
    if (!source.open(QIODevice::ReadOnly) || !shortSource.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "archive_player_bench: fixtures missing\n");
        return 1;
    }
    const QByteArray shortMp3 = shortSource.readAll();
    if (!linkbench::WriteRepeated(sim, "REC/1/bench.mp3", source.readAll(), g_size) ||
        !linkbench::WriteRepeated(sim, "REC/1/short.mp3", shortMp3, shortMp3.size()))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_sim = nullptr;
    sim.Stop();
    g_pulse = nullptr;
    if (pulse) pulse->Stop();
    return 0;
}
