// Download speed of the queued file loader on loopback against ostrelsim,
// compared with what its connection can carry: the connection thread takes
// at most one receive of 64 KiB per cycle of about 50 ms, so the link's
// designed pace is 65536 bytes per cycle (about 1.3 MB/s).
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
#include "devicelink/conn_device.h"
#include "devicelink/net_file_loader.h"
#include "devicelink/packets.h"
#include "platform/worker_thread.h"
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
qint64 g_size = 0;
double g_rawBytesPerSecond = 0;

constexpr const char* kRemote = "~/REC/1/bench.mp3";

DeviceRecord SimDevice() {
    DeviceRecord d;
    SetField(d.Host, QStringLiteral("127.0.0.1"));
    d.HttpPort = g_sim->Port();
    d.Flags = DeviceRecord::FlagDirectConnection;
    return d;
}

// Runs the Qt event loop (which serves the workers' hand-overs, as in the
// program) until done() holds or ms pass.
bool RunUntil(const std::function<bool()>& done, int ms) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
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

void BM_Loader(benchmark::State& state) {
    QTemporaryDir dir;
    for (auto _ : state) {
        auto* loader = new ostrel::TNetFileLoader(true);
        loader->Device = SimDevice();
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
        state.SetIterationTime(seconds);
        const double bps = g_size / seconds;
        state.counters["bytes_per_second"] = bps;
        state.counters["ratio_to_designed_pace"] = bps / DesignedBytesPerSecond();
        if (g_rawBytesPerSecond > 0) state.counters["ratio_to_raw_link"] = bps / g_rawBytesPerSecond;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * g_size);
}

BENCHMARK(BM_RawLink)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loader)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const char* mib = std::getenv("OSTREL_BENCH_MIB");
    g_size = qint64(mib ? std::atoi(mib) : 4) * 1024 * 1024;
    SimProcess sim;
    if (!sim.Start()) {
        std::fprintf(stderr, "file_loader_bench: ostrelsim did not start\n");
        return 1;
    }
    g_sim = &sim;
    QDir().mkpath(sim.Root() + "/REC/1");
    QFile f(sim.Root() + "/REC/1/bench.mp3");
    if (!f.open(QIODevice::WriteOnly)) return 1;
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i) block[i] = char(i * 31);
    for (qint64 done = 0; done < g_size; done += block.size()) f.write(block.constData(), std::min<qint64>(block.size(), g_size - done));
    f.close();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_sim = nullptr;
    sim.Stop();
    return 0;
}
