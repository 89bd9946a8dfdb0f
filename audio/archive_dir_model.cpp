/*
 * Keeps one channel's archive as a tree of TeDirList nodes, each holding directory and file
 * vectors sorted by CompareArchiveNames with unique names. Every lookup and insertion goes through
 * LowerBound, so no vector ever needs re-sorting. AddDir walks a slash-separated path and creates
 * missing levels through ChildDir. AddFile splits off the last component, builds the directory
 * part with AddDir, then inserts or replaces the record there.
 */
#include "audio/archive_dir_model.h"

#include <algorithm>

namespace ostrel {

namespace {

constexpr std::string_view kArchiveIndexName = "ARCLIST.XML";

// Both lists stay sorted with unique names, so a binary search finds what a
// scan in order would, and inserting at the found place gives the order a
// full re-sort would.
template <class List>
auto LowerBound(List& list, std::string_view name) {
    // The comparator takes an element and the searched name, in lower_bound's argument order; the
    // result is the first entry not less than name, so callers still check Name for equality.
    return std::lower_bound(list.begin(), list.end(), name,
                            [](const auto& entry, std::string_view n) { return CompareArchiveNames(entry->Name, n) < 0; });
}

}  // namespace

int CompareArchiveNames(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    // Equal up to the shorter length: the shorter name sorts first, e.g. "08" before "08.mp3".
    return a.size() < b.size() ? -1 : 1;
}

int CompareDirNames(const TeDirList& a, const TeDirList& b) { return CompareArchiveNames(a.Name, b.Name); }

int CompareFileNames(const ArchiveFileRecord& a, const ArchiveFileRecord& b) {
    return CompareArchiveNames(a.Name, b.Name);
}

void TeDirList::Clear() {
    Files.clear();
    Dirs.clear();
}

TeDirList* TeDirList::ChildDir(std::string_view name, bool create) {
    auto it = LowerBound(Dirs, name);
    if (it != Dirs.end() && (*it)->Name == name) return it->get();
    if (!create) return nullptr;
    return Dirs.insert(it, std::make_unique<TeDirList>(std::string(name)))->get();
}

TeDirList* TeDirList::AddDir(std::string_view path) {
    if (path.size() > kArchivePathLimit) return nullptr;
    TeDirList* node = this;
    for (;;) {
        const size_t slash = path.find('/');
        // Last component: for "2024/10", after one pass the path is "10" and that node is
        // returned, created if missing.
        if (slash == std::string_view::npos) return node->ChildDir(path, true);
        node = node->ChildDir(path.substr(0, slash), true);
        path.remove_prefix(slash + 1);
    }
}

TeDirList* TeDirList::FindDir(std::string_view path) {
    if (path.size() > kArchivePathLimit) return nullptr;
    const size_t slash = path.find('/');
    if (slash == std::string_view::npos) return ChildDir(path, false);
    TeDirList* first = ChildDir(path.substr(0, slash), false);
    // The rest goes through AddDir, so for "2024/10" only "2024" must exist; "10" is created under
    // it.
    return first ? first->AddDir(path.substr(slash + 1)) : nullptr;
}

bool TeDirList::AddFile(std::string_view path, uint64_t size) {
    if (path.size() > kArchivePathLimit) return false;
    const size_t slash = path.rfind('/');
    TeDirList* dir = this;
    std::string_view name = path;
    if (slash != std::string_view::npos) {
        name = path.substr(slash + 1);
        if (name == kArchiveIndexName) return false;
        // The whole path fits the limit, so its shorter directory part does too and AddDir cannot
        // return null here.
        dir = AddDir(path.substr(0, slash));
    }
    auto record = std::make_unique<ArchiveFileRecord>();
    record->Name = std::string(name);
    record->Size = size;
    auto it = LowerBound(dir->Files, name);
    if (it != dir->Files.end() && (*it)->Name == name)
        *it = std::move(record);  // the old record goes, the place stays
    else
        dir->Files.insert(it, std::move(record));
    return true;
}

const TeDirList* TeDirList::Dir(std::string_view name) const {
    auto it = LowerBound(Dirs, name);
    return it != Dirs.end() && (*it)->Name == name ? it->get() : nullptr;
}

const ArchiveFileRecord* TeDirList::File(std::string_view name) const {
    auto it = LowerBound(Files, name);
    return it != Files.end() && (*it)->Name == name ? it->get() : nullptr;
}

}  // namespace ostrel
