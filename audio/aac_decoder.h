// AAC decoder wrapper over FAAD2 for ADTS streams. Takes compressed bytes in
// any slices, cuts them into whole ADTS frames itself and hands each decoded
// frame to OnPcmData as interleaved 16-bit samples (mono as mono; more than
// two channels mixed down to stereo).
//
// A stream plays at its own rate: FAAD2 doubles every stream at 24 kHz and
// below in case it carries implicit SBR; when the first frame shows no SBR
// data the library is opened again without that, and a stream that does
// carry SBR (HE-AAC) keeps the doubled rate. The bit rate is the stream's
// average in whole kbit/s over about a second, so the format changes only
// when that figure does.
#pragma once

#include <cstdint>

#include "audio/decoder_downmix.h"
#include "audio/stream_format.h"

class T_aac_decoder {
public:
    T_aac_decoder();
    ~T_aac_decoder();
    T_aac_decoder(const T_aac_decoder&) = delete;
    T_aac_decoder& operator=(const T_aac_decoder&) = delete;

    // Decodes every complete frame held after adding the bytes; the rest
    // waits for the next call. Returns -1 when the library refused a frame
    // or a running stream lost its framing during this call (the frame is
    // lost, the decoder goes on), else 0.
    int32_t Decode(const uint8_t* bytes, int32_t count);

    // Closes the library decoder and drops all buffered input; the next
    // frames open it again.
    void Reset();

    TPcmDataEvent OnPcmData;
    StreamFormat Format;

    // Room for one decoded frame: 2048 frames (HE-AAC) of up to 8 channels.
    static constexpr int32_t PcmCapacity = 2048 * 8;

private:
    struct AdtsHeader {
        int32_t Key = 0;  // what must stay the same within one stream
        int32_t ChannelConfig = 0;
        int32_t Length = 0;
    };
    static bool ParseAdts(const uint8_t* p, AdtsHeader* header);
    void Process();
    bool DecodeFrame(const uint8_t* frame, const AdtsHeader& header);
    bool OpenHandle(uint8_t* frame, unsigned long length, const AdtsHeader& header);
    void CloseHandle();
    int32_t StreamBitrate(int32_t frameBytes, int32_t frames, int32_t rate);

    static constexpr int32_t InCapacity = 16384;  // two of the largest ADTS frames and more

    void* Handle = nullptr;  // NeAACDecHandle
    bool HandleReady = false;  // opened for StreamKey
    // Whether the library is opened with its implicit-SBR upsampling; given
    // up for a stream whose first frame carries no SBR data.
    bool ImplicitSbr = true;
    int32_t StreamKey = -1;  // the stream the two parts below belong to

    // Bit rate: bytes and sample frames of the running window, and the
    // figure reported (bit/s, whole kbit/s; 0 until the stream's first frame).
    int64_t WindowBytes = 0;
    int64_t WindowFrames = 0;
    int32_t WindowUnits = 0;  // decoded frames in the window
    int32_t WindowRate = 0;
    int32_t ReportedBitrate = 0;
    bool FirstWindow = true;
    bool Locked = false;
    int32_t LockKey = 0;
    int32_t Held = 0;
    int32_t FrameErrors = 0;
    int32_t MixChannels = 0;
    ostrel::audio::StereoMix Mix;
    uint8_t In[InCapacity] = {};
    int16_t Pcm[PcmCapacity] = {};
};
