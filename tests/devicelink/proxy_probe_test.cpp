// The system proxy's probe and RecvAll on loopback sockets: what a SOCKS5,
// a SOCKS4 and a silent or absent proxy look like, and that a closed peer
// ends a wait at once.
#include "devicelink/proxy_choice.h"
#include "devicelink/proxy_tunnel.h"
#include "platform/sockets.h"

#include "closed_port.h"
#include "proxy_daemon.h"
#include "proxy_test_util.h"
#include "script_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace ostrel;
using proxy_test::Bytes;
using Clock = std::chrono::steady_clock;

namespace {

// Probes go to the loopback address, already in network byte order through htonl.
const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

class ProbeTest : public ::testing::Test {
protected:
    // The global ProxyTiming is copied here and restored in TearDown, so the shortened limits
    // below reach no other test.
    void SetUp() override {
        saved = ProxyTiming;
        // A 700 ms answer limit keeps the silent cases short while leaving room for the 150 ms gap
        // in the split SOCKS5 answer.
        ProxyTiming.ProbeAnswerLimitMs = 700;
        ProxyTiming.ConnectLimitMs = 1000;
    }
    void TearDown() override { ProxyTiming = saved; }
    ProxyTimings saved;
};

}  // namespace

// Each case names the answer ProbeProxy must give. Any SOCKS5 version byte counts as Socks5, even
// the 05 FF of a proxy wanting a password. A SOCKS4 reply or a close counts as NotSocks5. Silence,
// or a port where nothing listens, gives None. Reachable mode only needs a connect to succeed.
TEST_F(ProbeTest, ClassifiesTheAnswer) {
    ProxyDaemon microsocks({ProxyDaemon::Kind::Microsocks, {}, {}});
    ASSERT_TRUE(microsocks.Start()) << microsocks.Error().toStdString();
    ProxyDaemon microsocksAuth({ProxyDaemon::Kind::Microsocks, "u", "p"});
    ASSERT_TRUE(microsocksAuth.Start()) << microsocksAuth.Error().toStdString();

    // SOCKS4 only: a SOCKS4 rejection of the unknown version, or a close.
    ScriptProxy socks4([](ScriptProxy::Conn& c, int) {
        c.Read(3);
        c.Write(Bytes({0, 91}));
    });
    ScriptProxy closes([](ScriptProxy::Conn& c, int) { c.Read(3); });
    // SOCKS5 whose two answer bytes come apart.
    ScriptProxy slowSocks5([](ScriptProxy::Conn& c, int) {
        c.Read(3);
        c.Write(Bytes({5}));
        // The pause splits the two answer bytes across reads, so the probe must keep reading to
        // see both; 150 ms stays well inside the 700 ms limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        c.Write(Bytes({0}));
        c.Hold();
    });
    ScriptProxy silent([](ScriptProxy::Conn& c, int) { c.Hold(); });

    struct Case {
        const char* label;
        uint16_t port;
        ProbeMode mode;
        ProbeAnswer want;
    } cases[] = {
        {"microsocks", microsocks.Port(), ProbeMode::SocksGreeting, ProbeAnswer::Socks5},
        {"microsocks with a password (05 FF)", microsocksAuth.Port(), ProbeMode::SocksGreeting, ProbeAnswer::Socks5},
        {"SOCKS4 only", socks4.Port(), ProbeMode::SocksGreeting, ProbeAnswer::NotSocks5},
        {"closes without a word", closes.Port(), ProbeMode::SocksGreeting, ProbeAnswer::NotSocks5},
        {"answer in two pieces", slowSocks5.Port(), ProbeMode::SocksGreeting, ProbeAnswer::Socks5},
        {"silent", silent.Port(), ProbeMode::SocksGreeting, ProbeAnswer::None},
        {"nothing listens", ClosedPort(), ProbeMode::SocksGreeting, ProbeAnswer::None},
        {"reachable", silent.Port(), ProbeMode::Reachable, ProbeAnswer::Reachable},
        {"unreachable", ClosedPort(), ProbeMode::Reachable, ProbeAnswer::None},
    };
    // The label in the failure message tells which case broke, since every case shares one loop.
    for (const Case& c : cases) EXPECT_EQ(ProbeProxy(kLoopback, c.port, c.mode), c.want) << c.label;
}

TEST_F(ProbeTest, StopEndsTheWait) {
    // A 30 s limit would outlast the 3 s bound below, so only the stop callback, which turns true
    // after 200 ms, can end this probe with None.
    ProxyTiming.ProbeAnswerLimitMs = 30000;
    ScriptProxy silent([](ScriptProxy::Conn& c, int) { c.Hold(); });
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = true;
    });
    const auto start = Clock::now();
    EXPECT_EQ(ProbeProxy(kLoopback, silent.Port(), ProbeMode::SocksGreeting, [&] { return stop.load(); }),
              ProbeAnswer::None);
    stopper.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

TEST(RecvAll, ReturnsWhenThePeerCloses) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // Three bytes are sent and then the write side is shut down. RecvAll asks for ten, so it must
    // return the three on end of stream rather than wait out its 10 s limit.
    ASSERT_EQ(::send(pair[1], "abc", 3, 0), 3);
    ::shutdown(pair[1], SHUT_WR);
    char buf[10];
    const auto start = Clock::now();
    EXPECT_EQ(net::RecvAll(pair[0], buf, sizeof buf, 10000), 3);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "a closed peer ends the wait";
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST(RecvAll, CollectsPiecesAndKeepsItsLimit) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The two sends arrive 100 ms apart, so RecvAll has to keep reading until all four bytes are
    // in.
    std::thread writer([&] {
        ::send(pair[1], "ab", 2, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::send(pair[1], "cd", 2, 0);
    });
    char buf[4];
    EXPECT_EQ(net::RecvAll(pair[0], buf, 4, 5000), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    writer.join();

    // Silence: fewer bytes when the limit passes.
    const auto start = Clock::now();
    // Nothing more is sent, so after its 300 ms limit RecvAll returns the zero bytes it has. The
    // 250 ms lower bound checks that it really waited.
    EXPECT_EQ(net::RecvAll(pair[0], buf, 4, 300), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    // Stopped: at once.
    const auto stopped = Clock::now();
    // A stop callback that is already true ends the call at once, long before the 30 s limit.
    EXPECT_EQ(net::RecvAll(pair[0], buf, 4, 30000, [] { return true; }), 0);
    EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(2));
    ::close(pair[0]);
    ::close(pair[1]);
}
