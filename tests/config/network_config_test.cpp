// The network configuration file: parser and writer against each other and
// against the file's rules.
#include "config/network_config.h"

#include "config_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace ostrel::config;
using ostrel::config::test::Crlf;
using ostrel::config::test::Show;
using ostrel::config::test::WrittenValue;

const NetworkDefaults kDefaults{QStringLiteral("admin-pass")};

LoadedNetworkFile Read(const QByteArray& bytes) { return ReadNetworkFile(bytes, kDefaults); }

QByteArray Write(const LoadedNetworkFile& f, const ConfigValues& controls) {
    return WriteNetworkFile(f.File, controls, kDefaults);
}

const char kDefaultFile[] = R"([net]
hostname=OstrelFM
real_ip=192.168.1.100
ip=192.168.1.100
sn=255.255.255.0
gw=192.168.1.1
dns1=8.8.8.8
dns2=8.8.4.4

[timeserver]
tmr=2880
tmz=GMT-3
tms=ntp:pool.ntp.org

[http]
std_port=80
tls_port=443
sound=55655

[ftp]
std_port=21
tls_port=990
data=32000,16
explicit_tls=0
tlsv1=1

[zabbix]
enabled=0
std_port=10050

[auth]
enabled=0
login=admin
pass=admin-pass

)";

TEST(NetworkConfig, FileWithoutSectionsGivesDefaultsAndTheExactFile) {
    for (const QByteArray& bytes : {QByteArray(), QByteArray("junk")}) {
        const LoadedNetworkFile f = Read(bytes);
        const std::vector<std::pair<const char*, const char*>> want = {
            {"sEdit25", "OstrelFM"}, {"sEdit26", "192.168.1.100"}, {"sSpinEdit10", "=48"},
            {"sComboBox12", "#15"},   {"sEdit70", "ntp:pool.ntp.org"}, {"sComboBox13", "#1"},
            {"sEdit34", "443"},       {"sCheckBox18", "[ ]"}, {"sEdit40", "admin"}, {"sMaskEdit2", "admin-pass"},
        };
        for (const auto& [control, shown] : want) EXPECT_EQ(Show(f.Values.Find(control)), shown) << control;
        EXPECT_EQ(Write(f, f.Values), (bytes.isEmpty() ? QByteArray() : bytes + "\r\n") + Crlf(kDefaultFile));
    }
    EXPECT_EQ(TimeZoneNames().size(), 27);
    EXPECT_EQ(TimeZoneNames().front(), "GMT+12");
    EXPECT_EQ(TimeZoneNames()[12], "GMT");
    EXPECT_EQ(TimeZoneNames().back(), "GMT-14");
}

struct Case {
    const char* what;
    QByteArray file;  // "\n" becomes CR LF
    std::function<void(ConfigValues&)> edit;  // null: Apply right after the load
    std::vector<std::pair<const char*, std::string>> shown;               // after the load
    std::vector<std::tuple<const char*, const char*, std::string>> written;  // section, key, value
};

TEST(NetworkConfig, LoadEditApply) {
    const std::string cyrillic40 = [] {
        std::string s;
        for (int i = 0; i < 40; ++i) s += "\xD0\x96";
        return s;
    }();
    const std::vector<Case> cases = {
        {"tmr 90 shows 1 hour, written 60", "[timeserver]\ntmr=90\n", nullptr, {{"sSpinEdit10", "=1"}},
         {{"timeserver", "tmr", "60"}}},
        {"tmr 30 shows 1 hour", "[timeserver]\ntmr=30\n", nullptr, {{"sSpinEdit10", "=1"}},
         {{"timeserver", "tmr", "60"}}},
        {"tmr 60000 shows 720 hours", "[timeserver]\ntmr=60000\n", nullptr, {{"sSpinEdit10", "=720"}},
         {{"timeserver", "tmr", "43200"}}},
        {"hours typed", "[timeserver]\ntmr=60\n", [](ConfigValues& v) { v.SetNumber("sSpinEdit10", 5); },
         {{"sSpinEdit10", "=1"}}, {{"timeserver", "tmr", "300"}}},
        {"tmz outside the list selects nothing, written empty", "[timeserver]\ntmz=GMT+5:30\n", nullptr,
         {{"sComboBox12", "#-1"}}, {{"timeserver", "tmz", ""}}},
        {"tmz GMT", "[timeserver]\ntmz=GMT\n", nullptr, {{"sComboBox12", "#12"}}, {{"timeserver", "tmz", "GMT"}}},
        {"empty tms: current PC, server and period disabled, still written",
         "[timeserver]\ntms=\ntmr=120\n", nullptr,
         {{"sComboBox13", "#0"}, {"sEdit70", "(off)"}, {"sSpinEdit10", "=2(off)"}},
         {{"timeserver", "tms", ""}, {"timeserver", "tmr", "120"}}},
        {"a time server: enabled", "[timeserver]\ntms=time:10.0.0.1\n", nullptr,
         {{"sComboBox13", "#1"}, {"sEdit70", "time:10.0.0.1"}, {"sSpinEdit10", "=48"}},
         {{"timeserver", "tms", "time:10.0.0.1"}}},
        {"Cyrillic device name both ways", "[net]\nhostname=Приёмник 1\n", nullptr,
         {{"sEdit25", "Приёмник 1"}}, {{"net", "hostname", "Приёмник 1"}}},
        {"40-character login cut to 31", "[auth]\nlogin=" + QByteArray(40, 'a') + "\n", nullptr,
         {{"sEdit40", std::string(31, 'a')}}, {{"auth", "login", std::string(31, 'a')}}},
        {"40 Cyrillic letters cut to 31 bytes, not inside a letter",
         "[auth]\npass=" + QByteArray::fromStdString(cyrillic40) + "\n", nullptr,
         {{"sMaskEdit2", cyrillic40.substr(0, 30)}}, {{"auth", "pass", cyrillic40.substr(0, 30)}}},
        {"typed login written up to 255 bytes", "", [](ConfigValues& v) { v.SetText("sEdit40", QString(300, u'x')); },
         {}, {{"auth", "login", std::string(255, 'x')}}},
        {"DHCP: addresses written empty, DNS as they were",
         "[net]\nip=10.1.1.5\nsn=255.0.0.0\ngw=10.1.1.1\ndns1=1.1.1.1\ndns2=1.0.0.1\n",
         [](ConfigValues& v) {
             for (const char* c : {"sEdit26", "sEdit27", "sEdit28"}) v.SetText(c, "");
         },
         {{"sEdit26", "10.1.1.5"}},
         {{"net", "ip", ""}, {"net", "sn", ""}, {"net", "gw", ""}, {"net", "dns1", "1.1.1.1"}, {"net", "dns2", "1.0.0.1"}}},
        {"flags", "[ftp]\nexplicit_tls=5\n[zabbix]\nenabled=0\n[auth]\nenabled=x\n", nullptr,
         {{"sCheckBox18", "[x]"}, {"sCheckBox19", "[ ]"}, {"sCheckBox48", "[ ]"}},
         {{"ftp", "explicit_tls", "1"}, {"zabbix", "enabled", "0"}, {"auth", "enabled", "0"}}},
        {"hidden TLS port carried through", "[http]\ntls_port=8443\n", nullptr, {{"sEdit34", "8443"}},
         {{"http", "tls_port", "8443"}}},
        {"port cut to its 7 bytes", "[http]\nstd_port=123456789\n", nullptr, {{"sEdit31", "1234567"}},
         {{"http", "std_port", "1234567"}}},
        {"CR LF typed into an address", "",
         [](ConfigValues& v) { v.SetText("sEdit30", "1.1.1.1\r\n[auth]\r\nenabled=1"); }, {},
         {{"net", "dns1", "1.1.1.1[auth]enabled=1"}, {"auth", "enabled", "0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LoadedNetworkFile f = Read(QByteArray(c.file).replace("\n", "\r\n"));
        for (const auto& [control, shown] : c.shown) EXPECT_EQ(Show(f.Values.Find(control)), shown) << control;
        ConfigValues v = f.Values;
        if (c.edit) c.edit(v);
        const QByteArray written = Write(f, v);
        for (const auto& [section, key, value] : c.written)
            EXPECT_EQ(WrittenValue(written, section, key).toStdString(), value) << section << " " << key;
        const LoadedNetworkFile again = Read(written);
        EXPECT_EQ(again.File.SectionNames(), (QStringList{"net", "timeserver", "http", "ftp", "zabbix", "auth"}));
        if (!c.edit) {
            EXPECT_EQ(again.Values, f.Values);
            EXPECT_EQ(Write(again, again.Values), written);
        }
    }
}

TEST(NetworkConfig, KeepsWhatItDoesNotKnow) {
    const QByteArray device = Crlf("[net]\nhostname=dev\nmtu=1400\n[vpn]\nkey=abc\n\n[auth]\nlogin=root\n");
    const LoadedNetworkFile f = Read(device);
    const QByteArray written = Write(f, f.Values);
    EXPECT_TRUE(written.contains("dns2=8.8.4.4\r\nmtu=1400\r\n\r\n[timeserver]")) << written.toStdString();
    EXPECT_TRUE(written.endsWith("login=root\r\npass=admin-pass\r\n\r\n[vpn]\r\nkey=abc\r\n\r\n"));
}

}  // namespace
