// The df line of the device's disk, as the DiskUsage reply carries it.
#include "app/state/device_state.h"

#include "platform/language.h"

#include <limits>

namespace ostrel {

namespace {

constexpr std::string_view kDiskMarker = "/dev/sd";

std::string_view UpToNul(std::string_view text) {
    size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One decimal number the way scanf's %d reads it: white space, an optional
// sign, at least one digit. A value beyond the type's range does not parse.
template <typename Int>
bool ReadNumber(std::string_view text, size_t& pos, Int& out) {
    while (pos < text.size() && IsSpace(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    size_t digits = 0;
    // Accumulate negatively so that the type's minimum fits too.
    Int value = 0;
    constexpr Int kMin = std::numeric_limits<Int>::min();
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        Int d = static_cast<Int>(text[pos] - '0');
        if (value < (kMin + d) / 10) return false;
        value = static_cast<Int>(value * 10 - d);
        ++pos;
        ++digits;
    }
    if (digits == 0) return false;
    if (!negative) {
        if (value == kMin) return false;
        value = static_cast<Int>(-value);
    }
    out = value;
    return true;
}

}  // namespace

bool HasDiskMarker(std::string_view text) { return UpToNul(text).find(kDiskMarker) != std::string_view::npos; }

std::optional<DiskUsage> ParseDiskUsage(std::string_view text) {
    std::string_view t = UpToNul(text);
    size_t pos = t.find(kDiskMarker);
    if (pos == std::string_view::npos) return std::nullopt;
    pos = t.find(' ', pos);
    if (pos == std::string_view::npos) return std::nullopt;  // nothing after the device name
    DiskUsage usage;
    if (!ReadNumber(t, pos, usage.TotalKiB) || !ReadNumber(t, pos, usage.UsedKiB) ||
        !ReadNumber(t, pos, usage.FreeKiB) || !ReadNumber(t, pos, usage.Percent))
        return std::nullopt;
    return usage;
}

QString FormatDiskUsageLabel(int64_t usedKiB, int64_t totalKiB, int32_t percent) {
    const double used = static_cast<double>(usedKiB) / 1048576.0;
    const double total = static_cast<double>(totalKiB) / 1048576.0;
    // The percent sign after the figure is printed literally; the unit is
    // the language's own (Russian "ГБ").
    return Tr("Using disk space: %1G from %2G (%3%)", "Использование диска: %1 ГБ из %2 ГБ (%3%)")
        .arg(used, 0, 'f', 3)
        .arg(total, 0, 'f', 3)
        .arg(percent);
}

}  // namespace ostrel
