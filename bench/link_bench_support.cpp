/*
 * Builds what the download benchmarks share: the file size, a simulator with its REC/1 folder and
 * a file of repeated blocks, a device record aimed at the simulator's port, and an event loop that
 * polls a condition. RunRawLink times one GetFile over a bare connection and stores its pace
 * through a pointer. ReportDownload divides a later download's pace by that stored pace and by
 * DesignedBytesPerSecond. The raw-link ratio appears only if RunRawLink ran first, since
 * ReportDownload drops it while the pace is 0.
 */
#include "link_bench_support.h"

#include "devicelink/conn_device.h"
#include "devicelink/packets.h"
#include "sim_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace linkbench {

qint64 BenchFileBytes() {
    const char* mib = std::getenv("OSTREL_BENCH_MIB");
    // Unset gives 4 MiB (4194304 bytes), "8" gives 8388608, and text atoi cannot read gives 0.
    return qint64(mib ? std::atoi(mib) : 4) * 1024 * 1024;
}

bool StartSim(SimProcess& sim, const char* program) {
    if (!sim.Start()) {
        std::fprintf(stderr, "%s: ostrelsim did not start\n", program);
        return false;
    }
    QDir().mkpath(sim.Root() + "/REC/1");
    return true;
}

bool WriteRepeated(const SimProcess& sim, const QString& relative, const QByteArray& block, qint64 size) {
    QFile f(sim.Root() + "/" + relative);
    // An empty block is refused, since the loop below would never advance with done += 0.
    if (block.isEmpty() || !f.open(QIODevice::WriteOnly)) return false;
    // The last write is cut to what is left: a 2.5 MiB size with a 1 MiB block writes 1, 1 and 0.5
    // MiB.
    for (qint64 done = 0; done < size; done += block.size())
        f.write(block.constData(), std::min<qint64>(block.size(), size - done));
    return true;
}

DeviceRecord SimDevice(const SimProcess& sim) {
    DeviceRecord d;
    SetField(d.Host, QStringLiteral("127.0.0.1"));
    d.HttpPort = sim.Port();
    d.Flags = DeviceRecord::FlagDirectConnection;
    return d;
}

bool RunUntil(const std::function<bool()>& done, int ms, const std::function<void()>& tick) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (tick) tick();
        if (done()) loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    // done() is asked again, so the result is the condition at return, whether the loop ended on
    // it or on the timeout.
    return done();
}

double DesignedBytesPerSecond() {
    // For a 65536-byte chunk and a 50 ms cycle this is 65536 / 0.05 = 1310720 bytes per second.
    return double(ostrel::TConnDevice::kChunkSize) / (ostrel::TConnDevice::Timing.CycleSleepMs / 1000.0);
}

void RunRawLink(benchmark::State& state, const DeviceRecord& device, const char* remote, qint64 size,
                double* rawBytesPerSecond) {
    for (auto _ : state) {
        auto conn = std::make_unique<ostrel::TConnDevice>(true);
        conn->Device = device;
        conn->Start();
        if (!RunUntil([&] { return conn->SessionUp.load() != 0; }, 5000)) {
            state.SkipWithError("no connection");
            return;
        }
        auto packet = ostrel::RequestPacket::GetFile(remote);
        packet->Scramble();
        QElapsedTimer t;
        t.start();
        conn->SendPacket(*packet);
        // Draining stops once 16 bytes beyond the file have also been read, or after 120 s.
        const qint64 want = size + 16;
        qint64 got = 0;
        std::vector<uint8_t> sink(65536);
        while (got < want && t.elapsed() < 120000) {
            const int n = conn->ReadReceived(sink.data(), int(sink.size()));
            if (n > 0) got += n;
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double seconds = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        *rawBytesPerSecond = size / seconds;
        state.counters["bytes_per_second"] = *rawBytesPerSecond;
        state.counters["ratio_to_designed_pace"] = *rawBytesPerSecond / DesignedBytesPerSecond();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

void ReportDownload(benchmark::State& state, qint64 size, double seconds, double rawBytesPerSecond) {
    state.SetIterationTime(seconds);
    const double bps = size / seconds;
    state.counters["bytes_per_second"] = bps;
    state.counters["ratio_to_designed_pace"] = bps / DesignedBytesPerSecond();
    if (rawBytesPerSecond > 0) state.counters["ratio_to_raw_link"] = bps / rawBytesPerSecond;
}

}  // namespace linkbench
