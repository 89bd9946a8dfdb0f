// A real TConnDevice reaches the simulated device through proxies: the real
// daemons (tinyproxy, microsocks, danted) and a scriptable proxy for the odd
// answers. Every test checks the simulator's log: the device accepted the
// tunnelled connection and saw the request sent through it.
#include "devicelink/conn_device.h"
#include "devicelink/packets.h"
#include "devicelink/proxy_choice.h"
#include "devicelink/proxy_tunnel.h"
#include "devicelink/reply_reader.h"
#include "platform/language.h"
#include "platform/profile.h"
#include "platform/settings_path.h"
#include "platform/stored_password.h"
#include "platform/system_proxy.h"

#include "conn_test_util.h"
#include "proxy_daemon.h"
#include "proxy_test_util.h"
#include "script_proxy.h"
#include "sim_process.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <map>
#include <ostream>

using namespace ostrel;
using namespace devicelink_test;
using proxy_test::Bytes;

namespace {

const std::string kGranted = "HTTP/1.1 200 Connection established\r\n\r\n";
const std::string kAuthNeeded =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"t\"\r\nConnection: close\r\n\r\n";

// What the operator is told when a tunnel fails: what the proxy said, where
// it said something to act on.
const char* const kProxyProblem = "There is a problem with the proxy server.";
const char* const kLoginNeeded =
    "The proxy server asks for a login: enter the proxy login and password in the access settings.";
const char* const kLoginRefused =
    "The proxy server refused the login: check the proxy login and password in the access settings.";
const char* const kAccessRefused = "The proxy server refused access.";
const char* const kSocks4Rejected =
    "The SOCKS4 proxy rejected the connection to the device: the device may be off or restarting, or the proxy's "
    "rules may not allow the connection. The connection keeps trying.";

// A SOCKS4 proxy that answers 91 (rejected or failed) to the first
// `rejections` connections and lets the later ones through.
ScriptProxy::Script Socks4Script(int rejections) {
    return [rejections](ScriptProxy::Conn& c, int index) {
        const std::string head = c.Read(8);
        c.ReadUntilNul();  // the user id
        if (head.size() != 8 || head[0] != 4) return;
        if (index < rejections) {
            c.Write(Bytes({0, 91, 0, 0, 0, 0, 0, 0}));
            return;
        }
        c.Write(Bytes({0, 90, 0, 0, 0, 0, 0, 0}));
        uint32_t addr = 0;
        std::memcpy(&addr, head.data() + 4, 4);
        c.Relay(net::FormatIPv4(addr), static_cast<uint16_t>((uint8_t(head[2]) << 8) | uint8_t(head[3])));
    };
}

class ProxySimTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start()) << sim.ErrorOutput().toStdString();
        ASSERT_TRUE(dir.isValid());
        SetSettingsPath(dir.filePath("ostrelfm.ini"));
        SetStoredPasswordKeyDir(dir.path());
        SetEnvironment({});
        SetNotifier([this](const QString& caption, const QString& text, BoxIcon icon) {
            boxes.push_back({caption, text, icon});
        });
        savedProxy = ProxyTiming;
        savedRecv = net::RecvAllTiming;
        TConnDevice::Timing.ConnectSliceMs = 100;
        ProxyTiming.AnswerLimitMs = 1500;
        ProxyTiming.BodyLimitMs = 1000;
        ProxyTiming.ProbeAnswerLimitMs = 1000;
        ProxyTiming.ConnectLimitMs = 2000;
        RussianUi = false;
    }
    void TearDown() override {
        delete std::exchange(conn, nullptr);
        daemon.reset();
        script.reset();
        sim.Stop();
        ProxyTiming = savedProxy;
        net::RecvAllTiming = savedRecv;
        SetNotifier(nullptr);
        SetSystemProxySource(nullptr);
        SetSettingsPath(QString());
        SetStoredPasswordKeyDir(QString());
        RussianUi = false;
    }

    // The system proxy comes from this environment only.
    void SetEnvironment(std::map<std::string, std::string> vars) {
        SetSystemProxySource(std::make_shared<EnvironmentProxySource>(proxy_test::Env(std::move(vars))));
    }
    void WriteProxy(int mode, const QString& addr, const QString& login = {}, const QString& password = {}) {
        const QString file = SettingsPath();
        ASSERT_TRUE(profile::WriteString(file, "proxy", "mode", QString::number(mode)));
        ASSERT_TRUE(profile::WriteString(file, "proxy", "addr", addr));
        ASSERT_TRUE(profile::WriteString(file, "proxy", "login", login));
        ASSERT_TRUE(profile::WriteString(file, "proxy", "pass", EncodeStoredPassword(password)));
    }
    static QString Local(quint16 port) { return QStringLiteral("127.0.0.1:%1").arg(port); }

    void StartDaemon(ProxyDaemon::Kind kind, const QString& user = {}, const QString& password = {}) {
        daemon = std::make_unique<ProxyDaemon>(ProxyDaemon::Options{kind, user, password});
        ASSERT_TRUE(daemon->Start()) << daemon->Error().toStdString();
    }
    // A proxy that answers CONNECT with `answer` and then relays.
    void StartHttpScript(std::function<std::string(const std::string& header, int index)> answer) {
        script = std::make_unique<ScriptProxy>([answer](ScriptProxy::Conn& c, int index) {
            const std::string header = c.ReadHeader();
            c.Note(header);
            std::string host;
            uint16_t port = 0;
            if (!ScriptProxy::ConnectTarget(header, &host, &port)) return;
            const std::string reply = answer(header, index);
            if (reply.empty()) return c.Hold();  // silent
            c.Write(reply);
            if (reply.starts_with("HTTP/1.1 200") || reply.starts_with("HTTP/1.0 200")) c.Relay(host, port);
            else if (reply.find("Connection: close") == std::string::npos) c.Hold();
        });
    }

    void Open(const QString& host = QStringLiteral("127.0.0.1")) {
        conn = NewConnection(host, sim.Port(), &reports, QStringLiteral("Ostrel sim"), false);
        conn->Device.Flags = 0;
        conn->Start();
    }
    // Connected, the device accepted, and a status request went through the
    // tunnel and its reply came back; `expectedBoxes` boxes shown meanwhile.
    void ExpectWorkingTunnel(uint16_t proxyPort, size_t expectedBoxes = 0) {
        ASSERT_TRUE(PumpUntil([&] { return reports.Last() == ConnState::Connected || conn->Finished(); }, 15000))
            << BoxTexts() << DaemonOutput();
        ASSERT_EQ(reports.Last(), ConnState::Connected) << BoxTexts() << DaemonOutput();
        EXPECT_EQ(PeerPort(), proxyPort) << "the connection goes to the proxy";
        ASSERT_TRUE(sim.WaitForLog(
            [](const QList<QJsonObject>& log) {
                for (const QJsonObject& o : log)
                    if (o["event"].toString() == "accept") return true;
                return false;
            },
            5000));
        RequestPacket poll = RequestPacket::PollStatus();
        ASSERT_TRUE(poll.Scramble());
        ASSERT_EQ(conn->SendIfConnected(poll), static_cast<int>(poll.Size()));
        ReplyReader reader(*conn, StatusPollerRules, {});
        ReplyReader::Result r = ReplyReader::Result::NoReply;
        PumpUntil([&] { return (r = reader.TryRead()) != ReplyReader::Result::NoReply; }, 5000);
        ASSERT_EQ(r, ReplyReader::Result::Reply);
        EXPECT_TRUE(reader.Bulk());
        EXPECT_EQ(reader.Total(), kStatusReplyLength);
        const QList<QJsonObject> req = sim.Requests();
        ASSERT_FALSE(req.empty());
        EXPECT_EQ(req.back()["cmd"].toInt(), 2);
        EXPECT_EQ(req.back()["check"].toString(), "ok");
        EXPECT_EQ(boxes.size(), expectedBoxes) << BoxTexts();
    }
    // The thread ended on a proxy failure: Disconnected, then Connecting
    // with the failure text, and one box: the detection's own when the
    // proxy could not even be chosen, else the connection's failure box
    // with the same text.
    void ExpectProxyFailure(const char* text = kProxyProblem, bool detectionBox = false) {
        ASSERT_TRUE(PumpUntil([&] { return conn->Finished() && !boxes.empty(); }, 15000)) << BoxTexts();
        PumpFor(50);
        ASSERT_GE(reports.list.size(), 2u);
        EXPECT_EQ(reports.list[reports.list.size() - 2].state, ConnState::Disconnected);
        EXPECT_EQ(reports.list.back().state, ConnState::Connecting);
        EXPECT_EQ(reports.list.back().text.toStdString(), text);
        EXPECT_EQ(reports.Count(ConnState::Connected), 0);
        ASSERT_EQ(boxes.size(), 1u) << "one failure, one box:" << BoxTexts();
        if (detectionBox) {
            EXPECT_EQ(boxes[0].caption, QStringLiteral("Connection error"));
            EXPECT_EQ(boxes[0].text,
                      QStringLiteral("There is a problem with the proxy server or the address is incorrect."));
        } else {
            EXPECT_EQ(boxes[0].caption, QStringLiteral("Connection error..."));
            EXPECT_EQ(boxes[0].text.toStdString(), text);
        }
        EXPECT_EQ(boxes[0].icon, BoxIcon::Error);
        EXPECT_TRUE(sim.Requests().empty());
    }
    // The thread is still connecting: Connecting reports with the animated
    // line, no box, no Connected report since `connectedBefore`.
    void ExpectStillConnecting(int connectedBefore) {
        EXPECT_FALSE(conn->Finished()) << BoxTexts();
        EXPECT_TRUE(boxes.empty()) << BoxTexts();
        EXPECT_EQ(reports.Count(ConnState::Connected), connectedBefore);
        ASSERT_FALSE(reports.list.empty());
        EXPECT_EQ(reports.list.back().state, ConnState::Connecting);
        EXPECT_TRUE(reports.list.back().text.startsWith(QStringLiteral("Connection to the device |")))
            << reports.list.back().text.toStdString();
    }
    uint16_t PeerPort() {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        if (::getpeername(conn->Socket, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
        return ntohs(sa.sin_port);
    }
    std::string BoxTexts() const {
        std::string s;
        for (const Box& b : boxes) s += " [" + b.caption.toStdString() + ": " + b.text.toStdString() + "]";
        return s;
    }
    std::string DaemonOutput() { return daemon ? "\n" + daemon->Output().toStdString() : std::string(); }

    SavedTimings saved;
    ProxyTimings savedProxy;
    net::RecvAllTimings savedRecv;
    SimProcess sim;
    QTemporaryDir dir;
    Reports reports;
    std::vector<Box> boxes;
    std::unique_ptr<ProxyDaemon> daemon;
    std::unique_ptr<ScriptProxy> script;
    TConnDevice* conn = nullptr;
};

}  // namespace

// ---- Real proxies, chosen in the settings or the environment -----------------

namespace {

// One real proxy daemon between the connection and the device: how the
// settings (or the environment) name it, and whether it lets the connection
// through.
struct DaemonCase {
    const char* name;
    ProxyDaemon::Kind kind;
    const char* user = nullptr;  // the daemon's and the settings' login; null: none
    const char* daemonPassword = nullptr;
    const char* password = nullptr;  // the settings' one
    int mode = 4 | 1;                // the settings' proxy mode
    const char* host = "127.0.0.1";  // the settings' proxy host, with the daemon's port; null: no address
    const char* variable = nullptr;  // when set, the system proxy: this variable names the daemon
    const char* scheme = nullptr;    // ... with this scheme
    bool works = true;               // a working tunnel; else the proxy failure
    bool stored = true;              // false: the settings hold no login and no password
    const char* failure = kProxyProblem;  // what the operator is told of a failure
};

void PrintTo(const DaemonCase& c, std::ostream* os) { *os << c.name; }

class ProxyDaemonSimTest : public ProxySimTest, public ::testing::WithParamInterface<DaemonCase> {};

using Kind = ProxyDaemon::Kind;

}  // namespace

TEST_P(ProxyDaemonSimTest, TunnelsOrFails) {
    const DaemonCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartDaemon(c.kind, c.user, c.daemonPassword));
    const std::string port = std::to_string(daemon->Port());
    if (c.variable) SetEnvironment({{c.variable, c.scheme + ("127.0.0.1:" + port)}});
    WriteProxy(c.mode, c.host ? QStringLiteral("%1:%2").arg(c.host).arg(daemon->Port()) : QString(),
               c.stored ? c.user : nullptr, c.stored ? c.password : nullptr);
    Open();
    if (c.works)
        ExpectWorkingTunnel(daemon->Port());
    else
        ExpectProxyFailure(c.failure);
}

INSTANTIATE_TEST_SUITE_P(
    RealProxies, ProxyDaemonSimTest,
    ::testing::Values(
        DaemonCase{.name = "TinyproxyConnect", .kind = Kind::Tinyproxy},
        DaemonCase{.name = "TinyproxyBasicAuth", .kind = Kind::Tinyproxy, .user = "user",
                   .daemonPassword = "s3cret-pass", .password = "s3cret-pass"},
        DaemonCase{.name = "TinyproxyBasicAuthRefused", .kind = Kind::Tinyproxy, .user = "user",
                   .daemonPassword = "s3cret-pass", .password = "wrong", .works = false,
                   .failure = kLoginRefused},
        // Nothing to offer: the proxy error at once, saying a login is wanted.
        DaemonCase{.name = "TinyproxyBasicAuthNothingStored", .kind = Kind::Tinyproxy, .user = "user",
                   .daemonPassword = "s3cret-pass", .works = false, .stored = false, .failure = kLoginNeeded},
        DaemonCase{.name = "ProxyGivenByName", .kind = Kind::Tinyproxy, .host = "localhost"},
        DaemonCase{.name = "MicrosocksSocks5", .kind = Kind::Microsocks, .mode = 4 | 3},
        DaemonCase{.name = "MicrosocksSocks5WithUserAndPassword", .kind = Kind::Microsocks, .user = "user",
                   .daemonPassword = "s3cret-pass", .password = "s3cret-pass", .mode = 4 | 3},
        DaemonCase{.name = "MicrosocksSocks5CredentialsRefused", .kind = Kind::Microsocks, .user = "user",
                   .daemonPassword = "s3cret-pass", .password = "wrong", .mode = 4 | 3, .works = false,
                   .failure = kLoginRefused},
        DaemonCase{.name = "MicrosocksSocks5NothingStored", .kind = Kind::Microsocks, .user = "user",
                   .daemonPassword = "s3cret-pass", .mode = 4 | 3, .works = false, .stored = false,
                   .failure = kLoginNeeded},
        DaemonCase{.name = "DantedSocks4", .kind = Kind::Danted, .mode = 4 | 2},
        // The PC's own settings (mode 4 alone, no address): the system proxy.
        DaemonCase{.name = "EnvironmentHttpProxy", .kind = Kind::Tinyproxy, .mode = 4, .host = nullptr,
                   .variable = "http_proxy", .scheme = "http://"},
        DaemonCase{.name = "EnvironmentAllProxySocks5", .kind = Kind::Microsocks, .mode = 4, .host = nullptr,
                   .variable = "all_proxy", .scheme = "socks5://"}),
    [](const ::testing::TestParamInfo<DaemonCase>& info) { return std::string(info.param.name); });

// ---- The settings' switches ---------------------------------------------------

TEST_F(ProxySimTest, ProxyOffOrDirectEntryConnectsStraight) {
    StartHttpScript([](const std::string&, int) { return kGranted; });
    // Bit 2 clear: direct, whatever the kind bits say.
    WriteProxy(3, Local(script->Port()));
    Open();
    ASSERT_TRUE(PumpUntil([&] { return reports.Last() == ConnState::Connected; }, 5000));
    EXPECT_EQ(PeerPort(), sim.Port());
    delete std::exchange(conn, nullptr);
    reports.list.clear();

    // An entry with DirectConnection never reads the settings.
    WriteProxy(4 | 1, Local(script->Port()));
    conn = NewConnection("127.0.0.1", sim.Port(), &reports, QStringLiteral("Ostrel sim"));
    ASSERT_TRUE(PumpUntil([&] { return reports.Last() == ConnState::Connected; }, 5000));
    EXPECT_EQ(PeerPort(), sim.Port());
    EXPECT_EQ(script->Accepted(), 0);
}

TEST_F(ProxySimTest, UnusableProxyAddressEndsWithTheProxyError) {
    WriteProxy(4 | 1, QStringLiteral("127.0.0.1:notaport"));
    Open();
    ExpectProxyFailure(kProxyProblem, true);
}

// ---- Odd answers from the scriptable proxy ----------------------------------

TEST_F(ProxySimTest, Socks4aForADeviceName) {
    script = std::make_unique<ScriptProxy>([](ScriptProxy::Conn& c, int) {
        const std::string head = c.Read(8);
        const std::string user = c.ReadUntilNul();
        const std::string name = c.ReadUntilNul();
        c.Note(head + user + name);
        if (head.size() != 8 || name.empty()) return;
        c.Write(Bytes({0, 90, 0, 0, 0, 0, 0, 0}));
        const uint16_t port = static_cast<uint16_t>((uint8_t(head[2]) << 8) | uint8_t(head[3]));
        c.Relay(name.substr(0, name.size() - 1), port);
    });
    WriteProxy(4 | 2, Local(script->Port()));
    Open(QStringLiteral("localhost"));
    ExpectWorkingTunnel(script->Port());
    const auto notes = script->Notes();
    ASSERT_EQ(notes.size(), 1u);
    const uint16_t p = sim.Port();
    EXPECT_EQ(notes[0], Bytes({4, 1, p >> 8, p & 0xFF, 0, 0, 0, 1, 0}) + "localhost" + Bytes({0}));
}

TEST_F(ProxySimTest, Answer407ThatClosesRecoversOnANewConnection) {
    StartHttpScript([](const std::string& header, int index) {
        if (index == 0) return kAuthNeeded;
        return ScriptProxy::HeaderValue(header, "Proxy-Authorization") == "Basic dXNlcjpzZWNyZXQ=" ? kGranted
                                                                                                   : kAuthNeeded;
    });
    WriteProxy(4 | 1, Local(script->Port()), "user", "secret");
    Open();
    ExpectWorkingTunnel(script->Port());
    EXPECT_EQ(script->Accepted(), 2);
}

TEST_F(ProxySimTest, Answer407KeptAliveWithABody) {
    StartHttpScript([](const std::string&, int index) {
        if (index == 0) return std::string("HTTP/1.1 407 Auth\r\nContent-Length: 6\r\n\r\nlogin!");
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody");
    });
    WriteProxy(4 | 1, Local(script->Port()), "user", "secret");
    Open();
    // The 200's body is taken away before the device's bytes.
    ExpectWorkingTunnel(script->Port());
    EXPECT_EQ(script->Accepted(), 2);
}

TEST_F(ProxySimTest, Answer407WithoutStoredCredentialsEndsWithTheProxyError) {
    // A proxy that would let the connection through with any credentials.
    StartHttpScript([](const std::string& header, int) {
        return ScriptProxy::HeaderValue(header, "Proxy-Authorization").empty() ? kAuthNeeded : kGranted;
    });
    WriteProxy(4 | 1, Local(script->Port()));
    Open();
    // At once: the access dialog is closed during a session, so waiting for
    // credentials would only wait in silence.
    ExpectProxyFailure(kLoginNeeded);
    EXPECT_EQ(script->Accepted(), 1);
    EXPECT_EQ(script->Notes().size(), 1u) << "no request goes out without credentials";
}

TEST_F(ProxySimTest, OtherStatusesFailOnce) {
    const std::pair<std::string, const char*> answers[] = {
        {"HTTP/1.1 403 Forbidden\r\n\r\n", kAccessRefused},
        {"HTTP/1.1 501 Not Implemented\r\n\r\n", kProxyProblem},
        {"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", kProxyProblem},
    };
    for (const auto& [answer, text] : answers) {
        StartHttpScript([answer](const std::string&, int) { return answer; });
        WriteProxy(4 | 1, Local(script->Port()));
        boxes.clear();
        reports.list.clear();
        Open();
        ExpectProxyFailure(text);
        EXPECT_EQ(script->Accepted(), 1) << answer;
        EXPECT_EQ(script->Notes().size(), 1u) << "the request is not sent again: " << answer;
        delete std::exchange(conn, nullptr);
        script.reset();
    }
}

// ---- The proxy cannot reach the device now ------------------------------------

namespace {

// A proxy answer meaning "the device is not reachable now", given twice
// before the proxy lets the connection through.
enum class Protocol { Http, Socks5, Socks4 };
struct UnreachableCase {
    const char* name;
    Protocol protocol;
    std::string answer;  // HTTP: the whole answer; SOCKS5: the reply status byte; SOCKS4: 91 always
};

void PrintTo(const UnreachableCase& c, std::ostream* os) { *os << c.name; }

class ProxyUnreachableSimTest : public ProxySimTest, public ::testing::WithParamInterface<UnreachableCase> {};

}  // namespace

TEST_P(ProxyUnreachableSimTest, RetriedLikeARefusedConnect) {
    const UnreachableCase& c = GetParam();
    constexpr int kRefusals = 2;
    TConnDevice::Timing.ConnectSliceMs = 300;
    if (c.protocol == Protocol::Socks4) {
        script = std::make_unique<ScriptProxy>(Socks4Script(kRefusals));
        WriteProxy(4 | 2, Local(script->Port()));
    } else if (c.protocol == Protocol::Socks5) {
        script = std::make_unique<ScriptProxy>([status = c.answer](ScriptProxy::Conn& conn, int index) {
            if (conn.Read(4) != Bytes({5, 2, 0, 2})) return;
            conn.Write(Bytes({5, 0}));
            const std::string head = conn.Read(5);
            if (head.size() != 5) return;
            const std::string rest = conn.Read(static_cast<uint8_t>(head[4]) + 2);
            if (index < kRefusals) {
                conn.Write(Bytes({5, static_cast<uint8_t>(status[0]), 0, 1, 0, 0, 0, 0, 0, 0}));
                return;
            }
            conn.Write(Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 0}));
            const std::string name = rest.substr(0, rest.size() - 2);
            conn.Relay(name, static_cast<uint16_t>((uint8_t(rest[rest.size() - 2]) << 8) | uint8_t(rest.back())));
        });
        WriteProxy(4 | 3, Local(script->Port()));
    } else {
        StartHttpScript([answer = c.answer](const std::string&, int index) {
            return index < kRefusals ? answer : kGranted;
        });
        WriteProxy(4 | 1, Local(script->Port()));
    }
    Open();
    // A SOCKS4 rejection may as well be the proxy's rules, which no retry
    // changes: a connection that was never let through says so once.
    const bool toldOnce = c.protocol == Protocol::Socks4;
    ExpectWorkingTunnel(script->Port(), toldOnce ? 1 : 0);
    if (toldOnce && !boxes.empty()) {
        EXPECT_EQ(boxes[0].caption, QStringLiteral("Connection error..."));
        EXPECT_EQ(boxes[0].text.toStdString(), kSocks4Rejected);
        EXPECT_EQ(boxes[0].icon, BoxIcon::Warning);
    }
    EXPECT_EQ(script->Accepted(), kRefusals + 1);
    // Each refusal was a failed attempt, shown as the connecting line, and
    // the next one waited out its connect slice.
    EXPECT_EQ(reports.Count(ConnState::Disconnected), 0);
    EXPECT_GE(reports.Count(ConnState::Connecting), kRefusals);
    for (const Report& r : reports.list) {
        if (r.state == ConnState::Connecting) {
            EXPECT_TRUE(r.text.startsWith(QStringLiteral("Connection to the device |"))) << r.text.toStdString();
        }
    }
    const std::vector<int64_t> accepted = script->AcceptTimesMs();
    ASSERT_EQ(accepted.size(), size_t(kRefusals + 1));
    // (A loaded machine may see an accept late, never early.)
    EXPECT_GE(accepted.back() - accepted.front(), kRefusals * TConnDevice::Timing.ConnectSliceMs - 100);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ProxyUnreachableSimTest,
    ::testing::Values(
        UnreachableCase{"Http500", Protocol::Http, "HTTP/1.1 500 Unable to connect\r\nConnection: close\r\n\r\n<html/>"},
        UnreachableCase{"Http502", Protocol::Http, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n"},
        UnreachableCase{"Http503", Protocol::Http, "HTTP/1.0 503 Service Unavailable\r\nConnection: close\r\n\r\n"},
        UnreachableCase{"Http504", Protocol::Http, "HTTP/1.1 504 Gateway Timeout\r\nConnection: close\r\n\r\n"},
        UnreachableCase{"Socks5NetworkUnreachable", Protocol::Socks5, std::string(1, '\x03')},
        UnreachableCase{"Socks5HostUnreachable", Protocol::Socks5, std::string(1, '\x04')},
        UnreachableCase{"Socks5ConnectionRefused", Protocol::Socks5, std::string(1, '\x05')},
        UnreachableCase{"Socks4RejectedOrFailed", Protocol::Socks4, ""}),
    [](const ::testing::TestParamInfo<UnreachableCase>& info) { return std::string(info.param.name); });

namespace {

class ProxyRebootSimTest : public ProxySimTest, public ::testing::WithParamInterface<DaemonCase> {};

}  // namespace

// The device reboots behind a real proxy: the session comes back by itself.
TEST_P(ProxyRebootSimTest, SessionComesBackAfterTheDeviceReboots) {
    const DaemonCase& c = GetParam();
    TConnDevice::Timing.FailurePauseMs = 100;
    ASSERT_NO_FATAL_FAILURE(StartDaemon(c.kind));
    WriteProxy(c.mode, Local(daemon->Port()));
    Open();
    ASSERT_NO_FATAL_FAILURE(ExpectWorkingTunnel(daemon->Port()));

    sim.Stop();
    // The proxy now answers that the device is not there; the connection
    // keeps trying, as it would without a proxy.
    ASSERT_TRUE(PumpUntil([&] { return reports.Count(ConnState::Connecting) >= 3 || conn->Finished(); }, 15000))
        << BoxTexts() << DaemonOutput();
    ExpectStillConnecting(1);
    EXPECT_EQ(reports.Count(ConnState::Disconnected), 1) << "one report of the lost connection";

    ASSERT_TRUE(sim.Restart()) << sim.ErrorOutput().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return reports.Count(ConnState::Connected) == 2 || conn->Finished(); }, 15000))
        << BoxTexts() << DaemonOutput();
    ExpectWorkingTunnel(daemon->Port());
    EXPECT_FALSE(conn->Finished());
}

INSTANTIATE_TEST_SUITE_P(
    RealProxies, ProxyRebootSimTest,
    ::testing::Values(DaemonCase{.name = "Tinyproxy", .kind = Kind::Tinyproxy},
                      DaemonCase{.name = "Microsocks", .kind = Kind::Microsocks, .mode = 4 | 3},
                      // danted answers 91 while the device refuses the connect.
                      DaemonCase{.name = "Danted", .kind = Kind::Danted, .mode = 4 | 2}),
    [](const ::testing::TestParamInfo<DaemonCase>& info) { return std::string(info.param.name); });

TEST_F(ProxySimTest, AnnouncedBodyThatNeverComesFailsAfterItsLimit) {
    ProxyTiming.BodyLimitMs = 600;
    StartHttpScript([](const std::string&, int) {
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n0123456789");
    });
    WriteProxy(4 | 1, Local(script->Port()));
    const auto start = std::chrono::steady_clock::now();
    Open();
    ExpectProxyFailure();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(550));
}

TEST_F(ProxySimTest, Socks5RefusalsThatARetryCannotChangeFail) {
    // General failure, not allowed by the rules, command not supported.
    const std::pair<uint8_t, const char*> statuses[] = {{1, kProxyProblem}, {2, kAccessRefused}, {7, kProxyProblem}};
    for (const auto& [status, text] : statuses) {
        script = std::make_unique<ScriptProxy>([status](ScriptProxy::Conn& c, int) {
            if (c.Read(4) != Bytes({5, 2, 0, 2})) return;
            c.Write(Bytes({5, 0}));
            const std::string head = c.Read(5);
            if (head.size() == 5) c.Read(static_cast<uint8_t>(head[4]) + 2);
            c.Write(Bytes({5, status, 0, 1, 0, 0, 0, 0, 0, 0}));
            c.Hold();
        });
        WriteProxy(4 | 3, Local(script->Port()));
        boxes.clear();
        reports.list.clear();
        Open();
        ExpectProxyFailure(text);
        EXPECT_EQ(script->Accepted(), 1) << int(status);
        delete std::exchange(conn, nullptr);
        script.reset();
    }
}

TEST_F(ProxySimTest, SilentProxyGivesTheProxyError) {
    ProxyTiming.AnswerLimitMs = 500;
    script = std::make_unique<ScriptProxy>([](ScriptProxy::Conn& c, int) { c.Hold(); });
    WriteProxy(4 | 1, Local(script->Port()));
    Open();
    ExpectProxyFailure();
}

TEST_F(ProxySimTest, FailureTextsInRussian) {
    RussianUi = true;
    // The detection's box alone.
    WriteProxy(4 | 3, QStringLiteral("127.0.0.1:"));
    Open();
    ASSERT_TRUE(PumpUntil([&] { return conn->Finished() && !boxes.empty(); }, 10000));
    PumpFor(50);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Ошибка подключения"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("На прокси-сервере возникла проблема или адрес указан неверно."));
    EXPECT_EQ(reports.list.back().text, QStringLiteral("На прокси-сервере возникла проблема."));

    // A refused tunnel: the connection's own box, saying what the proxy said.
    const struct {
        std::string answer;  // to a request without credentials; a second 407 to one with
        bool stored;         // the settings hold a login
        const char* text;
    } failures[] = {
        {"HTTP/1.1 403 Forbidden\r\n\r\n", false, "Прокси-сервер отказал в доступе."},
        {kAuthNeeded, false, "Прокси-сервер запрашивает логин: укажите логин и пароль прокси в настройках доступа."},
        {kAuthNeeded, true, "Прокси-сервер отклонил логин: проверьте логин и пароль прокси в настройках доступа."},
        {"HTTP/1.1 400 Bad Request\r\n\r\n", false, "На прокси-сервере возникла проблема."},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.text);
        delete std::exchange(conn, nullptr);
        boxes.clear();
        reports.list.clear();
        StartHttpScript([answer = f.answer](const std::string&, int) { return answer; });
        WriteProxy(4 | 1, Local(script->Port()), f.stored ? "user" : "", f.stored ? "secret" : "");
        Open();
        ASSERT_TRUE(PumpUntil([&] { return conn->Finished() && !boxes.empty(); }, 10000));
        PumpFor(50);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, QStringLiteral("Ошибка подключения..."));
        EXPECT_EQ(boxes[0].text.toStdString(), f.text);
        EXPECT_EQ(reports.list.back().text.toStdString(), f.text);
    }

    // A SOCKS4 rejection: told once, and the connection goes on trying.
    delete std::exchange(conn, nullptr);
    boxes.clear();
    script = std::make_unique<ScriptProxy>(Socks4Script(1000));
    WriteProxy(4 | 2, Local(script->Port()));
    Open();
    ASSERT_TRUE(PumpUntil([&] { return script->Accepted() >= 3 || conn->Finished(); }, 10000));
    PumpFor(50);
    EXPECT_FALSE(conn->Finished());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Ошибка подключения..."));
    EXPECT_EQ(boxes[0].text, QStringLiteral("SOCKS4-прокси отклонил подключение к устройству: устройство может быть "
                                            "выключено или перезагружаться, либо правила прокси не разрешают "
                                            "подключение. Попытки подключения продолжаются."));
    EXPECT_TRUE(reports.list.back().text.startsWith(QStringLiteral("Подключение к устройству |")));
}

TEST_F(ProxySimTest, DestroyedWhileWaitingForTheProxy) {
    script = std::make_unique<ScriptProxy>([](ScriptProxy::Conn& c, int) { c.Hold(); });
    ProxyTiming.AnswerLimitMs = 60000;
    WriteProxy(4 | 1, Local(script->Port()));
    Open();
    ASSERT_TRUE(PumpUntil([&] { return script->Accepted() == 1; }, 5000));
    PumpFor(100);
    const auto start = std::chrono::steady_clock::now();
    delete std::exchange(conn, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_FALSE(reports.list.empty());
    EXPECT_EQ(reports.list.back().state, ConnState::Disconnected);
    PumpFor(50);
    EXPECT_TRUE(boxes.empty()) << "a terminated tunnel is no proxy failure" << BoxTexts();
}

// ---- The system proxy from the environment ----------------------------------

TEST_F(ProxySimTest, EnvironmentOnlyHttpsProxy) {
    StartHttpScript([](const std::string&, int) { return kGranted; });
    SetEnvironment({{"HTTPS_PROXY", "127.0.0.1:" + std::to_string(script->Port())}});
    // An explicit kind with an empty address falls back to the system proxy.
    WriteProxy(4 | 3, QString());
    Open();
    ExpectWorkingTunnel(script->Port());
}

TEST_F(ProxySimTest, EnvironmentSocksAnsweringAsSocks4) {
    // A proxy that speaks SOCKS4 only (danted answers a SOCKS5 greeting even
    // when its rules allow SOCKS4 alone, so it cannot play this).
    script = std::make_unique<ScriptProxy>([](ScriptProxy::Conn& c, int) {
        const std::string first = c.Read(1);
        if (first == Bytes({5})) {
            c.Read(2);
            c.Write(Bytes({0, 91}));  // a SOCKS4 rejection of the unknown version
            return;
        }
        const std::string head = first + c.Read(7);
        c.ReadUntilNul();
        c.Note("socks4");
        c.Write(Bytes({0, 90, 0, 0, 0, 0, 0, 0}));
        uint32_t addr = 0;
        std::memcpy(&addr, head.data() + 4, 4);
        c.Relay(net::FormatIPv4(addr), static_cast<uint16_t>((uint8_t(head[2]) << 8) | uint8_t(head[3])));
    });
    SetEnvironment({{"all_proxy", "socks4://127.0.0.1:" + std::to_string(script->Port())}});
    WriteProxy(4, QString());
    Open();
    ExpectWorkingTunnel(script->Port());
    EXPECT_EQ(script->Accepted(), 2) << "the probe, then the tunnel";
    EXPECT_EQ(script->Notes().size(), 1u);
}

TEST_F(ProxySimTest, EnvironmentNoProxyNamingTheDevice) {
    // The named proxy would not answer; no_proxy makes the connection direct.
    SetEnvironment({{"http_proxy", "http://127.0.0.1:1"}, {"no_proxy", "localhost,127.0.0.1"}});
    WriteProxy(4, QString());
    Open();
    ASSERT_TRUE(PumpUntil([&] { return reports.Last() == ConnState::Connected || conn->Finished(); }, 5000));
    ASSERT_EQ(reports.Last(), ConnState::Connected) << BoxTexts();
    EXPECT_EQ(PeerPort(), sim.Port());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ProxySimTest, EnvironmentProxyThatDoesNotAnswer) {
    // Nothing listens on port 1: the probe fails, the detection shows its
    // box and the thread ends with its own.
    SetEnvironment({{"http_proxy", "http://127.0.0.1:1"}});
    WriteProxy(4, QString());
    Open();
    ExpectProxyFailure(kProxyProblem, true);
}

TEST_F(ProxySimTest, EnvironmentWithoutProxyConnectsStraight) {
    WriteProxy(4, QString());
    Open();
    ASSERT_TRUE(PumpUntil([&] { return reports.Last() == ConnState::Connected; }, 5000));
    EXPECT_EQ(PeerPort(), sim.Port());
}
