// Helpers shared by the live stream tests: a simulator serving the tone
// recordings as channel streams, a headless player (ring, chain, decoder
// slots), waiting while the stream's synchronous calls are served, and the
// tone analysis of decoded or recorded audio.
#pragma once

#include "audio/decoder_slots.h"
#include "audio/online_stream.h"
#include "audio/playback.h"
#include "devicelink/conn_device.h"
#include "devicelink/device_record.h"
#include "pump.h"
#include "sim_process.h"
#include "tone_analysis.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

namespace live_test {

struct CodecCase {
    const char* name;     // codec tag the decoder reports
    const char* fixture;  // recording in the fixture folder (440 Hz left, 660 Hz right)
    const char* ext;      // stream source extension the simulator serves
};

inline const CodecCase kMp3{"mp3", "tone-l440-r660-44100-stereo-cbr128.mp3", "mp3"};
inline const CodecCase kAac{"aac", "tone-l440-r660-44100-stereo-128k.aac", "aac"};
inline const CodecCase kOgg{"ogg", "tone-l440-r660-44100-stereo-q3.ogg", "ogg"};

// Test names and messages show the codec.
inline void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

inline QString FixturePath(const char* name) { return QStringLiteral(OSTREL_FIXTURE_DIR "/") + name; }

using ::PumpFor;
using ::PumpUntil;

// Shortened timings of the stream and its connection, restored afterwards.
class FastTimings {
public:
    FastTimings() : stream_(ostrel::TOnlineStream::Timing), conn_(ostrel::TConnDevice::Timing) {
        auto& s = ostrel::TOnlineStream::Timing;
        s.HeaderWaitMs = 3000;
        s.BodyPollMs = 20;
        s.ReconnectWaitMs = 2000;
        s.RetryFirstMs = 100;
        s.RetryMaxMs = 400;
        auto& c = ostrel::TConnDevice::Timing;
        c.ConnectSliceMs = 100;
        c.CycleSleepMs = 10;
        c.MaxReceiveFailures = 3;
        c.FailurePauseMs = 50;
    }
    ~FastTimings() {
        ostrel::TOnlineStream::Timing = stream_;
        ostrel::TConnDevice::Timing = conn_;
    }

private:
    ostrel::TOnlineStream::Timings stream_;
    ostrel::TConnDevice::Timings conn_;
};

inline DeviceRecord LoopbackDevice(quint16 port) {
    DeviceRecord d{};
    SetField(d.Host, QStringLiteral("127.0.0.1"));
    SetField(d.Name, QStringLiteral("Ostrel sim"));
    d.HttpPort = port;
    d.Flags = DeviceRecord::FlagDirectConnection;
    return d;
}

// Puts a recording up as the stream source of channel ch (1..8).
inline bool ServeRecording(SimProcess& sim, int ch, const CodecCase& c) {
    const QString root = sim.Root();
    QDir().mkpath(root + "/sim");
    // The only source of the channel, whatever its configured codec.
    for (const char* ext : {"mp3", "aac", "ogg"}) QFile::remove(root + QStringLiteral("/sim/stream%1.%2").arg(ch).arg(ext));
    return QFile::copy(FixturePath(c.fixture), root + QStringLiteral("/sim/stream%1.%2").arg(ch).arg(c.ext));
}

// The simulator's HTTP requests for one path ("/stream1").
inline int HttpRequests(const SimProcess& sim, const QString& path) {
    int n = 0;
    for (const QJsonObject& o : sim.Log())
        n += o.value("event").toString() == "http" && o.value("path").toString() == path;
    return n;
}

using ::AnalyseTone;
using ::kToneRms;
using ::ToneStats;

// The window's audio state without a window: playback, decoders and an output.
struct HeadlessPlayer {
    ostrel::AudioPlayback playback;
    ostrel::DecoderSlots decoders;

    explicit HeadlessPlayer(std::unique_ptr<ostrel::AudioOutput> output = nullptr) {
        ostrel::BindDecoderSlots(decoders, playback);
        if (output) playback.SetOutput(std::move(output));
    }
    ~HeadlessPlayer() { Stop(); }

    ostrel::TOnlineStream* Start(quint16 port, int channelIndex) {
        Stop();
        stream = new ostrel::TOnlineStream(decoders, playback);
        stream->Device = LoopbackDevice(port);
        stream->Channel = channelIndex;
        stream->Start();
        return stream;
    }
    void Stop() { delete std::exchange(stream, nullptr); }

    ostrel::TOnlineStream* stream = nullptr;
};

}  // namespace live_test
