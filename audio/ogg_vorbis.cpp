/*
 * Turns Ogg Vorbis bytes into 16-bit PCM on top of libogg and libvorbis. Decode copies the input
 * into the sync layer and takes out each complete page; TakePage sends a page to StartStream until
 * an identification header has been read, then to ReadHeaders and DecodePackets. The Ready flags
 * record which libogg and libvorbis states exist, so ClearStream frees exactly those before a
 * restart and in the destructor. The PCM buffer is shared by every hook call and is rewritten on
 * the next one.
 */
#include "audio/ogg_vorbis.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int16_t VorbisSampleToPcm(float x)
{
    if (std::isnan(x))
        return 0;
    // Rounds half up, then clamps before the cast so that out-of-range floats saturate: 0.5 gives
    // 16384, -1.0 gives -32767, and 1.5 gives 32767.
    const double v = std::floor(static_cast<double>(x) * 32767.0 + 0.5);
    return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

T_ogg_vorbis::T_ogg_vorbis()
{
    Format.SetCodec("ogg");
    ogg_sync_init(&Sync);
}

T_ogg_vorbis::~T_ogg_vorbis()
{
    ClearStream();
    ogg_sync_clear(&Sync);
}

void T_ogg_vorbis::ClearStream()
{
    if (BlockReady)
        vorbis_block_clear(&Block);
    if (DspReady)
        vorbis_dsp_clear(&Dsp);
    if (StreamReady)
        ogg_stream_clear(&Stream);
    if (InfoReady) {
        vorbis_comment_clear(&Comment);
        vorbis_info_clear(&Info);
    }
    // Resetting the flags makes a second call a no-op, which matters because StartStream clears
    // first and the destructor clears again.
    BlockReady = DspReady = StreamReady = InfoReady = false;
    HeaderSeen = HeadersDone = 0;
    HeaderCount = 0;
}

int32_t T_ogg_vorbis::Decode(const uint8_t* bytes, int32_t count)
{
    if (count <= 0)
        return 0;
    // These flags hold for one call only, so the return value describes only the pages this call
    // took.
    Failed = LastPageEos = Skipped = false;
    while (count > 0) {
        // A count of 10000 goes in as 4096, 4096 and 1808 bytes, with the complete pages drained
        // after each slice.
        const int32_t n = std::min<int32_t>(count, 4096);
        char* buffer = ogg_sync_buffer(&Sync, n);
        if (!buffer)
            return -1;
        std::memcpy(buffer, bytes, static_cast<size_t>(n));
        ogg_sync_wrote(&Sync, n);
        bytes += n;
        count -= n;
        for (;;) {
            const int r = ogg_sync_pageout(&Sync, &Page);
            if (r == 0)
                break;
            if (r < 0) {
                Skipped = true;  // bytes up to the next page were skipped
                continue;
            }
            TakePage();
        }
    }
    if (!HeaderSeen)
        return Skipped ? -2 : -1;
    return Failed || LastPageEos ? -1 : 0;
}

void T_ogg_vorbis::TakePage()
{
    const int serial = ogg_page_serialno(&Page);
    // Every page overwrites this flag, so only the last page decides the end-of-stream result.
    LastPageEos = ogg_page_eos(&Page) != 0;
    // A beginning-of-stream page after a stream has started is the next link
    // of a chain: it starts afresh with its own headers.
    if (HeaderSeen && ogg_page_bos(&Page) && (HeadersDone || serial == Serial))
        HeaderSeen = 0;
    // A beginning-of-stream page with another serial, arriving while headers are still being read,
    // does not restart the stream; the serial check below drops it.
    if (!HeaderSeen) {
        StartStream();
        return;
    }
    if (serial != Serial)
        return;  // another logical stream multiplexed into this one
    if (ogg_stream_pagein(&Stream, &Page) != 0) {
        // Once the headers are done, a page that libogg refuses is only skipped; before that, it
        // fails the call.
        Failed = !HeadersDone;
        return;
    }
    if (!HeadersDone)
        ReadHeaders();
    if (HeadersDone)
        DecodePackets();
}

// The first page of a stream, or any page while none has started: whatever
// an earlier try set up is cleared first.
void T_ogg_vorbis::StartStream()
{
    ClearStream();
    Serial = ogg_page_serialno(&Page);
    ogg_stream_init(&Stream, Serial);
    StreamReady = true;
    vorbis_info_init(&Info);
    vorbis_comment_init(&Comment);
    InfoReady = true;
    if (ogg_stream_pagein(&Stream, &Page) != 0) {
        Failed = true;
        return;
    }
    // HeaderSeen stays 0, so the next page comes back here, and ClearStream discards this attempt.
    if (ogg_stream_packetout(&Stream, &Packet) != 1)
        return;  // no packet starts here; the next page tries again
    if (vorbis_synthesis_headerin(&Info, &Comment, &Packet) != 0) {
        Failed = true;
        return;
    }
    HeaderSeen = 1;
    HeaderCount = 0;
    HeadersDone = 0;
    ReadHeaders();
}

// Reads the comment and setup headers as far as the pages held so far carry
// them; a header that spans pages is finished with the next page.
void T_ogg_vorbis::ReadHeaders()
{
    // The identification header was read in StartStream, so two more headers complete the set.
    while (HeaderCount < 2) {
        const int r = ogg_stream_packetout(&Stream, &Packet);
        if (r == 0)
            return;
        if (r < 0 || vorbis_synthesis_headerin(&Info, &Comment, &Packet) != 0) {
            // Unusable: the next page starts over.
            Failed = true;
            HeaderSeen = 0;
            return;
        }
        ++HeaderCount;
    }
    const int channels = Info.channels;
    OutChannels = std::min(channels, 2);
    // One hook call carries at most 4096 samples: 2048 frames for stereo, 4096 for mono.
    MaxFrames = PcmCapacity / OutChannels;
    if (channels > 2) {
        ostrel::audio::SpeakerPosition positions[ostrel::audio::MaxMixChannels];
        // Channels beyond MaxMixChannels get no mix weights and are left out of the stereo sum.
        const int mixed = std::min(channels, ostrel::audio::MaxMixChannels);
        ostrel::audio::VorbisChannelOrder(mixed, positions);
        Mix = ostrel::audio::MakeStereoMix(positions, mixed);
    }
    if (vorbis_synthesis_init(&Dsp, &Info) != 0) {
        Failed = true;
        HeaderSeen = 0;
        return;
    }
    DspReady = true;
    vorbis_block_init(&Dsp, &Block);
    BlockReady = true;
    HeadersDone = 1;
}

void T_ogg_vorbis::DecodePackets()
{
    for (;;) {
        const int r = ogg_stream_packetout(&Stream, &Packet);
        if (r == 0)
            break;
        if (r < 0)
            continue;  // a hole in the data
        if (vorbis_synthesis(&Block, &Packet) != 0)
            continue;  // refused packet
        vorbis_synthesis_blockin(&Dsp, &Block);
        float** pcm = nullptr;
        int n;
        while ((n = vorbis_synthesis_pcmout(&Dsp, &pcm)) > 0) {
            // pcmout may hold more frames than fit. Only `frames` are converted and then marked as
            // read, so the rest come back on the next pass of this loop.
            const int frames = std::min(n, MaxFrames);
            const int channels = Info.channels;
            if (channels <= 2) {
                for (int c = 0; c < channels; ++c) {
                    const float* in = pcm[c];
                    for (int i = 0; i < frames; ++i)
                        Pcm[i * channels + c] = VorbisSampleToPcm(in[i]);
                }
            } else {
                for (int i = 0; i < frames; ++i) {
                    float l = 0, r2 = 0;
                    // Each output sample is the weighted sum of the input channels, using the left
                    // and right weights of Mix.
                    for (int c = 0; c < Mix.Channels; ++c) {
                        l += Mix.Left[c] * pcm[c][i];
                        r2 += Mix.Right[c] * pcm[c][i];
                    }
                    Pcm[2 * i] = VorbisSampleToPcm(l);
                    Pcm[2 * i + 1] = VorbisSampleToPcm(r2);
                }
            }

            // The nominal bit rate is scaled by 128/129 in 64 bits: 128000 gives 127007.
            const auto bitrate = static_cast<int32_t>(static_cast<int64_t>(Info.bitrate_nominal) * 128 / 129);
            const auto rate = static_cast<int32_t>(Info.rate);
            Format.Update(OutChannels, rate, bitrate);
            if (OnPcmData)
                OnPcmData(Pcm, frames * OutChannels, &Format);
            // Tells libvorbis how many frames were used, so they are not returned by the next
            // pcmout call.
            vorbis_synthesis_read(&Dsp, frames);
        }
    }
}
