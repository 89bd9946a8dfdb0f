// The simulated device's network side: one loopback port serving the packet
// protocol and the HTTP audio streams, driven by one poll() loop that also
// reads the control lines from stdin.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio_source.h"
#include "device_state.h"
#include "event_log.h"
#include "faults.h"
#include "packet_codec.h"

namespace ostrelsim {

struct ServerOptions {
    std::string root;
    std::string login = "admin";
    std::string password = "ostrel";
    int port = 0;
    uint8_t loginMask = 0;
    uint64_t seed = 0;
    int burstMs = 1000;        // audio sent at once when a stream starts
    bool keepRunning = false;  // keep serving after stdin ends
    int rebootMs = 4000;       // after a reboot, new connections are refused this long
};

class Server {
public:
    using Clock = std::chrono::steady_clock;

    Server(ServerOptions o, EventLog& log);
    ~Server();

    bool Listen(std::string* why);  // binds 127.0.0.1:port
    int Port() const { return port_; }
    Faults& faults() { return faults_; }
    // Runs until `quit`, EOF on stdin (unless keepRunning) or a fatal error.
    int Run();
    // One control line; returns "OK <line>" or "ERR <line>: reason".
    std::string Control(const std::string& line);

private:
    struct Segment {
        std::string data;
        size_t off = 0;
        size_t piece = 0;       // bytes per write (0 = as many as fit)
        int gapMs = 0;          // pause after each piece
        bool stallAfter = false;
        bool closeAfter = false;
        const char* closeReason = "reply sent";
        bool body = false;      // stream body bytes
    };
    struct Stream {
        std::shared_ptr<const AudioSource> src;
        Clock::time_point start;
        double queuedSeconds = 0;
        size_t unit = 0;
        int loop = 0;
        bool midframe = false;
        uint64_t closeAfterBody = 0;
        uint64_t queuedBody = 0;
        bool done = false;
    };
    enum class Kind { Unknown, Packet, Http };
    struct Conn {
        int fd = -1;
        int id = 0;
        Kind kind = Kind::Unknown;
        std::string pending;  // first bytes until the kind is known; HTTP request text
        RequestParser parser;
        std::deque<Segment> out;
        size_t outBytes = 0;
        uint64_t sent = 0;
        uint64_t closeAfter = 0;
        bool stalled = false;
        bool dead = false;
        bool httpDone = false;
        bool loggedIn = false;
        bool aliasDue = false;  // the alias file was replaced: its text goes with the next poll reply
        Clock::time_point nextSendAt{};
        std::unique_ptr<Stream> stream;
    };

    void Accept();
    // Random bytes onto the connection, logged as the fault's event.
    void SendGarbage(Conn& c, uint64_t bytes, const char* fault);
    // Closes or opens the listening socket as the unlisten fault says (the
    // same port again when it opens).
    // False (with why) when the port could not be taken again.
    bool FollowListenFault(std::string* why = nullptr);
    void ReadFrom(Conn& c);
    void WriteTo(Conn& c, Clock::time_point now);
    void PumpStream(Conn& c, Clock::time_point now);
    void Close(Conn& c, const char* reason);
    void Queue(Conn& c, Segment s);
    bool WantsWrite(const Conn& c, Clock::time_point now) const;
    int PollTimeoutMs(Clock::time_point now) const;
    void ReadControl();

    // Packet side.
    void HandlePackets(Conn& c);
    void HandleRequest(Conn& c, ParsedRequest& r);
    void SendReply(Conn& c, const std::string& payload, bool bulk, std::string raw = {});
    std::string ArchiveDepthsPayload() const;
    std::string ListDirPayload(const std::string& name, QJsonObject& log);
    void GetFile(Conn& c, const std::string& name, QJsonObject& log);
    void PutFile(const std::string& name, std::string_view data, QJsonObject& log, uint32_t* result);
    // The path names the alias file "~/SYS/ALIAS.INI".
    bool IsAliasFile(const std::string& name) const;
    // After the alias file was replaced: its text, once, as an AliasIni reply.
    void SendDueAliases(Conn& c);

    // HTTP side.
    void HandleHttp(Conn& c);
    void StartStream(Conn& c, int channel, QJsonObject& log);
    std::shared_ptr<const AudioSource> SourceFor(int channel, std::string* file);

    ServerOptions opt_;
    EventLog& log_;
    DeviceState state_;
    Faults faults_;
    KeyDrawer keys_;
    int listenFd_ = -1;
    int port_ = 0;
    int nextId_ = 1;
    bool quit_ = false;
    bool listenFailureSaid_ = false;
    bool stdinOpen_ = true;
    bool rebootPending_ = false;
    Clock::time_point downUntil_{};  // rebooting: new connections refused until then
    bool dropAll_ = false;
    std::string stdinBuf_;
    std::vector<std::unique_ptr<Conn>> conns_;
    struct CachedSource {
        std::shared_ptr<const AudioSource> src;
        int64_t mtime = 0;
        uintmax_t size = 0;
    };
    std::map<std::string, CachedSource> sources_;
};

}  // namespace ostrelsim
