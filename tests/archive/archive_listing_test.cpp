// The lister's side without a connection: listing text into entries, the
// replies it takes (disk usage, depths, listings, and those it ignores), the
// merge into the model, the tree picture with the current path open, and the
// selection with its play list.
#include "app/state/device_state.h"
#include "audio/archive_browser.h"
#include "audio/archive_listing.h"
#include "tree_dump.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using ostrel::ArchiveBrowser;
using ostrel::ListingEntry;
using ostrel::SelectKind;
using Effect = ArchiveBrowser::ReplyEffect;

namespace {

// Concatenates s n times, giving an empty string for n of zero or less. Used with multi-byte UTF-8
// text: Rep("я", 150) is 300 bytes, because each "я" is two bytes.
std::string Rep(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// ---- Listing text --------------------------------------------------------------

struct ParseCase {
    // The case's name becomes the test-name suffix, so each name has to be unique and a valid
    // identifier.
    const char* name;
    std::string text;
    // The expected entries in the order the parser must return them. EXPECT_EQ compares them with
    // ListingEntry's equality.
    std::vector<ListingEntry> entries;
};

class ListingText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ListingText, GivesTheEntries) { EXPECT_EQ(ostrel::ParseListingText(GetParam().text), GetParam().entries); }

// The value an oversized size must come back as. In SizesOfSixtyFourBits, a 23-digit figure reads
// as this maximum instead of wrapping.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Byte counts for the cut cases: "f 9 " plus 300 'n' keeps 255 bytes, the 4-byte prefix and 251
// name bytes. With "я" the 251 bytes would end halfway through a character, so only 125 characters
// (250 bytes) stay. In SecondSpaceBeyondTheCut the space after the size lies past byte 255, so
// that line is skipped. NameEndsAtANul passes an explicit length so that the embedded NULs reach
// the parser.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListingText,
    ::testing::Values(
        ParseCase{"FoldersAndFiles", "d 0 2024\nf 1234 10.mp3\n", {{true, 0, "2024"}, {false, 1234, "10.mp3"}}},
        ParseCase{"LastLineWithoutLineFeedIsLost", "d 0 a\nf 5 b", {{true, 0, "a"}}},
        ParseCase{"LinesWithoutTwoSpacesAreSkipped", "f 5\nnothing\n\nd 0 x\n", {{true, 0, "x"}}},
        ParseCase{"NameKeepsItsSpaces", "f 7 Новая запись  1.ogg\n", {{false, 7, "Новая запись  1.ogg"}}},
        ParseCase{"AnyOtherTypeIsAFile", "x 5 y\nD 0 z\n", {{false, 5, "y"}, {false, 0, "z"}}},
        ParseCase{"OnlyTheFirst255BytesCount", "f 9 " + std::string(300, 'n') + "\n",
                  {{false, 9, std::string(251, 'n')}}},
        ParseCase{"TheCutNeverSplitsACharacter", "f 9 " + Rep("я", 150) + "\n", {{false, 9, Rep("я", 125)}}},
        ParseCase{"SecondSpaceBeyondTheCut", "f " + std::string(300, '1') + " late.mp3\nd 0 ok\n", {{true, 0, "ok"}}},
        ParseCase{"SizesOfSixtyFourBits", "f 5000000000 big.mp3\nf 99999999999999999999999 huge.mp3\n",
                  {{false, 5000000000ull, "big.mp3"}, {false, kMax, "huge.mp3"}}},
        ParseCase{"SizeThatIsNoNumberReadsZero", "f  z\nf abc y\nf 12k x\n",
                  {{false, 0, "z"}, {false, 0, "y"}, {false, 12, "x"}}},
        ParseCase{"NamesThatAreNoFolderEntryAreSkipped", "d 0 .\nd 0 ..\nf 1 \nf 2 a/b\nd 0 ../x\nf 3 ok\n",
                  {{false, 3, "ok"}}},
        ParseCase{"NameEndsAtANul", std::string("f 1 ab\0cd\nf 2 \0x\n", 18), {{false, 1, "ab"}}},
        ParseCase{"NothingAtAll", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Replies -------------------------------------------------------------------

std::vector<uint8_t> Payload(uint32_t code, const std::string& rest) {
    // The code goes first as four little-endian bytes, then the rest. Payload(2, "x") gives 02 00
    // 00 00 'x'.
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(char(code >> (8 * i)));
    bytes += rest;
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<uint8_t> ListingPayload(const std::string& path, const std::string& text) {
    // A 256-byte path field padded with NULs; the listing text starts right after it. The path is
    // written over its first bytes, so it must fit in 256.
    std::string field(256, '\0');
    field.replace(0, path.size(), path);
    // Listings travel under code 4, the same code the ListingWithoutItsPathField case uses without
    // the padded field.
    return Payload(4, field + text);
}

// Each day count becomes four little-endian bytes, so eight days are 32 bytes. A -1 gives four
// 0xFF bytes, and substr(0, 31) in DepthsOneByteShort leaves the reply one byte short.
std::string Depths(std::initializer_list<int32_t> days) {
    std::string s;
    for (int32_t d : days)
        for (int i = 0; i < 4; ++i) s.push_back(char(uint32_t(d) >> (8 * i)));
    return s;
}

// Turns each hook call into one string, so a case can compare exactly what the page was told and
// in what order.
struct Recorder {
    std::vector<std::string> calls;
    ostrel::ArchiveListerHooks Hooks() {
        ostrel::ArchiveListerHooks h;
        h.DiskUsageShown = [this](const ostrel::DiskUsage& u) {
            // The label is built from the parsed KiB figures and percent. With 250000 used of
            // 1000000 KiB, 250000 / 1048576 gives "0.238G" and 1000000 / 1048576 gives "0.954G".
            calls.push_back(ostrel::FormatDiskUsageLabel(u.UsedKiB, u.TotalKiB, u.Percent).toStdString());
        };
        h.DiskUsageCleared = [this] { calls.push_back("cleared"); };
        h.ArchiveDepthsShown = [this](const std::array<int32_t, 8>& d) {
            calls.push_back("days " + std::to_string(d[0]) + " " + std::to_string(d[7]));
        };
        h.TreeRebuilt = [this](const ostrel::ArchiveTreeNode& root) {
            // The node count of the rebuilt picture. In the Listing case one folder and one file
            // give 3.
            calls.push_back("tree " + std::to_string(root.Count()));
        };
        return h;
    }
};

struct ReplyCase {
    const char* name;
    // Passed as HandleReply's first argument. The cases take listings only as bulk replies, and
    // disk and depth replies only when not bulk.
    bool bulk;
    std::vector<uint8_t> payload;
    Effect effect;
    // The string the Recorder must hold afterwards. An empty string means no hook may fire.
    const char* call;  // what the page is told; "" for nothing
};

class Replies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(Replies, AreTakenOrIgnored) {
    const ReplyCase& c = GetParam();
    ArchiveBrowser b;
    // Channel 3's root becomes the listing awaited, so a listing for ~/REC/3/2024 counts as stale.
    b.PrepareListing(3);
    // A report already shown, so that the cases show what changes.
    Recorder seen;
    // Earlier reports are set up first: DiskUsed 1024 and ArchiveDays[7] of 8. The default branch
    // can then prove that an ignored reply changed neither.
    ASSERT_EQ(b.HandleReply(false, Payload(2, "/dev/sdb1 2048 1024 1024 50% /"), seen.Hooks()), Effect::DiskUsage);
    ASSERT_EQ(b.HandleReply(false, Payload(11, Depths({1, 2, 3, 4, 5, 6, 7, 8})), seen.Hooks()),
              Effect::ArchiveDepths);

    // A fresh recorder, so the two setup replies do not show up in the compared calls.
    Recorder r;
    EXPECT_EQ(b.HandleReply(c.bulk, c.payload, r.Hooks()), c.effect);
    EXPECT_EQ(r.calls, std::string(c.call).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
    switch (c.effect) {
        case Effect::DiskUsage:
            EXPECT_TRUE(b.DiskKnown());
            break;
        case Effect::DiskCleared:
            EXPECT_FALSE(b.DiskKnown());
            break;
        default:
            // Nothing of the earlier reports changed.
            EXPECT_TRUE(b.DiskKnown());
            EXPECT_EQ(b.DiskUsed, 1024);
            // A depths reply replaces the days, so the old value 8 is checked only for other
            // effects.
            if (c.effect != Effect::ArchiveDepths) {
                EXPECT_EQ(b.ArchiveDays[7], 8);
            }
            break;
    }
}

// The disk cases show three outcomes. A line with all six fields is shown. A line missing only the
// mount point clears the report. A line with three figures leaves the earlier report as it was.
// NoCode is two bytes, shorter than the four-byte code.
INSTANTIATE_TEST_SUITE_P(
    Cases, Replies,
    ::testing::Values(
        ReplyCase{"DiskUsage", false, Payload(2, "Filesystem ...\n/dev/sda1 1000000 250000 750000 25% /mnt\n"),
                  Effect::DiskUsage, "Using disk space: 0.238G from 0.954G (25%)"},
        ReplyCase{"DiskWithoutTheDevice", false, Payload(2, "/dev/hda1 1000000 250000 750000 25%"),
                  Effect::DiskCleared, "cleared"},
        ReplyCase{"DiskWithThreeFigures", false, Payload(2, "/dev/sda1 1000000 250000 750000"),
                  Effect::DiskUnchanged, ""},
        ReplyCase{"DiskWithoutText", false, Payload(2, ""), Effect::Ignored, ""},
        ReplyCase{"DiskAsBulk", true, Payload(2, "/dev/sda1 1 2 3 4"), Effect::Ignored, ""},
        ReplyCase{"Depths", false, Payload(11, Depths({30, 2, 3, 4, 5, 6, 7, -1})), Effect::ArchiveDepths,
                  "days 30 -1"},
        ReplyCase{"DepthsOneByteShort", false, Payload(11, Depths({30, 2, 3, 4, 5, 6, 7, -1}).substr(0, 31)),
                  Effect::Ignored, ""},
        ReplyCase{"DepthsWithoutDays", false, Payload(11, ""), Effect::Ignored, ""},
        ReplyCase{"Listing", true, ListingPayload("~/REC/3", "d 0 2024\nf 1 a.mp3\n"), Effect::Listing, "tree 3"},
        ReplyCase{"ListingOfAnEarlierRequest", true, ListingPayload("~/REC/3/2024", "f 1 a.mp3\n"),
                  Effect::StaleListing, ""},
        ReplyCase{"ListingNotBulk", false, ListingPayload("~/REC/3", "f 1 a.mp3\n"), Effect::Ignored, ""},
        ReplyCase{"ListingWithoutItsPathField", true, Payload(4, "~/REC/3"), Effect::Ignored, ""},
        ReplyCase{"AnotherCode", false, Payload(5, "[freq]"), Effect::Ignored, ""},
        ReplyCase{"NoCode", false, {2, 0}, Effect::Ignored, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Listings, tree picture, selection ----------------------------------------

// Channel 3 with its root and 2024 listed.
class Browser : public ::testing::Test {
protected:
    // The root is listed, then 2024 is chosen as a folder. That choice makes the next
    // PrepareListing target ~/REC/3/2024 instead of the root.
    void SetUp() override {
        ASSERT_EQ(b.PrepareListing(3), "~/REC/3");
        ASSERT_TRUE(b.MergeListing("~/REC/3", "d 0 2024\nd 0 2023\nf 10 10.mp3\nf 3 ARCLIST.XML\nf 4 notes.txt\n"));
        ASSERT_EQ(b.SelectPath("/2024", true), SelectKind::NeedsListing);
        ASSERT_EQ(b.PrepareListing(3), "~/REC/3/2024");
        ASSERT_TRUE(b.MergeListing("~/REC/3/2024", kYear));
    }
    // Mixes audio names in both cases of extension with other files, ARCLIST.XML and a name
    // without an extension. Of its seven files, only ARCLIST.XML is left out of the model.
    static constexpr const char* kYear =
        "d 0 05\nf 1 10.mp3\nf 2 9.mp3\nf 3 notes.txt\nf 4 11.MP3\nf 5 image.jpg\nf 6 ARCLIST.XML\nf 7 README\n";

    std::string Tree(const std::string& current) {
        // The picture opens whatever CurrentPath names, so it is set before the tree is rendered.
        b.CurrentPath = current;
        return TreeText(b.TreeImage());
    }
    ArchiveBrowser b;
};

TEST_F(Browser, TreeListsFoldersFirstAndOpensTheCurrentPath) {
    // %, # and @ mark where each case's marks go. In the body, folders come first, then names in
    // byte order, so "11.MP3" and "README" sort before lower-case names.
    const std::string body =
        "  [2023]\n"
        "  [2024]%\n"
        "    [05]\n"
        "    10.mp3#\n"
        "    11.MP3\n"
        "    9.mp3\n"
        "    README\n"
        "    image.jpg\n"
        "    notes.txt\n"
        "  10.mp3@\n"
        "  ARCLIST.XML\n"
        "  notes.txt\n";
    struct Case {
        const char* current;
        const char* year;  // marks of [2024]
        const char* file;  // marks of 2024/10.mp3
        const char* root;  // marks of the root's 10.mp3
    } cases[] = {
        {"", "", "", ""},
        {"/", "", "", ""},
        {"/2024", "+*", "", ""},
        {"/2024/10.mp3", "+", "+*", ""},
        {"/2024/missing.mp3", "+", "", ""},
        // A component that is not there leaves the walk where it was.
        {"/1999/10.mp3", "", "", "+*"},
    };
    // "+" is the open mark and "*" the selected one. Only the last component of a path that is
    // found gets "*".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        std::string expected = "[/]+\n" + body;
        expected.replace(expected.find('%'), 1, c.year);
        expected.replace(expected.find('#'), 1, c.file);
        expected.replace(expected.find('@'), 1, c.root);
        EXPECT_EQ(Tree(c.current), expected);
    }
    // Children[1] is [2024] because [2023] sorts before it. Inside it, [05] comes first, so 10.mp3
    // is at index 1.
    EXPECT_EQ(b.TreeImage().Children[1].Children[1].Path, "/2024/10.mp3");
}

TEST_F(Browser, SelectionStepByStep) {
    using PL = std::vector<std::string>;
    // The play list keeps only .mp3 names, in either case, in byte order. notes.txt, image.jpg and
    // README are left out.
    const PL year = {"10.mp3", "11.MP3", "9.mp3"};
    struct Step {
        const char* path;
        bool directory;
        SelectKind kind;
        const char* current;  // afterwards
        const char* other;
        PL playList;
        bool prev, next;
    } steps[] = {
        {"/2024/10.mp3", false, SelectKind::AudioFile, "/2024/10.mp3", "", year, false, true},
        {"/2024/11.MP3", false, SelectKind::AudioFile, "/2024/11.MP3", "", year, true, true},
        // A file that cannot be played changes nothing but the other file.
        {"/2024/notes.txt", false, SelectKind::OtherFile, "/2024/11.MP3", "/2024/notes.txt", year, true, true},
        {"/2024/9.mp3", false, SelectKind::AudioFile, "/2024/9.mp3", "", year, true, false},
        // Unknown in its listed folder: listed again.
        {"/2024/12.mp3", false, SelectKind::NeedsListing, "/2024/12.mp3", "", year, true, true},
        // No extension: a file the model knows but cannot play.
        {"/2024/README", false, SelectKind::OtherFile, "/2024/README", "", year, true, true},
        // A directory: its parent's play list.
        {"/2024/05", true, SelectKind::NeedsListing, "/2024/05", "", year, true, true},
        // Directly under the root: the root's own files.
        {"/10.mp3", false, SelectKind::AudioFile, "/10.mp3", "", {"10.mp3"}, false, false},
        // A folder the model lacks: nothing known, play list kept.
        {"/1999/01.mp3", false, SelectKind::NeedsListing, "/1999/01.mp3", "", {"10.mp3"}, false, false},
        {"/2024", true, SelectKind::NeedsListing, "/2024", "", {"10.mp3"}, false, false},
        // A folder the model lacks below a known first level is made, empty.
        {"/2024/06/x.mp3", false, SelectKind::NeedsListing, "/2024/06/x.mp3", "", {}, false, false},
    };
    // Each step is checked against the state it leaves behind, so the order of the steps matters.
    // For example, OtherFile is cleared again by the next audio selection.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.path);
        EXPECT_EQ(b.SelectPath(s.path, s.directory), s.kind);
        EXPECT_EQ(b.CurrentPath, s.current);
        EXPECT_EQ(b.OtherFile, s.other);
        EXPECT_EQ(b.PlayList(), s.playList);
        EXPECT_EQ(b.HasPrevFile(), s.prev);
        EXPECT_EQ(b.HasNextFile(), s.next);
    }
    ASSERT_NE(b.Tree.Dir("2024")->Dir("06"), nullptr);
    EXPECT_TRUE(b.Tree.Dir("2024")->Dir("06")->Files.empty());
}

// NextFile and PrevFile return 0 and rewrite the name part of the path when a neighbour exists.
// They return -1 and leave the path untouched at either end, for a name missing from the play
// list, or for a path without a slash.
TEST_F(Browser, NextAndPreviousWalkThePlayList) {
    ASSERT_EQ(b.SelectPath("/2024/10.mp3", false), SelectKind::AudioFile);
    struct Case {
        const char* path;
        int next;
        const char* afterNext;
        int prev;
        const char* afterPrev;
    } cases[] = {
        {"/2024/10.mp3", 0, "/2024/11.MP3", -1, "/2024/10.mp3"},
        {"/2024/11.MP3", 0, "/2024/9.mp3", 0, "/2024/10.mp3"},
        {"/2024/9.mp3", -1, "/2024/9.mp3", 0, "/2024/11.MP3"},
        {"/2024/gone.mp3", -1, "/2024/gone.mp3", -1, "/2024/gone.mp3"},
        {"10.mp3", -1, "10.mp3", -1, "10.mp3"},
        // Only the name counts; the folder part stays.
        {"/x/y/10.mp3", 0, "/x/y/11.MP3", -1, "/x/y/10.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string next = c.path, prev = c.path;
        EXPECT_EQ(b.NextFile(next), c.next);
        EXPECT_EQ(next, c.afterNext);
        EXPECT_EQ(b.PrevFile(prev), c.prev);
        EXPECT_EQ(prev, c.afterPrev);
    }
}

TEST_F(Browser, OneRecordingHasNeitherNeighbour) {
    // The root's play list holds only 10.mp3, so it has no neighbour on either side.
    ASSERT_EQ(b.SelectPath("/10.mp3", false), SelectKind::AudioFile);
    EXPECT_FALSE(b.HasPrevFile());
    EXPECT_FALSE(b.HasNextFile());
    std::string path = "/10.mp3";
    EXPECT_EQ(b.NextFile(path), -1);
    EXPECT_EQ(b.PrevFile(path), -1);
    EXPECT_EQ(path, "/10.mp3");
}

TEST_F(Browser, PlayListOutlivesTheRecordsItCameFrom) {
    ASSERT_EQ(b.SelectPath("/2024", true), SelectKind::NeedsListing);
    ASSERT_EQ(b.PrepareListing(3), "~/REC/3/2024");
    ASSERT_EQ(b.SelectPath("/2024/10.mp3", false), SelectKind::AudioFile);
    // The same folder listed again replaces every record of the play list.
    ASSERT_TRUE(b.MergeListing("~/REC/3/2024", "f 11 10.mp3\nf 12 11.MP3\nf 13 9.mp3\n"));
    EXPECT_EQ(b.Tree.Dir("2024")->File("10.mp3")->Size, 11u);
    std::string path = "/2024/10.mp3";
    EXPECT_EQ(b.NextFile(path), 0);
    EXPECT_EQ(path, "/2024/11.MP3");
    EXPECT_TRUE(b.HasNextFile());

    // Another channel empties the model, the paths and the play list.
    EXPECT_EQ(b.PrepareListing(5), "~/REC/5");
    // PrepareListing for another channel clears the whole model, not just the listed folder.
    EXPECT_EQ(b.Tree.Dirs.size(), 0u);
    EXPECT_EQ(b.CurrentPath, "");
    EXPECT_TRUE(b.PlayList().empty());
    EXPECT_EQ(b.NextFile(path), -1);
    EXPECT_FALSE(b.HasPrevFile());
}

TEST_F(Browser, ListingsGoBelowTheFolderAskedFor) {
    // A listing that arrives for an earlier request changes nothing.
    EXPECT_FALSE(b.MergeListing("~/REC/3", "f 1 late.mp3\n"));
    EXPECT_EQ(b.Tree.File("late.mp3"), nullptr);
    // The same channel's root asked for again: names gone on the device stay.
    b.CurrentPath.clear();
    ASSERT_EQ(b.PrepareListing(3), "~/REC/3");
    ASSERT_TRUE(b.MergeListing("~/REC/3", "d 0 2025\n"));
    EXPECT_NE(b.Tree.Dir("2023"), nullptr);
    EXPECT_NE(b.Tree.Dir("2025"), nullptr);
    // kYear's seven files minus ARCLIST.XML. A re-listing of the root left this folder alone.
    EXPECT_EQ(b.Tree.Dir("2024")->Files.size(), 6u);  // ARCLIST.XML of a folder is never added
    // The channel root chosen as a folder lists into the root, not below an
    // empty name.
    ASSERT_EQ(b.SelectPath("/", true), SelectKind::NeedsListing);
    // A trailing slash is kept in the request, but the listing still merges into the root.
    ASSERT_EQ(b.PrepareListing(3), "~/REC/3/");
    ASSERT_TRUE(b.MergeListing("~/REC/3/", "f 1 root.ogg\n"));
    EXPECT_NE(b.Tree.File("root.ogg"), nullptr);
    EXPECT_EQ(b.Tree.Dir(""), nullptr);
    // A name that would not fit the model's paths is left out.
    ASSERT_EQ(b.SelectPath("/2024/05", true), SelectKind::NeedsListing);
    ASSERT_EQ(b.PrepareListing(3), "~/REC/3/2024/05");
    // Of the two names, only the 247-byte one is kept. The 248-byte one is dropped without failing
    // the merge.
    ASSERT_TRUE(b.MergeListing("~/REC/3/2024/05", "f 1 " + std::string(247, 'a') + "\nf 1 " +
                                                      std::string(248, 'b') + "\n"));
    EXPECT_EQ(b.Tree.FindDir("2024/05")->Files.size(), 1u);

    // A recording clicked while a folder's listing is on its way does not
    // move that listing below the recording.
    ASSERT_EQ(b.SelectPath("/2023", true), SelectKind::NeedsListing);
    ASSERT_EQ(b.PrepareListing(3), "~/REC/3/2023");
    ASSERT_EQ(b.SelectPath("/2024/10.mp3", false), SelectKind::AudioFile);
    // The merge goes below the folder named in the request, ~/REC/3/2023, not below CurrentPath,
    // which now names a recording.
    ASSERT_TRUE(b.MergeListing("~/REC/3/2023", "f 1 12.mp3\n"));
    EXPECT_NE(b.Tree.FindDir("2023")->File("12.mp3"), nullptr);
    EXPECT_EQ(b.Tree.FindDir("2024")->Dir("10.mp3"), nullptr);
    EXPECT_EQ(b.CurrentPath, "/2024/10.mp3");
}

}  // namespace
