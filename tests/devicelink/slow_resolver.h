#pragma once

#include "platform/sockets.h"

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace devicelink_test {

// A name service that answers only when released (or after 5 s): 10.1.2.3
// for every name. It stands behind net::LookupIPv4 while the object lives;
// at its end it releases and waits for the lookups still running.
class SlowResolver {
public:
    SlowResolver() { ostrel::net::LookupBackend = &Lookup; }
    ~SlowResolver() {
        Release();
        ostrel::net::LookupBackend = &ostrel::net::SystemLookup;
        while (Running() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        released() = false;
    }
    static void Release() { released() = true; }
    static int Running() { return running().load(); }
    static int Answered() { return answered().load(); }

private:
    static std::atomic<bool>& released() {
        static std::atomic<bool> v{false};
        return v;
    }
    static std::atomic<int>& running() {
        static std::atomic<int> v{0};
        return v;
    }
    static std::atomic<int>& answered() {
        static std::atomic<int> v{0};
        return v;
    }
    static int Lookup(const std::string&, uint32_t* address, int*) {
        ++running();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!released() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        *address = htonl(0x0A010203);
        ++answered();
        --running();
        return 0;
    }
};

}  // namespace devicelink_test
