// The channel configuration file "~/ARC/%d/CONFIG.INI": its key table, the
// parser that turns a downloaded copy into the values of the four channel
// sub-pages (and the archive depth editor), and the writer that turns those
// values back into the file Apply uploads.
#pragma once

#include "config/config_values.h"
#include "config/key_table.h"
#include "platform/language.h"
#include "platform/profile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ostrel::config {

inline constexpr char kChannelFileTemplate[] = "~/ARC/%d/CONFIG.INI";

// "~/ARC/<channel>/CONFIG.INI".
QString ChannelFileName(int channel);
// Whether a loader's remote name is a channel file: it holds both "~/ARC/"
// and "CONFIG.INI" (two independent tests, case-sensitive).
bool IsChannelFileName(const QString& remoteName);

// Installation settings the file's defaults come from.
struct ChannelDefaults {
    QString IcecastPassword;  // [ice_cast] pass of a file without one
};

// Mode combo sComboBox2: item i is written as ChannelModeWords()[i].
const QStringList& ChannelModeWords();
const std::vector<TextTwin>& ChannelModeCaptions();
// The mode panels: sPanel20 (recorder, item 1), sPanel28 (scanner, item 2),
// sPanel29 (scheduler, item 3). ModePanel gives the one a mode item shows,
// empty for "Off" or no selection.
const QStringList& ModePanels();
QString ModePanel(int modeIndex);

// The table, in the order the writer writes the keys.
const FileTable& ChannelTable(const ChannelDefaults& defaults);

struct LoadedChannelFile {
    profile::IniView File;  // the copy as it arrived: what the writer keeps
    // Every control the table names, with the enabled states the load sets:
    // sEdit42 only on a tuner channel; sEdit4, sEdit5, sEdit6 and sCheckBox9
    // never. sComboBox2 lists the mode captions in the language of the moment.
    ConfigValues Values;
    QString LoadedNameTemplate;  // [channel] name as read (the text sEdit1 gets)
};

// `deviceChannelMode` is the mode the device last reported for the channel
// (1: a tuner channel).
LoadedChannelFile ReadChannelFile(const QByteArray& bytes, const ChannelDefaults& defaults, int deviceChannelMode);

// The whole file from `controls` (missing controls write what was loaded),
// keeping what `loaded` holds beyond the table.
QByteArray WriteChannelFile(const profile::IniView& loaded, const ConfigValues& controls,
                            const ChannelDefaults& defaults);

// The labels "Select channel" of the four channel sub-pages, hidden by a load.
const QStringList& ChannelHintLabels();
// The editors, labels and bevels a load shows on the four channel sub-pages,
// the mode combo first, in the order the window shows and hides them (the
// mode panels are shown by the mode combo).
const QStringList& ChannelEditorsShownByLoad();

}  // namespace ostrel::config
