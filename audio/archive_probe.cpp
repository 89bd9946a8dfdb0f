#include "audio/archive_probe.h"

#include "audio/file_extension.h"
#include "audio/mpeg_frame.h"

namespace ostrel {

namespace {
// The search goes on while more than this many bytes remain.
constexpr int32_t kProbeMinRemaining = 160;
}  // namespace

std::string ArchiveProbeExtension(std::string_view remotePath) { return LowerExtension(remotePath, 5); }

int32_t IsMpegStream(const uint8_t* bytes, int32_t count, int32_t& firstFrameOffset) {
    firstFrameOffset = 0;
    if (!bytes || count <= 0) return 0;
    const FramePairSearch found = SearchFramePair(bytes, count, kProbeMinRemaining, MpegProbeFrameBound);
    if (found.Result != FramePairResult::PairFound) return 0;
    firstFrameOffset = found.Offset;
    return 1;
}

ProbeResult ProbeArchiveFile(std::string_view remotePath, const uint8_t* bytes, int32_t count,
                             int32_t& firstFrameOffset) {
    firstFrameOffset = 0;
    const std::string ext = ArchiveProbeExtension(remotePath);
    if (ext == ".aac") return ProbeResult::Aac;
    if (ext == ".ogg") return ProbeResult::Ogg;
    // ".mp3" and ".wav" are looked at for MPEG frames, and so is every other
    // name: a recording may be MPEG audio under any name.
    return IsMpegStream(bytes, count, firstFrameOffset) ? ProbeResult::Mpeg : ProbeResult::None;
}

}  // namespace ostrel
