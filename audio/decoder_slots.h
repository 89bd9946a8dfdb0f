// The main window's three decoder slots. At most one slot holds a decoder:
// every creator first destroys whatever the three hold. Both stream threads
// create and feed the decoders here, always on the main thread.
#pragma once

#include "audio/aac_decoder.h"
#include "audio/mp3_decoder.h"
#include "audio/ogg_vorbis.h"
#include "audio/stream_format.h"

#include <memory>

namespace ostrel {

class AudioPlayback;

struct DecoderSlots {
    std::unique_ptr<T_aac_decoder> AacDecoder;
    std::unique_ptr<T_mp3_decoder> Mp3Decoder;
    std::unique_ptr<T_ogg_vorbis> OggDecoder;

    // Bound into every decoder created here (the window's PCM hook).
    TPcmDataEvent OnPcmData;

    DecoderSlots() = default;
    DecoderSlots(const DecoderSlots&) = delete;
    DecoderSlots& operator=(const DecoderSlots&) = delete;

    // Destroys and nulls all three.
    void DestroyAll();
    bool Empty() const { return !AacDecoder && !Mp3Decoder && !OggDecoder; }

    // Each destroys all three first, creates one decoder with OnPcmData as
    // its hook and returns it.
    T_aac_decoder& CreateAac();
    T_mp3_decoder& CreateMp3();
    T_ogg_vorbis& CreateOgg();
};

// Decoders of `decoders` write into `playback`'s ring, and the playback's
// StopPlayback(1) empties the slots. Both must outlive each other's use.
void BindDecoderSlots(DecoderSlots& decoders, AudioPlayback& playback);

}  // namespace ostrel
