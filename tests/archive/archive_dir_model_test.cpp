// The archive's directory model: name order, folders made on the way,
// replaced records keeping their place, the device's own index file, the
// lookup that needs only the first level, and emptying.
#include "audio/archive_dir_model.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using ostrel::TeDirList;

namespace {

// "name/{...}" for a folder with its content, "name=size" for a file.
std::string Dump(const TeDirList& node) {
    // Folders come before files at each level, each in the model's own order, so the dump shows
    // the sort order directly. An empty folder prints as name/{}.
    std::string out;
    for (const auto& d : node.Dirs) {
        if (!out.empty()) out += ' ';
        out += d->Name + "/{" + Dump(*d) + "}";
    }
    for (const auto& f : node.Files) {
        if (!out.empty()) out += ' ';
        out += f->Name + "=" + std::to_string(f->Size);
    }
    return out;
}

// Operations: "dir P", "find P", "file P SIZE", "clear". Each leaves a word
// in the trace: the name of the node returned (or "none"), "added" or
// "skipped" for files, "cleared".
std::string Apply(TeDirList& root, const std::vector<std::string>& ops) {
    // After the verb, in.get() skips one separator and the rest of the line becomes the argument,
    // so paths may hold spaces. For file, the size follows the last space and is read with stoull,
    // so every 64-bit size fits.
    std::string trace;
    for (const std::string& op : ops) {
        std::istringstream in(op);
        std::string verb;
        in >> verb;
        std::string arg;
        if (verb != "clear") {
            in.get();
            std::getline(in, arg);
        }
        std::string word;
        if (verb == "dir" || verb == "find") {
            const TeDirList* n = verb == "dir" ? root.AddDir(arg) : root.FindDir(arg);
            // A node with an empty name prints as <>.
            word = n ? "<" + n->Name + ">" : "none";
        } else if (verb == "file") {
            const size_t space = arg.rfind(' ');
            word = root.AddFile(arg.substr(0, space), std::stoull(arg.substr(space + 1))) ? "added" : "skipped";
        } else if (verb == "clear") {
            root.Clear();
            word = "cleared";
        }
        trace += (trace.empty() ? "" : " ") + word;
    }
    return trace;
}

struct ModelCase {
    const char* name;
    std::vector<std::string> ops;
    std::string trace;
    std::string tree;
};

class ModelTable : public ::testing::TestWithParam<ModelCase> {};

// Whatever the operations, the root keeps an empty name.
TEST_P(ModelTable, GivesTheTree) {
    const ModelCase& c = GetParam();
    TeDirList root;
    // The trace and the tree are compared as whole strings, so one extra or missing word fails the
    // case.
    EXPECT_EQ(Apply(root, c.ops), c.trace);
    EXPECT_EQ(Dump(root), c.tree);
    EXPECT_EQ(root.Name, "");
}

// 256 characters exceed the model's path limit, while the 255-character suffix is accepted, as the
// last-but-one case shows.
const std::string kLong(256, 'x');

// Order is by bytes: 10 before 9 because '1' is below '9', B before a, and the non-ASCII name
// last. The index name is refused only below the root and only in capitals. Adding an existing
// file replaces its size in place. find returns none until the first level exists, then makes the
// deeper levels.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelTable,
    ::testing::Values(
        ModelCase{"DirMakesEveryLevelOnce", {"dir 2024/10", "dir 2024/10", "dir 2024"}, "<10> <10> <2024>",
                  "2024/{10/{}}"},
        ModelCase{"ByteOrderNotNumbersNorCase", {"dir b", "dir a", "dir 10", "dir 9", "dir B", "dir ab", "dir Яз"},
                  "<b> <a> <10> <9> <B> <ab> <Яз>", "10/{} 9/{} B/{} a/{} ab/{} b/{} Яз/{}"},
        ModelCase{"FilesInByteOrder",
                  {"file 9.mp3 1", "file 10.mp3 2", "file a.mp3 3", "file B.mp3 4"},
                  "added added added added", "10.mp3=2 9.mp3=1 B.mp3=4 a.mp3=3"},
        ModelCase{"IndexFileOnlyAtTheRoot",
                  {"file 2024/ARCLIST.XML 7", "file ARCLIST.XML 5", "file 2024/arclist.xml 6"},
                  "skipped added added", "2024/{arclist.xml=6} ARCLIST.XML=5"},
        ModelCase{"ReplacedRecordKeepsItsPlace",
                  {"file 2024/07.mp3 1", "file 2024/08.mp3 100", "file 2024/09.mp3 1", "file 2024/08.mp3 200"},
                  "added added added added", "2024/{07.mp3=1 08.mp3=200 09.mp3=1}"},
        ModelCase{"FileMakesItsFolders", {"file 2022/05/00.mp3 77"}, "added", "2022/{05/{00.mp3=77}}"},
        ModelCase{"FindNeedsTheFirstLevelOnly",
                  {"find 2023/01", "find 2023", "dir 2023", "find 2023/01", "find 2023/01/02", "find 2024/01"},
                  "none none <2023> <01> <02> none", "2023/{01/{02/{}}}"},
        ModelCase{"TrailingSlashGivesAnEmptyName", {"dir 2024/"}, "<>", "2024/{/{}}"},
        ModelCase{"SizesBeyondFourGigabytes", {"file big.mp3 5000000000", "file 2024/huge.aac 18446744073709551615"},
                  "added added", "2024/{huge.aac=18446744073709551615} big.mp3=5000000000"},
        ModelCase{"PathsBeyondTheLimitAddNothing",
                  {"dir " + kLong, "file " + kLong + " 1", "find " + kLong, "dir " + kLong.substr(1)},
                  "none skipped none <" + kLong.substr(1) + ">", kLong.substr(1) + "/{}"},
        ModelCase{"ClearEmptiesAndTheModelFillsAgain",
                  {"file 2024/10/a.mp3 1", "file x.mp3 2", "clear", "dir 2025"}, "added added cleared <2025>",
                  "2025/{}"}),
    [](const auto& info) { return std::string(info.param.name); });

// Pointers from AddDir and FindDir stay valid while siblings are added around them, and AddDir on
// an existing path returns the same node.
TEST(ArchiveModel, NodesAndRecordsStayPutUntilReplacedOrEmptied) {
    TeDirList root;
    TeDirList* ten = root.AddDir("2024/10");
    TeDirList* year = root.FindDir("2024");
    ASSERT_NE(ten, nullptr);
    ASSERT_NE(year, nullptr);
    // New siblings sort in around them; the nodes themselves do not move.
    root.AddDir("2023");
    root.AddDir("2025/01");
    root.AddDir("2024/09");
    EXPECT_EQ(root.AddDir("2024/10"), ten);
    EXPECT_EQ(root.FindDir("2024/10"), ten);
    EXPECT_EQ(root.Dir("2024"), year);
    root.AddFile("2024/10/a.mp3", 1);
    EXPECT_EQ(ten->File("a.mp3")->Size, 1u);
    EXPECT_EQ(ten->Dir("missing"), nullptr);
    EXPECT_EQ(ten->File("b.mp3"), nullptr);
}

TEST(ArchiveModel, ComparatorsGiveMinusOneZeroOrOne) {
    // The comparators return exactly -1, 0 or 1, not just any sign.
    TeDirList a("a"), b("b"), a2("a");
    EXPECT_EQ(ostrel::CompareDirNames(a, b), -1);
    EXPECT_EQ(ostrel::CompareDirNames(b, a), 1);
    EXPECT_EQ(ostrel::CompareDirNames(a, a2), 0);
    // hi starts with byte 0xD0, which must sort after '9' (0x39), so bytes compare unsigned. z has
    // x's name as a prefix.
    ostrel::ArchiveFileRecord x{"10.mp3", 1}, y{"9.mp3", 1}, z{"10.mp30", 1}, hi{"\xD0\xAF.mp3", 1};
    EXPECT_EQ(ostrel::CompareFileNames(x, y), -1);
    EXPECT_EQ(ostrel::CompareFileNames(x, z), -1);  // a prefix sorts first
    EXPECT_EQ(ostrel::CompareFileNames(hi, y), 1);  // bytes compare unsigned
}

}  // namespace
