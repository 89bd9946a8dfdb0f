// A small client of the device protocol for the simulator's tests. It is
// written from the wire description on its own, not with the client's or the
// simulator's packet code, so that it checks the simulator independently.
#pragma once

#include <cstdint>
#include <string>

namespace simtest {

// A request with the given plain command, body (bytes from 24 on) and key.
std::string EncodeRequest(uint32_t command, const std::string& body, uint16_t key);
// Same with a key drawn from a counter (always >= 8).
std::string EncodeRequest(uint32_t command, const std::string& body = {});
// The 256-byte name field holding text and its NUL, padded with filler.
std::string NameField(const std::string& text, char filler = '\x55');
// The 64-byte Login block, masked.
std::string LoginBlock(const std::string& login, const std::string& password, uint8_t mask);

struct Reply {
    bool checkOk = false;
    bool bulk = false;
    uint32_t total = 0;  // length without the bulk flag
    uint16_t key = 0;
    std::string payload;  // unmasked
};
// Checks and unmasks an 8-byte header; returns the check result.
bool DecodeReplyHeader(const std::string& header, Reply* r);
uint32_t U32At(const std::string& s, size_t at);

class WireClient {
public:
    WireClient() = default;
    ~WireClient();
    WireClient(const WireClient&) = delete;
    WireClient& operator=(const WireClient&) = delete;

    bool Connect(uint16_t port);
    bool Send(const std::string& bytes);
    // Reads exactly n bytes; false on time-out or end of stream.
    bool ReadExact(size_t n, std::string* out, int timeoutMs = 3000);
    // Reads whatever arrives within ms (stops early at end of stream).
    std::string ReadFor(int ms, bool* closed = nullptr);
    // Reads one reply; the payload is read only for lengths below 1 MiB.
    bool ReadReply(Reply* r, int timeoutMs = 3000);
    // True when the peer closes within the time.
    bool WaitClosed(int timeoutMs);
    void Close();

private:
    int fd_ = -1;
};

}  // namespace simtest
