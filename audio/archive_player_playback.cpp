// The archive player's main-thread steps: the probe of the downloaded file
// and the feeding of the decoder from it.
#include "audio/archive_player.h"

#include "audio/decoder_slots.h"
#include "audio/mpeg_frame.h"
#include "audio/playback.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace ostrel {

namespace {
// MPEG resynchronisation: a block and its look-ahead are searched, the
// first frame must start within the first 864 bytes (more than 1024 of the
// 1888 bytes searched remain from it).
constexpr int32_t kResyncSearched = 2 * TOnlineFile::BlockBytes - 160;
constexpr int32_t kResyncMinRemaining = TOnlineFile::BlockBytes;
}  // namespace

QString ElapsedTimeText(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>((seconds % 3600) / 60), static_cast<long long>(seconds % 60));
    return QString::fromLatin1(text);
}

void TOnlineFile::CloseReadFile() {
    if (readFd_ >= 0) ::close(std::exchange(readFd_, -1));
}

int32_t TOnlineFile::ReadAt(uint8_t* into, int32_t count, uint64_t offset) {
    if (readFd_ < 0 || count <= 0) return 0;
    int32_t got = 0;
    while (got < count) {
        const ssize_t r = ::pread(readFd_, into + got, size_t(count - got), off_t(offset + uint64_t(got)));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += int32_t(r);
    }
    return got;
}

void TOnlineFile::UpdateSaveButton() {
    // A recognised recording that is complete can be saved.
    if (hooks_.SaveEnabled) hooks_.SaveEnabled(complete_.load() && ProbeResult != ostrel::ProbeResult::None);
}

void TOnlineFile::OpenAndProbe() {
    const uint64_t received = Received.load();
    if (hooks_.DownloadShown) hooks_.DownloadShown(received / 1024, FileSize.load() / 1024);
    if (readFd_ >= 0 || received < uint64_t(kArchiveProbeBytes)) return;

    const QByteArray path = QFile::encodeName(TempPath());
    if (path.isEmpty()) return;
    readFd_ = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (readFd_ < 0) return;

    FirstFrameOffset = 0;
    uint8_t scratch[kArchiveProbeBytes];
    if (ReadAt(scratch, kArchiveProbeBytes, 0) != kArchiveProbeBytes) {
        CloseReadFile();
        return;
    }
    slots_.DestroyAll();
    const ostrel::ProbeResult g = ProbeArchiveFile(RemotePath, scratch, kArchiveProbeBytes, FirstFrameOffset);
    if (hooks_.SeekEnabled) hooks_.SeekEnabled(g != ostrel::ProbeResult::None);
    switch (g) {
        case ostrel::ProbeResult::None:
            // Probed again after the next chunk.
            CloseReadFile();
            break;
        case ostrel::ProbeResult::Mpeg:
            CodecKind = ostrel::CodecKind::Mp3;
            slots_.CreateMp3().UseNominalBitrate = 1;
            Resync = 1;
            break;
        case ostrel::ProbeResult::Aac:
            CodecKind = ostrel::CodecKind::Aac;
            slots_.CreateAac();
            Resync = 1;
            break;
        case ostrel::ProbeResult::Ogg:
            CodecKind = ostrel::CodecKind::Ogg;
            slots_.CreateOgg();
            break;
    }
    BindDecoderOutput();
    ProbeResult = g;
    // Playback starts at the first MPEG frame.
    if (g != ostrel::ProbeResult::None) PlayPosition += uint64_t(FirstFrameOffset);
    PlayType = g;
    UpdateSaveButton();
}

void TOnlineFile::ShowElapsed() {
    if (!hooks_.ElapsedShown) return;
    if (playback_.AverageBitrate == 0) {
        if (!elapsedShown_ || !shownElapsed_.isEmpty()) {
            shownElapsed_.clear();
            elapsedShown_ = true;
            hooks_.ElapsedShown(shownElapsed_);
        }
        return;
    }
    const int64_t seconds =
        int64_t(double(PlayPosition) * playback_.DurationScale * 8.0 / double(playback_.AverageBitrate));
    if (seconds == ShownSeconds) return;
    ShownSeconds = seconds;
    shownElapsed_ = ElapsedTimeText(seconds);
    elapsedShown_ = true;
    hooks_.ElapsedShown(shownElapsed_);
}

void TOnlineFile::PumpPlayback() {
    // Neither reading nor the bar moves while the user holds the bar.
    if (hooks_.SeekHeld && hooks_.SeekHeld()) return;
    if (playback_.AverageBitrate == 0) ShowElapsed();

    PcmRing& ring = playback_.Ring();
    // Audio already decoded goes first; the file is read only once it is in.
    const bool flushed = FlushHeld();
    // A small ring can be too full for the next block and yet below the
    // start threshold: then it plays what it holds, to make room.
    if (!flushed) playback_.StartWithWhatIsThere();
    while (flushed && held_.empty() && readFd_ >= 0 && ring.Fill() <= ring.StartThreshold()) {
        int32_t n = ReadAt(ReadBuffer, BlockBytes, PlayPosition);
        if (n == 0 && complete_.load()) {
            // Nothing more comes: the rest plays even when it is less than
            // the start threshold, its last part of less than a block too.
            // Played out once the ring is empty and the output has played
            // its last samples (the next recording flushes the output when
            // it starts). The output is not asked again once it has.
            playback_.PlayToTheEnd();
            if (!playback_.ArchivePlaybackEnded && playback_.PlayedOut()) playback_.ArchivePlaybackEnded = 1;
            break;
        }
        PlayPosition += uint64_t(n);
        if (playback_.AverageBitrate != 0) ShowElapsed();

        switch (CodecKind) {
            case ostrel::CodecKind::Mp3:
                if (Resync) {
                    ResyncMpeg(n);
                    return;
                }
                if (slots_.Mp3Decoder) slots_.Mp3Decoder->Decode(ReadBuffer, n);
                break;
            case ostrel::CodecKind::Aac:
                if (Resync) {
                    // A look-ahead block goes with the first one, so that the
                    // decoder finds a whole frame to start from.
                    const int32_t e = ReadAt(ReadBuffer + n, BlockBytes, PlayPosition);
                    n += e;
                    PlayPosition += uint64_t(e);
                    Resync = 0;
                }
                if (slots_.AacDecoder) slots_.AacDecoder->Decode(ReadBuffer, n);
                break;
            case ostrel::CodecKind::Ogg:
                if (slots_.OggDecoder) slots_.OggDecoder->Decode(ReadBuffer, n);
                break;
        }
        // The end of what has arrived so far.
        if (n < BlockBytes) break;
    }
    if (!(hooks_.SeekHeld && hooks_.SeekHeld()) && hooks_.SeekPositionShown)
        hooks_.SeekPositionShown(int64_t(PlayPosition / 1024));
}

void TOnlineFile::ResyncMpeg(int32_t n) {
    if (slots_.Mp3Decoder) slots_.Mp3Decoder->Reset();
    playback_.StopPlayback(0);
    held_.clear();
    // The block read (n bytes) and the one after it; the file does not grow
    // meanwhile (the thread waits for this step).
    std::memset(ReadBuffer + n, 0, sizeof ReadBuffer - size_t(n));
    ReadAt(ReadBuffer + BlockBytes, BlockBytes, PlayPosition);
    const FramePairSearch found = SearchFramePair(ReadBuffer, kResyncSearched, kResyncMinRemaining, MpegSeekFrameBound);
    // Nothing agreeing yet: the next step searches the following block.
    if (found.Result != FramePairResult::PairFound) return;
    if (slots_.Mp3Decoder) slots_.Mp3Decoder->Reset();
    playback_.ResetRing();
    if (slots_.Mp3Decoder && found.Offset < n) slots_.Mp3Decoder->Decode(ReadBuffer + found.Offset, n - found.Offset);
    Resync = 0;
}

void TOnlineFile::SeekToTarget() {
    if (slots_.AacDecoder) slots_.AacDecoder->Reset();
    PlayPosition = uint64_t(std::max<int64_t>(SeekTarget, 0));
    Resync = 1;
    held_.clear();
    // Under the ring's lock: the output thread may be taking a block.
    playback_.ResetRing();
    playback_.SetFillBarPosition(0);
}

// ---------------------------------------------------------------------------
// Decoded audio on its way into the ring.

void TOnlineFile::BindDecoderOutput() {
    const TPcmDataEvent own = [this](const int16_t* samples, int32_t count, StreamFormat* format) {
        DeliverPcm(samples, count, format);
    };
    if (slots_.Mp3Decoder) slots_.Mp3Decoder->OnPcmData = own;
    if (slots_.AacDecoder) slots_.AacDecoder->OnPcmData = own;
    if (slots_.OggDecoder) slots_.OggDecoder->OnPcmData = own;
}

bool TOnlineFile::Fits(const StreamFormat& format, int32_t count) const {
    const PcmRing& ring = playback_.Ring();
    // Another layout sizes the ring anew and empties it.
    if (playback_.LayoutDiffers(format)) return true;
    // A block larger than the whole ring would wait for ever; the ring drops it.
    if (count > ring.Size()) return true;
    return int64_t(ring.Fill()) + count <= ring.Size();
}

void TOnlineFile::DeliverPcm(const int16_t* samples, int32_t count, StreamFormat* format) {
    if (!format || count < 0 || (count > 0 && !samples)) return;
    if (held_.empty() && Fits(*format, count)) {
        if (slots_.OnPcmData) slots_.OnPcmData(samples, count, format);
        return;
    }
    held_.push_back(HeldBlock{std::vector<int16_t>(samples, samples + count), *format});
}

bool TOnlineFile::FlushHeld() {
    while (!held_.empty()) {
        HeldBlock& block = held_.front();
        const int32_t count = int32_t(block.Samples.size());
        if (!Fits(block.Format, count)) return false;
        if (slots_.OnPcmData) slots_.OnPcmData(block.Samples.data(), count, &block.Format);
        held_.pop_front();
    }
    return true;
}

int32_t TOnlineFile::HeldSamples() const {
    int64_t n = 0;
    for (const HeldBlock& b : held_) n += int64_t(b.Samples.size());
    return int32_t(std::min<int64_t>(n, INT32_MAX));
}

}  // namespace ostrel
