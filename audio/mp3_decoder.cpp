#include "audio/mp3_decoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace {

void Quiet(const char*, va_list) {}

// Number of bytes to look at before giving up on a header position.
constexpr int32_t HeaderBytes = 4;

// The tag frame at the start of an encoder's file (LAME "Xing"/"Info",
// Fraunhofer "VBRI") carries no audio.
bool IsTagFrame(const uint8_t* frame, int32_t length, const Mp3FrameInfo& h)
{
    const int32_t t = 4 + (h.HasCrc ? 2 : 0) + MpegSideInfoBytes(h);
    if (h.Layer == 3 && t + 4 <= length &&
        (std::memcmp(frame + t, "Xing", 4) == 0 || std::memcmp(frame + t, "Info", 4) == 0))
        return true;
    return 40 <= length && std::memcmp(frame + 36, "VBRI", 4) == 0;
}

// The decoder's own bit rate figure (whole kbit/s from the frame length), so
// that a decoded frame can be matched with the frame it came from.
int32_t HipKbps(int32_t length, int32_t sampleRate, int32_t samplesPerFrame)
{
    return static_cast<int32_t>(8 * length * sampleRate / 1.e3 / samplesPerFrame + 0.5);
}

}  // namespace

T_mp3_decoder::T_mp3_decoder()
{
    Format.SetCodec("mp3");
    OpenDecoder();
}

T_mp3_decoder::~T_mp3_decoder()
{
    CloseDecoder();
}

void T_mp3_decoder::OpenDecoder()
{
    Hip = hip_decode_init();
    if (Hip) {
        hip_set_errorf(Hip, Quiet);
        hip_set_debugf(Hip, Quiet);
        hip_set_msgf(Hip, Quiet);
    }
    HipFed = false;
    PendingCount = 0;
}

void T_mp3_decoder::CloseDecoder()
{
    if (Hip)
        hip_decode_exit(Hip);
    Hip = nullptr;
    HipFed = false;
    PendingCount = 0;
}

void T_mp3_decoder::Reset()
{
    CloseDecoder();
    OpenDecoder();
    Held = 0;
    Locked = false;
    Format.SampleRate = 0;
}

int32_t T_mp3_decoder::Decode(const uint8_t* bytes, int32_t count)
{
    while (count > 0) {
        const int32_t n = std::min(count, InCapacity - Held);
        std::memcpy(In + Held, bytes, static_cast<size_t>(n));
        Held += n;
        bytes += n;
        count -= n;
        Process();
    }
    return 0;
}

bool T_mp3_decoder::HeaderAt(int32_t pos, Mp3FrameInfo* info, int32_t* length) const
{
    if (Held - pos < HeaderBytes || !ParseFrameHeader(In + pos, info))
        return false;
    *length = MpegFrameBytes(*info);
    return *length > HeaderBytes;
}

T_mp3_decoder::FrameKey T_mp3_decoder::KeyOf(const Mp3FrameInfo& h)
{
    return {h.Version, h.Layer, h.SampleRateIndex, h.Mode == 3};
}

// Cuts the held bytes into whole frames. Out of sync, a position counts as a
// frame start only when the next frame's header follows right behind it and
// belongs to the same stream; in sync, frames are taken one after the other
// as long as each starts with a header of the same stream.
void T_mp3_decoder::Process()
{
    int32_t pos = 0;
    for (;;) {
        Mp3FrameInfo h;
        int32_t len = 0;
        if (!Locked) {
            bool waiting = false;
            int32_t found = -1;
            for (int32_t i = pos; Held - i >= HeaderBytes; ++i) {
                if (!HeaderAt(i, &h, &len))
                    continue;
                if (i + len + HeaderBytes > Held) {
                    waiting = true;  // the next header has not arrived yet
                    found = i;
                    break;
                }
                Mp3FrameInfo next;
                int32_t nextLen = 0;
                if (HeaderAt(i + len, &next, &nextLen) && KeyOf(next) == KeyOf(h)) {
                    found = i;
                    Locked = true;
                    LockKey = KeyOf(h);
                    break;
                }
            }
            if (found < 0) {
                pos = std::max(pos, Held - (HeaderBytes - 1));  // keep a possible header start
                break;
            }
            pos = found;
            if (waiting)
                break;
        }
        if (Held - pos < HeaderBytes)
            break;
        if (!HeaderAt(pos, &h, &len) || KeyOf(h) != LockKey) {
            Locked = false;
            continue;
        }
        if (pos + len > Held)
            break;
        DecodeFrame(In + pos, h, len);
        pos += len;
    }
    if (pos > 0) {
        Held -= pos;
        std::memmove(In, In + pos, static_cast<size_t>(Held));
    }
}

void T_mp3_decoder::DecodeFrame(const uint8_t* frame, const Mp3FrameInfo& h, int32_t length)
{
    if (IsTagFrame(frame, length, h))
        return;
    // The decoder only follows frames of the stream it started with: a new
    // stream gets a fresh decoder.
    const FrameKey key = KeyOf(h);
    if (HipFed && key != HipKey) {
        CloseDecoder();
        OpenDecoder();
    }
    if (!Hip)
        OpenDecoder();
    if (!Hip)
        return;
    HipFed = true;
    HipKey = key;

    const int32_t rate = MpegSampleRate(h.Version, h.SampleRateIndex);
    const int32_t spf = MpegSamplesPerFrame(h.Version, h.Layer);
    if (PendingCount == MaxPending) {
        std::copy(Pending + 1, Pending + MaxPending, Pending);
        --PendingCount;
    }
    Pending[PendingCount++] = {length, MpegBitrateKbps(h.Version, h.Layer, h.BitrateIndex) * 1000, rate, spf,
                               HipKbps(length, rate, spf)};

    unsigned char* input = const_cast<unsigned char*>(frame);  // the library does not write to it
    size_t inputLength = static_cast<size_t>(length);
    for (;;) {
        mp3data_struct data{};
        const int r = hip_decode1_headers(Hip, input, inputLength, Left, Right, &data);
        inputLength = 0;
        if (r == 0)
            return;
        // Samples whose format the decoder does not report (no header parsed)
        // come only out of damaged input; they go like a decoder error.
        if (r < 0 || !data.header_parsed || data.samplerate <= 0) {
            // Drop the state and whatever it buffered; the next frames start afresh.
            CloseDecoder();
            OpenDecoder();
            return;
        }
        Emit(std::min(r, 1152), data.stereo, data.samplerate, data.bitrate);
    }
}

void T_mp3_decoder::Emit(int32_t samplesPerChannel, int32_t channels, int32_t sampleRate, int32_t hipKbps)
{
    // Match the decoded frame with the oldest frame handed in that agrees with
    // the decoder's own figures; older ones were dropped by the decoder.
    int32_t bitrate = hipKbps * 1000;
    for (int32_t i = 0; i < PendingCount; ++i) {
        const PendingFrame& f = Pending[i];
        if (f.SampleRate != sampleRate || f.Kbps != hipKbps)
            continue;
        if (UseNominalBitrate)
            bitrate = f.Nominal;
        else
            bitrate = static_cast<int32_t>(f.Length * 8000.0 * f.SampleRate / (f.SamplesPerFrame * 1000.0) + 0.5);
        std::copy(Pending + i + 1, Pending + PendingCount, Pending);
        PendingCount -= i + 1;
        break;
    }

    if (channels == 2) {
        for (int32_t i = 0; i < samplesPerChannel; ++i) {
            Pcm[2 * i] = Left[i];
            Pcm[2 * i + 1] = Right[i];
        }
    } else {
        channels = 1;
        std::copy(Left, Left + samplesPerChannel, Pcm);
    }

    Format.Update(channels, sampleRate, bitrate);
    if (OnPcmData)
        OnPcmData(Pcm, samplesPerChannel * channels, &Format);
}
