// The firmware update file check, over files made by our own generator.
#include "app/state/update_file.h"

#include "update_file_maker.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace ostrel;
using Bytes = std::vector<uint8_t>;

namespace {

// Name turns a verdict into text, so a failed EXPECT_EQ prints the verdict's name instead of an
// enum number; "?" covers any value outside the listed ones.
const char* Name(UpdateFileVerdict v) {
    switch (v) {
        case UpdateFileVerdict::Sound: return "sound";
        case UpdateFileVerdict::Unreadable: return "unreadable";
        case UpdateFileVerdict::TooShort: return "too short";
        case UpdateFileVerdict::SizeMismatch: return "size mismatch";
        case UpdateFileVerdict::ChecksumMismatch: return "checksum mismatch";
    }
    return "?";
}

// Bytes are summed as big-endian 16-bit words, and a trailing odd byte counts as the high byte of
// a word. For example, {0x12, 0x34, 0x56} sums to 0x1234 + 0x5600 = 0x6834.
TEST(UpdateFileChecksum, BigEndianWordsWithALastOddByteHigh) {
    struct Case {
        Bytes data;
        uint32_t want;
    };
    const std::vector<Case> cases = {
        {{}, 0},
        {{0x12}, 0x1200},
        {{0x12, 0x34}, 0x1234},
        {{0x12, 0x34, 0x56}, 0x1234 + 0x5600},
        {{0x00, 0x01, 0x00, 0x02, 0x03}, 0x0001 + 0x0002 + 0x0300},
    };
    for (const Case& c : cases) EXPECT_EQ(UpdateFileChecksum(c.data.size(), c.data.data()), c.want);

    // The sum wraps at 2^32: 70,000 words of 0xFFFF.
    const Bytes ones(140000, 0xFF);
    // The expected value is computed in 64 bits and then cut to 32, so the test requires the sum
    // to wrap modulo 2^32 rather than stop at a maximum: 70000 * 0xFFFF = 4,587,450,000, which
    // leaves 292,482,704.
    EXPECT_EQ(UpdateFileChecksum(ones.size(), ones.data()), uint32_t(uint64_t(70000) * 0xFFFF));

    // Fed in pieces that split words, the sum is the same.
    const Bytes file = updfile::Make({.bodySize = 4097});
    const uint32_t whole = UpdateFileChecksum(file.size(), file.data());
    // Piece sizes 1, 3 and 7 start pieces at odd offsets, so a word's two bytes arrive in
    // different Add calls and UpdateChecksumSum must carry the lone byte over. The 4097-byte body
    // makes the total odd, so the last piece also ends on a lone high byte.
    for (size_t piece : {1u, 3u, 7u, 4096u}) {
        UpdateChecksumSum sum;
        for (size_t at = 0; at < file.size(); at += piece)
            sum.Add(file.data() + at, std::min(piece, file.size() - at));
        EXPECT_EQ(sum.Value(), whole) << "pieces of " << piece;
    }
}

TEST(UpdateFileCheck, VerdictsInMemoryAndOnDisk) {
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        UpdateFileVerdict want;
    };
    // Flipping the low bit of the last byte keeps the size and changes the sum, so only the
    // checksum step can catch it.
    auto lastByteChanged = [] {
        Bytes b = updfile::Make();
        b.back() ^= 0x01;
        return b;
    };
    auto sealedWithOddLastByteLow = [] {
        // A 41-byte file sealed as if its last byte (offset 40, even) counted
        // as a low byte: the check counts it x256 and refuses it.
        Bytes b = updfile::Make({.bodySize = 1});
        b.back() = 0x07;
        // MaskHeader is applied once before the edit and once after it, so the checksum field is
        // written into the plain header and then scrambled again; the two calls cancel out.
        updfile::MaskHeader(b);
        updfile::PutLe32(b, 36, 0);
        uint32_t sum = 0;
        // The checksum field was zeroed, so this sums the header as it is when sealed. Adding 0x07
        // as a low byte differs from the 0x0700 the check counts, so the verdict is a checksum
        // mismatch.
        for (size_t i = 0; i < 40; i += 2) sum += (uint32_t(b[i]) << 8) | b[i + 1];
        updfile::PutLe32(b, 36, sum + 0x07);
        updfile::MaskHeader(b);
        return b;
    };
    auto wordsSwapped = [] {
        // Two body words swapped keep the word sum: the format cannot see it.
        Bytes b = updfile::Make();
        // Swapping bytes 40-41 with 42-43 exchanges two whole words, which leaves a plain sum of
        // words unchanged.
        std::swap(b[40], b[42]);
        std::swap(b[41], b[43]);
        return b;
    };
    auto headerTextChanged = [] {
        Bytes b = updfile::Make();
        b[10] ^= 0x20;  // inside the scrambled header text
        return b;
    };
    auto unscrambledHeader = [] {
        Bytes b = updfile::Make();
        // Read plain, the scrambled-format size field holds other bytes, so the size comparison
        // decides this case.
        updfile::MaskHeader(b);  // a header stored plain is not ours
        return b;
    };
    const std::vector<Case> cases = {
        {"sound file", [] { return updfile::Make(); }, UpdateFileVerdict::Sound},
        {"sound, odd size", [] { return updfile::Make({.bodySize = 777, .seed = 5}); }, UpdateFileVerdict::Sound},
        {"sound, row 0", [] { return updfile::Make({.row = 0}); }, UpdateFileVerdict::Sound},
        {"sound, last row", [] { return updfile::Make({.row = 0xFF, .bodySize = 3000}); }, UpdateFileVerdict::Sound},
        {"sound, header only", [] { return updfile::Make({.bodySize = 0}); }, UpdateFileVerdict::Sound},
        {"sound, 41 bytes", [] { return updfile::Make({.bodySize = 1}); }, UpdateFileVerdict::Sound},
        {"41 bytes, last byte counted low", sealedWithOddLastByteLow, UpdateFileVerdict::ChecksumMismatch},
        {"recorded size one more", [] { return updfile::WithRecordedSize(updfile::Make(), 1041); },
         UpdateFileVerdict::SizeMismatch},
        {"recorded size one less", [] { return updfile::WithRecordedSize(updfile::Make(), 1039); },
         UpdateFileVerdict::SizeMismatch},
        {"one byte cut off", [] { Bytes b = updfile::Make(); b.pop_back(); return b; },
         UpdateFileVerdict::SizeMismatch},
        {"last byte changed", lastByteChanged, UpdateFileVerdict::ChecksumMismatch},
        {"header text changed", headerTextChanged, UpdateFileVerdict::ChecksumMismatch},
        {"header not scrambled", unscrambledHeader, UpdateFileVerdict::SizeMismatch},
        {"two words swapped", wordsSwapped, UpdateFileVerdict::Sound},
        {"empty", [] { return Bytes{}; }, UpdateFileVerdict::TooShort},
        {"39 bytes", [] { Bytes b = updfile::Make({.bodySize = 0}); b.pop_back(); return b; },
         UpdateFileVerdict::TooShort},
    };

    // Each case is checked twice: on the bytes in memory, and again after writing them to a
    // temporary file. Both paths must give the same verdict.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int n = 0;
    for (const Case& c : cases) {
        const Bytes b = c.make();
        // Verdicts are compared as names, so a failure shows readable text.
        EXPECT_EQ(Name(CheckUpdateBytes(b)), std::string(Name(c.want))) << c.what;
        // Each case gets its own file (f0.upd, f1.upd, ...), so no write depends on an earlier
        // one.
        const QString path = dir.filePath(QStringLiteral("f%1.upd").arg(n++));
        ASSERT_TRUE(updfile::Write(path, b));
        EXPECT_EQ(Name(CheckUpdateFile(path)), std::string(Name(c.want))) << c.what << " (file)";
    }
}

TEST(UpdateFileCheck, WhatIsNoFileIsUnreadable) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(CheckUpdateFile(dir.filePath(QStringLiteral("missing.upd"))), UpdateFileVerdict::Unreadable);
    EXPECT_EQ(CheckUpdateFile(dir.path()), UpdateFileVerdict::Unreadable) << "a folder";
    const QString locked = dir.filePath(QStringLiteral("locked.upd"));
    ASSERT_TRUE(updfile::Write(locked, updfile::Make()));
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    // If the process can still open the file despite owner-write-only permission, the file cannot
    // be made unreadable, and that check is skipped.
    if (!QFile(locked).open(QIODevice::ReadOnly)) {  // root reads it anyway
        EXPECT_EQ(CheckUpdateFile(locked), UpdateFileVerdict::Unreadable);
    }
}

TEST(UpdateFileCheck, LargeFileIsReadInPieces) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("big.upd"));
    // A body of more than 3 MiB makes CheckUpdateFile read the file in more than one piece. The
    // byte flipped just past 2 MiB tests that later pieces are summed too.
    Bytes b = updfile::Make({.bodySize = 3 * 1024 * 1024 + 11, .seed = 9});
    ASSERT_TRUE(updfile::Write(path, b));
    EXPECT_EQ(CheckUpdateFile(path), UpdateFileVerdict::Sound);
    b[2 * 1024 * 1024 + 1] ^= 0x40;  // in a later piece
    ASSERT_TRUE(updfile::Write(path, b));
    EXPECT_EQ(CheckUpdateFile(path), UpdateFileVerdict::ChecksumMismatch);
}

}  // namespace
