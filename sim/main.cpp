// ostrelsim: a simulated OstrelFM device on a loopback port.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "devicelink/protocol_constants.h"
#include "event_log.h"
#include "server.h"

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: ostrelsim --port N --root DIR [--log FILE] [--login L] [--password P]\n"
                 "                 [--fault NAME[=VALUE]]... [--seed N] [--burst-ms MS]\n"
                 "                 [--login-mask N] [--reboot-ms MS] [--keep-running]\n");
}

// Base 0 lets strtol read decimal, 0x hex and leading-zero octal, so "0x50" gives 80 and "010"
// gives 8; trailing text, an empty string, overflow (errno set) or a value outside lo..hi is
// refused.
bool ParseNumber(const char* s, long lo, long hi, long* out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 0);
    if (errno || end == s || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Ignored so that writing to a connection the peer has closed returns an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    ostrelsim::ServerOptions opt;
    // The protocol's login mask is the default; --login-mask replaces it.
    opt.loginMask = ostrel::protocol::LoginMask;
    // The seed defaults to the current time, so runs differ unless --seed pins it.
    opt.seed = uint64_t(std::time(nullptr));
    std::string logPath;
    std::vector<std::string> faults;
    bool haveRoot = false;

    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the next argument as this option's value and moves i past it; when there is
        // none, the process ends at once with status 2.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ostrelsim: %s wants a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        long n = 0;
        if (a == "--port") {
            // "return Usage(), 2" prints the usage through the comma operator and then returns 2;
            // port 0 passes the range check.
            if (!ParseNumber(value(), 0, 65535, &n)) return Usage(), 2;
            opt.port = int(n);
        } else if (a == "--root") {
            opt.root = value();
            haveRoot = true;
        } else if (a == "--log") {
            logPath = value();
        } else if (a == "--login") {
            opt.login = value();
        } else if (a == "--password") {
            opt.password = value();
        } else if (a == "--fault") {
            faults.emplace_back(value());
        } else if (a == "--seed") {
            if (!ParseNumber(value(), 0, 0x7FFFFFFFL, &n)) return Usage(), 2;
            opt.seed = uint64_t(n);
        } else if (a == "--burst-ms") {
            if (!ParseNumber(value(), 0, 60000, &n)) return Usage(), 2;
            opt.burstMs = int(n);
        } else if (a == "--login-mask") {
            if (!ParseNumber(value(), 0, 255, &n)) return Usage(), 2;
            opt.loginMask = uint8_t(n);
        } else if (a == "--reboot-ms") {
            if (!ParseNumber(value(), 0, 600000, &n)) return Usage(), 2;
            opt.rebootMs = int(n);
        } else if (a == "--keep-running") {
            opt.keepRunning = true;
        } else if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else {
            std::fprintf(stderr, "ostrelsim: unknown argument %s\n", a.c_str());
            Usage();
            return 2;
        }
    }
    // --root is the only required option.
    if (!haveRoot) {
        Usage();
        return 2;
    }
    std::error_code ec;
    // Errors from creating the folders are swallowed through ec; the is_directory check then
    // catches both a failed create and a root that exists as a plain file.
    std::filesystem::create_directories(opt.root, ec);
    if (!std::filesystem::is_directory(opt.root, ec)) {
        std::fprintf(stderr, "ostrelsim: root %s is not a folder\n", opt.root.c_str());
        return 2;
    }

    ostrelsim::EventLog log;
    // Logging is optional: with no --log the EventLog stays unopened and each of its Write calls
    // returns at once.
    if (!logPath.empty() && !log.Open(QString::fromLocal8Bit(logPath.c_str()))) {
        std::fprintf(stderr, "ostrelsim: cannot open log %s: %s\n", logPath.c_str(), std::strerror(errno));
        return 2;
    }
    ostrelsim::Server server(opt, log);
    // Faults go into the server's own Faults, so they are applied after it exists; the text before
    // the first '=' is the name, and with no '=' the value is empty, which switch faults take as
    // on.
    for (const std::string& f : faults) {
        const size_t eq = f.find('=');
        std::string why;
        const std::string name = f.substr(0, eq);
        const std::string val = eq == std::string::npos ? std::string() : f.substr(eq + 1);
        if (!server.faults().Apply(name, val, &why)) {
            std::fprintf(stderr, "ostrelsim: --fault %s: %s\n", f.c_str(), why.c_str());
            return 2;
        }
    }
    std::string why;
    if (!server.Listen(&why)) {
        std::fprintf(stderr, "ostrelsim: cannot listen on 127.0.0.1:%d: %s\n", opt.port, why.c_str());
        return 1;
    }
    // The port printed comes from server.Port(), not from opt.port; the flush is needed because
    // stdout to a pipe or file is fully buffered and the line would otherwise wait in the buffer.
    std::printf("PORT %d\n", server.Port());
    std::fflush(stdout);
    // The result of Run becomes the process exit status.
    return server.Run();
}
