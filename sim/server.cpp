/*
 * Runs a simulated device on a loopback port. A single poll loop reads control lines from stdin
 * and every connection. Each new connection is sorted by its first bytes into either the packet
 * protocol or an HTTP audio stream, and its requests become queued output segments. Segments carry
 * pacing, piece size, stall and close flags, and WriteTo drains them under the settings in
 * faults_. Control changes those settings while running, and the send paths consume the one-shot
 * ones. Connections are only marked dead during a turn and erased at its end, so Conn references
 * held within a turn stay valid.
 */
#include "server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

#include "devicelink/protocol_constants.h"

namespace ostrelsim {
namespace fs = std::filesystem;

namespace {

constexpr size_t kReadChunk = 65536;
// Once this much is queued, PumpStream stops adding audio and the poll timer ignores the stream.
constexpr size_t kStreamQueueLimit = 65536;  // stream bytes queued ahead of the socket
constexpr size_t kReplyQueueLimit = 16u * 1024 * 1024;  // past it, a client's requests wait
constexpr size_t kHttpRequestLimit = 8192;
constexpr int kSplitGapMs = 1;
// The split HTTP header goes out 8 bytes at a time, 60 ms apart.
constexpr size_t kHeaderPiece = 8;
constexpr int kHeaderPieceGapMs = 60;
// Listing replies are cut so that header plus payload stays within this size.
constexpr uint32_t kMaxListing = 65535;          // the archive lister's reply limit
constexpr uintmax_t kMaxFile = 1024u * 1024 * 1024;

enum Command : uint32_t {
    kPollConfig = 1, kPollStatus = 2, kPollDisk = 3, kLogin = 4, kListDir = 5, kSessionInit = 6,
    kGetFile = 7, kPutFile = 8, kRunCommand = 9, kSetTime = 10, kArchiveDepth = 11, kKeepAlive = 99,
};
enum ReplyCode : uint32_t {
    kDiskUsage = 2, kConfigAccess = 3, kDirListing = 4, kAliasIni = 5, kFileData = 7,
    kPutFileDone = 8, kArchiveDepths = 11,
};

void AppendU32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
}
// Little-endian signed read. Callers check the request length first, so at+4 lies inside the body.
int32_t BodyI32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
    return int32_t(v);
}
// The alias table a client gets after login and after uploading ALIAS.INI.
std::string AliasReply(const DeviceState& state) {
    std::string alias;
    AppendU32(alias, kAliasIni);
    alias += state.AliasText();
    return alias;
}
// Returns at most width bytes, cut at the first NUL; returns empty when at is past the end.
std::string FieldText(const std::string& b, size_t at, size_t width) {
    if (at >= b.size()) return {};
    std::string s = b.substr(at, std::min(width, b.size() - at));
    const size_t nul = s.find('\0');
    return nul == std::string::npos ? s : s.substr(0, nul);
}
bool ReadWholeFile(const fs::path& p, std::string* out) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    *out = ss.str();
    return true;
}

}  // namespace

Server::Server(ServerOptions o, EventLog& log)
    : opt_(std::move(o)), log_(log), state_(opt_.root, opt_.seed), keys_(opt_.seed) {}

Server::~Server() {
    // Close sets fd to -1, so only connections still open are closed here.
    for (auto& c : conns_)
        if (c->fd >= 0) ::close(c->fd);
    if (listenFd_ >= 0) ::close(listenFd_);
}

bool Server::Listen(std::string* why) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) {
        *why = std::strerror(errno);
        return false;
    }
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Binds to loopback only. Port 0 lets the kernel choose, and getsockname reads back the real
    // port into port_.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(opt_.port));
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 128) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    log_.Write(0, "listen", {{"port", port_}, {"root", QString::fromStdString(opt_.root)}});
    return true;
}

// ---------------------------------------------------------------- main loop

int Server::Run() {
    std::vector<pollfd> fds;
    while (!quit_) {
        FollowListenFault();
        auto now = Clock::now();
        fds.clear();
        fds.push_back({listenFd_, POLLIN, 0});
        // poll ignores fd -1, so slot 1 stays reserved for stdin even after it closes, and
        // connection i always sits at slot i+2.
        fds.push_back({stdinOpen_ ? STDIN_FILENO : -1, POLLIN, 0});
        for (auto& c : conns_) {
            // A client that does not read its replies is not read either.
            short ev = c->outBytes < kReplyQueueLimit ? POLLIN : 0;
            if (WantsWrite(*c, now)) ev |= POLLOUT;
            fds.push_back({c->fd, ev, 0});
        }
        const int r = ::poll(fds.data(), nfds_t(fds.size()), PollTimeoutMs(now));
        if (r < 0 && errno != EINTR) {
            std::fprintf(stderr, "ostrelsim: poll: %s\n", std::strerror(errno));
            return 1;
        }
        if (r > 0) {
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) ReadControl();
            // Accept runs after the reads, so new connections are absent from fds this turn and
            // the index mapping holds.
            const size_t n = conns_.size();  // connections accepted below are polled next turn
            for (size_t i = 0; i < n && i + 2 < fds.size(); ++i) {
                Conn& c = *conns_[i];
                const short re = fds[i + 2].revents;
                if (c.dead) continue;
                if (re & (POLLIN | POLLHUP | POLLERR)) ReadFrom(c);
            }
            if (fds[0].revents & POLLIN) Accept();
        }
        // Time is read again because reads may have queued paced work.
        now = Clock::now();
        for (auto& c : conns_) {
            if (c->dead) continue;
            PumpStream(*c, now);
            WriteTo(*c, now);
        }
        // Reboot and drop close all connections only here, after the turn's output has been tried.
        if (rebootPending_ || dropAll_) {
            for (auto& c : conns_)
                if (!c->dead) Close(*c, rebootPending_ ? "reboot" : "drop");
            rebootPending_ = dropAll_ = false;
        }
        conns_.erase(std::remove_if(conns_.begin(), conns_.end(), [](auto& c) { return c->dead; }),
                     conns_.end());
    }
    return 0;
}

bool Server::WantsWrite(const Conn& c, Clock::time_point now) const {
    return !c.dead && !c.out.empty() && !c.stalled && !faults_.stall && now >= c.nextSendAt;
}

int Server::PollTimeoutMs(Clock::time_point now) const {
    // Timers only for paced work; a full socket is woken by POLLOUT instead.
    Clock::time_point wake = now + std::chrono::milliseconds(250);
    for (auto& c : conns_) {
        if (c->dead || c->stalled || faults_.stall) continue;
        if (!c->out.empty() && c->nextSendAt > now) wake = std::min(wake, c->nextSendAt);
        if (c->stream && !c->stream->done && c->outBytes < kStreamQueueLimit) {
            // A stream is due when its queued audio is within burstMs of real time. With burstMs
            // 500 and 3.0 s queued, that is 2.5 s after start.
            const auto due = c->stream->start + std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double>(
                                                        c->stream->queuedSeconds - opt_.burstMs / 1000.0));
            wake = std::min(wake, std::max(now, due));
        }
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
    // duration_cast truncates, so one millisecond is added when the wake lies ahead, to avoid
    // waking just before it.
    return int(std::clamp<long long>(ms, 0, 250)) + (wake > now ? 1 : 0);
}

bool Server::FollowListenFault(std::string* why) {
    // Closes the listener while unlisten is set, and reopens it once the fault is cleared. A
    // non-zero port_ means a listen has succeeded before.
    if (faults_.unlisten && listenFd_ >= 0) {
        ::close(std::exchange(listenFd_, -1));
        log_.Write(0, "unlisten", {{"port", port_}});
    } else if (!faults_.unlisten && listenFd_ < 0 && port_ != 0) {
        // Reuses the bound port number, so an initial port 0 does not move on reopen.
        opt_.port = port_;
        std::string failure;
        if (!Listen(&failure)) {
            if (listenFd_ >= 0) ::close(std::exchange(listenFd_, -1));
            // The main loop tries again; said once, not at every turn.
            if (!listenFailureSaid_) std::fprintf(stderr, "ostrelsim: listen again: %s\n", failure.c_str());
            listenFailureSaid_ = true;
            if (why) *why = "listen again: " + failure;
            return false;
        }
        listenFailureSaid_ = false;
    }
    return true;
}

void Server::Accept() {
    if (listenFd_ < 0) return;
    // Drains the backlog until accept4 fails, which includes the non-blocking EAGAIN.
    while (true) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len,
                                 SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        const int id = nextId_++;
        char addr[64];
        std::snprintf(addr, sizeof addr, "%s:%u", inet_ntoa(peer.sin_addr), unsigned(ntohs(peer.sin_port)));
        const char* refused = nullptr;
        if (faults_.refuse) refused = "fault refuse";
        else if (faults_.refuseNext) refused = "fault refuse-next";
        else if (Clock::now() < downUntil_) refused = "rebooting";
        // A refused connection still uses an id and is logged as both accept and close. Any
        // refusal clears refuse-next, so it refuses once.
        if (refused) {
            faults_.refuseNext = false;
            log_.Write(id, "accept", {{"peer", addr}, {"refused", true}});
            ::close(fd);
            log_.Write(id, "close", {{"reason", refused}});
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Conn>();
        c->fd = fd;
        c->id = id;
        // The close-after limit is fixed when the connection is accepted; later changes affect
        // only new connections.
        c->closeAfter = faults_.closeAfter;
        log_.Write(id, "accept", {{"peer", addr}});
        // With garbage-always, noise goes out before any request is read.
        if (faults_.garbageAlways) SendGarbage(*c, faults_.garbageAlways, "garbage-always");
        conns_.push_back(std::move(c));
    }
}

void Server::Close(Conn& c, const char* reason) {
    // Close can be called twice; the second call is ignored.
    if (c.dead) return;
    c.dead = true;
    ::close(c.fd);
    c.fd = -1;
    log_.Write(c.id, "close", {{"reason", reason}, {"sent", qint64(c.sent)}});
}

void Server::ReadFrom(Conn& c) {
    char buf[kReadChunk];
    // One recv per readiness report; the remainder is read on the next turn.
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n == 0) {
        Close(c, "peer closed");
        return;
    }
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) Close(c, std::strerror(errno));
        return;
    }
    if (c.kind == Kind::Unknown) {
        c.pending.append(buf, size_t(n));
        const std::string_view get = "GET ";
        const size_t k = std::min(c.pending.size(), get.size());
        // With fewer than four bytes that match a prefix of "GET ", it waits. For example, "GE"
        // waits, while "GX" becomes a packet connection at once.
        if (c.pending.compare(0, k, get.substr(0, k)) == 0 && c.pending.size() < get.size()) return;
        if (c.pending.compare(0, get.size(), get) == 0) {
            c.kind = Kind::Http;
            HandleHttp(c);
        } else {
            c.kind = Kind::Packet;
            // All buffered bytes, including the ones used for sniffing, go to the parser.
            c.parser.Feed(c.pending.data(), c.pending.size());
            c.pending.clear();
            HandlePackets(c);
        }
        return;
    }
    if (c.kind == Kind::Http) {
        if (c.httpDone) return;  // what a stream client sends later is not read
        c.pending.append(buf, size_t(n));
        HandleHttp(c);
        return;
    }
    c.parser.Feed(buf, size_t(n));
    HandlePackets(c);
}

void Server::Queue(Conn& c, Segment s) {
    // An empty segment is kept only when it carries a stall or close flag; WriteTo then passes it
    // with n of 0.
    if (s.data.empty() && !s.stallAfter && !s.closeAfter) return;
    c.outBytes += s.data.size();
    c.out.push_back(std::move(s));
}

void Server::WriteTo(Conn& c, Clock::time_point now) {
    while (!c.out.empty() && !c.dead) {
        if (faults_.stall || c.stalled || now < c.nextSendAt) return;
        Segment& s = c.out.front();
        size_t n = s.data.size() - s.off;
        // Each loop pass sends at most one piece or slow chunk.
        if (s.piece) n = std::min(n, s.piece);
        size_t slowChunk = 0;
        if (faults_.slow) {
            // With slow set to 1000, chunks are 20 bytes and are spaced 20 ms apart (see below),
            // which gives about 1000 bytes per second.
            slowChunk = std::max<size_t>(1, size_t(faults_.slow / 50));
            n = std::min(n, slowChunk);
        }
        if (c.closeAfter) {
            // Checked before sending, because an earlier pass may have reached the limit exactly.
            if (c.sent >= c.closeAfter) {
                log_.Write(c.id, "fault", {{"fault", "close-after"}, {"bytes", qint64(c.sent)}});
                Close(c, "fault close-after");
                return;
            }
            n = std::min<uint64_t>(n, c.closeAfter - c.sent);
        }
        ssize_t w = 0;
        if (n > 0) {
            w = ::send(c.fd, s.data.data() + s.off, n, MSG_NOSIGNAL);
            if (w < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
                Close(c, std::strerror(errno));
                return;
            }
        }
        s.off += size_t(w);
        c.sent += uint64_t(w);
        c.outBytes -= size_t(w);
        if (c.closeAfter && c.sent >= c.closeAfter) {
            log_.Write(c.id, "fault", {{"fault", "close-after"}, {"bytes", qint64(c.sent)}});
            Close(c, "fault close-after");
            return;
        }
        // Data left and a short write means the socket is full; POLLOUT resumes it.
        if (s.off < s.data.size() && size_t(w) < n) return;  // socket full
        bool pause = false;
        if (s.piece && s.gapMs) {
            c.nextSendAt = now + std::chrono::milliseconds(s.gapMs);
            pause = true;
        }
        if (slowChunk) {
            c.nextSendAt = now + std::chrono::microseconds(uint64_t(w) * 1000000 / faults_.slow);
            pause = true;
        }
        if (s.off >= s.data.size()) {
            // The flags are copied before pop_front destroys the segment. They take effect only
            // after its last byte.
            const bool stallAfter = s.stallAfter, closeAfter = s.closeAfter;
            const char* reason = s.closeReason;
            c.out.pop_front();
            if (stallAfter) {
                // Both WriteTo and PumpStream stop for a stalled connection.
                c.stalled = true;
                log_.Write(c.id, "fault", {{"fault", "stall-body-next"}});
            }
            if (closeAfter) {
                Close(c, reason);
                return;
            }
        }
        if (pause) return;
    }
}

// ---------------------------------------------------------------- control

void Server::ReadControl() {
    // One read per readiness report: stdin stays blocking (it may be shared
    // with a terminal), and poll() said this read will not block.
    char buf[4096];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) {
        // EAGAIN and EINTR leave stdin open; end of file or any other error stops polling it.
        stdinBuf_.append(buf, size_t(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        stdinOpen_ = false;
        // Without keepRunning, closing stdin ends the simulator.
        if (!opt_.keepRunning) quit_ = true;
    }
    size_t nl;
    while ((nl = stdinBuf_.find('\n')) != std::string::npos) {
        std::string line = stdinBuf_.substr(0, nl);
        stdinBuf_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (Trim(line).empty()) continue;
        // Each non-blank line gets exactly one answer line, flushed immediately so a driving
        // process can wait for it.
        const std::string answer = Control(line);
        std::printf("%s\n", answer.c_str());
        std::fflush(stdout);
    }
}

// Accepts quit, fault <name> <value>, set ch <n> <key> <value>, set device <key> <value> and drop.
// The answer echoes the raw line after OK or ERR, with the reason after ERR.
std::string Server::Control(const std::string& rawLine) {
    const std::string line = Trim(rawLine);
    std::istringstream in(line);
    std::string word;
    in >> word;
    std::string why;
    bool ok = false;
    auto rest = [&]() {
        std::string r;
        std::getline(in, r);
        return Trim(r);
    };
    if (word == "quit") {
        quit_ = true;
        ok = true;
    } else if (word == "fault") {
        std::string name;
        in >> name;
        std::string value = rest();
        value.erase(std::remove_if(value.begin(), value.end(), [](char ch) { return ch == '\r' || ch == '\n'; }),
                    value.end());
        ok = faults_.Apply(name, value, &why);
        // Unlisten takes effect before the answer, so OK means the listener is already closed or
        // reopened.
        if (ok && name == "unlisten" && !FollowListenFault(&why)) ok = false;  // in force before the answer
        if (ok)
            log_.Write(0, "fault", {{"fault", QString::fromStdString(name)},
                                    {"value", QString::fromStdString(value)}, {"set", true}});
    } else if (word == "set") {
        std::string what;
        in >> what;
        if (what == "ch") {
            int ch = 0;
            std::string key;
            in >> ch >> key;
            // Fails when the channel is not a number or the key is missing.
            if (!in) {
                why = "usage: set ch <1-8> <key> <value>";
            } else {
                const std::string value = rest();
                ok = state_.SetChannelValue(ch, key, value, &why);
            }
        } else if (what == "device") {
            std::string key;
            in >> key;
            ok = !key.empty() && state_.SetDeviceValue(key, rest(), &why);
            if (key.empty()) why = "usage: set device <key> <value>";
        } else {
            why = "usage: set ch|device ...";
        }
    } else if (word == "drop") {
        // Deferred to the end of the loop turn, like a reboot.
        dropAll_ = true;
        ok = true;
    } else {
        why = "unknown control";
    }
    log_.Write(0, "control", {{"line", QString::fromStdString(line)}, {"ok", ok}});
    return ok ? "OK " + rawLine : "ERR " + rawLine + ": " + why;
}

// ---------------------------------------------------------------- packets

void Server::HandlePackets(Conn& c) {
    // Handles every complete request already buffered; it stops when the parser needs more bytes
    // or a handler closed the connection.
    while (!c.dead) {
        auto r = c.parser.Next();
        if (!r) return;
        HandleRequest(c, *r);
    }
}

void Server::SendGarbage(Conn& c, uint64_t bytes, const char* fault) {
    std::string g(bytes, '\0');
    // Seeded from the run seed plus the bytes sent so far, so a rerun with the same traffic sends
    // the same noise.
    std::mt19937 rng(uint32_t(opt_.seed + c.sent));
    for (char& ch : g) ch = char(rng());
    log_.Write(c.id, "fault", {{"fault", fault}, {"bytes", qint64(bytes)}});
    Queue(c, {std::move(g)});
}

// Queues, in order: garbage-always noise, one-shot garbage, a short-next reply, then the reply
// header segment and the raw segment. Each one-shot fault is cleared when used.
void Server::SendReply(Conn& c, const std::string& payload, bool bulk, std::string raw) {
    if (faults_.garbageAlways) SendGarbage(c, faults_.garbageAlways, "garbage-always");
    if (faults_.garbage) {
        SendGarbage(c, faults_.garbage, "garbage");
        faults_.garbage = 0;
    }
    if (faults_.shortNext) {
        // A reply that checks but is too short to say what it is.
        const std::string tiny(faults_.shortNext - 8, '\x01');
        log_.Write(c.id, "fault", {{"fault", "short-next"}, {"len", qint64(faults_.shortNext)}});
        faults_.shortNext = 0;
        Queue(c, {BuildReply(tiny, keys_.Next(), ReplyOptions{})});
    }
    ReplyOptions o;
    o.bulk = bulk;
    if (faults_.badcheckNext) {
        o.corruptCheck = true;
        faults_.badcheckNext = false;
        log_.Write(c.id, "fault", {{"fault", "badcheck-next"}});
    }
    if (faults_.oversizeNext) {
        o.announcedLength = faults_.oversizeLength;
        faults_.oversizeNext = false;
        log_.Write(c.id, "fault", {{"fault", "oversize-next"}, {"len", qint64(faults_.oversizeLength)}});
    }
    const uint16_t key = keys_.Next();
    std::string reply = BuildReply(payload, key, o);
    Segment head;
    Segment body;
    // The client gets only the 8-byte header, then the connection stalls with the reply body and
    // any raw bytes still queued.
    if (faults_.stallBodyNext) {
        faults_.stallBodyNext = false;
        head.data = reply.substr(0, 8);
        head.stallAfter = true;
        body.data = reply.substr(8) + raw;
    } else {
        head.data = std::move(reply);
        body.data = std::move(raw);  // raw file bytes follow unframed
    }
    // Only the header segment is split, one byte per millisecond.
    if (faults_.split) {
        head.piece = 1;
        head.gapMs = kSplitGapMs;
    }
    Queue(c, std::move(head));
    Queue(c, std::move(body));
}

std::string Server::ArchiveDepthsPayload() const {
    std::string p;
    AppendU32(p, kArchiveDepths);
    for (int32_t d : state_.ArchiveDepths()) AppendU32(p, uint32_t(d));
    return p;
}

void Server::HandleRequest(Conn& c, ParsedRequest& r) {
    // Rejected parses are logged and get no reply.
    QJsonObject log{{"cmd", int(r.command)}, {"len", qint64(r.length)}, {"key", int(r.key)}, {"name", ""}};
    switch (r.kind) {
        case ParseKind::BadSignature:
            log["check"] = "badsig";
            log["cmd"] = 0;
            log["len"] = qint64(r.skipped);
            log["skipped"] = qint64(r.skipped);
            log_.Write(c.id, "request", log);
            return;
        case ParseKind::BadCheck:
        case ParseKind::BadLength:
            log["check"] = "bad";
            log["reason"] = r.kind == ParseKind::BadCheck ? "check" : "length";
            log["skipped"] = qint64(r.skipped);
            log_.Write(c.id, "request", log);
            return;
        case ParseKind::Request: break;
    }
    log["check"] = "ok";
    const std::string& b = r.body;  // from request byte 24 on
    // 280 bytes is the 24-byte header plus a 256-byte name field. nameOk also needs a NUL within
    // those 256 bytes.
    const bool longForm = r.length >= 280;
    std::string name;
    if (longForm && r.command != kLogin) {
        name = FieldText(b, 0, 256);
        log["name"] = QString::fromStdString(name);
        if (b.find('\0') >= 256) log["error"] = "name field without NUL";
    }
    const bool nameOk = longForm && b.find('\0') < 256;

    switch (r.command) {
        case kKeepAlive:
        case kSessionInit:
            break;
        case kLogin: {
            bool ok = false;
            // 88 is the header plus the 64-byte login block.
            if (r.length >= 88) {
                const LoginFields f = DecodeLogin(std::string_view(b).substr(0, 64), opt_.loginMask);
                ok = f.terminated && f.login == opt_.login && f.password == opt_.password;
                // The user name is logged only when it matches the configured login.
                if (f.login == opt_.login) log["user"] = QString::fromStdString(f.login);  // never the password
            } else {
                log["error"] = "short login";
            }
            c.loggedIn = ok;
            log["login"] = ok ? "ok" : "refused";
            log_.Write(c.id, "request", log);
            log_.Write(c.id, "login", {{"result", ok ? "ok" : "refused"}});
            std::string access;
            AppendU32(access, kConfigAccess);
            // The access word is all ones after a good login and zero after a refusal; the alias
            // table follows only on success.
            AppendU32(access, ok ? 0xFFFFFFFFu : 0u);
            SendReply(c, access, false);
            if (ok) SendReply(c, AliasReply(state_), false);
            return;
        }
        case kPollConfig:
            SendReply(c, state_.ConfigPayload(int(conns_.size())), true);
            SendDueAliases(c);
            break;
        case kPollStatus:
            SendReply(c, state_.StatusPayload(int(conns_.size())), true);
            SendDueAliases(c);
            break;
        case kPollDisk: {
            std::string p;
            AppendU32(p, kDiskUsage);
            p += state_.DiskUsageText();
            SendReply(c, p, false);
            break;
        }
        case kArchiveDepth:
            // Reloads state before changing it. The depths reply is sent even when the body is
            // short or the setting fails.
            state_.Reload();
            // 32 bytes is the header plus two 32-bit fields: the channel index and the days.
            if (r.length >= 32) {
                const int index = BodyI32(b, 0), days = BodyI32(b, 4);
                std::string why;
                log["channel"] = index;
                log["depth"] = days;
                if (!state_.SetArchiveDepth(index, days, &why)) log["error"] = QString::fromStdString(why);
            }
            SendReply(c, ArchiveDepthsPayload(), false);
            break;
        case kListDir:
            // A bad listing request is logged but gets no reply.
            if (!nameOk) {
                if (!log.contains("error")) log["error"] = "short listing request";
                break;
            }
            SendReply(c, ListDirPayload(name, log), true);
            break;
        case kGetFile:
            // A bad file request is answered with a zero-length file reply.
            if (!nameOk) {
                if (!log.contains("error")) log["error"] = "short file request";
                std::string p;
                AppendU32(p, kFileData);
                AppendU32(p, 0);
                SendReply(c, p, false);
                break;
            }
            GetFile(c, name, log);
            break;
        case kPutFile: {
            uint32_t result = 0xFFFFFFFFu;
            if (nameOk) {
                // The uploaded bytes are everything after the 256-byte name field.
                PutFile(name, std::string_view(b).substr(256), log, &result);
                // Every session learns the new alias text with its next poll.
                if (result != 0xFFFFFFFFu && IsAliasFile(name))
                    for (auto& other : conns_) other->aliasDue = other->loggedIn;
            } else if (!log.contains("error")) {
                log["error"] = "short upload request";
            }
            std::string p;
            AppendU32(p, kPutFileDone);
            AppendU32(p, result);
            SendReply(c, p, false);
            break;
        }
        case kRunCommand:
            // Reboot sends no reply. All connections close at the end of the turn, and new ones
            // are refused until downUntil_.
            if (nameOk && name == "reboot") {
                log_.Write(c.id, "request", log);
                log_.Write(c.id, "reboot", {{"down_ms", opt_.rebootMs}});
                rebootPending_ = true;
                downUntil_ = Clock::now() + std::chrono::milliseconds(opt_.rebootMs);
                return;
            }
            log["error"] = "unknown command word";
            break;
        case kSetTime:
            // 108 is the header plus source, period and clock (4 bytes each), an 8-byte zone and a
            // 64-byte server name.
            if (r.length < 108) {
                log["error"] = "short time request";
                break;
            }
            {
                const int32_t source = BodyI32(b, 0), period = BodyI32(b, 4);
                const uint32_t clock = uint32_t(BodyI32(b, 8));
                const std::string tz = FieldText(b, 12, 8), server = FieldText(b, 20, 64);
                log_.Write(c.id, "request", log);
                log_.Write(c.id, "settime", {{"source", source}, {"period", period}, {"clock", qint64(clock)},
                                             {"tz", QString::fromStdString(tz)},
                                             {"server", QString::fromStdString(server)},
                                             {"server_bytes", qint64(server.size())}});
                // From the PC's clock, or from the time server, whose time
                // stands in as this host's own clock.
                state_.SetClock(source == 0 ? clock : uint32_t(std::time(nullptr)));
                return;
            }
        default:
            log["error"] = "unknown command";
            break;
    }
    log_.Write(c.id, "request", log);
}

bool Server::IsAliasFile(const std::string& name) const {
    // Compares mapped paths, so any spelling that maps onto the alias file counts.
    const auto path = MapDevicePath(state_.Root(), name, nullptr);
    const auto alias = MapDevicePath(state_.Root(), "~/SYS/ALIAS.INI", nullptr);
    return path && alias && *path == *alias;
}

void Server::SendDueAliases(Conn& c) {
    if (!c.aliasDue) return;
    c.aliasDue = false;
    const std::string alias = AliasReply(state_);
    // The logged size leaves out the 4-byte reply code.
    log_.Write(c.id, "alias", {{"size", qint64(alias.size() - 4)}, {"after", "upload"}});
    SendReply(c, alias, false);
}

std::string Server::ListDirPayload(const std::string& name, QJsonObject& log) {
    std::string p;
    AppendU32(p, kDirListing);
    // Echoes the name in a 256-byte field, copying at most 255 bytes so a NUL always follows.
    std::string echo(256, '\0');
    std::memcpy(echo.data(), name.data(), std::min<size_t>(name.size(), 255));
    p += echo;

    std::string why;
    const auto dir = MapDevicePath(state_.Root(), name, &why);
    // A refused path or a non-folder gets only the reply code and the echoed name.
    if (!dir) {
        log["refused"] = QString::fromStdString(why);
        return p;
    }
    std::error_code ec;
    if (!fs::is_directory(*dir, ec)) {
        log["entries"] = 0;
        return p;
    }
    std::vector<std::pair<std::string, std::string>> lines;  // name, line
    for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string fname = it->path().filename().string();
        // Names containing a newline are skipped, because each entry is one line.
        if (fname.find('\n') != std::string::npos) continue;  // cannot be listed on one line
        std::error_code e2;
        if (it->is_directory(e2)) {
            lines.emplace_back(fname, "d 0 " + fname + "\n");
        } else if (it->is_regular_file(e2)) {
            lines.emplace_back(fname, "f " + std::to_string(it->file_size(e2)) + " " + fname + "\n");
        }
    }
    // Sorted by name. The stable partition keeps folders alphabetical ahead of files.
    std::sort(lines.begin(), lines.end());
    if (faults_.listDirsFirst)
        std::stable_partition(lines.begin(), lines.end(), [](const auto& l) { return l.second[0] == 'd'; });
    size_t count = 0;
    for (auto& l : lines) {
        // The 8 accounts for the reply header. The first line that does not fit ends the listing,
        // so the total stays within 65535.
        if (8 + p.size() + l.second.size() > kMaxListing) {
            log["truncated"] = true;
            break;
        }
        p += l.second;
        ++count;
    }
    log["entries"] = qint64(count);
    return p;
}

void Server::GetFile(Conn& c, const std::string& name, QJsonObject& log) {
    // A matching name gets no reply at all, not even an empty one.
    if (!faults_.ignoreGet.empty() && name == faults_.ignoreGet) {
        log["ignored"] = true;  // no reply at all
        return;
    }
    std::string why;
    std::string data;
    const auto path = MapDevicePath(state_.Root(), name, &why);
    std::error_code ec;
    if (!path) {
        log["refused"] = QString::fromStdString(why);
    } else if (!fs::is_regular_file(*path, ec)) {
        // A path with no regular file behind it may still be served from FactoryFile's content;
        // otherwise the size is zero.
        if (auto factory = state_.FactoryFile(*path)) {
            data = std::move(*factory);
            log["factory"] = true;
        } else {
            log["missing"] = true;
        }
    } else if (fs::file_size(*path, ec) > kMaxFile || !ReadWholeFile(*path, &data)) {
        log["error"] = "file cannot be read";
        data.clear();
    }
    log["size"] = qint64(data.size());
    std::string p;
    AppendU32(p, kFileData);
    // The payload announces the size, and the file bytes follow the reply unframed as its raw
    // segment.
    AppendU32(p, uint32_t(data.size()));
    const bool paced = faults_.fileRate && !data.empty();
    SendReply(c, p, false, std::move(data));
    if (paced && !c.out.empty()) {
        // The file's bytes at the link rate: one piece every 20 ms.
        Segment& body = c.out.back();
        // fileRate/50 bytes every 20 ms comes to fileRate bytes per second; 8000 gives 160-byte
        // pieces.
        body.piece = std::max<size_t>(1, size_t(faults_.fileRate / 50));
        body.gapMs = 20;
        log["rate"] = qint64(faults_.fileRate);
    }
}

// result keeps its incoming value on any failure. The caller passes 0xFFFFFFFF, and success
// replaces it with the stored size.
void Server::PutFile(const std::string& name, std::string_view data, QJsonObject& log, uint32_t* result) {
    std::string why;
    log["size"] = qint64(data.size());
    const auto path = MapDevicePath(state_.Root(), name, &why);
    if (!path) {
        log["refused"] = QString::fromStdString(why);
        return;
    }
    std::error_code ec;
    // An empty file name means the device path ended in a separator.
    if (fs::is_directory(*path, ec) || path->filename().empty()) {
        log["refused"] = "path is a folder";
        return;
    }
    fs::create_directories(path->parent_path(), ec);
    // Replace the file whole: write beside it, then rename.
    const fs::path tmp = path->string() + ".ostrelsim-upload";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(data.data(), std::streamsize(data.size()));
        if (!f) {
            log["error"] = "cannot write";
            fs::remove(tmp, ec);
            return;
        }
    }
    // The rename replaces the target in one step, so readers never see a partly written file.
    fs::rename(tmp, *path, ec);
    if (ec) {
        log["error"] = QString::fromStdString(ec.message());
        fs::remove(tmp, ec);
        return;
    }
    *result = uint32_t(data.size());
    log["stored"] = true;
    // A new channel file brings its own archive depth.
    const fs::path rel = path->lexically_relative(fs::weakly_canonical(state_.Root(), ec));
    auto it = rel.begin();
    if (it != rel.end() && *it == "ARC" && ++it != rel.end()) {
        const int ch = std::atoi(it->string().c_str());
        if (ch >= 1 && ch <= kChannels && ++it != rel.end() && Lower(it->string()) == "config.ini")
            state_.ForgetDepthOverride(ch - 1);
    }
}

// ---------------------------------------------------------------- HTTP

std::shared_ptr<const AudioSource> Server::SourceFor(int channel, std::string* file) {
    // Tries the channel's configured codec first, then mp3, aac and ogg, and uses the first
    // sim/stream<n>.<ext> that loads. Sources are cached by path and reloaded when the file's time
    // or size changes, while a failed load is retried on every call.
    state_.Reload();
    const std::string codec = state_.StreamCodec(channel - 1);
    std::vector<std::string> order = {codec, "mp3", "aac", "ogg"};
    const fs::path dir = fs::path(opt_.root) / "sim";
    for (const std::string& ext : order) {
        const fs::path p = dir / ("stream" + std::to_string(channel) + "." + ext);
        std::error_code ec;
        if (!fs::is_regular_file(p, ec)) continue;
        const auto mtime = fs::last_write_time(p, ec).time_since_epoch().count();
        const auto size = fs::file_size(p, ec);
        CachedSource& cached = sources_[p.string()];
        if (!cached.src || cached.mtime != mtime || cached.size != size) {
            cached.src = AudioSource::Load(p.string());
            cached.mtime = mtime;
            cached.size = size;
        }
        if (!cached.src) continue;
        *file = p.filename().string();
        return cached.src;
    }
    return nullptr;
}

void Server::HandleHttp(Conn& c) {
    // Waits for the blank line that ends the header. Past 8192 bytes without one, it answers 400
    // and closes after sending.
    const size_t end = c.pending.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (c.pending.size() > kHttpRequestLimit) {
            log_.Write(c.id, "http", {{"status", 400}, {"error", "request header too long"}});
            c.httpDone = true;
            Segment s{"HTTP/1.0 400 Bad Request\r\nConnection: close\r\n\r\n"};
            s.closeAfter = true;
            Queue(c, std::move(s));
        }
        return;
    }
    c.httpDone = true;
    const std::string header = c.pending.substr(0, end + 4);
    c.pending.clear();
    const std::string first = header.substr(0, header.find("\r\n"));
    QJsonObject log{{"request", QString::fromStdString(first)}, {"header", QString::fromStdString(header)}};

    std::istringstream in(first);
    std::string method, target;
    in >> method >> target;
    int channel = 0;
    // Only /stream1 to /stream8 are accepted exactly. /stream9 and /stream10 get a 404.
    if (target.rfind("/stream", 0) == 0 && target.size() == 8 && target[7] >= '1' && target[7] <= '8')
        channel = target[7] - '0';
    log["path"] = QString::fromStdString(target);
    if (method == "GET" && channel && !faults_.http404) {
        StartStream(c, channel, log);
        // StartStream sets c.stream only on success. Otherwise the request falls through to the
        // 404.
        if (c.stream) return;
    }
    log["status"] = 404;
    log_.Write(c.id, "http", log);
    Segment s{"HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n"
              "Connection: close\r\n\r\nNot found\n"};
    s.closeAfter = true;
    Queue(c, std::move(s));
}

void Server::StartStream(Conn& c, int channel, QJsonObject& log) {
    std::string file;
    auto src = SourceFor(channel, &file);
    if (!src) {
        log["error"] = "no stream source";
        return;
    }
    std::string ctype = faults_.httpCtype.empty() ? src->ContentType() : faults_.httpCtype;
    log["status"] = 200;
    log["type"] = QString::fromStdString(ctype);
    log["source"] = QString::fromStdString(file);
    QJsonArray applied;

    auto s = std::make_unique<Stream>();
    s->src = src;
    s->start = Clock::now();
    s->midframe = faults_.httpMidframe;
    s->closeAfterBody = faults_.httpCloseAfter;
    if (s->midframe) applied.append("http-midframe");
    if (s->closeAfterBody) applied.append("http-close-after");

    // With no header, the audio bytes are the first thing the client receives.
    if (faults_.httpNoHeader) {
        applied.append("http-noheader");
    } else {
        Segment h{"HTTP/1.0 200 OK\r\nServer: ostrelsim\r\nContent-Type: " + ctype +
                  "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n"};
        // The 8-byte header split takes precedence over the one-byte split.
        if (faults_.httpSplitHeader) {
            h.piece = kHeaderPiece;
            h.gapMs = kHeaderPieceGapMs;
            applied.append("http-split-header");
        } else if (faults_.split) {
            h.piece = 1;
            h.gapMs = kSplitGapMs;
            applied.append("split");
        }
        // The connection stalls after the header, and since PumpStream stops for stalled
        // connections, no audio follows.
        if (faults_.stallBodyNext) {
            faults_.stallBodyNext = false;
            h.stallAfter = true;
            applied.append("stall-body-next");
        }
        Queue(c, std::move(h));
    }
    if (!faults_.httpCtype.empty()) applied.append("http-ctype");
    if (!applied.isEmpty()) log["faults"] = applied;
    log_.Write(c.id, "http", log);
    c.stream = std::move(s);
}

void Server::PumpStream(Conn& c, Clock::time_point now) {
    if (!c.stream || c.stream->done || c.stalled) return;
    Stream& s = *c.stream;
    const auto& units = s.src->Units();
    // Keeps audio queued up to burstMs ahead of the real time elapsed since the stream started.
    // The queue limit and a 4096-unit cap per call bound each refill.
    const double ahead = std::chrono::duration<double>(now - s.start).count() + opt_.burstMs / 1000.0;
    int guard = 0;
    while (s.queuedSeconds <= ahead && c.outBytes < kStreamQueueLimit && guard++ < 4096) {
        std::string bytes = s.src->UnitBytes(s.unit, s.loop);
        if (s.midframe) {
            // Drops the first half plus one byte of the first unit only. A 417-byte unit keeps its
            // last 208 bytes.
            bytes.erase(0, bytes.size() / 2 + 1);
            s.midframe = false;
        }
        s.queuedSeconds += units[s.unit].seconds;
        // Wrapping to unit 0 bumps loop, which is passed to UnitBytes for each later unit.
        if (++s.unit == units.size()) {
            s.unit = 0;
            ++s.loop;
        }
        Segment seg{std::move(bytes)};
        seg.body = true;
        // Cuts the body at exactly closeAfterBody bytes. With 900 bytes queued, a limit of 1000
        // and a 300-byte unit, only 100 bytes go out, then the connection closes.
        if (s.closeAfterBody && s.queuedBody + seg.data.size() >= s.closeAfterBody) {
            seg.data.resize(size_t(s.closeAfterBody - s.queuedBody));
            seg.closeAfter = true;
            seg.closeReason = "fault http-close-after";
            s.done = true;
        }
        s.queuedBody += seg.data.size();
        Queue(c, std::move(seg));
        if (s.done) break;
    }
}

}  // namespace ostrelsim
