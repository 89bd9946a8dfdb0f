// The main window with a sound server that takes the connection and never
// answers, and with none at all: the window's event loop keeps turning
// (a timer must keep firing) and the operator is told once that there is
// no sound output. Its own process: the sound server named for the test
// must be the first one the process's sound clients meet.
#include "window_fixture.h"

#include "app/window/alarm_sound.h"
#include "audio/pulse_audio_output.h"
#include "pump.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A unix socket that takes every connection and never says a word.
class SilentSoundServer {
public:
    ~SilentSoundServer() { Stop(); }

    bool Start(const QString& path, QString* why) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = path.toLocal8Bit();
        if (size_t(p.size()) >= sizeof addr.sun_path) return Fail(why, "socket path too long");
        std::copy(p.begin(), p.end(), addr.sun_path);
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_, 16) != 0 || ::pipe(stop_) != 0)
            return Fail(why, "no listening socket");
        thread_ = std::thread([this] { Serve(); });
        return true;
    }

    void Stop() {
        if (thread_.joinable()) {
            const char c = 0;
            (void)!::write(stop_[1], &c, 1);
            thread_.join();
        }
        for (int fd : held_) ::close(fd);
        held_.clear();
        for (int* fd : {&listen_, &stop_[0], &stop_[1]})
            if (*fd >= 0) ::close(std::exchange(*fd, -1));
    }

private:
    static bool Fail(QString* why, const char* text) {
        *why = QString::fromLatin1(text);
        return false;
    }
    void Serve() {
        for (;;) {
            pollfd fds[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) held_.push_back(c);  // kept open, never read, never answered
        }
    }

    int listen_ = -1;
    int stop_[2] = {-1, -1};
    std::thread thread_;
    std::vector<int> held_;  // the server's thread, then Stop
};

struct ServerCase {
    const char* name;
    bool listening;  // false: nothing at the server's address
};

void PrintTo(const ServerCase& c, std::ostream* os) { *os << c.name; }

class SoundServerWindow : public WindowTest, public ::testing::WithParamInterface<ServerCase> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        savedTiming_ = ostrel::PulseAudioOutput::Timing;
        savedServer_ = qgetenv("PULSE_SERVER");
        hadServer_ = qEnvironmentVariableIsSet("PULSE_SERVER");
        ostrel::PulseAudioOutput::Timing.ConnectWaitMs = 1000;
        const QString path = serverDir_.filePath(QStringLiteral("native"));
        if (GetParam().listening) {
            QString why;
            ASSERT_TRUE(server_.Start(path, &why)) << why.toStdString();
        }
        qputenv("PULSE_SERVER", ("unix:" + path).toUtf8());
    }
    void TearDown() override {
        WindowTest::TearDown();
        server_.Stop();
        ostrel::PulseAudioOutput::Timing = savedTiming_;
        if (hadServer_)
            qputenv("PULSE_SERVER", savedServer_);
        else
            qunsetenv("PULSE_SERVER");
    }

    QTemporaryDir serverDir_{QDir::tempPath() + "/ostrel-srv-XXXXXX"};  // short: the socket path is limited
    SilentSoundServer server_;
    ostrel::PulseAudioOutput::Timings savedTiming_;
    QByteArray savedServer_;
    bool hadServer_ = false;
};

TEST_P(SoundServerWindow, TheWindowKeepsTurningAndSaysOnceThatThereIsNoSound) {
    // Building the window asks the server once, for at most the connect wait.
    form_ = std::make_unique<TOstrelForm>();

    // From here on the main thread must never be held long: a timer that
    // fires every 20 ms records the longest pause between two of its turns.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    auto turn = [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    };
    QTimer ticker;
    ticker.setInterval(20);
    QObject::connect(&ticker, &QTimer::timeout, turn);
    ticker.start();

    // The first show builds the device menu; the channel buttons rebuild it,
    // and an alarm plays its sound.
    form_->show();
    PumpFor(300);
    form_->A1Click();
    PumpFor(300);
    ostrel::CurrentAlarmSound().Play(QString());
    PumpFor(1000);
    turn();

    // A client that waits for the server without a limit holds the thread
    // for half a minute; a loaded machine holds it for far less.
    EXPECT_LT(longest, 5000) << "the main thread was held for " << longest << " ms";
    EXPECT_FALSE(form_->A2->isEnabled());
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_TRUE(boxes_[0].text.contains(QStringLiteral("could not find a supported audio device"))) << boxes_[0].text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundServerWindow,
                         ::testing::Values(ServerCase{"SilentServer", true}, ServerCase{"NoServer", false}),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

}  // namespace
