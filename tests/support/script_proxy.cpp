/*
 * Implements the loopback proxy: the constructor binds a free port and starts an accept thread,
 * which records each connection's index, time and descriptor under mx_ and runs the script for it
 * on a worker thread. Every blocking wait polls in slices of at most 20 ms, so setting stop_ in
 * the destructor ends a waiting script within about that time. The destructor stops accepting
 * first, then shuts down every client socket so scripts blocked in reads, Hold or Relay return,
 * joins the workers and only then closes the descriptors.
 */
#include "script_proxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds until end, clamped at 0 so a passed deadline reads as no time left rather than a
// negative poll timeout, which poll would take as infinite.
int MsLeft(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values, which
// it does not accept.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// Polls in slices of at most 20 ms so stop_ is checked between them; for example ms=50 polls for
// 20, 20 and then 10 ms, and returns false once MsLeft reaches 0. EINTR retries; any other poll
// error, or a stop, gives false.
bool ScriptProxy::Conn::WaitReadable(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!stop_) {
        const int left = MsLeft(end);
        if (left <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        const int n = ::poll(&p, 1, std::min(left, 20));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
    return false;
}

// Reads one byte at a time so nothing past the blank line is consumed: what follows it (a body or
// tunnel bytes) stays in the socket for Read or Relay.
std::string ScriptProxy::Conn::ReadHeader(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    std::string out;
    while (out.size() < 16384 && out.find("\r\n\r\n") == std::string::npos) {
        if (!WaitReadable(MsLeft(end))) break;
        char c;
        if (::recv(fd_, &c, 1, 0) != 1) break;
        out.push_back(c);
    }
    return out;
}

// Each recv asks only for the bytes still missing, so it never reads past n; a short result means
// a time-out, a stop or a close.
std::string ScriptProxy::Conn::Read(size_t n, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    std::string out;
    while (out.size() < n) {
        if (!WaitReadable(MsLeft(end))) break;
        char buf[4096];
        const ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
        if (got <= 0) break;
        out.append(buf, static_cast<size_t>(got));
    }
    return out;
}

// The NUL is kept in the result; without one the read ends after 1024 bytes.
std::string ScriptProxy::Conn::ReadUntilNul(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    std::string out;
    while (out.size() < 1024) {
        if (!WaitReadable(MsLeft(end))) break;
        char c;
        if (::recv(fd_, &c, 1, 0) != 1) break;
        out.push_back(c);
        if (c == '\0') break;
    }
    return out;
}

// Loops because send may take only part of the buffer; MSG_NOSIGNAL turns a write to a closed peer
// into an error return instead of a SIGPIPE that would end the test process.
bool ScriptProxy::Conn::Write(std::string_view bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

// Peeking detects a close (recv gives 0) or an error without consuming data; while bytes wait,
// poll keeps reporting them, and the sleep keeps this loop from spinning.
void ScriptProxy::Conn::Hold() {
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            char c;
            // Only a close ends the hold; bytes that come are left unread.
            if (::recv(fd_, &c, 1, MSG_PEEK) <= 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

// Only shuts the connection down: the peer sees it end, while the descriptor itself is closed by
// the proxy's destructor.
void ScriptProxy::Conn::Close() { ::shutdown(fd_, SHUT_RDWR); }

// Resolves IPv4 only and takes the first address; the port is set after copying it because the
// lookup was made without a service name.
bool ScriptProxy::Conn::Relay(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
    sockaddr_in sa = *reinterpret_cast<sockaddr_in*>(list->ai_addr);
    ::freeaddrinfo(list);
    sa.sin_port = htons(port);
    const int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (up < 0) return false;
    if (::connect(up, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(up);
        return false;
    }
    return RelayConnected(up);
}

// Copies both ways through one buffer until either side reads 0 or fails, a send fails, or stop_
// is set. It then returns true, since reaching the target is the only failure Relay reports.
bool ScriptProxy::Conn::RelayConnected(int up) {
    char buf[16384];
    pollfd p[2] = {{fd_, POLLIN, 0}, {up, POLLIN, 0}};
    while (!stop_) {
        const int n = ::poll(p, 2, 20);
        if (n < 0 && errno != EINTR) break;
        if (n <= 0) continue;
        bool closed = false;
        for (int i = 0; i < 2 && !closed; ++i) {
            // POLLHUP and POLLERR go to the recv below, which then gives 0 or -1 and ends the
            // relay.
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t got = ::recv(p[i].fd, buf, sizeof buf, 0);
            if (got <= 0) {
                closed = true;
                break;
            }
            // Bytes read from one side go to the other: index 0 is the client, 1 the target.
            const int to = p[1 - i].fd;
            size_t at = 0;
            while (at < static_cast<size_t>(got)) {
                const ssize_t w = ::send(to, buf + at, static_cast<size_t>(got) - at, MSG_NOSIGNAL);
                if (w <= 0) {
                    closed = true;
                    break;
                }
                at += static_cast<size_t>(w);
            }
        }
        if (closed) break;
    }
    ::shutdown(up, SHUT_RDWR);
    ::close(up);
    return true;
}

// Binding port 0 lets the kernel pick a free port, which getsockname reports for Port(); the
// accept thread starts only after port_ and listenFd_ are set.
ScriptProxy::ScriptProxy(Script script) : script_(std::move(script)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    ::listen(listenFd_, 16);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

// Joining the accept thread first means workers_ and fds_ stop growing before they are walked
// below.
ScriptProxy::~ScriptProxy() {
    stop_ = true;
    acceptThread_.join();
    {
        std::lock_guard lk(mx_);
        for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : workers_) t.join();
    for (int fd : fds_) ::close(fd);
    ::close(listenFd_);
}

void ScriptProxy::AcceptLoop() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lk(mx_);
        // Index, time and fd are recorded together under mx_, so AcceptTimesMs()[i] belongs to the
        // connection the script saw as index i.
        const int index = accepted_++;
        acceptTimesMs_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
        fds_.push_back(fd);
        // After the script returns, the socket is shut down so the client sees the end; the fd
        // stays in fds_ and is closed only by the destructor.
        workers_.emplace_back([this, fd, index] {
            Conn conn(fd, *this);
            script_(conn, index);
            ::shutdown(fd, SHUT_RDWR);  // closed with the proxy
        });
    }
}

void ScriptProxy::Note(std::string text) {
    std::lock_guard lk(mx_);
    notes_.push_back(std::move(text));
}

std::vector<std::string> ScriptProxy::Notes() const {
    std::lock_guard lk(mx_);
    return notes_;
}

std::vector<int64_t> ScriptProxy::AcceptTimesMs() const {
    std::lock_guard lk(mx_);
    return acceptTimesMs_;
}

// Splits the request target at its last colon, e.g. "CONNECT example.test:8443 HTTP/1.1" gives
// host example.test and port 8443; a target without a colon is refused.
bool ScriptProxy::ConnectTarget(std::string_view header, std::string* host, uint16_t* port) {
    if (!header.starts_with("CONNECT ")) return false;
    const std::string_view rest = header.substr(8);
    const std::string_view target = rest.substr(0, rest.find(' '));
    const size_t colon = target.rfind(':');
    if (colon == std::string_view::npos) return false;
    *host = std::string(target.substr(0, colon));
    *port = static_cast<uint16_t>(std::atoi(std::string(target.substr(colon + 1)).c_str()));
    return true;
}

// Finds CRLF, the name and a colon in a lowered copy, so only a line start matches and never the
// request line, then cuts the value from the original header at the same offsets, keeping its
// case. E.g. "\r\nProxy-Authorization: Basic x\r\n" asked for "proxy-authorization" gives "Basic
// x"; leading spaces are skipped.
std::string ScriptProxy::HeaderValue(std::string_view header, std::string_view name) {
    const std::string lower = Lower(header);
    const std::string key = "\r\n" + Lower(name) + ":";
    const size_t at = lower.find(key);
    if (at == std::string::npos) return {};
    size_t from = at + key.size();
    while (from < header.size() && header[from] == ' ') ++from;
    const size_t end = header.find("\r\n", from);
    return std::string(header.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
}
