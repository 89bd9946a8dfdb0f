// Stored passwords of the settings file (platform/stored_password.h),
// against a key in a private folder of the fuzz run:
//   mode 0: any text as the stored value;
//   mode 1: the protected marker and any text;
//   mode 2: the protected marker and the hexadecimal of any bytes (reaches
//           the sealed-box opening);
//   mode 3: the older masked form of any bytes, which reads back as one
//           character per byte up to the first masked zero;
//   mode 4: any password encodes and decodes to itself.
// A value that fails to decode reads as empty, never crashes.
#include "fuzz_support.h"

#include "platform/stored_password.h"

#include <QByteArray>

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace ostrel;

namespace {

void UseFuzzKeyDir() {
    static const bool done = [] {
        char tmpl[] = "/tmp/ostrel-fuzz-XXXXXX";
        static std::string dir = ::mkdtemp(tmpl) ? tmpl : "";
        if (dir.empty()) std::abort();
        SetStoredPasswordKeyDir(QString::fromStdString(dir));
        std::atexit([] {
            ::unlink((dir + "/password.key").c_str());
            ::rmdir(dir.c_str());
        });
        return true;
    }();
    (void)done;
}

QString Hex(const fuzz::Bytes& b) {
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())).toHex());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UseFuzzKeyDir();
    fuzz::Input in(data, size);
    const uint8_t mode = in.U8() % 5;
    const fuzz::Bytes rest = in.Rest();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(rest.data()), qsizetype(rest.size()));
    const QString marker = QLatin1StringView(StoredPasswordMarker);
    switch (mode) {
    case 0: {
        const QString out = DecodeStoredPassword(text);
        if (!text.startsWith(marker)) FUZZ_CHECK(out.size() <= text.size() / 2);
        break;
    }
    case 1:
        (void)DecodeStoredPassword(marker + text);
        break;
    case 2: {
        const QString out = DecodeStoredPassword(marker + Hex(rest));
        // Shorter than nonce + tag is refused before any key is needed.
        if (rest.size() < 40) FUZZ_CHECK(out.isEmpty());
        break;
    }
    case 3: {
        fuzz::Bytes masked = rest;
        for (auto& b : masked) b ^= PasswordMask;
        const QString out = DecodeStoredPassword(Hex(masked));
        QString want;
        for (uint8_t b : rest) {
            if (b == 0) break;
            want += QChar(char16_t(b));
        }
        FUZZ_CHECK(out == want || (rest.empty() && out.isEmpty()));
        break;
    }
    default: {
        bool ok = false;
        const QString stored = EncodeStoredPassword(text, &ok);
        FUZZ_CHECK(ok);
        FUZZ_CHECK(text.isEmpty() ? stored.isEmpty() : stored.startsWith(marker));
        FUZZ_CHECK(!text.isEmpty() || stored.isEmpty());
        if (text.size() >= 16) FUZZ_CHECK(!stored.contains(text));  // never in clear
        FUZZ_CHECK(DecodeStoredPassword(stored) == text);
        break;
    }
    }
    return 0;
}

std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    using namespace std::literals;
    std::vector<Bytes> seeds;
    seeds.push_back(SeedWriter().U8(0).Raw("3B3B3B").Done());
    seeds.push_back(SeedWriter().U8(0).Raw("$OFM1$00112233").Done());
    seeds.push_back(SeedWriter().U8(0).Raw("\xd0\x9f\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c").Done());
    seeds.push_back(SeedWriter().U8(1).Raw("ZZ").Done());
    seeds.push_back(SeedWriter().U8(2).Raw(Bytes(60, 0xAB)).Done());
    seeds.push_back(SeedWriter().U8(3).Raw("secret\0tail"sv).Done());
    seeds.push_back(SeedWriter().U8(4).Raw("p\xc3\xa4ssw\xc3\xb6rd \xf0\x9f\x94\x91").Done());
    return seeds;
}
