// MPEG audio decoder wrapper over LAME's hip decoder. Takes compressed bytes
// in any slices, cuts them into whole frames itself and hands each decoded
// frame to OnPcmData as interleaved 16-bit samples.
#pragma once

#include <cstdint>

#include "audio/mpeg_frame.h"
#include "audio/stream_format.h"

struct hip_global_struct;

class T_mp3_decoder {
public:
    T_mp3_decoder();
    ~T_mp3_decoder();
    T_mp3_decoder(const T_mp3_decoder&) = delete;
    T_mp3_decoder& operator=(const T_mp3_decoder&) = delete;

    // Decodes every complete frame of the bytes held so far; the rest waits
    // for the next call. Never fails: a decoder error drops the decoder state
    // and its buffered input, and the following bytes resynchronise. Returns 0.
    int32_t Decode(const uint8_t* bytes, int32_t count);

    // Drops the decoder state and all buffered input; the next frame reports
    // Changed (its sample rate replaces 0).
    void Reset();

    // 1 when bytes 0..3 are a valid frame header, else 0 (fields already
    // read stay in info).
    static int32_t ParseFrameHeader(const uint8_t* bytes, Mp3FrameInfo* info);
    // 1 when the header is valid and the derived values (and a Xing or VBRI
    // tag) are filled in; needs count >= MpegFrameInfoBytes.
    static int32_t ParseFrameInfo(const uint8_t* bytes, int32_t count, Mp3FrameInfo* info);

    TPcmDataEvent OnPcmData;
    StreamFormat Format;
    // Set: Bitrate is the header's nominal rate. Clear: it is measured from
    // the frame's length (the live stream's choice).
    int32_t UseNominalBitrate = 0;

private:
    // What decides whether two frames belong to one stream for the decoder.
    struct FrameKey {
        int32_t Version = 0, Layer = 0, SampleRateIndex = 0, Mono = 0;
        bool operator==(const FrameKey&) const = default;
    };
    // A frame handed to the decoder whose samples have not come out yet.
    struct PendingFrame {
        int32_t Length, Nominal, SampleRate, SamplesPerFrame, Kbps;
    };

    static FrameKey KeyOf(const Mp3FrameInfo& header);
    void OpenDecoder();
    void CloseDecoder();
    void Process();
    bool HeaderAt(int32_t pos, Mp3FrameInfo* info, int32_t* length) const;
    void DecodeFrame(const uint8_t* frame, const Mp3FrameInfo& header, int32_t length);
    void Emit(int32_t samplesPerChannel, int32_t channels, int32_t sampleRate, int32_t hipKbps);

    static constexpr int32_t InCapacity = 8192;
    static constexpr int32_t MaxPending = 4;

    hip_global_struct* Hip = nullptr;
    bool HipFed = false;
    FrameKey HipKey;
    PendingFrame Pending[MaxPending] = {};
    int32_t PendingCount = 0;

    bool Locked = false;
    FrameKey LockKey;
    int32_t Held = 0;
    uint8_t In[InCapacity] = {};

    int16_t Left[1152] = {};
    int16_t Right[1152] = {};
    int16_t Pcm[2304] = {};
};
