// Installation settings of the device list: the device account and the two
// entries written at the first start. They come from the installation's
// defaults file, never from the program itself.
#pragma once

#include <QString>
#include <QStringList>

namespace ostrel {

inline constexpr char kInstallDefaultsFileName[] = "ostrelfm-defaults.ini";

struct InstallDefaults {
    QString Login;     // the device's superuser login word; default of [dev_N] login
    QString Password;  // the installation's default device password
    // Defaults of the configuration pages for keys a device file lacks.
    QString AdminPassword;     // NET.INI [auth] pass
    QString IcecastPassword;   // CONFIG.INI [ice_cast] pass
    QString LocalAddress;  // address of the entry "Local"
    QString SampleName;
    QString SampleAddress;
    int SamplePort = 80;
    QString SourcePath;  // the file read; empty when none was found
};

// Where the file is looked for: beside the executable, then /etc/ostrelfm/.
QStringList InstallDefaultsCandidates();
// The first candidate that exists; all values empty when none does.
InstallDefaults LoadInstallDefaults();
InstallDefaults LoadInstallDefaultsFrom(const QStringList& candidates);

}  // namespace ostrel
