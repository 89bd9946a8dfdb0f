// One recording of the device's archive, played while it downloads.
//
// The thread opens a connection of its own and fetches the file with
// GetFile (devicelink/file_transfer.h), appending the bytes to a private
// temporary file. After every chunk the main thread updates the gauge and,
// once 4096 bytes are there, probes the format and creates the decoder.
// Whenever playback is not paused the main thread reads the file in 1 KiB
// blocks into the decoder while the PCM ring is at most seven-eighths full;
// MPEG starts with a frame-pair resynchronisation and AAC with a look-ahead
// block, after the probe and after every seek. When the file has been played
// to its end, ArchivePlaybackEnded is raised and the window's status timer
// moves on to the next recording.
//
// A connection that is replaced before the file is complete is asked for the
// file again; the bytes already in the temporary file are kept (the device
// sends the file from its start, and what is already there is skipped), so
// playback goes on where it was. A download that fails for good (a damaged
// reply, a reply that is not the file, a local write error) ends the
// thread's work and is reported through DownloadFailed.
//
// Owner's side (main thread): create suspended, set Device, RemotePath,
// DisplayPath and TempPrefix, Start(). Destroying the player ends the thread
// (within about 10 ms from any wait), stops playback (decoders destroyed,
// chain stopped, ring emptied), lifts the pause, deletes the temporary file
// and runs Cleared.
#pragma once

#include "audio/archive_probe.h"
#include "audio/online_stream.h"
#include "audio/stream_format.h"
#include "devicelink/device_record.h"
#include "devicelink/file_transfer.h"
#include "platform/worker_thread.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ostrel {

class AudioPlayback;
class TConnDevice;
struct DecoderSlots;

// Where the player's results go on the archive page; each runs on the main
// thread, any may be empty.
struct ArchivePlayerHooks {
    // Download gauge and the seek bar's maximum, in KiB: received of size.
    std::function<void(uint64_t receivedKiB, uint64_t sizeKiB)> DownloadShown;
    std::function<void(bool)> SeekEnabled;
    // The seek bar follows playback (KiB); not called while the user holds it.
    std::function<void(int64_t positionKiB)> SeekPositionShown;
    // True while the user holds the seek bar: playback neither reads nor moves it.
    std::function<bool()> SeekHeld;
    std::function<void(const QString&)> ElapsedShown;  // "00:01:04", or empty
    std::function<void(bool)> SaveEnabled;
    std::function<void(const QString&)> PathShown;     // the recording's archive path
    // The download ended for good without the whole file.
    std::function<void(TransferFailure)> DownloadFailed;
    // The whole file is there and no probe knows it: it will never play.
    std::function<void()> NotPlayable;
    // The destructor: gauge, seek bar, time, path, format line and save
    // button back to their empty state.
    std::function<void()> Cleared;
};

// "%02d:%02d:%02d" of a time in seconds.
QString ElapsedTimeText(int64_t seconds);

class TOnlineFile : public TThread {
public:
    // Every timing of the thread; tests may shorten them (set before Start).
    struct Timings {
        int ConnectWaitMs = 3060;    // for the connection; then a forced reconnect
        int ReconnectWaitMs = 2000;  // hand-over of a forced reconnect
        int IdleTimeoutMs = 30000;   // a silent device is asked again after this long
        int PumpIntervalMs = 10;     // playback is fed at least this often while not paused
    };
    static Timings Timing;

    static constexpr int32_t BlockBytes = 1024;

    // Created suspended. Decoders go into `decoders` and write into
    // `playback`; both must outlive the player. Clears the pause, the bit-rate
    // history and ArchivePlaybackEnded and empties the ring for a new file.
    TOnlineFile(DecoderSlots& decoders, AudioPlayback& playback, ArchivePlayerHooks hooks = {});
    ~TOnlineFile() override;

    // ---- Set by the creator before Start() ----
    DeviceRecord Device{};
    std::string RemotePath;   // UTF-8 device path: "~/REC/3/2024/10.mp3"
    std::string DisplayPath;  // archive-relative path: "/2024/10.mp3"
    // The playable names of the recording's folder as they were when it
    // started: previous, next and the advance at its end walk this folder,
    // whichever folder is selected meanwhile.
    std::vector<std::string> PlayList;
    QString TempPrefix;       // the run's prefix of temporary files
    QString TempDir;          // empty: the private temporary folder

    // The thread's own connection; created by Execute, freed at its end.
    TConnDevice* Connection = nullptr;

    // ---- Download (written by the thread; read on the main thread) ----
    std::atomic<uint64_t> FileSize{0};   // announced by the reply; 0 until then
    std::atomic<uint64_t> Received{0};   // bytes in the temporary file
    std::atomic<uint64_t> Remaining{1};  // still to come; 1 while the reply is awaited
    // The temporary file (empty until it exists). Any thread.
    QString TempPath() const;
    bool DownloadComplete() const { return complete_.load(); }
    // Why the download ended without the file (None while it runs or once complete).
    TransferFailure DownloadFailure() const { return TransferFailure(failure_.load()); }
    // GetFile requests queued so far (first one included).
    int RequestsSent() const { return sent_.load(); }

    // ---- Playback (main thread) ----
    ostrel::ProbeResult ProbeResult = ostrel::ProbeResult::None;
    ostrel::CodecKind CodecKind = ostrel::CodecKind::Mp3;
    int32_t FirstFrameOffset = 0;
    int64_t SeekTarget = 0;     // bytes, chosen on the seek bar
    uint64_t PlayPosition = 0;  // offset of the next byte for the decoder
    int32_t Resync = 0;         // the next step resynchronises (MPEG) or looks ahead (AAC)
    int64_t ShownSeconds = -1;  // elapsed time last shown
    uint8_t ReadBuffer[2 * BlockBytes] = {};
    // The probe's result kept for playback; the thread feeds playback only
    // while it is not None. Read by the thread.
    std::atomic<ostrel::ProbeResult> PlayType{ostrel::ProbeResult::None};

    // Main thread, through the thread's synchronous call (tests call them
    // directly on a player that was never started).
    void UpdateSaveButton();
    void OpenAndProbe();
    void PumpPlayback();
    // Commits a seek: playback goes on from SeekTarget with a
    // resynchronisation; the ring is emptied (under its lock).
    void SeekToTarget();

    // Decoded samples waiting for room in the ring (main thread).
    int32_t HeldSamples() const;

    // For tests that drive the main-thread steps over a file of their own.
    void SetTempPathForTest(const QString& path) { SetTempPath(path); }
    void SetDownloadCompleteForTest(bool complete) { complete_ = complete; }

protected:
    void Execute() override;

private:
    class FileSink;

    FileTransfer::Options TransferOptions() const;
    // The transfer's stop test, asked at every wait step: feeds playback
    // when due, then answers whether the thread is to end.
    bool WaitStep();
    bool PumpDue();
    // After every chunk written (thread).
    void ChunkWritten(uint64_t remaining);
    void SetTempPath(const QString& path);

    // Main-thread steps.
    void FinishDownload();
    void ReportFailure();
    int32_t ReadAt(uint8_t* into, int32_t count, uint64_t offset);
    void ShowElapsed();
    void ResyncMpeg(int32_t n);
    void CloseReadFile();
    // The decoders' output: into the ring when it has room, else held in
    // order until it has (a block of a low bit-rate file can decode into
    // more than the eighth of the ring kept free, and the ring would drop it).
    void DeliverPcm(const int16_t* samples, int32_t count, StreamFormat* format);
    bool Fits(const StreamFormat& format, int32_t count) const;
    // Hands on what is held while it fits; true when nothing is held any more.
    bool FlushHeld();
    void BindDecoderOutput();

    DecoderSlots& slots_;
    AudioPlayback& playback_;
    ArchivePlayerHooks hooks_;

    struct HeldBlock {
        std::vector<int16_t> Samples;
        StreamFormat Format;
    };
    std::deque<HeldBlock> held_;  // main thread

    mutable std::mutex pathLock_;
    QString tempPath_;
    int readFd_ = -1;  // main thread
    QString shownElapsed_;
    bool elapsedShown_ = false;

    std::atomic<bool> complete_{false};
    std::atomic<int> failure_{0};
    std::atomic<int> sent_{0};
    std::chrono::steady_clock::time_point nextPump_{};  // thread
    uint64_t lastShownReceived_ = UINT64_MAX;            // thread
};

}  // namespace ostrel
