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
// (about 1.3 MB/s); the player should reach at least 95 % of it.
//
// Usage: archive_player_bench [--benchmark_...]   (OSTREL_BENCH_MIB sets the file size, default 4)
#include "audio/archive_player.h"
#include "audio/decoder_slots.h"
#include "audio/manual_output.h"
#include "audio/playback.h"
#include "audio/qt_audio_output.h"
#include "devicelink/conn_device.h"
#include "devicelink/packets.h"
#include "platform/worker_thread.h"
#include "pulse_daemon.h"
#include "sim_process.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

namespace {

SimProcess* g_sim = nullptr;
PulseDaemon* g_pulse = nullptr;
qint64 g_size = 0;
double g_rawBytesPerSecond = 0;

constexpr const char* kRemote = "~/REC/1/bench.mp3";
constexpr const char* kShort = "~/REC/1/short.mp3";

DeviceRecord SimDevice() {
    DeviceRecord d;
    SetField(d.Host, QStringLiteral("127.0.0.1"));
    d.HttpPort = g_sim->Port();
    d.Flags = DeviceRecord::FlagDirectConnection;
    return d;
}

// Runs the Qt event loop (which serves the workers' hand-overs, as in the
// program) until done() holds or ms pass; `tick` runs every millisecond.
bool RunUntil(const std::function<bool()>& done, int ms, const std::function<void()>& tick = {}) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (tick) tick();
        if (done()) loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

double DesignedBytesPerSecond() {
    return double(ostrel::TConnDevice::kChunkSize) / (ostrel::TConnDevice::Timing.CycleSleepMs / 1000.0);
}

void BM_RawLink(benchmark::State& state) {
    for (auto _ : state) {
        auto conn = std::make_unique<ostrel::TConnDevice>(true);
        conn->Device = SimDevice();
        conn->Start();
        if (!RunUntil([&] { return conn->SessionUp.load() != 0; }, 5000)) {
            state.SkipWithError("no connection");
            return;
        }
        auto packet = ostrel::RequestPacket::GetFile(kRemote);
        packet->Scramble();
        QElapsedTimer t;
        t.start();
        conn->SendPacket(*packet);
        const qint64 want = g_size + 16;
        qint64 got = 0;
        std::vector<uint8_t> sink(65536);
        while (got < want && t.elapsed() < 120000) {
            const int n = conn->ReadReceived(sink.data(), int(sink.size()));
            if (n > 0) got += n;
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double seconds = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        g_rawBytesPerSecond = g_size / seconds;
        state.counters["bytes_per_second"] = g_rawBytesPerSecond;
        state.counters["ratio_to_designed_pace"] = g_rawBytesPerSecond / DesignedBytesPerSecond();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * g_size);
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
        auto* player = new ostrel::TOnlineFile(decoders, playback);
        player->Device = SimDevice();
        player->RemotePath = kRemote;
        player->DisplayPath = "/bench.mp3";
        player->TempPrefix = QStringLiteral("bnp");
        player->TempDir = dir.path();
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
        state.SetIterationTime(seconds);
        const double bps = g_size / seconds;
        state.counters["bytes_per_second"] = bps;
        state.counters["ratio_to_designed_pace"] = bps / DesignedBytesPerSecond();
        if (g_rawBytesPerSecond > 0) state.counters["ratio_to_raw_link"] = bps / g_rawBytesPerSecond;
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
        auto* player = new ostrel::TOnlineFile(decoders, playback);
        player->Device = SimDevice();
        player->RemotePath = kShort;
        player->DisplayPath = "/short.mp3";
        player->TempPrefix = QStringLiteral("bnp");
        player->TempDir = dir.path();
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
    if (!QStandardPaths::findExecutable("parec").isEmpty() && pulse->Start(&why)) {
        qputenv("PULSE_SERVER", pulse->Server().toUtf8());
        g_pulse = pulse.get();
    } else {
        std::fprintf(stderr, "archive_player_bench: no PulseAudio daemon (%s); first_sound is skipped\n",
                     qPrintable(why));
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const char* mib = std::getenv("OSTREL_BENCH_MIB");
    g_size = qint64(mib ? std::atoi(mib) : 4) * 1024 * 1024;
    SimProcess sim;
    if (!sim.Start()) {
        std::fprintf(stderr, "archive_player_bench: ostrelsim did not start\n");
        return 1;
    }
    g_sim = &sim;
    // A real recording, repeated up to the size asked for.
    QFile source(QStringLiteral(OSTREL_FIXTURE_DIR "/long-l440-r660-44100-stereo-cbr128-60s.mp3"));
    QFile shortSource(QStringLiteral(OSTREL_FIXTURE_DIR "/tone-l440-r660-44100-stereo-cbr128.mp3"));
    if (!source.open(QIODevice::ReadOnly) || !shortSource.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "archive_player_bench: fixtures missing\n");
        return 1;
    }
    const QByteArray mp3 = source.readAll();
    QDir().mkpath(sim.Root() + "/REC/1");
    QFile f(sim.Root() + "/REC/1/bench.mp3");
    if (!f.open(QIODevice::WriteOnly)) return 1;
    for (qint64 done = 0; done < g_size; done += mp3.size())
        f.write(mp3.constData(), std::min<qint64>(mp3.size(), g_size - done));
    f.close();
    QFile s(sim.Root() + "/REC/1/short.mp3");
    if (!s.open(QIODevice::WriteOnly)) return 1;
    s.write(shortSource.readAll());
    s.close();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_sim = nullptr;
    sim.Stop();
    g_pulse = nullptr;
    if (pulse) pulse->Stop();
    return 0;
}
