// Local file names made from device text (platform/temp_files.h,
// CleanLocalName): whatever the device calls a file, the local name holds
// no "/", "\" or control character, is never "." or "..", fits 255 bytes
// of UTF-8 and is empty only when the device's name was.
#include "fuzz_support.h"

#include "platform/temp_files.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString local = CleanLocalName(name);
    FUZZ_CHECK(local.isEmpty() == name.isEmpty());
    FUZZ_CHECK(local != QStringLiteral(".") && local != QStringLiteral(".."));
    FUZZ_CHECK(local.toUtf8().size() <= 255);
    bool plain = name.toUtf8().size() <= 255 && name != QStringLiteral(".") && name != QStringLiteral("..");
    for (QChar c : local) {
        const char16_t u = c.unicode();
        FUZZ_CHECK(u != u'/' && u != u'\\' && u >= 0x20 && u != 0x7F && !(u >= 0x80 && u <= 0x9F));
    }
    for (QChar c : name) {
        const char16_t u = c.unicode();
        plain = plain && u != u'/' && u != u'\\' && u >= 0x20 && u != 0x7F && !(u >= 0x80 && u <= 0x9F);
    }
    if (plain) FUZZ_CHECK(local == name);
    return 0;
}

std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    std::vector<Bytes> seeds;
    for (const char* s : {"rec_2024-01-01_12-00.mp3", "..", ".", "../../etc/passwd", "a\\b\r\n\x7f\xc2\x85",
                          "\xd0\x97\xd0\xb0\xd0\xbf\xd0\xb8\xd1\x81\xd1\x8c.ogg"})
        seeds.push_back(ToBytes(s));
    seeds.push_back(ToBytes(std::string(254, 'a') + "\xf0\x9f\x8e\xb5.mp3"));
    return seeds;
}
