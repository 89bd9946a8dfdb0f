// The in-memory model of one channel's archive on the device: a tree of
// directory nodes, each holding its subdirectories and its files in name
// order. It only grows while one channel is shown; the lister empties it
// whole when the channel changes.
//
// Names and paths are UTF-8 bytes as the device sends them. Paths are
// relative to the channel root, without a leading "/", components joined
// with "/": "2024", "2024/10", "2024/10/08.mp3". A path given to the model
// fits 255 bytes; a longer one is refused (nothing is added).
//
// Main thread only; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

inline constexpr size_t kArchivePathLimit = 255;

struct ArchiveFileRecord {
    std::string Name;
    uint64_t Size = 0;  // recordings of 2 GiB and more are ordinary
};

class TeDirList {
public:
    TeDirList() = default;
    explicit TeDirList(std::string name) : Name(std::move(name)) {}
    TeDirList(const TeDirList&) = delete;
    TeDirList& operator=(const TeDirList&) = delete;

    // Destroys every file record and every subdirectory; the node and its
    // name stay.
    void Clear();

    // The node of that directory, every missing level created. A path that
    // ends in "/" finds or creates a subdirectory with an empty name. Null
    // only for a path beyond the limit.
    TeDirList* AddDir(std::string_view path);

    // The node of that directory, or null when its first component is not a
    // subdirectory of this node. Deeper levels that are missing are created
    // empty: only the first level must exist.
    TeDirList* FindDir(std::string_view path);

    // Adds or replaces a file record, creating missing directory levels. A
    // replaced record keeps its place. "ARCLIST.XML" inside a subdirectory
    // is never added (the device's own index of the archive); directly in
    // this node it is an ordinary file. False when nothing was added.
    bool AddFile(std::string_view path, uint64_t size);

    // Lookups of this node alone (no path walking); null when absent.
    const TeDirList* Dir(std::string_view name) const;
    const ArchiveFileRecord* File(std::string_view name) const;

    std::string Name;  // one path component; empty for the root
    std::vector<std::unique_ptr<TeDirList>> Dirs;            // sorted by CompareDirNames, unique
    std::vector<std::unique_ptr<ArchiveFileRecord>> Files;  // sorted by CompareFileNames, unique

private:
    TeDirList* ChildDir(std::string_view name, bool create);
};

// Byte order as unsigned values; a prefix sorts first. No case folding and no
// numeric order: "10.mp3" before "9.mp3", "B" before "a". -1, 0 or 1.
int CompareArchiveNames(std::string_view a, std::string_view b);
int CompareDirNames(const TeDirList& a, const TeDirList& b);
int CompareFileNames(const ArchiveFileRecord& a, const ArchiveFileRecord& b);

}  // namespace ostrel
