/*
 * Writes each pulled block as 16-bit stereo little-endian PCM into a WAV file, or drops it when
 * the path is empty, using a thread that pulls one block per block period. Start opens or reopens
 * the file, clears the stop request and launches Run. Stop wakes Run through the condition
 * variable, joins it, then rewrites the header so its sizes match the bytes written. The header is
 * written with an empty data chunk on open and refreshed on each Stop and close.
 */
#include "audio/wav_output.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace ostrel {

WavOutput::Timings WavOutput::Timing;

namespace {
constexpr uint32_t kHeaderBytes = 44;
// The RIFF size field holds 36 plus the data bytes, so this cap keeps every size field within 32
// bits; later blocks are still pulled and counted but not written.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - kHeaderBytes;

// Stores the low `bytes` bytes of v least significant first, e.g. v 0x1234 with bytes 2 gives 0x34
// then 0x12.
void PutLe(unsigned char* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
}  // namespace

WavOutput::WavOutput(BlockSource& source, std::filesystem::path path)
    : source_(source), path_(std::move(path)) {}

WavOutput::~WavOutput() {
    // The thread must be joined before the file it writes to is closed.
    Stop();
    CloseFile();
}

QStringList WavOutput::DeviceList() const {
    if (path_.empty()) return {QStringLiteral("Null output")};
    return {QFile::decodeName(path_.filename().native().c_str())};
}

void WavOutput::Start(int32_t sampleRate) {
    Stop();
    if (sampleRate <= 0) return;
    // The file is truncated and reopened only when none is open or the rate differs; with the same
    // rate, blocks append after the earlier data. A failed open is reported, but the thread still
    // runs and pulls without writing.
    if (!path_.empty() && (!file_ || fileRate_ != sampleRate)) {
        CloseFile();
        if (!OpenFile(sampleRate))
            ReportError(QStringLiteral("cannot write %1: %2")
                            .arg(QFile::decodeName(path_.native().c_str()), QString::fromLocal8Bit(std::strerror(errno))),
                        errno);
    }
    {
        std::lock_guard lk(stopLock_);
        // Cleared under the lock so the new thread does not see the previous Stop's request and
        // return at once.
        stopRequested_ = false;
    }
    running_.store(true);
    const double speed = Timing.Speed > 0 ? Timing.Speed : 1.0;
    thread_ = std::thread([this, sampleRate, speed] { Run(sampleRate, speed); });
}

void WavOutput::Stop() {
    // Without a thread there is nothing to stop, and the header is left as it is.
    if (!thread_.joinable()) return;
    {
        std::lock_guard lk(stopLock_);
        stopRequested_ = true;
    }
    stopCv_.notify_all();
    thread_.join();
    running_.store(false);
    // The header is rewritten only after the join, so dataBytes_ is final and no block write
    // interleaves with it.
    if (file_) {
        WriteHeader();
        std::fflush(file_);
    }
}

void WavOutput::Run(int32_t sampleRate, double speed) {
    using clock = std::chrono::steady_clock;
    // One block's duration divided by speed; a speed of 4 makes the period a quarter of real time.
    const auto period = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(double(kBlockFrames) / sampleRate / speed));
    int16_t block[kBlockSamples];
    unsigned char bytes[kBlockBytes];
    // Deadlines advance from a fixed start, so the time spent producing and writing does not add
    // up as drift; a late loop gets immediate returns until it catches up.
    auto next = clock::now();
    for (;;) {
        source_.ProduceBlock(block);
        framesPlayed_.fetch_add(kBlockFrames);
        if (file_ && dataBytes_ + kBlockBytes <= kMaxDataBytes) {
            for (int32_t i = 0; i < kBlockSamples; ++i) PutLe(bytes + 2 * i, uint16_t(block[i]), 2);
            if (std::fwrite(bytes, 1, kBlockBytes, file_) == size_t(kBlockBytes)) {
                dataBytes_ += kBlockBytes;
            } else {
                // errno is saved before ReportError can change it. After a failed write the file
                // is dropped, so Stop and CloseFile skip the header and a later Start reopens the
                // file.
                const int err = errno;
                ReportError(QStringLiteral("write failed: %1").arg(QString::fromLocal8Bit(std::strerror(err))), err);
                std::fclose(file_);
                file_ = nullptr;
            }
        }
        next += period;
        std::unique_lock lk(stopLock_);
        // Returns as soon as Stop has set the flag; a spurious wakeup only waits again until the
        // deadline.
        if (stopCv_.wait_until(lk, next, [this] { return stopRequested_; })) return;
    }
}

bool WavOutput::OpenFile(int32_t sampleRate) {
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_) return false;
    fileRate_ = sampleRate;
    dataBytes_ = 0;
    WriteHeader();
    return file_ != nullptr;
}

void WavOutput::WriteHeader() {
    unsigned char h[kHeaderBytes];
    std::memcpy(h, "RIFF", 4);
    PutLe(h + 4, uint32_t(36 + dataBytes_), 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe(h + 16, 16, 4);                            // fmt chunk size
    PutLe(h + 20, 1, 2);                             // PCM
    PutLe(h + 22, 2, 2);                             // channels
    PutLe(h + 24, uint32_t(fileRate_), 4);           // sample rate
    // Rate times 2 channels times 2 bytes, e.g. 44100 Hz gives 176400.
    PutLe(h + 28, uint32_t(fileRate_) * 4, 4);       // byte rate
    PutLe(h + 32, 4, 2);                             // block align
    PutLe(h + 34, 16, 2);                            // bits per sample
    std::memcpy(h + 36, "data", 4);
    PutLe(h + 40, uint32_t(dataBytes_), 4);
    // Seeking back to the end lets the following fwrite calls append after the data.
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(h, 1, kHeaderBytes, file_);
    std::fseek(file_, 0, SEEK_END);
}

void WavOutput::CloseFile() {
    if (!file_) return;
    WriteHeader();
    std::fclose(file_);
    file_ = nullptr;
    // Zeroing the rate makes the next Start reopen the file.
    fileRate_ = 0;
}

}  // namespace ostrel
