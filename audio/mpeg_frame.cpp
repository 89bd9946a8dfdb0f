/*
 * Reads MPEG audio frame headers and checks whether bytes really form a frame stream. Lookup
 * tables give bit rate and sample rate by version, layer and index, and LengthFor turns them into
 * a frame's byte length. ParseFrameHeader decodes the four header bytes, ParseFrameInfo adds the
 * derived values and a Xing or VBRI tag, and CheckFramePair confirms a frame by finding a
 * compatible header right after it. SearchFramePair walks a buffer from sync to sync, calling
 * CheckFramePair until it gets a result other than Mismatch.
 */
#include "audio/mpeg_frame.h"

#include <cstring>

#include "audio/mp3_decoder.h"

namespace {

// kbit/s by [MPEG-1 ? 0 : 1][layer - 1][index]
constexpr int16_t BitrateTable[2][3][15] = {
    {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    },
    {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    },
};

// Rows are by Version 1, 2, 3 (row index Version - 1), columns by sample rate index 0..2.
constexpr int32_t SampleRateTable[3][3] = {
    {44100, 48000, 32000},
    {22050, 24000, 16000},
    {11025, 12000, 8000},
};

// These are limits CheckFramePair puts on a first frame; a tagged frame has Bitrate 0 and so
// always passes the bit rate limit.
constexpr int32_t MaxUsableBitrate = 160000;
constexpr int32_t MinUsableRate = 8000;
constexpr int32_t MaxUsableRate = 48000;

// Frame length from a bit rate; `padding` is added in slots.
int32_t LengthFor(int32_t version, int32_t layer, int32_t bitrate, int32_t rate, int32_t padding)
{
    // A rate of 0 from an invalid index gives length 0, which T_mp3_decoder::HeaderAt rejects as
    // no longer than a header.
    if (rate <= 0)
        return 0;
    switch (layer) {
    // Layer 1 counts in 4-byte slots, so padding is added before the multiply: 32000 bit/s at
    // 32000 Hz gives (12 + 0) * 4 = 48 bytes.
    case 1: return (bitrate * 12 / rate + padding) * 4;
    case 2: return bitrate * 144 / rate + padding;
    // Example: 128000 bit/s at 44100 Hz, version 1, gives 128000 * 144 / 44100 = 417 after integer
    // division, or 418 with padding; the other versions halve it, matching their 576 samples per
    // frame.
    default: return bitrate * 144 / rate / (version == 1 ? 1 : 2) + padding;
    }
}

}  // namespace

uint32_t ReadU32BE(const uint8_t* bytes)
{
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

int32_t FindFrameSync(const uint8_t* bytes, int32_t count)
{
    for (int32_t i = 0; i + 2 < count; ++i) {
        // A start is a 0xFF byte followed by a byte that is not 0xFF and has its top three bits
        // set.
        if (bytes[i] == 0xFF && bytes[i + 1] != 0xFF && (bytes[i + 1] & 0xE0) == 0xE0)
            return i;
    }
    return -1;
}

int32_t MpegBitrateKbps(int32_t version, int32_t layer, int32_t bitrateIndex)
{
    if (version < 1 || version > 3 || layer < 1 || layer > 3 || bitrateIndex < 0 || bitrateIndex > 14)
        return 0;
    return BitrateTable[version == 1 ? 0 : 1][layer - 1][bitrateIndex];
}

int32_t MpegSampleRate(int32_t version, int32_t sampleRateIndex)
{
    if (version < 1 || version > 3 || sampleRateIndex < 0 || sampleRateIndex > 2)
        return 0;
    return SampleRateTable[version - 1][sampleRateIndex];
}

int32_t MpegSamplesPerFrame(int32_t version, int32_t layer)
{
    if (layer == 1)
        return 384;
    if (layer == 3 && version != 1)
        return 576;
    return 1152;
}

int32_t MpegFrameBytes(const Mp3FrameInfo& h)
{
    return LengthFor(h.Version, h.Layer, MpegBitrateKbps(h.Version, h.Layer, h.BitrateIndex) * 1000,
                     MpegSampleRate(h.Version, h.SampleRateIndex), h.Padding);
}

int32_t MpegSideInfoBytes(const Mp3FrameInfo& h)
{
    // Only layer 3 frames carry side information; Mode 3, which counts as one channel below, takes
    // the shorter size.
    if (h.Layer != 3)
        return 0;
    if (h.Version == 1)
        return h.Mode == 3 ? 17 : 32;
    return h.Mode == 3 ? 9 : 17;
}

int32_t T_mp3_decoder::ParseFrameHeader(const uint8_t* bytes, Mp3FrameInfo* info)
{
    if (bytes[0] != 0xFF)
        return 0;
    const int32_t versionBit = (bytes[1] >> 3) & 1;
    const int32_t layerBits = (bytes[1] >> 1) & 3;
    const int32_t protection = bytes[1] & 1;
    info->BitrateIndex = bytes[2] >> 4;
    info->SampleRateIndex = (bytes[2] >> 2) & 3;
    info->Padding = (bytes[2] >> 1) & 1;
    info->Private = bytes[2] & 1;
    info->Mode = bytes[3] >> 6;
    info->ModeExt = (bytes[3] >> 4) & 3;
    info->Copyright = (bytes[3] >> 3) & 1;
    info->Original = (bytes[3] >> 2) & 1;
    info->Emphasis = bytes[3] & 3;
    // Index values without a table entry are refused here, so a parsed header never hands bit rate
    // index 15 or sample rate index 3 to the tables.
    if (info->SampleRateIndex == 3 || info->BitrateIndex == 0 || info->BitrateIndex == 15 || layerBits == 0)
        return 0;
    switch (bytes[1] >> 4) {
    case 0xF: info->Version = versionBit ? 1 : 2; break;
    case 0xE:
        // 0xE8..0xEF is the reserved version, not MPEG-2.5: refusing it keeps
        // random bytes from passing as a header.
        if (versionBit)
            return 0;
        info->Version = 3;
        break;
    default: return 0;
    }
    // Layer bits 3, 2, 1 give layers 1, 2, 3; a clear protection bit means a 2-byte CRC follows
    // the header, and ParseFrameInfo skips it before the tag.
    info->Layer = 4 - layerBits;
    info->HasCrc = 1 - protection;
    return 1;
}

int32_t T_mp3_decoder::ParseFrameInfo(const uint8_t* bytes, int32_t count, Mp3FrameInfo* info)
{
    if (count < MpegFrameInfoBytes || !ParseFrameHeader(bytes, info))
        return 0;
    // The Xing tag sits after the header, CRC and side information; for example, an MPEG-1 stereo
    // layer 3 frame without CRC puts it at 4 + 32 = 36.
    const uint8_t* tag = bytes + 4 + (info->HasCrc ? 2 : 0) + MpegSideInfoBytes(*info);
    const int32_t version = info->Version, layer = info->Layer;
    info->Bitrate = MpegBitrateKbps(version, layer, info->BitrateIndex) * 1000;
    info->SampleRate = MpegSampleRate(version, info->SampleRateIndex);

    bool tagged = false;
    if (std::memcmp(tag, "Xing", 4) == 0) {
        const uint32_t flags = ReadU32BE(tag + 4);
        // A Xing tag with neither a frame count nor a byte count makes the whole frame invalid.
        if ((flags & 3) == 0)
            return 0;
        // The byte count follows the frame count only when that is present.
        const uint8_t* field = tag + 8;
        info->TagFrames = 0;
        info->TagBytes = 0;
        if (flags & 1) {
            info->TagFrames = static_cast<int32_t>(ReadU32BE(field));
            field += 4;
        }
        if (flags & 2)
            info->TagBytes = static_cast<int32_t>(ReadU32BE(field));
        tagged = true;
    } else if (std::memcmp(bytes + 36, "VBRI", 4) == 0) {
        // Fraunhofer's tag always sits 32 bytes after the header, whatever
        // the side information size.
        info->TagBytes = static_cast<int32_t>(ReadU32BE(bytes + 36 + 10));
        info->TagFrames = static_cast<int32_t>(ReadU32BE(bytes + 36 + 14));
        tagged = true;
    } else {
        info->TagFrames = 0;
        info->TagBytes = 0;
    }

    info->SamplesPerFrame = MpegSamplesPerFrame(version, layer);
    const int32_t rate = info->SampleRate, padSlot = layer == 1 ? 4 : 1;
    // A tagged first frame gives bounds rather than one length: FrameLength uses the lowest bit
    // rate in the table and FrameLengthPadded the highest plus a pad slot, and Bitrate is cleared
    // to 0.
    if (tagged) {
        int32_t minRate = 0, maxRate = 0;
        for (int32_t i = 1; i <= 14; ++i) {
            const int32_t r = MpegBitrateKbps(version, layer, i) * 1000;
            if (minRate == 0 || r < minRate)
                minRate = r;
            if (r > maxRate)
                maxRate = r;
        }
        info->FirstFrameLength = LengthFor(version, layer, info->Bitrate, rate, info->Padding);
        info->FrameLength = LengthFor(version, layer, minRate, rate, 0);
        info->FrameLengthPadded = LengthFor(version, layer, maxRate, rate, 0) + padSlot;
        info->Bitrate = 0;
    } else {
        info->FirstFrameLength = 0;
        info->FrameLength = LengthFor(version, layer, info->Bitrate, rate, 0);
        info->FrameLengthPadded = info->FrameLength + padSlot;
    }
    info->Channels = info->Mode == 3 ? 1 : 2;
    return 1;
}

FramePairResult CheckFramePair(const uint8_t* p, int32_t available, int32_t frameLengthBound)
{
    Mp3FrameInfo first;
    if (available < MpegFrameInfoBytes) {
        // Too few bytes to judge: a valid header may still be the start of a
        // frame, so wait rather than give its bytes up.
        if (available >= 4 && T_mp3_decoder::ParseFrameHeader(p, &first))
            return FramePairResult::NeedMoreBytes;
        return available >= 4 ? FramePairResult::Mismatch : FramePairResult::NeedMoreBytes;
    }
    if (!T_mp3_decoder::ParseFrameInfo(p, available, &first) || first.Bitrate >= MaxUsableBitrate ||
        first.SampleRate < MinUsableRate || first.SampleRate > MaxUsableRate)
        return FramePairResult::Mismatch;
    // For an untagged 128 kbit/s, 44100 Hz frame with padding, this is 417 + 1 = 418; for a tagged
    // one, it is only the upper bound.
    const int32_t len = first.Padding ? first.FrameLengthPadded : first.FrameLength;
    if (len >= frameLengthBound)
        return FramePairResult::Mismatch;
    if (available < len)
        return FramePairResult::NeedMoreBytes;
    // Bytes between the frame's end and the next sync are allowed; s counts them.
    const int32_t s = FindFrameSync(p + len, available - len);
    if (s < 0)
        return FramePairResult::NoFurtherSync;
    const int32_t rest = available - len - s;
    // The second header is judged only once all the bytes it needs are here.
    if (rest < MpegFrameInfoBytes)
        return FramePairResult::NeedMoreBytes;
    Mp3FrameInfo second;
    // Tagged frames have Bitrate 0, so a tagged first frame pairs only with another tagged one,
    // and an untagged one pairs only with a frame of the same nominal rate.
    if (T_mp3_decoder::ParseFrameInfo(p + len + s, rest, &second) && second.Channels == first.Channels &&
        second.SampleRate == first.SampleRate && second.Bitrate == first.Bitrate &&
        second.FrameLength == first.FrameLength)
        return FramePairResult::PairFound;
    return FramePairResult::Mismatch;
}

FramePairSearch SearchFramePair(const uint8_t* bytes, int32_t count, int32_t minRemaining,
                                int32_t frameLengthBound)
{
    FramePairSearch search;
    int32_t p = 0;
    while (count - p > minRemaining) {
        const int32_t f = FindFrameSync(bytes + p, count - p);
        if (f < 0) {
            search.Result = FramePairResult::NoSync;
            search.Offset = p;
            return search;
        }
        p += f;
        // A sync found too close to the end ends the search as NoSync, with Offset at that sync.
        if (count - p <= minRemaining)
            break;
        const FramePairResult r = CheckFramePair(bytes + p, count - p, frameLengthBound);
        if (r != FramePairResult::Mismatch) {
            search.Result = r;
            search.Offset = p;
            return search;
        }
        // The byte after a sync start is never 0xFF, so it cannot start a sync itself and is
        // skipped as well.
        p += 2;
    }
    search.Result = FramePairResult::NoSync;
    search.Offset = p;
    return search;
}
