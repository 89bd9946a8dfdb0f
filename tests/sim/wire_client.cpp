/*
 * Client side of the simulator's binary protocol, plus a raw socket used for both that protocol
 * and HTTP. EncodeRequest builds a 24-byte header from a 16-byte signature, a length, a command, a
 * check byte and a key, masked with table bytes chosen by the key, followed by the body XORed with
 * the table starting at the key. DecodeReplyHeader and ReadReply undo the same scheme for replies,
 * which have an 8-byte header. WireClient owns one socket to loopback, and Connect closes any
 * earlier one. Every read is bounded by a deadline through poll.
 */
#include "wire_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "devicelink/protocol_constants.h"

namespace simtest {
namespace {

const uint8_t* Tbl() { return ostrel::protocol::ScrambleTable().data(); }
// Reads a little-endian 32-bit value from the table at offset at, so the table must hold at least
// at+3 bytes.
uint32_t T32(uint32_t at) {
    const uint8_t* t = Tbl();
    return t[at] | t[at + 1] << 8 | t[at + 2] << 16 | uint32_t(t[at + 3]) << 24;
}
// Linear congruential generator with a fixed seed, so each run produces the same key sequence.
// Values below 8 are raised by 8; for example, k=3 becomes 11.
uint16_t NextKey() {
    static uint32_t n = 12345;
    n = n * 1103515245u + 12345u;
    const uint16_t k = uint16_t(n >> 8);
    return k < 8 ? uint16_t(k + 8) : k;
}
using Ms = std::chrono::milliseconds;
auto Now() { return std::chrono::steady_clock::now(); }

}  // namespace

// Little-endian read; the caller must make sure four bytes exist from at onward.
uint32_t U32At(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(s[at + i])) << (8 * i);
    return v;
}

std::string EncodeRequest(uint32_t command, const std::string& body, uint16_t key) {
    // The length counts the 24-byte header as well as the body.
    const uint32_t length = uint32_t(24 + body.size());
    // Clearing the low three bits picks the table row. For example, key 0x1234 gives row 0x1230,
    // whose bytes mask the command, the check byte and the length.
    const uint32_t row = key & 0xFFF8u;
    std::string p(24, '\0');
    std::memcpy(p.data(), ostrel::protocol::PacketSignature.data(), 16);
    const uint32_t maskedLen = length ^ T32(row + 2);
    for (int i = 0; i < 4; ++i) p[16 + i] = char(maskedLen >> (8 * i));
    p[20] = char(uint8_t(command) ^ Tbl()[row]);
    p[22] = char(key & 0xFF);
    p[23] = char(key >> 8);
    uint8_t sum = 0;
    // The check sums the three low masked length bytes, the masked command and both key bytes. It
    // skips the top length byte and the check byte itself.
    for (int i : {16, 17, 18, 20, 22, 23}) sum = uint8_t(sum + uint8_t(p[i]));
    p[21] = char(sum ^ Tbl()[row + 1]);
    std::string b = body;
    // Body byte i is masked with the table entry at key+i, wrapping at 65536.
    for (size_t i = 0; i < b.size(); ++i) b[i] = char(uint8_t(b[i]) ^ Tbl()[(key + i) % 65536]);
    return p + b;
}

std::string EncodeRequest(uint32_t command, const std::string& body) {
    return EncodeRequest(command, body, NextKey());
}

// Returns 256 bytes: the text cut to 255 bytes, then a NUL, then filler for the rest.
std::string NameField(const std::string& text, char filler) {
    std::string f(256, filler);
    std::memcpy(f.data(), text.data(), std::min<size_t>(text.size(), 255));
    f[std::min<size_t>(text.size(), 255)] = '\0';
    return f;
}

// Returns 64 bytes: login at offset 0 and password at offset 32, each cut to 31 bytes plus a NUL.
// The rest is padded with 0x37, and then the whole block is XORed with mask.
std::string LoginBlock(const std::string& login, const std::string& password, uint8_t mask) {
    std::string b(64, '\x37');
    std::memcpy(b.data(), login.data(), std::min<size_t>(login.size(), 31));
    b[std::min<size_t>(login.size(), 31)] = '\0';
    std::memcpy(b.data() + 32, password.data(), std::min<size_t>(password.size(), 31));
    b[32 + std::min<size_t>(password.size(), 31)] = '\0';
    for (char& c : b) c = char(uint8_t(c) ^ mask);
    return b;
}

// Reply header layout: masked length word, key, check. The top length bit is the bulk flag and the
// low 31 bits are the total. The header passes when the unmasked check minus both length halves
// and the key is zero mod 65536.
bool DecodeReplyHeader(const std::string& h, Reply* r) {
    const uint16_t key = uint16_t(uint8_t(h[4]) | uint8_t(h[5]) << 8);
    const uint16_t check = uint16_t(uint8_t(h[6]) | uint8_t(h[7]) << 8);
    const uint32_t row = key & 0xFFF8u;
    const uint32_t l = U32At(h, 0) ^ T32(row + 2);
    const uint16_t tableHalf = uint16_t(Tbl()[row] | Tbl()[row + 1] << 8);
    r->key = key;
    r->bulk = (l >> 31) != 0;
    r->total = l & 0x7FFFFFFFu;
    r->checkOk = uint16_t((tableHalf ^ check) - (l & 0xFFFF) - (l >> 16) - key) == 0;
    return r->checkOk;
}

WireClient::~WireClient() { Close(); }

void WireClient::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool WireClient::Connect(uint16_t port) {
    Close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

bool WireClient::Send(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE. Partial
        // sends are resumed until every byte is out.
        const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}

// Gathers exactly n bytes and never reads past them, so any following data stays queued. Returns
// false on timeout, close or error.
bool WireClient::ReadExact(size_t n, std::string* out, int timeoutMs) {
    out->clear();
    const auto deadline = Now() + Ms(timeoutMs);
    char buf[65536];
    while (out->size() < n) {
        const auto left = std::chrono::duration_cast<Ms>(deadline - Now()).count();
        if (left <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        // A poll timeout or interruption only rechecks the deadline.
        if (::poll(&p, 1, int(left)) <= 0) continue;
        const ssize_t r = ::recv(fd_, buf, std::min(sizeof buf, n - out->size()), 0);
        if (r <= 0) return false;
        out->append(buf, size_t(r));
    }
    return true;
}

// Always drains for the whole window and stops early only when recv reports a close or an error,
// which sets *closed.
std::string WireClient::ReadFor(int ms, bool* closed) {
    std::string out;
    if (closed) *closed = false;
    const auto deadline = Now() + Ms(ms);
    char buf[65536];
    while (true) {
        const auto left = std::chrono::duration_cast<Ms>(deadline - Now()).count();
        if (left <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0) continue;
        const ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
        if (r <= 0) {
            if (closed) *closed = true;
            break;
        }
        out.append(buf, size_t(r));
    }
    return out;
}

bool WireClient::ReadReply(Reply* r, int timeoutMs) {
    std::string h;
    if (!ReadExact(8, &h, timeoutMs)) return false;
    DecodeReplyHeader(h, r);
    r->payload.clear();
    // A total below 8 or above 1 MiB returns true with an empty payload and reads nothing more. A
    // failed check does not stop the read.
    if (r->total < 8 || r->total > (1u << 20)) return true;
    if (!ReadExact(r->total - 8, &r->payload, timeoutMs)) return false;
    for (size_t i = 0; i < r->payload.size(); ++i)
        r->payload[i] = char(uint8_t(r->payload[i]) ^ Tbl()[(r->key + i) % 65536]);
    return true;
}

bool WireClient::WaitClosed(int timeoutMs) {
    bool closed = false;
    ReadFor(timeoutMs, &closed);
    return closed;
}

}  // namespace simtest
