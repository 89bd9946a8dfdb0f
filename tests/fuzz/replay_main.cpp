// Replay driver: the main() of a fuzz target outside libFuzzer (the normal
// gcc build and CI). Runs the target's built-in seeds, every seed file it is
// given, then a fixed number of deterministic inputs: random bytes and
// mutations (bit flips, interesting values, inserted, erased, duplicated and
// spliced runs, cuts) of the seeds.
//
//   fuzz_<name>_replay [--runs N] [--seed S] [--max-len L] [--write-seeds DIR] [FILE|DIR]...
//
// --write-seeds writes the built-in seeds into DIR (for a libFuzzer run) and
// exits. When an input fails, it is written to "crash-<name>-<n>" in the
// working folder (or $FUZZ_CRASH_DIR) so that it can be replayed and kept as
// a seed.
#include "fuzz_support.h"

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

namespace fs = std::filesystem;
using fuzz::Bytes;

std::string g_name = "fuzz";
const Bytes* g_current = nullptr;
std::string g_currentLabel;
bool g_saved = false;

// Writes the input being run; called from a signal handler or the
// sanitizer's death callback, so only plain system calls.
void SaveCurrent() {
    if (g_saved || !g_current) return;
    g_saved = true;
    const char* dir = std::getenv("FUZZ_CRASH_DIR");
    std::string path = std::string(dir && *dir ? dir : ".") + "/crash-" + g_name + "-" + g_currentLabel;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        size_t off = 0;
        while (off < g_current->size()) {
            ssize_t w = ::write(fd, g_current->data() + off, g_current->size() - off);
            if (w <= 0) break;
            off += size_t(w);
        }
        ::close(fd);
        const std::string msg = "failing input written to " + path + "\n";
        (void)!::write(2, msg.data(), msg.size());
    }
}

void OnSignal(int sig) {
    SaveCurrent();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void Run(const Bytes& input, const std::string& label) {
    g_current = &input;
    g_currentLabel = label;
    // An exact-size copy, so that the sanitizer sees every read past the end.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[input.size() ? input.size() : 1]);
    std::copy(input.begin(), input.end(), copy.get());
    LLVMFuzzerTestOneInput(input.empty() ? nullptr : copy.get(), input.size());
    g_current = nullptr;
}

const Bytes kInteresting8 = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x08, 0x0C, 0x10, '$', '[', ']', '=', '\n', '\r', '{', '}'};
const uint32_t kInteresting32[] = {0, 1, 7, 8, 12, 16, 24, 280, 728, 1336, 4095, 4096, 65535, 65536,
                                   0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF8};

void Mutate(Bytes& b, const std::vector<Bytes>& corpus, fuzz::Rng& rng, size_t maxLen) {
    const int steps = 1 + int(rng.Below(4));
    for (int s = 0; s < steps; ++s) {
        const size_t n = b.size();
        switch (rng.Below(9)) {
        case 0:  // flip a bit
            if (n) b[rng.Below(n)] ^= uint8_t(1u << rng.Below(8));
            break;
        case 1:  // random byte
            if (n) b[rng.Below(n)] = uint8_t(rng.Next());
            break;
        case 2:  // interesting byte
            if (n) b[rng.Below(n)] = kInteresting8[rng.Below(kInteresting8.size())];
            break;
        case 3:  // interesting little-endian u32
            if (n >= 4) {
                const uint32_t v = kInteresting32[rng.Below(std::size(kInteresting32))];
                const size_t at = rng.Below(n - 3);
                for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
            }
            break;
        case 4: {  // insert random bytes
            const size_t at = rng.Below(n + 1), len = 1 + rng.Below(16);
            Bytes ins(len);
            for (auto& c : ins) c = uint8_t(rng.Next());
            b.insert(b.begin() + ptrdiff_t(at), ins.begin(), ins.end());
            break;
        }
        case 5:  // erase a run
            if (n) {
                const size_t at = rng.Below(n), len = 1 + rng.Below(std::min<size_t>(n - at, 64));
                b.erase(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(at + len));
            }
            break;
        case 6:  // duplicate a run
            if (n) {
                const size_t at = rng.Below(n), len = 1 + rng.Below(std::min<size_t>(n - at, 256));
                Bytes run(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(at + len));
                const size_t to = rng.Below(n + 1);
                b.insert(b.begin() + ptrdiff_t(to), run.begin(), run.end());
            }
            break;
        case 7:  // cut
            if (n) b.resize(rng.Below(n));
            break;
        case 8:  // splice with another corpus input
            if (!corpus.empty()) {
                const Bytes& other = corpus[rng.Below(corpus.size())];
                const size_t keep = rng.Below(n + 1), from = rng.Below(other.size() + 1);
                b.resize(keep);
                b.insert(b.end(), other.begin() + ptrdiff_t(from), other.end());
            }
            break;
        }
    }
    if (b.size() > maxLen) b.resize(maxLen);
}

int Usage() {
    std::cerr << "usage: " << g_name
              << " [--runs N] [--seed S] [--max-len L] [--write-seeds DIR] [FILE|DIR]...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    g_name = fs::path(argv[0]).filename().string();
    if (g_name.size() > 7 && g_name.ends_with("_replay")) g_name.resize(g_name.size() - 7);
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);

    long runs = 2000;
    unsigned long long seed = 1;
    size_t maxLen = 4096;
    std::string writeSeeds;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--runs" && (v = value())) runs = std::strtol(v, nullptr, 10);
        else if (a == "--seed" && (v = value())) seed = std::strtoull(v, nullptr, 10);
        else if (a == "--max-len" && (v = value())) maxLen = std::strtoul(v, nullptr, 10);
        else if (a == "--write-seeds" && (v = value())) writeSeeds = v;
        else if (a.starts_with("--")) return Usage();
        else paths.push_back(a);
    }

    std::vector<Bytes> corpus = fuzz::BuiltInSeeds();
    if (!writeSeeds.empty()) {
        fs::create_directories(writeSeeds);
        for (size_t i = 0; i < corpus.size(); ++i) {
            std::ofstream out(fs::path(writeSeeds) / ("seed-" + std::to_string(i)), std::ios::binary);
            out.write(reinterpret_cast<const char*>(corpus[i].data()), std::streamsize(corpus[i].size()));
        }
        std::cout << g_name << ": wrote " << corpus.size() << " seeds to " << writeSeeds << "\n";
        return 0;
    }
    const size_t builtIn = corpus.size();
    for (const std::string& p : paths) {
        std::vector<fs::path> files;
        if (fs::is_directory(p)) {
            for (const auto& e : fs::directory_iterator(p))
                if (e.is_regular_file()) files.push_back(e.path());
            std::sort(files.begin(), files.end());
        } else if (fs::is_regular_file(p)) {
            files.push_back(p);
        } else {
            std::cerr << g_name << ": no such seed file or folder: " << p << "\n";
            return 2;
        }
        for (const auto& f : files) corpus.push_back(fuzz::ReadFilePrefix(f.string(), size_t(1) << 24));
    }

    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(sig, OnSignal);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(SaveCurrent);

    for (size_t i = 0; i < corpus.size(); ++i) Run(corpus[i], "seed-" + std::to_string(i));

    uint64_t nameHash = 0xCBF29CE484222325ull;  // FNV-1a: the same stream on every platform
    for (char c : g_name) nameHash = (nameHash ^ uint8_t(c)) * 0x100000001B3ull;
    fuzz::Rng rng(seed * 0x9E3779B97F4A7C15ull ^ nameHash);
    for (long r = 0; r < runs; ++r) {
        Bytes b;
        if (corpus.empty() || rng.Below(5) == 0) {
            b.resize(rng.Below(std::min<size_t>(maxLen, 1024) + 1));
            for (auto& c : b) c = uint8_t(rng.Next());
        } else {
            b = corpus[rng.Below(corpus.size())];
            Mutate(b, corpus, rng, maxLen);
        }
        Run(b, "run-" + std::to_string(r));
    }
    std::cout << g_name << ": " << builtIn << " built-in seeds, " << corpus.size() - builtIn << " seed files, "
              << runs << " generated inputs (seed " << seed << "): no failure\n";
    return 0;
}
