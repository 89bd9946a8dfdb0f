// The firmware update file check (app/state/update_file.h) over any bytes:
//   mode 0: the bytes as a file; the verdict must match a plain reference
//           reading of the format;
//   mode 1: the bytes resealed (size and checksum made to fit): sound, and
//           any one byte changed (but the row selector) makes it damaged;
//   mode 2: as mode 0, through a file on disk (same verdict as in memory).
#include "fuzz_support.h"

#include "../support/update_file_maker.h"
#include "app/state/update_file.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace ostrel;

namespace {

// The format read the simplest way: copy, unscramble, compare.
UpdateFileVerdict Reference(fuzz::Bytes b) {
    if (b.size() < 40) return UpdateFileVerdict::TooShort;
    updfile::MaskHeader(b);
    const uint32_t size = GetU32(b.data() + 32);
    if (size != b.size()) return UpdateFileVerdict::SizeMismatch;
    const uint32_t recorded = GetU32(b.data() + 36);
    updfile::PutLe32(b, 36, 0);
    return updfile::WordSum(b) == recorded ? UpdateFileVerdict::Sound : UpdateFileVerdict::ChecksumMismatch;
}

const QString& ScratchFile() {
    static const QString path = [] {
        char tmpl[] = "/tmp/ostrel-fuzz-upd-XXXXXX";
        const int fd = ::mkstemp(tmpl);
        if (fd < 0) std::abort();
        ::close(fd);
        static std::string keep = tmpl;
        std::atexit([] { ::unlink(keep.c_str()); });
        return QString::fromStdString(keep);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t mode = in.U8() % 3;
    const uint16_t at = in.U16();
    const uint8_t flip = uint8_t(in.U8() | 1);
    fuzz::Bytes bytes = in.Rest();
    switch (mode) {
        case 0:
            FUZZ_CHECK(CheckUpdateBytes(bytes) == Reference(bytes));
            break;
        case 1: {
            if (bytes.size() < 40) bytes.resize(40, 0);
            bytes = updfile::Reseal(bytes);
            FUZZ_CHECK(CheckUpdateBytes(bytes) == UpdateFileVerdict::Sound);
            const size_t i = at % bytes.size();
            if (i != 1) {
                bytes[i] ^= flip;
                FUZZ_CHECK(CheckUpdateBytes(bytes) != UpdateFileVerdict::Sound);
            }
            break;
        }
        default: {
            FUZZ_CHECK(updfile::Write(ScratchFile(), bytes));
            const UpdateFileVerdict onDisk = CheckUpdateFile(ScratchFile());
            FUZZ_CHECK(onDisk == CheckUpdateBytes(bytes));
            FUZZ_CHECK(onDisk == Reference(bytes));
            break;
        }
    }
    return 0;
}

std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    std::vector<Bytes> seeds;
    auto seed = [&](uint8_t mode, const Bytes& file) {
        seeds.push_back(SeedWriter().U8(mode).U16(45).U8(0x10).Raw(file).Done());
    };
    const Bytes sound = updfile::Make({.bodySize = 60});
    for (uint8_t mode = 0; mode < 3; ++mode) seed(mode, sound);
    seed(0, updfile::Make({.row = 0xFF, .bodySize = 1}));
    seed(0, updfile::WithRecordedSize(sound, 101));
    seed(0, Bytes(39, 0));
    seed(1, Bytes(41, 0xAA));
    seed(2, Bytes());
    return seeds;
}
