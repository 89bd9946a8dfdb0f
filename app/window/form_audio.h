// The main window's audio state: the playback chain with its sound output,
// the three decoder slots that both stream threads fill, and the refresh of
// the level bars and the ring's fill bar. A child object of the window, so it
// goes after the window's own destructor has freed the stream threads that
// use it.
#pragma once

#include "audio/audio_output.h"
#include "audio/decoder_slots.h"
#include "audio/playback.h"

#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <memory>

class QTimer;
class TOstrelForm;

namespace ostrel {

class FormAudio : public QObject {
    Q_OBJECT
public:
    // Builds the window's sound output; tests put a manual or null output here.
    using OutputFactory = std::function<std::unique_ptr<AudioOutput>(BlockSource& source)>;
    static OutputFactory MakeOutput;

    struct Timings {
        int MeterRefreshMs = 40;   // level bars (and the fill bar's check)
        int FillRefreshMs = 250;   // shortest time between two fill bar moves while sound plays
    };
    static Timings Timing;

    explicit FormAudio(TOstrelForm* form);
    ~FormAudio() override;

    AudioPlayback Playback;
    DecoderSlots Slots;  // after Playback: the decoders go first

    // Level bars and fill bar from the chain's values.
    void RefreshMeters();

private:
    TOstrelForm* form_;
    QTimer* meterTimer_ = nullptr;
    int fillMaximum_ = -1;
    int fillPixel_ = 0;  // where the fill bar's edge was last drawn
    QElapsedTimer fillMoved_;  // since the fill bar's last move
};

}  // namespace ostrel
