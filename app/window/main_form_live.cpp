// Live listening: the channel buttons of the sound and sensor pages create
// and free LiveStream here.
#include "app/window/form_audio.h"
#include "app/window/main_form.h"

#include "audio/online_stream.h"

#include <utility>

void TOstrelForm::StartLiveChannel(int channelIndex0) {
    StopLiveChannel();
    const DeviceRecord* device = SelectedDevice();
    if (!device || channelIndex0 < 0 || channelIndex0 > 7) return;
    ostrel::FormAudio& audio = Audio();
    auto* stream = new ostrel::TOnlineStream(audio.Slots, audio.Playback);
    stream->Channel = channelIndex0;
    stream->Device = *device;
    LiveStream = stream;
    stream->Start();
}

void TOstrelForm::StopLiveChannel() {
    // Ends the thread (serving its pending calls), stops playback and
    // destroys the decoder; the pointer is empty before that starts.
    delete std::exchange(LiveStream, nullptr);
}
