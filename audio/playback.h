// Playback state of the main window, without widgets: the PCM ring, the audio
// chain and its output, the current stream format, the bit-rate history of
// an archive file, the pause flag, and the values the window shows (fill bar,
// level bars, the stream-format and length lines, the device submenu).
//
// Everything here runs on the main thread, except what the chain does on the
// output's thread (see audio_chain.h). The window owns one AudioPlayback,
// binds every decoder's hook to PcmHook(), and polls the view values.
#pragma once

#include "audio/audio_chain.h"
#include "audio/audio_output.h"
#include "audio/pcm_ring.h"
#include "audio/stream_format.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace ostrel {

// "mp3, 44.100 kHz, stereo, 128.00 kbit/s": codec tag, sample rate in kHz
// with three decimals, "stereo" for two channels else "mono", bit rate in
// kbit/s with two decimals.
QString StreamFormatText(const StreamFormat& format);

// "%dh%dm%ds" of a length in seconds.
QString ArchiveLengthText(uint64_t seconds);

// Average of the first count entries (whole kbit/s, integer division), in
// bit/s. 0 for an empty history.
int32_t HistoryAverageBitrate(const int32_t* history, int32_t count);

// Length of an archive file of fileSize bytes at averageBitrate bit/s, in
// seconds, rounded up. For Ogg Vorbis files the first estimate is rounded up
// to the next step (300 s below 1200 s, else 600 s; a whole step is added to
// an exact multiple) and durationScale becomes the ratio of the two; other
// files use durationScale as it is. False (nothing changed) when the average
// is 0, or when an Ogg Vorbis file holds less than a second at that average.
bool EstimateArchiveSeconds(uint64_t fileSize, int32_t averageBitrate, bool ogg, double& durationScale,
                            uint64_t& seconds);

// Plays `frames` frames of interleaved samples `drop` frames shorter, into
// out: linear interpolation from the first frame to the last, so that the
// block still meets its neighbours where it did and only its pitch rises a
// little. Returns the frames written (frames - drop; frames as they are
// when fewer than two would be left).
int32_t ShortenBlock(const int16_t* in, int32_t frames, int32_t channels, int32_t drop, int16_t* out);

// Volume 0..31 from the position of a volume track bar (top = loudest).
inline int VolumeFromTrackPosition(int position) {
    return AudioChain::MaxVolume - std::clamp(position, 0, AudioChain::MaxVolume);
}

// The "Audio device" submenu: the default entry first, then the devices.
struct DeviceMenu {
    QStringList entries;   // empty when there is no device
    int checked = -1;      // index of the checked entry
    QString chosen;        // the name the output uses
    bool enabled = false;  // the submenu is enabled exactly when there are devices
};

// storedName is looked up ignoring case; a name not present falls back to
// the default entry.
DeviceMenu BuildDeviceMenu(const QStringList& devices, const QString& storedName);

class AudioPlayback {
public:
    static constexpr int32_t HistorySize = 256;
    // BitrateCount once the history is frozen.
    static constexpr int32_t HistoryFrozen = 1024;

    AudioPlayback();
    ~AudioPlayback();
    AudioPlayback(const AudioPlayback&) = delete;
    AudioPlayback& operator=(const AudioPlayback&) = delete;

    // Installs the sound output, built on Chain(). A running stream is
    // stopped (ring emptied) first. Its error event is answered as handled.
    void SetOutput(std::unique_ptr<AudioOutput> output);
    AudioOutput* Output() const { return output_.get(); }
    AudioChain& Chain() { return chain_; }
    PcmRing& Ring() { return ring_; }
    const PcmRing& Ring() const { return ring_; }

    // --- State the stream threads' main-thread steps and the window use ---

    // Copy of the last changed decoder format; Changed != 0 once one is known.
    StreamFormat CurrentFormat;
    // Decoded bit rates (kbit/s) of the archive file being played.
    int32_t BitrateHistory[HistorySize] = {};
    int32_t BitrateCount = 0;
    int32_t AverageBitrate = 0;  // bit/s
    double DurationScale = 1.0;
    // While set the chain plays silence and the ring keeps its contents.
    // It belongs to archive playback: a new or destroyed archive player and
    // a new live stream clear it.
    std::atomic<bool> PlaybackPaused{false};
    // Set by the archive player once its file has been played out; the
    // status timer then starts the next recording.
    int32_t ArchivePlaybackEnded = 0;

    // Destroys and nulls the decoder slots; run by StopPlayback(non-zero).
    std::function<void()> DestroyDecoders;
    // Runs when what the window shows of the playback starts to move:
    // decoded samples went into the ring, or the fill bar was set.
    std::function<void()> ShownValuesMoved;

    // --- The decoders' output hook ---

    void OnDecodedPcm(const int16_t* samples, int32_t count, StreamFormat* format);
    TPcmDataEvent PcmHook();
    // Whether a block of this format sizes the ring anew (and empties it):
    // its channel count or its rate, held to the ring's range, differs from
    // the current format's.
    bool LayoutDiffers(const StreamFormat& format) const {
        return format.Channels != CurrentFormat.Channels || RingRate(format.SampleRate) != CurrentFormat.SampleRate;
    }

    // --- Stopping and emptying ---

    // Stops playback: decoders destroyed when asked, the chain stopped, the
    // ring emptied and the current format cleared.
    void StopPlayback(int destroyDecoders);
    // Stops the chain's clock (the output) and runs the stop event: output
    // closed and flushed, meter delay flushed, ring emptied, level bars 0.
    void StopGenerator();
    bool GeneratorRunning() const { return generatorRunning_; }
    // What the ring gave out has been heard: the ring is empty and the output
    // has since pulled as much silence as it holds ahead. Without a running
    // chain and output, a ring holding less than a block is enough.
    bool PlayedOut() const;
    // Starts the chain with what the ring holds, below the start threshold:
    // the end of an archive file that holds less than the threshold's worth
    // (a short recording, or a seek close to its end) is played too.
    void StartWithWhatIsThere();
    // Nothing more comes for this stream (the end of a recording): the ring
    // gives out all it holds, a last part of less than a block too, and the
    // chain starts on it if it did not run yet.
    void PlayToTheEnd();
    // Fill, WritePos, ReadPos = 0 (channel buttons, session close, seeking);
    // held samples are dropped too.
    void ResetRing() {
        ring_.Reset();
        DropHeld();
    }
    // A new archive file: ring emptied with a start threshold of 0.
    void ResetRingForNewFile() { ring_.ResetWithThreshold(0); }

    // --- Live listening ---
    //
    // A device sends the first second of a live stream at once, and after a
    // stall what it could not send; the sound card may also fall behind for
    // a moment on a busy machine. So a live stream's chain starts at half the
    // ring, which leaves the other half as room, and a decoded block that
    // does not fit is held, in order, instead of dropped: the stream decodes
    // nothing more until the held samples are in the ring, so its bytes wait
    // in the stream thread, its connection and the socket (the device waits
    // meanwhile). Only when more than a second's worth waits outside a full
    // ring (the device's clock runs ahead of the sound card's) does the
    // playback catch up, by playing every block 1/256 shorter (a pitch a few
    // cents higher, no splice) until the ring is back at three quarters.

    // Set by the live stream for its life (main thread).
    void SetLive(bool live);
    bool Live() const { return live_; }
    // The fill at which the chain starts: half the ring for a live stream,
    // else the ring's start threshold.
    int32_t StartLevel() const { return live_ ? ring_.Size() / 2 : ring_.StartThreshold(); }
    // Samples decoded but not yet in the ring. Any thread.
    int32_t HeldSamples() const { return heldCount_.load(std::memory_order_relaxed); }
    // Moves what fits of the held samples into the ring; true when none are
    // left.
    bool WriteHeld();
    // Milliseconds until the ring has drained enough for the held samples
    // and what `bytes` more of the stream decode to (at its bit rate), or
    // for a quarter of the ring if that is less; 0 when there is room now,
    // else MinWaitMs..MaxWaitMs. The stream thread asks before it hands its
    // bytes to the main thread, so that a full ring wakes nobody. Any thread.
    int RoomWaitMs(int32_t bytes) const;
    // The stream's bytes not yet decoded (in its buffer and its connection):
    // decides whether the playback catches up.
    void NoteUndecoded(int64_t bytes);
    bool CatchingUp() const { return catchUp_; }

    static constexpr int32_t CatchUpShare = 256;    // a catching-up block loses one frame in this many
    static constexpr int CatchUpAfterMs = 1000;     // of the stream's bit rate waiting outside a full ring
    static constexpr int64_t CatchUpAfterBytes = 65536;  // the same when the bit rate is not known
    static constexpr int MinWaitMs = 10;
    static constexpr int MaxWaitMs = 500;

    // --- What the window shows ---

    // Fill bar: maximum = ring size, position follows the fill.
    int32_t FillBarMaximum() const { return ring_.Size(); }
    int32_t FillBarPosition() const { return chain_.FillIndicator(); }
    void SetFillBarPosition(int32_t position) {
        chain_.SetFillIndicator(position);
        if (ShownValuesMoved) ShownValuesMoved();
    }
    // Level bars 1..4 (0..100): bars 2 and 4 show the meter's pin 0 (left),
    // bars 1 and 3 its pin 1 (right). The meter sees the signal 500 ms late
    // and before the volume.
    int LevelBar(int bar) const;

    // Volume 0..31; the amplifier's coefficient is volume / 31.
    void SetVolume(int volume) { chain_.SetVolume(volume); }
    int Volume() const { return chain_.Volume(); }

    // The once-a-second status update. With no archive player the stream-
    // format line is given; with one, the history is averaged (and frozen
    // once full) and, once frozen, the length line is given. A line not
    // given is left as it is.
    struct StatusLines {
        bool setFormatLine = false;
        QString formatLine;
        bool setLengthLine = false;
        QString lengthLine;  // "0h1m30s, mp3, 44.100 kHz, ..."
    };
    StatusLines Timer1Status(bool archivePlayer, bool oggDecoder, uint64_t fileSize);

    // Rebuilds the device submenu from the output's devices and applies the
    // chosen device to the output (when there is one).
    DeviceMenu RebuildDeviceMenu(const QString& storedName);
    // A device item was chosen: the output uses its caption.
    void ChooseDevice(const QString& caption);

    // Errors of the sound output are ignored: playback goes on as the output allows.
    static void ALAudioOut1Error(const QString& text, int code, bool& handled) { handled = true; }

private:
    static int32_t RingRate(int32_t sampleRate) {
        return std::clamp(sampleRate, PcmRing::MinSampleRate, PcmRing::MaxSampleRate);
    }
    // Starts the chain and the output at the current rate; callers check
    // that it is not running and that the ring holds something.
    void StartGenerator();
    void ALGenericGen1Stop();
    // Live: the block into the ring, what does not fit held behind it;
    // false when something had to go.
    bool StoreLive(const int16_t* samples, int32_t count, int32_t channels);
    // After samples went into the ring: fill bar, and the chain's start.
    void AfterWrite();
    bool Hold(const int16_t* samples, int32_t count);
    void DropHeld() {
        heldCount_ = 0;
        catchUp_ = false;
    }

    PcmRing ring_;
    AudioChain chain_;
    bool generatorRunning_ = false;
    bool live_ = false;
    // Samples decoded for the ring that it could not take yet (live).
    std::unique_ptr<int16_t[]> held_;
    std::atomic<int32_t> heldCount_{0};  // written on the main thread only
    // Samples the stream's bytes decode to, per 1024 bytes (0: not known);
    // set with the format.
    std::atomic<int64_t> samplesPerKilobyte_{0};
    bool catchUp_ = false;
    int32_t catchUpCarry_ = 0;  // frames counted towards the next one dropped
    std::unique_ptr<int16_t[]> shortened_;  // one block played shorter
    std::unique_ptr<AudioOutput> output_;  // last: goes before the chain it pulls from
};

}  // namespace ostrel
