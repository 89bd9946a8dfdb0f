// The archive lister's state without its thread: the channel's directory
// model, the selection (current path, play list, last file that cannot be
// played), the last disk report and archive depths, and the handling of the
// replies the lister reads. Main thread only; tested without a connection.
//
// Paths are UTF-8 bytes. The root path is "~/REC/<channel>"; the current
// path is archive-relative ("" before anything is selected, else "/"
// followed by the components joined with "/"); the request path is the root
// path followed by the current path as last requested.
#pragma once

#include "app/state/device_state.h"
#include "audio/archive_dir_model.h"
#include "audio/archive_tree.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// What a selected archive path is.
enum class SelectKind : int {
    NeedsListing = 0,  // a directory, or a path the model cannot answer yet
    AudioFile = 1,     // a playable file known in the model
    OtherFile = 2,     // a file that cannot be played
};

// Where the lister's results go (the archive page binds them to its
// controls); each runs on the main thread, any may be empty.
struct ArchiveListerHooks {
    std::function<void(const DiskUsage&)> DiskUsageShown;  // a report with the disk's figures
    std::function<void()> DiskUsageCleared;                // a report without the device's disk
    std::function<void(const std::array<int32_t, 8>&)> ArchiveDepthsShown;
    std::function<void(const ArchiveTreeNode&)> TreeRebuilt;  // after every accepted listing
};

// Stepping through a play list: the playable names of one folder, in its
// order. path is an archive-relative file path ("/2024/10.mp3"). Previous
// and next exist when the list has two names or more and the path's name
// is not its first (last) one. NextInPlayList / PrevInPlayList replace the
// name of path in place by the next / previous name and return 0, or -1
// with path unchanged (no "/", a name not in the list, the end of the list).
bool HasPrevInPlayList(const std::vector<std::string>& list, std::string_view path);
bool HasNextInPlayList(const std::vector<std::string>& list, std::string_view path);
int NextInPlayList(const std::vector<std::string>& list, std::string& path);
int PrevInPlayList(const std::vector<std::string>& list, std::string& path);

class ArchiveBrowser {
public:
    enum class ReplyEffect {
        Ignored,        // another reply, or one too short for what it should hold
        DiskUsage,      // figures taken, line shown
        DiskCleared,    // no "/dev/sd" in the text: line emptied
        DiskUnchanged,  // fewer than four figures: line kept
        ArchiveDepths,
        Listing,        // merged, tree rebuilt
        StaleListing,   // the answer to an earlier request: nothing changed
    };

    ArchiveBrowser() = default;
    ArchiveBrowser(const ArchiveBrowser&) = delete;
    ArchiveBrowser& operator=(const ArchiveBrowser&) = delete;

    // Makes the next listing request's path for the selected channel (1..8):
    // another channel than the model holds empties the model, the selection
    // and starts at the channel root. Returns the request path.
    std::string PrepareListing(int selectedChannel);

    // One reply as the reader hands it over (payload unmasked, code first).
    ReplyEffect HandleReply(bool bulk, std::span<const uint8_t> payload, const ArchiveListerHooks& hooks);

    // Adds a listing's entries below the folder asked for when its echoed
    // path is the request path; false (nothing changed) otherwise.
    bool MergeListing(std::string_view echoedPath, std::string_view text);

    // The tree view's picture of the whole model with the current path open.
    ArchiveTreeNode TreeImage() const { return BuildArchiveTree(Tree, CurrentPath); }

    // Makes a clicked tree path current (see SelectKind).
    SelectKind SelectPath(std::string_view path, bool isDirectory);
    // The play list below, against the current path.
    bool HasPrevFile() const { return HasPrevInPlayList(playList_, CurrentPath); }
    bool HasNextFile() const { return HasNextInPlayList(playList_, CurrentPath); }
    // The play list below, for a path (see NextInPlayList).
    int NextFile(std::string& path) const { return NextInPlayList(playList_, path); }
    int PrevFile(std::string& path) const { return PrevInPlayList(playList_, path); }

    // The playable files of the directory of the last selection that found
    // its directory, in the directory's order. Names, not records: a later
    // listing replaces records and a channel change destroys them. A
    // recording that starts takes a copy: its own folder is the one stepped
    // through, whatever is selected later.
    const std::vector<std::string>& PlayList() const { return playList_; }

    // True while the disk figures below are those shown on the page.
    bool DiskKnown() const { return diskKnown_; }

    // Last DiskUsage report, KiB (percentage as the device gives it).
    int64_t DiskTotal = 0;
    int64_t DiskUsed = 0;
    int64_t DiskFree = 0;
    int32_t DiskPercent = 0;
    // Last ArchiveDepths report, channels 1 to 8.
    std::array<int32_t, 8> ArchiveDays{};

    int Channel = 0;  // 1..8 whose archive Tree holds; 0 before the first request
    std::string RootPath;
    std::string RequestPath;
    std::string CurrentPath;
    std::string OtherFile;
    SelectKind SelectionKind = SelectKind::NeedsListing;
    TeDirList Tree;

private:
    std::vector<std::string> playList_;
    bool diskKnown_ = false;
};

}  // namespace ostrel
