// MPEG audio frame headers: finding a frame sync, parsing the 4-byte header
// and the Xing/VBRI tag of a first frame, and accepting a position only when
// a second, agreeing header follows one frame later. Nothing here keeps
// state. The two parsers are static members of T_mp3_decoder (mp3_decoder.h).
#pragma once

#include <cstdint>

struct Mp3FrameInfo {
    int32_t Version = 0;          // 1 = MPEG-1, 2 = MPEG-2, 3 = MPEG-2.5
    int32_t Layer = 0;            // 1, 2 or 3
    int32_t HasCrc = 0;           // a 16-bit CRC follows the header
    int32_t BitrateIndex = 0;     // 1..14
    int32_t SampleRateIndex = 0;  // 0..2
    int32_t Padding = 0;
    int32_t Private = 0;
    int32_t Mode = 0;  // 3 = mono
    int32_t ModeExt = 0;
    int32_t Copyright = 0;
    int32_t Original = 0;
    int32_t Emphasis = 0;
    int32_t Channels = 0;
    int32_t SampleRate = 0;        // Hz
    int32_t Bitrate = 0;           // bit/s; 0 when the frame carries a Xing or VBRI tag
    int32_t TagFrames = 0;         // frame count of the tag
    int32_t FirstFrameLength = 0;  // with a tag: this frame's length with its padding
    int32_t TagBytes = 0;          // byte count of the tag
    int32_t FrameLength = 0;        // no tag: length without padding; tag: smallest possible
    int32_t FrameLengthPadded = 0;  // no tag: with the padding slot; tag: largest possible + slot
    int32_t SamplesPerFrame = 0;    // 384, 1152 or 576
};

// Bytes 0..3 as a big-endian number.
uint32_t ReadU32BE(const uint8_t* bytes);

// Smallest offset i <= count - 3 where byte i is 0xFF and byte i + 1 has the
// high nibble 0xF or 0xE without being 0xFF; -1 when there is none.
int32_t FindFrameSync(const uint8_t* bytes, int32_t count);

// Standard tables (ISO/IEC 11172-3, 13818-3; MPEG-2.5 uses the MPEG-2 bit
// rates). Return 0 for values outside the tables.
int32_t MpegBitrateKbps(int32_t version, int32_t layer, int32_t bitrateIndex);
int32_t MpegSampleRate(int32_t version, int32_t sampleRateIndex);
int32_t MpegSamplesPerFrame(int32_t version, int32_t layer);

// Byte length of a frame from its header fields, padding included.
int32_t MpegFrameBytes(const Mp3FrameInfo& header);

// Size of the side information that follows the header (and its CRC) in a
// layer III frame; 0 for layers I and II.
int32_t MpegSideInfoBytes(const Mp3FrameInfo& header);

// ParseFrameInfo reads this many bytes from the frame start.
constexpr int32_t MpegFrameInfoBytes = 156;

enum class FramePairResult {
    PairFound,
    NeedMoreBytes,  // the first frame (or the header after it) is not complete yet
    NoFurtherSync,  // no frame sync after the first frame
    Mismatch,       // not a usable first header, or the second one disagrees
    NoSync,         // (search only) no position left to try
};

// The bound on the first frame's length that each caller passes.
constexpr int32_t MpegProbeFrameBound = 1118;  // archive probe of a file's first 4096 bytes
constexpr int32_t MpegLiveFrameBound = 1118;   // live stream resynchronisation
constexpr int32_t MpegSeekFrameBound = 1024;   // archive resynchronisation after a seek

// Accepts the frame at p when it is usable (bit rate below 160,000 bit/s,
// 8000..48,000 Hz, length below frameLengthBound), complete within
// `available` bytes, and the next frame sync after it carries a header that
// agrees in channels, sample rate, bit rate and unpadded frame length.
FramePairResult CheckFramePair(const uint8_t* p, int32_t available, int32_t frameLengthBound);

struct FramePairSearch {
    FramePairResult Result = FramePairResult::NoSync;
    int32_t Offset = 0;  // where the pair starts, or where the search stopped
};

// The callers' search: move to the next frame sync and, while more than
// minRemaining of the count bytes are left from there, check the pair; on a
// mismatch step over 2 bytes and go on. Stops at the first result that is not a
// mismatch. Offset counts the bytes skipped (sync offsets and 2-byte steps).
FramePairSearch SearchFramePair(const uint8_t* bytes, int32_t count, int32_t minRemaining,
                                int32_t frameLengthBound);
