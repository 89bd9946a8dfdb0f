// Archive listings and file transfers of the simulator, and its refusal of
// paths that leave the device tree.
#include <QFileInfo>
#include <QTemporaryDir>

#include <filesystem>
#include <vector>

#include "sim_fixture.h"

namespace simtest {
namespace {

// Fixture for the file commands. Its Ask sends one request with a body and returns the first reply
// frame. Any raw file bytes that follow a GetFile reply are left on the connection for the caller
// to read.
class SimFiles : public SimTest {
protected:
    // The expectations are not fatal, so a failed send or read still returns a default Reply and
    // the test goes on. The reply's check must also pass.
    Reply Ask(WireClient& c, uint32_t cmd, const std::string& body) {
        Reply r;
        EXPECT_TRUE(c.Send(EncodeRequest(cmd, body)));
        EXPECT_TRUE(c.ReadReply(&r));
        EXPECT_TRUE(r.checkOk);
        return r;
    }
    // Requested path echoed in a listing, and its lines.
    static std::string EchoedPath(const Reply& r) { return std::string(r.payload.c_str() + 4); }
    // A listing payload is a four-byte kind, then a path field from offset 4 up to offset 260 (256
    // bytes), then the lines. A payload of 260 bytes or fewer therefore has no lines and gives an
    // empty string.
    static std::string Lines(const Reply& r) { return r.payload.size() > 260 ? r.payload.substr(260) : ""; }
};

TEST_F(SimFiles, ListingEchoesThePathAndListsOneLevel) {
    // Files sit at several depths. Listing REC/3 must show 2024 as one folder entry and must not
    // reach 2024/05/deep.mp3 or the files below 2024.
    WriteFile(RootPath("REC/3/2024/10.mp3"), QByteArray(1234, 'a'));
    WriteFile(RootPath("REC/3/2024/notes.txt"), "hi");
    WriteFile(RootPath("REC/3/2024/05/deep.mp3"), "x");
    WriteFile(RootPath("REC/3/ARCLIST.XML"), "<a/>");
    // A non-ASCII name must come back in the listing byte for byte.
    WriteFile(RootPath("REC/3/Новая запись.ogg"), "ogg");
    WireClient c;
    Connect(c);

    // The body is only the name field. The reply is the listing frame, with no raw bytes after it.
    Reply r = Ask(c, kListDir, NameField("~/REC/3"));
    EXPECT_TRUE(r.bulk);
    // Kind word 4 opens a listing. The total counts the 8 header bytes plus the payload.
    EXPECT_EQ(U32At(r.payload, 0), 4u);
    EXPECT_EQ(r.total, r.payload.size() + 8);
    EXPECT_EQ(EchoedPath(r), "~/REC/3");
    // Each line is a type letter, a size and a name. Folders show size 0. Entries come in byte
    // order, so 2024 comes before ARCLIST.XML, which comes before the UTF-8 name.
    EXPECT_EQ(Lines(r), "d 0 2024\nf 4 ARCLIST.XML\nf 3 Новая запись.ogg\n");

    r = Ask(c, kListDir, NameField("~/REC/3/2024"));
    EXPECT_EQ(EchoedPath(r), "~/REC/3/2024");
    // Sizes are file byte counts: 1234 for the 1234-byte recording and 2 for notes.txt. The
    // subfolder 05 is listed without its contents.
    EXPECT_EQ(Lines(r), "d 0 05\nf 1234 10.mp3\nf 2 notes.txt\n");

    // A missing folder and a file give an empty listing that still echoes the path.
    for (const char* path : {"~/REC/3/1999", "~/REC/3/2024/10.mp3", "~/REC/9"}) {
        // A missing year, a path naming a file and a missing channel folder all echo the requested
        // path and have no lines.
        r = Ask(c, kListDir, NameField(path));
        EXPECT_EQ(EchoedPath(r), path);
        EXPECT_EQ(Lines(r), "");
    }
    // Request log lines arrive separately from the replies, so the test waits until all five
    // listings are logged before indexing them.
    ASSERT_TRUE(WaitRequests(5));
    // Index 1 is the second listing. Its logged length 280 is the 24-byte header plus the 256-byte
    // name field.
    EXPECT_EQ(sim_->Requests()[1].value("name").toString(), "~/REC/3/2024");
    EXPECT_EQ(sim_->Requests()[1].value("len").toInt(), 280);
}

TEST_F(SimFiles, ListingGivesFoldersFirstWhenSwitched) {
    WriteFile(RootPath("REC/2/b.mp3"), "1");
    WriteFile(RootPath("REC/2/Zeta/x.mp3"), "1");
    WriteFile(RootPath("REC/2/2024/x.mp3"), "1");
    WriteFile(RootPath("REC/2/A.txt"), "12");
    WriteFile(RootPath("REC/2/with space/x.mp3"), "1");
    WireClient c;
    Connect(c);
    // Byte order ignores the entry type and puts upper case before lower case. So Zeta falls
    // between A.txt and b.mp3, and with space comes last.
    const std::string byName = "d 0 2024\nf 2 A.txt\nd 0 Zeta\nf 1 b.mp3\nd 0 with space\n";
    EXPECT_EQ(Lines(Ask(c, kListDir, NameField("~/REC/2"))), byName);
    // With the switch on, all folders come first and then all files, each group keeping the same
    // byte order.
    ASSERT_TRUE(sim_->Control("fault listdir-dirs-first on"));
    EXPECT_EQ(Lines(Ask(c, kListDir, NameField("~/REC/2"))),
              "d 0 2024\nd 0 Zeta\nd 0 with space\nf 2 A.txt\nf 1 b.mp3\n");
    ASSERT_TRUE(sim_->Control("fault listdir-dirs-first off"));
    EXPECT_EQ(Lines(Ask(c, kListDir, NameField("~/REC/2"))), byName);
    // An unrecognised value such as sideways makes Control return false.
    EXPECT_FALSE(sim_->Control("fault listdir-dirs-first sideways"));
}

TEST_F(SimFiles, ListingStaysBelowTheListersLimit) {
    // Each line such as f 0 a-rather-long-recording-name-00000.mp3 is 43 bytes. 2000 of them make
    // 86000 bytes, well over the limit checked below.
    for (int i = 0; i < 2000; ++i)
        WriteFile(RootPath(QString("REC/1/big/a-rather-long-recording-name-%1.mp3").arg(i, 5, 10, QChar('0'))), "");
    WireClient c;
    Connect(c);
    const Reply r = Ask(c, kListDir, NameField("~/REC/1/big"));
    // The whole reply, header included, stays below 65536 bytes, so the listing has been
    // shortened.
    EXPECT_LT(r.total, 65536u);
    // Shortening drops whole lines: the last byte is a newline, not part of a name.
    EXPECT_EQ(Lines(r).back(), '\n');  // whole lines only
}

TEST_F(SimFiles, GetFileSendsTheRawBytesAfterTheReply) {
    QByteArray bytes;
    // char(i * 7) runs through every byte value, NUL included, because 7 and 256 share no factor.
    // Any change to the raw stream would therefore show.
    for (int i = 0; i < 70000; ++i) bytes.append(char(i * 7));
    WriteFile(RootPath("REC/1/x/rec.mp3"), bytes);
    WriteFile(RootPath("ARC/1/CONFIG.INI"), "");
    WireClient c;
    Connect(c);
    // Four requests go out in one write. The replies must come back in order, and each GetFile
    // reply is followed by its raw bytes before the next frame starts.
    ASSERT_TRUE(c.Send(EncodeRequest(kGetFile, NameField("~/REC/1/x/rec.mp3")) +
                       EncodeRequest(kGetFile, NameField("~/ARC/1/CONFIG.INI")) +
                       EncodeRequest(kGetFile, NameField("~/nothing/here.ini")) +
                       EncodeRequest(kPollDisk)));
    Reply r;
    ASSERT_TRUE(c.ReadReply(&r));
    // A GetFile reply is 16 bytes: the 8-byte header, kind word 7 and the file size. It is not
    // marked bulk.
    ASSERT_EQ(r.total, 16u);
    EXPECT_FALSE(r.bulk);
    EXPECT_EQ(U32At(r.payload, 0), 7u);
    ASSERT_EQ(U32At(r.payload, 4), 70000u);
    std::string raw;
    // The 70000 bytes follow the frame as they were written, with no header of their own.
    ASSERT_TRUE(c.ReadExact(70000, &raw));
    EXPECT_EQ(raw, bytes.toStdString());
    // Empty and missing files: size 0 and nothing follows but the next reply.
    for (int i = 0; i < 2; ++i) {
        // The empty CONFIG.INI and the missing file both give size 0. No raw bytes follow, so the
        // next read is already a frame.
        ASSERT_TRUE(c.ReadReply(&r));
        EXPECT_EQ(U32At(r.payload, 0), 7u);
        EXPECT_EQ(U32At(r.payload, 4), 0u);
    }
    // Kind 2 is the disk poll's answer, so nothing was left between the earlier frames.
    ASSERT_TRUE(c.ReadReply(&r));
    EXPECT_EQ(U32At(r.payload, 0), 2u);
}

// The file switches: an ignored path gets no reply at all while the others
// are answered, and a paced file still arrives whole after its reply.
TEST_F(SimFiles, IgnoredPathAndPacedFile) {
    const QByteArray bytes(30000, 'p');
    WriteFile(RootPath("REC/2/slow.mp3"), bytes);
    WriteFile(RootPath("SYS/NET.INI"), "net");
    WireClient c;
    Connect(c);
    // ignore-get takes a device path. Requests for that path then get no reply at all.
    ASSERT_TRUE(sim_->Control("fault ignore-get ~/SYS/NET.INI"));
    // file-rate paces the raw file bytes. At 100000 the 30000 bytes must still arrive within the
    // 5000 ms read limit given below.
    ASSERT_TRUE(sim_->Control("fault file-rate 100000"));
    ASSERT_TRUE(c.Send(EncodeRequest(kGetFile, NameField("~/SYS/NET.INI")) +
                       EncodeRequest(kGetFile, NameField("~/REC/2/slow.mp3"))));
    Reply r;
    ASSERT_TRUE(c.ReadReply(&r));
    // The NET.INI request was swallowed, so the first frame read is the one for slow.mp3.
    EXPECT_EQ(U32At(r.payload, 4), 30000u);  // the first request got nothing
    std::string raw;
    ASSERT_TRUE(c.ReadExact(30000, &raw, 5000));
    EXPECT_EQ(raw, bytes.toStdString());
    // Both requests are logged even though only one was answered. The ignored one carries a flag
    // and the paced one its rate.
    ASSERT_TRUE(WaitRequests(2));
    EXPECT_TRUE(sim_->Requests()[0].value("ignored").toBool());
    EXPECT_EQ(sim_->Requests()[1].value("rate").toInt(), 100000);

    // With the switch off, the same path is answered again with its 3 bytes.
    ASSERT_TRUE(sim_->Control("fault ignore-get off"));
    ASSERT_TRUE(c.Send(EncodeRequest(kGetFile, NameField("~/SYS/NET.INI"))));
    ASSERT_TRUE(c.ReadReply(&r));
    EXPECT_EQ(U32At(r.payload, 4), 3u);
}

TEST_F(SimFiles, UpdateLogHasAFactoryTextUntilTheTreeHoldsOne) {
    WireClient c;
    Connect(c);
    // fetch reads the reply and then exactly as many raw bytes as its size word announces. A
    // failed ASSERT inside the lambda only leaves the lambda, not the test.
    auto fetch = [&](std::string* raw) {
        Reply r;
        ASSERT_TRUE(c.Send(EncodeRequest(kGetFile, NameField("~/SYS/UPD/UPDATE.LOG"))));
        ASSERT_TRUE(c.ReadReply(&r));
        ASSERT_EQ(U32At(r.payload, 0), 7u);
        ASSERT_TRUE(c.ReadExact(U32At(r.payload, 4), raw));
    };
    std::string log;
    // With no UPDATE.LOG in the tree, the text served is built in, and the request log marks it
    // factory.
    fetch(&log);
    const QString text = QString::fromStdString(log);
    EXPECT_GE(text.count('\n'), 3) << "several lines";
    EXPECT_TRUE(text.contains(QString::fromUtf8("обновлени"))) << "Cyrillic, in UTF-8";
    ASSERT_TRUE(WaitRequests(1));
    EXPECT_TRUE(sim_->Requests()[0].value("factory").toBool());

    // Once the tree holds the file, its own bytes are served instead.
    WriteFile(RootPath("SYS/UPD/UPDATE.LOG"), "own log\n");
    fetch(&log);
    EXPECT_EQ(log, "own log\n");
}

TEST_F(SimFiles, PutFileReplacesTheFileAndAnswersWithSixteenBytes) {
    WriteFile(RootPath("SYS/ALIAS.INI"), "old");
    WireClient c;
    Connect(c);
    // The data has CR LF lines and multi-byte UTF-8 text. NUL and control bytes are added next, so
    // any text handling of the upload would change it.
    std::string data = "[freq]\r\n92.70=\xD0\xA0\xD0\xB0\xD0\xB4\xD0\xB8\xD0\xBE\r\n";
    data += std::string("\0\x01\x02", 3);  // stored byte for byte
    // A PutFile body is the 256-byte name field followed directly by the file bytes.
    Reply r = Ask(c, kPutFile, NameField("~/SYS/ALIAS.INI") + data);
    EXPECT_EQ(r.total, 16u);
    EXPECT_NE(U32At(r.payload, 0) & 0xFF, 7u);  // never taken for file data
    // The file on disk must equal the upload exactly, trailing NUL and control bytes included.
    QFile f(RootPath("SYS/ALIAS.INI"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), data);

    // A new channel file brings its own archive depth.
    std::string depth(8, '\0');
    // The ArchiveDepth body is two little-endian 32-bit words, channel then days. Bytes 0 to 3
    // stay zero, so channel 0 is set to 5 days.
    depth[4] = 5;
    Ask(c, kArchiveDepth, depth);
    // Channel 0 corresponds to ARC/1. Its uploaded storage_time of 21 must replace the 5 just set.
    Ask(c, kPutFile, NameField("~/ARC/1/CONFIG.INI") + "[archive]\r\nstorage_time=21\r\n");
    // An empty body only reads the depths. Entry 0 at payload offset 4 is channel 0.
    r = Ask(c, kArchiveDepth, {});
    EXPECT_EQ(U32At(r.payload, 4), 21u);

    // The next login sends the new alias text.
    r = Ask(c, kLogin, LoginBlock("admin", "ostrel", 0x5A));
    ASSERT_TRUE(c.ReadReply(&r));
    // After the 4-byte kind word, the alias frame holds the ALIAS.INI that was just uploaded.
    EXPECT_EQ(r.payload.substr(4), data);
}

// The thirteen files of a configuration backup: each PutFile is stored as
// sent and the next GetFile gives the same bytes back.
TEST_F(SimFiles, ConfigurationSetIsStoredAndReadBack) {
    std::vector<std::string> names;
    // The eight channel files ARC/1 to ARC/8 and five SYS files make the thirteen paths.
    for (int n = 1; n <= 8; ++n) names.push_back("ARC/" + std::to_string(n) + "/CONFIG.INI");
    for (const char* f : {"ALIAS.INI", "ICECAST.INI", "ACCESS.INI", "TG.INI", "NET.INI"})
        names.push_back(std::string("SYS/") + f);
    WireClient c;
    Connect(c);
    int i = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Each file names its own path, so two uploads mixed up would fail the comparison.
        std::string data = "[set]\r\nfile=" + name + "\r\nname=\xD0\x9A\xD0\xB0\xD0\xBD\xD0\xB0\xD0\xBB\r\n";
        // Sizes grow by 997 bytes per file, from no padding for the first to 12 * 997 = 11964
        // padding bytes for the thirteenth.
        data += std::string(size_t(i++) * 997, 'x');  // up to about 12 KB
        Reply r = Ask(c, kPutFile, NameField("~/" + name) + data);
        EXPECT_EQ(r.total, 16u);
        // The upload reply's second word is the number of bytes stored.
        EXPECT_EQ(U32At(r.payload, 4), uint32_t(data.size()));
        r = Ask(c, kGetFile, NameField("~/" + name));
        ASSERT_EQ(U32At(r.payload, 0), 7u);
        ASSERT_EQ(U32At(r.payload, 4), uint32_t(data.size()));
        std::string raw;
        ASSERT_TRUE(c.ReadExact(data.size(), &raw));
        EXPECT_EQ(raw, data);
    }
    // Each file makes one PutFile and one GetFile, 26 requests in all, and all must be logged
    // before their flags are read.
    ASSERT_TRUE(WaitRequests(int(names.size()) * 2));
    for (const QJsonObject& o : sim_->RequestsWith(kPutFile)) {
        EXPECT_TRUE(o.value("stored").toBool()) << o.value("name").toString().toStdString();
        // A stored upload is no error in the log.
        EXPECT_FALSE(o.contains("error")) << o.value("error").toString().toStdString();
    }
}

TEST_F(SimFiles, PathsLeavingTheTreeAreRefused) {
    QTemporaryDir outside;
    WriteFile(outside.filePath("secret.txt"), "top secret");
    std::error_code ec;
    std::filesystem::create_directories(RootPath("REC/1").toStdString());
    // A symlink inside the tree points to the outside directory. A path through it stays inside
    // the tree by its text but resolves outside.
    std::filesystem::create_directory_symlink(outside.path().toStdString(), RootPath("REC/1/out").toStdString(), ec);
    ASSERT_FALSE(ec);
    // This is a relative path from SYS to the outside file, made of .. steps.
    const QString rel = QDir(RootPath("SYS")).relativeFilePath(outside.filePath("secret.txt"));

    // Five ways out: .. above the root, .. steps from SYS, the symlink, an absolute host path, and
    // .. steps written with backslashes.
    const std::string bad[] = {
        "~/../" + QFileInfo(outside.path()).fileName().toStdString() + "/secret.txt",
        "~/SYS/" + rel.toStdString(),
        "~/REC/1/out/secret.txt",
        outside.filePath("secret.txt").toStdString(),
        "~/REC\\..\\..\\secret.txt",
    };
    WireClient c;
    Connect(c);
    int sent = 0;
    for (const std::string& path : bad) {
        SCOPED_TRACE(path);
        Reply r = Ask(c, kGetFile, NameField(path));
        // A refused GetFile is still answered, with size 0 and no raw bytes after it.
        EXPECT_EQ(U32At(r.payload, 4), 0u);
        EXPECT_EQ(c.ReadFor(50), "");
        r = Ask(c, kListDir, NameField(path));
        EXPECT_EQ(Lines(r), "");
        // A refused PutFile still gets the usual 16-byte reply. Whether anything was written is
        // checked afterwards on the outside directory.
        r = Ask(c, kPutFile, NameField(path + ".new") + "owned");
        EXPECT_EQ(r.total, 16u);
        // Three requests per path, fifteen in all, so the log wait below knows how many to expect.
        sent += 3;
    }
    QDir dir(outside.path());
    // Only the original file remains outside, and its contents are unchanged, so no .new file was
    // created anywhere reachable.
    EXPECT_EQ(dir.entryList(QDir::Files), QStringList{"secret.txt"});
    QFile secret(outside.filePath("secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
    EXPECT_EQ(secret.readAll(), "top secret");
    ASSERT_TRUE(WaitRequests(sent));
    // Every logged request, of every kind, must carry the refused mark.
    for (const QJsonObject& o : sim_->Requests()) EXPECT_TRUE(o.contains("refused")) << o.value("name").toString().toStdString();
}

TEST_F(SimFiles, NameFieldWithoutNulIsRefused) {
    WireClient c;
    Connect(c);
    // 256 bytes with no terminating NUL cannot hold a path. The reply is size 0 and the log line
    // holds an error.
    Reply r = Ask(c, kGetFile, std::string(256, 'A'));
    EXPECT_EQ(U32At(r.payload, 4), 0u);
    ASSERT_TRUE(WaitRequests(1));
    EXPECT_TRUE(sim_->Requests()[0].contains("error"));
}

// The configuration files come from the factory until the tree holds its
// own: whole files, with keys the client does not know among them.
TEST_F(SimFiles, ConfigurationFilesHaveFactoryTextsUntilTheTreeHoldsThem) {
    WireClient c;
    Connect(c);
    // fetch returns the raw bytes announced by the reply, or a shorter string if the read fails.
    auto fetch = [&](const std::string& path) {
        Reply r = Ask(c, kGetFile, NameField(path));
        std::string raw;
        EXPECT_EQ(U32At(r.payload, 0), 7u);
        EXPECT_TRUE(c.ReadExact(U32At(r.payload, 4), &raw));
        return raw;
    };
    struct Case {
        std::string path;
        std::vector<std::string> holds;
    };
    const Case cases[] = {
        {"~/ARC/2/CONFIG.INI",
         {"[channel]\r\nmode=recorder\r\n", "[ice_cast]\r\n", "[ftp_client]\r\n", "0=\r\n", "[scanner]\r\n",
          "input=tuner\r\n", "[watchdog]\r\n"}},
        {"~/SYS/NET.INI", {"[net]\r\nhostname=OstrelFM\r\n", "[auth]\r\n", "mtu=1500\r\n", "[snmp]\r\n"}},
        {"~/SYS/ALIAS.INI", {"[freq]\r\n", "region=46\r\n"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        const std::string text = fetch(k.path);
        for (const std::string& part : k.holds) EXPECT_NE(text.find(part), std::string::npos) << part;
        // Every LF must follow a CR. The ASSERT ends the case at the first bare LF, so one bad
        // text gives one failure.
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "CR LF lines";
            }
        }
    }
    // The three fetches above must all be marked factory in the log.
    ASSERT_TRUE(WaitRequests(3));
    for (const QJsonObject& o : sim_->Requests()) EXPECT_TRUE(o.value("factory").toBool());
    // Channel 9 is outside ARC/1 to ARC/8. It gets no built-in text, so size 0 and no bytes.
    EXPECT_EQ(fetch("~/ARC/9/CONFIG.INI"), "");  // no such channel

    // Once the tree holds ARC/2's file, that file is served unchanged instead of the built-in one.
    WriteFile(RootPath("ARC/2/CONFIG.INI"), "[channel]\r\nmode=scanner\r\n");
    EXPECT_EQ(fetch("~/ARC/2/CONFIG.INI"), "[channel]\r\nmode=scanner\r\n");
}

// An uploaded channel file is what the next configuration reply reports.
TEST_F(SimFiles, UploadedChannelModeAndNameShowInTheNextConfigurationReply) {
    WireClient c;
    Connect(c);
    // The state bytes at 0x14 run one per channel, so 0x14 + 1 is ARC/2, and 3 means switched off.
    // Channel names are 64-byte slots from 0x1C, so 0x1C + 64 is ARC/2's name.
    Reply r = Ask(c, kPollConfig, {});
    ASSERT_EQ(r.total, 1336u);
    EXPECT_NE(r.payload[0x14 + 1], 3);
    EXPECT_STREQ(r.payload.data() + 0x1C + 64, "$alias{$modtype{{$freq}{ch.$chan}}}");  // the factory name

    // The upload changes what the very next configuration poll reports, with no reconnect in
    // between.
    Ask(c, kPutFile, NameField("~/ARC/2/CONFIG.INI") + "[channel]\r\nmode=disabled\r\nname=Studio $chan\r\n");
    r = Ask(c, kPollConfig, {});
    EXPECT_EQ(r.payload[0x14 + 1], 3);  // switched off
    EXPECT_STREQ(r.payload.data() + 0x1C + 64, "Studio $chan");
    // The status reply's state bytes start at 0x10 and show the same 3 for ARC/2.
    r = Ask(c, kPollStatus, {});
    EXPECT_EQ(r.payload[0x10 + 1], 3);

    // Any mode other than disabled clears the 3, and the new name replaces the old one.
    Ask(c, kPutFile, NameField("~/ARC/2/CONFIG.INI") + "[channel]\r\nmode=scanner\r\nname=Scan\r\n");
    r = Ask(c, kPollConfig, {});
    EXPECT_NE(r.payload[0x14 + 1], 3);
    EXPECT_STREQ(r.payload.data() + 0x1C + 64, "Scan");
}

// A new alias file reaches every logged-in session with its next poll, once.
TEST_F(SimFiles, UploadedAliasTextFollowsTheNextPollOfEachSession) {
    WireClient session, other, loader;
    Reply r;
    // Both sessions log in and read the alias frame sent with the login, so later reads start with
    // a clean connection.
    for (WireClient* c : {&session, &other}) {
        Connect(*c);
        Ask(*c, kLogin, LoginBlock("admin", "ostrel", 0x5A));
        ASSERT_TRUE(c->ReadReply(&r));  // the alias text of the login
        ASSERT_EQ(U32At(r.payload, 0), 5u);
    }
    Connect(loader);  // not logged in
    const std::string text = "[freq]\r\n92.70=\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xBE\xD0\xB5\r\n";
    // The uploader is not logged in. It gets only its 16-byte reply and no alias frame.
    r = Ask(loader, kPutFile, NameField("~/SYS/ALIAS.INI") + text);
    EXPECT_EQ(U32At(r.payload, 4), uint32_t(text.size()));
    EXPECT_EQ(loader.ReadFor(50), "");

    // The next poll of a logged-in session brings its normal reply first, then one extra frame of
    // kind 5 with the new text.
    r = Ask(session, kPollStatus, {});
    EXPECT_EQ(r.total, 728u);
    ASSERT_TRUE(session.ReadReply(&r));
    EXPECT_TRUE(r.checkOk);
    EXPECT_EQ(U32At(r.payload, 0), 5u);
    EXPECT_EQ(r.payload.substr(4), text);
    // A second poll brings no extra frame, so the text is sent only once per session.
    r = Ask(session, kPollStatus, {});
    EXPECT_EQ(r.total, 728u);
    EXPECT_EQ(session.ReadFor(50), "") << "once only";

    // For the other session, a configuration poll triggers the delivery just as a status poll
    // does.
    r = Ask(other, kPollConfig, {});
    EXPECT_EQ(r.total, 1336u);
    ASSERT_TRUE(other.ReadReply(&r));
    EXPECT_EQ(r.payload.substr(4), text);
    // There is one alias event per session that received the text: two.
    EXPECT_EQ(Events("alias").size(), 2);

    // Another file changes nothing of the kind.
    Ask(loader, kPutFile, NameField("~/SYS/NET.INI") + "[net]\r\n");
    // After the NET.INI upload, the session's poll is followed by nothing.
    Ask(session, kPollStatus, {});
    EXPECT_EQ(session.ReadFor(50), "");
}

}  // namespace
}  // namespace simtest
