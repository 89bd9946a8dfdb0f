// The archive lister's listing side (audio/archive_browser.h): fuzzed
// listing replies merged into the directory model, with fuzzed selections,
// channel changes and steps through the play list in between.
//
// After every step: each folder's lists are sorted by name without
// duplicates; no model path is longer than 255 bytes; no name holds "/",
// no listed name a NUL; the tree picture holds exactly the model's entries, folders before
// files, with paths built from its names and at most one node selected; the
// play list holds playable names only; next and previous change only the
// name of the path and only to a play list entry.
#include "fuzz_support.h"

#include "audio/archive_browser.h"
#include "audio/archive_listing.h"

#include <algorithm>

using namespace ostrel;
using fuzz::Bytes;

namespace {

size_t CheckModel(const TeDirList& node, size_t pathLength) {
    size_t entries = 0;
    for (size_t i = 0; i < node.Dirs.size(); ++i) {
        const std::string& name = node.Dirs[i]->Name;
        if (i > 0) FUZZ_CHECK(CompareArchiveNames(node.Dirs[i - 1]->Name, name) < 0);
        // (A folder may also come from a clicked path the model did not
        // know yet, so only "/" is ruled out here.)
        FUZZ_CHECK(name.find('/') == std::string::npos);
        const size_t length = pathLength + (pathLength ? 1 : 0) + name.size();
        FUZZ_CHECK(length <= kArchivePathLimit);
        entries += 1 + CheckModel(*node.Dirs[i], length);
    }
    for (size_t i = 0; i < node.Files.size(); ++i) {
        const std::string& name = node.Files[i]->Name;
        if (i > 0) FUZZ_CHECK(CompareArchiveNames(node.Files[i - 1]->Name, name) < 0);
        FUZZ_CHECK(!name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos);
        FUZZ_CHECK(pathLength + (pathLength ? 1 : 0) + name.size() <= kArchivePathLimit);
        if (pathLength) FUZZ_CHECK(name != "ARCLIST.XML");
        ++entries;
    }
    return entries;
}

size_t CheckTree(const ArchiveTreeNode& node, int& selected) {
    selected += node.Selected ? 1 : 0;
    bool filesBegun = false;
    size_t count = 1;
    for (const ArchiveTreeNode& child : node.Children) {
        FUZZ_CHECK(node.Directory);
        if (!child.Directory) filesBegun = true;
        FUZZ_CHECK(!(filesBegun && child.Directory));
        FUZZ_CHECK(child.Path == JoinArchivePath(node.Path, child.Name));
        FUZZ_CHECK(child.Text() == (child.Directory ? "[" + child.Name + "]" : child.Name));
        count += CheckTree(child, selected);
    }
    return count;
}

void CheckAll(const ArchiveBrowser& b) {
    const size_t entries = CheckModel(b.Tree, 0);
    const ArchiveTreeNode image = b.TreeImage();
    int selected = 0;
    FUZZ_CHECK(CheckTree(image, selected) == entries + 1);
    FUZZ_CHECK(selected <= 1);
    FUZZ_CHECK(image.Expanded && image.Text() == "[/]" && image.Path == "/");
    for (const std::string& name : b.PlayList()) FUZZ_CHECK(IsPlayableName(name));
    (void)b.HasPrevFile();
    (void)b.HasNextFile();
}

void Step(ArchiveBrowser& b, std::string path, bool next) {
    const std::string before = path;
    const int r = next ? b.NextFile(path) : b.PrevFile(path);
    if (r != 0) {
        FUZZ_CHECK(r == -1 && path == before);
        return;
    }
    const size_t slash = before.rfind('/');
    FUZZ_CHECK(slash != std::string::npos);
    FUZZ_CHECK(path.compare(0, slash + 1, before, 0, slash + 1) == 0);
    const std::string name = path.substr(slash + 1);
    FUZZ_CHECK(std::find(b.PlayList().begin(), b.PlayList().end(), name) != b.PlayList().end());
    FUZZ_CHECK(path.size() <= kArchivePathLimit);
}

std::vector<uint8_t> ListingPayload(std::string_view path, std::string_view text) {
    std::vector<uint8_t> p = {4, 0, 0, 0};
    std::string field(kListingPathField, '\0');
    field.replace(0, std::min(path.size(), field.size()), path.substr(0, field.size()));
    p.insert(p.end(), field.begin(), field.end());
    p.insert(p.end(), text.begin(), text.end());
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    ArchiveBrowser b;
    const ArchiveListerHooks hooks;
    for (int op = 0; op < 48 && !in.Empty(); ++op) {
        switch (in.U8() % 7) {
        case 0:  // a listing request of a channel (a change now and then)
            b.PrepareListing(1 + in.U8() % 8);
            break;
        case 1: {  // the answer to it, or to something else
            const std::string text = in.LongString(8192);
            const std::string echo = in.Bool() ? b.RequestPath : in.ShortString();
            const auto effect = b.HandleReply(true, ListingPayload(echo, text), hooks);
            FUZZ_CHECK(effect == ArchiveBrowser::ReplyEffect::Listing ||
                       effect == ArchiveBrowser::ReplyEffect::StaleListing);
            // The path field holds 256 bytes and ends at a NUL.
            std::string_view field = std::string_view(echo).substr(0, kListingPathField);
            field = field.substr(0, field.find('\0'));
            FUZZ_CHECK((effect == ArchiveBrowser::ReplyEffect::Listing) ==
                       (!b.RequestPath.empty() && field == b.RequestPath));
            break;
        }
        case 2: {  // a click on a path: made up, or one of the tree's own
            std::string path = in.ShortString();
            if (in.Bool() && !b.Tree.Dirs.empty()) {
                const TeDirList& d = *b.Tree.Dirs[in.U8() % b.Tree.Dirs.size()];
                path = "/" + d.Name;
                if (!d.Files.empty() && in.Bool()) path += "/" + d.Files[in.U8() % d.Files.size()]->Name;
            }
            const bool directory = in.Bool();
            const std::string current = b.CurrentPath;
            const std::string ext = LowerExtension(path);
            const SelectKind kind = b.SelectPath(path, directory);
            if (!directory && !ext.empty() && !IsPlayableExtension(ext)) {
                // A file that cannot be played leaves the selection alone.
                FUZZ_CHECK(kind == SelectKind::OtherFile && b.CurrentPath == current && b.OtherFile == path);
            } else {
                FUZZ_CHECK(b.CurrentPath == path);
                FUZZ_CHECK(kind == b.SelectionKind);
            }
            break;
        }
        case 3:
            Step(b, in.Bool() ? b.CurrentPath : in.ShortString(), in.Bool());
            break;
        case 4: {  // any bulk or plain reply at all
            const Bytes payload = in.Long(4096);
            (void)b.HandleReply(in.Bool(), payload, hooks);
            break;
        }
        case 5: {  // the parser alone
            for (const ListingEntry& e : ParseListingText(in.LongString(8192))) {
                FUZZ_CHECK(!e.Name.empty() && e.Name.size() <= kListingLineLimit);
                FUZZ_CHECK(e.Name.find('/') == std::string::npos && e.Name.find('\0') == std::string::npos);
                FUZZ_CHECK(e.Name != "." && e.Name != "..");
            }
            break;
        }
        default:
            b.CurrentPath = in.ShortString();  // as the page sets it when it steps
            break;
        }
        CheckAll(b);
    }
    return 0;
}

std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    using fuzz::SeedWriter;
    std::vector<Bytes> seeds;
    // Channel 3: root listing, a click on a folder, its listing, a click on a
    // recording, next and previous.
    seeds.push_back(SeedWriter()
                        .U8(0).U8(2)
                        .U8(1).Long("d 0 2024\nd 0 2023\nf 10 10.mp3\nf 3 ARCLIST.XML\nf 4 notes.txt\n").U8(1)
                        .U8(2).Short("/2024").U8(0).U8(1)
                        .U8(0).U8(2)
                        .U8(1).Long("d 0 05\nf 1 10.mp3\nf 2 9.mp3\nf 3 notes.txt\nf 4 11.MP3\nf 6 ARCLIST.XML\n").U8(1)
                        .U8(2).Short("/2024/10.mp3").U8(0).U8(0)
                        .U8(3).U8(1).U8(1)
                        .U8(3).U8(1).U8(0)
                        .U8(2).Short("/2024/notes.txt").U8(0).U8(0)
                        .Done());
    // Long and odd lines: 255-byte cut, no final line feed, names that are
    // no folder entry, Cyrillic, a stale answer, a channel change.
    std::string odd = "f 9 " + std::string(300, 'n') + "\nd 0 ..\nd 0 a/b\nf 1 Новая запись.ogg\nf 5 tail";
    seeds.push_back(SeedWriter()
                        .U8(0).U8(0)
                        .U8(1).Long(odd).U8(1)
                        .U8(1).Long("f 1 late.mp3\n").U8(0).Short("~/REC/9")
                        .U8(0).U8(4)
                        .U8(1).Long("d 0 x\n").U8(1)
                        .Done());
    return seeds;
}
