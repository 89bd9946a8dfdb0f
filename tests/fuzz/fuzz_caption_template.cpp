// Caption templates (app/caption_template.h): ExpandTemplate with a fuzzed
// template, channel, host name, device state image and alias file, and the
// pieces it is made of (ExpandModType, ExpandAlias, Utf8Prefix).
//
// Layout: channel byte, template (u16 length), host name (u8 length), alias
// text (u16 length; absent when empty), then the configuration payload of
// the state image (the rest, zero-filled to 1328 bytes).
#include "fuzz_support.h"

#include "app/state/caption_template.h"
#include "app/state/device_state.h"
#include "platform/profile.h"

#include <QByteArray>

#include <memory>

using namespace ostrel;
using fuzz::Bytes;

namespace {

bool IsPrefix(std::string_view prefix, std::string_view text) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const int channel = int(int8_t(in.U8())) % 10;  // -9..9: out of range both ways
    const std::string tmpl = in.LongString(2048);
    const std::string host = in.ShortString();
    const std::string aliasText = in.LongString(8192);
    Bytes payload = in.Take(DeviceStateImage::kPayloadSize);
    payload.resize(DeviceStateImage::kPayloadSize, 0);

    DeviceStateImage state;
    state.ApplyChannelConfig(payload.data());
    std::unique_ptr<profile::IniView> aliases;
    if (!aliasText.empty())
        aliases = std::make_unique<profile::IniView>(QByteArray(aliasText.data(), qsizetype(aliasText.size())));

    const TemplateSources sources{&state, aliases.get(), host};
    std::string result = "stale";
    const int r = ExpandTemplate(sources, channel, tmpl, result);
    const bool inUse = channel >= 0 && channel < kChannelCount && state.Mode(channel) != kChannelModeUnused;
    FUZZ_CHECK(r == (inUse ? 0 : -1));
    if (r != 0) FUZZ_CHECK(result.empty());
    FUZZ_CHECK(result.size() <= size_t(kTemplateResultMax));

    // The pieces on their own.
    std::string text = tmpl;
    const size_t before = text.size();
    FUZZ_CHECK(ExpandModType(state.Mode(0), text) >= 0);
    FUZZ_CHECK(text.size() <= before);

    const size_t alias = tmpl.find("$alias{");
    if (alias != std::string::npos && channel >= 0 && channel < kChannelCount) {
        const std::string_view afterOpen = std::string_view(tmpl).substr(alias + 7);
        std::string out = "x";
        const int used = ExpandAlias(sources, channel, afterOpen, out);
        FUZZ_CHECK(used >= 7 && size_t(used) <= 7 + afterOpen.size());
        FUZZ_CHECK(out.size() <= 1 + size_t(kAliasValueMax));
    }

    const size_t cut = in.U16() % (tmpl.size() + 2);
    const std::string_view prefix = Utf8Prefix(tmpl, cut);
    FUZZ_CHECK(prefix.size() <= cut && IsPrefix(prefix, tmpl));
    if (prefix.size() < tmpl.size()) FUZZ_CHECK(prefix.size() + 3 >= cut || prefix.size() == cut);

    const std::string freq = FrequencyText(state.Frequency(channel < 0 ? 0 : channel % kChannelCount));
    FUZZ_CHECK(!freq.empty() && freq.size() <= 7);
    return 0;
}

std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    using namespace std::literals;
    // A configuration payload with channel 1 (index 0) a tuner on 102.70 MHz,
    // AAC at 44.1 kHz, RDS texts and a name template.
    Bytes config(DeviceStateImage::kPayloadSize, 0);
    auto put = [&](size_t at, std::string_view s) { std::copy(s.begin(), s.end(), config.begin() + ptrdiff_t(at)); };
    config[0x0C] = 1;                 // mode: tuner
    config[0x0D] = 2;                 // channel 2: another mode
    put(0x01C, "Radio $chan $freq");  // name template
    put(0x21C, "\x80\x4b\x5c\x65"sv); // time
    config[0x220] = 0x1E, config[0x221] = 0x28;  // 10270
    config[0x230] = 2;                           // aac
    config[0x238] = 5;
    config[0x240] = 6;
    put(0x2B0, "RADIO1  ");
    put(0x310, "Now playing: something");
    const std::string aliases = "[common]\nch.1=First\nkey=Value\n[freq]\n102.70=Europa Plus\n";
    std::vector<Bytes> seeds;
    for (std::string_view t :
         {"$name $D.$M.$Y $h:$m:$s"sv, "$modtype{{FM $freq}{Line}} $compr $bitrate $samplerate"sv,
          "$alias{$freq} / $alias{ch.$chan} / $alias{key} / $alias{missing"sv, "$rds_ps|$rds_rt|$hostname"sv,
          "\\$chan \\$modtype{{a}{b}} $$ $"sv, "\xd0\x9a\xd0\xb0\xd0\xbd\xd0\xb0\xd0\xbb $chan"sv,
          "$modtype{{$modtype{{a}{b}}}{c}}"sv}) {
        seeds.push_back(
            SeedWriter().U8(0).Long(t).Short("host-pc").Long(aliases).Raw(config).U16(10).Done());
    }
    seeds.push_back(SeedWriter().U8(1).Long("$chan").Short("").Long("").Raw(config).Done());
    return seeds;
}
