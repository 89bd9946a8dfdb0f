// A PulseAudio daemon of a test's own with two null sinks, and a recorder
// of a sink's monitor: the end-to-end tests and benchmarks check with them
// that sound really came out.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include "child_process.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// A PulseAudio daemon of the test's own: own runtime folder and socket, no
// configuration files read, two null sinks, anonymous clients.
class PulseDaemon {
public:
    static constexpr const char* SinkA = "ostrel_a";
    static constexpr const char* SinkB = "ostrel_b";
    static constexpr const char* DescriptionA = "OstrelTestSinkA";
    static constexpr const char* DescriptionB = "OstrelTestSinkB";

    bool Start(QString* why) {
        const QString binary = QStandardPaths::findExecutable("pulseaudio");
        if (binary.isEmpty()) {
            *why = "pulseaudio is not installed";
            return false;
        }
        if (!dir_.isValid()) {
            *why = "no temporary folder";
            return false;
        }
        const QString runtime = dir_.filePath("run");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir().mkpath(dir_.filePath("home"));
        socket_ = dir_.filePath("native");

        ChildProcess::Options options;
        options.setEnv = {"HOME=" + dir_.filePath("home"), "XDG_RUNTIME_DIR=" + runtime,
                          "XDG_CONFIG_HOME=" + dir_.filePath("home/.config"), "PULSE_RUNTIME_PATH=" + runtime + "/pulse",
                          "PULSE_STATE_PATH=" + dir_.filePath("home/state")};
        options.unsetEnv = {"PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"};
        options.outputFile = dir_.filePath("daemon.log");
        // --system=no keeps a per-user daemon also when the tests run as root.
        if (!daemon_.Start(binary,
                           {"--daemonize=no", "--exit-idle-time=-1", "-n", "--system=no", "--use-pid-file=no",
                            "--disable-shm=yes", "--log-target=stderr",
                            QStringLiteral("--load=module-null-sink sink_name=%1 rate=44100 channels=2 "
                                           "sink_properties=device.description=%2")
                                .arg(SinkA, DescriptionA),
                            QStringLiteral("--load=module-null-sink sink_name=%1 rate=44100 channels=2 "
                                           "sink_properties=device.description=%2")
                                .arg(SinkB, DescriptionB),
                            QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=%1")
                                .arg(socket_)},
                           options)) {
            *why = "pulseaudio did not start: " + daemon_.Error();
            return false;
        }
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 8000) {
            if (!daemon_.Running()) break;
            if (Pactl({"set-default-sink", SinkA})) return true;
            QThread::msleep(50);
        }
        *why = "pulseaudio did not come up: " + Log();
        Stop();
        return false;
    }

    // Start(), and when the daemon is up, makes it the sound server of this
    // process. Call it before the first use of Qt's audio: its PulseAudio
    // client connects once.
    bool StartAsServer(QString* why) {
        if (!Start(why)) return false;
        qputenv("PULSE_SERVER", Server().toUtf8());
        return true;
    }

    void Stop() { daemon_.Stop(3000); }

    QString Server() const { return "unix:" + socket_; }
    QString Log() const {
        QFile f(dir_.filePath("daemon.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(2000)) : QString();
    }

    bool Pactl(const QStringList& args) const {
        const ChildProcess::Result r = ChildProcess::Run("pactl", QStringList{"--server=" + Server()} + args, 3000);
        return r.finished && r.exitCode == 0;
    }

private:
    QTemporaryDir dir_{QDir::tempPath() + "/ostrel-pulse-XXXXXX"};  // short: the socket path is limited
    QString socket_;
    ChildProcess daemon_;
};

// Records one sink's monitor as raw 16-bit stereo at 44.1 kHz.
class MonitorRecorder {
public:
    bool Start(const QString& server, const QString& sink) {
        return proc_.Start("parec", {"--server=" + server, "--device=" + sink + ".monitor", "--format=s16le",
                                     "--rate=44100", "--channels=2", "--raw", "--latency-msec=20"});
    }
    std::vector<int16_t> Stop() {
        proc_.Stop(3000);
        data_ += proc_.TakeOutput();
        std::vector<int16_t> pcm(size_t(data_.size()) / 4 * 2);
        if (!pcm.empty()) std::memcpy(pcm.data(), data_.constData(), pcm.size() * 2);
        return pcm;
    }
    // The reader thread keeps the pipe drained; this only collects.
    void Drain() { data_ += proc_.TakeOutput(); }
    // Frames recorded so far.
    int64_t Frames() const { return data_.size() / 4; }
    // True once a sample louder than `threshold` has arrived (looks only at
    // what came since the last call).
    bool HeardSomething(int threshold) {
        if (loud_) return true;
        const auto* pcm = reinterpret_cast<const int16_t*>(data_.constData());
        const int64_t samples = Frames() * 2;
        for (; scanned_ < samples && !loud_; ++scanned_) loud_ = std::abs(int(pcm[scanned_])) > threshold;
        return loud_;
    }

private:
    ChildProcess proc_;
    QByteArray data_;
    int64_t scanned_ = 0;
    bool loud_ = false;
};
