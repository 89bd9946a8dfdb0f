/*
 * Keeps at most one decoder alive across the three slots and gives each new one the window's PCM
 * hook; BindDecoderSlots links the slots with an AudioPlayback so that the playback can empty
 * them.
 */
#include "audio/decoder_slots.h"

#include "audio/playback.h"

namespace ostrel {

void DecoderSlots::DestroyAll() {
    // Emptied before destruction: a decoder's destructor must never find
    // itself still in a slot.
    std::unique_ptr<T_aac_decoder> aac = std::move(AacDecoder);
    std::unique_ptr<T_mp3_decoder> mp3 = std::move(Mp3Decoder);
    std::unique_ptr<T_ogg_vorbis> ogg = std::move(OggDecoder);
}

T_aac_decoder& DecoderSlots::CreateAac() {
    DestroyAll();
    AacDecoder = std::make_unique<T_aac_decoder>();
    AacDecoder->OnPcmData = OnPcmData;
    return *AacDecoder;
}

T_mp3_decoder& DecoderSlots::CreateMp3() {
    DestroyAll();
    Mp3Decoder = std::make_unique<T_mp3_decoder>();
    Mp3Decoder->OnPcmData = OnPcmData;
    return *Mp3Decoder;
}

T_ogg_vorbis& DecoderSlots::CreateOgg() {
    DestroyAll();
    OggDecoder = std::make_unique<T_ogg_vorbis>();
    OggDecoder->OnPcmData = OnPcmData;
    return *OggDecoder;
}

void BindDecoderSlots(DecoderSlots& decoders, AudioPlayback& playback) {
    // The playback's lambda holds decoders by reference; only decoders created after this call
    // receive the hook through the Create methods.
    decoders.OnPcmData = playback.PcmHook();
    playback.DestroyDecoders = [&decoders] { decoders.DestroyAll(); };
}

}  // namespace ostrel
