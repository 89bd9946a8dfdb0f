/*
 * Decodes the byte payloads of the archive replies. SplitListingReply separates the echoed path
 * field from the listing text, ParseListingText turns that text into ListingEntry values line by
 * line, and ParseArchiveDepths reads the eight day counts. Local helpers read little-endian words,
 * cut lines on a UTF-8 boundary, read a saturating decimal size and reject names that are not one
 * folder entry.
 */
#include "audio/archive_listing.h"

#include <limits>

namespace ostrel {

namespace {

uint32_t U32At(std::span<const uint8_t> p, size_t at) {
    // Little-endian: bytes 01 00 00 00 read as 1.
    return uint32_t(p[at]) | (uint32_t(p[at + 1]) << 8) | (uint32_t(p[at + 2]) << 16) | (uint32_t(p[at + 3]) << 24);
}

// Longest prefix of at most limit bytes that does not split a UTF-8 character.
std::string_view CutUtf8(std::string_view s, size_t limit) {
    if (s.size() <= limit) return s;
    // Backs up while s[n] is a continuation byte (10xxxxxx), so the cut lands before a lead byte;
    // with limit 255 and a two-byte character at bytes 254 and 255, n becomes 254.
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

uint64_t LeadingNumber(std::string_view s) {
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        const uint64_t d = uint64_t(c - '0');
        // Saturates instead of wrapping: once v*10+d would exceed the maximum, the result is the
        // maximum.
        if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::numeric_limits<uint64_t>::max();
        v = v * 10 + d;
    }
    return v;
}

bool IsFolderEntryName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

std::vector<ListingEntry> ParseListingText(std::string_view text) {
    std::vector<ListingEntry> out;
    size_t start = 0;
    for (;;) {
        const size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) break;  // no line feed: not a whole line
        const std::string_view line = CutUtf8(text.substr(start, lf - start), kListingLineLimit);
        start = lf + 1;

        const size_t first = line.find(' ');
        if (first == std::string_view::npos) continue;
        const size_t second = line.find(' ', first + 1);
        if (second == std::string_view::npos) continue;
        std::string_view name = line.substr(second + 1);
        name = name.substr(0, name.find('\0'));
        if (!IsFolderEntryName(name)) continue;

        ListingEntry e;
        e.Directory = line[0] == 'd';
        // The size is the text between the two spaces; "d  x", with nothing between them, gives 0.
        e.Size = LeadingNumber(line.substr(first + 1, second - first - 1));
        e.Name = std::string(name);
        out.push_back(std::move(e));
    }
    return out;
}

std::optional<ListingReply> SplitListingReply(std::span<const uint8_t> payload) {
    if (payload.size() < kListingTextOffset) return std::nullopt;
    const auto* bytes = reinterpret_cast<const char*>(payload.data());
    std::string_view field(bytes + 4, kListingPathField);
    ListingReply r;
    r.Path = field.substr(0, field.find('\0'));
    r.Text = std::string_view(bytes + kListingTextOffset, payload.size() - kListingTextOffset);
    return r;
}

std::optional<std::array<int32_t, 8>> ParseArchiveDepths(std::span<const uint8_t> payload) {
    if (payload.size() < kArchiveDepthsPayload) return std::nullopt;
    std::array<int32_t, 8> days{};
    for (size_t i = 0; i < days.size(); ++i) days[i] = static_cast<int32_t>(U32At(payload, 4 + 4 * i));
    return days;
}

bool IsPlayableExtension(std::string_view ext) {
    return ext == ".mp3" || ext == ".wav" || ext == ".aac" || ext == ".ogg";
}

bool IsPlayableName(std::string_view nameOrPath) { return IsPlayableExtension(LowerExtension(nameOrPath)); }

}  // namespace ostrel
