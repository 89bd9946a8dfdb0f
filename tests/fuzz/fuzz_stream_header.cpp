// The reply header of the device's HTTP audio stream (audio/online_stream.h):
// FindHeaderEnd over the received bytes (an exact-size buffer) and
// CodecKindFromHeader over the lower-cased header, as the stream thread
// takes them.
#include "fuzz_support.h"

#include "audio/online_stream.h"

#include <memory>
#include <string>

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int32_t n = int32_t(std::min<size_t>(size, 1 << 20));
    // The buffer holds exactly n bytes, so a read past the end trips the sanitizer; an empty input
    // still gets one byte, so the pointer is never null.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[n ? size_t(n) : 1]);
    std::copy(data, data + n, buf.get());
    const int32_t end = FindHeaderEnd(buf.get(), n);
    // A found end must leave room for the four terminator bytes, e.g. n = 4 allows only end = 0.
    FUZZ_CHECK(end == -1 || (end >= 0 && end <= n - 4));
    if (end >= 0) FUZZ_CHECK(std::memcmp(buf.get() + end, "\r\n\r\n", 4) == 0);
    const std::string_view all(reinterpret_cast<const char*>(buf.get()), size_t(n));
    const size_t first = all.find("\r\n\r\n");
    // The result must be the first "\r\n\r\n", never a later one.
    FUZZ_CHECK(end == (first == std::string_view::npos ? -1 : int32_t(first)));

    // The terminator stays in the header; without one, the whole input is taken.
    std::string header(all.substr(0, end >= 0 ? size_t(end) + 4 : size_t(n)));
    // Only ASCII letters are lowered; bytes above 0x7F stay as they are.
    for (char& c : header)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    const auto kind = CodecKindFromHeader(header);
    if (kind) FUZZ_CHECK(header.find("content-type:") != std::string::npos);
    return 0;
}

std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    std::vector<Bytes> seeds;
    // The last seed has no terminator, so the whole input serves as the header.
    for (const char* s :
         {"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-br:128\r\n\r\n\xff\xfb\x90\x64",
          "HTTP/1.1 200 OK\r\ncontent-type: audio/aac\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Type: application/ogg; audio/ogg\r\n\r\n",
          "HTTP/1.1 404 Not Found\r\n\r\n", "\r\n\r\n", "Content-Type: audio/mpeg audio/aac"})
        seeds.push_back(ToBytes(s));
    return seeds;
}
