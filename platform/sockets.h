// POSIX TCP sockets for the device link: non-blocking connect with a
// poll() wait, blocking I/O afterwards, IPv4 parsing and name lookup, and the
// system's text for the last failure.
//
// Every function that fails records its error for the calling thread;
// LastErrorReason() gives its cause in the interface's language
// (system_errors.h).
#pragma once

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ostrel::net {

inline constexpr int kNoSocket = -1;

// A peer that closed its end must never kill the program: call once at
// start-up (sends also use MSG_NOSIGNAL).
void IgnoreSigpipe();

// A TCP/IPv4 stream socket, close-on-exec; kNoSocket on failure.
int CreateTcpSocket();

bool SetBlocking(int fd, bool blocking);

// The socket reports itself readable only once it holds `bytes` (at least
// 1), or at its end or an error (SO_RCVLOWAT).
bool SetReceiveLowWater(int fd, int bytes);

enum class ConnectStart { Connected, Pending, Failed };

// Starts a connect on a non-blocking socket. Pending: wait for it to become
// writable, then ask PendingError() whether it really connected.
ConnectStart StartConnect(int fd, uint32_t addressNetOrder, uint16_t port);

struct Readiness {
    bool readable = false;
    bool writable = false;
    bool failed = false;  // POLLERR / POLLHUP / POLLNVAL
};

// poll() on one socket. Returns 1 when something is ready, 0 on time-out,
// -1 on error. A socket with an error or a hang-up reports itself readable
// (and failed), so that the next receive sees the failure.
int WaitReady(int fd, bool wantRead, bool wantWrite, int timeoutMs, Readiness* out);
// The same, also ending when `wakeFd` becomes readable (*woken set then);
// timeoutMs < 0 waits without a limit.
int WaitReadyOrWoken(int fd, bool wantRead, bool wantWrite, int wakeFd, int timeoutMs, Readiness* out,
                     bool* woken);

// SO_ERROR of the socket (0 = connected); an errno value when it cannot be read.
int PendingError(int fd);

// One send() with MSG_NOSIGNAL; EINTR is retried. -1 on error.
long SendSome(int fd, const void* data, size_t size);
// One recv(); EINTR is retried. 0 = peer closed, -1 on error.
long RecvSome(int fd, void* data, size_t size);

void ShutdownSend(int fd);
void CloseSocket(int fd);

// IPv4 text with the inet_aton rules: 1 to 4 parts separated by ".", each
// decimal, octal (leading 0) or hexadecimal (0x); a.b.c.d, a.b.c (c 16 bits),
// a.b (b 24 bits), a (32 bits). Unlike inet_aton nothing may follow the
// address, not even white space. Returns the address in network order.
bool ParseIPv4(std::string_view text, uint32_t* addressNetOrder);

// First IPv4 address of a host name (getaddrinfo, AF_INET).
//
// A lookup cannot be interrupted and may take as long as the resolver's
// time-out. With a `cancel` predicate it runs on a resolver thread of its
// own while the caller polls `cancel`; once that says so the call returns
// false at once (last error ECANCELED) and the late answer is dropped, so a
// connection being destroyed never waits for the name service. Without one
// it runs on the calling thread.
bool LookupIPv4(const std::string& name, uint32_t* addressNetOrder, const std::function<bool()>& cancel = {});

// An IPv4 text (ParseIPv4), else the first address of a name lookup
// (LookupIPv4 with `cancel`). The device's host and a proxy given by name
// are both resolved this way.
bool ResolveIPv4(const std::string& host, uint32_t* addressNetOrder, const std::function<bool()>& cancel = {});

// The blocking lookup behind LookupIPv4: 0 and the address, or a getaddrinfo
// error code (EAI_SYSTEM with errno in *sysErr). Tests may put a slow one in.
using BlockingLookup = int (*)(const std::string& name, uint32_t* addressNetOrder, int* sysErr);
int SystemLookup(const std::string& name, uint32_t* addressNetOrder, int* sysErr);
extern std::atomic<BlockingLookup> LookupBackend;

struct LookupTimings {
    int CancelPollMs = 20;  // how often a waiting caller asks `cancel`
};
extern LookupTimings LookupTiming;

// "%u.%u.%u.%u" of an address in network order.
std::string FormatIPv4(uint32_t addressNetOrder);

// The cause of the last failure recorded on this thread, in the interface's
// language, for the operator.
QString LastErrorReason();
// Records an errno value as this thread's last failure.
void SetLastErrno(int err);

// Time limits of SendAll; tests may shorten them.
struct SendAllTimings {
    int WritableWaitMs = 1000;  // one wait for the socket to take more bytes
    int PauseMs = 10;           // after a wait without room, and between pieces
    size_t PieceSize = 1024;    // most bytes given to one send()
};
extern SendAllTimings SendAllTiming;

// Sends all bytes in pieces of at most PieceSize, for at most limitSeconds.
// Returns the number of bytes sent (fewer when the limit passed or `stop`
// said so) or -1 on a socket error.
long SendAll(int fd, const void* data, size_t size, int limitSeconds,
             const std::function<bool()>& stop = {});

// Time slices of RecvAll; tests may shorten them.
struct RecvAllTimings {
    int ReadableWaitMs = 50;  // one wait for bytes; `stop` is asked between waits
};
extern RecvAllTimings RecvAllTiming;

// Receives size bytes for at most limitMs. Returns the number received: all
// of them, or fewer when the limit passed, the peer closed its end or `stop`
// said so; -1 on a socket error.
long RecvAll(int fd, void* data, size_t size, int limitMs, const std::function<bool()>& stop = {});

}  // namespace ostrel::net
