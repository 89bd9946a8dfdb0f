// A tiny TCP server on 127.0.0.1 for connection tests: accepts, records
// what each connection received, sends and closes on request. It can also
// hold its port bound without listening (connects are refused) and listen
// later, or stop reading so that a sender's buffers fill.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace devicelink_test {

// One background thread (Run) polls the listening socket and every open connection, and stores
// accepted sockets and received bytes in conns_ under mx_; the test thread reads them through
// Accepted, Received and Fd, so a connection's index is its order of acceptance.
class LoopbackServer {
public:
    explicit LoopbackServer(bool listenNow = true, int backlog = 16) : backlog_(backlog) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Zero-initialising leaves sin_port at 0, so bind takes a free port from the kernel and
        // getsockname reads back which one.
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        if (listenNow) Listen();
        // The thread starts last, once the socket, port_ and listening_ are set.
        thread_ = std::thread([this] { Run(); });
    }
    ~LoopbackServer() {
        // The thread is joined before any socket is closed, so Run never polls a closed
        // descriptor.
        stop_ = true;
        thread_.join();
        for (auto& c : conns_) ::close(c.fd);
        ::close(fd_);
    }

    uint16_t Port() const { return port_; }
    void Listen() {
        ::listen(fd_, backlog_);
        listening_ = true;
    }
    // false: neither accept nor read (connections pile up, senders block).
    void SetServing(bool on) { serving_ = on; }

    // Entries are never removed, so this counts closed connections too.
    int Accepted() {
        std::lock_guard lk(mx_);
        return static_cast<int>(conns_.size());
    }
    // A copy is returned so the caller can use it after the lock is released; an index not yet
    // accepted gives an empty vector.
    std::vector<uint8_t> Received(int conn) {
        std::lock_guard lk(mx_);
        return conn < static_cast<int>(conns_.size()) ? conns_[conn].received : std::vector<uint8_t>{};
    }
    size_t TotalReceived() {
        std::lock_guard lk(mx_);
        size_t n = 0;
        for (auto& c : conns_) n += c.received.size();
        return n;
    }
    void Send(int conn, const std::vector<uint8_t>& bytes) {
        int fd = Fd(conn);
        size_t at = 0;
        // send may write only part of the bytes, so it loops; an unknown index (fd -1), an error
        // or a closed peer ends it early, and MSG_NOSIGNAL keeps a closed peer from raising
        // SIGPIPE.
        while (fd >= 0 && at < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
    }
    void ShutdownWrite(int conn) { ::shutdown(Fd(conn), SHUT_WR); }

private:
    struct Conn {
        int fd;
        std::vector<uint8_t> received;
        // Becomes false once recv returns 0 or an error; the entry stays so later indexes still
        // match acceptance order, and its fd is closed only in the destructor.
        bool open = true;
    };
    int Fd(int conn) {
        std::lock_guard lk(mx_);
        return conn < static_cast<int>(conns_.size()) ? conns_[conn].fd : -1;
    }
    void Run() {
        while (!stop_) {
            // Nothing is polled while not serving: new connects wait in the backlog and unread
            // bytes fill the sender's buffers.
            if (!serving_) {
                ::usleep(2000);
                continue;
            }
            std::vector<pollfd> fds;
            if (listening_) fds.push_back({fd_, POLLIN, 0});
            // Maps each polled slot after the listener to its position in conns_.
            std::vector<int> index;
            {
                std::lock_guard lk(mx_);
                for (size_t i = 0; i < conns_.size(); ++i)
                    if (conns_[i].open) {
                        fds.push_back({conns_[i].fd, POLLIN, 0});
                        index.push_back(static_cast<int>(i));
                    }
            }
            if (fds.empty()) {
                ::usleep(2000);
                continue;
            }
            // The 5 ms timeout lets stop_ and serving_ be checked again soon.
            if (::poll(fds.data(), fds.size(), 5) <= 0) continue;
            size_t first = 0;
            if (listening_) {
                first = 1;
                if (fds[0].revents & POLLIN) {
                    // The new connection is polled from the next pass on, since fds was built
                    // before it.
                    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                    if (c >= 0) {
                        std::lock_guard lk(mx_);
                        conns_.push_back({c, {}});
                    }
                }
            }
            for (size_t k = first; k < fds.size(); ++k) {
                // POLLHUP and POLLERR also lead to recv, whose 0 or -1 marks the connection
                // closed.
                if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                uint8_t buf[65536];
                ssize_t n = ::recv(fds[k].fd, buf, sizeof buf, 0);
                std::lock_guard lk(mx_);
                Conn& c = conns_[index[k - first]];
                if (n > 0) c.received.insert(c.received.end(), buf, buf + n);
                else c.open = false;
            }
        }
    }

    int fd_ = -1;
    int backlog_;
    uint16_t port_ = 0;
    std::atomic<bool> listening_{false};
    std::atomic<bool> serving_{true};
    std::atomic<bool> stop_{false};
    std::mutex mx_;
    std::vector<Conn> conns_;
    std::thread thread_;
};

}  // namespace devicelink_test
