/*
 * Checks Settings and the device-list helpers against the INI file they read and write, with each
 * fixture test working in its own temporary folder. The fixture points the stored-password key at
 * that folder before any test writes a password, and clears it afterwards. WriteFile and ReadFile
 * bypass Settings, so a test can plant text, load it, save it and then compare the file. The tests
 * rewrite the file under a Settings object they already hold, so they rely on every read going to
 * the file. Covered here are first-run defaults, listed and skipped entries, selection matching,
 * address and text forms, password protection, section rewriting and the two path lookups.
 */
#include "app/state/install_defaults.h"
#include "app/state/settings.h"
#include "platform/profile.h"
#include "platform/stored_password.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

using ostrel::DeviceList;
using ostrel::InstallDefaults;
using ostrel::Settings;

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Set before any Settings object exists, so every password written in a test is protected
        // with a key that stays inside the temporary folder.
        ostrel::SetStoredPasswordKeyDir(dir_.path() + "/key");
        path_ = dir_.path() + "/ostrelfm.ini";
        // These are the values the first-run test expects to find written: Local at LocalAddress
        // on port 80, and the sample entry on port 8000.
        defaults_.Login = "admin";
        defaults_.Password = "ostrel";
        defaults_.LocalAddress = "127.0.0.1";
        defaults_.SampleName = "Demo receiver";
        defaults_.SampleAddress = "127.0.0.1";
        defaults_.SamplePort = 8000;
    }
    // Clearing the key folder keeps later tests, including those outside this fixture, off this
    // test's folder.
    void TearDown() override { ostrel::SetStoredPasswordKeyDir(QString()); }

    void WriteFile(const QByteArray& text) {
        QFile f(path_);
        // Truncate replaces the whole file, and the data is written when f closes at the end of
        // the function. A failed ASSERT only leaves this helper, so the test carries on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QByteArray ReadFile() const {
        QFile f(path_);
        // A missing file reads as an empty array, so a test can check the text before anything has
        // been written.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The protected form differs on every write: show the passwords decoded.
    QString ReadableText() const {
        QStringList lines = QString::fromUtf8(ReadFile()).split('\n');
        for (QString& line : lines)
            if (line.startsWith("pass=") && line.size() > 5)
                line = "pass=<" + ostrel::DecodeStoredPassword(line.mid(5)) + ">";
        return lines.join('\n');
    }

    QTemporaryDir dir_;
    QString path_;
    InstallDefaults defaults_;
};

TEST_F(SettingsFile, FirstRunOnAnEmptyFolderWritesExactlyTheFirstRunValues) {
    Settings s(path_);
    // No file exists yet, so a first run is due.
    ASSERT_TRUE(s.NeedsFirstRun());
    ASSERT_TRUE(s.EnsureFirstRun(defaults_));
    EXPECT_EQ(ReadableText(),
              "[devlist]\n"
              "count=2\n"
              "select=Demo receiver (127.0.0.1:8000)\n"
              "[control]\n"
              "volume=19\n"
              "help=OstrelFM.doc\n"
              "alfile=alarm.wav\n"
              "[form]\n"
              "left=100\n"
              "top=50\n"
              "[LogFile]\n"
              "left=250\n"
              "top=50\n"
              "height=600\n"
              "[dev_1]\n"
              "name=Local\n"
              "ip=127.0.0.1\n"
              "http=80\n"
              "login=admin\n"
              "pass=<ostrel>\n"
              "disabled=0\n"
              "[dev_2]\n"
              "name=Demo receiver\n"
              "ip=127.0.0.1\n"
              "http=8000\n"
              "login=admin\n"
              "pass=<ostrel>\n"
              "disabled=0\n");
    // Never in clear.
    EXPECT_FALSE(ReadFile().contains("ostrel\n"));
    // A second call finds the list in place, writes nothing and returns false.
    EXPECT_FALSE(s.EnsureFirstRun(defaults_));

    // The list is loaded from what was just written; the stored selection is
    // the second entry.
    DeviceList list = ostrel::LoadDeviceList(s, defaults_);
    ASSERT_EQ(list.Rows, QStringList({"Local (127.0.0.1)", "Demo receiver (127.0.0.1:8000)"}));
    EXPECT_EQ(list.Selected, 1);
    EXPECT_EQ(FieldText(list.Entries[1].Password), "ostrel");
    EXPECT_EQ(FieldText(list.Entries[1].Login), "admin");

    // "left" written at the first run and "Left" read and written later are one key.
    EXPECT_EQ(s.FormLeftPos(), 100);
    s.WriteFormPosition(120, 60);
    EXPECT_EQ(s.FormLeftPos(), 120);
    // Had the key been matched case-sensitively, the write would have added a "Left=" line to
    // [form]. These counts show it rewrote the existing line instead.
    EXPECT_EQ(ReadFile().count("left="), 2);  // [form] and [LogFile]
    EXPECT_EQ(ReadFile().count("Left="), 0);
}

TEST_F(SettingsFile, CountOf1000IsTreatedAsMissing) {
    // The count of 1000 is rewritten to the two installation entries, so neither Old nor Third
    // shows up in the rows.
    WriteFile("[devlist]\ncount=1000\nselect=Old\n[dev_1]\nname=Old\nip=1.2.3.4\n[dev_3]\nname=Third\n");
    Settings s(path_);
    ASSERT_TRUE(s.EnsureFirstRun(defaults_));
    EXPECT_EQ(s.GetInt(ostrel::keys::DevlistCount), 2);
    DeviceList list = ostrel::LoadDeviceList(s, defaults_);
    EXPECT_EQ(list.Rows, QStringList({"Local (127.0.0.1)", "Demo receiver (127.0.0.1:8000)"}));

    // The boundary lies between 999 and 1000, and zero is a real, empty count.
    WriteFile("[devlist]\ncount=999\n");
    EXPECT_FALSE(Settings(path_).NeedsFirstRun());
    WriteFile("[devlist]\ncount=0\n");
    EXPECT_FALSE(Settings(path_).NeedsFirstRun());
}

// A key that is present with an empty value is not a missing key: it reads
// empty (0 for integers) and never brings back a default.
TEST_F(SettingsFile, EmptyValuesAreNotMissingKeys) {
    // An empty count is no first run: the entries stay as they are.
    const QByteArray listed = "[devlist]\ncount=\n[dev_1]\nname=Mine\nip=10.0.0.9\n[dev_2]\nname=Other\nip=10.0.0.8\n";
    WriteFile(listed);
    Settings s(path_);
    EXPECT_FALSE(s.NeedsFirstRun());
    EXPECT_FALSE(s.EnsureFirstRun(defaults_));
    // The file must come back byte for byte unchanged.
    EXPECT_EQ(ReadFile(), listed);
    // The empty count reads 0, so neither of the two dev sections is listed.
    EXPECT_EQ(s.GetInt(ostrel::keys::DevlistCount), 0);
    EXPECT_TRUE(ostrel::LoadDeviceList(s, defaults_).Rows.isEmpty());

    // An empty login stays empty; only a missing one is the installation's.
    WriteFile("[devlist]\ncount=2\n[dev_1]\nip=10.0.0.1\nlogin=\n[dev_2]\nip=10.0.0.2\n");
    DeviceList list = ostrel::LoadDeviceList(s, defaults_);
    ASSERT_EQ(list.Entries.size(), 2u);
    EXPECT_EQ(FieldText(list.Entries[0].Login), "");
    EXPECT_EQ(FieldText(list.Entries[1].Login), "admin");
    auto editable = ostrel::LoadEditableDeviceEntries(s, defaults_);
    ASSERT_EQ(editable.size(), 2u);
    EXPECT_EQ(FieldText(editable[0].Login), "");
    EXPECT_EQ(FieldText(editable[1].Login), "admin");

    // Single keys: empty reads empty or 0, missing reads the default.
    WriteFile("[AudioDevice]\nname=\n[form]\nLeft=\n[view]\nWidth=\n[control]\nvolume=\n");
    EXPECT_EQ(s.AudioDevice(), "");
    EXPECT_EQ(s.FormLeftPos(), 0);
    EXPECT_EQ(s.FormTopPos(), 50);
    EXPECT_EQ(s.Viewer().Width, 0);
    EXPECT_EQ(s.Viewer().Height, 450);
    // An empty volume reads 0, not the 31 that a missing key gives.
    EXPECT_EQ(s.Volume(), 0);
}

TEST_F(SettingsFile, DisabledEntriesAreSkippedAndRowsStayAligned) {
    // disabled=1 and disabled=3 drop an entry from the main list, while disabled=2 keeps it. dev_4
    // has no name, so its row is host and port alone.
    WriteFile("[devlist]\ncount=4\n"
              "[dev_1]\nname=A\nip=10.0.0.1\ndisabled=1\n"
              "[dev_2]\nname=B\nip=10.0.0.2\ndisabled=2\ncomment=second\nBackupDir=/b2\n"
              "[dev_3]\nname=C\nip=10.0.0.3\ndisabled=3\n"
              "[dev_4]\nip=host.example\nhttp=8080\nlogin=op\n");
    Settings s(path_);
    DeviceList list = ostrel::LoadDeviceList(s, defaults_);
    // Rows[i] and Entries[i] describe the same entry, so a row index can be used directly on
    // Entries.
    ASSERT_EQ(list.Rows, QStringList({"B (10.0.0.2)", "host.example:8080"}));
    ASSERT_EQ(list.Entries.size(), 2u);
    EXPECT_EQ(FieldText(list.Entries[0].Section), "dev_2");
    EXPECT_EQ(list.Entries[0].Flags, 2u);
    // In this list Name holds the row text, not the bare name. A missing login and a missing port
    // take admin and 80.
    EXPECT_EQ(FieldText(list.Entries[0].Name), "B (10.0.0.2)");
    EXPECT_EQ(FieldText(list.Entries[0].Comment), "second");
    EXPECT_EQ(FieldText(list.Entries[0].BackupDir), "/b2");
    EXPECT_EQ(FieldText(list.Entries[0].Login), "admin");  // installation default
    EXPECT_EQ(list.Entries[0].HttpPort, 80);
    EXPECT_EQ(FieldText(list.Entries[1].Section), "dev_4");
    EXPECT_EQ(FieldText(list.Entries[1].Host), "host.example");
    EXPECT_EQ(FieldText(list.Entries[1].Login), "op");
    EXPECT_EQ(list.Entries[1].HttpPort, 8080);
    // There is no select key, so the first listed row is chosen.
    EXPECT_EQ(list.Selected, 0);

    // The access dialog sees every entry, flags cut to two bits.
    auto editable = ostrel::LoadEditableDeviceEntries(s, defaults_);
    ASSERT_EQ(editable.size(), 4u);
    EXPECT_EQ(editable[0].Flags, 1u);
    EXPECT_EQ(editable[2].Flags, 3u);
    // Editable entries carry the bare name and no section.
    EXPECT_EQ(FieldText(editable[1].Name), "B");
    EXPECT_EQ(FieldText(editable[1].Section), "");

    // A zero count with a section present, a list whose entries are all disabled, and an empty
    // file each give no rows and Selected -1.
    for (const char* text : {"[devlist]\ncount=0\n[dev_1]\nip=1.1.1.1\n",
                             "[devlist]\ncount=2\n[dev_1]\ndisabled=1\n[dev_2]\ndisabled=1\n", ""}) {
        WriteFile(text);
        DeviceList none = ostrel::LoadDeviceList(s, defaults_);
        EXPECT_TRUE(none.Rows.isEmpty()) << text;
        EXPECT_TRUE(none.Entries.empty());
        EXPECT_EQ(none.Selected, -1);
    }
}

TEST_F(SettingsFile, StoredSelectionIsFoundOrTheFirstRowTaken) {
    const QByteArray list = "[dev_1]\nname=A\nip=10.0.0.1\n[dev_2]\nname=B\nip=10.0.0.2\nhttp=81\n"
                            "[dev_3]\nip=10.0.0.3\n";
    struct Case {
        const char* select;
        int row;
    } cases[] = {
        {"B (10.0.0.2:81)", 1}, {"b (10.0.0.2:81)", 1}, {"10.0.0.3", 2}, {"A (10.0.0.1)", 0},
        {"gone", 0},            {"", 0},                {"B (10.0.0.2)", 0},
    };
    Settings s(path_);
    for (const Case& c : cases) {
        WriteFile("[devlist]\ncount=3\nselect=" + QByteArray(c.select) + "\n" + list);
        EXPECT_EQ(ostrel::LoadDeviceList(s, defaults_).Selected, c.row) << c.select;
    }
}

TEST_F(SettingsFile, AddressesAreShownInCanonicalForm) {
    const QString host63(63, 'h');
    struct Case {
        QString ip;
        QString host;
    } cases[] = {
        {"10.1", "10.0.0.1"},
        {"192.168.001.010", "192.168.1.8"},
        {"0x7f.1", "127.0.0.1"},
        {"3232235777", "192.168.1.1"},
        {"1.2.3.4.5", "1.2.3.4.5"},
        {"device.example.org", "device.example.org"},
        {host63, host63},
        {host63 + "tail", host63},  // the field's width
    };
    Settings s(path_);
    for (const Case& c : cases) {
        WriteFile(QByteArray("[devlist]\ncount=1\n[dev_1]\nip=") + c.ip.toUtf8() + "\n");
        DeviceList list = ostrel::LoadDeviceList(s, defaults_);
        ASSERT_EQ(list.Entries.size(), 1u);
        EXPECT_EQ(FieldText(list.Entries[0].Host), c.host) << c.ip.toStdString();
        // CanonicalHost gets the same 63-character cut the loader applies, so both paths must
        // agree.
        EXPECT_EQ(ostrel::CanonicalHost(c.ip.left(63)), c.host);
    }
}

TEST_F(SettingsFile, ListTexts) {
    // Port 80 is left out of the text and any other port follows a colon. An empty name leaves the
    // host alone.
    EXPECT_EQ(ostrel::DeviceListText("A", "h", 80), "A (h)");
    EXPECT_EQ(ostrel::DeviceListText("A", "h", 81), "A (h:81)");
    EXPECT_EQ(ostrel::DeviceListText("", "h", 80), "h");
    EXPECT_EQ(ostrel::DeviceListText("", "h", 81), "h:81");
    // A long name makes a list text that is cut to 63 characters, also in Name.
    WriteFile("[devlist]\ncount=1\n[dev_1]\nname=" + QByteArray(60, 'n') + "\nip=10.0.0.1\nhttp=9000\n");
    DeviceList list = ostrel::LoadDeviceList(Settings(path_), defaults_);
    const QString cut = QString(60, 'n') + " (1";
    EXPECT_EQ(list.Rows, QStringList({cut}));
    EXPECT_EQ(FieldText(list.Entries[0].Name), cut);
}

TEST_F(SettingsFile, PasswordsMissingEmptyAndProtected) {
    Settings s(path_);
    // Written to dev_2 before the list exists. The next WriteFile keeps that protected section and
    // appends the list after it.
    ASSERT_TRUE(s.SetPassword(ostrel::keys::DevPass, QString(40, 'p'), 2));
    WriteFile(ReadFile() + "[devlist]\ncount=3\n[dev_1]\nip=a\n[dev_3]\nip=c\npass=\n");
    DeviceList list = ostrel::LoadDeviceList(s, defaults_);
    ASSERT_EQ(list.Entries.size(), 3u);
    // Entries follow section numbers, not file order: dev_2 comes first in the file yet is
    // Entries[1].
    EXPECT_EQ(FieldText(list.Entries[0].Password), "ostrel");         // missing: installation default
    EXPECT_EQ(FieldText(list.Entries[1].Password), QString(31, 'p'));  // the field keeps 31
    EXPECT_EQ(FieldText(list.Entries[2].Password), "");               // empty stays empty
    // Forty characters go in and 31 come out, and none of them appear readable in the file.
    EXPECT_FALSE(ReadFile().contains("ppp"));

    // The 20-character proxy password is under the 31 that a device field keeps, so it must come
    // back whole.
    Settings::Proxy proxy{7, "proxy.example:3128", "user", QString(20, 'x')};
    ASSERT_TRUE(s.WriteProxy(proxy));
    Settings::Proxy back = s.ReadProxy();
    EXPECT_EQ(back.Mode, 7);
    EXPECT_EQ(back.Address, "proxy.example:3128");
    EXPECT_EQ(back.Login, "user");
    EXPECT_EQ(back.Password, QString(20, 'x'));
}

TEST_F(SettingsFile, RewriteDeletingAMiddleEntryMovesBackupDirWithItsEntry) {
    WriteFile("[devlist]\ncount=3\nselect=Three (10.0.0.3)\n"
              "[dev_1]\nname=One\nip=10.0.0.1\nBackupDir=/backup/one\n"
              "[dev_2]\nname=Two\nip=10.0.0.2\nBackupDir=/backup/two\n"
              "[dev_3]\nname=Three\nip=10.0.0.3\ncomment=third\nBackupDir=/backup/three\n");
    Settings s(path_);
    std::vector<DeviceRecord> entries = ostrel::LoadEditableDeviceEntries(s, defaults_);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(FieldText(entries[2].BackupDir), "/backup/three");
    // Dropping Two should leave One in dev_1 and Three in dev_2, with Three's comment and folder
    // moving along with it.
    entries.erase(entries.begin() + 1);
    ASSERT_TRUE(ostrel::SaveDeviceList(s, entries, "Three (10.0.0.3)"));

    EXPECT_EQ(s.GetInt(ostrel::keys::DevlistCount), 2);
    // Three is still among the saved entries, so the stored selection is kept.
    EXPECT_EQ(s.GetText(ostrel::keys::DevlistSelect), "Three (10.0.0.3)");  // still listed: untouched
    // Sections past the new count, up to the old one, are deleted.
    EXPECT_FALSE(ostrel::profile::SectionNames(path_).contains("dev_3"));
    DeviceList list = ostrel::LoadDeviceList(s, defaults_);
    ASSERT_EQ(list.Rows, QStringList({"One (10.0.0.1)", "Three (10.0.0.3)"}));
    EXPECT_EQ(FieldText(list.Entries[1].Comment), "third");
    EXPECT_EQ(FieldText(list.Entries[1].BackupDir), "/backup/three");  // the entry's, not the section's
    EXPECT_EQ(FieldText(list.Entries[1].Password), "ostrel");
    EXPECT_EQ(list.Selected, 1);

    // Keys of a new section in the writer's order, the folder last.
    entries.push_back(entries[0]);
    SetField(entries[2].Name, "Four");
    ASSERT_TRUE(ostrel::SaveDeviceList(s, entries, "One (10.0.0.1)"));
    EXPECT_EQ(ostrel::profile::KeyNames(path_, "dev_3"),
              QStringList({"name", "disabled", "ip", "http", "login", "pass", "comment", "BackupDir"}));

    // An entry without a folder takes none over from its new section.
    entries.erase(entries.begin());
    // This leaves Three and a folder-less Four. Four lands in dev_2, which held Three's folder
    // before this save, yet no BackupDir key is left there.
    SetField(entries[1].BackupDir, "");
    ASSERT_TRUE(ostrel::SaveDeviceList(s, entries, "One (10.0.0.1)"));
    // The index picks the section, so 1 reads dev_1.
    EXPECT_EQ(s.GetText(ostrel::keys::DevBackupDir, 1), "/backup/three");
    EXPECT_FALSE(ostrel::profile::KeyNames(path_, "dev_2").contains("BackupDir"));

    // The chosen entry is no longer among the saved ones: select is emptied.
    entries.resize(1);
    ASSERT_TRUE(ostrel::SaveDeviceList(s, entries, "One (10.0.0.1)"));
    EXPECT_EQ(s.GetText(ostrel::keys::DevlistSelect), "");
    EXPECT_EQ(ostrel::profile::SectionNames(path_), QStringList({"devlist", "dev_1"}));
}

TEST_F(SettingsFile, DeletingTheFirstOfFiveMovesEveryBackupDirWithItsEntry) {
    QByteArray text = "[devlist]\ncount=5\n";
    for (int i = 1; i <= 5; ++i)
        text += QStringLiteral("[dev_%1]\nname=D%1\nip=10.0.0.%1\nBackupDir=/backup/d%1\n").arg(i).toUtf8();
    WriteFile(text);
    Settings s(path_);
    std::vector<DeviceRecord> entries = ostrel::LoadEditableDeviceEntries(s, defaults_);
    ASSERT_EQ(entries.size(), 5u);
    entries.erase(entries.begin());
    ASSERT_TRUE(ostrel::SaveDeviceList(s, entries, ""));

    DeviceList list = ostrel::LoadDeviceList(s, defaults_);
    ASSERT_EQ(list.Entries.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(FieldText(list.Entries[size_t(i)].Host), QStringLiteral("10.0.0.%1").arg(i + 2));
        EXPECT_EQ(FieldText(list.Entries[size_t(i)].BackupDir), QStringLiteral("/backup/d%1").arg(i + 2));
        EXPECT_EQ(FieldText(list.Entries[size_t(i)].Section), QStringLiteral("dev_%1").arg(i + 1));
    }
    EXPECT_FALSE(ostrel::profile::SectionNames(path_).contains("dev_5"));
}

TEST_F(SettingsFile, SaveAndReloadKeepEveryEntryPasswordAndTick) {
    const QString cyrillic = QString::fromUtf8("Пароль-пятнадцать").left(15);  // 30 bytes
    std::vector<DeviceRecord> entries(4);
    // The rows mix an empty name, a 255-character comment, the highest port, and a password and
    // comment containing =, ;, # and quotes. Each of these must come back unchanged.
    const struct {
        const char* name;
        const char* host;
        int port;
        QString login, password, comment;
        uint32_t flags;
    } rows[] = {
        {"Studio", "10.0.0.1", 80, "admin", QString(31, 'p'), "first", 0},
        {"", "dev.example", 8080, "op", cyrillic, QString(255, 'c'), DeviceRecord::FlagDisabled},
        {"Roof", "10.0.0.3", 81, "guest", "", "", DeviceRecord::FlagDirectConnection},
        {"Van", "10.0.0.4", 65535, "x", "p w=d;#\"", "a=b", DeviceRecord::FlagDisabled | DeviceRecord::FlagDirectConnection},
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        SetField(entries[i].Name, rows[i].name);
        SetField(entries[i].Host, rows[i].host);
        entries[i].HttpPort = rows[i].port;
        SetField(entries[i].Login, rows[i].login);
        SetField(entries[i].Password, rows[i].password);
        SetField(entries[i].Comment, rows[i].comment);
        entries[i].Flags = rows[i].flags;
    }
    Settings s(path_);
    ASSERT_TRUE(ostrel::SaveDeviceList(s, entries, "Studio (10.0.0.1)"));

    const std::vector<DeviceRecord> back = ostrel::LoadEditableDeviceEntries(s, defaults_);
    ASSERT_EQ(back.size(), entries.size());
    for (size_t i = 0; i < back.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(FieldText(back[i].Name), rows[i].name);
        EXPECT_EQ(FieldText(back[i].Host), rows[i].host);
        EXPECT_EQ(back[i].HttpPort, rows[i].port);
        EXPECT_EQ(FieldText(back[i].Login), rows[i].login);
        EXPECT_EQ(FieldText(back[i].Password), rows[i].password);
        EXPECT_EQ(FieldText(back[i].Comment), rows[i].comment);
        EXPECT_EQ(back[i].Flags, rows[i].flags);
    }
    // Passwords only in the protected form.
    const QByteArray file = ReadFile();
    EXPECT_FALSE(file.contains(QByteArray(31, 'p')));
    EXPECT_FALSE(file.contains(cyrillic.toUtf8()));
    EXPECT_FALSE(file.contains("p w=d"));
    // Three non-empty passwords give three protected values, while the empty one is written as a
    // bare "pass=".
    EXPECT_EQ(file.count("pass=$OFM1$"), 3);  // the empty one stays empty
    // The main window skips the unticked entries.
    EXPECT_EQ(ostrel::LoadDeviceList(s, defaults_).Rows, QStringList({"Studio (10.0.0.1)", "Roof (10.0.0.3:81)"}));
}

TEST_F(SettingsFile, SaveKeepsTheSelectionOfAnEntryWhoseListTextIsCut) {
    // The combo box holds "<name> (10.0.0.1:9000)" cut to 63 characters.
    const QString name(31, 'N');
    const QString longHost = "device-with-a-long-name.example.org";
    WriteFile("[devlist]\ncount=1\n[dev_1]\nname=" + name.toUtf8() + "\nip=" + longHost.toUtf8() + "\nhttp=9000\n");
    Settings s(path_);
    DeviceList shown = ostrel::LoadDeviceList(s, defaults_);
    ASSERT_EQ(shown.Rows.size(), 1);
    const QString comboText = shown.Rows[0];
    // Thirty-one N's, " (", the 35-character host and ":9000)" make 74 characters, cut to
    // kListTextMax. Saving must compare against that cut text, or it would clear the selection.
    ASSERT_EQ(comboText.size(), ostrel::kListTextMax);
    s.WriteSelectedDevice(comboText);

    std::vector<DeviceRecord> entries = ostrel::LoadEditableDeviceEntries(s, defaults_);
    ASSERT_TRUE(ostrel::SaveDeviceList(s, entries, comboText));
    EXPECT_EQ(s.GetText(ostrel::keys::DevlistSelect), comboText);
    EXPECT_EQ(ostrel::LoadDeviceList(s, defaults_).Selected, 0);
}

TEST_F(SettingsFile, RewriteDeletesOnlyUpToThePreviousCount) {
    // The count of 5 marks dev_1 to dev_5 as the old list. Saving three entries deletes only dev_4
    // and dev_5, leaving dev_7, which is beyond the count, and dev_04x, which is not a numbered
    // device section.
    WriteFile("[devlist]\ncount=5\n[dev_1]\n[dev_2]\n[dev_3]\n[dev_4]\nname=4\n[dev_5]\nname=5\n"
              "[dev_7]\nname=beyond the count\n[dev_04x]\nname=not a device section\n");
    Settings s(path_);
    std::vector<DeviceRecord> entries(3);
    ASSERT_TRUE(ostrel::SaveDeviceList(s, entries, ""));
    EXPECT_EQ(ostrel::profile::SectionNames(path_),
              QStringList({"devlist", "dev_1", "dev_2", "dev_3", "dev_7", "dev_04x"}));
}

TEST_F(SettingsFile, SingleKeysReadTheirDefaultsAndWriteBack) {
    Settings s(path_);
    // Nothing has been written, so every value is its default. Volume 31 here differs from the 19
    // that a first run writes.
    EXPECT_FALSE(s.RussianLanguage());
    EXPECT_EQ(s.Volume(), 31);
    EXPECT_FALSE(s.AlarmEnabled());
    EXPECT_EQ(s.AudioDevice(), "Default");
    EXPECT_EQ(s.FormTopPos(), 50);
    Settings::ViewGeometry v = s.Viewer();
    EXPECT_EQ(v.Top, 50);
    EXPECT_EQ(v.Left, 50);
    EXPECT_EQ(v.Height, 450);
    EXPECT_EQ(v.Width, 650);

    // The value is written under the existing object, and the next call sees it.
    WriteFile("[control]\nlanguage=ru\n");
    EXPECT_TRUE(s.RussianLanguage());
    s.WriteLanguage(false);
    EXPECT_FALSE(s.RussianLanguage());

    // A missing alarm file name plays the built-in sound once and is then set.
    EXPECT_EQ(s.AlarmSoundFile(), "");
    EXPECT_EQ(s.GetText(ostrel::keys::ControlAlfile), "alarm.wav");
    EXPECT_EQ(s.AlarmSoundFile(), "alarm.wav");

    s.WriteAlarmEnabled(true);
    EXPECT_TRUE(s.AlarmEnabled());
    // The section name dev_2 and the index 2 address the same section.
    s.WriteBackupDir("dev_2", "/var/backup");
    EXPECT_EQ(s.GetText(ostrel::keys::DevBackupDir, 2), "/var/backup");
    // One value never adds keys.
    s.WriteSelectedDevice("x\nselect=evil\n[dev_9]");
    EXPECT_FALSE(ostrel::profile::SectionNames(path_).contains("dev_9"));
}

TEST(SettingsPath, OverridableForTests) {
    // The path is process-wide, and default-constructed Settings take it.
    ostrel::SetSettingsPath("/tmp/some/where.ini");
    EXPECT_EQ(ostrel::SettingsPath(), "/tmp/some/where.ini");
    EXPECT_EQ(Settings().Path(), "/tmp/some/where.ini");
    // Clearing it restores a non-empty default path, so later tests are not pointed at this one.
    ostrel::SetSettingsPath(QString());
    EXPECT_NE(ostrel::SettingsPath(), "/tmp/some/where.ini");
    EXPECT_FALSE(ostrel::SettingsPath().isEmpty());
}

TEST(InstallDefaults, ShippedFileBesideTheProgramElseEtcElseEmpty) {
    // Candidates are tried in order and the first existing file is used, so the missing first path
    // is passed over for the shipped file named by OSTREL_DEFAULTS_FILE.
    InstallDefaults shipped = ostrel::LoadInstallDefaultsFrom({"/nonexistent/ostrelfm-defaults.ini", OSTREL_DEFAULTS_FILE});
    EXPECT_EQ(shipped.SourcePath, OSTREL_DEFAULTS_FILE);
    EXPECT_EQ(shipped.Login, "admin");
    EXPECT_EQ(shipped.Password, "ostrel");
    EXPECT_EQ(shipped.AdminPassword, "rovek");
    EXPECT_EQ(shipped.IcecastPassword, "4Tpm7Kvr");
    EXPECT_EQ(shipped.LocalAddress, "127.0.0.1");
    EXPECT_FALSE(shipped.SampleName.isEmpty());
    EXPECT_FALSE(shipped.SampleAddress.isEmpty());
    EXPECT_GT(shipped.SamplePort, 0);

    // With no readable candidate, SourcePath and the four credentials all come back empty.
    InstallDefaults none = ostrel::LoadInstallDefaultsFrom({"/nonexistent/ostrelfm-defaults.ini"});
    EXPECT_TRUE(none.SourcePath.isEmpty());
    EXPECT_TRUE(none.Login.isEmpty());
    EXPECT_TRUE(none.Password.isEmpty());
    EXPECT_TRUE(none.AdminPassword.isEmpty());
    EXPECT_TRUE(none.IcecastPassword.isEmpty());

    // The file beside the program is tried first, then the fixed path under /etc.
    const QStringList where = ostrel::InstallDefaultsCandidates();
    ASSERT_EQ(where.size(), 2);
    EXPECT_TRUE(where[0].endsWith("/ostrelfm-defaults.ini"));
    EXPECT_EQ(where[1], "/etc/ostrelfm/ostrelfm-defaults.ini");
}

}  // namespace
