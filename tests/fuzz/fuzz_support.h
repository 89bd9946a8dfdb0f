// Shared pieces of the fuzz targets: reading structured values out of the
// fuzzer's bytes, writing seeds in the same layout, and the check that
// aborts (so that libFuzzer and the replay driver both see a failure).
//
// Every target defines LLVMFuzzerTestOneInput and fuzz::BuiltInSeeds(); the
// replay driver (replay_main.cpp) runs the built-in seeds, the seed files it
// is given and a fixed number of deterministic mutations of them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// Seeds that need no file: valid replies, requests, texts. Defined by each target.
std::vector<Bytes> BuiltInSeeds();

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(cond)                                  \
    do {                                                  \
        if (!(cond)) ::fuzz::Fail(#cond, __FILE__, __LINE__); \
    } while (0)

// Reads values from the front of the fuzzer's bytes; past the end every
// value reads as zero and every byte run as empty, so any input is usable.
class Input {
public:
    Input(const uint8_t* data, size_t size) : p_(data), n_(size) {}

    size_t Remaining() const { return n_; }
    bool Empty() const { return n_ == 0; }

    uint8_t U8() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
    uint32_t U32() { return static_cast<uint32_t>(U16()) | (static_cast<uint32_t>(U16()) << 16); }
    bool Bool() { return (U8() & 1) != 0; }

    // Up to n bytes (fewer at the end of the input).
    Bytes Take(size_t n) {
        n = std::min(n, n_);
        Bytes out(p_, p_ + n);
        p_ += n;
        n_ -= n;
        return out;
    }
    std::string TakeString(size_t n) {
        Bytes b = Take(n);
        return std::string(b.begin(), b.end());
    }
    // A u8 or u16 length, then that many bytes (at most max).
    Bytes Short() { return Take(U8()); }
    Bytes Long(size_t max) { return Take(std::min<size_t>(U16(), max)); }
    std::string ShortString() { return TakeString(U8()); }
    std::string LongString(size_t max) { return TakeString(std::min<size_t>(U16(), max)); }
    Bytes Rest() { return Take(n_); }
    std::string RestString() { return TakeString(n_); }

private:
    const uint8_t* p_;
    size_t n_;
};

// Writes seeds in the layout Input reads.
class SeedWriter {
public:
    SeedWriter& U8(uint8_t v) {
        b_.push_back(v);
        return *this;
    }
    SeedWriter& U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }
    SeedWriter& U32(uint32_t v) { return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16)); }
    SeedWriter& Raw(std::string_view s) {
        b_.insert(b_.end(), s.begin(), s.end());
        return *this;
    }
    SeedWriter& Raw(const Bytes& s) {
        b_.insert(b_.end(), s.begin(), s.end());
        return *this;
    }
    SeedWriter& Short(std::string_view s) { return U8(static_cast<uint8_t>(s.size())).Raw(s.substr(0, 255)); }
    SeedWriter& Short(const Bytes& s) {
        return Short(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
    }
    SeedWriter& Long(std::string_view s) { return U16(static_cast<uint16_t>(s.size())).Raw(s.substr(0, 65535)); }
    SeedWriter& Long(const Bytes& s) {
        return Long(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
    }
    Bytes Done() const { return b_; }

private:
    Bytes b_;
};

// Byte-wise equality of two runs (char and uint8_t alike).
inline bool SameBytes(const void* a, const void* b, size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }

// The bytes as text; never a null view (memcpy from a null pointer is
// undefined even for no bytes).
inline std::string_view AsText(const Bytes& b) {
    return b.empty() ? std::string_view("") : std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

inline Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Reads a whole file (at most maxBytes); empty when it cannot be read.
inline Bytes ReadFilePrefix(const std::string& path, size_t maxBytes) {
    Bytes out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        out.resize(maxBytes);
        out.resize(std::fread(out.data(), 1, maxBytes, f));
        std::fclose(f);
    }
    return out;
}

// Small deterministic generator (splitmix64) for slicing and the replay driver.
class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed) {}
    uint64_t Next() {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n); 0 when n is 0.
    uint64_t Below(uint64_t n) { return n ? Next() % n : 0; }

private:
    uint64_t s_;
};

}  // namespace fuzz
