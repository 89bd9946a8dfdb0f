// Download speed of the queued file loader on loopback against ostrelsim,
// compared with what its connection can carry. The link's designed pace,
// one receive of 64 KiB per connection cycle of about 50 ms (about 1.3 MB/s),
// is the floor; the connection reads as soon as bytes arrive, so on loopback
// a download runs far faster.
//
// Two runs on the same file in the same process:
//   raw_link  the connection alone: one GetFile, the reply drained from the
//             ring as fast as it arrives (no chunks, no hand-over)
//   loader    TNetFileLoader: 4096-byte chunks into a temporary file, a
//             progress hand-over to the main thread per chunk
// Counters: bytes_per_second, and ratios of the loader against the
// designed pace (target >= 0.95) and against the raw link.
//
// Usage: file_loader_bench [--benchmark_...]   (OSTREL_BENCH_MIB sets the file size, default 4)
#include "devicelink/net_file_loader.h"
#include "link_bench_support.h"
#include "sim_process.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdint>

namespace {

using linkbench::RunUntil;

SimProcess* g_sim = nullptr;
qint64 g_size = 0;
double g_rawBytesPerSecond = 0;

constexpr const char* kRemote = "~/REC/1/bench.mp3";

void BM_RawLink(benchmark::State& state) {
    linkbench::RunRawLink(state, linkbench::SimDevice(*g_sim), kRemote, g_size, &g_rawBytesPerSecond);
}

void BM_Loader(benchmark::State& state) {
    QTemporaryDir dir;
    for (auto _ : state) {
        auto* loader = new ostrel::TNetFileLoader(true);
        loader->Device = linkbench::SimDevice(*g_sim);
        loader->TempPrefix = QStringLiteral("bnc");
        loader->TempDir = dir.path();
        loader->SetMode(ostrel::LoaderMode::LoadConfig);
        bool loaded = false;
        qint64 start = 0;
        QElapsedTimer t;
        loader->OnLoadProgress = [](uint64_t, uint64_t) {};
        loader->OnLoadedFile = [&](const ostrel::LoadedFile& f) { loaded = f.Loaded && f.Size == uint64_t(g_size); };
        loader->Start();
        if (!RunUntil([&] { return loader->Connected(); }, 5000)) {
            state.SkipWithError("no connection");
            delete loader;
            return;
        }
        t.start();
        start = t.nsecsElapsed();
        loader->QueueDownload(ostrel::LoaderMode::FetchFile, kRemote);
        RunUntil([&] { return loader->Served() == 1; }, 120000);
        const double seconds = (t.nsecsElapsed() - start) / 1e9;
        delete loader;
        if (!loaded) {
            state.SkipWithError("file not loaded");
            return;
        }
        linkbench::ReportDownload(state, g_size, seconds, g_rawBytesPerSecond);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * g_size);
}

BENCHMARK(BM_RawLink)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loader)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_size = linkbench::BenchFileBytes();
    SimProcess sim;
    if (!linkbench::StartSim(sim, "file_loader_bench")) return 1;
    g_sim = &sim;
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i) block[i] = char(i * 31);
    if (!linkbench::WriteRepeated(sim, "REC/1/bench.mp3", block, g_size)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_sim = nullptr;
    sim.Stop();
    return 0;
}
