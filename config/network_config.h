// The network configuration file "~/SYS/NET.INI": its key table, the parser
// that fills the "Network" and "Date/time" sub-pages from a downloaded copy,
// and the writer that turns their values back into the file Apply uploads.
#pragma once

#include "config/config_values.h"
#include "config/key_table.h"
#include "platform/profile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ostrel::config {

inline constexpr char kNetworkFileName[] = "~/SYS/NET.INI";

// Installation settings the file's defaults come from.
struct NetworkDefaults {
    QString AdminPassword;  // [auth] pass of a file without one
};

// Items of the time zone combo sComboBox12: "GMT+12" ... "GMT" ... "GMT-14".
const QStringList& TimeZoneNames();

const FileTable& NetworkTable(const NetworkDefaults& defaults);

struct LoadedNetworkFile {
    profile::IniView File;  // the copy as it arrived: what the writer keeps
    // Every control the table names, plus the time source combo sComboBox13
    // (item 1 "TIME/NTP server" when the file names a time server, else item
    // 0; its items are the window's own) and the enabled states it sets on
    // sEdit70 and sSpinEdit10. The DHCP radio buttons are not touched.
    ConfigValues Values;
};

LoadedNetworkFile ReadNetworkFile(const QByteArray& bytes, const NetworkDefaults& defaults);

// The whole file from `controls` (missing controls write what was loaded),
// keeping what `loaded` holds beyond the table. sComboBox13 is not written.
QByteArray WriteNetworkFile(const profile::IniView& loaded, const ConfigValues& controls,
                            const NetworkDefaults& defaults);

// What "Update now" sends for the time zone, the period and the server: as
// Apply would write them, so the device's own values where the operator
// changed nothing (a zone outside the list, minutes between two hours); for
// a key the file lacks and the operator left, what the page shows.
struct TimeSyncValues {
    QString Zone;
    int PeriodMinutes = 0;
    QString Server;
};
TimeSyncValues TimeSyncToSend(const profile::IniView& loaded, const ConfigValues& controls,
                              const NetworkDefaults& defaults);

}  // namespace ostrel::config
