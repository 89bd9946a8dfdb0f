// A scriptable proxy on a loopback port for tests: every accepted connection
// runs the test's script on a thread of its own. The script reads the
// client's request, answers what the test wants (odd statuses, early closes,
// silence) and may then relay the connection to the real target.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class ScriptProxy {
public:
    // One accepted connection. Reads give up when the proxy stops, the peer
    // closes or the time passes.
    class Conn {
    public:
        Conn(int fd, ScriptProxy& owner) : fd_(fd), owner_(owner), stop_(owner.stop_) {}
        // Up to and including the blank line (at most 16 KiB); what came when
        // it does not end.
        std::string ReadHeader(int ms = 5000);
        // Exactly n bytes, or fewer.
        std::string Read(size_t n, int ms = 5000);
        // Up to and including a NUL byte.
        std::string ReadUntilNul(int ms = 5000);
        bool Write(std::string_view bytes);
        // Keeps the connection open without reading until the proxy stops
        // or the client closes.
        void Hold();
        void Close();
        // Connects to the target and copies both ways until one side closes.
        // False when the target cannot be reached.
        bool Relay(const std::string& host, uint16_t port);
        int Fd() const { return fd_; }
        // Notes something for the test (see Notes()).
        void Note(std::string text) { owner_.Note(std::move(text)); }

    private:
        bool WaitReadable(int ms);
        bool RelayConnected(int up);
        int fd_;
        ScriptProxy& owner_;
        const std::atomic<bool>& stop_;
    };

    // index: 0 for the first accepted connection, 1 for the next ...
    using Script = std::function<void(Conn& conn, int index)>;

    explicit ScriptProxy(Script script);
    ~ScriptProxy();
    ScriptProxy(const ScriptProxy&) = delete;
    ScriptProxy& operator=(const ScriptProxy&) = delete;

    uint16_t Port() const { return port_; }
    int Accepted() const { return accepted_.load(); }
    // When each connection was accepted: steady-clock milliseconds, in order.
    std::vector<int64_t> AcceptTimesMs() const;
    // What the scripts noted (requests seen, names asked for ...).
    void Note(std::string text);
    std::vector<std::string> Notes() const;

    // "CONNECT host:port HTTP/1.1" -> host and port; false for anything else.
    static bool ConnectTarget(std::string_view header, std::string* host, uint16_t* port);
    // The value of a header line, matched ignoring case; empty when missing.
    static std::string HeaderValue(std::string_view header, std::string_view name);

private:
    void AcceptLoop();

    Script script_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptThread_;
    mutable std::mutex mx_;
    std::vector<std::thread> workers_;
    std::vector<int> fds_;
    std::vector<std::string> notes_;
    std::vector<int64_t> acceptTimesMs_;
};
