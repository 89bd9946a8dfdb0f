// What the download benchmarks against ostrelsim on loopback share: the
// simulator with a recording folder, the device record that reaches it, the
// event loop that serves the workers' hand-overs, and the reference run of
// the connection alone against the link's designed pace (one receive of
// 64 KiB per connection cycle of about 50 ms, about 1.3 MB/s). That pace is
// now only the floor: the connection reads as soon as bytes arrive, so on
// loopback a download runs at tens of MB/s.
#pragma once

#include "devicelink/device_record.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include <functional>

class SimProcess;

namespace linkbench {

// The file size asked for by OSTREL_BENCH_MIB (default 4 MiB).
qint64 BenchFileBytes();

// Starts the simulator and makes its folder REC/1; false (with a message
// naming `program`) when it does not start.
bool StartSim(SimProcess& sim, const char* program);

// Writes `block` again and again into the simulator's file `relative` up to
// `size` bytes.
bool WriteRepeated(const SimProcess& sim, const QString& relative, const QByteArray& block, qint64 size);

// A direct connection to the simulator on 127.0.0.1.
DeviceRecord SimDevice(const SimProcess& sim);

// Runs the Qt event loop (which serves the workers' hand-overs, as in the
// program) until done() holds or ms pass; `tick` runs every millisecond.
bool RunUntil(const std::function<bool()>& done, int ms, const std::function<void()>& tick = {});

// Bytes per second the connection is built to carry.
double DesignedBytesPerSecond();

// The connection alone: one GetFile of `remote` (size bytes), the reply
// drained from the ring as fast as it arrives. Its pace is stored in
// *rawBytesPerSecond for the runs compared with it.
void RunRawLink(benchmark::State& state, const DeviceRecord& device, const char* remote, qint64 size,
                double* rawBytesPerSecond);

// The counters of a download of size bytes in seconds: its pace, and its
// ratios to the designed pace and to the raw link (when that has run).
void ReportDownload(benchmark::State& state, qint64 size, double seconds, double rawBytesPerSecond);

}  // namespace linkbench
