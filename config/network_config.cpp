// The network configuration file as a table, with its parser and writer.
#include "config/network_config.h"

#include "config/table_codec.h"
#include "config/text_rules.h"

namespace ostrel::config {

namespace {

constexpr int kUtf8Write = 255;
constexpr int kWhole = 0;

// Defaults for keys the device's file lacks. The device keeps its own values;
// these only fill the editors, so they are plain, widely used choices:
// - the address of a device on the most common home/office private network
//   (192.168.1.0/24), and that network's usual gateway;
QString DefaultAddress() { return QStringLiteral("192.168.1.100"); }
QString DefaultGateway() { return QStringLiteral("192.168.1.1"); }
// - Google Public DNS, reachable from nearly every network;
QString DefaultDns1() { return QStringLiteral("8.8.8.8"); }
QString DefaultDns2() { return QStringLiteral("8.8.4.4"); }
// - the NTP pool, which serves every region;
QString DefaultTimeServer() { return QStringLiteral("ntp:pool.ntp.org"); }
// - the administrator login word the installation uses for the device account.
QString DefaultAdminLogin() { return QStringLiteral("admin"); }

KeySpec Utf8Text(const char* section, const char* key, const QString& def, int limit, const char* control,
                 int writeLimit = kWhole) {
    return TextKey(section, key, def, limit, control, writeLimit);
}

}  // namespace

const QStringList& TimeZoneNames() {
    static const QStringList zones = [] {
        QStringList z;
        for (int h = 12; h >= 1; --h) z << QStringLiteral("GMT+%1").arg(h);
        z << QStringLiteral("GMT");
        for (int h = 1; h <= 14; ++h) z << QStringLiteral("GMT-%1").arg(h);
        return z;
    }();
    return zones;
}

const FileTable& NetworkTable(const NetworkDefaults& defaults) {
    static const FileTable table = MakeTable({
        Utf8Text("net", "hostname", QStringLiteral("OstrelFM"), 63, "sEdit25"),
        Utf8Text("net", "real_ip", DefaultAddress(), 31, "sEdit29"),
        Utf8Text("net", "ip", DefaultAddress(), 31, "sEdit26"),
        Utf8Text("net", "sn", QStringLiteral("255.255.255.0"), 31, "sEdit27"),
        Utf8Text("net", "gw", DefaultGateway(), 31, "sEdit28"),
        Utf8Text("net", "dns1", DefaultDns1(), 31, "sEdit30"),
        Utf8Text("net", "dns2", DefaultDns2(), 31, "sEdit32"),

        HoursKey("timeserver", "tmr", 2880, "sSpinEdit10", 0, 720),
        ChoiceKey("timeserver", "tmz", QStringLiteral("GMT-3"), 7, "sComboBox12", TimeZoneNames(), -1, -1),
        Utf8Text("timeserver", "tms", DefaultTimeServer(), 63, "sEdit70"),

        Utf8Text("http", "std_port", QStringLiteral("80"), 7, "sEdit31"),
        // Hidden editor: carries the loaded value through unchanged.
        Utf8Text("http", "tls_port", QStringLiteral("443"), 7, "sEdit34"),
        Utf8Text("http", "sound", QStringLiteral("55655"), 7, "sEdit33"),

        Utf8Text("ftp", "std_port", QStringLiteral("21"), 7, "sEdit35"),
        Utf8Text("ftp", "tls_port", QStringLiteral("990"), 7, "sEdit36"),
        Utf8Text("ftp", "data", QStringLiteral("32000,16"), 15, "sEdit37"),
        FlagKey("ftp", "explicit_tls", 0, "sCheckBox18"),
        Utf8Text("ftp", "tlsv1", QStringLiteral("1"), 2, "sEdit39"),

        FlagKey("zabbix", "enabled", 0, "sCheckBox19"),
        Utf8Text("zabbix", "std_port", QStringLiteral("10050"), 7, "sEdit38"),

        FlagKey("auth", "enabled", 0, "sCheckBox48"),
        Utf8Text("auth", "login", DefaultAdminLogin(), 31, "sEdit40", kUtf8Write),
        InstallationDefault(Utf8Text("auth", "pass", QString(), 31, "sMaskEdit2", kUtf8Write)),
    });
    return WithInstallationDefault(table, defaults.AdminPassword);
}

LoadedNetworkFile ReadNetworkFile(const QByteArray& bytes, const NetworkDefaults& defaults) {
    LoadedNetworkFile out{profile::IniView(bytes), {}};
    out.Values = ReadTable(NetworkTable(defaults), out.File);
    // The time source follows the time server; only a server makes the
    // server and the period editable.
    const bool server = !out.Values.Text(QStringLiteral("sEdit70")).isEmpty();
    ControlValue source;
    source.Kind = ControlKind::Combo;
    source.Index = server ? 1 : 0;
    out.Values.Set(QStringLiteral("sComboBox13"), source);
    for (const char* control : {"sEdit70", "sSpinEdit10"}) out.Values.SetEnabled(QLatin1String(control), server);
    return out;
}

QByteArray WriteNetworkFile(const profile::IniView& loaded, const ConfigValues& controls,
                            const NetworkDefaults& defaults) {
    return WriteTable(NetworkTable(defaults), loaded, controls);
}

TimeSyncValues TimeSyncToSend(const profile::IniView& loaded, const ConfigValues& controls,
                              const NetworkDefaults& defaults) {
    const profile::IniView applied(WriteNetworkFile(loaded, controls, defaults));
    const QString section = QStringLiteral("timeserver");
    TimeSyncValues out;
    const ControlValue* zone = controls.Find(QStringLiteral("sComboBox12"));
    out.Zone = applied.WholeString(section, QStringLiteral("tmz"))
                   .value_or(zone && zone->Index >= 0 ? zone->Items.value(zone->Index) : QString());
    out.PeriodMinutes =
        applied.GetInt(section, QStringLiteral("tmr"), controls.Number(QStringLiteral("sSpinEdit10")) * 60);
    out.Server = applied.WholeString(section, QStringLiteral("tms"))
                     .value_or(ValueAsRead(controls.Text(QStringLiteral("sEdit70")), 0));
    return out;
}

}  // namespace ostrel::config
