// The network configuration file: parser and writer against each other and
// against the file's rules.
#include "config/network_config.h"

#include "config_test_support.h"
#include "device_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace ostrel::config;
using ostrel::config::test::Crlf;
using ostrel::config::test::Show;
using ostrel::config::test::WrittenValue;
using ostrel::config::test::Count;
using ostrel::config::test::DeviceFileCase;
using ostrel::config::test::KeysNotKept;
using ostrel::config::test::KeysAdded;
using ostrel::config::test::Item;

// The installation defaults supply the administrator password that the page shows when a file has
// none.
const NetworkDefaults kDefaults{QStringLiteral("admin-pass")};

// Write takes the file as parsed by the load, not only the values, so what it writes depends on
// both the device's bytes and the edits.
LoadedNetworkFile Read(const QByteArray& bytes) { return ReadNetworkFile(bytes, kDefaults); }

QByteArray Write(const LoadedNetworkFile& f, const ConfigValues& controls) {
    return WriteNetworkFile(f.File, controls, kDefaults);
}

// Every key of the file with its default, as the writer lays it out.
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

// The page shows the defaults of a file without sections, and Apply adds
// none of them: the defaults are the client's, not the device's (an address
// nobody chose, authentication switched off).
TEST(NetworkConfig, FileWithoutSectionsGivesDefaultsAndApplyAddsNothing) {
    // An empty file and a file of only junk text both have no section.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("junk")}) {
        const LoadedNetworkFile f = Read(bytes);
        // The spin shows tmr's default of 2880 minutes as 48 hours; the zone combo's index 15 is
        // GMT-3 in TimeZoneNames, where GMT+12 is index 0.
        const std::vector<std::pair<const char*, const char*>> want = {
            {"sEdit25", "OstrelFM"}, {"sEdit26", "192.168.1.100"}, {"sSpinEdit10", "=48"},
            {"sComboBox12", "#15"},   {"sEdit70", "ntp:pool.ntp.org"}, {"sComboBox13", "#1"},
            {"sEdit34", "443"},       {"sCheckBox18", "[ ]"}, {"sEdit40", "admin"}, {"sMaskEdit2", "admin-pass"},
        };
        for (const auto& [control, shown] : want) EXPECT_EQ(Show(f.Values.Find(control)), shown) << control;
        // With nothing changed, an empty file stays empty and the junk gains only a closing CR LF;
        // no default sections are added.
        EXPECT_EQ(Write(f, f.Values), bytes.isEmpty() ? QByteArray() : bytes + "\r\n");
    }
    // A file holding every key, in the reverse order, is written in the table's.
    const LoadedNetworkFile every = Read(ostrel::config::test::Backwards(kDefaultFile));
    // Every key in that file holds its default, so its values equal those of an empty file.
    EXPECT_EQ(every.Values, Read("").Values);
    // The reversed keys come back in the table's order, with CR LF line ends.
    EXPECT_EQ(Write(every, every.Values), Crlf(kDefaultFile));
    // There are 27 zones, from GMT+12 to GMT-14, with GMT at index 12, so index 9 is GMT+3 and
    // index 15 is GMT-3.
    EXPECT_EQ(TimeZoneNames().size(), 27);
    EXPECT_EQ(TimeZoneNames().front(), "GMT+12");
    EXPECT_EQ(TimeZoneNames()[12], "GMT");
    EXPECT_EQ(TimeZoneNames().back(), "GMT-14");
}

// In `written`, "<missing>" stands for a key absent from the output, as the cases use it.
struct Case {
    const char* what;
    QByteArray file;  // "\n" becomes CR LF
    std::function<void(ConfigValues&)> edit;  // null: Apply right after the load
    std::vector<std::pair<const char*, std::string>> shown;               // after the load
    std::vector<std::tuple<const char*, const char*, std::string>> written;  // section, key, value
};

TEST(NetworkConfig, LoadEditApply) {
    // Forty two-byte letters make 80 bytes; the 31-byte display cut keeps 15 letters, 30 bytes,
    // because the 16th letter would end at byte 32.
    const std::string cyrillic40 = [] {
        std::string s;
        for (int i = 0; i < 40; ++i) s += "\xD0\x96";
        return s;
    }();
    // The spin holds tmr in whole hours: 90 minutes is held as 1 hour and shown as 1:30, and 60000
    // minutes (1000 hours) is held at the spin's top of 720. Unless the spin is changed, tmr goes
    // back as the file had it; typing 5 writes 300. A zone off the list shows as index 27, one
    // past the 27 names.
    const std::vector<Case> cases = {
        {"tmr 90 held as 1 hour, shown as 1:30, written as it was", "[timeserver]\ntmr=90\n", nullptr,
         {{"sSpinEdit10", "=1 as 1:30"}}, {{"timeserver", "tmr", "90"}}},
        {"tmr 30 held as 1 hour, shown as 0:30", "[timeserver]\ntmr=30\n", nullptr, {{"sSpinEdit10", "=1 as 0:30"}},
         {{"timeserver", "tmr", "30"}}},
        {"tmr 60000 held as 720 hours, shown as 1000", "[timeserver]\ntmr=60000\n", nullptr,
         {{"sSpinEdit10", "=720 as 1000"}}, {{"timeserver", "tmr", "60000"}}},
        {"tmr 120 is 2 hours", "[timeserver]\ntmr=120\n", nullptr, {{"sSpinEdit10", "=2"}},
         {{"timeserver", "tmr", "120"}}},
        {"tmr 90 stays when only a port changes", "[timeserver]\ntmr=90\n",
         [](ConfigValues& v) { v.SetText("sEdit31", "8080"); }, {},
         {{"timeserver", "tmr", "90"}, {"http", "std_port", "8080"}}},
        {"hours typed", "[timeserver]\ntmr=60\n", [](ConfigValues& v) { v.SetNumber("sSpinEdit10", 5); },
         {{"sSpinEdit10", "=1"}}, {{"timeserver", "tmr", "300"}}},
        {"tmz outside the list shows as an item of its own, written as it was", "[timeserver]\ntmz=GMT+5:30\n",
         nullptr, {{"sComboBox12", "#27"}}, {{"timeserver", "tmz", "GMT+5:30"}}},
        {"tmz outside the list stays when only a port changes", "[timeserver]\ntmz=GMT+5:30\n",
         [](ConfigValues& v) { v.SetText("sEdit35", "2121"); }, {},
         {{"timeserver", "tmz", "GMT+5:30"}, {"ftp", "std_port", "2121"}}},
        {"tmz chosen from the list", "[timeserver]\ntmz=GMT+5:30\n",
         [](ConfigValues& v) { v.SetIndex("sComboBox12", 12); }, {}, {{"timeserver", "tmz", "GMT"}}},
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
        {"46-character login shows cut to 31, written whole", "[auth]\nlogin=" + QByteArray(46, 'a') + "\n",
         [](ConfigValues& v) { v.SetText("sEdit31", "81"); },
         {{"sEdit40", std::string(31, 'a')}}, {{"auth", "login", std::string(46, 'a')}}},
        {"40 Cyrillic letters show cut to 31 bytes, not inside a letter; written whole",
         "[auth]\npass=" + QByteArray::fromStdString(cyrillic40) + "\n", nullptr,
         {{"sMaskEdit2", cyrillic40.substr(0, 30)}}, {{"auth", "pass", cyrillic40}}},
        {"typed login written up to 255 bytes", "", [](ConfigValues& v) { v.SetText("sEdit40", QString(300, u'x')); },
         {}, {{"auth", "login", std::string(255, 'x')}}},
        {"DHCP: addresses written empty, DNS as they were",
         "[net]\nip=10.1.1.5\nsn=255.0.0.0\ngw=10.1.1.1\ndns1=1.1.1.1\ndns2=1.0.0.1\n",
         [](ConfigValues& v) {
             // Clearing the three address editors writes ip, sn and gw empty, while dns1 and dns2
             // go back as they were.
             for (const char* c : {"sEdit26", "sEdit27", "sEdit28"}) v.SetText(c, "");
         },
         {{"sEdit26", "10.1.1.5"}},
         {{"net", "ip", ""}, {"net", "sn", ""}, {"net", "gw", ""}, {"net", "dns1", "1.1.1.1"}, {"net", "dns2", "1.0.0.1"}}},
        {"flags", "[ftp]\nexplicit_tls=5\n[zabbix]\nenabled=0\n[auth]\nenabled=x\n", nullptr,
         {{"sCheckBox18", "[x]"}, {"sCheckBox19", "[ ]"}, {"sCheckBox48", "[ ]"}},
         {{"ftp", "explicit_tls", "5"}, {"zabbix", "enabled", "0"}, {"auth", "enabled", "x"}}},
        {"a flag the operator changes is written 1 or 0", "[ftp]\nexplicit_tls=5\n[zabbix]\nenabled=7\n",
         [](ConfigValues& v) { v.SetChecked("sCheckBox19", false); }, {},
         {{"ftp", "explicit_tls", "5"}, {"zabbix", "enabled", "0"}}},
        {"hidden TLS port carried through", "[http]\ntls_port=8443\n", nullptr, {{"sEdit34", "8443"}},
         {{"http", "tls_port", "8443"}}},
        {"port shows cut to its 7 bytes, written whole", "[http]\nstd_port=123456789\n", nullptr,
         {{"sEdit31", "1234567"}}, {{"http", "std_port", "123456789"}}},
        {"CR LF typed into an address: blanks, no key", "",
         [](ConfigValues& v) { v.SetText("sEdit30", "1.1.1.1\r\n[auth]\r\nenabled=1"); }, {},
         {{"net", "dns1", "1.1.1.1 [auth] enabled=1"}, {"auth", "enabled", "<missing>"}}},
        {"a key the file lacks is written once the operator changes it", "[net]\nhostname=dev\n",
         [](ConfigValues& v) { v.SetChecked("sCheckBox48", true); }, {{"sCheckBox48", "[ ]"}},
         {{"auth", "enabled", "1"}, {"auth", "login", "<missing>"}, {"net", "ip", "<missing>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Case files are written with "\n"; the conversion gives them the CR LF line ends the
        // reader is fed here.
        const LoadedNetworkFile f = Read(QByteArray(c.file).replace("\n", "\r\n"));
        for (const auto& [control, shown] : c.shown) EXPECT_EQ(Show(f.Values.Find(control)), shown) << control;
        ConfigValues v = f.Values;
        if (c.edit) c.edit(v);
        const QByteArray written = Write(f, v);
        for (const auto& [section, key, value] : c.written)
            EXPECT_EQ(WrittenValue(written, section, key).toStdString(), value) << section << " " << key;
        // A reread of the output may hold only the six known sections; the case with a typed CR LF
        // shows that a line break in a value cannot open an [auth] section.
        const LoadedNetworkFile again = Read(written);
        for (const QString& section : again.File.SectionNames())
            EXPECT_TRUE((QStringList{"net", "timeserver", "http", "ftp", "zabbix", "auth"}).contains(section))
                << section.toStdString();
        // Without an edit, Apply adds no key the file lacked, and reading then writing again
        // reproduces the same values and the same bytes.
        if (!c.edit) {
            EXPECT_EQ(KeysAdded(c.file, written), "");
            EXPECT_EQ(again.Values, f.Values);
            EXPECT_EQ(Write(again, again.Values), written);
        }
    }
}

// One control changed and Apply: every key of the device's file goes back as
// the file held it (a long login, a time zone outside the list, minutes
// between two hours), and the change is written.
TEST(NetworkConfig, UnrelatedEditKeepsEveryKeyAsTheFileHeldIt) {
    for (const DeviceFileCase& c : ostrel::config::test::NetworkFilesBeyondThePage()) {
        SCOPED_TRACE(c.what);
        const LoadedNetworkFile f = Read(c.bytes);
        // Before any edit, an Apply with nothing changed must keep every key of the device's file
        // as it was.
        EXPECT_EQ(KeysNotKept(c.bytes, Write(f, f.Values)), "") << "Apply with nothing changed";
        ConfigValues v = f.Values;
        // The case's control must exist after the load for the toggle to take; otherwise the case
        // stops here.
        ASSERT_TRUE(v.SetChecked(c.control, !v.Checked(c.control)));
        const QByteArray written = Write(f, v);
        EXPECT_EQ(KeysNotKept(c.bytes, written), "") << written.toStdString();
        // Only the key bound to the toggled control may be new in the output.
        EXPECT_EQ(KeysAdded(c.bytes, written), c.key) << "only the key of the control changed";
        EXPECT_EQ(Read(written).Values, v);
    }
}

// Without the installation's defaults the administrator password has no
// default: a file without one gets none, rather than an empty one. With
// them, the page shows the installation's password, but Apply adds it only
// when the operator types one.
TEST(NetworkConfig, AdminPasswordWithoutAnyValueIsLeftOut) {
    // A null `typed` leaves the password untouched; "<missing>" means the output has no pass key.
    struct Case {
        const char* what;
        const char* file;
        const char* typed;  // null: untouched
        const char* written;
    };
    for (const Case& c : {Case{"no section", "[net]\nip=10.0.0.5\n", nullptr, "<missing>"},
                          Case{"section without the key", "[auth]\nlogin=root\n", nullptr, "<missing>"},
                          Case{"typed", "[auth]\nlogin=root\n", "secret", "secret"},
                          Case{"the device's empty one stays", "[auth]\npass=\n", nullptr, ""}}) {
        SCOPED_TRACE(c.what);
        // Default-constructed defaults carry no installation password.
        const NetworkDefaults none{};
        const LoadedNetworkFile f = ReadNetworkFile(Crlf(c.file), none);
        ConfigValues v = f.Values;
        // An unrelated port is changed so that the Apply really writes, which shows what happens
        // to the pass key when it is not the change.
        v.SetText("sEdit31", "8080");
        if (c.typed) v.SetText("sMaskEdit2", QString::fromUtf8(c.typed));
        const QByteArray written = WriteNetworkFile(f.File, v, none);
        EXPECT_EQ(WrittenValue(written, "auth", "pass"), c.written);
    }
    const LoadedNetworkFile f = Read(Crlf("[auth]\nlogin=root\n"));
    // With the installation's defaults the page shows the installation's password, yet an
    // untouched password is still not written.
    EXPECT_EQ(Show(f.Values.Find("sMaskEdit2")), "admin-pass");
    EXPECT_EQ(WrittenValue(Write(f, f.Values), "auth", "pass"), "<missing>");
}

// A NET.INI behind two byte-order marks: the page shows the file's values,
// and an Apply of an unrelated port writes one [net], the device's.
TEST(NetworkConfig, FileBehindTwoMarksKeepsItsFirstSection) {
    // Two byte-order marks come before the first header; [net] must still be read as a section, so
    // that its values show and the writer does not add a second [net].
    const QByteArray device = "\xEF\xBB\xBF\xEF\xBB\xBF" +
                              Crlf("[net]\nhostname=dev\nip=10.0.0.5\ndns1=1.1.1.1\n[auth]\nlogin=root\n");
    const LoadedNetworkFile f = Read(device);
    EXPECT_EQ(Show(f.Values.Find("sEdit26")), "10.0.0.5");
    EXPECT_EQ(Show(f.Values.Find("sEdit30")), "1.1.1.1");
    ConfigValues v = f.Values;
    v.SetText("sEdit31", "8080");
    const QByteArray written = Write(f, v);
    EXPECT_EQ(Count(written, "[net]"), 1) << written.toStdString();
    // The output opens with the section header itself, with neither mark before it.
    EXPECT_TRUE(written.startsWith("[net]\r\nhostname=dev\r\n"));
    EXPECT_EQ(KeysNotKept(device, written), "");
    EXPECT_EQ(WrittenValue(written, "http", "std_port"), "8080");
    const LoadedNetworkFile again = Read(written);
    EXPECT_EQ(again.Values, v);
    // A reread and a rewrite give the same bytes, so repeated Applies stay stable.
    EXPECT_EQ(Write(again, again.Values), written);
}

TEST(NetworkConfig, KeepsWhatItDoesNotKnow) {
    // mtu is unknown within a known section, and [vpn] is a section the table does not have.
    const QByteArray device = Crlf("[net]\nhostname=dev\nmtu=1400\n[vpn]\nkey=abc\n\n[auth]\nlogin=root\n");
    const LoadedNetworkFile f = Read(device);
    const QByteArray written = Write(f, f.Values);
    // Known sections come first in table order, with an unknown key kept in its own section;
    // unknown sections are appended after them, each followed by an empty line.
    EXPECT_EQ(written, Crlf("[net]\nhostname=dev\nmtu=1400\n\n[auth]\nlogin=root\n\n[vpn]\nkey=abc\n\n"));
}

// A NET.INI of no known section (stray bytes behind two byte-order marks):
// an unrelated Apply adds the one key changed, not the sections of defaults.
TEST(NetworkConfig, FileOfNoKnownSectionGainsOnlyTheChange) {
    // The length is given explicitly because the bytes hold a NUL, at which a plain C string would
    // end.
    const QByteArray device("\x03" "E\0\xEF\xBB\xBF\xEF\xBB\xBF", 9);
    const LoadedNetworkFile f = Read(device);
    EXPECT_EQ(Write(f, f.Values), device + "\r\n");
    ConfigValues v = f.Values;
    v.SetChecked("sCheckBox19", true);
    // Checking the box adds only [zabbix] enabled=1, after an empty line, with no section of
    // defaults.
    EXPECT_EQ(Write(f, v), device + Crlf("\n[zabbix]\nenabled=1\n\n"));
}

// "Update now" sends what Apply would write for the zone, the period and
// the server: the device's own where the operator left them.
TEST(NetworkConfig, TimeSyncSendsTheDevicesOwnValuesUnlessChanged) {
    struct Case {
        const char* what;
        std::string file;
        std::function<void(ConfigValues&)> edit;
        const char* zone;
        int period;
        std::string server;
    };
    const std::vector<Case> cases = {
        {"left alone", "[timeserver]\ntmr=90\ntmz=GMT+5:30\ntms=ntp:time.example\n", nullptr, "GMT+5:30", 90,
         "ntp:time.example"},
        {"zone and period chosen", "[timeserver]\ntmr=90\ntmz=GMT+5:30\n",
         [](ConfigValues& v) {
             // Index 9 is GMT+3, and 3 hours are sent as 180 minutes; the server, absent from the
             // file, goes out as the default the page shows.
             v.SetIndex("sComboBox12", 9);
             v.SetNumber("sSpinEdit10", 3);
         },
         "GMT+3", 180, "ntp:pool.ntp.org"},
        {"a server longer than the page reads", "[timeserver]\ntms=ntp:" + std::string(70, 'n') + "\n", nullptr,
         "GMT-3", 2880, "ntp:" + std::string(70, 'n')},
        {"none in the file: what the page shows", "", nullptr, "GMT-3", 2880, "ntp:pool.ntp.org"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LoadedNetworkFile f = Read(Crlf(c.file.c_str()));
        ConfigValues v = f.Values;
        if (c.edit) c.edit(v);
        // TimeSyncToSend also takes the parsed file, so values the page cannot hold exactly (a
        // zone off the list, 90 minutes, a server longer than the editor) are sent as the file had
        // them unless the operator changed them.
        const TimeSyncValues t = TimeSyncToSend(f.File, v, kDefaults);
        EXPECT_EQ(t.Zone, c.zone);
        EXPECT_EQ(t.PeriodMinutes, c.period);
        EXPECT_EQ(t.Server.toStdString(), c.server);
    }
    // A zone off the list is its own combo item, and its text is the file's zone.
    EXPECT_EQ(Item(Read(Crlf("[timeserver]\ntmz=GMT+5:30\n")).Values.Find("sComboBox12")), "GMT+5:30");
}

}  // namespace
