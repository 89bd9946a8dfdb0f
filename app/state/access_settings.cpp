/*
 * Checks the texts of the access dialog before they are stored and words the messages for those it
 * refuses. Device and proxy addresses are split at their last colon into host and port, each text
 * field is measured against its byte or character limit, and an edited entry is compared with the
 * other entries for a repeated address. CheckEntry and CheckProxy stop at the first fault and
 * return it with the edit it belongs to, and AccessFaultText turns that fault into a message.
 * ApplyEntry then writes the parsed address and the texts of an entry into its record; the flag
 * helpers and the list-selection helpers keep the dialog's list in step.
 */
#include "app/state/access_settings.h"

#include "app/state/caption_template.h"
#include "platform/language.h"

#include <algorithm>
#include <tuple>

namespace ostrel {

namespace {

// The highest port; kMaxPort + 1 also serves below as the value of a port with too many digits, so
// the range test refuses it.
constexpr int kMaxPort = 65535;

// An empty text counts as not a number, so "cam:" is refused as PortNotANumber; only ASCII 0 to 9
// pass, so "+80", " 80" or non-ASCII digits are refused.
bool AllDigits(const QString& s) {
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// Blanks at the ends, as the connection drops them from the proxy address
// (tabs are control characters, refused anyway).
QString TrimBlanks(const QString& s) {
    // Only the space U+0020 is dropped, unlike QString::trimmed, which drops every kind of
    // whitespace; "  proxy  " gives "proxy", and an all-blank text gives an empty one.
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b) == QLatin1Char(' ')) ++b;
    while (e > b && s.at(e - 1) == QLatin1Char(' ')) --e;
    return s.mid(b, e - b);
}

// Counts the C0 controls (below 0x20) and DEL; the C1 range 0x80 to 0x9F is not tested.
bool HasControlCharacter(const QString& text) {
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
    return false;
}

// A text that its field cannot keep whole: too long, or cut short by a NUL,
// or split by a line break in the settings file.
AccessFault FieldFault(const QString& text, Measure measure, int limit, AccessFault tooLong) {
    // The control check comes first, so a text that is both too long and holds a line break is
    // reported as ControlCharacter.
    if (HasControlCharacter(text)) return AccessFault::ControlCharacter;
    return SizeOf(text, measure) > limit ? tooLong : AccessFault::None;
}

}  // namespace

// The size of the UTF-8 encoding, not the character count: a Cyrillic letter takes 2 bytes, so 16
// of them already exceed a 31-byte limit.
int Utf8Size(const QString& text) { return static_cast<int>(text.toUtf8().size()); }

// A text that fits is returned as it is; otherwise the cut ends on a whole character, so "абв" (6
// bytes) cut to 3 bytes gives "а". A negative maxBytes is treated as 0 and gives an empty text.
QString CutToUtf8Bytes(const QString& text, int maxBytes) {
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= maxBytes) return text;
    const std::string_view kept =
        Utf8Prefix(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), static_cast<size_t>(std::max(maxBytes, 0)));
    return QString::fromUtf8(kept.data(), static_cast<qsizetype>(kept.size()));
}

// Chars counts UTF-16 units, so a character outside the Basic Multilingual Plane counts as 2
// towards a name's 31.
int SizeOf(const QString& text, Measure measure) {
    return measure == Measure::Chars ? static_cast<int>(text.size()) : Utf8Size(text);
}

DeviceAddress ParseDeviceAddress(const QString& text) {
    DeviceAddress a;
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    a.Host = (colon < 0 ? text : text.left(colon)).trimmed();
    // Also catches ":8080" and an all-blank text, before any port is read.
    if (a.Host.isEmpty()) {
        a.Fault = AccessFault::EmptyAddress;
        return a;
    }
    if (colon >= 0) {
        a.PortText = text.mid(colon + 1).trimmed();
        if (!AllDigits(a.PortText)) {
            a.Fault = AccessFault::PortNotANumber;
            return a;
        }
        // Leading zeros are allowed; more than five digits beyond them is
        // out of range whatever they say.
        qsizetype first = 0;
        while (first < a.PortText.size() - 1 && a.PortText.at(first) == QLatin1Char('0')) ++first;
        const QString digits = a.PortText.mid(first);
        a.Port = digits.size() > 5 ? kMaxPort + 1 : digits.toInt();
        if (a.Port < 1 || a.Port > kMaxPort) {
            a.Fault = AccessFault::PortOutOfRange;
            return a;
        }
    }
    // Only the host is measured, in UTF-8 bytes, once the port is known to be valid.
    a.Fault = FieldFault(a.Host, Measure::Utf8Bytes, access_limits::HostBytes, AccessFault::AddressTooLong);
    return a;
}

// The raw text, blanks included, is measured first, because the connection keeps the whole text;
// an empty or all-blank text passes with an empty Host and port 1080.
DeviceAddress ParseProxyAddress(const QString& text) {
    DeviceAddress a;
    a.Port = kProxyDefaultPort;
    a.Fault = FieldFault(text, Measure::Utf8Bytes, access_limits::ProxyAddressBytes, AccessFault::ProxyAddressTooLong);
    if (a.Fault != AccessFault::None) return a;
    // The settings file keeps no blanks at the ends of a value.
    const QString t = TrimBlanks(text);
    if (t.isEmpty()) return a;
    const qsizetype colon = t.lastIndexOf(QLatin1Char(':'));
    a.Host = TrimBlanks(colon < 0 ? t : t.left(colon));
    // Only an IPv6 address has brackets or colons before the port's; taken,
    // "::1" would be host ":" and port 1.
    if (t.contains(QLatin1Char('[')) || t.contains(QLatin1Char(']')) || a.Host.contains(QLatin1Char(':'))) {
        a.Host.clear();
        a.Fault = AccessFault::ProxyAddressIPv6;
        return a;
    }
    // Without a colon the port stays at kProxyDefaultPort.
    if (colon < 0) return a;
    // PortText is not trimmed: "proxy: 3128" gives " 3128", and "proxy:" gives an empty PortText,
    // which AccessFaultText words as a trailing colon.
    a.PortText = t.mid(colon + 1);
    // Blanks after the colon would move the digits out of the five
    // characters the connection reads, so none are taken.
    if (!AllDigits(a.PortText)) {
        a.Fault = AccessFault::ProxyPortNotANumber;
        return a;
    }
    // Unlike ParseDeviceAddress, leading zeros are not dropped, so "003128" is six characters and
    // is refused as out of range.
    a.Port = a.PortText.size() > 5 ? kMaxPort + 1 : a.PortText.toInt();
    // The port is judged before the host, so ":0" reports the port and ":3128" reports the missing
    // host.
    if (a.Port < 1 || a.Port > kMaxPort)
        a.Fault = AccessFault::ProxyPortOutOfRange;
    else if (a.Host.isEmpty())
        a.Fault = AccessFault::ProxyHostMissing;
    return a;
}

// "cam" with port 80 gives "cam" and with 8080 gives "cam:8080"; "fe80::1" with port 80 gives
// "fe80::1:80", since without the port its last colon would be read as the port's.
QString DeviceAddressText(const QString& host, int port) {
    if (port == 80 && !host.contains(QLatin1Char(':'))) return host;
    return QStringLiteral("%1:%2").arg(host, QString::number(port));
}

QString EntryListText(const DeviceRecord& entry) {
    return DeviceListText(FieldText(entry.Name), FieldText(entry.Host), entry.HttpPort);
}

// Runs the address check, then the four field limits in the order Name, Login, Password, Comment,
// then the repeated-address test; the first fault ends the check, with Field naming the edit to
// point at.
EntryCheck CheckEntry(const EntryInput& input, const std::vector<DeviceRecord>& entries, int editing) {
    EntryCheck check;
    check.Address = ParseDeviceAddress(input.Address);
    check.Fault = check.Address.Fault;
    // Only this fault carries a detail, the text after the colon, for the '%1' of its message.
    if (check.Fault == AccessFault::PortNotANumber) check.Detail = check.Address.PortText;
    if (check.Fault != AccessFault::None) return check;

    // Name and Comment are counted in characters, Login and Password in UTF-8 bytes, as
    // access_limits sets them.
    for (const auto& [text, measure, limit, fault, field] :
         {std::tuple{&input.Name, Measure::Chars, access_limits::NameChars, AccessFault::NameTooLong, AccessField::Name},
          std::tuple{&input.Login, Measure::Utf8Bytes, access_limits::LoginBytes, AccessFault::LoginTooLong,
                     AccessField::Login},
          std::tuple{&input.Password, Measure::Utf8Bytes, access_limits::PasswordBytes, AccessFault::PasswordTooLong,
                     AccessField::Password},
          std::tuple{&input.Comment, Measure::Chars, access_limits::CommentChars, AccessFault::CommentTooLong,
                     AccessField::Comment}}) {
        check.Fault = FieldFault(*text, measure, limit, fault);
        // Field is set before the test, so on a fault it names the field just checked; after a
        // passing loop it is put back to Address, the edit that AddressUsed belongs to.
        check.Field = field;
        if (check.Fault != AccessFault::None) return check;
    }
    check.Field = AccessField::Address;

    // Both sides go through CanonicalHost and the ports must match too, so the same host on
    // another port is a different address. The entry at index `editing` is skipped, and -1 skips
    // none.
    const QString host = CanonicalHost(check.Address.Host);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (static_cast<int>(i) == editing) continue;
        const DeviceRecord& e = entries[i];
        if (e.HttpPort == check.Address.Port && CanonicalHost(FieldText(e.Host)) == host) {
            check.Fault = AccessFault::AddressUsed;
            return check;
        }
    }
    return check;
}

// Only HttpPort, the five texts and the direct-connection bit are written; every other bit of
// Flags keeps its value through the OR and AND-NOT.
void ApplyEntry(DeviceRecord& entry, const EntryInput& input, const DeviceAddress& address) {
    entry.HttpPort = address.Port;
    SetField(entry.Host, address.Host);
    SetField(entry.Name, input.Name);
    SetField(entry.Login, input.Login);
    SetField(entry.Password, input.Password);
    SetField(entry.Comment, input.Comment);
    if (input.DirectConnection)
        entry.Flags |= DeviceRecord::FlagDirectConnection;
    else
        entry.Flags &= ~DeviceRecord::FlagDirectConnection;
}

bool EntryEnabled(const DeviceRecord& entry) { return (entry.Flags & DeviceRecord::FlagDisabled) == 0; }

void SetEntryEnabled(DeviceRecord& entry, bool enabled) {
    if (enabled)
        entry.Flags &= ~DeviceRecord::FlagDisabled;
    else
        entry.Flags |= DeviceRecord::FlagDisabled;
}

// The first matching line wins.
int FindListLine(const QStringList& lines, const QString& comboText) {
    for (int i = 0; i < lines.size(); ++i)
        if (SameListText(lines.at(i), comboText, Qt::CaseInsensitive)) return i;
    return -1;
}

int SelectionAfterDelete(int removed, int remaining) {
    if (remaining <= 0) return -1;
    if (removed > 0) return std::min(removed - 1, remaining - 1);
    return 0;
}

ProxyCheck CheckProxy(const Settings::Proxy& proxy) {
    // All three limits are checked whatever the mode, so a too-long proxy text is refused even
    // while no proxy is used.
    for (const auto& [text, limit, fault, field] :
         {std::tuple{&proxy.Address, access_limits::ProxyAddressBytes, AccessFault::ProxyAddressTooLong,
                     AccessField::ProxyAddress},
          std::tuple{&proxy.Login, access_limits::ProxyLoginBytes, AccessFault::ProxyLoginTooLong,
                     AccessField::ProxyLogin},
          std::tuple{&proxy.Password, access_limits::ProxyPasswordBytes, AccessFault::ProxyPasswordTooLong,
                     AccessField::ProxyPassword}}) {
        const AccessFault f = FieldFault(*text, Measure::Utf8Bytes, limit, fault);
        if (f != AccessFault::None) return {f, field, QString()};
    }
    // The kinds with an address of their own: HTTP, SOCKS4, SOCKS5.
    if (ProxyInUse(proxy.Mode) && ProxyKindIndex(proxy.Mode) != 0) {
        const DeviceAddress a = ParseProxyAddress(proxy.Address);
        // PortText goes out as the detail, empty when the address ends with a colon.
        if (a.Fault != AccessFault::None) return {a.Fault, AccessField::ProxyAddress, a.PortText};
    }
    return {};
}

// The limits and the 1 to 65535 range in these messages are literal text, not formatted from
// access_limits or kMaxPort.
QString AccessFaultText(AccessFault fault, const QString& detail) {
    switch (fault) {
    case AccessFault::None: return QString();
    case AccessFault::EmptyAddress:
        return Tr("Error: device address is empty...", "Ошибка: адрес устройства не задан...");
    case AccessFault::PortNotANumber:
        return Tr("Error: '%1' is not a valid port number...", "Ошибка: '%1' не является номером порта...").arg(detail);
    case AccessFault::PortOutOfRange:
        return Tr("Error: the port must be a number from 1 to 65535...",
                  "Ошибка: порт должен быть числом от 1 до 65535...");
    case AccessFault::AddressTooLong:
        return Tr("Error: device address is too long (at most 63 bytes)...",
                  "Ошибка: слишком длинный адрес устройства (не более 63 байт)...");
    case AccessFault::NameTooLong:
        return Tr("Error: the name is too long (at most 31 characters)...",
                  "Ошибка: слишком длинное имя (не более 31 символа)...");
    case AccessFault::LoginTooLong:
        return Tr("Error: the login is too long (at most 31 bytes)...",
                  "Ошибка: слишком длинный логин (не более 31 байта)...");
    case AccessFault::PasswordTooLong:
        return Tr("Error: the password is too long (at most 31 bytes)...",
                  "Ошибка: слишком длинный пароль (не более 31 байта)...");
    case AccessFault::CommentTooLong:
        return Tr("Error: the comment is too long (at most 255 characters)...",
                  "Ошибка: слишком длинный комментарий (не более 255 символов)...");
    case AccessFault::AddressUsed:
        return Tr("Error: device address is already used...", "Ошибка: Устройство с таким адресом уже есть...");
    case AccessFault::ProxyAddressTooLong:
        return Tr("Error: the proxy address is too long (at most 63 bytes)...",
                  "Ошибка: слишком длинный адрес прокси (не более 63 байт)...");
    case AccessFault::ProxyHostMissing:
        return Tr("Error: the proxy address gives a port but no host...",
                  "Ошибка: в адресе прокси указан порт, но не указан хост...");
    case AccessFault::ProxyPortNotANumber:
        if (detail.isEmpty())
            return Tr("Error: the proxy address ends with a colon but gives no port number...",
                      "Ошибка: адрес прокси заканчивается двоеточием без номера порта...");
        return Tr("Error: '%1' is not a valid proxy port number...", "Ошибка: '%1' не является номером порта прокси...")
            .arg(detail);
    case AccessFault::ProxyPortOutOfRange:
        return Tr("Error: the proxy port must be a number from 1 to 65535...",
                  "Ошибка: порт прокси должен быть числом от 1 до 65535...");
    case AccessFault::ProxyAddressIPv6:
        return Tr("Error: IPv6 proxy addresses cannot be used; give the proxy's IPv4 address or name...",
                  "Ошибка: адрес прокси IPv6 не поддерживается; укажите IPv4-адрес или имя прокси...");
    case AccessFault::ProxyLoginTooLong:
        return Tr("Error: the proxy login is too long (at most 31 bytes)...",
                  "Ошибка: слишком длинный логин прокси (не более 31 байта)...");
    case AccessFault::ProxyPasswordTooLong:
        return Tr("Error: the proxy password is too long (at most 31 bytes)...",
                  "Ошибка: слишком длинный пароль прокси (не более 31 байта)...");
    case AccessFault::ControlCharacter:
        return Tr("Error: control characters (line breaks, tabs...) cannot be stored...",
                  "Ошибка: управляющие символы (перевод строки, табуляция...) не сохраняются...");
    }
    // Reached only by a value outside the listed faults.
    return QString();
}

QString SettingsWriteFailedText() {
    return Tr("Error: the settings file could not be written...", "Ошибка: не удалось записать файл настроек...");
}

}  // namespace ostrel
