// What the device's archive replies carry, read without widgets: the
// directory listing (the requested path echoed, then one line per entry),
// the archive depths of the eight channels, and the names and extensions
// the archive page tells apart.
#pragma once

#include "audio/file_extension.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Only the first 255 bytes of a listing line count.
inline constexpr size_t kListingLineLimit = 255;
// The listing reply's payload: code, 256-byte path field, then the text.
inline constexpr size_t kListingPathField = 256;
inline constexpr size_t kListingTextOffset = 4 + kListingPathField;
// The depths reply's payload: code, then eight signed 32-bit day counts.
inline constexpr size_t kArchiveDepthsPayload = 4 + 8 * 4;

struct ListingEntry {
    bool Directory = false;
    uint64_t Size = 0;
    std::string Name;  // UTF-8 bytes as listed

    bool operator==(const ListingEntry&) const = default;
};

// Cuts listing text into entries. A line ends at a line feed; text after
// the last line feed is an unfinished line and is dropped. Only the first
// 255 bytes of a line count (cut on a character boundary). Line grammar:
// type character, space, size, space, name: "d" is a directory, any other
// type a file; the size is the unsigned decimal after the first space (0
// when there is none, the largest value when it overflows); the name is
// everything after the second space, spaces included, up to a NUL. A line
// without two spaces is skipped, and so is a name that cannot be one entry
// of one folder (empty, ".", "..", or holding "/"): such a name would put
// the entry elsewhere in the tree, or outside the channel's archive.
std::vector<ListingEntry> ParseListingText(std::string_view text);

struct ListingReply {
    std::string_view Path;  // the path field up to its NUL
    std::string_view Text;  // from payload byte 260 to the end
};
// Splits the payload of a listing reply (code 4 included); none when it is
// too short to hold the path field.
std::optional<ListingReply> SplitListingReply(std::span<const uint8_t> payload);

// The eight day counts of an ArchiveDepths payload (code 11 included); none
// when the payload is too short for them.
std::optional<std::array<int32_t, 8>> ParseArchiveDepths(std::span<const uint8_t> payload);

// ".mp3", ".wav", ".aac" or ".ogg".
bool IsPlayableExtension(std::string_view lowerExtension);
bool IsPlayableName(std::string_view nameOrPath);

}  // namespace ostrel
