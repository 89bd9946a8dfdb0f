// The shared file transfer against a loopback "device" that answers with
// crafted bytes: what counts as an arrived file, what is a failure, and
// sizes beyond 2 GiB.
#include "devicelink/file_transfer.h"

#include "conn_test_util.h"
#include "loopback_server.h"
#include "reply_builder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <utility>

using namespace ostrel;
using namespace devicelink_test;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A connection whose first read of a chunk of `chunk` bytes comes up short:
// two bytes taken and the rest gone, as when a new pass empties the ring
// between the wait for the chunk and its read.
class ShortChunkConnection : public TConnDevice {
public:
    explicit ShortChunkConnection(int chunk) : TConnDevice(true), chunk_(chunk) {}
    int ReadReceived(void* buffer, int count) override {
        if (buffer && count == chunk_ && !cut_.exchange(true)) {
            const int n = TConnDevice::ReadReceived(buffer, 2);
            uint8_t drop[64];
            while (TConnDevice::ReadReceived(drop, int(sizeof drop)) > 0) {
            }
            return n;
        }
        return TConnDevice::ReadReceived(buffer, count);
    }
    bool Cut() const { return cut_.load(); }

private:
    const int chunk_;
    std::atomic<bool> cut_{false};
};

class FileTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        conn = NewConnection("127.0.0.1", server.Port(), nullptr);
        ASSERT_TRUE(PumpUntil([&] { return conn->SessionUp.load() != 0 && server.Accepted() >= 1; }, 5000));
    }
    void TearDown() override { delete std::exchange(conn, nullptr); }

    FileTransfer::Options Fast() const {
        FileTransfer::Options o;
        o.HeaderPollMs = 10;
        o.IdleTimeoutMs = 3000;
        o.ReconnectWaitMs = 1000;
        o.ConnectWaitMs = 3000;
        return o;
    }
    // Runs a download on a thread of its own; the reply is sent once the
    // request has reached the server.
    std::future<FileTransfer::Result> StartDownload(TransferSink& sink, FileTransfer::Options o) {
        return std::async(std::launch::async, [this, &sink, o] {
            FileTransfer t(*conn, [this] { return stop.load(); }, o);
            return t.Download("~/SYS/NET.INI", sink, [this](uint64_t total, uint64_t remaining) {
                std::lock_guard lk(mx);
                progress.emplace_back(total, remaining);
            });
        });
    }
    bool WaitRequest(size_t bytes = 280, int conn_ = 0) {
        return PumpUntil([&] { return server.Received(conn_).size() >= bytes; }, 5000);
    }
    QStringList TempFiles() const { return QDir(dir.path()).entryList(QDir::Files); }

    SavedTimings saved;
    LoopbackServer server;
    TConnDevice* conn = nullptr;
    QTemporaryDir dir;
    std::atomic<bool> stop{false};
    std::mutex mx;
    std::vector<std::pair<uint64_t, uint64_t>> progress;
};

}  // namespace

// Every way a reply can end a download, and what the caller learns.
TEST_F(FileTransferTest, ReplyDecidesWhetherTheFileArrived) {
    struct Case {
        const char* what;
        std::vector<uint8_t> reply;
        bool arrived;
        TransferFailure failure;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"file of 5 bytes", Cat(FileDataReply(5, 0x1234), Bytes("hello")), true, TransferFailure::None, "hello"},
        {"empty file is a real file", FileDataReply(0, 0x2345), true, TransferFailure::None, ""},
        {"another reply is no file", FileDataReply(0, 0x3456, 8), false, TransferFailure::NotFileData, ""},
        {"failed check", EncodeReply(CodePayload(7, {3, 0, 0, 0}), 0x4567, {.badCheck = true}), false,
         TransferFailure::BadCheck, ""},
        {"a header of another length is dropped",
         Cat(Cat(EncodeReply({}, 0x5678), FileDataReply(3, 0x6789)), Bytes("abc")),
         true, TransferFailure::None, "abc"},
    };
    int connIndex = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFileSink sink(QStringLiteral("tst"), dir.path());
        const size_t before = server.Received(connIndex).size();
        auto result = StartDownload(sink, Fast());
        ASSERT_TRUE(WaitRequest(before + 280, connIndex));
        server.Send(connIndex, c.reply);
        const FileTransfer::Result r = result.get();
        EXPECT_EQ(r.Arrived, c.arrived);
        EXPECT_EQ(r.Failure, c.failure) << TransferFailureName(r.Failure);
        if (c.arrived) {
            QFile f(sink.Path());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll().toStdString(), c.content);
            EXPECT_EQ(f.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
            sink.Remove();
        }
        // A failure leaves no file behind.
        EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(' ').toStdString();
        if (c.failure == TransferFailure::BadCheck) {
            // What follows a damaged reply is out of step: a clean new connection.
            ASSERT_TRUE(PumpUntil([&] { return server.Accepted() > connIndex + 1 && conn->SessionUp; }, 5000));
            connIndex = server.Accepted() - 1;
        }
    }
}

// A FileData reply announcing 3 GiB: sizes and remaining counts stay exact,
// and a transfer stopped midway deletes its partial file.
TEST_F(FileTransferTest, SizesBeyondTwoGibAndStopDeletesThePartialFile) {
    constexpr uint32_t kSize = 0xC0000000u;  // 3 GiB
    TempFileSink sink(QStringLiteral("tst"), dir.path());
    auto result = StartDownload(sink, Fast());
    ASSERT_TRUE(WaitRequest());
    server.Send(0, Cat(FileDataReply(kSize, 0x1111), std::vector<uint8_t>(3 * 4096, 'x')));
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard lk(mx);
        return progress.size() >= 3;
    }, 5000));
    EXPECT_EQ(TempFiles().size(), 1);
    stop = true;
    const FileTransfer::Result r = result.get();
    EXPECT_FALSE(r.Arrived);
    EXPECT_EQ(r.Failure, TransferFailure::Stopped);
    EXPECT_EQ(r.Size, uint64_t(kSize));
    std::lock_guard lk(mx);
    ASSERT_EQ(progress.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(progress[i].first, uint64_t(kSize));
        EXPECT_EQ(progress[i].second, uint64_t(kSize) - 4096 * (i + 1));
    }
    EXPECT_TRUE(TempFiles().isEmpty());
}

// A sink that cannot be created is a local failure; the file's bytes still
// on their way are dropped with the connection.
TEST_F(FileTransferTest, TemporaryFileThatCannotBeCreatedFails) {
    TempFileSink sink(QStringLiteral("tst"), dir.filePath(QStringLiteral("missing/folder")));
    auto result = StartDownload(sink, Fast());
    ASSERT_TRUE(WaitRequest());
    server.Send(0, Cat(FileDataReply(4, 0x2222), Bytes("data")));
    const FileTransfer::Result r = result.get();
    EXPECT_FALSE(r.Arrived);
    EXPECT_EQ(r.Failure, TransferFailure::LocalFile);
    EXPECT_TRUE(sink.Path().isEmpty());
    EXPECT_TRUE(PumpUntil([&] { return server.Accepted() >= 2; }, 5000));
}

// The device stays silent: the request fails after the idle time instead of
// waiting for ever. An upload that went out whole says so: the device may
// have taken it; one still on its way when the time ran out was not sent.
TEST_F(FileTransferTest, SilentDeviceFailsAfterTheIdleTime) {
    TempFileSink sink(QStringLiteral("tst"), dir.path());
    FileTransfer::Options o = Fast();
    o.IdleTimeoutMs = 300;
    auto result = StartDownload(sink, o);
    const FileTransfer::Result r = result.get();
    EXPECT_EQ(r.Failure, TransferFailure::NoReply);
    EXPECT_EQ(r.Sends, 1);
    EXPECT_TRUE(TempFiles().isEmpty());

    struct Case {
        const char* what;
        size_t size;
        bool deviceReads;
        TransferFailure failure;
    };
    for (const Case c : {Case{"small file, taken by the device", 100, true, TransferFailure::SentNotConfirmed},
                         Case{"the device reads nothing", 256 * 1024, false, TransferFailure::NoReply}}) {
        SCOPED_TRACE(c.what);
        server.SetServing(c.deviceReads);
        const std::vector<uint8_t> data(c.size, 'x');
        FileTransfer t(*conn, [this] { return stop.load(); }, o);
        const FileTransfer::Result u = t.Upload("~/SYS/NET.INI", data);
        EXPECT_FALSE(u.Arrived);
        EXPECT_EQ(u.Failure, c.failure) << TransferFailureName(u.Failure);
        EXPECT_EQ(u.Sends, 1);
    }
}

// A remote name that does not fit the name field is refused, nothing is sent.
TEST_F(FileTransferTest, NameThatDoesNotFitIsRefused) {
    FileTransfer t(*conn, {}, Fast());
    TempFileSink sink(QStringLiteral("tst"), dir.path());
    const FileTransfer::Result r = t.Download(std::string(256, 'a'), sink);
    EXPECT_EQ(r.Failure, TransferFailure::BadName);
    EXPECT_EQ(r.Sends, 0);
    PumpFor(100);
    EXPECT_EQ(server.TotalReceived(), 0u);
}

// A chunk that is no longer whole when it is read is never handed on as the
// file: the request goes out again on a clean connection and the file that
// arrives then is the device's.
TEST_F(FileTransferTest, ChunkEmptiedBeforeItsReadIsAskedAgain) {
    delete std::exchange(conn, nullptr);
    auto* cutting = new ShortChunkConnection(5);
    SetField(cutting->Device.Host, QStringLiteral("127.0.0.1"));
    cutting->Device.HttpPort = server.Port();
    SetField(cutting->Device.Name, QStringLiteral("Test device"));
    cutting->Device.Flags = DeviceRecord::FlagDirectConnection;
    conn = cutting;
    conn->Start();
    ASSERT_TRUE(PumpUntil([&] { return conn->SessionUp.load() != 0 && server.Accepted() >= 2; }, 5000));

    TempFileSink sink(QStringLiteral("tst"), dir.path());
    auto result = StartDownload(sink, Fast());
    ASSERT_TRUE(WaitRequest(280, 1));
    server.Send(1, Cat(FileDataReply(5, 0x1234), Bytes("hello")));
    // The request goes out again on a new connection, unless the cut chunk
    // was taken for the file (the fault this guards against).
    auto resent = [&] { return server.Accepted() >= 3 && server.Received(2).size() >= 280; };
    ASSERT_TRUE(PumpUntil([&] {
        return resent() || result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }, 5000));
    EXPECT_TRUE(cutting->Cut());
    if (resent()) {
        server.Send(2, Cat(FileDataReply(5, 0x1235), Bytes("hello")));
    }
    const FileTransfer::Result r = result.get();
    ASSERT_TRUE(r.Arrived) << TransferFailureName(r.Failure);
    EXPECT_EQ(r.Sends, 2);
    QFile f(sink.Path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), "hello");
    sink.Remove();
}
