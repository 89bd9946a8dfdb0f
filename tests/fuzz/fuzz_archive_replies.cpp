// The archive lister's plain replies (audio/archive_browser.h): DiskUsage
// and ArchiveDepths payloads of fuzzed length and content, with the bulk
// flag and the code fuzzed too.
//
// A reply is taken only when it is long enough for what is read from it:
// the depths only with all eight counts present (and then exactly those),
// the disk figures only from a text with the device's disk and four numbers
// (and then exactly the parser's); anything else leaves the last report as
// it was, except a disk text without the disk, which empties the line.
#include "fuzz_support.h"

#include "app/state/device_state.h"
#include "audio/archive_browser.h"
#include "audio/archive_listing.h"

using namespace ostrel;
using fuzz::Bytes;
using Effect = ArchiveBrowser::ReplyEffect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    ArchiveBrowser b;
    int shown = 0, cleared = 0, depths = 0, trees = 0;
    ArchiveListerHooks hooks;
    hooks.DiskUsageShown = [&](const DiskUsage& u) {
        ++shown;
        FUZZ_CHECK(!FormatDiskUsageLabel(u.UsedKiB, u.TotalKiB, u.Percent).isEmpty());
    };
    hooks.DiskUsageCleared = [&] { ++cleared; };
    hooks.ArchiveDepthsShown = [&](const std::array<int32_t, 8>&) { ++depths; };
    hooks.TreeRebuilt = [&](const ArchiveTreeNode&) { ++trees; };

    for (int op = 0; op < 32 && !in.Empty(); ++op) {
        const uint8_t shape = in.U8();
        const bool bulk = shape & 1;
        Bytes payload;
        switch ((shape >> 1) % 4) {
        case 0: payload = {2, 0, 0, 0}; break;
        case 1: payload = {11, 0, 0, 0}; break;
        case 2: payload = {uint8_t(in.U8()), 0, 0, 0}; break;
        default: break;  // the code comes from the rest
        }
        const Bytes rest = in.Long(4096);
        payload.insert(payload.end(), rest.begin(), rest.end());
        if (shape & 0x80) payload.resize(in.U8() % (payload.size() + 1));  // cut anywhere

        const auto daysBefore = b.ArchiveDays;
        const int64_t usedBefore = b.DiskUsed, totalBefore = b.DiskTotal;
        const bool knownBefore = b.DiskKnown();
        const int shownBefore = shown, clearedBefore = cleared, depthsBefore = depths;
        const Effect effect = b.HandleReply(bulk, payload, hooks);

        const uint32_t code = payload.size() >= 4 ? GetU32(payload.data()) : 0xFFFFFFFFu;
        const bool isDepths = payload.size() >= 4 && !bulk && code == 11;
        const bool isDisk = payload.size() > 4 && !bulk && code == 2;
        FUZZ_CHECK(trees == 0);  // no request was made: no listing is taken

        if (isDepths && payload.size() >= kArchiveDepthsPayload) {
            FUZZ_CHECK(effect == Effect::ArchiveDepths && depths == depthsBefore + 1);
            for (size_t i = 0; i < 8; ++i)
                FUZZ_CHECK(b.ArchiveDays[i] == int32_t(GetU32(payload.data() + 4 + 4 * i)));
        } else {
            FUZZ_CHECK(b.ArchiveDays == daysBefore && depths == depthsBefore);
        }

        bool diskCleared = false;
        if (isDisk) {
            const std::string_view text(reinterpret_cast<const char*>(payload.data()) + 4, payload.size() - 4);
            const auto parsed = ParseDiskUsage(text);
            if (!HasDiskMarker(text)) {
                diskCleared = true;
                FUZZ_CHECK(effect == Effect::DiskCleared && !b.DiskKnown() && cleared == clearedBefore + 1);
            } else if (parsed) {
                FUZZ_CHECK(effect == Effect::DiskUsage && b.DiskKnown() && shown == shownBefore + 1);
                FUZZ_CHECK(b.DiskUsed == parsed->UsedKiB && b.DiskTotal == parsed->TotalKiB &&
                           b.DiskFree == parsed->FreeKiB && b.DiskPercent == parsed->Percent);
            } else {
                FUZZ_CHECK(effect == Effect::DiskUnchanged);
            }
        }
        if (!isDisk || effect == Effect::DiskUnchanged) {
            FUZZ_CHECK(b.DiskKnown() == knownBefore && b.DiskUsed == usedBefore && b.DiskTotal == totalBefore);
            FUZZ_CHECK(shown == shownBefore);
        }
        if (!diskCleared) FUZZ_CHECK(cleared == clearedBefore);
    }
    return 0;
}

std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    using fuzz::SeedWriter;
    using namespace std::literals;
    std::vector<Bytes> seeds;
    std::string depths;
    for (int32_t d : {90, 60, 30, 90, 14, 90, 7, -1})
        for (int i = 0; i < 4; ++i) depths.push_back(char(uint32_t(d) >> (8 * i)));
    seeds.push_back(SeedWriter()
                        .U8(0 << 1).Long("Filesystem 1K-blocks Used Available Use% Mounted on\n"
                                         "/dev/sda1 976762584 312345678 664416906 32% /mnt/archive\n")
                        .U8(1 << 1).Long(depths)
                        .U8(0x80 | (1 << 1)).Long(depths).U8(35)   // one byte short
                        .U8(0 << 1).Long("/dev/hda1 1 2 3 4%")     // another disk
                        .U8(0 << 1).Long("/dev/sdb 1 2 3")         // three figures
                        .U8(1 | (0 << 1)).Long("/dev/sda1 1 2 3 4") // as bulk
                        .U8(0 << 1).Long("/dev/sda1 -9223372036854775808 99999999999999999999 0 100%")
                        .Done());
    return seeds;
}
