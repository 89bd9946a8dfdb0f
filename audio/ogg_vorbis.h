// Ogg Vorbis decoder wrapper over libogg and libvorbis. Takes the bytes of an
// Ogg stream in any slices and hands the decoded audio, at most 4096 samples
// at a time, to OnPcmData as interleaved 16-bit samples (more than two
// channels mixed down to stereo). A chained stream (a new logical stream with
// its own headers) plays on.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>

#include "audio/decoder_downmix.h"
#include "audio/stream_format.h"

// A Vorbis float sample as a 16-bit sample: floor(x * 32767 + 0.5), clamped.
int16_t VorbisSampleToPcm(float x);

class T_ogg_vorbis {
public:
    T_ogg_vorbis();
    ~T_ogg_vorbis();
    T_ogg_vorbis(const T_ogg_vorbis&) = delete;
    T_ogg_vorbis& operator=(const T_ogg_vorbis&) = delete;

    // Takes the bytes in slices of at most 4096 and decodes every complete
    // page held. Returns 0; -1 when a header could not be read or the
    // synthesis could not be set up, or when the last page taken ended its
    // logical stream; -1 (-2 when the sync layer skipped bytes) while no
    // stream has started yet. A count of 0 does nothing.
    int32_t Decode(const uint8_t* bytes, int32_t count);

    TPcmDataEvent OnPcmData;
    uint8_t HeaderSeen = 0;   // identification header read
    uint8_t HeadersDone = 0;  // all three headers read, synthesis set up
    int32_t HeaderCount = 0;  // headers read after the identification header
    int32_t MaxFrames = 0;    // most sample frames per hook call
    StreamFormat Format;

    static constexpr int32_t PcmCapacity = 4096;

private:
    void TakePage();
    void StartStream();
    void ReadHeaders();
    void DecodePackets();
    void ClearStream();

    int16_t Pcm[PcmCapacity] = {};
    ogg_sync_state Sync{};
    ogg_stream_state Stream{};
    ogg_page Page{};
    ogg_packet Packet{};
    vorbis_info Info{};
    vorbis_comment Comment{};
    vorbis_dsp_state Dsp{};
    vorbis_block Block{};

    // What of the above is set up and must be cleared again.
    bool StreamReady = false, InfoReady = false, DspReady = false, BlockReady = false;
    int32_t Serial = 0;
    int32_t OutChannels = 0;
    ostrel::audio::StereoMix Mix;
    // Per call: a failure, the last page's end-of-stream flag, skipped bytes.
    bool Failed = false, LastPageEos = false, Skipped = false;
};
