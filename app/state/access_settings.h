// What the access dialog decides without a widget: the editor's address
// ("host" or "host:port"), the limits of each stored field, the check of an
// edited entry against the list, the proxy mode and the messages of a
// refused value. The dialog (app/dialogs/access_dialog.*) only moves texts
// between these and its controls.
#pragma once

#include "app/state/settings.h"
#include "devicelink/device_record.h"
#include "platform/language.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace ostrel {

// What each field keeps, without the terminating NUL. The device gets login
// and password in 32-byte fields and the connection keeps the proxy texts in
// fields of 32 and 64 bytes, so these are UTF-8 byte limits. Name and comment
// are the operator's own words, kept and read back as UTF-16 text: their
// limits count characters (UTF-16 units, as the settings reader cuts them),
// so a Cyrillic name has its 31 letters and whatever was read fits again.
namespace access_limits {
inline constexpr int HostBytes = 63;
inline constexpr int NameChars = 31;
inline constexpr int LoginBytes = 31;
inline constexpr int PasswordBytes = 31;
inline constexpr int CommentChars = 255;
inline constexpr int ProxyAddressBytes = 63;
inline constexpr int ProxyLoginBytes = 31;
inline constexpr int ProxyPasswordBytes = 31;
}  // namespace access_limits

int Utf8Size(const QString& text);
// How a field's limit counts: UTF-8 bytes, or characters (UTF-16 units) for
// the operator's own words.
enum class Measure { Utf8Bytes, Chars };
int SizeOf(const QString& text, Measure measure);
// The longest prefix of at most maxBytes UTF-8 bytes that ends on a whole
// character (a surrogate pair counts as one).
QString CutToUtf8Bytes(const QString& text, int maxBytes);

// Why an edited entry (or the proxy) cannot be stored.
enum class AccessFault {
    None,
    EmptyAddress,
    PortNotANumber,  // nothing, or not only digits, after the last colon
    PortOutOfRange,  // outside 1..65535
    AddressTooLong,  // host beyond HostBytes
    NameTooLong,
    LoginTooLong,
    PasswordTooLong,
    CommentTooLong,
    AddressUsed,  // another entry has the same host and port
    ProxyAddressTooLong,
    ProxyHostMissing,     // a proxy address with a port but no host
    ProxyPortNotANumber,  // nothing, or not only digits, after the last colon
    ProxyPortOutOfRange,  // more than five digits, or outside 1..65535
    ProxyAddressIPv6,     // brackets, or a colon in the host: the connection reaches IPv4 proxies only
    ProxyLoginTooLong,
    ProxyPasswordTooLong,
    ControlCharacter,  // a line break, tab, NUL ...: no field keeps it whole
};

// The edit a fault belongs to.
enum class AccessField { Name, Address, Login, Password, Comment, ProxyAddress, ProxyLogin, ProxyPassword };

// The editor's address: the port is what follows the last colon; without a
// colon it is 80. Surrounding blanks are dropped (the settings file cannot
// keep them).
struct DeviceAddress {
    QString Host;
    int Port = 80;
    AccessFault Fault = AccessFault::None;
    QString PortText;  // the text after the colon, for the message
};
DeviceAddress ParseDeviceAddress(const QString& text);

// The proxy address as the connection reads it: the port is the number after
// the last colon, 1080 without one. Checked so that every text taken means
// to the connection what it says: the port is 1 to 5 digits right after the
// colon (the connection reads five characters there) and 1..65535, the host
// is not empty and is no IPv6 address ("::1", "[::1]:3128"): the connection
// looks proxies up as IPv4 only. An empty text is taken (no address: the
// connection asks the system's settings); its Host is then empty.
DeviceAddress ParseProxyAddress(const QString& text);
inline constexpr int kProxyDefaultPort = 1080;

// The editor's text of a stored address: "host" for port 80, else
// "host:port"; a host that holds a colon always gets its port, so the text
// reads back as the same address.
QString DeviceAddressText(const QString& host, int port);

// The line of an entry in the dialog's list (not cut).
QString EntryListText(const DeviceRecord& entry);

// What the editor holds.
struct EntryInput {
    QString Name{}, Address{}, Login{}, Password{}, Comment{};
    bool DirectConnection = false;
};

struct EntryCheck {
    AccessFault Fault = AccessFault::None;
    AccessField Field = AccessField::Address;
    DeviceAddress Address;
    QString Detail;  // the port text of PortNotANumber
};

// Checks the editor against the list; `editing` is the index of the entry
// being edited, -1 for a new one (which no entry may share its address with;
// an edited one may keep its own). Two hosts are the same address when their
// texts match exactly after an IPv4 address is written in its dotted form.
EntryCheck CheckEntry(const EntryInput& input, const std::vector<DeviceRecord>& entries, int editing);

// Stores a checked input in the entry: address, texts and the
// DirectConnection bit. The Disabled bit and the backup folder stay.
void ApplyEntry(DeviceRecord& entry, const EntryInput& input, const DeviceAddress& address);

// The tick of a list line: enabled is bit 0 of Flags clear.
bool EntryEnabled(const DeviceRecord& entry);
void SetEntryEnabled(DeviceRecord& entry, bool enabled);

// The first line naming the connection combo box's entry (compared as the
// combo holds it, ignoring case); -1 when none does.
int FindListLine(const QStringList& lines, const QString& comboText);

// The line selected after line `removed` was deleted and `remaining` lines
// are left: the one before it, else the first, else none (-1).
int SelectionAfterDelete(int removed, int remaining);

// [proxy] mode: bits 0-1 the kind (0 the system's settings, 1 HTTP, 2 SOCKS4,
// 3 SOCKS5), bit 2 (4) a proxy is used.
inline constexpr int kProxyInUse = 4;
inline int ProxyMode(int kindIndex, bool inUse) { return (kindIndex & 3) | (inUse ? kProxyInUse : 0); }
inline int ProxyKindIndex(int mode) { return mode & 3; }
inline bool ProxyInUse(int mode) { return (mode & kProxyInUse) != 0; }

// The proxy's texts against their limits, and, while a proxy of a kind
// with an address of its own is in use, the address as ParseProxyAddress
// reads it (a disabled address edit holds nothing the connection uses).
struct ProxyCheck {
    AccessFault Fault = AccessFault::None;
    AccessField Field = AccessField::ProxyAddress;
    QString Detail;  // the port text of ProxyPortNotANumber
};
ProxyCheck CheckProxy(const Settings::Proxy& proxy);

// The message of a refused value in the language of RussianUi; `detail` is
// put into the messages that name the value.
QString AccessFaultText(AccessFault fault, const QString& detail = QString());
// The message of a Save or Apply whose writes failed.
QString SettingsWriteFailedText();

}  // namespace ostrel
