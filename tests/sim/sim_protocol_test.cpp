// The simulator as the device of a session: login, polls, their replies and
// the request log.
#include <QJsonArray>
#include <QThread>

#include <random>

#include "devicelink/protocol_constants.h"

#include <cstring>
#include <ctime>

#include "sim_fixture.h"

namespace simtest {
namespace {

// This mask encodes every login block these tests send. The simulator grants access only when it
// decodes with the same mask.
constexpr uint8_t kMask = 0x5A;

class SimSession : public SimTest {
protected:
    // Sends keep-alive, session init and login in one write. No reply is read here, so the access
    // frame and any alias frame stay for the caller.
    void OpenSession(WireClient& c, const std::string& login, const std::string& password) {
        Connect(c);
        ASSERT_TRUE(c.Send(EncodeRequest(kKeepAlive) + EncodeRequest(kSessionInit) +
                           EncodeRequest(kLogin, LoginBlock(login, password, kMask))));
    }
    Reply Ask(WireClient& c, uint32_t cmd, const std::string& body = {}) {
        Reply r;
        EXPECT_TRUE(c.Send(EncodeRequest(cmd, body)));
        EXPECT_TRUE(c.ReadReply(&r));
        EXPECT_TRUE(r.checkOk);
        return r;
    }
};

TEST_F(SimSession, GoodLoginGrantsConfigAccessAndSendsTheAliasText) {
    // The alias file is written before the session opens, so the login already sends this text.
    const QByteArray aliases = "[freq]\r\n102.70=Radio Ostrel\r\n\r\n[common]\r\nregion=77\r\n";
    WriteFile(RootPath("SYS/ALIAS.INI"), aliases);
    WireClient c;
    OpenSession(c, "admin", "ostrel");
    Reply access, alias;
    ASSERT_TRUE(c.ReadReply(&access));
    ASSERT_TRUE(c.ReadReply(&alias));
    EXPECT_TRUE(access.checkOk);
    EXPECT_FALSE(access.bulk);
    EXPECT_EQ(access.total, 16u);
    // The access frame is kind 3 and 16 bytes in total. Its second word -1 means access granted.
    EXPECT_EQ(U32At(access.payload, 0), 3u);
    EXPECT_EQ(int32_t(U32At(access.payload, 4)), -1);
    EXPECT_TRUE(alias.checkOk);
    EXPECT_EQ(U32At(alias.payload, 0), 5u);
    // An alias frame's total is 8 header bytes, 4 kind bytes and the file, so 12 plus the file
    // size.
    EXPECT_EQ(alias.total, 12u + aliases.size());
    EXPECT_EQ(alias.payload.substr(4), aliases.toStdString());

    ASSERT_TRUE(WaitRequests(3));
    const auto req = sim_->Requests();
    ASSERT_EQ(req.size(), 3);
    // These are the three requests of OpenSession in order. Keep-alive and session init have no
    // body and are 24 bytes each. The 88-byte login is the header plus a 64-byte login block.
    const int cmds[] = {99, 6, 4};
    const int lens[] = {24, 24, 88};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(req[i].value("cmd").toInt(), cmds[i]);
        EXPECT_EQ(req[i].value("len").toInt(), lens[i]);
        EXPECT_EQ(req[i].value("check").toString(), "ok");
        // Requests without a path log an empty name.
        EXPECT_EQ(req[i].value("name").toString(), "");
        EXPECT_TRUE(req[i].contains("t"));
        // All three log lines carry the same connection number.
        EXPECT_EQ(req[i].value("conn").toInt(), req[0].value("conn").toInt());
    }
    EXPECT_EQ(req[2].value("login").toString(), "ok");
}

TEST_F(SimSession, WrongLoginIsRefusedAndThePasswordNeverLogged) {
    struct Case {
        std::string login, password;
    };
    const Case cases[] = {{"admin", "s3cret-guess"}, {"root", "ostrel"}, {"", ""}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.login + "/" + k.password);
        WireClient c;
        OpenSession(c, k.login, k.password);
        Reply access;
        ASSERT_TRUE(c.ReadReply(&access));
        EXPECT_EQ(U32At(access.payload, 0), 3u);
        EXPECT_EQ(access.total, 16u);
        // Any value other than -1 means refused.
        EXPECT_NE(int32_t(U32At(access.payload, 4)), -1);
        // No alias text follows a refused login: the next reply is the status.
        const Reply next = Ask(c, kPollStatus);
        EXPECT_EQ(next.total, 728u);
    }
    QFile f(sim_->LogPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The raw log file is searched, not only the parsed events, so the password cannot appear in
    // any field.
    const QByteArray log = f.readAll();
    EXPECT_FALSE(log.contains("s3cret-guess"));
    int refused = 0;
    for (const QJsonObject& o : Events("login")) refused += o.value("result").toString() == "refused";
    EXPECT_EQ(refused, 3);
}

TEST_F(SimSession, LoginAndPasswordOfTheCommandLineAreTheAccount) {
    sim_.reset();
    SimProcess::Options o;
    o.login = "operator";
    // A percent sign and a space in the password reach the simulator unchanged.
    o.password = "p%d w";
    StartSim(o);
    WireClient c;
    OpenSession(c, "operator", "p%d w");
    Reply access;
    ASSERT_TRUE(c.ReadReply(&access));
    EXPECT_EQ(int32_t(U32At(access.payload, 4)), -1);
}

TEST_F(SimSession, ConfigAndStatusRepliesCarryTheDeviceTree) {
    WriteFile(RootPath("ARC/2/CONFIG.INI"),
              "[channel]\r\nmode=recorder\r\nname=Ch $chan \xD0\xAE\r\n[encoder]\r\ncompr=aac\r\n"
              "bitrate=96\r\nsamplerate=44100\r\n[tuner]\r\nfreq=102.70\r\n[detector]\r\nrssi_value=33\r\n"
              "snr_value=22\r\npilot_value=11\r\naudio_value=44\r\n[archive]\r\nstorage_time=45\r\n");
    WriteFile(RootPath("ARC/3/CONFIG.INI"), "[channel]\r\nmode=disabled\r\n[encoder]\r\nbitrate=112\r\n");
    // sim/channels.ini gives per-channel settings outside ARC: ch4 takes the line input and ch5
    // mode 0.
    WriteFile(RootPath("sim/channels.ini"), "[ch4]\r\ninput=line\r\n[ch5]\r\nmode=0\r\n");
    // These Control lines pin values that would otherwise move between polls, so exact bytes can
    // be checked.
    ASSERT_TRUE(sim_->Control("set ch 2 rssi 77"));
    ASSERT_TRUE(sim_->Control("set ch 2 snr 66"));
    ASSERT_TRUE(sim_->Control("set ch 2 pilot 21"));
    ASSERT_TRUE(sim_->Control("set ch 2 stereo 1"));
    ASSERT_TRUE(sim_->Control("set ch 2 level_a 55"));
    ASSERT_TRUE(sim_->Control("set ch 2 level_b 56"));
    ASSERT_TRUE(sim_->Control("set ch 2 rds_ps EIGHTCHR"));
    ASSERT_TRUE(sim_->Control("set ch 2 rds_rt Text with spaces"));
    ASSERT_TRUE(sim_->Control("set device temperature 61"));
    ASSERT_TRUE(sim_->Control("set device load 9950"));

    WireClient c;
    Connect(c);
    const Reply cfg = Ask(c, kPollConfig);
    ASSERT_TRUE(cfg.bulk);
    ASSERT_EQ(cfg.total, 1336u);
    const std::string& p = cfg.payload;
    // With forty clients connected this word reads 40, so it counts the open connections.
    EXPECT_EQ(U32At(p, 0), 1u);  // this connection
    EXPECT_EQ(U32At(p, 4), 61u);
    EXPECT_EQ(U32At(p, 8), 9950u);
    // From 0x0C, one input byte per channel. Index 1 is ARC/2's tuner, index 3 is ch4's line input
    // and index 4 is ch5, which mode 0 leaves unused.
    EXPECT_EQ(p[0x0C + 1], 1);  // tuner
    EXPECT_EQ(p[0x0C + 3], 2);  // line input
    EXPECT_EQ(p[0x0C + 4], 0);  // unused
    EXPECT_EQ(p[0x14 + 2], 3);  // switched off
    EXPECT_NE(p[0x14 + 1], 3);
    EXPECT_STREQ(p.data() + 0x1C + 64, "Ch $chan \xD0\xAE");
    EXPECT_STREQ(p.data() + 0x1C, "$alias{$modtype{{$freq}{ch.$chan}}}");  // default template
    const uint32_t clock = U32At(p, 0x21C);
    EXPECT_LE(std::abs(int64_t(clock) - int64_t(std::time(nullptr))), 5);
    // Frequencies are 2-byte entries, low byte first, so ARC/2 (index 1) sits at 0x222 and 0x223.
    // 102.70 becomes 10270.
    EXPECT_EQ(uint8_t(p[0x220 + 2]) | uint8_t(p[0x221 + 2]) << 8, 10270);
    EXPECT_EQ(p[0x230 + 1], 2);   // aac
    // The bitrate byte holds kbit/s for aac but an index for mp3, as ARC/3's 112 shows.
    EXPECT_EQ(p[0x238 + 1], 96);  // kbit/s for aac
    EXPECT_EQ(p[0x238 + 2], 10);  // mp3 112 kbit/s: index 10
    EXPECT_EQ(p[0x240 + 1], 6);   // 44100
    EXPECT_EQ(p[0x240 + 0], 7);   // default 48000
    EXPECT_EQ(p[0x248 + 1], 33);
    EXPECT_EQ(p[0x250 + 1], 22);
    EXPECT_EQ(p[0x258 + 1], 11);
    EXPECT_EQ(p[0x260 + 1], 44);
    EXPECT_EQ(p[0x288 + 1], 77);
    EXPECT_EQ(p[0x290 + 1], 66);
    // The top bit is set by stereo 1, and the low bits hold the pilot value 21.
    EXPECT_EQ(uint8_t(p[0x298 + 1]), 0x80 | 21);
    EXPECT_EQ(p[0x2A0 + 1], 56);  // upper bar = B
    EXPECT_EQ(p[0x2A8 + 1], 55);
    EXPECT_EQ(p.substr(0x2B0 + 12, 8), "EIGHTCHR");
    // ARC/2's storage_time of 45 follows the eight bytes of the PS text.
    EXPECT_EQ(U32At(p, 0x2B0 + 12 + 8), 45u);
    EXPECT_STREQ(p.data() + 0x310 + 68, "Text with spaces");

    const Reply st = Ask(c, kPollStatus);
    ASSERT_TRUE(st.bulk);
    ASSERT_EQ(st.total, 728u);
    const std::string& s = st.payload;
    // The status reply carries the same values at its own offsets. Its first word is not checked.
    EXPECT_EQ(U32At(s, 4), 61u);
    EXPECT_EQ(U32At(s, 8), 9950u);
    EXPECT_LE(std::abs(int64_t(U32At(s, 0x0C)) - int64_t(std::time(nullptr))), 5);
    EXPECT_EQ(s[0x10 + 2], 3);
    EXPECT_EQ(uint8_t(s[0x18 + 2]) | uint8_t(s[0x19 + 2]) << 8, 10270);
    EXPECT_EQ(s[0x28 + 1], 77);
    EXPECT_EQ(s[0x30 + 1], 66);
    EXPECT_EQ(uint8_t(s[0x38 + 1]), 0x80 | 21);
    EXPECT_EQ(s[0x40 + 1], 56);
    EXPECT_EQ(s[0x48 + 1], 55);
    EXPECT_EQ(s.substr(0x50 + 12, 8), "EIGHTCHR");
    EXPECT_EQ(U32At(s, 0x50 + 12 + 8), 45u);
    EXPECT_STREQ(s.data() + 0x50 + 96 + 68, "Text with spaces");

    // Released values move again; an unknown key or channel is refused.
    EXPECT_TRUE(sim_->Control("set ch 2 rssi auto"));
    EXPECT_FALSE(sim_->Control("set ch 9 rssi 5"));
    // The failed control answer starts with ERR and echoes the command.
    EXPECT_TRUE(sim_->LastAnswer().startsWith("ERR set ch 9 rssi 5"));
    EXPECT_FALSE(sim_->Control("set ch 1 colour blue"));
    EXPECT_FALSE(sim_->Control("frobnicate"));
}

TEST_F(SimSession, LevelsDipBelowTheirThresholdsNowAndThen) {
    // Each channel dips below its thresholds for 4 s of every 40 s, staggered
    // by 7 s per channel from the start: right after the start channel 1 is
    // in its dip and channel 2 is not.
    WireClient c;
    Connect(c);
    const Reply first = Ask(c, kPollStatus);
    const std::string& s = first.payload;
    // The rssi row starts at 0x28, one byte per channel: 0x28 is channel 1 and 0x28 + 1 is channel
    // 2. The other rows follow every 8 bytes.
    EXPECT_LT(uint8_t(s[0x28]), 20);  // rssi below the default threshold 20
    EXPECT_LT(uint8_t(s[0x30]), 20);
    // A clear top bit in the pilot byte means the pilot is lost.
    EXPECT_EQ(uint8_t(s[0x38]) & 0x80, 0);  // pilot lost
    EXPECT_LT(uint8_t(s[0x48]), 30);
    EXPECT_GT(uint8_t(s[0x28 + 1]), 20);
    EXPECT_GT(uint8_t(s[0x30 + 1]), 20);
    EXPECT_NE(uint8_t(s[0x38 + 1]) & 0x80, 0);
    EXPECT_GT(uint8_t(s[0x48 + 1]), 30);
    // `alarm` holds a channel in its dip.
    ASSERT_TRUE(sim_->Control("set ch 2 alarm 1"));
    const Reply second = Ask(c, kPollStatus);
    // With alarm 1, channel 2's rssi stays below 20 even outside its scheduled dip.
    EXPECT_LT(uint8_t(second.payload[0x28 + 1]), 20);
    // Unpinned values move between polls.
    bool moved = false;
    for (int i = 0; i < 10 && !moved; ++i)
        moved = Ask(c, kPollStatus).payload.substr(0x28 + 2, 40 - 2) != second.payload.substr(0x28 + 2, 40 - 2);
    EXPECT_TRUE(moved);
}

TEST_F(SimSession, DiskUsageAndArchiveDepths) {
    WireClient c;
    Connect(c);
    const Reply disk = Ask(c, kPollDisk);
    EXPECT_FALSE(disk.bulk);
    // The disk reply is kind 2 and carries plain text rather than a bulk frame.
    EXPECT_EQ(U32At(disk.payload, 0), 2u);
    EXPECT_GT(disk.total, 12u);
    const std::string text = disk.payload.substr(4);
    const size_t at = text.find("/dev/sd");
    ASSERT_NE(at, std::string::npos);
    long long total = 0, used = 0, avail = 0;
    int pct = 0;
    // Reads the four numbers after the device name: total, used, available and percent.
    ASSERT_EQ(std::sscanf(text.c_str() + text.find(' ', at), "%lld %lld %lld %d", &total, &used, &avail, &pct), 4);
    EXPECT_EQ(total, used + avail);
    EXPECT_GT(pct, 0);
    EXPECT_LE(pct, 100);

    WriteFile(RootPath("ARC/5/CONFIG.INI"), "[archive]\r\nstorage_time=12\r\n");
    Reply d = Ask(c, kArchiveDepth);
    // 44 bytes are 8 header bytes, 4 kind bytes and eight 4-byte depths.
    ASSERT_EQ(d.total, 44u);
    EXPECT_EQ(U32At(d.payload, 0), 11u);
    // ARC/5 is entry index 4, at payload offset 4 + 4 * 4 = 20.
    EXPECT_EQ(U32At(d.payload, 4 + 4 * 4), 12u);
    // Entry 0, with no storage_time in the tree, reads 90.
    EXPECT_EQ(U32At(d.payload, 4), 90u);

    // Builds the two 32-bit words in host byte order: channel index, then days.
    auto setDepth = [](int32_t ch, int32_t days) {
        std::string b(8, '\0');
        std::memcpy(b.data(), &ch, 4);
        std::memcpy(b.data() + 4, &days, 4);
        return b;
    };
    // The reply to a setting already shows the new value at entry 2.
    d = Ask(c, kArchiveDepth, setDepth(2, 30));
    EXPECT_EQ(U32At(d.payload, 4 + 2 * 4), 30u);
    d = Ask(c, kArchiveDepth);  // kept
    EXPECT_EQ(U32At(d.payload, 4 + 2 * 4), 30u);
    // Channel 8 is past entries 0 to 7, so no entry takes the 5.
    d = Ask(c, kArchiveDepth, setDepth(8, 5));  // no such channel: unchanged, logged
    for (int i = 0; i < 8; ++i) EXPECT_NE(U32At(d.payload, 4 + 4 * i), 5u);
    // Negative days are refused, and entry 1 keeps 90.
    d = Ask(c, kArchiveDepth, setDepth(1, -3));
    EXPECT_EQ(U32At(d.payload, 8), 90u);
    ASSERT_TRUE(WaitRequests(6));
    const auto req = sim_->Requests();
    // req[2] is the first setting request: the 24-byte header plus 8 body bytes makes 32.
    EXPECT_EQ(req[2].value("len").toInt(), 32);
    EXPECT_EQ(req[2].value("channel").toInt(), 2);
    EXPECT_EQ(req[2].value("depth").toInt(), 30);
    // Requests 4 and 5 are the two refused settings, and each logs an error.
    EXPECT_TRUE(req[4].contains("error"));
    EXPECT_TRUE(req[5].contains("error"));
}

TEST_F(SimSession, SetTimeIsLoggedAndSetsTheClock) {
    WireClient c;
    Connect(c);
    // The 84-byte body has source, period and clock as 32-bit words, then an 8-byte zone at offset
    // 12 and a 64-byte server field at offset 20.
    std::string b(84, '\0');
    const int32_t source = 0, period = 120;
    const uint32_t clock = 1614834367;  // 2021-03-04 05:06:07 UTC
    std::memcpy(b.data(), &source, 4);
    std::memcpy(b.data() + 4, &period, 4);
    std::memcpy(b.data() + 8, &clock, 4);
    std::memcpy(b.data() + 12, "GMT-3", 5);
    std::memcpy(b.data() + 20, "ntp:pool.example", 16);
    ASSERT_TRUE(c.Send(EncodeRequest(kSetTime, b)));
    const Reply st = Ask(c, kPollStatus);
    // The status clock word at 0x0C is within 3 s of the value sent.
    EXPECT_LE(std::abs(int64_t(U32At(st.payload, 0x0C)) - int64_t(clock)), 3);
    const auto ev = Events("settime");
    ASSERT_EQ(ev.size(), 1);
    EXPECT_EQ(ev[0].value("period").toInt(), 120);
    EXPECT_EQ(ev[0].value("tz").toString(), "GMT-3");
    EXPECT_EQ(ev[0].value("server").toString(), "ntp:pool.example");
    // The clock is read back from the JSON as a double and compared as a whole number.
    EXPECT_EQ(qint64(ev[0].value("clock").toDouble()), qint64(clock));
}

TEST_F(SimSession, RebootIsLoggedDropsEveryConnectionAndRefusesNewOnesForAWhile) {
    SimProcess::Options o;
    o.extraArgs = {"--reboot-ms", "1500"};
    // StartSim replaces the simulator started by SetUp with one whose down time is 1500 ms.
    StartSim(o);
    WireClient a, b;
    Connect(a);
    Connect(b);
    std::string body = NameField("reboot", '\x13');
    ASSERT_TRUE(a.Send(EncodeRequest(kRunCommand, body)));
    // The connection that asked for the reboot is closed first.
    EXPECT_TRUE(a.WaitClosed(2000));
    // While it restarts, a new connection is closed at once.
    WireClient early;
    // During the down time a new connection is accepted and closed at once.
    Connect(early);
    EXPECT_TRUE(early.WaitClosed(1000));
    EXPECT_TRUE(b.WaitClosed(2000));
    ASSERT_EQ(Events("reboot").size(), 1);
    EXPECT_EQ(Events("reboot")[0].value("down_ms").toInt(), 1500);
    const auto req = sim_->Requests();
    ASSERT_FALSE(req.isEmpty());
    EXPECT_EQ(req.back().value("name").toString(), "reboot");
    // Waits for a close event with reason rebooting in the log.
    EXPECT_TRUE(sim_->WaitForLog(
        [](const QList<QJsonObject>& log) {
            for (const QJsonObject& e : log)
                if (e.value("event").toString() == "close" && e.value("reason").toString() == "rebooting") return true;
            return false;
        },
        2000));
    // Then it is back.
    bool back = false;
    // Tries up to 50 times, 100 ms apart, about 5 s in all, until a fresh connection gets a full
    // status reply.
    for (int i = 0; i < 50 && !back; ++i) {
        QThread::msleep(100);
        WireClient again;
        Connect(again);
        Reply r;
        back = again.Send(EncodeRequest(kPollStatus)) && again.ReadReply(&r, 500) && r.total == 728u;
    }
    EXPECT_TRUE(back);
}

TEST_F(SimSession, OtherCommandWordsDoNotReboot) {
    WireClient a;
    Connect(a);
    // No reply is read for this command word. The following status poll on the same connection
    // must still be answered.
    ASSERT_TRUE(a.Send(EncodeRequest(kRunCommand, NameField("format"))));
    EXPECT_EQ(Ask(a, kPollStatus).total, 728u) << "the connection stays";
    EXPECT_TRUE(Events("reboot").isEmpty());
    ASSERT_TRUE(WaitRequests(2));
    // Request 0, the command, logs the unknown word as its error.
    EXPECT_EQ(sim_->Requests()[0].value("error").toString(), "unknown command word");
}

TEST_F(SimSession, SetTimeFromTheTimeServerLogsTheWholeServerField) {
    WireClient c;
    Connect(c);
    // The clock is moved far from the host's time, so taking the time from the host is visible
    // afterwards.
    ASSERT_TRUE(sim_->Control("set device clock 1000000000"));
    std::string b(84, '\0');
    const int32_t source = 1, period = 1440;
    const uint32_t pcClock = 1614834367;
    std::memcpy(b.data(), &source, 4);
    std::memcpy(b.data() + 4, &period, 4);
    std::memcpy(b.data() + 8, &pcClock, 4);
    std::memcpy(b.data() + 12, "GMT+3\0zz", 8);  // bytes after the zero do not count
    const std::string server(64, 'n');  // fills the field, no zero
    std::memcpy(b.data() + 20, server.data(), 64);
    ASSERT_TRUE(c.Send(EncodeRequest(kSetTime, b)));
    const Reply st = Ask(c, kPollStatus);
    // The time server's time is the host's: the clock moved off 2001.
    EXPECT_LE(std::abs(int64_t(U32At(st.payload, 0x0C)) - int64_t(std::time(nullptr))), 3);
    const auto ev = Events("settime");
    ASSERT_EQ(ev.size(), 1);
    EXPECT_EQ(ev[0].value("source").toInt(), 1);
    EXPECT_EQ(ev[0].value("period").toInt(), 1440);
    EXPECT_EQ(ev[0].value("tz").toString(), "GMT+3");
    EXPECT_EQ(ev[0].value("server").toString().toStdString(), server);
    // No NUL ends the server field, so all 64 bytes are logged and counted.
    EXPECT_EQ(ev[0].value("server_bytes").toInt(), 64);
}

TEST_F(SimSession, RejectedRequestsAreLoggedAndTheConnectionGoesOn) {
    WireClient c;
    Connect(c);
    std::string badCheck = EncodeRequest(kPollStatus);
    badCheck[21] = char(badCheck[21] ^ 0x01);
    std::string badSig = EncodeRequest(kPollStatus);
    badSig[0] = 'X';
    // One write mixes leading junk, a bad check and a bad signature between good requests. Only
    // the three good ones are answered, in order.
    ASSERT_TRUE(c.Send("junk before anything" + EncodeRequest(kPollDisk) + badCheck + EncodeRequest(kPollStatus) +
                       badSig + EncodeRequest(kArchiveDepth)));
    Reply r;
    ASSERT_TRUE(c.ReadReply(&r));
    EXPECT_EQ(U32At(r.payload, 0), 2u);
    ASSERT_TRUE(c.ReadReply(&r));
    EXPECT_EQ(r.total, 728u);
    ASSERT_TRUE(c.ReadReply(&r));
    EXPECT_EQ(U32At(r.payload, 0), 11u);
    EXPECT_EQ(c.ReadFor(200), "");  // nothing answers the rejected ones
    ASSERT_TRUE(WaitRequests(6));
    const auto req = sim_->Requests();
    ASSERT_EQ(req.size(), 6);
    // Six log lines. The leading junk and the corrupted signature each log once as badsig, and the
    // bad check logs as bad.
    const char* checks[] = {"badsig", "ok", "bad", "ok", "badsig", "ok"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(req[i].value("check").toString(), checks[i]) << i;
    // Even with the bad check, the command 2 and length 24 are still read from its header.
    EXPECT_EQ(req[2].value("cmd").toInt(), 2);
    EXPECT_EQ(req[2].value("len").toInt(), 24);
}

TEST_F(SimSession, ReplyKeysIncludeRowZeroAndTheTopOfTheTable) {
    WireClient c;
    Connect(c);
    std::string batch;
    // 30 polls in one batch give enough key draws to reach the rare low and high regions.
    for (int i = 0; i < 30; ++i) batch += EncodeRequest(kPollStatus);
    ASSERT_TRUE(c.Send(batch));
    int low = 0, high = 0;
    for (int i = 0; i < 30; ++i) {
        Reply r;
        ASSERT_TRUE(c.ReadReply(&r));
        ASSERT_TRUE(r.checkOk) << r.key;
        ASSERT_EQ(r.total, 728u);
        // The payload decodes sensibly whatever the key: the states of all
        // eight channels are running.
        for (int k = 0; k < 8; ++k) EXPECT_EQ(r.payload[0x10 + k], 1);
        low += r.key < 8;
        high += r.key > 65500;
    }
    EXPECT_GE(low, 3);
    EXPECT_GE(high, 3);
}

TEST_F(SimSession, ManyConnectionsAtOnce) {
    constexpr int kCount = 40;
    std::vector<std::unique_ptr<WireClient>> clients;
    for (int i = 0; i < kCount; ++i) {
        clients.push_back(std::make_unique<WireClient>());
        ASSERT_TRUE(clients.back()->Connect(sim_->Port()));
    }
    // All 40 accepts are awaited first, so every config reply counts 40 connections.
    ASSERT_TRUE(sim_->WaitForLog(
        [&](const QList<QJsonObject>& log) {
            int n = 0;
            for (const QJsonObject& o : log) n += o.value("event").toString() == "accept";
            return n >= kCount;
        },
        3000));
    for (auto& c : clients) ASSERT_TRUE(c->Send(EncodeRequest(kPollConfig)));
    for (auto& c : clients) {
        Reply r;
        ASSERT_TRUE(c->ReadReply(&r));
        EXPECT_EQ(r.total, 1336u);
        EXPECT_EQ(U32At(r.payload, 0), uint32_t(kCount));
    }
}

}  // namespace
}  // namespace simtest

namespace simtest {
namespace {

TEST_F(SimSession, RandomInputNeverBringsItDown) {
    // The fixed seed makes every run send the same bytes.
    std::mt19937 rng(7);
    auto junk = [&](size_t n) {
        std::string s(n, '\0');
        for (char& ch : s) ch = char(rng());
        return s;
    };
    // The first 16 bytes of the packet signature, so some inputs get past the signature stage and
    // reach header checks.
    const std::string sig(reinterpret_cast<const char*>(ostrel::protocol::PacketSignature.data()), 16);
    for (int round = 0; round < 30; ++round) {
        WireClient c;
        Connect(c);
        std::string input;
        for (int k = 0; k < 20; ++k) {
            // Each of the 20 pieces is raw junk, signature plus junk, a framed random command, a
            // GetFile, a ListDir with a random name field, or a PutFile.
            switch (rng() % 6) {
                case 0: input += junk(rng() % 300); break;
                case 1: input += sig + junk(8 + rng() % 40); break;  // signature, random header
                case 2: input += EncodeRequest(rng() % 120, junk(rng() % 400)); break;
                case 3: input += EncodeRequest(kGetFile, NameField("~/" + junk(20))); break;
                case 4: input += EncodeRequest(kListDir, junk(256)); break;
                default: input += EncodeRequest(kPutFile, NameField("~/fuzz/f" + std::to_string(k)) + junk(50)); break;
            }
        }
        // Every fifth round, HTTP-like text replaces the whole input.
        if (round % 5 == 0) input = "GET " + junk(200) + "\r\n\r\n" + junk(100);
        // The result is ignored, because the simulator may already have closed the connection.
        c.Send(input);
        c.ReadFor(20);
    }
    // After all 30 rounds, a fresh connection must still get a proper status reply from the same
    // process.
    WireClient ok;
    Connect(ok);
    Reply r;
    ASSERT_TRUE(ok.Send(EncodeRequest(kPollStatus)));
    ASSERT_TRUE(ok.ReadReply(&r));
    EXPECT_TRUE(r.checkOk);
    EXPECT_EQ(r.total, 728u);
    EXPECT_TRUE(sim_->Running());
}

}  // namespace
}  // namespace simtest
