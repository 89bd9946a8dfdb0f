/*
 * Keeps the archive page's lister state and reacts to its replies. PrepareListing sets the path of
 * the next request. HandleReply dispatches disk, depth and listing replies by their code and bulk
 * flag. MergeListing adds a listing's entries to Tree below the folder that was asked for.
 * SelectPath makes a clicked path current and rebuilds the play list from that folder's files. A
 * listing merges only when its echoed path equals RequestPath, so PrepareListing must build each
 * request's path before it is sent. The free functions step a file path to the neighbouring
 * playable name.
 */
#include "audio/archive_browser.h"

#include "audio/archive_listing.h"
#include "devicelink/packets.h"

#include <algorithm>

namespace ostrel {

namespace {

// Example: "/2024/10.mp3" gives "10.mp3"; a path without "/" comes back whole.
std::string_view NameAfterLastSlash(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// An archive path as a model path: no leading or trailing "/", so that the
// channel root ("" or "/") adds names directly at the root.
std::string_view ModelBase(std::string_view current) {
    while (!current.empty() && current.front() == '/') current.remove_prefix(1);
    while (!current.empty() && current.back() == '/') current.remove_suffix(1);
    return current;
}

}  // namespace

std::string ArchiveBrowser::PrepareListing(int selectedChannel) {
    // A channel change clears RequestPath so that the block below resets the model. On the same
    // channel after a first request, the tree and the root stay and only the current path is asked
    // for again.
    if (Channel != selectedChannel) RequestPath.clear();
    if (RequestPath.empty()) {
        Channel = selectedChannel;
        Tree.Clear();
        // Its names belong to the channel that was shown.
        playList_.clear();
        RootPath = "~/REC/" + std::to_string(selectedChannel);
        CurrentPath.clear();
    }
    // Example: channel 3 with current path "/2024" gives "~/REC/3/2024".
    RequestPath = RootPath + CurrentPath;
    return RequestPath;
}

ArchiveBrowser::ReplyEffect ArchiveBrowser::HandleReply(bool bulk, std::span<const uint8_t> payload,
                                                        const ArchiveListerHooks& hooks) {
    // Every reply starts with a 4-byte code, so a shorter payload has nothing to dispatch.
    if (payload.size() < 4) return ReplyEffect::Ignored;
    const uint32_t code = GetU32(payload.data());

    if (!bulk && code == static_cast<uint32_t>(ReplyCode::DiskUsage)) {
        if (payload.size() <= 4) return ReplyEffect::Ignored;
        const std::string_view text(reinterpret_cast<const char*>(payload.data()) + 4, payload.size() - 4);
        if (!HasDiskMarker(text)) {
            // The figures keep their last values; DiskKnown() now reports that they are not the
            // ones shown.
            diskKnown_ = false;
            if (hooks.DiskUsageCleared) hooks.DiskUsageCleared();
            return ReplyEffect::DiskCleared;
        }
        const std::optional<DiskUsage> usage = ParseDiskUsage(text);
        if (!usage) return ReplyEffect::DiskUnchanged;
        DiskTotal = usage->TotalKiB;
        DiskUsed = usage->UsedKiB;
        DiskFree = usage->FreeKiB;
        DiskPercent = usage->Percent;
        diskKnown_ = true;
        if (hooks.DiskUsageShown) hooks.DiskUsageShown(*usage);
        return ReplyEffect::DiskUsage;
    }

    if (!bulk && code == static_cast<uint32_t>(ReplyCode::ArchiveDepths)) {
        // A reply too short for the eight counts carries none of them.
        const auto days = ParseArchiveDepths(payload);
        if (!days) return ReplyEffect::Ignored;
        ArchiveDays = *days;
        if (hooks.ArchiveDepthsShown) hooks.ArchiveDepthsShown(ArchiveDays);
        return ReplyEffect::ArchiveDepths;
    }

    if (bulk && code == static_cast<uint32_t>(ReplyCode::DirListing)) {
        const auto listing = SplitListingReply(payload);
        if (!listing) return ReplyEffect::Ignored;
        // A stale answer leaves the tree alone and skips TreeRebuilt.
        if (!MergeListing(listing->Path, listing->Text)) return ReplyEffect::StaleListing;
        if (hooks.TreeRebuilt) hooks.TreeRebuilt(TreeImage());
        return ReplyEffect::Listing;
    }
    return ReplyEffect::Ignored;
}

bool ArchiveBrowser::MergeListing(std::string_view echoedPath, std::string_view text) {
    // Only the answer to the last request counts; nothing was asked before
    // the first one.
    if (RequestPath.empty() || echoedPath != RequestPath) return false;
    // Below the folder that was asked for: the current path may have moved
    // on to a recording clicked meanwhile.
    const std::string_view base = ModelBase(std::string_view(RequestPath).substr(RootPath.size()));
    std::string path;
    for (const ListingEntry& e : ParseListingText(text)) {
        // Example: base "2024" and entry "10.mp3" give "2024/10.mp3"; at the channel root the base
        // is "", so the name stands alone.
        path.assign(base);
        if (!path.empty()) path.push_back('/');
        path.append(e.Name);
        // The model refuses a path longer than kArchivePathLimit: such an
        // entry is left out.
        if (e.Directory)
            Tree.AddDir(path);
        else
            Tree.AddFile(path, e.Size);
    }
    return true;
}

SelectKind ArchiveBrowser::SelectPath(std::string_view path, bool isDirectory) {
    // A file with a playable extension, or with none, goes on to become current; any other
    // extension only records OtherFile.
    if (!isDirectory) {
        const std::string ext = LowerExtension(path);
        if (IsPlayableExtension(ext)) {
            OtherFile.clear();
        } else if (!ext.empty()) {
            OtherFile.assign(path);
            return SelectKind::OtherFile;  // the selection stays as it was
        }
    }
    CurrentPath.assign(path);
    SelectionKind = SelectKind::NeedsListing;

    const size_t slash = path.rfind('/');
    const std::string_view dirPart = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    const std::string_view name = NameAfterLastSlash(path);
    const TeDirList* dir = &Tree;
    // Model paths carry no leading "/", while the current path does. A name without a directory
    // part is looked up at the tree's root.
    if (!dirPart.empty()) dir = Tree.FindDir(dirPart.front() == '/' ? dirPart.substr(1) : dirPart);
    // An unknown folder keeps the play list of the last selection that found its folder.
    if (!dir) return SelectKind::NeedsListing;

    playList_.clear();
    for (const auto& file : dir->Files) {
        const bool playable = IsPlayableName(file->Name);
        if (playable) playList_.push_back(file->Name);
        // A name missing from the folder's files, such as a subdirectory, leaves the kind at
        // NeedsListing.
        if (file->Name == name) SelectionKind = playable ? SelectKind::AudioFile : SelectKind::OtherFile;
    }
    return SelectionKind;
}

bool HasPrevInPlayList(const std::vector<std::string>& list, std::string_view path) {
    // A path without "/" is not a file path, and a list of fewer than two names gives nowhere to
    // step.
    if (list.size() < 2 || path.find('/') == std::string_view::npos) return false;
    return NameAfterLastSlash(path) != list.front();
}

bool HasNextInPlayList(const std::vector<std::string>& list, std::string_view path) {
    if (list.size() < 2 || path.find('/') == std::string_view::npos) return false;
    return NameAfterLastSlash(path) != list.back();
}

int NextInPlayList(const std::vector<std::string>& list, std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return -1;
    const std::string_view name = std::string_view(path).substr(slash + 1);
    const auto it = std::find(list.begin(), list.end(), name);
    if (it == list.end() || std::next(it) == list.end()) return -1;
    // A path that would grow past kArchivePathLimit is refused and left unchanged.
    if (slash + 1 + std::next(it)->size() > kArchivePathLimit) return -1;
    path.replace(slash + 1, std::string::npos, *std::next(it));
    return 0;
}

int PrevInPlayList(const std::vector<std::string>& list, std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return -1;
    const std::string_view name = std::string_view(path).substr(slash + 1);
    // Index 0 has no predecessor, so i stops at 1. Example: list {a, b, c} with name "b" matches
    // at i = 1, and the path takes "a".
    for (size_t i = list.size(); i-- > 1;) {
        if (list[i] != name) continue;
        if (slash + 1 + list[i - 1].size() > kArchivePathLimit) return -1;
        path.replace(slash + 1, std::string::npos, list[i - 1]);
        return 0;
    }
    return -1;
}

}  // namespace ostrel
