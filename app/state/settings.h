// The local settings file: every section and key with its reader's default
// and buffer, the first-run values, the device list behind the connection
// combo box and its rewrite by the access dialog.
//
// Every access reads or writes one key through the profile layer, so a value
// written by one part of the program is seen by the next read of any other.
#pragma once

#include "app/state/install_defaults.h"
#include "devicelink/device_record.h"
#include "platform/settings_path.h"

#include <QString>
#include <QStringList>

#include <span>
#include <vector>

namespace ostrel {

// SettingsPath() and SetSettingsPath() live in platform/settings_path.h: the
// connection threads read [proxy] there too.

enum class KeyType { Integer, Text, Password };

// One key of the file. Per-device keys have the section "dev_%d".
struct KeyDescriptor {
    const char* section;
    const char* key;
    KeyType type;
    // Reader's default: decimal text for integers; nullptr for the keys whose
    // default is an installation value (device login and password).
    const char* readDefault;
    int buffer;  // UTF-16 characters including the NUL; 0 for integers
};

namespace keys {
extern const KeyDescriptor DevlistCount, DevlistSelect;
extern const KeyDescriptor DevName, DevIp, DevHttp, DevLogin, DevPass, DevDisabled, DevComment, DevBackupDir;
extern const KeyDescriptor ProxyMode, ProxyAddr, ProxyLogin, ProxyPass;
extern const KeyDescriptor ControlLanguage, ControlVolume, ControlAlarm, ControlHelp, ControlAlfile, ControlUpdate,
    ControlCmdFile;
extern const KeyDescriptor FormLeft, FormTop, FormSaveDir;
extern const KeyDescriptor LogFileLeft, LogFileTop, LogFileHeight;
extern const KeyDescriptor AudioDeviceName;
extern const KeyDescriptor ViewTop, ViewLeft, ViewHeight, ViewWidth;
}  // namespace keys

// Every key of the file, section by section.
std::span<const KeyDescriptor> AllSettingsKeys();

// [devlist] count read with this default means the file is new.
inline constexpr int kDeviceCountMissing = 1000;
// More device sections than this are never read (1000 is "missing").
inline constexpr int kMaxDeviceEntries = 999;
// Widths of the device list's text (characters without the NUL).
inline constexpr int kListTextMax = 63;
inline constexpr int kStoredPasswordBuffer = 1024;

// One value of the first-run write, in writing order.
struct FirstRunValue {
    const char* section;
    const char* key;  // as written: [form] "left"/"top" in lower case
    QString value;    // passwords in clear; the writer protects them
    bool password = false;
};

// The first-run values in the order they are written.
std::vector<FirstRunValue> FirstRunValues(const InstallDefaults& defaults);

class Settings {
public:
    explicit Settings(QString path = SettingsPath());
    const QString& Path() const { return path_; }

    // "dev_%d" sections take the device number, other sections ignore it.
    static QString SectionName(const KeyDescriptor& k, int device = 0);

    int GetInt(const KeyDescriptor& k, int device = 0) const;
    int GetInt(const KeyDescriptor& k, int device, int def) const;
    QString GetText(const KeyDescriptor& k, int device = 0) const;
    QString GetText(const KeyDescriptor& k, int device, const QString& def, int buffer) const;
    // A stored password, decoded; def when the key is missing.
    QString GetPassword(const KeyDescriptor& k, int device, const QString& def) const;
    bool KeyExists(const KeyDescriptor& k, int device = 0) const;

    bool SetInt(const KeyDescriptor& k, int value, int device = 0);
    bool SetText(const KeyDescriptor& k, const QString& value, int device = 0);
    // Writes the protected form; a password that cannot be protected is
    // written empty (never in clear) and false is returned.
    bool SetPassword(const KeyDescriptor& k, const QString& password, int device = 0);
    bool DeleteSection(const QString& section);
    void Flush();

    // Typed accessors of the single keys.
    bool RussianLanguage() const;
    void WriteLanguage(bool russian);  // no flush
    int Volume() const;
    void WriteVolume(int volume);
    bool AlarmEnabled() const;
    void WriteAlarmEnabled(bool on);
    // The alarm sound to try on a new alarm: [control] alfile. An empty value
    // is replaced in the file by "alarm.wav" and reads empty this once (the
    // built-in sound plays).
    QString AlarmSoundFile();
    QString UpdateFolder() const;
    void WriteUpdateFolder(const QString& folder);
    // The local command file of the hidden upload tool; no default.
    QString CommandFile() const;
    int FormLeftPos() const;
    int FormTopPos() const;
    void WriteFormPosition(int left, int top);
    QString SaveFolder() const;
    void WriteSaveFolder(const QString& folder);  // no flush
    QString AudioDevice() const;
    void WriteAudioDevice(const QString& name);
    struct ViewGeometry {
        int Top, Left, Height, Width;
    };
    ViewGeometry Viewer() const;
    void WriteViewer(const ViewGeometry& g);  // no flush
    void WriteSelectedDevice(const QString& listText);
    void WriteBackupDir(const QString& section, const QString& folder);  // no flush

    struct Proxy {
        int Mode = 0;
        QString Address, Login, Password;
    };
    Proxy ReadProxy() const;
    bool WriteProxy(const Proxy& p);

    // [devlist] count reads as missing (or as exactly 1000).
    bool NeedsFirstRun() const;
    // Writes every first-run value in order, then flushes.
    bool WriteFirstRunValues(const InstallDefaults& defaults);
    // Both, when the file needs it. True when the values were written.
    bool EnsureFirstRun(const InstallDefaults& defaults);

private:
    QString path_;
};

// "%s (%s:%d)", "%s (%s)" for port 80, "%s:%d" or "%s" without a name.
QString DeviceListText(const QString& name, const QString& host, int port);
// A list text as the connection combo box holds it: cut to kListTextMax
// characters, never inside a surrogate pair.
QString CutListText(const QString& listText);
// Two list texts name the same row of the combo box: both are compared as
// the combo holds them (cut), so a long entry still finds its row.
bool SameListText(const QString& a, const QString& b, Qt::CaseSensitivity cs);
// An address the IPv4 parser accepts re-printed as "%u.%u.%u.%u"; any other
// text (a host name) as it is.
QString CanonicalHost(const QString& ipText);

// The enabled entries behind the connection combo box.
struct DeviceList {
    std::vector<DeviceRecord> Entries;  // entry i belongs to row i
    QStringList Rows;
    int Selected = -1;  // -1: no rows
};

// Loads [devlist] and the enabled [dev_N] sections; selects the stored entry
// or the first row.
DeviceList LoadDeviceList(const Settings& settings, const InstallDefaults& defaults);

// The access dialog's own copy of the list: every entry, disabled ones
// included, flags cut to their two bits, Section empty. BackupDir is read so
// that it moves with its entry when the list is rewritten.
std::vector<DeviceRecord> LoadEditableDeviceEntries(const Settings& settings, const InstallDefaults& defaults);

// The access dialog's Save: entries become [dev_1] .. [dev_n] in order,
// count = n, select emptied when comboText is none of the entries' list
// texts (compared as the combo box holds them, cut), sections beyond n up to
// the previous count deleted. Each entry's BackupDir is written with it (an
// empty one removes the key), so a folder never passes to another device
// when the sections are renumbered. False when a write failed or a password
// could not be protected.
bool SaveDeviceList(Settings& settings, const std::vector<DeviceRecord>& entries, const QString& comboText);

}  // namespace ostrel
