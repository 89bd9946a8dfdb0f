// The access dialog's decisions without a widget: the typed address, the list
// and editor texts, the field limits, duplicates, ticks and the proxy mode.
#include "app/state/access_settings.h"
#include "app/state/install_defaults.h"
#include "app/state/settings.h"
#include "devicelink/proxy_choice.h"
#include "platform/language.h"
#include "platform/stored_password.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

using ostrel::AccessFault;
using ostrel::EntryInput;

// Flags default to 0, which is a ticked entry (bit 0 clear, as ApplyKeepsTheTickAndTheBackupFolder
// shows).
DeviceRecord Entry(const QString& name, const QString& host, int port, uint32_t flags = 0) {
    DeviceRecord e;
    SetField(e.Name, name);
    SetField(e.Host, host);
    e.HttpPort = port;
    e.Flags = flags;
    return e;
}

// One row: what the operator typed into the address edit (or what the
// settings file holds, for `stored` rows), with a name, and what the list
// and the editor then show.
struct AddressCase {
    const char* label;
    QString address;
    bool stored;  // the [dev_N] ip and http keys rather than the editor
    // None means host, port and both texts are checked; for any other fault only the host and a
    // non-empty message are checked.
    AccessFault fault;
    QString host;
    // For stored rows this value is also written as the http key.
    int port;
    // The list text is built with the name "N": "N (host)" at port 80 and "N (host:port)"
    // otherwise.
    QString listText;    // with the name "N"; empty when refused
    QString editorText;  // the address as Edit shows it again
};

class AccessAddresses : public ::testing::Test {
protected:
    // Keeps the stored-password key files in the temporary folder and fixes English texts, since
    // RussianUi is global.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ostrel::SetStoredPasswordKeyDir(dir_.path());
        ostrel::RussianUi = false;
    }
    // The key folder is pointed away before dir_ is removed along with the fixture.
    void TearDown() override { ostrel::SetStoredPasswordKeyDir(QString()); }

    // The dialog's loader over a file holding one entry.
    DeviceRecord LoadStored(const QString& ip, int port) {
        // Writes a file with one entry named N and reads it through the same loader the dialog
        // uses, with default install values.
        const QString path = dir_.filePath("ostrelfm.ini");
        WriteFile(path, QStringLiteral("[devlist]\ncount=1\n[dev_1]\nname=N\nip=%1\nhttp=%2\n").arg(ip).arg(port).toUtf8());
        auto entries = ostrel::LoadEditableDeviceEntries(ostrel::Settings(path), ostrel::InstallDefaults{});
        EXPECT_EQ(entries.size(), 1u);
        // Returns an empty record when nothing loaded, so the caller's checks fail instead of
        // indexing an empty vector.
        return entries.empty() ? DeviceRecord{} : entries[0];
    }

    QTemporaryDir dir_;
};

TEST_F(AccessAddresses, TypedAndStoredAddressesGiveHostPortAndTexts) {
    // 63 'h' are taken and 70 are refused, while 32 Cyrillic letters (64 UTF-8 bytes) are refused
    // too: the address limit counts bytes.
    const QString h63(63, 'h');
    const QString h70(70, 'h');
    const QString cyr32 = QString(32, QChar(0x0434));  // 64 bytes
    const AddressCase cases[] = {
        {"port given", "10.0.0.5:9000", false, AccessFault::None, "10.0.0.5", 9000, "N (10.0.0.5:9000)", "10.0.0.5:9000"},
        {"no port is 80", "10.0.0.5", false, AccessFault::None, "10.0.0.5", 80, "N (10.0.0.5)", "10.0.0.5"},
        {"explicit 80", "dev.example:80", false, AccessFault::None, "dev.example", 80, "N (dev.example)", "dev.example"},
        {"leading zeros", "host:00081", false, AccessFault::None, "host", 81, "N (host:81)", "host:81"},
        {"highest port", "host:65535", false, AccessFault::None, "host", 65535, "N (host:65535)", "host:65535"},
        {"blanks dropped", "  host : 81 ", false, AccessFault::None, "host", 81, "N (host:81)", "host:81"},
        {"six digits", "host:123456", false, AccessFault::PortOutOfRange, "host", 0, "", ""},
        {"beyond 65535", "host:65536", false, AccessFault::PortOutOfRange, "host", 0, "", ""},
        {"port 0", "host:0", false, AccessFault::PortOutOfRange, "host", 0, "", ""},
        {"nothing after colon", "host:", false, AccessFault::PortNotANumber, "host", 0, "", ""},
        {"letters", "host:abc", false, AccessFault::PortNotANumber, "host", 0, "", ""},
        {"sign", "host:-80", false, AccessFault::PortNotANumber, "host", 0, "", ""},
        {"no host", ":9000", false, AccessFault::EmptyAddress, "", 0, "", ""},
        {"empty", "", false, AccessFault::EmptyAddress, "", 0, "", ""},
        {"blank host", "   :81", false, AccessFault::EmptyAddress, "", 0, "", ""},
        {"63 characters", h63, false, AccessFault::None, h63, 80, "N (" + h63 + ")", h63},
        {"70 characters", h70, false, AccessFault::AddressTooLong, h70, 80, "", ""},
        {"64 bytes of Cyrillic", cyr32, false, AccessFault::AddressTooLong, cyr32, 80, "", ""},
        // The last colon starts the port; a host that keeps a colon gets its
        // port back in the editor even at 80, so it reads back the same.
        {"colon in host", "a:b:80", false, AccessFault::None, "a:b", 80, "N (a:b)", "a:b:80"},
        // What the settings file holds is shown in the dotted form.
        {"stored short form", "10.1", true, AccessFault::None, "10.0.0.1", 80, "N (10.0.0.1)", "10.0.0.1"},
        {"stored octal", "192.168.001.010", true, AccessFault::None, "192.168.1.8", 8080, "N (192.168.1.8:8080)",
         "192.168.1.8:8080"},
        {"stored host name", "Dev.Example", true, AccessFault::None, "Dev.Example", 80, "N (Dev.Example)", "Dev.Example"},
    };
    // Typed rows go through ParseDeviceAddress; stored rows go through the loader, which gives
    // back the dotted form of the stored ip.
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.label);
        QString host;
        int port = 0;
        if (c.stored) {
            const DeviceRecord e = LoadStored(c.address, c.port);
            host = FieldText(e.Host);
            port = e.HttpPort;
        } else {
            const ostrel::DeviceAddress a = ostrel::ParseDeviceAddress(c.address);
            ASSERT_EQ(a.Fault, c.fault);
            // A refused row also has its host compared, since the parse fills it before the fault
            // is found, and it must yield a message.
            if (c.fault != AccessFault::None) {
                EXPECT_EQ(a.Host, c.host);
                EXPECT_FALSE(ostrel::AccessFaultText(a.Fault, a.PortText).isEmpty());
                continue;
            }
            host = a.Host;
            port = a.Port;
        }
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(ostrel::EntryListText(Entry("N", host, port)), c.listText);
        const QString editor = ostrel::DeviceAddressText(host, port);
        EXPECT_EQ(editor, c.editorText);
        // What Edit shows is taken back as the same address.
        const ostrel::DeviceAddress again = ostrel::ParseDeviceAddress(editor);
        EXPECT_EQ(again.Fault, AccessFault::None);
        EXPECT_EQ(again.Host, host);
        EXPECT_EQ(again.Port, port);
    }
    // A "%" in a text is no placeholder.
    EXPECT_EQ(ostrel::EntryListText(Entry("50%1 %2", "h%1", 81)), "50%1 %2 (h%1:81)");
    EXPECT_EQ(ostrel::EntryListText(Entry("", "h%0", 81)), "h%0:81");
    EXPECT_EQ(ostrel::DeviceAddressText("h%0", 81), "h%0:81");
    // Without a name the list shows the address alone.
    EXPECT_EQ(ostrel::EntryListText(Entry("", "10.0.0.5", 9000)), "10.0.0.5:9000");
    EXPECT_EQ(ostrel::EntryListText(Entry("", "10.0.0.5", 80)), "10.0.0.5");
}

TEST(AccessMessages, EveryRefusalHasBothTwinsAndNamesThePort) {
    // The English texts must be distinct across all seventeen faults in this array, so no two
    // refusals share one message.
    const AccessFault all[] = {
        AccessFault::EmptyAddress,        AccessFault::PortNotANumber,    AccessFault::PortOutOfRange,
        AccessFault::AddressTooLong,      AccessFault::NameTooLong,       AccessFault::LoginTooLong,
        AccessFault::PasswordTooLong,     AccessFault::CommentTooLong,    AccessFault::AddressUsed,
        AccessFault::ProxyAddressTooLong, AccessFault::ProxyLoginTooLong, AccessFault::ProxyPasswordTooLong,
        AccessFault::ControlCharacter,    AccessFault::ProxyHostMissing,  AccessFault::ProxyPortNotANumber,
        AccessFault::ProxyPortOutOfRange, AccessFault::ProxyAddressIPv6,
    };
    QStringList english;
    for (AccessFault f : all) {
        ostrel::RussianUi = false;
        const QString en = ostrel::AccessFaultText(f, "12x");
        ostrel::RussianUi = true;
        const QString ru = ostrel::AccessFaultText(f, "12x");
        EXPECT_TRUE(en.startsWith("Error: ")) << en.toStdString();
        EXPECT_TRUE(ru.startsWith(QString::fromUtf8("Ошибка: "))) << ru.toStdString();
        EXPECT_FALSE(english.contains(en)) << en.toStdString();
        english << en;
    }
    // RussianUi is global, so it is reset between the language checks and at the end for the tests
    // that follow.
    ostrel::RussianUi = false;
    // With no detail argument, the message is the plain text; for None it is empty.
    EXPECT_EQ(ostrel::AccessFaultText(AccessFault::EmptyAddress), "Error: device address is empty...");
    EXPECT_EQ(ostrel::AccessFaultText(AccessFault::AddressUsed), "Error: device address is already used...");
    EXPECT_EQ(ostrel::AccessFaultText(AccessFault::PortNotANumber, "abc"), "Error: 'abc' is not a valid port number...");
    EXPECT_TRUE(ostrel::AccessFaultText(AccessFault::None).isEmpty());
    ostrel::RussianUi = true;
    EXPECT_EQ(ostrel::AccessFaultText(AccessFault::EmptyAddress), QString::fromUtf8("Ошибка: адрес устройства не задан..."));
    EXPECT_EQ(ostrel::AccessFaultText(AccessFault::AddressUsed),
              QString::fromUtf8("Ошибка: Устройство с таким адресом уже есть..."));
    ostrel::RussianUi = false;
}

// Name and comment are UTF-16 text counted in characters; login and password
// go to the device in byte fields and count UTF-8 bytes.
TEST(AccessLimits, FieldsAreMeasuredAsTheyAreKeptAndNeverCut) {
    // Name limit is 31 UTF-16 units (31 Cyrillic letters pass at 62 bytes, and a surrogate pair
    // counts as two); login and password allow 31 UTF-8 bytes, so 16 Cyrillic letters (32 bytes)
    // are refused; the comment allows 255 units.
    const QString a31(31, 'a');
    const QString cyr15(15, QChar(0x0416));  // 30 bytes
    const QString cyr16(16, QChar(0x0416));  // 32 bytes
    const QString cyr31(31, QChar(0x0416));  // 62 bytes
    const QString key(QStringLiteral("\U0001F511"));  // one surrogate pair: two units, four bytes
    struct Case {
        const char* label;
        // The braced fields are, in order, name, address, login, password and comment; the ones
        // left out stay empty.
        EntryInput in;
        AccessFault fault;
    } cases[] = {
        {"all at their limits", {a31, "h", a31, a31, QString(255, 'c')}, AccessFault::None},
        {"name 32", {a31 + "a", "h"}, AccessFault::NameTooLong},
        {"name 40 Latin", {QString(40, 'n'), "h"}, AccessFault::NameTooLong},
        {"name 15 Cyrillic", {cyr15, "h"}, AccessFault::None},
        {"name 16 Cyrillic", {cyr16, "h"}, AccessFault::None},
        {"name 31 Cyrillic", {cyr31, "h"}, AccessFault::None},
        {"name 32 Cyrillic", {cyr31 + QChar(0x0416), "h"}, AccessFault::NameTooLong},
        {"name of 29 and a pair: 31 units", {QString(29, 'n') + key, "h"}, AccessFault::None},
        {"name of 30 and a pair: 32 units", {QString(30, 'n') + key, "h"}, AccessFault::NameTooLong},
        {"login 32", {"", "h", a31 + "a"}, AccessFault::LoginTooLong},
        {"login Cyrillic 16", {"", "h", cyr16}, AccessFault::LoginTooLong},
        {"password 32", {"", "h", "", a31 + "a"}, AccessFault::PasswordTooLong},
        {"password Cyrillic 16", {"", "h", "", cyr16}, AccessFault::PasswordTooLong},
        {"comment 256", {"", "h", "", "", QString(256, 'c')}, AccessFault::CommentTooLong},
        {"comment 255 Cyrillic", {"", "h", "", "", QString(255, QChar(0x0416))}, AccessFault::None},
        {"comment 256 Cyrillic", {"", "h", "", "", QString(256, QChar(0x0416))}, AccessFault::CommentTooLong},
        {"address first", {QString(40, 'n'), ":80"}, AccessFault::EmptyAddress},
        // A NUL would cut the field, a line break split the settings line.
        {"NUL in the host", {"", QStringLiteral("ho") + QChar(0) + "st"}, AccessFault::ControlCharacter},
        {"line break in the comment", {"", "h", "", "", "a\nb"}, AccessFault::ControlCharacter},
        {"tab in the password", {"", "h", "", "a\tb"}, AccessFault::ControlCharacter},
    };
    for (const Case& c : cases) {
        // An empty list and editing index -1 check the entry as a new one, with no duplicates to
        // find.
        const ostrel::EntryCheck check = ostrel::CheckEntry(c.in, {}, -1);
        EXPECT_EQ(check.Fault, c.fault) << c.label;
    }
    // Each fault names the edit that gets the focus.
    EXPECT_EQ(ostrel::CheckEntry({"", "h", "", "", "a\nb"}, {}, -1).Field, ostrel::AccessField::Comment);
    EXPECT_EQ(ostrel::CheckEntry({QString(32, 'n'), "h"}, {}, -1).Field, ostrel::AccessField::Name);
    EXPECT_EQ(ostrel::CheckEntry({"", "h:x"}, {}, -1).Field, ostrel::AccessField::Address);
    EXPECT_EQ(ostrel::CheckEntry({"", "h", "l", "p", "c"}, {}, -1).Field, ostrel::AccessField::Address);

    // A cut never ends inside a character.
    const QString mixed = QString::fromUtf8("ab\xd0\x96\xf0\x9f\x94\x91z");  // a b Ж key z: 1+1+2+4+1
    const int sizes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 20};
    const char* kept[] = {"", "a", "ab", "ab", "ab\xd0\x96", "ab\xd0\x96", "ab\xd0\x96", "ab\xd0\x96",
                          "ab\xd0\x96\xf0\x9f\x94\x91", "ab\xd0\x96\xf0\x9f\x94\x91z", "ab\xd0\x96\xf0\x9f\x94\x91z"};
    for (size_t i = 0; i < std::size(sizes); ++i)
        EXPECT_EQ(ostrel::CutToUtf8Bytes(mixed, sizes[i]), QString::fromUtf8(kept[i])) << sizes[i];
    EXPECT_EQ(ostrel::Utf8Size(mixed), 9);
}

// An entry stored with a Cyrillic name of 31 letters and a comment of 255
// (more bytes than characters) opens in the editor whole, passes Apply
// untouched and is saved back as it was.
TEST_F(AccessAddresses, StoredCyrillicNameAndCommentPassApplyAndSaveWhole) {
    // The name is 31 letters (62 bytes) and the comment 255 letters (510 bytes), both within the
    // character limits but above them as byte counts.
    QString name, comment;
    for (int i = 0; i < 31; ++i) name += QChar(0x0410 + i);
    for (int i = 0; i < 255; ++i) comment += QChar(0x0430 + i % 32);
    const QString path = dir_.filePath("ostrelfm.ini");
    WriteFile(path, (QStringLiteral("[devlist]\ncount=1\n[dev_1]\nname=%1\nip=10.0.0.7\ncomment=%2\n").arg(name, comment))
                        .toUtf8());
    ostrel::Settings settings(path);
    auto entries = ostrel::LoadEditableDeviceEntries(settings, ostrel::InstallDefaults{});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(FieldText(entries[0].Name), name);
    EXPECT_EQ(FieldText(entries[0].Comment), comment);

    // Edit, nothing changed, Apply.
    const EntryInput untouched{FieldText(entries[0].Name), "10.0.0.7", FieldText(entries[0].Login),
                               FieldText(entries[0].Password), FieldText(entries[0].Comment)};
    // Editing index 0 means the entry's own address is not counted as a duplicate.
    const ostrel::EntryCheck check = ostrel::CheckEntry(untouched, entries, 0);
    ASSERT_EQ(check.Fault, AccessFault::None) << ostrel::AccessFaultText(check.Fault).toStdString();
    ostrel::ApplyEntry(entries[0], untouched, check.Address);
    // Saving and then loading from the same Settings shows that nothing was cut on the way out.
    ASSERT_TRUE(ostrel::SaveDeviceList(settings, entries, QString()));

    const auto again = ostrel::LoadEditableDeviceEntries(settings, ostrel::InstallDefaults{});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(FieldText(again[0].Name), name);
    EXPECT_EQ(FieldText(again[0].Comment), comment);
}

TEST(AccessDuplicates, SameHostAndPortRefusedOnAddAndOnEdit) {
    const std::vector<DeviceRecord> list = {Entry("A", "10.0.0.5", 80), Entry("B", "host1", 80),
                                            Entry("C", "10.0.0.1", 8080)};
    struct Case {
        const char* label;
        QString address;
        int editing;
        AccessFault fault;
    } cases[] = {
        {"add same host, port 80", "10.0.0.5", -1, AccessFault::AddressUsed},
        {"add same host, other port", "10.0.0.5:81", -1, AccessFault::None},
        {"add other letter case", "Host1", -1, AccessFault::None},
        {"add exact name", "host1:80", -1, AccessFault::AddressUsed},
        {"add short form of a listed address", "10.1:8080", -1, AccessFault::AddressUsed},
        {"edit keeps its own address", "10.0.0.5", 0, AccessFault::None},
        {"edit onto another entry", "host1", 0, AccessFault::AddressUsed},
        {"edit onto another entry's short form", "10.1:8080", 1, AccessFault::AddressUsed},
        {"edit to a free address", "10.0.0.9", 1, AccessFault::None},
    };
    for (const Case& c : cases) {
        EntryInput in;
        in.Address = c.address;
        EXPECT_EQ(ostrel::CheckEntry(in, list, c.editing).Fault, c.fault) << c.label;
    }
}

TEST(AccessEntries, ApplyKeepsTheTickAndTheBackupFolder) {
    DeviceRecord e = Entry("Old", "10.0.0.1", 80, DeviceRecord::FlagDisabled | DeviceRecord::FlagDirectConnection);
    SetField(e.BackupDir, "/backups/old");
    // The address in the input is not used; host and port come from the parsed address passed
    // next.
    EntryInput in{"New", "ignored", "op", "secret", "note", false};
    const ostrel::DeviceAddress a = ostrel::ParseDeviceAddress("10.0.0.2:81");
    ostrel::ApplyEntry(e, in, a);
    // DirectConnection false clears FlagDirectConnection alone; FlagDisabled and the backup folder
    // stay as they were.
    EXPECT_EQ(e.Flags, DeviceRecord::FlagDisabled);  // Direct connection cleared, bit 0 stays
    EXPECT_EQ(FieldText(e.Name), "New");
    EXPECT_EQ(FieldText(e.Host), "10.0.0.2");
    EXPECT_EQ(e.HttpPort, 81);
    EXPECT_EQ(FieldText(e.Login), "op");
    EXPECT_EQ(FieldText(e.Password), "secret");
    EXPECT_EQ(FieldText(e.Comment), "note");
    EXPECT_EQ(FieldText(e.BackupDir), "/backups/old");
    in.DirectConnection = true;
    ostrel::ApplyEntry(e, in, a);
    EXPECT_EQ(e.Flags, DeviceRecord::FlagDisabled | DeviceRecord::FlagDirectConnection);

    // A tick is bit 0 clear; bit 1 is left alone.
    EXPECT_FALSE(ostrel::EntryEnabled(e));
    // SetEntryEnabled changes FlagDisabled alone and leaves FlagDirectConnection as it is.
    ostrel::SetEntryEnabled(e, true);
    EXPECT_EQ(e.Flags, DeviceRecord::FlagDirectConnection);
    ostrel::SetEntryEnabled(e, false);
    EXPECT_EQ(e.Flags, DeviceRecord::FlagDisabled | DeviceRecord::FlagDirectConnection);
}

TEST(AccessEntries, SelectionFollowsTheComboAndTheDeletes) {
    const QString longName(60, 'L');
    const QStringList lines = {"A (10.0.0.1)", longName + " (10.0.0.2:9000)", "b (10.0.0.3)"};
    // A line is found by its full text ignoring case; an unknown or empty text gives -1.
    EXPECT_EQ(ostrel::FindListLine(lines, "A (10.0.0.1)"), 0);
    EXPECT_EQ(ostrel::FindListLine(lines, "B (10.0.0.3)"), 2);  // ignoring case
    // The combo box holds the long text cut to 63 characters.
    EXPECT_EQ(ostrel::FindListLine(lines, ostrel::CutListText(lines[1])), 1);
    EXPECT_EQ(ostrel::FindListLine(lines, "gone"), -1);
    EXPECT_EQ(ostrel::FindListLine(lines, ""), -1);

    const struct {
        int removed, remaining, selected;
    } deletes[] = {{0, 2, 0}, {1, 2, 0}, {2, 2, 1}, {0, 0, -1}, {3, 1, 0}};
    for (const auto& d : deletes)
        EXPECT_EQ(ostrel::SelectionAfterDelete(d.removed, d.remaining), d.selected) << d.removed << "/" << d.remaining;
}

TEST(AccessProxy, ModeBitsAndLimits) {
    // The kind sits in the low bits and use adds 4: kind 3 in use is 7, kind 0 in use is 4, kind 2
    // unused is 2.
    EXPECT_EQ(ostrel::ProxyMode(3, true), 7);
    EXPECT_EQ(ostrel::ProxyMode(2, false), 2);
    EXPECT_EQ(ostrel::ProxyMode(0, true), 4);
    EXPECT_EQ(ostrel::ProxyKindIndex(7), 3);
    EXPECT_TRUE(ostrel::ProxyInUse(7));
    EXPECT_FALSE(ostrel::ProxyInUse(3));

    using P = ostrel::Settings::Proxy;
    using F = ostrel::AccessField;
    const struct {
        P proxy;
        AccessFault fault;
        F field;
    } cases[] = {
        {P{7, QString(63, 'a'), QString(31, 'l'), QString(31, 'p')}, AccessFault::None, F::ProxyAddress},
        {P{7, QString(64, 'a'), "", ""}, AccessFault::ProxyAddressTooLong, F::ProxyAddress},
        {P{7, "", QString(16, QChar(0x0416)), ""}, AccessFault::ProxyLoginTooLong, F::ProxyLogin},
        {P{7, "", "", QString(32, 'p')}, AccessFault::ProxyPasswordTooLong, F::ProxyPassword},
        {P{7, "", "", QStringLiteral("pa\tss")}, AccessFault::ControlCharacter, F::ProxyPassword},
    };
    for (const auto& c : cases) {
        const ostrel::ProxyCheck check = ostrel::CheckProxy(c.proxy);
        EXPECT_EQ(check.Fault, c.fault);
        if (c.fault != AccessFault::None) { EXPECT_EQ(check.Field, c.field); }
    }
}

// The proxy address is checked as the connection will read it: what Apply
// takes, the connection uses as written; what it could not use, Apply
// refuses with a message that says why.
TEST(AccessProxy, AddressIsCheckedAsTheConnectionReadsIt) {
    // With no colon the port is 1080; the port must be one to five digits from 1 to 65535, and a
    // blank is allowed before the colon but not after it.
    const QString h60(60, 'h');
    const struct {
        const char* label;
        QString address;
        AccessFault fault;
        QString host;
        int port;
    } cases[] = {
        {"host and port", "127.0.0.1:3128", AccessFault::None, "127.0.0.1", 3128},
        {"no colon: 1080", "127.0.0.1", AccessFault::None, "127.0.0.1", 1080},
        {"a name", "proxy.example:8080", AccessFault::None, "proxy.example", 8080},
        {"blanks at the ends", "  10.0.0.1:1 ", AccessFault::None, "10.0.0.1", 1},
        {"blank before the colon", "10.0.0.1 :65535", AccessFault::None, "10.0.0.1", 65535},
        {"leading zeros within five", "10.0.0.1:00081", AccessFault::None, "10.0.0.1", 81},
        {"empty: the system's settings", "", AccessFault::None, "", 1080},
        {"only blanks", "   ", AccessFault::None, "", 1080},
        {"63 bytes with the port", h60 + ":80", AccessFault::None, h60, 80},
        {"colon without port", "127.0.0.1:", AccessFault::ProxyPortNotANumber, "", 0},
        {"letters", "127.0.0.1:abc", AccessFault::ProxyPortNotANumber, "", 0},
        {"digits and letters", "127.0.0.1:80x", AccessFault::ProxyPortNotANumber, "", 0},
        {"blank after the colon", "127.0.0.1: 80", AccessFault::ProxyPortNotANumber, "", 0},
        {"sign", "127.0.0.1:+80", AccessFault::ProxyPortNotANumber, "", 0},
        {"too big", "127.0.0.1:99999", AccessFault::ProxyPortOutOfRange, "", 0},
        {"zero", "127.0.0.1:0", AccessFault::ProxyPortOutOfRange, "", 0},
        {"six digits", "127.0.0.1:000081", AccessFault::ProxyPortOutOfRange, "", 0},
        {"port without host", ":3128", AccessFault::ProxyHostMissing, "", 0},
        {"a colon alone", " : ", AccessFault::ProxyPortNotANumber, "", 0},
        {"68 characters keep their port", QString(63, 'h') + ":3128", AccessFault::ProxyAddressTooLong, "", 0},
        {"line break", "127.0.0.1\n:80", AccessFault::ControlCharacter, "", 0},
        // The connection reaches proxies over IPv4 only; taken, "::1" would
        // be host ":" and port 1.
        {"IPv6 loopback", "::1", AccessFault::ProxyAddressIPv6, "", 0},
        {"IPv6 in brackets with a port", "[::1]:3128", AccessFault::ProxyAddressIPv6, "", 0},
        {"IPv6 in brackets", " [fe80::1] ", AccessFault::ProxyAddressIPv6, "", 0},
        {"IPv4-mapped IPv6 with a port", "::ffff:10.0.0.1:3128", AccessFault::ProxyAddressIPv6, "", 0},
        {"two colons", "host:80:81", AccessFault::ProxyAddressIPv6, "", 0},
    };
    // For each taken address with a host, SplitProxyAddress on the same text with default port
    // 1080 must give the same host and port.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ostrel::DeviceAddress a = ostrel::ParseProxyAddress(c.address);
        EXPECT_EQ(a.Fault, c.fault);
        if (c.fault == AccessFault::None) {
            EXPECT_EQ(a.Host, c.host);
            EXPECT_EQ(a.Port, c.port);
            // The connection's own reading of the stored text agrees.
            if (!a.Host.isEmpty()) {
                const auto read = ostrel::SplitProxyAddress(c.address.toStdString(), 1080);
                ASSERT_TRUE(read.has_value());
                EXPECT_EQ(QString::fromStdString(read->host), a.Host);
                EXPECT_EQ(read->port, a.Port);
            }
        }
        // Apply checks it only while a proxy with an address of its own is used.
        using P = ostrel::Settings::Proxy;
        for (int kind = 0; kind < 4; ++kind) {
            for (bool used : {false, true}) {
                const ostrel::ProxyCheck check = ostrel::CheckProxy(P{ostrel::ProxyMode(kind, used), c.address, "", ""});
                const bool length = c.fault == AccessFault::ProxyAddressTooLong || c.fault == AccessFault::ControlCharacter;
                const AccessFault expected = used && kind != 0 ? c.fault : length ? c.fault : AccessFault::None;
                EXPECT_EQ(check.Fault, expected) << "kind " << kind << (used ? " in use" : " off");
                if (expected != AccessFault::None) EXPECT_EQ(check.Field, ostrel::AccessField::ProxyAddress);
            }
        }
    }
    // The messages name the port text, in both languages.
    using P = ostrel::Settings::Proxy;
    // Detail carries the port text, here "abc", into the message.
    const ostrel::ProxyCheck abc = ostrel::CheckProxy(P{5, "127.0.0.1:abc", "", ""});
    EXPECT_EQ(ostrel::AccessFaultText(abc.Fault, abc.Detail), "Error: 'abc' is not a valid proxy port number...");
    const ostrel::ProxyCheck none = ostrel::CheckProxy(P{5, "127.0.0.1:", "", ""});
    EXPECT_EQ(ostrel::AccessFaultText(none.Fault, none.Detail),
              "Error: the proxy address ends with a colon but gives no port number...");
    // Switched to Russian for two messages and back to English before the IPv6 check.
    ostrel::RussianUi = true;
    EXPECT_EQ(ostrel::AccessFaultText(abc.Fault, abc.Detail),
              QString::fromUtf8("Ошибка: 'abc' не является номером порта прокси..."));
    EXPECT_EQ(ostrel::AccessFaultText(AccessFault::ProxyPortOutOfRange),
              QString::fromUtf8("Ошибка: порт прокси должен быть числом от 1 до 65535..."));
    ostrel::RussianUi = false;
    const ostrel::ProxyCheck v6 = ostrel::CheckProxy(P{5, "[::1]:3128", "", ""});
    EXPECT_EQ(ostrel::AccessFaultText(v6.Fault, v6.Detail),
              "Error: IPv6 proxy addresses cannot be used; give the proxy's IPv4 address or name...");
}

}  // namespace
