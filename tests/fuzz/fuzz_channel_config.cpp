// The channel configuration file (config/channel_config.h) over fuzzed file
// bytes and fuzzed edits; see config_harness.h for what is checked.
#include "config_harness.h"

#include "config/channel_config.h"

namespace {

// Returns the defaults for the two cases the harness exercises: with `installed` set, the channel
// default is "source"; otherwise it is an empty QString.
ostrel::config::ChannelDefaults Defaults(bool installed) {
    return ostrel::config::ChannelDefaults{installed ? QStringLiteral("source") : QString()};
}

// Adapter handed to FuzzConfigFile as its file type. Read, Write and Table all build their
// defaults from the same `installed` flag through Defaults, so reading, writing and the table
// describe one setup.
struct ChannelFile {
    static ostrel::config::LoadedChannelFile Read(const QByteArray& b, bool installed) {
        return ostrel::config::ReadChannelFile(b, Defaults(installed), 1);
    }
    static QByteArray Write(const ostrel::profile::IniView& f, const ostrel::config::ConfigValues& v,
                            bool installed) {
        return ostrel::config::WriteChannelFile(f, v, Defaults(installed));
    }
    static const ostrel::config::FileTable& Table(bool installed) { return ostrel::config::ChannelTable(Defaults(installed)); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    fuzz::FuzzConfigFile<ChannelFile>(in);
    return 0;
}

// Three seed files: an empty one; a CRLF one with a comment line, a Cyrillic quoted name, sections
// repeated in a different case, scheduler keys "0" and "00", an empty value and an unknown
// section; and an LF one with double and single quotes.
std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    const char* files[] = {
        "",
        ("; device\r\n[channel]\r\nmode=scanner\r\nname=\"  Радио  \"\r\n[Recorder]\r\nrec_time=20\r\nhw=1\r\n"
        "save2arc=log_file rec_file\r\n[scheduler]\r\n0=a\r\n1=\r\n2=b\r\n00=x\r\n[scanner]\r\n"
        "freq=64.00-78.00,92.00-108.00\r\nrssi_value=150\r\n[extra]\r\nk=v\r\n[recorder]\r\nrec_time=30\r\n"),
        "[encoder]\ncompr=aac\nsamplerate=8000\nbitrate=\"128\"\n[ice_cast]\nmount='m'\n[sms]\ninternet_enabled=1\n",
    };
    std::vector<Bytes> seeds;
    for (const char* f : files) {
        seeds.push_back(SeedWriter().U8(0).Long(f).Done());
        seeds.push_back(SeedWriter().U8(9).Long(f).Done());  // without the installation's defaults
        // Each file also gets a run of edits whose values hold CR/LF pairs, blank lines and
        // bracketed text, plus an empty value.
        seeds.push_back(SeedWriter()
                            .U8(4)
                            .Long(f)
                            .U8(1).Short("a\r\n[evil]\r\nx=1")
                            .U8(0).Short("").U8(0xFF)
                            .U8(90).Short("l1\n\nl2\r\n[z]")
                            .U8(77).Short("1-2\n 3-4 ")
                            .Done());
    }
    return seeds;
}
