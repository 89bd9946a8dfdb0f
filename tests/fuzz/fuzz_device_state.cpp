// The status poller's replies applied to the device state
// (app/device_state.h): DeviceStateModel::ApplyReply with fuzzed payloads,
// total lengths (too short, exact, odd, beyond the poller's limit) and bulk
// flags, one after another on one model, each payload in a buffer of
// exactly the announced size; then what the displays read (LoadReading,
// ChannelCaption, ChannelButtonEnabled, the alarm edge). ParseDiskUsage and
// HasDiskMarker on raw text too.
#include "fuzz_support.h"

#include "app/state/device_state.h"
#include "platform/profile.h"

#include <QtGlobal>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

using namespace ostrel;
using fuzz::Bytes;

namespace {

// Makes one temporary directory per process on the first call and reuses it for every later input.
// If mkdtemp fails it falls back to /tmp. The directory is removed at exit, and rmdir only
// succeeds on an empty directory.
const QString& FuzzTempDir() {
    static const QString dir = [] {
        char tmpl[] = "/tmp/ostrel-fuzz-XXXXXX";
        // Kept static so the captureless lambda given to atexit can reach it without capturing
        // anything.
        static std::string made = ::mkdtemp(tmpl) ? tmpl : "/tmp";
        std::atexit([] { ::rmdir(made.c_str()); });  // empty again: every alias copy is deleted
        return QString::fromLocal8Bit(made.c_str());
    }();
    return dir;
}

// Message handler that drops all Qt log output.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Pick bytes below 128 choose from boundary totals around the 8-byte header, 12, 16, the 728
// status reply, the 1336 configuration reply and 4096, plus -1. Higher pick bytes read a U16, e.g.
// 60 % 5000 - 8 = 52, so totals range from -8 to 4991.
int PickLength(fuzz::Input& in) {
    static constexpr int kLengths[] = {0, 7, 8, 11, 12, 13, 16, 20, 727, 728, 729, 1335, 1336, 1337, 4095, 4096, -1};
    const uint8_t pick = in.U8();
    if (pick < 128) return kLengths[pick % std::size(kLengths)];
    return int(in.U16() % 5000) - 8;
}

// Ties the parser to the marker in both directions: a successful parse needs the disk marker, and
// text without the marker never parses.
void CheckDisk(std::string_view text) {
    const auto usage = ParseDiskUsage(text);
    if (usage) FUZZ_CHECK(HasDiskMarker(text));
    if (!HasDiskMarker(text)) FUZZ_CHECK(!usage);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initializer installs the quiet handler once per process, not once per input.
    static const bool init = [] {
        qInstallMessageHandler(Quiet);
        return true;
    }();
    (void)init;
    fuzz::Input in(data, size);
    if (in.U8() == 0xFF) {  // the df line on its own
        CheckDisk(in.RestString());
        return 0;
    }

    DeviceStateModel model;
    model.TempDir = FuzzTempDir();
    model.TempPrefix = QStringLiteral("fzz");
    for (int step = 0; step < 8 && !in.Empty(); ++step) {
        const int total = PickLength(in);
        const uint8_t flags = in.U8();
        const bool bulk = flags & 1;
        // The payload is the total minus the 8-byte header, e.g. 1336 → 1328, the configuration
        // payload size. Totals of 8 or less give 0.
        const size_t payloadSize = total > 8 ? size_t(total - 8) : 0;
        Bytes payload = in.Long(payloadSize);
        if (payload.size() < payloadSize) payload.resize(payloadSize, uint8_t(flags));
        // Flag bits 1–2 choose the code: 0 keeps the fuzzed bytes, and 1, 2, 3 select 2, 3, 5. For
        // example, flags 6 gives (6>>1)&3 = 3, so the code becomes 5.
        if ((flags & 6) && payloadSize >= 4) {  // put a known code first
            static constexpr uint8_t kCodes[] = {2, 3, 5};
            payload[0] = kCodes[((flags >> 1) & 3) - 1], payload[1] = payload[2] = payload[3] = 0;
        }
        // The payload is copied into a heap buffer of exactly payloadSize bytes, so any read past
        // the announced size leaves the allocation. At least one byte is allocated.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[payloadSize ? payloadSize : 1]);
        std::copy(payload.begin(), payload.end(), exact.get());

        // Recorded so that any reply other than Aliases can be checked to leave the alias file as
        // it was.
        const bool hadAliases = model.AliasIniFile != nullptr;
        const ReplyKind kind = model.ApplyReply(exact.get(), total, bulk);
        if (kind == ReplyKind::Status) FUZZ_CHECK(bulk && total == int(kStatusReplyLength));
        if (kind == ReplyKind::ChannelConfig) {
            FUZZ_CHECK(bulk && total == int(kChannelConfigReplyLength));
            // Modes are read from payload offset 12 + c and states from 20 + c.
            for (int c = 0; c < kChannelCount; ++c) {
                FUZZ_CHECK(model.ChannelModes[c] == payload[12 + c]);
                FUZZ_CHECK(model.ChannelStates[c] == payload[20 + c]);
            }
        }
        if (kind == ReplyKind::DiskUsage) {
            FUZZ_CHECK(model.Reading.StorageUsed >= 0 && model.Reading.StorageUsed <= 100);
            FUZZ_CHECK(model.Reading.StorageTotal == 0 || model.Reading.StorageTotal == 100);
        }
        if (kind == ReplyKind::ConfigAccess) FUZZ_CHECK(total == 16 && !bulk);
        if (kind == ReplyKind::Aliases) {
            FUZZ_CHECK(!bulk && total >= 12);
            FUZZ_CHECK((model.AliasIniFile == nullptr) == (model.AliasStream == nullptr));
            if (model.AliasStream) {
                FUZZ_CHECK(model.AliasStream->size() <= size_t(DeviceStateModel::kMaxAliasText));
                FUZZ_CHECK(model.AliasStream->find('\0') == std::string::npos);
                FUZZ_CHECK(!model.AliasTempPath.isEmpty());
            }
        } else {
            FUZZ_CHECK((model.AliasIniFile != nullptr) == hadAliases);
        }
        // Runs for any non-bulk reply with a total of at least 12, whatever its code, on the text
        // after the 4-byte code.
        if (!bulk && total >= 12 && payloadSize >= 4) CheckDisk({reinterpret_cast<const char*>(exact.get()) + 4, payloadSize - 4});

        // Indexes -1 and kChannelCount probe one out-of-range channel on each side.
        for (int c = -1; c <= kChannelCount; ++c) {
            const bool loaded = model.LoadReading(c);
            if (loaded) FUZZ_CHECK(c >= 0 && c < kChannelCount);
            FUZZ_CHECK(model.Reading.RdsPs.back() == 0 && model.Reading.RdsRt.back() == 0);
            const QString caption = model.ChannelCaption(c);
            if (c < 0 || c >= kChannelCount) FUZZ_CHECK(caption.isEmpty() && !model.ChannelButtonEnabled(c));
            FUZZ_CHECK(caption.toUtf8().size() <= 3 * 511);
        }
        // The alarm edge may sound only when flag bit 3 asks for it. Bit 4 releases session data,
        // so later steps run on the released state.
        const bool sound = model.TakeAlarmEdge(flags & 8);
        if (sound) FUZZ_CHECK(flags & 8);
        if (flags & 0x10) model.ReleaseSessionData();
    }
    // Deleting the alias copy here leaves the shared directory empty for the rmdir at exit.
    model.DeleteAliasTempFile();
    FUZZ_CHECK(model.AliasTempPath.isEmpty());
    return 0;
}

std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    using namespace std::literals;
    std::vector<Bytes> seeds;
    Bytes config(1328, 0);
    config[12] = 1, config[13] = 1, config[20] = 3;
    const std::string name = "$alias{ch.$chan} $freq";
    std::copy(name.begin(), name.end(), config.begin() + 28);
    const Bytes status(720, 0x41);
    // Trace of this seed: pick 12 → 1336 and pick 9 → 728, both bulk. Pick 200 with 60 → 52, with
    // the 43-byte disk text padded by flag byte 2. Pick 6 → 16, where flags 4 set code 3.
    seeds.push_back(SeedWriter()
                        .U8(0)                      // not the df-only mode
                        .U8(12).U8(1).Long(config)  // 1336, bulk: configuration
                        .U8(9).U8(1).Long(status)   // 728, bulk: status
                        .U8(200).U16(60).U8(2).Long("\x02\0\0\0/dev/sda1 972404 249316 723088 26% /mnt"sv)
                        .U8(200).U16(60).U8(6).Long("\x05\0\0\0[common]\nch.1=One\nch.2=Two\n"sv)
                        .U8(6).U8(4).Long("\x03\0\0\0\xff\xff\xff\xff"sv)  // 16: config access
                        .Done());
    seeds.push_back(SeedWriter().U8(0xFF).Raw("Filesystem 1K-blocks Used Available Use% Mounted on\n"
                                              "/dev/sda1 972404 249316 723088 26% /mnt\n")
                        .Done());
    // Extreme figures: the int64 minimum, an explicit plus sign, the int64 maximum and an
    // int32-maximum percent.
    seeds.push_back(SeedWriter().U8(0xFF).Raw("/dev/sdb -9223372036854775808 +1 9223372036854775807 2147483647").Done());
    return seeds;
}
