/*
 * Checks the socket helpers: ParseIPv4 against the C library's inet_aton, name lookup through the
 * system resolver and through SlowResolver, error text, and the send functions over a local socket
 * pair. SlowResolver replaces net::LookupBackend while a test holds one, so the lookup tests can
 * hold an answer back and release it later. The send tests change the SIGPIPE action and
 * SendAllTiming and restore both before returning.
 */
#include "platform/sockets.h"
#include "platform/system_errors.h"

#include "slow_resolver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

using namespace ostrel::net;

TEST(ParseIPv4, FollowsInetAtonWithoutTrailingText) {
    const char* cases[] = {"1.2.3.4",   "1",         "0x7f.1",   "0x",         "08",         "1.2.3.4.5",
                           "0x7f000001", "017.0.0.1", "1.2.3",    "1.65535",    "1.2.65536",  "1.16777215",
                           "1.16777216", "256.1.1.1", "1..2",     "1.2.3.",     "4294967295", "4294967296",
                           " 1.2.3.4",  "1.2.3.4x",  "0X1.0",    "00",         "0xg",        "",
                           ".1",        "0x100.1",   "1.0xff.1", "0377.0377.0377.0377",      "99999999999999999999",
                           "-1",        "+1",        "1.2.3.09", "0xFFFFFFFF", "0x1FFFFFFFF"};
    // Each text must be accepted exactly when inet_aton accepts it, yielding the same
    // network-order address.
    for (const char* text : cases) {
        in_addr expected{};
        const bool want = inet_aton(text, &expected) != 0;
        uint32_t got = 0;
        EXPECT_EQ(ParseIPv4(text, &got), want) << '"' << text << '"';
        if (want) {
            EXPECT_EQ(got, expected.s_addr) << '"' << text << '"';
        }
    }
    // inet_aton takes text after white space; a host field holding more than
    // an address is not an address.
    EXPECT_FALSE(ParseIPv4("1.2.3.4 ", nullptr));
    EXPECT_FALSE(ParseIPv4("1.2.3.4 extra", nullptr));
    uint32_t a = 0;
    ASSERT_TRUE(ParseIPv4("0x7f.1", &a));
    // Two parts: the first fills the top byte, the last the low 24 bits, giving 0x7F000001.
    EXPECT_EQ(FormatIPv4(a), "127.0.0.1");
}

TEST(Sockets, LookupAndErrorText) {
    uint32_t a = 0;
    ASSERT_TRUE(LookupIPv4("localhost", &a));
    EXPECT_EQ(FormatIPv4(a), "127.0.0.1");
    // The .invalid domain is reserved and never resolves, so the lookup fails and leaves an error
    // reason.
    EXPECT_FALSE(LookupIPv4("nonexistent.invalid", &a));
    EXPECT_FALSE(LastErrorReason().isEmpty());
    SetLastErrno(ECONNREFUSED);
    EXPECT_EQ(LastErrorReason(), ostrel::SystemErrorText(ECONNREFUSED));
}

TEST(Sockets, LookupWaitsForTheAnswerWhenNotCancelled) {
    devicelink_test::SlowResolver slow;
    // Not cancelled: the answer is waited for, on the resolver thread.
    std::thread release([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        devicelink_test::SlowResolver::Release();
    });
    uint32_t a = 0;
    // The cancel test always answers false, so the call returns only after the resolver is
    // released at 100 ms.
    EXPECT_TRUE(LookupIPv4("device.example", &a, [] { return false; }));
    EXPECT_EQ(FormatIPv4(a), "10.1.2.3");
    release.join();
}

TEST(Sockets, LookupGivesUpWhenCancelled) {
    devicelink_test::SlowResolver slow;
    const int answered = devicelink_test::SlowResolver::Answered();
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel = true;
    });
    uint32_t a = 0x55555555;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(LookupIPv4("device.example", &a, [&] { return cancel.load(); }));
    // The resolver would hold its answer up to 5 s; returning well before shows cancelling ended
    // the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
    canceller.join();
    EXPECT_EQ(LastErrorReason(), ostrel::SystemErrorText(ECANCELED));
    EXPECT_EQ(a, 0x55555555u) << "nothing written";
    // The resolver call still waits for release, so it counts as running.
    EXPECT_EQ(devicelink_test::SlowResolver::Running(), 1) << "the resolver still waits for its answer";
    // The late answer goes nowhere.
    devicelink_test::SlowResolver::Release();
    while (devicelink_test::SlowResolver::Answered() == answered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Even after the late answer is produced, the caller's variable keeps its old value.
    EXPECT_EQ(a, 0x55555555u);
}

TEST(Sockets, SendToAClosedPeerNeverRaisesSigpipe) {
    // With the default action a SIGPIPE would end this test program.
    struct sigaction old {}, dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, &old);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    // With the peer closed, writes would raise SIGPIPE under the default action; both send
    // functions report -1 instead.
    close(sv[1]);
    std::vector<uint8_t> data(5000, 1);
    EXPECT_EQ(SendAll(sv[0], data.data(), data.size(), 2), -1);
    EXPECT_EQ(SendSome(sv[0], data.data(), 10), -1);
    close(sv[0]);
    sigaction(SIGPIPE, &old, nullptr);
    IgnoreSigpipe();
}

TEST(Sockets, SendAllPiecesTimeLimitAndStop) {
    const SendAllTimings saved = SendAllTiming;
    // Short writability waits and pauses for this test; saved restores them at the end.
    SendAllTiming.WritableWaitMs = 20;
    SendAllTiming.PauseMs = 1;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);

    // A reader that keeps up: everything arrives, in order.
    std::vector<uint8_t> data(100000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> got;
    std::thread reader([&] {
        uint8_t buf[4096];
        while (got.size() < data.size()) {
            ssize_t n = recv(sv[1], buf, sizeof buf, 0);
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
        }
    });
    // A thread drains the other end, so all 100000 bytes go out and SendAll returns the full
    // count.
    EXPECT_EQ(SendAll(sv[0], data.data(), data.size(), 10), static_cast<long>(data.size()));
    reader.join();
    EXPECT_EQ(got, data);

    // Nobody reads: the limit ends the send with what went out.
    std::vector<uint8_t> big(4 << 20, 0);
    auto t0 = std::chrono::steady_clock::now();
    long sent = SendAll(sv[0], big.data(), big.size(), 1);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, static_cast<long>(big.size()));
    // A limit of 1 makes the stalled send last about a second; 900 to 3000 ms leaves slack on both
    // sides.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::milliseconds(3000));

    // The stop test ends it at once.
    std::atomic<bool> stop{true};
    t0 = std::chrono::steady_clock::now();
    // The stop test is already true, so nothing is sent even with a limit of 60.
    EXPECT_EQ(SendAll(sv[0], big.data(), big.size(), 60, [&] { return stop.load(); }), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));

    close(sv[0]);
    close(sv[1]);
    SendAllTiming = saved;
}
