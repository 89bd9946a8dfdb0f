// Uploads that a loader accepted but did not finish when its owner freed
// it (a page or channel change, Disconnect, a reconnect of the session):
// a self-freeing worker sends them one after another in the order they
// were accepted, and reports each through the loader's loaded-file
// callback on the main thread, as the loader would have. Nothing of an
// accepted Apply is dropped without a word. The upload the loader was
// serving comes with the loader's connection: its answer is awaited there
// and the file is sent again only if that connection is replaced (a
// command file must not run twice because its page was left).
//
// Owner's side (main thread), in place of deleting the loader:
//     ostrel::ReleaseLoader(FileLoader);   // the pointer is emptied first
//
// Each upload has a time limit (Timings); the worker finishes them within
// their limits even at the program's exit, where JoinSelfFreeingWorkers
// waits for it (its reports are then dropped with the event loop).
//
// Order on the device: while a handed-over upload of a remote file is on
// its way, the file is "held" (RemoteFileHeld): a loader serving a request
// for that file waits, so it never reads back the copy from before the
// Apply nor sends a newer copy ahead of the older one; handed-over uploads
// of one file go in the order they were handed over.
#pragma once

#include "devicelink/device_record.h"
#include "devicelink/net_file_loader.h"
#include "platform/worker_thread.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ostrel {

// Frees the owner's loader (the pointer is emptied first) and hands its
// unfinished uploads to a TUploadFinisher with the loader's device and
// OnLoadedFile. Main thread.
void ReleaseLoader(TNetFileLoader*& owner);

// True while a handed-over upload of `remote` taken before `ticket` (any,
// by default) has not ended. Any thread.
bool RemoteFileHeld(const std::string& remote, uint64_t ticket = UINT64_MAX);

class TUploadFinisher : public TThread {
public:
    // Every timing of the worker; tests may shorten them (read when a
    // worker is made).
    struct Timings {
        int ConnectWaitMs = 5000;    // for the connection to be up before each upload
        int ReplyWaitMs = 10000;     // from an upload's start to the device's answer, resends included
        int IdleTimeoutMs = 10000;   // nothing comes for this long: no answer
        int ReconnectWaitMs = 2000;  // a forced reconnect's new pass
        int LinkLostMs = 6000;       // link gone this long while the answer is awaited: not sent (as the loader)
        int MaxResends = 3;          // after the connection was replaced
        int TurnPollMs = 10;         // while an earlier upload of the same file goes
    };
    static Timings Timing;

    // Starts a worker for the uploads; nothing when there are none. Each
    // upload's outcome reaches onLoadedFile (main thread) as a LoadedFile of
    // mode Upload: Loaded when the device answered, else its failure.
    static void Finish(const DeviceRecord& device, std::vector<PendingUpload> uploads,
                       std::function<void(const LoadedFile&)> onLoadedFile);

    ~TUploadFinisher() override;

protected:
    void Execute() override;
    void StartFailed(int errorCode) override;

private:
    TUploadFinisher();
    FileTransfer::Options TransferOptions() const;

    DeviceRecord device_{};
    std::vector<PendingUpload> uploads_;
    std::vector<uint64_t> tickets_;  // one per upload, held from Finish until it ended
    std::function<void(const LoadedFile&)> onLoadedFile_;
    Timings timing_;
    TConnDevice* connection_ = nullptr;  // the worker's own, freed on its way out
};

}  // namespace ostrel
