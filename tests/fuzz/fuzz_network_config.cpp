// The network configuration file (config/network_config.h) over fuzzed file
// bytes and fuzzed edits; see config_harness.h for what is checked.
#include "config_harness.h"

#include "config/network_config.h"

namespace {

// An installed setup supplies "admin" as the default login; otherwise the default is a null
// QString, so each file is tried under both sets of defaults.
ostrel::config::NetworkDefaults Defaults(bool installed) {
    return ostrel::config::NetworkDefaults{installed ? QStringLiteral("admin") : QString()};
}

// Static read, write and table functions for FuzzConfigFile; each rebuilds its defaults from the
// same installed flag, so reading, writing and the table agree on them.
struct NetworkFile {
    static ostrel::config::LoadedNetworkFile Read(const QByteArray& b, bool installed) {
        return ostrel::config::ReadNetworkFile(b, Defaults(installed));
    }
    static QByteArray Write(const ostrel::profile::IniView& f, const ostrel::config::ConfigValues& v,
                            bool installed) {
        return ostrel::config::WriteNetworkFile(f, v, Defaults(installed));
    }
    static const ostrel::config::FileTable& Table(bool installed) { return ostrel::config::NetworkTable(Defaults(installed)); }
};

}  // namespace

// The whole input goes to the harness, which takes the file bytes and edits from it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    fuzz::FuzzConfigFile<NetworkFile>(in);
    return 0;
}

std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    // An empty file, one with CRLF lines, non-ASCII text and a quoted password, and one with a
    // line before any section, an upper-case section name and a repeated [ftp] section.
    const char* files[] = {
        "",
        ("[net]\r\nhostname=Приёмник\r\nip=\r\nmtu=1400\r\n\r\n[timeserver]\r\ntmr=90\r\ntmz=GMT+5:30\r\ntms=\r\n"
        "[auth]\r\nlogin=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\npass=\"x\"\r\n[vpn]\r\nkey=1\r\n"),
        "top\n[NET]\nhostname='a'\n[ftp]\nexplicit_tls=7\ntlsv1=12345\n[ftp]\ndata=1\n",
    };
    std::vector<Bytes> seeds;
    for (const char* f : files) {
        seeds.push_back(SeedWriter().U8(0).Long(f).Done());
        seeds.push_back(SeedWriter().U8(9).Long(f).Done());  // without the installation's defaults
        // Edit records follow the file, one value carrying CR, LF and a section header.
        seeds.push_back(SeedWriter()
                            .U8(3)
                            .Long(f)
                            .U8(0).Short("host\r\n[auth]\r\nenabled=1")
                            .U8(7).Short("").U8(3)
                            .U8(8).Short("").U8(0x80)
                            .Done());
    }
    return seeds;
}
