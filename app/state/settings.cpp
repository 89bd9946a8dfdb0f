/*
 * Reads and writes the local settings file one key at a time through the profile layer, each key
 * described by a KeyDescriptor constant that carries its section, read default and buffer width.
 * Settings turns a descriptor and a device number into a section name, applies the descriptor's
 * default on reads and protects passwords on writes. The free functions build the device list's
 * display texts, produce the first-start values, load the enabled devices for the connection combo
 * box and rewrite every [dev_N] section when the access dialog saves. Several writers flush after
 * their keys; those marked "no flush" in the header leave that to a later call.
 */
#include "app/state/settings.h"

#include "platform/profile.h"
#include "platform/settings_path.h"
#include "platform/sockets.h"
#include "platform/stored_password.h"

#include <QDebug>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace ostrel {

namespace keys {
// section, key, type, read default, buffer
const KeyDescriptor DevlistCount{"devlist", "count", KeyType::Integer, "0", 0};
const KeyDescriptor DevlistSelect{"devlist", "select", KeyType::Text, "", 64};
const KeyDescriptor DevName{"dev_%d", "name", KeyType::Text, "", 64};
const KeyDescriptor DevIp{"dev_%d", "ip", KeyType::Text, "", 64};
const KeyDescriptor DevHttp{"dev_%d", "http", KeyType::Integer, "80", 0};
// No read default: callers pass the installation's login instead, so an absent key takes
// InstallDefaults::Login.
const KeyDescriptor DevLogin{"dev_%d", "login", KeyType::Text, nullptr, 32};
const KeyDescriptor DevPass{"dev_%d", "pass", KeyType::Password, nullptr, kStoredPasswordBuffer};
const KeyDescriptor DevDisabled{"dev_%d", "disabled", KeyType::Integer, "0", 0};
const KeyDescriptor DevComment{"dev_%d", "comment", KeyType::Text, "", 256};
const KeyDescriptor DevBackupDir{"dev_%d", "BackupDir", KeyType::Text, "", 256};
const KeyDescriptor ProxyMode{"proxy", "mode", KeyType::Integer, "0", 0};
const KeyDescriptor ProxyAddr{"proxy", "addr", KeyType::Text, "", 64};
const KeyDescriptor ProxyLogin{"proxy", "login", KeyType::Text, "", 32};
const KeyDescriptor ProxyPass{"proxy", "pass", KeyType::Password, "", kStoredPasswordBuffer};
const KeyDescriptor ControlLanguage{"control", "language", KeyType::Text, "EN", 4};
const KeyDescriptor ControlVolume{"control", "volume", KeyType::Integer, "31", 0};
const KeyDescriptor ControlAlarm{"control", "alarm", KeyType::Integer, "0", 0};
const KeyDescriptor ControlHelp{"control", "help", KeyType::Text, "", 256};
const KeyDescriptor ControlAlfile{"control", "alfile", KeyType::Text, "", 256};
const KeyDescriptor ControlUpdate{"control", "update", KeyType::Text, "", 256};
const KeyDescriptor ControlCmdFile{"control", "cmdfile", KeyType::Text, "", 256};
const KeyDescriptor FormLeft{"form", "Left", KeyType::Integer, "50", 0};
const KeyDescriptor FormTop{"form", "Top", KeyType::Integer, "50", 0};
const KeyDescriptor FormSaveDir{"form", "SaveDir", KeyType::Text, "", 256};
const KeyDescriptor LogFileLeft{"LogFile", "left", KeyType::Integer, "250", 0};
const KeyDescriptor LogFileTop{"LogFile", "top", KeyType::Integer, "50", 0};
const KeyDescriptor LogFileHeight{"LogFile", "height", KeyType::Integer, "600", 0};
const KeyDescriptor AudioDeviceName{"AudioDevice", "name", KeyType::Text, "Default", 64};
const KeyDescriptor ViewTop{"view", "Top", KeyType::Integer, "50", 0};
const KeyDescriptor ViewLeft{"view", "Left", KeyType::Integer, "50", 0};
const KeyDescriptor ViewHeight{"view", "Height", KeyType::Integer, "450", 0};
const KeyDescriptor ViewWidth{"view", "Width", KeyType::Integer, "650", 0};
}  // namespace keys

namespace {

// The descriptors in file order; AllSettingsKeys lists only what appears here, so a new key needs
// both its definition above and an entry in this array.
const KeyDescriptor* const kAllKeys[] = {
    &keys::DevlistCount, &keys::DevlistSelect, &keys::DevName, &keys::DevIp, &keys::DevHttp, &keys::DevLogin,
    &keys::DevPass, &keys::DevDisabled, &keys::DevComment, &keys::DevBackupDir, &keys::ProxyMode,
    &keys::ProxyAddr, &keys::ProxyLogin, &keys::ProxyPass, &keys::ControlLanguage, &keys::ControlVolume,
    &keys::ControlAlarm, &keys::ControlHelp, &keys::ControlAlfile, &keys::ControlUpdate, &keys::ControlCmdFile,
    &keys::FormLeft,
    &keys::FormTop, &keys::FormSaveDir, &keys::LogFileLeft, &keys::LogFileTop, &keys::LogFileHeight,
    &keys::AudioDeviceName, &keys::ViewTop, &keys::ViewLeft, &keys::ViewHeight, &keys::ViewWidth,
};

// Cut to n UTF-16 characters, never inside a surrogate pair.
QString CutChars(const QString& s, int n) {
    if (s.size() <= n) return s;
    qsizetype keep = n;
    // When the last kept unit would be the first half of a pair it is dropped too: cutting a
    // 70-unit text to 63 when a pair sits at units 62 and 63 keeps 62 units.
    if (keep > 0 && s.at(keep - 1).isHighSurrogate()) --keep;
    return s.left(keep);
}

// atoi of the descriptor's decimal text, so "31" gives 31; a descriptor without a default reads as
// 0.
int DefaultInt(const KeyDescriptor& k) { return k.readDefault ? std::atoi(k.readDefault) : 0; }

// A nullptr default yields a null string; the login and password readers pass installation values
// instead of relying on it.
QString DefaultText(const KeyDescriptor& k) { return k.readDefault ? QString::fromUtf8(k.readDefault) : QString(); }

// The device passwords and proxy password keep at most 31 characters.
constexpr int kPasswordChars = 31;

// "dev_<K>" exactly as the writer forms it, ignoring letter case.
int DeviceSectionNumber(const QString& section) {
    if (!section.startsWith(QLatin1String("dev_"), Qt::CaseInsensitive)) return 0;
    bool ok = false;
    int k = section.mid(4).toInt(&ok);
    // The round trip rejects other spellings: "DEV_3" gives 3, but "dev_03", "dev_3x" and "dev_0"
    // give 0, so SaveDeviceList only deletes sections in the exact form the writer produces.
    if (!ok || k <= 0 || QStringLiteral("dev_%1").arg(k).compare(section, Qt::CaseInsensitive) != 0) return 0;
    return k;
}

QString ListTextFor(const QString& name, const QString& host, int port) {
    return CutListText(DeviceListText(name, host, port));
}

}  // namespace

// Built once on the first call (a function-local static is initialised once, even with threads)
// and returned as a span over a vector that lives until exit.
std::span<const KeyDescriptor> AllSettingsKeys() {
    static const std::vector<KeyDescriptor> all = [] {
        std::vector<KeyDescriptor> v;
        for (const KeyDescriptor* k : kAllKeys) v.push_back(*k);
        return v;
    }();
    return all;
}

QString DeviceListText(const QString& name, const QString& host, int port) {
    // One arg() pass for all parts: a "%1" typed into a name stays text.
    const QString p = QString::number(port);
    if (!name.isEmpty())
        return port == 80 ? QStringLiteral("%1 (%2)").arg(name, host) : QStringLiteral("%1 (%2:%3)").arg(name, host, p);
    return port == 80 ? host : QStringLiteral("%1:%2").arg(host, p);
}

QString CutListText(const QString& listText) { return CutChars(listText, kListTextMax); }

// Case sensitivity is the caller's choice: LoadDeviceList matches the stored selection ignoring
// case, SaveDeviceList compares with the combo text exactly.
bool SameListText(const QString& a, const QString& b, Qt::CaseSensitivity cs) {
    return CutListText(a).compare(CutListText(b), cs) == 0;
}

QString CanonicalHost(const QString& ipText) {
    const QByteArray utf8 = ipText.toUtf8();
    uint32_t address = 0;
    // Only text the IPv4 parser accepts is re-printed by FormatIPv4; anything else, such as a host
    // name, passes unchanged.
    if (net::ParseIPv4(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), &address))
        return QString::fromStdString(net::FormatIPv4(address));
    return ipText;
}

std::vector<FirstRunValue> FirstRunValues(const InstallDefaults& d) {
    // The select value has to equal the row LoadDeviceList will build for dev_2, so the address
    // takes the same steps as that read: cut to the 63 characters the ip key's 64-unit buffer
    // keeps, canonicalised, joined with name and port, then cut to 63.
    const QString sampleList = ListTextFor(d.SampleName, CanonicalHost(CutChars(d.SampleAddress, 63)), d.SamplePort);
    return {
        {"devlist", "count", "2"},
        {"devlist", "select", sampleList},
        {"control", "volume", "19"},
        {"control", "help", "OstrelFM.doc"},
        {"control", "alfile", "alarm.wav"},
        {"form", "left", "100"},
        {"form", "top", "50"},
        {"LogFile", "left", "250"},
        {"LogFile", "top", "50"},
        {"LogFile", "height", "600"},
        {"dev_1", "name", "Local"},
        {"dev_1", "ip", d.LocalAddress},
        {"dev_1", "http", "80"},
        {"dev_1", "login", d.Login},
        {"dev_1", "pass", d.Password, true},
        {"dev_1", "disabled", "0"},
        {"dev_2", "name", d.SampleName},
        {"dev_2", "ip", d.SampleAddress},
        {"dev_2", "http", QString::number(d.SamplePort)},
        {"dev_2", "login", d.Login},
        {"dev_2", "pass", d.Password, true},
        {"dev_2", "disabled", "0"},
    };
}

Settings::Settings(QString path) : path_(std::move(path)) {
    // The file holds the device list with its (protected) passwords.
    profile::SetNewFileMode(path_, 0600);
}

// "dev_%d" with device 3 gives "dev_3"; a section without %d ignores the number, which is why
// global keys pass device 0.
QString Settings::SectionName(const KeyDescriptor& k, int device) {
    QString s = QString::fromLatin1(k.section);
    if (s.contains(QLatin1String("%d"))) s.replace(QLatin1String("%d"), QString::number(device));
    return s;
}

int Settings::GetInt(const KeyDescriptor& k, int device) const { return GetInt(k, device, DefaultInt(k)); }

// The explicit-default form lets NeedsFirstRun tell an absent count (read as 1000) from any stored
// one.
int Settings::GetInt(const KeyDescriptor& k, int device, int def) const {
    return profile::GetInt(path_, SectionName(k, device), k.key, def);
}

QString Settings::GetText(const KeyDescriptor& k, int device) const {
    return GetText(k, device, DefaultText(k), k.buffer);
}

QString Settings::GetText(const KeyDescriptor& k, int device, const QString& def, int buffer) const {
    return profile::GetString(path_, SectionName(k, device), k.key, def, buffer);
}

// Lists the section's key names and compares them ignoring case, so a stored "PASS" counts as the
// pass key.
bool Settings::KeyExists(const KeyDescriptor& k, int device) const {
    const QStringList names = profile::KeyNames(path_, SectionName(k, device));
    return std::any_of(names.begin(), names.end(),
                       [&](const QString& n) { return n.compare(QLatin1String(k.key), Qt::CaseInsensitive) == 0; });
}

QString Settings::GetPassword(const KeyDescriptor& k, int device, const QString& def) const {
    // Read with an empty default so that a missing key and an empty value both come back empty;
    // KeyExists then tells them apart. A descriptor with buffer 0 falls back to
    // kStoredPasswordBuffer.
    const QString stored = GetText(k, device, QString(), k.buffer ? k.buffer : kStoredPasswordBuffer);
    // An empty value is an empty password; only a missing key takes the default.
    if (stored.isEmpty()) return KeyExists(k, device) ? QString() : CutChars(def, kPasswordChars);
    // The decoded password, like the default above, is cut to 31 characters, never inside a
    // surrogate pair.
    return CutChars(DecodeStoredPassword(stored), kPasswordChars);
}

bool Settings::SetInt(const KeyDescriptor& k, int value, int device) {
    return profile::WriteString(path_, SectionName(k, device), k.key, QString::number(value));
}

bool Settings::SetText(const KeyDescriptor& k, const QString& value, int device) {
    return profile::WriteString(path_, SectionName(k, device), k.key, value);
}

bool Settings::SetPassword(const KeyDescriptor& k, const QString& password, int device) {
    bool ok = true;
    // The encoded text is written even when protection failed; the failure only turns the result
    // false after the write.
    const QString stored = EncodeStoredPassword(password, &ok);
    if (!ok) qWarning("a password could not be protected and was stored empty");
    return profile::WriteString(path_, SectionName(k, device), k.key, stored) && ok;
}

bool Settings::DeleteSection(const QString& section) { return profile::DeleteSection(path_, section); }

void Settings::Flush() { profile::Flush(path_); }

bool Settings::RussianLanguage() const {
    // Any letter case of "RU" means Russian; everything else, including the default EN and unknown
    // codes, means English.
    return GetText(keys::ControlLanguage).compare(QLatin1String("RU"), Qt::CaseInsensitive) == 0;
}

void Settings::WriteLanguage(bool russian) { SetText(keys::ControlLanguage, russian ? "RU" : "EN"); }

int Settings::Volume() const { return GetInt(keys::ControlVolume); }

void Settings::WriteVolume(int volume) {
    SetInt(keys::ControlVolume, volume);
    Flush();
}

bool Settings::AlarmEnabled() const { return GetInt(keys::ControlAlarm) != 0; }

void Settings::WriteAlarmEnabled(bool on) {
    // Stored as the text "1" or "0"; AlarmEnabled reads any nonzero integer as on.
    SetText(keys::ControlAlarm, on ? "1" : "0");
    Flush();
}

// Not const because an empty value is repaired in the file; the name read before that repair is
// returned, so the next call yields "alarm.wav".
QString Settings::AlarmSoundFile() {
    const QString name = GetText(keys::ControlAlfile);
    if (name.isEmpty()) {
        SetText(keys::ControlAlfile, "alarm.wav");
        Flush();
    }
    return name;
}

QString Settings::UpdateFolder() const { return GetText(keys::ControlUpdate); }

void Settings::WriteUpdateFolder(const QString& folder) {
    SetText(keys::ControlUpdate, folder);
    Flush();
}

QString Settings::CommandFile() const { return GetText(keys::ControlCmdFile); }

int Settings::FormLeftPos() const { return GetInt(keys::FormLeft); }

int Settings::FormTopPos() const { return GetInt(keys::FormTop); }

void Settings::WriteFormPosition(int left, int top) {
    SetInt(keys::FormLeft, left);
    SetInt(keys::FormTop, top);
    Flush();
}

QString Settings::SaveFolder() const { return GetText(keys::FormSaveDir); }

void Settings::WriteSaveFolder(const QString& folder) { SetText(keys::FormSaveDir, folder); }

QString Settings::AudioDevice() const { return GetText(keys::AudioDeviceName); }

void Settings::WriteAudioDevice(const QString& name) {
    SetText(keys::AudioDeviceName, name);
    Flush();
}

Settings::ViewGeometry Settings::Viewer() const {
    return {GetInt(keys::ViewTop), GetInt(keys::ViewLeft), GetInt(keys::ViewHeight), GetInt(keys::ViewWidth)};
}

void Settings::WriteViewer(const ViewGeometry& g) {
    SetInt(keys::ViewTop, g.Top);
    SetInt(keys::ViewLeft, g.Left);
    SetInt(keys::ViewHeight, g.Height);
    SetInt(keys::ViewWidth, g.Width);
}

void Settings::WriteSelectedDevice(const QString& listText) {
    SetText(keys::DevlistSelect, listText);
    Flush();
}

// Takes a full section name such as a DeviceRecord's Section rather than a device number, so the
// key lands in the section the entry was loaded from.
void Settings::WriteBackupDir(const QString& section, const QString& folder) {
    profile::WriteString(path_, section, keys::DevBackupDir.key, folder);
}

Settings::Proxy Settings::ReadProxy() const {
    Proxy p;
    p.Mode = GetInt(keys::ProxyMode);
    p.Address = GetText(keys::ProxyAddr);
    p.Login = GetText(keys::ProxyLogin);
    p.Password = GetPassword(keys::ProxyPass, 0, QString());
    return p;
}

bool Settings::WriteProxy(const Proxy& p) {
    // Each write is called before "&& ok", so a failed earlier write never skips a later one; ok
    // collects every failure.
    bool ok = SetInt(keys::ProxyMode, p.Mode);
    ok = SetText(keys::ProxyAddr, p.Address) && ok;
    ok = SetText(keys::ProxyLogin, p.Login) && ok;
    ok = SetPassword(keys::ProxyPass, p.Password) && ok;
    Flush();
    return ok;
}

// Read with 1000 as the default: an absent count returns 1000, and so does a stored 1000, both
// meaning the first start.
bool Settings::NeedsFirstRun() const { return GetInt(keys::DevlistCount, 0, kDeviceCountMissing) == kDeviceCountMissing; }

bool Settings::WriteFirstRunValues(const InstallDefaults& defaults) {
    bool ok = true;
    for (const FirstRunValue& v : FirstRunValues(defaults)) {
        if (v.password) {
            bool protectedOk = true;
            const QString stored = EncodeStoredPassword(v.value, &protectedOk);
            // A password that could not be protected still has its key written and makes the whole
            // result false; every value is attempted whatever failed before it.
            ok = profile::WriteString(path_, v.section, v.key, stored) && protectedOk && ok;
        } else {
            ok = profile::WriteString(path_, v.section, v.key, v.value) && ok;
        }
    }
    Flush();
    return ok;
}

bool Settings::EnsureFirstRun(const InstallDefaults& defaults) {
    if (!NeedsFirstRun()) return false;
    // The write result is not passed on; true only says that the file needed the values.
    WriteFirstRunValues(defaults);
    return true;
}

DeviceList LoadDeviceList(const Settings& s, const InstallDefaults& defaults) {
    DeviceList list;
    // The count is capped at 999, the highest section number ever read; a zero or negative count
    // loads nothing.
    const int count = std::min(s.GetInt(keys::DevlistCount), kMaxDeviceEntries);
    for (int i = 1; i <= count; ++i) {
        const int flags = s.GetInt(keys::DevDisabled, i);
        // A skipped entry still uses section i, so row and section numbers drift apart after it;
        // Section keeps "dev_i" to lead back to the file.
        if (flags & DeviceRecord::FlagDisabled) continue;  // its section number stays used
        DeviceRecord r;
        SetField(r.Section, Settings::SectionName(keys::DevName, i));
        r.Flags = static_cast<uint32_t>(flags);
        const QString host = CanonicalHost(s.GetText(keys::DevIp, i));
        SetField(r.Host, host);
        SetField(r.Login, s.GetText(keys::DevLogin, i, defaults.Login, keys::DevLogin.buffer));
        r.HttpPort = s.GetInt(keys::DevHttp, i);
        // The host is already canonical here, so this row text matches what FirstRunValues stored
        // in select.
        const QString listText = ListTextFor(s.GetText(keys::DevName, i), host, r.HttpPort);
        SetField(r.Name, listText);  // from here on the name is the list text
        SetField(r.Password, s.GetPassword(keys::DevPass, i, defaults.Password));
        SetField(r.Comment, s.GetText(keys::DevComment, i));
        SetField(r.BackupDir, s.GetText(keys::DevBackupDir, i));
        list.Entries.push_back(r);
        list.Rows << listText;
    }
    const QString select = s.GetText(keys::DevlistSelect);
    if (!select.isEmpty()) {
        for (int row = 0; row < list.Rows.size(); ++row) {
            // Stored select and row are compared cut and ignoring case; when two rows share a text
            // the first one wins.
            if (SameListText(list.Rows[row], select, Qt::CaseInsensitive)) {
                list.Selected = row;
                break;
            }
        }
    }
    // Without a stored or matching selection row 0 is chosen; with no rows Selected stays -1.
    if (list.Selected < 0 && !list.Rows.isEmpty()) list.Selected = 0;
    return list;
}

std::vector<DeviceRecord> LoadEditableDeviceEntries(const Settings& s, const InstallDefaults& defaults) {
    std::vector<DeviceRecord> entries;
    const int count = std::min(s.GetInt(keys::DevlistCount), kMaxDeviceEntries);
    for (int i = 1; i <= count; ++i) {
        DeviceRecord r;
        // Only the dialog's two flag bits survive; other stored bits are gone if these entries are
        // later saved.
        r.Flags = static_cast<uint32_t>(s.GetInt(keys::DevDisabled, i)) &
                  (DeviceRecord::FlagDisabled | DeviceRecord::FlagDirectConnection);
        SetField(r.Host, CanonicalHost(s.GetText(keys::DevIp, i)));
        SetField(r.Login, s.GetText(keys::DevLogin, i, defaults.Login, keys::DevLogin.buffer));
        r.HttpPort = s.GetInt(keys::DevHttp, i);
        // The name is read raw with a 32-unit buffer (31 characters), unlike LoadDeviceList, which
        // replaces it with the list text.
        SetField(r.Name, s.GetText(keys::DevName, i, QString(), 32));
        SetField(r.Password, s.GetPassword(keys::DevPass, i, defaults.Password));
        SetField(r.Comment, s.GetText(keys::DevComment, i));
        SetField(r.BackupDir, s.GetText(keys::DevBackupDir, i));
        entries.push_back(r);
    }
    return entries;
}

bool SaveDeviceList(Settings& s, const std::vector<DeviceRecord>& entries, const QString& comboText) {
    // The old count is read before any write, so the deletion loop still knows which sections the
    // old list used.
    const int previous = s.GetInt(keys::DevlistCount);
    const int n = static_cast<int>(entries.size());
    bool ok = true;
    bool comboListed = false;
    for (int i = 1; i <= n; ++i) {
        const DeviceRecord& e = entries[static_cast<size_t>(i - 1)];
        const QString name = FieldText(e.Name);
        const QString host = FieldText(e.Host);
        ok = s.SetText(keys::DevName, name, i) && ok;
        // Flags are stored as decimal text under the disabled key; LoadDeviceList reads them back
        // as one integer and tests the disabled bit.
        ok = s.SetText(keys::DevDisabled, QString::number(e.Flags), i) && ok;
        ok = s.SetText(keys::DevIp, host, i) && ok;
        ok = s.SetInt(keys::DevHttp, e.HttpPort, i) && ok;
        ok = s.SetText(keys::DevLogin, FieldText(e.Login), i) && ok;
        ok = s.SetPassword(keys::DevPass, FieldText(e.Password), i) && ok;
        ok = s.SetText(keys::DevComment, FieldText(e.Comment), i) && ok;
        // The folder belongs to the device, not to the section number.
        const QString backupDir = FieldText(e.BackupDir);
        // Example: if an entry without a folder moves into section 1, deleting the key keeps
        // section 1's old folder from staying with it.
        if (!backupDir.isEmpty())
            ok = s.SetText(keys::DevBackupDir, backupDir, i) && ok;
        else
            ok = profile::DeleteKey(s.Path(), Settings::SectionName(keys::DevBackupDir, i), keys::DevBackupDir.key) && ok;
        // The combo box holds the list text cut; compare it the same way.
        if (SameListText(DeviceListText(name, host, e.HttpPort), comboText, Qt::CaseSensitive)) comboListed = true;
    }
    ok = s.SetInt(keys::DevlistCount, n) && ok;
    // When the combo's text names none of the saved entries the stored selection is emptied, so
    // the next load falls back to row 0.
    if (!comboListed) ok = s.SetText(keys::DevlistSelect, QString()) && ok;
    // Sections n+1 .. previous go; only those that exist need a write.
    for (const QString& section : profile::SectionNames(s.Path())) {
        const int k = DeviceSectionNumber(section);
        // Example: a previous count of 5 and 3 entries deletes dev_4 and dev_5; a leftover dev_7
        // beyond the old count stays, and non-device sections read as 0, which is never above n.
        if (k > n && k <= previous) ok = s.DeleteSection(section) && ok;
    }
    // One flush for the whole rewrite; every write above was attempted, and ok reports whether any
    // of them failed.
    s.Flush();
    return ok;
}

}  // namespace ostrel
