// What kind of audio an archive recording holds, decided from its name and
// its first 4096 bytes: the extension first (".mp3" and ".wav" are checked
// for MPEG frames, ".aac" and ".ogg" are taken at their word), then, for any
// other name, the MPEG frame search. AAC and Ogg Vorbis are known by their
// extension only. No state; safe on arbitrary bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

enum class ProbeResult : int32_t { None = 0, Mpeg = 1, Aac = 2, Ogg = 3 };

// The probe looks at this many bytes from the start of the file; a file
// holding fewer is never probed.
inline constexpr int32_t kArchiveProbeBytes = 4096;

// The text from the last "." of the path on, at most 5 bytes, ASCII letters
// in lower case; empty without a ".".
std::string ArchiveProbeExtension(std::string_view remotePath);

// 1 when the bytes hold two agreeing MPEG audio frame headers (below
// 160 kbit/s, 8000..48000 Hz, frames shorter than 1118 bytes) found while
// more than 160 bytes remain; firstFrameOffset is then where the first of
// them starts. 0 otherwise (firstFrameOffset 0).
int32_t IsMpegStream(const uint8_t* bytes, int32_t count, int32_t& firstFrameOffset);

// The probe of a recording: bytes are its first `count` bytes (the player
// passes kArchiveProbeBytes). firstFrameOffset: bytes before the first MPEG
// frame, 0 for other results.
ProbeResult ProbeArchiveFile(std::string_view remotePath, const uint8_t* bytes, int32_t count,
                             int32_t& firstFrameOffset);

}  // namespace ostrel
