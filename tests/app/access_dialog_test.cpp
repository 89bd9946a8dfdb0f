// The access settings dialog (offscreen): its controls and captions in both
// languages, the enable rules of the device list and of the proxy group, the
// editor with its refusals (recorded boxes), ticks, Save and proxy Apply, and
// the main window's menu command that opens it and reloads afterwards.
#include "window_fixture.h"

#include "app/dialogs/access_dialog.h"
#include "app/state/settings.h"
#include "app/window/captions.h"
#include "platform/language.h"
#include "platform/profile.h"
#include "platform/stored_password.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <utility>

namespace {

using ostrel::TForm2;

const char kThreeDevices[] =
    "[devlist]\ncount=3\nselect=Two (10.0.0.2:81)\n"
    "[dev_1]\nname=One\nip=10.0.0.1\ndisabled=0\nlogin=admin\nBackupDir=/backup/one\n"
    "[dev_2]\nname=Two\nip=10.0.0.2\nhttp=81\ndisabled=2\ncomment=second\nBackupDir=/backup/two\n"
    "[dev_3]\nname=Three\nip=10.1\ndisabled=1\nBackupDir=/backup/three\n";

// Adds a dialog owned by the fixture, plus helpers that read its list and the settings file, on
// top of WindowTest's settings file and recorded boxes (boxes_).
class AccessDialogTest : public WindowTest {
protected:
    // Builds the dialog with no parent. comboText names the line to select, matched without regard
    // to case; a text that matches no line selects nothing. Activating the window and processing
    // events finishes the show before any input, so the hasFocus checks below can hold.
    TForm2& OpenDialog(const QString& comboText = QString()) {
        dialog_ = std::make_unique<TForm2>(nullptr, comboText);
        dialog_->show();
        QApplication::setActiveWindow(dialog_.get());
        QCoreApplication::processEvents();
        return *dialog_;
    }
    // The dialog is destroyed before the base teardown runs, so it never outlives what WindowTest
    // tears down.
    void TearDown() override {
        dialog_.reset();
        WindowTest::TearDown();
    }
    // The list's lines in order, each as "name (address)", so one comparison checks both contents
    // and order after adds and deletes.
    QStringList Lines() const {
        QStringList out;
        for (int i = 0; i < dialog_->sCheckListBox1->count(); ++i) out << dialog_->sCheckListBox1->item(i)->text();
        return out;
    }
    // Reads a key straight from the settings file. The "<missing>" default lets a test tell an
    // absent key from an empty one, as with the BackupDir of a new entry.
    QString Get(const char* section, const char* key, const QString& missing = "<missing>") const {
        return ostrel::profile::GetString(SettingsFile(), section, key, missing, 1024);
    }
    // Types the name, address and password into the open editor as the
    // operator would; the caller presses Apply.
    void Fill(const QString& name, const QString& address, const QString& password = QString()) {
        TForm2& d = *dialog_;
        d.sEdit3->clear();
        QTest::keyClicks(d.sEdit3, name);
        d.sEdit4->clear();
        QTest::keyClicks(d.sEdit4, address);
        d.sMaskEdit1->clear();
        QTest::keyClicks(d.sMaskEdit1, password);
    }
    void Click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    // Types any text, one key press per character.
    static void Type(QWidget* w, const QString& text) {
        // Key_A is only the key code. QLineEdit inserts the event's text, so each character,
        // Cyrillic included, arrives as one press and meets the field's length limit the way
        // typing does.
        for (QChar c : text) QTest::sendKeyEvent(QTest::Click, w, Qt::Key_A, QString(c), Qt::NoModifier);
    }

    // Held by the fixture rather than the test body, so TearDown destroys it even when an
    // assertion ends the test early.
    std::unique_ptr<TForm2> dialog_;
};

// Each language builds its own dialog with RussianUi set first. It checks every caption in the
// texts table against the control the table names, then destroys the dialog at the end of the
// pass.
TEST_F(AccessDialogTest, WindowControlsAndCaptionsInBothLanguages) {
    for (bool russian : {false, true}) {
        SCOPED_TRACE(russian ? "Russian" : "English");
        ostrel::RussianUi = russian;
        TForm2& d = OpenDialog();
        EXPECT_TRUE(d.windowFlags().testFlag(Qt::Tool));
        EXPECT_TRUE(d.isModal());
        EXPECT_EQ(d.size(), QSize(516, 278));
        for (const ostrel::AccessDialogText& t : ostrel::AccessDialogTexts()) {
            QObject* control = ostrel::ui::FindControl(&d, t.control);
            ASSERT_NE(control, nullptr) << t.control;
            EXPECT_EQ(ostrel::ui::Caption(control), t.text.Pick()) << t.control;
        }
        // The proxy group shows the editor's words.
        EXPECT_EQ(d.sLabel65->text(), d.sLabel1->text());
        EXPECT_EQ(d.sLabel2->text(), d.sLabel5->text());
        EXPECT_EQ(d.sLabel3->text(), d.sLabel6->text());
        EXPECT_EQ(d.sButton5->text(), d.sButton9->text());
        // Four proxy kinds, the last two being the SOCKS ones. The index chosen decides the mode
        // that Apply writes (see ProxyEnableRules).
        EXPECT_EQ(d.sComboBox7->count(), 4);
        EXPECT_EQ(d.sComboBox7->itemText(2), "SOCKS 4");
        EXPECT_EQ(d.sComboBox7->itemText(3), "SOCKS 5");
        EXPECT_EQ(d.sMaskEdit1->echoMode(), QLineEdit::Password);
        EXPECT_EQ(d.sMaskEdit2->echoMode(), QLineEdit::Password);
        // The list group and the proxy group show at first; the editor group (sGroupBox3) stays
        // hidden until Add or Edit.
        EXPECT_TRUE(d.sGroupBox1->isVisible());
        EXPECT_FALSE(d.sGroupBox3->isVisible());
        EXPECT_TRUE(d.sGroupBox2->isVisible());
        // Add shows the editor with the Add caption of the current language.
        Click(d.sButton1);
        EXPECT_EQ(d.sGroupBox3->title(), ostrel::kAddDeviceCaption.Pick());
        // Every control keeps its name as objectName.
        const std::pair<QObject*, const char*> named[] = {
            {d.sCheckListBox1, "sCheckListBox1"}, {d.sEdit3, "sEdit3"},   {d.sEdit4, "sEdit4"},
            {d.sEdit5, "sEdit5"},                 {d.sEdit7, "sEdit7"},   {d.sMaskEdit1, "sMaskEdit1"},
            {d.sMaskEdit2, "sMaskEdit2"},         {d.sEdit66, "sEdit66"}, {d.sEdit1, "sEdit1"},
            {d.sComboBox7, "sComboBox7"},
        };
        for (const auto& [control, name] : named) EXPECT_EQ(control->objectName(), name);
        dialog_.reset();
    }
    // Checked outside the loop because the Russian text is held in the table itself, apart from
    // which language is picked.
    EXPECT_EQ(ostrel::AccessDialogTexts().front().text.ru, std::string("Настройка доступа"));
}

// Ticks follow disabled as listed above. The chosen line is matched ignoring case, so Edit
// (sButton2) and Delete (sButton3) are on. Save (sButton4) and proxy Apply (sButton5) stay off
// until something changes.
TEST_F(AccessDialogTest, LoadsEveryEntryWithItsTickAndSelectsTheChosenOne) {
    WriteSettings(kThreeDevices);
    TForm2& d = OpenDialog("two (10.0.0.2:81)");
    ASSERT_EQ(Lines(), QStringList({"One (10.0.0.1)", "Two (10.0.0.2:81)", "Three (10.0.0.1)"}));
    EXPECT_EQ(d.sCheckListBox1->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(d.sCheckListBox1->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(d.sCheckListBox1->item(2)->checkState(), Qt::Unchecked);
    EXPECT_EQ(d.SelectedLine(), 1);  // ignoring case
    EXPECT_TRUE(d.sButton2->isEnabled());
    EXPECT_TRUE(d.sButton3->isEnabled());
    EXPECT_FALSE(d.sButton4->isEnabled());
    EXPECT_FALSE(d.sButton5->isEnabled());
}

TEST_F(AccessDialogTest, DeviceListEnableRules) {
    WriteSettings(kThreeDevices);
    // "gone" matches no line, so nothing is selected and Edit and Delete start disabled.
    TForm2& d = OpenDialog("gone");
    // Nothing chosen: Edit and Delete wait for a line.
    EXPECT_EQ(d.SelectedLine(), -1);
    EXPECT_FALSE(d.sButton2->isEnabled());
    EXPECT_FALSE(d.sButton3->isEnabled());
    Click(d.sButton2);  // nothing happens
    EXPECT_TRUE(d.sGroupBox1->isVisible());
    d.SelectLine(0);
    EXPECT_TRUE(d.sButton2->isEnabled());
    EXPECT_TRUE(d.sButton3->isEnabled());

    // Deleting the first line selects the new first line.
    Click(d.sButton3);
    // A delete is a change: the list shrinks and Save turns on.
    EXPECT_EQ(Lines(), QStringList({"Two (10.0.0.2:81)", "Three (10.0.0.1)"}));
    EXPECT_EQ(d.SelectedLine(), 0);
    EXPECT_TRUE(d.sButton4->isEnabled());
    // Deleting the last line selects the one before it.
    d.SelectLine(1);
    Click(d.sButton3);
    EXPECT_EQ(d.SelectedLine(), 0);
    // Deleting the last remaining line leaves nothing selected.
    Click(d.sButton3);
    // After the last delete the Entries vector is empty too, so Save has an empty list to write.
    EXPECT_EQ(d.sCheckListBox1->count(), 0);
    EXPECT_EQ(d.SelectedLine(), -1);
    EXPECT_FALSE(d.sButton2->isEnabled());
    EXPECT_FALSE(d.sButton3->isEnabled());
    EXPECT_TRUE(d.Entries.empty());

    // Saving the empty list writes count=0 and an empty select, and drops every dev_ section so
    // only [devlist] remains. Save then turns itself off without raising a box.
    Click(d.sButton4);
    EXPECT_FALSE(d.sButton4->isEnabled());
    EXPECT_EQ(Get("devlist", "count"), "0");
    EXPECT_EQ(Get("devlist", "select", ""), "");
    EXPECT_EQ(ostrel::profile::SectionNames(SettingsFile()), QStringList({"devlist"}));
    EXPECT_TRUE(boxes_.isEmpty());
}

TEST_F(AccessDialogTest, AddEditAndTheirRefusals) {
    WriteSettings(kThreeDevices);
    TForm2& d = OpenDialog("Two (10.0.0.2:81)");

    // Add hides the list group, shows the editor and creates a PendingEntry. The editor's Apply
    // (sButton9) stays off until the first keystroke.
    Click(d.sButton1);
    EXPECT_FALSE(d.sGroupBox1->isVisible());
    EXPECT_TRUE(d.sGroupBox3->isVisible());
    EXPECT_EQ(d.sGroupBox3->title(), "Add new device");
    ASSERT_NE(d.PendingEntry, nullptr);
    EXPECT_FALSE(d.sButton9->isEnabled());
    QTest::keyClicks(d.sEdit3, "N");
    EXPECT_TRUE(d.sButton9->isEnabled());

    // Each refusal: one error box captioned by the editor, the editor stays.
    const struct {
        const char* address;
        const char* text;
    } refusals[] = {
        {":9000", "Error: device address is empty..."},
        {"host:", "Error: '' is not a valid port number..."},
        {"host:abc", "Error: 'abc' is not a valid port number..."},
        {"host:123456", "Error: the port must be a number from 1 to 65535..."},
        {"10.0.0.1", "Error: device address is already used..."},
        {"10.0.0.1:80", "Error: device address is already used..."},
        {"10.0.0.2:81", "Error: device address is already used..."},
    };
    for (const auto& r : refusals) {
        boxes_.clear();
        Fill("N", r.address);
        Click(d.sButton9);
        ASSERT_EQ(boxes_.size(), 1) << r.address;
        EXPECT_EQ(boxes_[0].caption, "Add new device");
        EXPECT_EQ(boxes_[0].text, r.text);
        EXPECT_EQ(boxes_[0].icon, ostrel::BoxIcon::Error);
        EXPECT_TRUE(d.sGroupBox3->isVisible());
        EXPECT_NE(d.PendingEntry, nullptr);
        EXPECT_EQ(d.Entries.size(), 3u);
        EXPECT_TRUE(d.sEdit4->hasFocus()) << r.address;
    }

    // A name typed beyond its field stops at 31 characters, Cyrillic ones too;
    // the comment at 255; the login at 31 bytes.
    d.sEdit3->clear();
    // keyClicks stops at 31 characters. The Cyrillic pass below shows this limit counts
    // characters, not bytes.
    QTest::keyClicks(d.sEdit3, QString(40, 'n'));
    EXPECT_EQ(d.sEdit3->text(), QString(31, 'n'));
    d.sEdit3->clear();
    Type(d.sEdit3, QString(40, QChar(0x0416)));
    EXPECT_EQ(d.sEdit3->text(), QString(31, QChar(0x0416)));
    d.sEdit7->clear();
    // The comment field keeps 255 of 260 Cyrillic characters, so its limit also counts characters.
    Type(d.sEdit7, QString(260, QChar(0x0436)));
    EXPECT_EQ(d.sEdit7->text(), QString(255, QChar(0x0436)));
    d.sEdit5->clear();
    // The login limit counts UTF-8 bytes. Each Cyrillic letter takes two, so 15 letters make 30
    // bytes, and a 16th would make 32, past 31.
    Type(d.sEdit5, QString(20, QChar(0x0416)));
    EXPECT_EQ(d.sEdit5->text(), QString(15, QChar(0x0416)));
    d.sEdit5->clear();
    d.sEdit7->clear();
    // A text put there by the program is checked by Apply.
    boxes_.clear();
    // setText bypasses the typing limit, so all 32 characters reach the edit. Apply itself then
    // refuses the name and focuses its edit.
    d.sEdit4->setText("10.0.0.9");
    d.sEdit3->setText(QString(32, QChar(0x0416)));
    Click(d.sButton9);
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_EQ(boxes_[0].text, "Error: the name is too long (at most 31 characters)...");
    EXPECT_TRUE(d.sEdit3->hasFocus());

    // A valid new entry joins the list at the end, selected and ticked.
    boxes_.clear();
    // Fill retypes all three fields. sEdit5 is the login and sCheckBox1 is Direct connection,
    // which becomes the new entry's only flag.
    Fill("Four", "10.0.0.5:9000", "pw");
    d.sEdit5->setText("op");
    d.sCheckBox1->setChecked(true);
    Click(d.sButton9);
    EXPECT_TRUE(boxes_.isEmpty());
    EXPECT_EQ(d.PendingEntry, nullptr);
    EXPECT_TRUE(d.sGroupBox1->isVisible());
    ASSERT_EQ(Lines().size(), 4);
    EXPECT_EQ(Lines()[3], "Four (10.0.0.5:9000)");
    EXPECT_EQ(d.SelectedLine(), 3);
    EXPECT_EQ(d.sCheckListBox1->item(3)->checkState(), Qt::Checked);
    EXPECT_EQ(d.Entries[3].Flags, DeviceRecord::FlagDirectConnection);
    EXPECT_EQ(FieldText(d.Entries[3].Password), "pw");
    EXPECT_TRUE(d.sButton4->isEnabled());
    EXPECT_TRUE(d.sButton2->isEnabled());

    // Edit shows the entry; filling the edits does not count as a change.
    d.SelectLine(1);
    // Edit fills the editor from Entries[1]. Its BackupDir is not an editor field, yet it survives
    // the edit below.
    Click(d.sButton2);
    EXPECT_EQ(d.sGroupBox3->title(), "Edit device parameters");
    EXPECT_EQ(d.sEdit3->text(), "Two");
    EXPECT_EQ(d.sEdit4->text(), "10.0.0.2:81");
    EXPECT_EQ(d.sEdit7->text(), "second");
    EXPECT_TRUE(d.sCheckBox1->isChecked());
    // Loading the entry into the edits is not a change, so Apply stays off.
    EXPECT_FALSE(d.sButton9->isEnabled());
    // Onto another entry's address: refused as when adding.
    d.sEdit4->setText("10.0.0.5:9000");
    // Moving onto Four's address is refused under the Edit caption.
    Click(d.sButton9);
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_EQ(boxes_[0].caption, "Edit device parameters");
    EXPECT_EQ(boxes_[0].text, "Error: device address is already used...");
    // Its own address is fine; unticking Direct connection clears bit 1 only.
    d.sEdit4->setText("10.0.0.2:81");
    d.sEdit3->setText("Two renamed");
    d.sCheckBox1->setChecked(false);
    Click(d.sButton9);
    // Still one box, the earlier refusal; this Apply raised none.
    EXPECT_EQ(boxes_.size(), 1);
    EXPECT_EQ(Lines()[1], "Two renamed (10.0.0.2:81)");
    // Two's disabled=2 became 0 once Direct connection was unticked, and its BackupDir was carried
    // over.
    EXPECT_EQ(d.Entries[1].Flags, 0u);
    EXPECT_EQ(FieldText(d.Entries[1].BackupDir), "/backup/two");

    // Cancel leaves the entry as it was and drops a pending one.
    Click(d.sButton2);
    // Cancel (sButton8) throws away the typed name. A second Cancel after Add drops the pending
    // entry without adding a line.
    d.sEdit3->setText("Changed");
    Click(d.sButton8);
    EXPECT_EQ(Lines()[1], "Two renamed (10.0.0.2:81)");
    Click(d.sButton1);
    Click(d.sButton8);
    EXPECT_EQ(d.PendingEntry, nullptr);
    EXPECT_EQ(Lines().size(), 4);
}

TEST_F(AccessDialogTest, SaveWritesTicksFoldersAndProtectedPasswords) {
    WriteSettings(kThreeDevices);
    TForm2& d = OpenDialog("Two (10.0.0.2:81)");
    // Untick "One", tick "Three": each a change that Save writes.
    d.sCheckListBox1->item(0)->setCheckState(Qt::Unchecked);
    // A tick change alone is enough to enable Save.
    EXPECT_TRUE(d.sButton4->isEnabled());
    d.sCheckListBox1->item(2)->setCheckState(Qt::Checked);
    // Delete the first entry, add one with a password of 31 characters.
    d.SelectLine(0);
    Click(d.sButton3);
    Click(d.sButton1);
    const QString password = QString(31, 'k');
    Fill("Five", "dev.example:8080", password);
    Click(d.sButton9);
    ASSERT_TRUE(boxes_.isEmpty());
    Click(d.sButton4);
    EXPECT_FALSE(d.sButton4->isEnabled());
    EXPECT_TRUE(boxes_.isEmpty());

    EXPECT_EQ(Get("devlist", "count"), "3");
    EXPECT_EQ(Get("devlist", "select"), "Two (10.0.0.2:81)");  // still listed: untouched
    EXPECT_EQ(Get("dev_1", "name"), "Two");
    // Two's value of 2 stays as it was, while ticking Three turned its 1 into 0.
    EXPECT_EQ(Get("dev_1", "disabled"), "2");
    EXPECT_EQ(Get("dev_1", "BackupDir"), "/backup/two");
    EXPECT_EQ(Get("dev_2", "name"), "Three");
    EXPECT_EQ(Get("dev_2", "disabled"), "0");
    EXPECT_EQ(Get("dev_2", "BackupDir"), "/backup/three");
    EXPECT_EQ(Get("dev_3", "name"), "Five");
    // A new entry has no BackupDir, so none is written for it.
    EXPECT_EQ(Get("dev_3", "BackupDir"), "<missing>");
    // The stored value decodes back to the 31 typed characters, and the raw file bytes never hold
    // them in plain UTF-8.
    EXPECT_EQ(ostrel::DecodeStoredPassword(Get("dev_3", "pass")), password);
    QFile f(SettingsFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains(password.toUtf8()));

    // Deleting the chosen entry empties select.
    d.SelectLine(0);
    Click(d.sButton3);
    Click(d.sButton4);
    EXPECT_EQ(Get("devlist", "select", ""), "");
    EXPECT_EQ(Get("devlist", "count"), "2");
}

TEST_F(AccessDialogTest, ProxyEnableRules) {
    // With no [proxy] settings the check box starts unticked.
    TForm2& d = OpenDialog();
    // Unchecked: everything but the check box is off.
    EXPECT_FALSE(d.sCheckBox43->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{d.sComboBox7, d.sEdit66, d.sEdit1, d.sMaskEdit2})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_FALSE(d.sButton5->isEnabled());

    // Clicked near its left edge, on the box itself rather than the middle of its caption.
    QTest::mouseClick(d.sCheckBox43, Qt::LeftButton, {}, QPoint(6, d.sCheckBox43->height() / 2));
    ASSERT_TRUE(d.sCheckBox43->isChecked());
    EXPECT_TRUE(d.sButton5->isEnabled());
    // Each row gives the combo index, then whether the address edit and the login/password pair
    // are enabled. Kind 0 takes a login but no address; kind 2 takes an address but no login.
    const struct {
        int kind;
        bool address, login;
    } kinds[] = {{0, false, true}, {1, true, true}, {2, true, false}, {3, true, true}};
    for (const auto& k : kinds) {
        d.sComboBox7->setCurrentIndex(k.kind);
        EXPECT_TRUE(d.sComboBox7->isEnabled());
        EXPECT_EQ(d.sEdit66->isEnabled(), k.address) << k.kind;
        EXPECT_EQ(d.sEdit1->isEnabled(), k.login) << k.kind;
        EXPECT_EQ(d.sMaskEdit2->isEnabled(), k.login) << k.kind;
    }
    // Unchecking turns all four off again, whatever the kind.
    d.sCheckBox43->setChecked(false);
    for (QWidget* w : std::initializer_list<QWidget*>{d.sComboBox7, d.sEdit66, d.sEdit1, d.sMaskEdit2})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();

    // Apply writes mode, address, login and the protected password, then
    // waits for the next change.
    d.sCheckBox43->setChecked(true);
    // Index 3 is written as mode 7. With index 2 read from mode 6 and index 0 written as 4 further
    // down, the mode is the index plus 4.
    d.sComboBox7->setCurrentIndex(3);
    QTest::keyClicks(d.sEdit66, "proxy.example:1080");
    QTest::keyClicks(d.sEdit1, "user");
    QTest::keyClicks(d.sMaskEdit2, QString(20, 'x'));
    Click(d.sButton5);
    EXPECT_FALSE(d.sButton5->isEnabled());
    EXPECT_TRUE(boxes_.isEmpty());
    EXPECT_EQ(Get("proxy", "mode"), "7");
    EXPECT_EQ(Get("proxy", "addr"), "proxy.example:1080");
    EXPECT_EQ(Get("proxy", "login"), "user");
    // Only the marker prefix is checked in the raw value; ReadProxy decodes it back to the 20
    // typed characters.
    EXPECT_TRUE(Get("proxy", "pass").startsWith(ostrel::StoredPasswordMarker));
    EXPECT_EQ(ostrel::Settings().ReadProxy().Password, QString(20, 'x'));
    // Any later edit turns Apply back on.
    d.sEdit1->setText("other");
    EXPECT_TRUE(d.sButton5->isEnabled());

    // A fresh dialog shows what was applied, with Apply off.
    dialog_.reset();
    // mode is rewritten to 6 before reopening. The fresh dialog therefore shows index 2 with the
    // login pair off, yet keeps the applied password in its edit.
    ostrel::profile::WriteString(SettingsFile(), "proxy", "mode", "6");
    TForm2& again = OpenDialog();
    EXPECT_TRUE(again.sCheckBox43->isChecked());
    EXPECT_EQ(again.sComboBox7->currentIndex(), 2);
    EXPECT_TRUE(again.sEdit66->isEnabled());
    EXPECT_FALSE(again.sEdit1->isEnabled());
    EXPECT_FALSE(again.sMaskEdit2->isEnabled());
    EXPECT_EQ(again.sMaskEdit2->text(), QString(20, 'x'));
    EXPECT_FALSE(again.sButton5->isEnabled());
}

TEST_F(AccessDialogTest, ProxyValuesBeyondTheirFieldsAreRefused) {
    // Values read from a file edited by hand may not fit.
    WriteSettings(QStringLiteral("[proxy]\nmode=5\naddr=%1\nlogin=%2\n").arg(QString(40, QChar(0x0416)), "u"));
    TForm2& d = OpenDialog();
    // Changing the login enables Apply, which then checks the unchanged address read from the
    // file.
    d.sEdit1->setText("user2");
    Click(d.sButton5);
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_EQ(boxes_[0].caption, "Network settings");
    EXPECT_EQ(boxes_[0].text, "Error: the proxy address is too long (at most 63 bytes)...");
    EXPECT_TRUE(d.sEdit66->hasFocus());
    EXPECT_TRUE(d.sButton5->isEnabled());
    EXPECT_EQ(Get("proxy", "login"), "u");  // nothing written

    // Login and password typing stops at the field's size; the address takes
    // all that is typed, and Apply refuses it rather than cut its port off.
    d.sMaskEdit2->clear();
    // The password edit stops at 31 characters.
    QTest::keyClicks(d.sMaskEdit2, QString(40, 'p'));
    EXPECT_EQ(d.sMaskEdit2->text(), QString(31, 'p'));
    d.sMaskEdit2->clear();
    d.sCheckBox43->setChecked(true);
    d.sComboBox7->setCurrentIndex(1);
    const QString typed = QString(63, 'a') + ":3128";  // 68 characters
    d.sEdit66->clear();
    QTest::keyClicks(d.sEdit66, typed);
    // The address edit has no typing limit, so all 68 bytes arrive, which is past 63. Apply
    // refuses them and leaves the text untouched rather than shortening it.
    EXPECT_EQ(d.sEdit66->text(), typed);
    boxes_.clear();
    Click(d.sButton5);
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_EQ(boxes_[0].text, "Error: the proxy address is too long (at most 63 bytes)...");
    EXPECT_EQ(d.sEdit66->text(), typed);
    EXPECT_EQ(Get("proxy", "login"), "u");
}

// The proxy address is checked at Apply as the connection will read it, in
// the language of the moment; nothing is written until it is right.
TEST_F(AccessDialogTest, ProxyAddressRefusedAtApplyInBothLanguages) {
    // A valid address is stored first, so each refusal can be confirmed by that address staying
    // unchanged.
    WriteSettings("[proxy]\nmode=5\naddr=10.0.0.1:3128\n");
    // Six refusals: a colon with no port, a non-numeric port, a port above 65535, a port with no
    // host, and IPv6 both bare and bracketed.
    const struct {
        const char* address;
        const char* en;
        const char* ru;
    } refusals[] = {
        {"127.0.0.1:", "Error: the proxy address ends with a colon but gives no port number...",
         "Ошибка: адрес прокси заканчивается двоеточием без номера порта..."},
        {"127.0.0.1:abc", "Error: 'abc' is not a valid proxy port number...",
         "Ошибка: 'abc' не является номером порта прокси..."},
        {"127.0.0.1:99999", "Error: the proxy port must be a number from 1 to 65535...",
         "Ошибка: порт прокси должен быть числом от 1 до 65535..."},
        {":3128", "Error: the proxy address gives a port but no host...",
         "Ошибка: в адресе прокси указан порт, но не указан хост..."},
        {"::1", "Error: IPv6 proxy addresses cannot be used; give the proxy's IPv4 address or name...",
         "Ошибка: адрес прокси IPv6 не поддерживается; укажите IPv4-адрес или имя прокси..."},
        {"[::1]:3128", "Error: IPv6 proxy addresses cannot be used; give the proxy's IPv4 address or name...",
         "Ошибка: адрес прокси IPv6 не поддерживается; укажите IPv4-адрес или имя прокси..."},
    };
    for (bool russian : {false, true}) {
        SCOPED_TRACE(russian ? "Russian" : "English");
        ostrel::RussianUi = russian;
        // mode=5 selects index 1, so the address edit is enabled for typing.
        TForm2& d = OpenDialog();
        ASSERT_TRUE(d.sEdit66->isEnabled());
        for (const auto& r : refusals) {
            boxes_.clear();
            d.sEdit66->clear();
            QTest::keyClicks(d.sEdit66, r.address);
            Click(d.sButton5);
            ASSERT_EQ(boxes_.size(), 1) << r.address;
            EXPECT_EQ(boxes_[0].caption, russian ? QString::fromUtf8("Настройка параметров сети")
                                                 : QStringLiteral("Network settings"));
            EXPECT_EQ(boxes_[0].text, QString::fromUtf8(russian ? r.ru : r.en));
            EXPECT_EQ(boxes_[0].icon, ostrel::BoxIcon::Error);
            EXPECT_TRUE(d.sEdit66->hasFocus());
            EXPECT_TRUE(d.sButton5->isEnabled());
            EXPECT_EQ(Get("proxy", "addr"), "10.0.0.1:3128") << "nothing written";
        }
        // A bad address in a disabled edit is nothing the connection uses.
        d.sComboBox7->setCurrentIndex(0);
        // Index 0 disables the address edit, so the bad text left in it is not checked and Apply
        // writes mode 4.
        boxes_.clear();
        Click(d.sButton5);
        EXPECT_TRUE(boxes_.isEmpty());
        EXPECT_EQ(Get("proxy", "mode"), "4");
        // A good one is written as typed.
        d.sComboBox7->setCurrentIndex(3);
        // An address with no port is accepted and written as typed.
        d.sEdit66->setText("127.0.0.1");
        Click(d.sButton5);
        EXPECT_TRUE(boxes_.isEmpty());
        EXPECT_EQ(Get("proxy", "addr"), "127.0.0.1");
        EXPECT_EQ(Get("proxy", "mode"), "7");
        // The settings are rewritten so the next language starts from the same stored proxy.
        dialog_.reset();
        WriteSettings("[proxy]\nmode=5\naddr=10.0.0.1:3128\n");
    }
    // Restores English for the tests that follow.
    ostrel::RussianUi = false;
}

TEST_F(AccessDialogTest, RussianErrorBoxes) {
    // Russian is set before the dialog is built. Both boxes stay in boxes_, so the second one is
    // at index 1.
    ostrel::RussianUi = true;
    WriteSettings(kThreeDevices);
    TForm2& d = OpenDialog();
    Click(d.sButton1);
    Fill("N", "10.0.0.1");
    Click(d.sButton9);
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_EQ(boxes_[0].caption, QString::fromUtf8("Добавление нового устройства"));
    EXPECT_EQ(boxes_[0].text, QString::fromUtf8("Ошибка: Устройство с таким адресом уже есть..."));
    Fill("N", "");
    Click(d.sButton9);
    ASSERT_EQ(boxes_.size(), 2);
    EXPECT_EQ(boxes_[1].text, QString::fromUtf8("Ошибка: адрес устройства не задан..."));
}

TEST_F(AccessDialogTest, MenuCommandOpensTheDialogModallyAndReloadsTheList) {
    // One device on port 8000 named "Sim" becomes the main window's single combo entry.
    WriteOneDevice(8000, "Sim");
    TOstrelForm& form = Open();
    ASSERT_EQ(form.sComboBox1->count(), 1);
    boxes_.clear();  // the first show's own
    bool seen = false;
    // The callback receives the modal dialog and drives it by calling its slots directly: Add,
    // fill the edits, editor Apply, Save, then reject to close it.
    OnNextModal([&](QWidget* modal) {
        auto* d = qobject_cast<TForm2*>(modal);
        ASSERT_NE(d, nullptr);
        seen = true;
        EXPECT_EQ(d->parentWidget(), &form);
        // Centred over the main window.
        EXPECT_LE((d->frameGeometry().center() - form.frameGeometry().center()).manhattanLength(), 40);
        EXPECT_EQ(d->SelectedLine(), 0);  // the combo's entry
        d->sButton1Click();
        d->sEdit3->setText("Added");
        d->sEdit4->setText("127.0.0.1:8001");
        d->sButton9Click();
        d->sButton4Click();
        d->reject();
    });
    // Returns after the dialog closes. The combo is reloaded from the saved settings, so the added
    // line appears while the current index stays on the first entry.
    form.SettingUpAccessClick();
    ASSERT_TRUE(seen);
    ASSERT_EQ(form.sComboBox1->count(), 2);
    EXPECT_EQ(form.sComboBox1->itemText(1), "Added (127.0.0.1:8001)");
    EXPECT_EQ(form.sComboBox1->currentIndex(), 0);
    EXPECT_TRUE(boxes_.isEmpty());

    // Closing without Save writes nothing.
    OnNextModal([&](QWidget* modal) {
        auto* d = qobject_cast<TForm2*>(modal);
        ASSERT_NE(d, nullptr);
        // A delete without Save is discarded by reject, so the reload after closing still finds
        // two entries.
        d->SelectLine(0);
        d->sButton3Click();
        d->reject();
    });
    form.SettingUpAccessClick();
    EXPECT_EQ(form.sComboBox1->count(), 2);
}

}  // namespace
