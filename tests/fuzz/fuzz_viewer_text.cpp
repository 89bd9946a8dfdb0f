// Device text files decoded for the viewer and the update log
// (app/state/viewer_text.h): nothing is dropped, valid UTF-8 reads as UTF-8,
// and the UTF-8 path never makes an unpaired surrogate or a replacement
// character of its own.
#include "fuzz_support.h"

#include "app/state/viewer_text.h"

using namespace ostrel;

namespace {

bool PairedSurrogates(const QString& s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate()) {
            if (i + 1 >= s.size() || !s[i + 1].isLowSurrogate()) return false;
            ++i;
        } else if (s[i].isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = DecodeUtf8OrLatin1(bytes);
    FUZZ_CHECK(PairedSurrogates(text));
    // Every byte shows: at most one code unit per byte, at least one per
    // four bytes (and each invalid byte is one Latin-1 character).
    FUZZ_CHECK(text.size() <= bytes.size());
    FUZZ_CHECK(text.size() * 4 >= bytes.size());
    const QByteArray utf8 = text.toUtf8();
    if (!bytes.contains(QByteArrayView("\xEF\xBF\xBD"))) FUZZ_CHECK(!text.contains(QChar::ReplacementCharacter));
    // Text that is valid UTF-8 comes back byte for byte.
    if (QString::fromUtf8(bytes).toUtf8() == bytes.toByteArray() && !QString::fromUtf8(bytes).contains(QChar::ReplacementCharacter))
        FUZZ_CHECK(utf8 == bytes.toByteArray());

    const QString file = DecodeFileText(bytes);
    if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF)))
        FUZZ_CHECK(file.size() == qsizetype((size - 2 + 1) / 2));
    const QString lines = NormalizeLineEnds(file);
    FUZZ_CHECK(!lines.contains(QLatin1Char('\r')));
    return 0;
}

std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    std::vector<Bytes> seeds;
    for (const char* s : {"plain\r\ntext", "\xEF\xBB\xBF\xD0\xA0\xD0\xB0", "\xFF\xFE" "a\0b\0", "\xFE\xFF\0a\xD8\x3D",
                          "\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80", "\xF0\x9F\x98\x80\xE2\x82"})
        seeds.push_back(ToBytes(s));
    return seeds;
}
