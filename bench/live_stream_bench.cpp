// The client's processor use while one live stream plays: the live stream
// thread with its connection, the decoder on the main thread's event loop,
// the ring and the chain pulled by a null output at real-time pace, against
// ostrelsim serving each codec's 60 s recording. Prints CPU seconds (user +
// system, this process only; the simulator is another process) per second
// of audio played; never fails on the numbers.
//
// Usage: live_stream_bench [SECONDS_PER_CODEC] [mp3|aac|ogg]...
#include "audio/decoder_slots.h"
#include "audio/online_stream.h"
#include "audio/playback.h"
#include "audio/wav_output.h"
#include "devicelink/device_record.h"
#include "sim_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

namespace {

struct Codec {
    const char* name;
    const char* fixture;
    const char* ext;
};

const Codec kCodecs[] = {
    {"mp3", "long-l440-r660-44100-stereo-cbr128-60s.mp3", "mp3"},
    {"aac", "long-l440-r660-44100-stereo-128k-60s.aac", "aac"},
    {"ogg", "long-l440-r660-44100-stereo-q4-60s.ogg", "ogg"},
};

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec) + u.ru_utime.tv_usec / 1e6 + double(u.ru_stime.tv_sec) +
           u.ru_stime.tv_usec / 1e6;
}

// Runs the event loop for ms milliseconds (the stream's synchronous calls
// are served by it, as in the program).
void RunLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool RunLoopUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        RunLoop(20);
    }
    return true;
}

bool Measure(const Codec& codec, int seconds) {
    SimProcess sim;
    if (!sim.Start()) {
        std::fprintf(stderr, "%s: the simulator did not start: %s\n", codec.name, qPrintable(sim.ErrorOutput()));
        return false;
    }
    QDir().mkpath(sim.Root() + "/sim");
    const QString source = QStringLiteral(OSTREL_FIXTURE_DIR "/") + codec.fixture;
    if (!QFile::copy(source, sim.Root() + QStringLiteral("/sim/stream1.%1").arg(codec.ext))) {
        std::fprintf(stderr, "%s: recording missing: %s\n", codec.name, qPrintable(source));
        return false;
    }

    ostrel::AudioPlayback playback;
    ostrel::DecoderSlots decoders;
    ostrel::BindDecoderSlots(decoders, playback);
    auto out = std::make_unique<ostrel::WavOutput>(playback.Chain());  // null output, real-time pace
    ostrel::WavOutput* output = out.get();
    playback.SetOutput(std::move(out));

    auto* stream = new ostrel::TOnlineStream(decoders, playback);
    SetField(stream->Device.Host, QStringLiteral("127.0.0.1"));
    stream->Device.HttpPort = sim.Port();
    stream->Device.Flags = DeviceRecord::FlagDirectConnection;
    stream->Channel = 0;
    stream->Start();

    bool ok = RunLoopUntil([&] { return output->Running(); }, 10000);
    if (ok) {
        // Measured from the steady state on: the start-up burst is left out.
        RunLoop(1000);
        const double cpu0 = CpuSeconds();
        const int64_t frames0 = output->FramesPlayed();
        RunLoop(seconds * 1000);
        const double cpu = CpuSeconds() - cpu0;
        const double audio = double(output->FramesPlayed() - frames0) / playback.CurrentFormat.SampleRate;
        std::printf("%-4s %6.2f s of audio  %7.4f CPU s  %8.5f CPU s per s of audio  (%5.2f%% of one core)\n",
                    codec.name, audio, cpu, audio > 0 ? cpu / audio : 0.0, audio > 0 ? 100.0 * cpu / audio : 0.0);
    } else {
        std::fprintf(stderr, "%s: the stream did not start playing\n", codec.name);
    }
    delete std::exchange(stream, nullptr);
    sim.Stop();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int seconds = 10;
    if (argc > 1) seconds = std::max(1, std::atoi(argv[1]));
    std::printf("live stream, one channel, null output; %d s per codec\n", seconds);
    for (const Codec& c : kCodecs) {
        bool wanted = argc <= 2;
        for (int i = 2; i < argc; ++i) wanted |= qstrcmp(argv[i], c.name) == 0;
        if (wanted) Measure(c, seconds);
    }
    return 0;
}
