/*
 * Wraps the POSIX socket calls of the device link and records each failure in a thread-local slot
 * that LastErrorReason() turns into text. A connection goes through CreateTcpSocket,
 * SetBlocking(false) and StartConnect, then, when that is Pending, WaitReady for writability
 * followed by PendingError; afterwards SendAll, SendSome and RecvSome move bytes, each retrying
 * EINTR. Host names go through ResolveIPv4, which tries ParseIPv4 first and only then LookupIPv4.
 * LookupIPv4 runs the LookupBackend function either on the calling thread or on a detached thread
 * that shares a PendingLookup with the caller, so the caller can give up.
 */
#include "sockets.h"

#include "system_errors.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace ostrel::net {
namespace {

// The last failure of a thread: a getaddrinfo code when resolver is set, else an errno value, so
// LastErrorReason() picks the matching text table.
struct LastFailure {
    bool resolver = false;  // code is a getaddrinfo error, else errno
    int code = 0;
};
// One slot per thread, so a failure on one connection thread never overwrites another thread's
// reason; each record replaces the slot whole.
thread_local LastFailure t_last;

void RecordErrno(int err) { t_last = {false, err}; }

// Value of one hex digit in either case, else -1; ParsePart also uses it for decimal and octal
// digits and stops at any digit at or above the base.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One part in C notation; advances pos. False when it has no digit, a digit
// beyond its base, or exceeds 32 bits.
bool ParsePart(std::string_view text, size_t& pos, uint64_t& value) {
    // A part must start with a decimal digit, so a sign, a space or an empty part such as the one
    // in "1..2" fails here.
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
    unsigned base = 10;
    // A leading 0 means octal; 0x counts as hex only when a hex digit follows, so "0x" alone reads
    // as octal 0 and leaves pos at the 'x', which ParseIPv4 then rejects as trailing text.
    if (text[pos] == '0') {
        base = 8;
        if (pos + 1 < text.size() && (text[pos + 1] == 'x' || text[pos + 1] == 'X') &&
            pos + 2 < text.size() && HexValue(text[pos + 2]) >= 0) {
            base = 16;
            pos += 2;
        }
    }
    value = 0;
    while (pos < text.size()) {
        int d = HexValue(text[pos]);
        // A digit beyond the base ends the part instead of failing: "09" reads 0 and leaves the
        // '9', which ParseIPv4 rejects because it is neither '.' nor the end.
        if (d < 0 || static_cast<unsigned>(d) >= base) break;
        value = value * base + static_cast<unsigned>(d);
        // Checked after every digit, so the value never exceeds 0xFFFFFFFF * 16 + 15 and cannot
        // wrap in 64 bits.
        if (value > 0xFFFFFFFFu) return false;
        ++pos;
    }
    return true;
}

}  // namespace

// Copied at the start of each SendAll call, so a change made by a test takes effect from the next
// call.
SendAllTimings SendAllTiming;

// SIG_IGN applies to the whole process, so it also covers writes on descriptors that are not sent
// with MSG_NOSIGNAL.
void IgnoreSigpipe() {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
}

int CreateTcpSocket() {
    // SOCK_CLOEXEC sets close-on-exec within the same call, so a child started meanwhile by
    // another thread never inherits the descriptor.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        RecordErrno(errno);
        return kNoSocket;
    }
    // Room for two full receives: a reader that takes one 64 KiB receive per
    // cycle finds that much waiting, whatever the window tuning made of it.
    const int buffer = 256 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // The socket is returned even when the SO_RCVBUF request failed; it then keeps the system's
    // buffer size.
    return fd;
}

bool SetBlocking(int fd, bool blocking) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) {
        RecordErrno(errno);
        return false;
    }
    // Only the O_NONBLOCK bit changes and the other status flags are kept; no second fcntl is made
    // when the bit is already as wanted.
    int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) < 0) {
        RecordErrno(errno);
        return false;
    }
    return true;
}

bool SetReceiveLowWater(int fd, int bytes) {
    // Values below 1 are raised to 1, the setting that wakes on any byte: both 0 and -5 give 1.
    const int value = bytes > 1 ? bytes : 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &value, sizeof value) == 0) return true;
    RecordErrno(errno);
    return false;
}

ConnectStart StartConnect(int fd, uint32_t addressNetOrder, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = addressNetOrder;
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
            return ConnectStart::Connected;
        int err = errno;
        if (err == EINTR) continue;  // the connect goes on in the background
        // EALREADY comes from a retry after EINTR while the first attempt is still running; both
        // cases are waited for like a fresh non-blocking connect.
        if (err == EINPROGRESS || err == EALREADY) return ConnectStart::Pending;
        // EISCONN means that an interrupted attempt has already completed, so it counts as
        // connected.
        if (err == EISCONN) return ConnectStart::Connected;
        RecordErrno(err);
        return ConnectStart::Failed;
    }
}

// A wake descriptor of -1 leaves only the socket in the poll set.
int WaitReady(int fd, bool wantRead, bool wantWrite, int timeoutMs, Readiness* out) {
    return WaitReadyOrWoken(fd, wantRead, wantWrite, -1, timeoutMs, out, nullptr);
}

int WaitReadyOrWoken(int fd, bool wantRead, bool wantWrite, int wakeFd, int timeoutMs, Readiness* out,
                     bool* woken) {
    // Slot 0 is the socket and slot 1 the optional wake descriptor; both are zero-initialised, so
    // an unused revents reads 0.
    pollfd p[2]{};
    p[0].fd = fd;
    p[0].events = static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0));
    p[1].fd = wakeFd;  // a negative descriptor is left out by poll()
    p[1].events = POLLIN;
    // Cleared first, so *woken is false on a time-out, on an error and when no wake descriptor was
    // given.
    if (woken) *woken = false;
    Readiness r;
    // Only one entry is polled without a wake descriptor; a negative timeoutMs waits until
    // something happens.
    int n = ::poll(p, wakeFd >= 0 ? 2 : 1, timeoutMs);
    if (n < 0) {
        if (errno == EINTR) n = 0;  // treated as a short time-out
        else {
            RecordErrno(errno);
            if (out) *out = r;
            return -1;
        }
    }
    // A wake can come together with socket readiness, and then both are reported.
    if (woken && wakeFd >= 0) *woken = (p[1].revents & POLLIN) != 0;
    const short ev = p[0].revents;
    if (ev != 0) {
        r.failed = (ev & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        // An error counts as readable only when reading was asked for, so a writer sees failed
        // with writable false, which SendAll turns into PendingError().
        r.readable = (ev & POLLIN) != 0 || (wantRead && r.failed);
        r.writable = (ev & POLLOUT) != 0;
        // POLLNVAL means fd is not an open descriptor; it ends as -1 with EBADF rather than as
        // readiness, although *out still shows failed.
        if (ev & POLLNVAL) {
            RecordErrno(EBADF);
            if (out) *out = r;
            return -1;
        }
    }
    if (out) *out = r;
    // Returns 1 only when the socket itself reported; a call ended only by the wake descriptor
    // returns 0 with *woken true.
    return ev != 0 ? 1 : 0;
}

int PendingError(int fd) {
    int err = 0;
    socklen_t len = sizeof err;
    // When SO_ERROR cannot be read, getsockopt's errno is returned in its place, so a nonzero
    // result never means connected.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
    // Only a nonzero error is recorded; 0 leaves the earlier failure in place.
    if (err) RecordErrno(err);
    return err;
}

long SendSome(int fd, const void* data, size_t size) {
    for (;;) {
        // A short count is returned as it is and SendAll loops for the rest; a closed peer gives
        // EPIPE here instead of a signal.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        RecordErrno(errno);
        return -1;
    }
}

long RecvSome(int fd, void* data, size_t size) {
    for (;;) {
        // 0 is returned unchanged and records nothing: it marks the peer's end of stream, or a
        // zero size.
        ssize_t n = ::recv(fd, data, size, 0);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        RecordErrno(errno);
        return -1;
    }
}

void ShutdownSend(int fd) {
    // Negative descriptors such as kNoSocket are ignored, so both can be called on a socket that
    // was never made.
    if (fd >= 0) ::shutdown(fd, SHUT_WR);
}

void CloseSocket(int fd) {
    if (fd >= 0) ::close(fd);
}

bool ParseIPv4(std::string_view text, uint32_t* addressNetOrder) {
    // Largest last part, indexed by how many parts come before it: a lone part may fill 32 bits,
    // while after a.b.c only 8 bits remain.
    static const uint64_t kLastMax[4] = {0xFFFFFFFFu, 0xFFFFFFu, 0xFFFFu, 0xFFu};
    uint8_t lead[3] = {};
    int parts = 0;  // parts before the last one
    size_t pos = 0;
    uint64_t value = 0;
    for (;;) {
        if (!ParsePart(text, pos, value)) return false;
        if (pos < text.size() && text[pos] == '.') {
            // A fourth dot or a leading part above 255 fails: "1.2.3.4.5" stops at its fourth dot
            // and "256.1" at its first.
            if (parts > 2 || value > 0xFF) return false;
            lead[parts++] = static_cast<uint8_t>(value);
            ++pos;
            continue;
        }
        break;
    }
    // Trailing text fails, and the last part must fit the bits the leading parts leave:
    // "1.2.65536" fails because after two parts only 16 bits remain.
    if (pos != text.size() || value > kLastMax[parts]) return false;
    uint32_t host = static_cast<uint32_t>(value);
    // Leading parts fill the address from the top byte down: for "10.1" host is 1 | 10 << 24,
    // which FormatIPv4 prints as 10.0.0.1.
    for (int i = 0; i < parts; ++i) host |= static_cast<uint32_t>(lead[i]) << (24 - 8 * i);
    // With a null out pointer the call is only a validity check.
    if (addressNetOrder) *addressNetOrder = htonl(host);
    return true;
}

// Read again before every wait of a cancellable lookup.
LookupTimings LookupTiming;

int SystemLookup(const std::string& name, uint32_t* addressNetOrder, int* sysErr) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // The hints ask for IPv4 only; no service is given, because only the address of the result is
    // used.
    int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
    if (rc != 0) {
        // The cause of EAI_SYSTEM lives in errno, so it is taken at once, before a later call can
        // change errno.
        if (rc == EAI_SYSTEM && sysErr) *sysErr = errno;
        return rc;
    }
    // A successful answer that holds no usable IPv4 entry is reported as EAI_NONAME.
    rc = EAI_NONAME;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr) {
            if (addressNetOrder)
                *addressNetOrder = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            rc = 0;
            break;
        }
    }
    ::freeaddrinfo(list);
    return rc;
}

// Atomic, so a test can swap the backend while lookups run; each LookupIPv4 call loads it once and
// uses that function on whichever thread runs the lookup.
std::atomic<BlockingLookup> LookupBackend{&SystemLookup};

namespace {
// A lookup shared by the caller and its resolver thread; whoever leaves last
// frees it, so a caller that gave up never waits for the answer.
struct PendingLookup {
    std::mutex mx;
    std::condition_variable cv;
    // Set together with rc, sysErr and address under mx; the caller reads those fields only after
    // it sees done.
    bool done = false;
    int rc = 0;
    int sysErr = 0;
    uint32_t address = 0;
};

// Turns a lookup result into the return value and the failure record; it always runs on the
// caller's thread, so the failure lands in the caller's slot and not in the resolver thread's.
bool RecordLookup(int rc, int sysErr, uint32_t address, uint32_t* addressNetOrder) {
    if (rc == 0) {
        if (addressNetOrder) *addressNetOrder = address;
        return true;
    }
    if (rc == EAI_SYSTEM) RecordErrno(sysErr);
    else t_last = {true, rc};
    return false;
}
}  // namespace

bool LookupIPv4(const std::string& name, uint32_t* addressNetOrder, const std::function<bool()>& cancel) {
    const BlockingLookup lookup = LookupBackend.load();
    auto here = [&] {
        int sysErr = 0;
        uint32_t address = 0;
        const int rc = lookup(name, &address, &sysErr);
        return RecordLookup(rc, sysErr, address, addressNetOrder);
    };
    // Without a cancel predicate nothing can end the wait early, so no thread is started.
    if (!cancel) return here();

    // The thread keeps its own shared_ptr and a copy of name, so both outlive a caller that
    // returns on cancel.
    auto shared = std::make_shared<PendingLookup>();
    try {
        std::thread([shared, name, lookup] {
            int err = 0;
            uint32_t a = 0;
            const int rc = lookup(name, &a, &err);
            // The results are stored under mx, and the caller holds mx except inside wait_for, so
            // it sees them all at once together with done.
            std::lock_guard lk(shared->mx);
            shared->rc = rc;
            shared->sysErr = err;
            shared->address = a;
            shared->done = true;
            shared->cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return here();  // no thread to spare: look it up here, without the way out
    }
    // mx stays held while cancel() runs and is released only inside wait_for, so the resolver
    // thread can publish only between two checks.
    std::unique_lock lk(shared->mx);
    while (!shared->done) {
        if (cancel()) {
            RecordErrno(ECANCELED);  // the late answer is dropped with the shared state
            return false;
        }
        // Wakes on notify or after CancelPollMs; with the default of 20 ms, cancel is asked about
        // 50 times a second, and a spurious wake just checks again.
        shared->cv.wait_for(lk, std::chrono::milliseconds(LookupTiming.CancelPollMs));
    }
    return RecordLookup(shared->rc, shared->sysErr, shared->address, addressNetOrder);
}

bool ResolveIPv4(const std::string& host, uint32_t* addressNetOrder, const std::function<bool()>& cancel) {
    if (ParseIPv4(host, addressNetOrder)) return true;
    return LookupIPv4(host, addressNetOrder, cancel);
}

std::string FormatIPv4(uint32_t addressNetOrder) {
    // Converted to host order so that the first octet is the top byte.
    uint32_t h = ntohl(addressNetOrder);
    // 20 bytes hold the longest form, 15 characters, plus the terminator.
    char buf[20];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", h >> 24, (h >> 16) & 0xFF, (h >> 8) & 0xFF, h & 0xFF);
    return buf;
}

QString LastErrorReason() {
    // Reads only this thread's slot; when nothing was recorded yet the code is 0 and goes to
    // SystemErrorText.
    return t_last.resolver ? ResolverErrorText(t_last.code) : SystemErrorText(t_last.code);
}

void SetLastErrno(int err) { RecordErrno(err); }

// Each round waits up to WritableWaitMs for room, sends at most PieceSize bytes and pauses
// PauseMs; the deadline and stop are checked before each round, so a call can end up to about one
// wait and one pause after limitSeconds.
long SendAll(int fd, const void* data, size_t size, int limitSeconds, const std::function<bool()>& stop) {
    using namespace std::chrono;
    const auto* p = static_cast<const uint8_t*>(data);
    const SendAllTimings t = SendAllTiming;
    // A limitSeconds of 0 or less lets no round run, and the call returns 0 bytes sent.
    const auto end = steady_clock::now() + seconds(limitSeconds);
    size_t sent = 0;
    while (sent < size && steady_clock::now() < end) {
        if (stop && stop()) break;
        Readiness r;
        int w = WaitReady(fd, false, true, t.WritableWaitMs, &r);
        if (w < 0) return -1;
        // A hang-up or an error without room means that no byte can go out; SO_ERROR gives the
        // cause, or EPIPE when the socket holds none.
        if (r.failed && !r.writable) {
            int err = PendingError(fd);
            SetLastErrno(err ? err : EPIPE);
            return -1;
        }
        // A time-out without room: a short pause, then the deadline and stop are checked again.
        if (!r.writable) {
            std::this_thread::sleep_for(milliseconds(t.PauseMs));
            continue;
        }
        // With the defaults and full sends, 3000 bytes go out as 1024, 1024 and 952, with a 10 ms
        // pause after each of the first two.
        size_t piece = std::min(size - sent, t.PieceSize);
        long n = SendSome(fd, p + sent, piece);
        if (n < 0) return -1;
        sent += static_cast<size_t>(n);
        // No pause after the last piece, so a buffer sent in full returns at once.
        if (sent < size) std::this_thread::sleep_for(milliseconds(t.PauseMs));
    }
    return static_cast<long>(sent);
}

}  // namespace ostrel::net
