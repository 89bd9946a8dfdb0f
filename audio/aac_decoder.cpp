#include "audio/aac_decoder.h"

#include <neaacdec.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t AdtsHeaderBytes = 7;

// FAAD2's error for SBR data that starts after frames without it on a
// decoder opened without implicit SBR ("First SBR frame is not the same as
// first AAC frame").
constexpr unsigned char FaadSbrStartedLate = 23;

// The bit rate is averaged over this much audio.
constexpr int32_t BitrateWindowSeconds = 1;

ostrel::audio::SpeakerPosition FromFaad(unsigned char position)
{
    using P = ostrel::audio::SpeakerPosition;
    switch (position) {
    case FRONT_CHANNEL_CENTER: return P::FrontCenter;
    case FRONT_CHANNEL_LEFT: return P::FrontLeft;
    case FRONT_CHANNEL_RIGHT: return P::FrontRight;
    case SIDE_CHANNEL_LEFT: return P::SideLeft;
    case SIDE_CHANNEL_RIGHT: return P::SideRight;
    case BACK_CHANNEL_LEFT: return P::BackLeft;
    case BACK_CHANNEL_RIGHT: return P::BackRight;
    case BACK_CHANNEL_CENTER: return P::BackCenter;
    case LFE_CHANNEL: return P::Lfe;
    default: return P::Unknown;
    }
}

}  // namespace

T_aac_decoder::T_aac_decoder()
{
    Format.SetCodec("aac");
}

T_aac_decoder::~T_aac_decoder()
{
    CloseHandle();
}

void T_aac_decoder::CloseHandle()
{
    if (Handle)
        NeAACDecClose(static_cast<NeAACDecHandle>(Handle));
    Handle = nullptr;
    HandleReady = false;
}

void T_aac_decoder::Reset()
{
    CloseHandle();
    Held = 0;
    Locked = false;
}

bool T_aac_decoder::ParseAdts(const uint8_t* p, AdtsHeader* header)
{
    // Sync word 0xFFF and layer 0.
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0)
        return false;
    const int32_t headerBytes = (p[1] & 1) ? 7 : 9;
    const int32_t profile = p[2] >> 6;
    const int32_t rateIndex = (p[2] >> 2) & 0xF;
    const int32_t channels = ((p[2] & 1) << 2) | (p[3] >> 6);
    const int32_t length = ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
    if (rateIndex > 12 || length <= headerBytes)
        return false;
    header->Key = ((p[1] & 0x08) << 8) | (profile << 8) | (rateIndex << 4) | channels;
    header->ChannelConfig = channels;
    header->Length = length;
    return true;
}

int32_t T_aac_decoder::Decode(const uint8_t* bytes, int32_t count)
{
    if (count <= 0)
        return 0;
    FrameErrors = 0;
    while (count > 0) {
        const int32_t n = std::min(count, InCapacity - Held);
        std::memcpy(In + Held, bytes, static_cast<size_t>(n));
        Held += n;
        bytes += n;
        count -= n;
        Process();
    }
    return FrameErrors ? -1 : 0;
}

// Cuts the held bytes into whole ADTS frames. Out of sync, a position counts
// as a frame start only when another header of the same stream follows right
// behind the frame; in sync, frames are taken one after the other as long as
// each starts with a header of the same stream.
void T_aac_decoder::Process()
{
    int32_t pos = 0;
    for (;;) {
        AdtsHeader h;
        if (!Locked) {
            bool waiting = false;
            int32_t found = -1;
            for (int32_t i = pos; Held - i >= AdtsHeaderBytes; ++i) {
                if (!ParseAdts(In + i, &h))
                    continue;
                if (i + h.Length + AdtsHeaderBytes > Held) {
                    waiting = true;
                    found = i;
                    break;
                }
                AdtsHeader next;
                if (ParseAdts(In + i + h.Length, &next) && next.Key == h.Key) {
                    found = i;
                    Locked = true;
                    LockKey = h.Key;
                    break;
                }
            }
            if (found < 0) {
                pos = std::max(pos, Held - (AdtsHeaderBytes - 1));
                break;
            }
            pos = found;
            if (waiting)
                break;
        }
        if (Held - pos < AdtsHeaderBytes)
            break;
        if (!ParseAdts(In + pos, &h)) {
            // A running stream lost its framing: bytes were damaged or lost.
            ++FrameErrors;
            Locked = false;
            continue;
        }
        if (h.Key != LockKey) {
            Locked = false;  // another stream starts: check it like a first frame
            continue;
        }
        if (pos + h.Length > Held)
            break;
        if (!DecodeFrame(In + pos, h)) {
            ++FrameErrors;
            // The frame may have been cut short: look for the next one with
            // the same care as at the start.
            Locked = false;
        }
        pos += h.Length;
    }
    if (pos > 0) {
        Held -= pos;
        std::memmove(In, In + pos, static_cast<size_t>(Held));
    }
}

bool T_aac_decoder::OpenHandle(uint8_t* frame, unsigned long length, const AdtsHeader& header)
{
    CloseHandle();
    if (header.Key != StreamKey) {
        // Another stream: whether it carries SBR and what it costs per
        // second are found out afresh.
        StreamKey = header.Key;
        ImplicitSbr = true;
        WindowBytes = 0;
        WindowFrames = 0;
        WindowUnits = 0;
        ReportedBitrate = 0;
        FirstWindow = true;
    }
    Handle = NeAACDecOpen();
    if (!Handle)
        return false;
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(static_cast<NeAACDecHandle>(Handle));
    config->outputFormat = FAAD_FMT_16BIT;
    config->downMatrix = 1;  // 5.1 comes out as stereo
    config->dontUpSampleImplicitSBR = ImplicitSbr ? 0 : 1;
    NeAACDecSetConfiguration(static_cast<NeAACDecHandle>(Handle), config);
    unsigned long rate = 0;
    unsigned char channels = 0;
    if (NeAACDecInit(static_cast<NeAACDecHandle>(Handle), frame, length, &rate, &channels) < 0) {
        CloseHandle();
        return false;
    }
    HandleReady = true;
    MixChannels = 0;
    return true;
}

// The stream's bit rate in whole kbit/s (as bit/s). Within the stream's
// first second the figure is the average so far, taken after 1, 2, 4, 8 ...
// frames so that it settles in a few steps; from then on it is the average
// of each whole second.
int32_t T_aac_decoder::StreamBitrate(int32_t frameBytes, int32_t frames, int32_t rate)
{
    if (rate != WindowRate) {
        // Output at another rate (SBR came or went): frames count differently.
        WindowRate = rate;
        WindowBytes = 0;
        WindowFrames = 0;
        WindowUnits = 0;
    }
    WindowBytes += frameBytes;
    WindowFrames += frames;
    ++WindowUnits;
    const bool full = WindowFrames >= static_cast<int64_t>(rate) * BitrateWindowSeconds;
    if (full || (FirstWindow && (WindowUnits & (WindowUnits - 1)) == 0)) {
        const int64_t kbit = (WindowBytes * 8 * rate + WindowFrames * 500) / (WindowFrames * 1000);
        ReportedBitrate = static_cast<int32_t>(std::max<int64_t>(kbit, 1) * 1000);
    }
    if (full) {
        WindowBytes = 0;
        WindowFrames = 0;
        WindowUnits = 0;
        FirstWindow = false;
    }
    return ReportedBitrate;
}

bool T_aac_decoder::DecodeFrame(const uint8_t* frame, const AdtsHeader& header)
{
    auto* bytes = const_cast<unsigned char*>(frame);  // the library does not write to it
    const auto length = static_cast<unsigned long>(header.Length);
    // A new stream (rate, profile or channel layout) needs a new decoder.
    if (HandleReady && header.Key != StreamKey)
        CloseHandle();

    NeAACDecFrameInfo info{};
    for (int32_t attempt = 0;; ++attempt) {
        if (!HandleReady && !OpenHandle(bytes, length, header))
            return false;
        info = NeAACDecFrameInfo{};
        void* out = Pcm;
        NeAACDecDecode2(static_cast<NeAACDecHandle>(Handle), &info, bytes, length, &out, sizeof Pcm);
        if (attempt > 0)
            break;
        if (info.error == 0 && ImplicitSbr && info.sbr == NO_SBR_UPSAMPLED) {
            // Plain AAC at 24 kHz or below, upsampled for SBR it does not
            // carry: play it at its own rate, at a fraction of the cost.
            ImplicitSbr = false;
            CloseHandle();
            continue;
        }
        if (info.error == FaadSbrStartedLate && !ImplicitSbr) {
            // The stream carries SBR from here on: that needs the library's
            // implicit-SBR mode.
            ImplicitSbr = true;
            CloseHandle();
            continue;
        }
        break;
    }
    if (info.error != 0)
        return false;
    if (info.channels == 0)
        return true;
    int32_t channels = info.channels;
    const int32_t frames = static_cast<int32_t>(info.samples / info.channels);
    if (frames == 0)
        return true;  // the library holds back the first frame after opening
    if (channels > 2) {
        if (MixChannels != channels) {
            ostrel::audio::SpeakerPosition positions[ostrel::audio::MaxMixChannels];
            for (int32_t c = 0; c < channels && c < ostrel::audio::MaxMixChannels; ++c)
                positions[c] = FromFaad(info.channel_position[c]);
            Mix = ostrel::audio::MakeStereoMix(positions, channels);
            MixChannels = channels;
        }
        ostrel::audio::MixToStereo(Mix, Pcm, frames, Pcm);
        channels = 2;
    } else if (channels == 2 && header.ChannelConfig == 1 && !info.ps) {
        // The library spreads a mono stream over two equal channels.
        for (int32_t i = 0; i < frames; ++i)
            Pcm[i] = Pcm[2 * i];
        channels = 1;
    }

    const auto rate = static_cast<int32_t>(info.samplerate);
    Format.Update(channels, rate, StreamBitrate(header.Length, frames, rate));
    if (OnPcmData)
        OnPcmData(Pcm, frames * channels, &Format);
    return true;
}
