// The configuration sub-pages of the tuning page against the simulated
// device: what showing a sub-page loads, how edits enable Apply and Cancel,
// what Apply uploads (read back from the simulator's tree), Cancel, the
// network warning, DHCP, the alias editor, and a file that never arrives.
#include "window_fixture.h"

#include "app/state/settings.h"
#include "app/widgets/channel_button.h"
#include "app/widgets/device_spin_box.h"
#include "app/window/config_binder.h"
#include "app/window/config_pages.h"
#include "devicelink/net_file_loader.h"
#include "devicelink/upload_finisher.h"
#include "platform/language.h"
#include "platform/profile.h"
#include "pump.h"
#include "sim_process.h"
#include "config/value_checks.h"
#include "test_files.h"
#include "tests/config/device_files.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace {

using ostrel::profile::IniView;

constexpr int kGetFile = 7;
constexpr int kPutFile = 8;

// A channel file as a device holds it: known keys in its own order and
// spelling, values the page shows longer than it reads them, keys and
// sections the client does not know, a comment.
const QByteArray kChannelTwo =
    "; channel 2, as the device wrote it\r\n"
    "[channel]\r\n"
    "mode = scanner\r\n"
    "NAME=\xD0\x9A\xD0\xB0\xD0\xBD\xD0\xB0\xD0\xBB $chan "
    "$alias{$modtype{{$freq}{ch.$chan}}} $alias{$modtype{{$freq}{ch.$chan}}} $alias{$modtype{{$freq}{ch.$chan}}} "
    "$alias{$modtype{{$freq}{ch.$chan}}}\r\n"
    "input=line\r\n"
    "\r\n"
    "[encoder]\r\n"
    "gain=1.50\r\n"
    "compr=aac\r\n"
    "samplerate=8000\r\n"
    "bitrate=96\r\n"
    "quality=7\r\n"
    "\r\n"
    "[scanner]\r\n"
    "freq=64.00-66.00,66.50-68.00,68.50-70.00,70.50-72.00,72.50-74.00,74.50-76.00,76.50-78.00,"
    "87.50-90.00,90.50-92.00,92.50-94.00,94.50-96.00,96.50-98.00,98.50-100.00,100.50-102.00,102.50-104.00,"
    "104.50-106.00,106.50-108.00,64.10-64.20,64.30-64.40,64.50-64.60,64.70-64.80,64.90-65.00,65.10-65.20,"
    "65.30-65.40,65.50-65.60\r\n"
    "delay_time=15\r\n"
    "step=50\r\n"
    "\r\n"
    "[scheduler]\r\n"
    "0=07:00,09:00,92.70\r\n"
    "1=17:00,19:00,92.70\r\n"
    "2=\r\n"
    "\r\n"
    "[ice_cast]\r\n"
    "mount=$modtype{{$alias{region}_$alias{$freq}_$bitrate.$compr}{$alias{region}_$name_$bitrate.$compr}}_"
    "and_a_tail_that_makes_it_longer_than_the_page_reads\r\n"
    "pass=$alias{ice_pass}\r\n"
    "\r\n"
    "[watchdog]\r\n"
    "enabled=1\r\n"
    "restart_after=60\r\n";

class ConfigPagesTest : public SimWindowTest {
protected:
    void SetUp() override {
        SimWindowTest::SetUp();
        TOstrelForm::Timing.AliasUploadPauseMs = 10;
        savedLoader_ = ostrel::TNetFileLoader::Timing;
        ostrel::TNetFileLoader::Timing.IdleTimeoutMs = 8000;
        ostrel::TNetFileLoader::Timing.QueuePollMs = 20;
    }
    void TearDown() override {
        SimWindowTest::TearDown();
        ostrel::TNetFileLoader::Timing = savedLoader_;
        ostrel::TUploadFinisher::Timing = savedFinisher_;
    }

    TOstrelForm& F() { return *form_; }

    // A session with configuration access, on the tuning page, no channel yet.
    void StartOnTuningPage() {
        ASSERT_NO_FATAL_FAILURE(StartSim());
        Open();
        boxes_.clear();
        F().sButton1Click();
        ASSERT_TRUE(WaitUntil(
            [&] {
                return F().DeviceState.ConfigAccess && F().sPageControl1->isEnabled() &&
                       F().DeviceState.ChannelModes[0] != 0 && F().DeviceState.AliasStream;
            },
            8000));
        F().sPageControl1->setCurrentIndex(TOstrelForm::TuningPage);
        ASSERT_EQ(F().sPageControl2->currentIndex(), 0);
    }

    QString TreeFile(const QString& rel) const { return sim_->Root() + "/" + rel; }
    QByteArray ReadTree(const QString& rel) const {
        QFile f(TreeFile(rel));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    bool WaitRequests(int cmd, const QString& name, int count) {
        return WaitUntil([&] { return sim_->RequestCount(cmd, name) >= count; }, 8000);
    }

    // Presses the tuning page's button of channel k (1..8) and waits until
    // its file has been served.
    void PressChannel(int k) {
        F().TuningButton(k - 1)->click();
        ASSERT_EQ(F().SelectedChannel, k);
        ASSERT_NE(F().FileLoader, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return F().FileLoader && F().FileLoader->Served() >= 1; }, 8000));
        ASSERT_TRUE(F().ConfigState().Channel.has_value()) << F().sLabel2->text().toStdString();
    }
    void ShowSubPage(int index) {
        F().sPageControl2->setCurrentIndex(index);
        if (index == 6 || index == 7 || (index < 4 && F().SelectedChannel == 0)) return;
        ASSERT_NE(F().FileLoader, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return F().FileLoader && F().FileLoader->Served() >= 1; }, 8000));
    }
    // The next box (the network page's warning) is answered Yes.
    static void AnswerYesToTheWarning() {
        OnNextModal([](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click(); });
    }
    bool ApplyEnabled() { return F().sBitBtn38->isEnabled(); }
    bool CancelEnabled() { return F().sBitBtn37->isEnabled(); }
    // Apply, then the upload's arrival at the simulator.
    void ApplyAndWaitUpload(const QString& remote) {
        const int before = sim_->RequestCount(kPutFile, remote);
        F().sBitBtn38->click();
        ASSERT_TRUE(WaitRequests(kPutFile, remote, before + 1));
    }
    // Lets a wrongly queued upload reach the simulator before a test says
    // that none did.
    static void Settle() { PumpFor(400); }
    void ChooseMode(int item) {
        F().sComboBox2->setCurrentIndex(item);
        emit F().sComboBox2->activated(item);
    }

    // On the tuning page with channel 2's file loaded, its gain edited to
    // `gain` on the encoder sub-page, Apply enabled (not pressed).
    void EditChannelTwoGain(const QString& gain) {
        if (!F().SessionActive) F().sButton1Click();
        // Also after a reconnect: the first status reply enables the pages.
        ASSERT_TRUE(
            WaitUntil([&] { return F().DeviceState.ConfigAccess && F().sPageControl1->isEnabled(); }, 15000));
        if (F().sPageControl1->currentIndex() != TOstrelForm::TuningPage)
            F().sPageControl1->setCurrentIndex(TOstrelForm::TuningPage);
        if (F().SelectedChannel != 2) ASSERT_NO_FATAL_FAILURE(PressChannel(2));
        ASSERT_NO_FATAL_FAILURE(ShowSubPage(1));
        F().sEdit2->setText(gain);
        ASSERT_TRUE(ApplyEnabled());
    }
    QString DeviceGain(const QString& rel) const {
        return IniView(ReadTree(rel)).GetString("encoder", "gain", "", 64);
    }
    QList<QJsonObject> Events(const QString& event) const {
        QList<QJsonObject> out;
        for (const QJsonObject& o : sim_->Log())
            if (o.value("event").toString() == event) out.append(o);
        return out;
    }
    // "Update now", and the clock request the device logged for it.
    QJsonObject UpdateClockNow() {
        const qsizetype before = Events("settime").size();
        F().sButton7->click();
        if (!WaitUntil([&] { return Events("settime").size() > before; }, 8000)) return {};
        return Events("settime").back();
    }

    ostrel::TNetFileLoader::Timings savedLoader_;
    ostrel::TUploadFinisher::Timings savedFinisher_ = ostrel::TUploadFinisher::Timing;
};

// Every editor of sub-pages 0 to 6 runs the common handler; the mode and
// time source combos and the radio buttons have their own.
TEST_F(ConfigPagesTest, CommonHandlerIsBoundToEveryEditorItLists) {
    Open();
    std::map<QString, int> kinds;
    for (QWidget* w : F().CommonChangeEditors()) {
        const QString name = w->objectName();
        // A widget of any other type would get no handler.
        EXPECT_TRUE(qobject_cast<QLineEdit*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QComboBox*>(w) ||
                    qobject_cast<QSpinBox*>(w) || qobject_cast<QPlainTextEdit*>(w))
            << name.toStdString();
        const QString kind = name.startsWith("sSpinEdit")   ? "spin"
                             : name.startsWith("sComboBox") ? "combo"
                             : name.startsWith("sRichEdit") ? "rich"
                             : name.startsWith("sCheckBox") ? "check"
                             : name == "sMaskEdit2"         ? "mask"
                                                            : "edit";
        ++kinds[kind];
    }
    EXPECT_EQ(kinds["edit"], 65);
    EXPECT_EQ(kinds["spin"], 9);
    EXPECT_EQ(kinds["combo"], 5);
    EXPECT_EQ(kinds["rich"], 3);
    EXPECT_EQ(kinds["mask"], 1);
    EXPECT_EQ(kinds["check"], 38);

    // The password edits: an alias reference shows, a password does not,
    // whether the text is typed or loaded.
    for (QLineEdit* e : {F().sEdit12, F().sEdit16, F().sEdit19}) {
        e->setText(QStringLiteral("$alias{mail_from}"));
        EXPECT_EQ(e->echoMode(), QLineEdit::Normal) << e->objectName().toStdString();
        e->setText(QStringLiteral("secret"));
        EXPECT_EQ(e->echoMode(), QLineEdit::Password) << e->objectName().toStdString();
        F().sEdit25->setProperty("Tag", 1);
        e->setText(QStringLiteral("$x"));
        EXPECT_EQ(e->echoMode(), QLineEdit::Normal) << "also while loading";
        F().sEdit25->setProperty("Tag", 0);
    }
}

TEST_F(ConfigPagesTest, ShowingChannelLoadsItsFileAndOneKeystrokeEnablesApplyAndCancel) {
    ASSERT_NO_FATAL_FAILURE(StartOnTuningPage());
    WriteFile(TreeFile("ARC/2/CONFIG.INI"), kChannelTwo);
    EXPECT_TRUE(F().sLabel71->isVisible());
    EXPECT_FALSE(F().sEdit1->isVisible());
    EXPECT_EQ(sim_->RequestCount(kGetFile, "~/ARC/2/CONFIG.INI"), 0) << "nothing fetched without a channel";

    ASSERT_NO_FATAL_FAILURE(PressChannel(2));
    EXPECT_EQ(sim_->RequestCount(kGetFile, "~/ARC/2/CONFIG.INI"), 1);
    EXPECT_FALSE(F().sLabel71->isVisible());
    EXPECT_TRUE(F().sEdit1->isVisible());
    EXPECT_TRUE(F().sEdit1->text().startsWith(QString::fromUtf8("Канал $chan")));
    EXPECT_EQ(F().sComboBox2->currentText(), QStringLiteral("Scanner"));
    EXPECT_TRUE(F().sPanel28->isVisible());
    EXPECT_FALSE(F().sPanel20->isVisible());
    EXPECT_EQ(F().sEdit62->text(), QStringLiteral("15"));
    EXPECT_EQ(F().sComboBox3->currentText(), QStringLiteral("aac"));
    EXPECT_EQ(F().sComboBox4->currentText(), QStringLiteral("8000")) << "not offered, but the device's";
    EXPECT_EQ(F().sRichEdit3->toPlainText(), QStringLiteral("07:00,09:00,92.70\n17:00,19:00,92.70"));
    EXPECT_EQ(F().sEdit19->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_FALSE(CancelEnabled());

    // Showing the loaded sub-page again fetches nothing.
    F().sPageControl2Change();
    EXPECT_EQ(sim_->RequestCount(kGetFile, "~/ARC/2/CONFIG.INI"), 1);

    QTest::keyClicks(F().sEdit2, QStringLiteral("5"));
    EXPECT_TRUE(ApplyEnabled());
    EXPECT_TRUE(CancelEnabled());

    // Another channel sub-page loads the same file again and counts no edit.
    ASSERT_NO_FATAL_FAILURE(ShowSubPage(1));
    EXPECT_EQ(sim_->RequestCount(kGetFile, "~/ARC/2/CONFIG.INI"), 2);
    EXPECT_EQ(F().sEdit2->text(), QStringLiteral("1.50"));
    EXPECT_FALSE(ApplyEnabled());
    F().sCheckBox4->click();
    EXPECT_TRUE(ApplyEnabled());
}

// Apply writes the whole file over the one loaded: the edit, and all the
// device had that the operator did not touch, byte for byte where the page
// could not show it whole.
TEST_F(ConfigPagesTest, ApplyUploadsTheFileAndKeepsWhatWasNotTouched) {
    ASSERT_NO_FATAL_FAILURE(StartOnTuningPage());
    WriteFile(TreeFile("ARC/2/CONFIG.INI"), kChannelTwo);
    ASSERT_NO_FATAL_FAILURE(PressChannel(2));
    ASSERT_NO_FATAL_FAILURE(ShowSubPage(1));
    F().sEdit2->setText(QStringLiteral("2.25"));
    ASSERT_TRUE(ApplyEnabled());
    ASSERT_NO_FATAL_FAILURE(ApplyAndWaitUpload("~/ARC/2/CONFIG.INI"));
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_FALSE(CancelEnabled());

    const QByteArray stored = ReadTree("ARC/2/CONFIG.INI");
    EXPECT_EQ(IniView(stored).GetString("encoder", "gain", "", 64), QStringLiteral("2.25"));
    // Untouched values come back as the device wrote them, uncut.
    for (const char* whole : {"NAME=", "freq=64.00-66.00", "mount=$modtype"}) {
        const qsizetype at = kChannelTwo.indexOf(whole);
        ASSERT_GE(at, 0);
        const QByteArray line = kChannelTwo.mid(at, kChannelTwo.indexOf("\r\n", at) - at);
        const QByteArray value = line.mid(line.indexOf('=') + 1);
        EXPECT_TRUE(stored.contains("=" + value + "\r\n")) << whole;
    }
    // What the page does not know, kept.
    for (const char* kept : {"input=line\r\n", "quality=7\r\n", "step=50\r\n",
                             "[watchdog]\r\nenabled=1\r\nrestart_after=60\r\n", "; channel 2, as the device wrote it"})
        EXPECT_TRUE(stored.contains(kept)) << kept;
    EXPECT_TRUE(stored.contains("mode=scanner\r\n"));
    EXPECT_TRUE(stored.contains("0=07:00,09:00,92.70\r\n1=17:00,19:00,92.70\r\n2=\r\n"));
    EXPECT_TRUE(stored.contains("samplerate=8000\r\n")) << "8000 is not offered, but was not changed either";
    // Keys and sections the device's file lacked are not added.
    EXPECT_EQ(ostrel::config::test::KeysAdded(kChannelTwo, stored), "");
    EXPECT_FALSE(stored.contains("[ftp_client]"));
    EXPECT_FALSE(stored.contains("storage_time="));

    // The temporary copy goes once it was sent.
    const QString sent = F().FileLoader->UploadPath();
    EXPECT_FALSE(sent.isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return !QFileInfo::exists(sent); }, 5000));
}

// One control changed through the window and Apply: the upload holds every
// key of the device's file as the file held it, whatever the editors made of
// it (cut to their read limits, outside a combo's list, rounded to hours,
// kept within a spin range).
TEST_F(ConfigPagesTest, UnrelatedEditUploadsEveryOtherKeyAsTheDeviceHeldIt) {
    using ostrel::config::test::KeysNotKept;
    ASSERT_NO_FATAL_FAILURE(StartOnTuningPage());
    bool first = true;
    for (const auto& c : ostrel::config::test::ChannelFilesBeyondThePage()) {
        SCOPED_TRACE(c.what);
        WriteFile(TreeFile("ARC/2/CONFIG.INI"), c.bytes);
        if (first) {
            ASSERT_NO_FATAL_FAILURE(PressChannel(2));
            first = false;
        } else {
            F().sBitBtn37Click();  // Cancel loads the file again
            ASSERT_TRUE(WaitUntil([&] { return F().FileLoader && F().FileLoader->Served() >= 1; }, 8000));
            ASSERT_TRUE(F().ConfigState().Channel.has_value());
        }
        auto* box = F().findChild<QCheckBox*>(c.control);
        ASSERT_NE(box, nullptr);
        const bool was = box->isChecked();
        box->click();
        ASSERT_TRUE(ApplyEnabled());
        ASSERT_NO_FATAL_FAILURE(ApplyAndWaitUpload("~/ARC/2/CONFIG.INI"));
        const QByteArray stored = ReadTree("ARC/2/CONFIG.INI");
        EXPECT_EQ(KeysNotKept(c.bytes, stored), "") << stored.toStdString();
        EXPECT_EQ(ostrel::config::test::KeysAdded(c.bytes, stored), c.key);
        EXPECT_EQ(IniView(stored).GetInt("email", "enabled", -1), was ? 0 : 1);
    }

    ASSERT_NO_FATAL_FAILURE(ShowSubPage(4));
    for (const auto& c : ostrel::config::test::NetworkFilesBeyondThePage()) {
        SCOPED_TRACE(c.what);
        WriteFile(TreeFile("SYS/NET.INI"), c.bytes);
        F().sBitBtn37Click();
        ASSERT_TRUE(WaitUntil([&] { return F().FileLoader && F().FileLoader->Served() >= 1; }, 8000));
        ASSERT_TRUE(F().ConfigState().Network.has_value());
        auto* box = F().findChild<QCheckBox*>(c.control);
        ASSERT_NE(box, nullptr);
        box->click();
        AnswerYesToTheWarning();
        ASSERT_NO_FATAL_FAILURE(ApplyAndWaitUpload("~/SYS/NET.INI"));
        const QByteArray stored = ReadTree("SYS/NET.INI");
        EXPECT_EQ(KeysNotKept(c.bytes, stored), "") << stored.toStdString();
        EXPECT_EQ(ostrel::config::test::KeysAdded(c.bytes, stored), c.key);
    }
}

// The fragments timer text that the client itself wrote whole, longer than
// the page reads, survives the next Apply: right after, and after the file
// was loaded again.
TEST_F(ConfigPagesTest, FragmentsTimerWrittenWholeSurvivesTheNextApply) {
    ASSERT_NO_FATAL_FAILURE(StartOnTuningPage());
    WriteFile(TreeFile("ARC/2/CONFIG.INI"), kChannelTwo);
    ASSERT_NO_FATAL_FAILURE(PressChannel(2));
    const QByteArray timer = ostrel::config::test::LongFragmentsTimer();
    const auto storedTimer = [&] {
        return IniView(ReadTree("ARC/2/CONFIG.INI")).GetString("recorder", "seg_time", "", 1000).toLatin1();
    };
    F().sEdit43->setText(QString::fromLatin1(timer));
    ASSERT_NO_FATAL_FAILURE(ApplyAndWaitUpload("~/ARC/2/CONFIG.INI"));
    EXPECT_EQ(storedTimer(), timer);

    F().sCheckBox10->click();
    ASSERT_NO_FATAL_FAILURE(ApplyAndWaitUpload("~/ARC/2/CONFIG.INI"));
    EXPECT_EQ(storedTimer(), timer);

    F().sBitBtn37Click();
    ASSERT_TRUE(WaitUntil([&] { return F().FileLoader && F().FileLoader->Served() >= 1 && F().sEdit1->isVisible(); },
                          8000));
    EXPECT_EQ(F().sEdit43->text().size(), 127) << "the page reads its 127";
    F().sCheckBox14->click();
    ASSERT_NO_FATAL_FAILURE(ApplyAndWaitUpload("~/ARC/2/CONFIG.INI"));
    EXPECT_EQ(storedTimer(), timer);
}

// The editors give back what they were given while the operator leaves them
// alone, even where they cannot hold it as it is; an edit reads as the edit.
TEST(ConfigBinder, UntouchedEditorsReadAsTheyWereGiven) {
    using ostrel::config::ControlKind;
    using ostrel::config::ControlValue;
    QWidget root;
    auto* edit = new QLineEdit(&root);
    edit->setObjectName("edit");
    edit->setMaxLength(5);
    auto* combo = new QComboBox(&root);
    combo->setObjectName("combo");
    combo->addItems({"a", "b", "c"});
    auto* spin = new QSpinBox(&root);
    spin->setObjectName("spin");
    spin->setRange(0, 10);
    auto* lines = new QPlainTextEdit(&root);
    lines->setObjectName("lines");
    auto* empty = new QPlainTextEdit(&root);
    empty->setObjectName("empty");
    auto* hours = new ostrel::DeviceSpinBox(&root);
    hours->setObjectName("hours");
    auto* listed = new QComboBox(&root);
    listed->setObjectName("listed");

    ostrel::config::ConfigValues given;
    ControlValue v;
    v.Text = "longer than five";
    given.Set("edit", v);
    v = {};
    v.Kind = ControlKind::Combo;
    v.Index = 7;  // past the list
    given.Set("combo", v);
    v = {};
    v.Kind = ControlKind::Spin;
    v.Number = 50;  // past the range, which the page sets itself
    given.Set("spin", v);
    v = {};
    v.Kind = ControlKind::Lines;
    v.Lines = QStringList{QString::fromUtf8("a b c")};  // no-break space, line separator
    given.Set("lines", v);
    v.Lines = QStringList{};
    given.Set("empty", v);
    v = {};
    v.Kind = ControlKind::Spin;
    v.Minimum = 0;
    v.Maximum = 720;
    v.Number = 1;
    v.ShownAs = "1:30";  // the device's 90 minutes
    given.Set("hours", v);
    v = {};
    v.Kind = ControlKind::Combo;
    v.Items = QStringList{"10", "60", "45"};  // the device's 45 after the list
    v.Index = 2;
    given.Set("listed", v);

    ostrel::ShowConfigValues(&root, given);
    EXPECT_EQ(edit->text(), "longe");
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(spin->value(), 10);
    EXPECT_EQ(hours->text(), "1:30");
    EXPECT_EQ(listed->currentText(), "45");
    EXPECT_EQ(ostrel::ReadConfigValues(&root, given), given);
    // Focus leaving the box reads its text back as the value it holds.
    hours->interpretText();
    EXPECT_EQ(hours->value(), 1);
    EXPECT_EQ(hours->text(), "1:30");

    edit->setText("typed");
    combo->setCurrentIndex(1);
    spin->setValue(3);
    lines->setPlainText("x");
    empty->setPlainText("y");
    hours->stepUp();
    EXPECT_EQ(hours->text(), "2") << "stepped, the box shows its own value";
    const ostrel::config::ConfigValues now = ostrel::ReadConfigValues(&root, given);
    EXPECT_EQ(now.Number("hours"), 2);
    EXPECT_EQ(now.Text("edit"), "typed");
    EXPECT_EQ(now.Index("combo"), 1);
    EXPECT_EQ(now.Number("spin"), 3);
    EXPECT_EQ(now.Lines("lines"), QStringList{"x"});
    EXPECT_EQ(now.Lines("empty"), QStringList{"y"});

    // Emptied for the next load, nothing of the last one is kept: a combo
    // gets back the items of the empty shape, without the device's own.
    ostrel::config::ConfigValues shape = given;
    v.Items = QStringList{"10", "60"};
    v.Index = -1;
    shape.Set("listed", v);
    ostrel::ShowConfigValues(&root, given);
    ostrel::EmptyConfigControls(&root, shape);
    EXPECT_EQ(ostrel::ReadConfigValues(&root, given).Index("combo"), -1);
    EXPECT_EQ(ostrel::ReadConfigValues(&root, given).Text("edit"), "");
    EXPECT_EQ(listed->count(), 2);
    EXPECT_EQ(hours->text(), "0");

    // Typed over, the device's value gives way to what was typed.
    hours->SetValueShownAs(1, "1:30");
    hours->selectAll();
    QTest::keyClicks(hours, "5");
    EXPECT_EQ(hours->value(), 5);
    EXPECT_EQ(hours->text(), "5");
    EXPECT_TRUE(hours->ShownAs().isEmpty());
}

TEST_F(ConfigPagesTest, NetworkWarningAnsweredNoUploadsNothingAndYesUploads) {
    ASSERT_NO_FATAL_FAILURE(StartOnTuningPage());
    ASSERT_NO_FATAL_FAILURE(ShowSubPage(4));
    EXPECT_NE(F().StatusPoller, nullptr) << "the network sub-pages poll the status";
    EXPECT_EQ(F().sEdit25->text(), QStringLiteral("OstrelFM"));  // the device's factory file
    const QByteArray original = ReadTree("SYS/NET.INI");
    F().sEdit25->setText(QStringLiteral("Студия-1"));
    ASSERT_TRUE(ApplyEnabled());

    QString caption, text;
    OnNextModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::No)->click();
    });
    F().sBitBtn38->click();
    EXPECT_EQ(caption, QStringLiteral("Caution!"));
    EXPECT_EQ(text, QStringLiteral("If the network settings are incorrect, the device may become inaccessible! Continue?"));
    // The edit stays, and shows as not applied: Apply and Cancel stay.
    EXPECT_TRUE(ApplyEnabled());
    EXPECT_TRUE(CancelEnabled());
    EXPECT_EQ(F().sEdit25->text(), QStringLiteral("Студия-1")) << "the edit stays";
    Settle();
    EXPECT_EQ(sim_->RequestCount(kPutFile, "~/SYS/NET.INI"), 0);
    EXPECT_EQ(ReadTree("SYS/NET.INI"), original);

    // A further edit, and Yes uploads the whole file with both.
    ostrel::RussianUi = true;
    F().sEdit31->setText(QStringLiteral("8080"));
    ASSERT_TRUE(ApplyEnabled());
    OnNextModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        box->button(QMessageBox::Yes)->click();
    });
    ASSERT_NO_FATAL_FAILURE(ApplyAndWaitUpload("~/SYS/NET.INI"));
    EXPECT_EQ(caption, QStringLiteral("Внимание!"));
    const QByteArray stored = ReadTree("SYS/NET.INI");
    EXPECT_TRUE(stored.contains("hostname=Студия-1\r\n"));
    EXPECT_TRUE(stored.contains("[http]\r\nstd_port=8080\r\n"));
    EXPECT_TRUE(stored.contains("mtu=1500\r\n"));
    EXPECT_TRUE(stored.contains("[snmp]\r\nenabled=0\r\ncommunity=public\r\n"));
    EXPECT_TRUE(stored.contains("pass=ostrel\r\n")) << "the untouched password goes back as it was";

    // "Date/time" writes the same file without asking.
    ASSERT_NO_FATAL_FAILURE(ShowSubPage(5));
    EXPECT_TRUE(F().sButton7->isEnabled());
    F().sSpinEdit10->setValue(12);
    ASSERT_NO_FATAL_FAILURE(ApplyAndWaitUpload("~/SYS/NET.INI"));
    EXPECT_TRUE(ReadTree("SYS/NET.INI").contains("tmr=720\r\n"));
}

TEST_F(ConfigPagesTest, CancelLoadsTheFileAgain) {
    ASSERT_NO_FATAL_FAILURE(StartOnTuningPage());
    ASSERT_NO_FATAL_FAILURE(PressChannel(3));
    const QString name = F().sEdit1->text();
    F().sEdit1->setText(QStringLiteral("edited"));
    ASSERT_TRUE(CancelEnabled());
    F().sBitBtn37->click();
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_FALSE(CancelEnabled());
    ASSERT_TRUE(WaitRequests(kGetFile, "~/ARC/3/CONFIG.INI", 2));
    ASSERT_TRUE(WaitUntil([&] { return F().FileLoader && F().FileLoader->Served() >= 1 && F().sEdit1->isVisible(); },
                          5000));
    EXPECT_EQ(F().sEdit1->text(), name);
    EXPECT_EQ(sim_->RequestCount(kPutFile, "~/ARC/3/CONFIG.INI"), 0);

    // Disconnected, the sound page shows without Apply and Cancel.
    ASSERT_TRUE(F().sBitBtn38->isVisibleTo(&F()));
    F().sButton1Click();
    EXPECT_EQ(F().sPageControl1->currentIndex(), int(TOstrelForm::SoundPage));
    EXPECT_FALSE(F().sBitBtn38->isVisibleTo(&F()));
    EXPECT_FALSE(F().sBitBtn37->isVisibleTo(&F()));
}

// A file that never arrives leaves its sub-page unloaded: no defaults that
// Apply could write over the device's file.
TEST_F(ConfigPagesTest, FailedDownloadLeavesTheSubPageUnloaded) {
    struct Case {
        int subPage;
        const char* remote;
        bool russian;
    };
    // The simulator ignores the request; the loader gives up after this.
    ostrel::TNetFileLoader::Timing.IdleTimeoutMs = 1000;
    for (const Case c : {Case{0, "~/ARC/2/CONFIG.INI", false}, Case{3, "~/ARC/2/CONFIG.INI", true},
                         Case{4, "~/SYS/NET.INI", false}, Case{5, "~/SYS/NET.INI", true}}) {
        SCOPED_TRACE(std::string(c.remote) + " on sub-page " + std::to_string(c.subPage));
        ASSERT_NO_FATAL_FAILURE(StartOnTuningPage());
        ostrel::RussianUi = c.russian;
        const bool channel = c.subPage < 4;
        // First a good load, so that its values are on the page.
        if (channel) {
            ASSERT_NO_FATAL_FAILURE(PressChannel(2));
        } else {
            ASSERT_NO_FATAL_FAILURE(ShowSubPage(c.subPage == 4 ? 5 : 4));
        }
        ASSERT_TRUE(sim_->Control(QStringLiteral("fault ignore-get %1").arg(c.remote)));
        const QByteArray original = ReadTree(QString(c.remote).mid(2));
        ASSERT_NO_FATAL_FAILURE(ShowSubPage(c.subPage));
        if (c.subPage == 0) {  // from sub-page 0 to 0 again: Cancel reloads
            F().sBitBtn37Click();
            ASSERT_TRUE(WaitUntil([&] { return F().FileLoader && F().FileLoader->Served() >= 1; }, 8000));
        }
        EXPECT_FALSE(F().FileLoader->Connected() && F().FileLoader->Busy());

        const QString line = F().sLabel2->text();
        EXPECT_EQ(line, c.russian ? QString::fromUtf8("Конфигурация не загружена: устройство не ответило")
                                  : QStringLiteral("Configuration not loaded: the device did not answer"));
        EXPECT_TRUE(F().sLabel2->toolTip().contains(c.remote)) << F().sLabel2->toolTip().toStdString();
        if (channel) {
            QWidget* sheet = F().sTabSheet6;
            EXPECT_FALSE(F().sEdit1->isVisibleTo(sheet));
            EXPECT_FALSE(F().sComboBox2->isVisibleTo(sheet));
            EXPECT_TRUE(F().sLabel71->isVisibleTo(sheet));
            EXPECT_EQ(F().sLabel67->text(), c.russian ? QString::fromUtf8("Конфигурация не загружена")
                                                      : QStringLiteral("Configuration not loaded"));
            EXPECT_FALSE(F().sPanel20->isVisibleTo(sheet) || F().sPanel28->isVisibleTo(sheet) ||
                         F().sPanel29->isVisibleTo(sheet));
            EXPECT_FALSE(F().sEdit17->isVisibleTo(F().sTabSheet9));
            F().sEdit17->setText(QStringLiteral("typed"));
        } else {
            for (QLineEdit* e : {F().sEdit25, F().sEdit26, F().sEdit30, F().sEdit70, F().sMaskEdit2, F().sEdit34})
                EXPECT_TRUE(e->text().isEmpty()) << e->objectName().toStdString();
            EXPECT_FALSE(F().sButton7->isEnabled());
            F().sEdit25->setText(QStringLiteral("typed"));
        }
        EXPECT_FALSE(ApplyEnabled()) << "an edit of a page that did not load is no edit";
        EXPECT_FALSE(CancelEnabled());
        // Even called by the program (and the warning answered Yes), Apply sends nothing.
        if (c.subPage == 4)
            AnswerYesToTheWarning();
        F().sBitBtn38Click();
        Settle();
        EXPECT_EQ(sim_->RequestCount(kPutFile, c.remote), 0);
        EXPECT_EQ(ReadTree(QString(c.remote).mid(2)), original);
        EXPECT_TRUE(boxes_.isEmpty());

        // An existing but empty file is the device's: its defaults load.
        ASSERT_TRUE(sim_->Control("fault ignore-get off"));
        WriteFile(TreeFile(QString(c.remote).mid(2)), QByteArray());
        F().sBitBtn37Click();
        ASSERT_TRUE(WaitUntil([&] { return F().FileLoader && F().FileLoader->Served() >= 1; }, 8000));
        if (channel) {
            EXPECT_TRUE(F().sEdit1->isVisibleTo(F().sTabSheet6));
            EXPECT_EQ(F().sEdit1->text(), QStringLiteral("$alias{$modtype{{$freq}{ch.$chan}}}"));
        } else {
            EXPECT_EQ(F().sEdit25->text(), QStringLiteral("OstrelFM"));
        }
        EXPECT_EQ(F().sLabel2->text().left(9), c.russian ? QString::fromUtf8("Подключен") : QStringLiteral("Connected"))
            << "the status line is the session's again";
        CloseWindow();
        sim_.reset();
        ostrel::RussianUi = false;
    }
}

TEST_F(ConfigPagesTest, OffForChannelOneSwitchesItsMasterOff) {
    ASSERT_NO_FATAL_FAILURE(StartOnTuningPage());
    ASSERT_TRUE(F().sBitBtn1->isEnabled());
    ASSERT_NO_FATAL_FAILURE(PressChannel(1));
    ChooseMode(0);
    EXPECT_FALSE(F().sPanel20->isVisible() || F().sPanel28->isVisible() || F().sPanel29->isVisible());
    EXPECT_TRUE(ApplyEnabled());
    ASSERT_NO_FATAL_FAILURE(ApplyAndWaitUpload("~/ARC/1/CONFIG.INI"));
    EXPECT_EQ(F().sBitBtn1->text(), QStringLiteral("Off"));
    EXPECT_FALSE(F().sBitBtn1->isEnabled());
    EXPECT_EQ(F().sBitBtn29->text(), QStringLiteral("Off"));
    EXPECT_EQ(F().DeviceState.ChannelStates[0], ostrel::kChannelStateOff);
    EXPECT_TRUE(ReadTree("ARC/1/CONFIG.INI").contains("[channel]\r\nmode=disabled\r\n"));

    // A new name on channel 2 goes onto its buttons at once; the master's
    // enabled state is the device's to set.
    ASSERT_NO_FATAL_FAILURE(PressChannel(2));
    ChooseMode(2);
    EXPECT_TRUE(F().sPanel28->isVisible());
    F().sEdit1->setText(QStringLiteral("Scan $chan"));
    F().sBitBtn2->setEnabled(false);
    ASSERT_NO_FATAL_FAILURE(ApplyAndWaitUpload("~/ARC/2/CONFIG.INI"));
    EXPECT_EQ(F().sBitBtn2->text(), QStringLiteral("Scan 2"));
    EXPECT_EQ(F().sBitBtn30->text(), QStringLiteral("Scan 2"));
    EXPECT_FALSE(F().sBitBtn2->isEnabled());
    EXPECT_TRUE(F().sBitBtn19->isEnabled());
    EXPECT_TRUE(F().sBitBtn22->isEnabled());
    const QByteArray stored = ReadTree("ARC/2/CONFIG.INI");
    EXPECT_TRUE(stored.contains("mode=scanner\r\nname=Scan $chan\r\n"));
}

// A mode word of the device's own shows as it is, goes back as it was on an
// unrelated Apply, and leaves the channel's buttons to the device.
TEST_F(ConfigPagesTest, ModeWordOfTheDevicesOwnIsShownAndKept) {
    ASSERT_NO_FATAL_FAILURE(StartOnTuningPage());
    WriteFile(TreeFile("ARC/2/CONFIG.INI"), "[channel]\r\nmode=Recorder\r\nname=Two\r\n");
    ASSERT_NO_FATAL_FAILURE(PressChannel(2));
    EXPECT_EQ(F().sComboBox2->currentText(), QStringLiteral("\"Recorder\""));
    EXPECT_FALSE(F().sPanel20->isVisible() || F().sPanel28->isVisible() || F().sPanel29->isVisible());
    const int state = F().DeviceState.ChannelStates[1];
    const QString caption = F().sBitBtn2->text();
    const bool enabled = F().sBitBtn19->isEnabled();
    F().DeviceState.ChannelStates[1] = ostrel::kChannelStateOff;  // as a device that runs no such mode reports it
    F().sCheckBox10->click();
    ASSERT_NO_FATAL_FAILURE(ApplyAndWaitUpload("~/ARC/2/CONFIG.INI"));
    EXPECT_TRUE(ReadTree("ARC/2/CONFIG.INI").contains("[channel]\r\nmode=Recorder\r\nname=Two\r\n"));
    EXPECT_EQ(F().DeviceState.ChannelStates[1], ostrel::kChannelStateOff);
    EXPECT_EQ(F().sBitBtn2->text(), caption);
    EXPECT_EQ(F().sBitBtn19->isEnabled(), enabled);
    F().DeviceState.ChannelStates[1] = state;
}

// While another channel's file is on its way, nothing of the previous
// channel stays in reach: the four channel sub-pages say "Select channel"
// (in the language of the moment) as while nothing is loaded.
TEST_F(ConfigPagesTest, PreviousChannelsEditorsHideWhileTheNextChannelLoads) {
    ASSERT_NO_FATAL_FAILURE(StartOnTuningPage());
    struct Hint {
        QLabel* label;
        QWidget* sheet;
        QWidget* editor;
    };
    const Hint hints[] = {{F().sLabel71, F().sTabSheet6, F().sEdit1},
                          {F().sLabel65, F().sTabSheet7, F().sEdit2},
                          {F().sLabel66, F().sTabSheet8, F().sEdit3},
                          {F().sLabel67, F().sTabSheet9, F().sEdit14}};
    const struct {
        int loaded, next;
        bool russian;
    } steps[] = {{1, 2, false}, {3, 1, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.next);
        ostrel::RussianUi = step.russian;
        ASSERT_TRUE(sim_->Control("fault ignore-get off"));
        ASSERT_NO_FATAL_FAILURE(PressChannel(step.loaded));
        for (const Hint& h : hints) ASSERT_TRUE(h.editor->isVisibleTo(h.sheet));
        ASSERT_TRUE(F().sComboBox2->isVisibleTo(F().sTabSheet6));

        const QString next = QStringLiteral("~/ARC/%1/CONFIG.INI").arg(step.next);
        ASSERT_TRUE(sim_->Control(QStringLiteral("fault ignore-get %1").arg(next)));
        F().TuningButton(step.next - 1)->click();
        ASSERT_EQ(F().SelectedChannel, step.next);
        ASSERT_TRUE(WaitRequests(kGetFile, next, 1));
        ASSERT_NE(F().FileLoader, nullptr);
        EXPECT_EQ(F().FileLoader->Served(), 0) << "still on its way";
        for (const Hint& h : hints) {
            EXPECT_FALSE(h.editor->isVisibleTo(h.sheet)) << h.editor->objectName().toStdString();
            EXPECT_TRUE(h.label->isVisibleTo(h.sheet)) << h.label->objectName().toStdString();
            EXPECT_EQ(h.label->text(), step.russian ? QString::fromUtf8("Выберите канал") : QStringLiteral("Select channel"));
        }
        EXPECT_FALSE(F().sComboBox2->isVisibleTo(F().sTabSheet6));
        EXPECT_FALSE(F().sPanel20->isVisibleTo(F().sTabSheet6) || F().sPanel28->isVisibleTo(F().sTabSheet6) ||
                     F().sPanel29->isVisibleTo(F().sTabSheet6));
        EXPECT_FALSE(ApplyEnabled());
    }
    ostrel::RussianUi = false;
}

// The channel button's caption is built from the name as it was written:
// a pasted line break goes neither into the file nor onto the button.
TEST_F(ConfigPagesTest, ChannelButtonCaptionIsTheNameAsWritten) {
    ASSERT_NO_FATAL_FAILURE(StartOnTuningPage());
    ASSERT_NO_FATAL_FAILURE(PressChannel(2));
    F().sEdit1->setText(QStringLiteral("Scan\r\n$chan\n"));
    ASSERT_TRUE(ApplyEnabled());
    ASSERT_NO_FATAL_FAILURE(ApplyAndWaitUpload("~/ARC/2/CONFIG.INI"));
    EXPECT_TRUE(ReadTree("ARC/2/CONFIG.INI").contains("\r\nname=Scan $chan\r\n")) << "the break is a blank";
    EXPECT_EQ(F().sBitBtn2->text(), QStringLiteral("Scan 2"));
    EXPECT_EQ(F().sBitBtn30->text(), QStringLiteral("Scan 2"));

    // Only a line break added to the loaded name: the name written is the
    // same, so the caption stays.
    const QString caption = F().sBitBtn2->text();
    F().sBitBtn37Click();
    ASSERT_TRUE(WaitUntil([&] { return F().FileLoader && F().FileLoader->Served() >= 1; }, 8000));
    F().sEdit1->setText(F().sEdit1->text() + QStringLiteral("\r\n"));
    ASSERT_NO_FATAL_FAILURE(ApplyAndWaitUpload("~/ARC/2/CONFIG.INI"));
    EXPECT_EQ(F().sBitBtn2->text(), caption);
}

TEST_F(ConfigPagesTest, DhcpThenManualRestoresTheAddressEdits) {
    ASSERT_NO_FATAL_FAILURE(StartOnTuningPage());
    ASSERT_NO_FATAL_FAILURE(ShowSubPage(4));
    const QString ip = F().sEdit26->text(), mask = F().sEdit27->text(), gw = F().sEdit28->text();
    ASSERT_FALSE(ip.isEmpty());
    F().sEdit30->setText(QStringLiteral("1.1.1.1"));
    F().sRadioButton1->click();
    for (QLineEdit* e : {F().sEdit26, F().sEdit27, F().sEdit28}) {
        EXPECT_TRUE(e->text().isEmpty());
        EXPECT_FALSE(e->isEnabled());
    }
    EXPECT_TRUE(F().sEdit30->isEnabled());
    F().sEdit30->setText(QStringLiteral("8.8.8.8"));
    F().sRadioButton2->click();
    EXPECT_EQ(F().sEdit26->text(), ip);
    EXPECT_EQ(F().sEdit27->text(), mask);
    EXPECT_EQ(F().sEdit28->text(), gw);
    EXPECT_TRUE(F().sEdit26->isEnabled());
    EXPECT_EQ(F().sEdit30->text(), QStringLiteral("1.1.1.1")) << "DNS as it stood when DHCP was chosen";

    // DHCP applied: the three addresses go empty, the DNS servers stay.
    F().sRadioButton1->click();
    AnswerYesToTheWarning();
    ASSERT_NO_FATAL_FAILURE(ApplyAndWaitUpload("~/SYS/NET.INI"));
    const QByteArray stored = ReadTree("SYS/NET.INI");
    EXPECT_TRUE(stored.contains("ip=\r\nsn=\r\ngw=\r\ndns1=1.1.1.1\r\n")) << stored.toStdString();

    // Loaded again while DHCP is chosen: the file's values, out of reach.
    F().sBitBtn37Click();
    ASSERT_TRUE(WaitUntil([&] { return F().FileLoader && F().FileLoader->Served() >= 1; }, 8000));
    EXPECT_FALSE(F().sEdit26->isEnabled());
    F().sRadioButton2->click();
    EXPECT_TRUE(F().sEdit26->text().isEmpty()) << "the reload emptied the saved copies";
}

TEST_F(ConfigPagesTest, AliasApplyUploadsAndTheSubPageShowsTheEditedText) {
    ASSERT_NO_FATAL_FAILURE(StartOnTuningPage());
    ASSERT_NO_FATAL_FAILURE(ShowSubPage(6));
    EXPECT_EQ(F().StatusPoller, nullptr);
    EXPECT_TRUE(F().sRichEdit1->toPlainText().startsWith(QStringLiteral("[freq]\n92.70=Name\n")));
    EXPECT_FALSE(ApplyEnabled());
    const QString edited = F().sRichEdit1->toPlainText() + QString::fromUtf8("\nch.9=Спутник");
    F().sRichEdit1->setPlainText(edited);
    ASSERT_TRUE(ApplyEnabled());
    ASSERT_NO_FATAL_FAILURE(ApplyAndWaitUpload("~/SYS/ALIAS.INI"));
    EXPECT_FALSE(ApplyEnabled());
    QByteArray expected;
    for (const QString& l : edited.split('\n')) expected += l.toUtf8() + "\r\n";
    EXPECT_EQ(ReadTree("SYS/ALIAS.INI"), expected);

    ASSERT_NO_FATAL_FAILURE(ShowSubPage(0));
    ASSERT_NO_FATAL_FAILURE(ShowSubPage(6));
    EXPECT_EQ(F().sRichEdit1->toPlainText(), edited);

    // Twice in a row: two uploads.
    F().sRichEdit1->appendPlainText(QStringLiteral("ch.10=x"));
    ASSERT_NO_FATAL_FAILURE(ApplyAndWaitUpload("~/SYS/ALIAS.INI"));
    EXPECT_TRUE(ReadTree("SYS/ALIAS.INI").endsWith("ch.10=x\r\n"));

    // The device sends the new text with its next poll; the captions' lookups use it then.
    ASSERT_NO_FATAL_FAILURE(ShowSubPage(4));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return F().DeviceState.AliasIniFile &&
                   F().DeviceState.AliasIniFile->GetString("common", "ch.10", "", 64) == QStringLiteral("x");
        },
        8000));
}

// Line breaks typed or pasted into an editor never make keys of their own.
TEST_F(ConfigPagesTest, LineBreaksInAnEditorNeverBecomeKeys) {
    ASSERT_NO_FATAL_FAILURE(StartOnTuningPage());
    ASSERT_NO_FATAL_FAILURE(PressChannel(2));
    const QString evil = QStringLiteral("a\r\n[evil]\nmode=x");
    F().sEdit1->setText(evil);
    F().sEdit44->setText(QStringLiteral("5\r\nrogue=1"));
    F().sEdit19->setText(QString::fromUtf8("pw\0[evil2]", 10));
    F().sRichEdit2->setPlainText(QStringLiteral("88.0-90.0\r\n\n92.0-94.0"));
    F().sRichEdit3->setPlainText(QStringLiteral("07:00,08:00\r\n\n[evil3]"));
    ASSERT_TRUE(ApplyEnabled());
    ASSERT_NO_FATAL_FAILURE(ApplyAndWaitUpload("~/ARC/2/CONFIG.INI"));
    const QByteArray stored = ReadTree("ARC/2/CONFIG.INI");
    for (const char* bad : {"\n[evil]", "\nmode=x", "\nrogue=1", "\n[evil2]", "\n[evil3]"})
        EXPECT_FALSE(stored.contains(bad)) << bad;
    EXPECT_FALSE(stored.contains('\0'));
    const IniView file(stored);
    EXPECT_EQ(file.GetString("channel", "name", "", 255), QStringLiteral("a [evil] mode=x"));
    EXPECT_EQ(file.GetString("recorder", "rec_file", "", 255), QStringLiteral("5 rogue=1"));
    EXPECT_EQ(file.GetString("scanner", "freq", "", 511), QStringLiteral("88.0-90.0,92.0-94.0"));
    EXPECT_TRUE(stored.contains("0=07:00,08:00\r\n1=[evil3]\r\n2=\r\n"));
    EXPECT_EQ(stored.count("\r\n") , stored.count("\n"));
}

// Every checked field is named by a label the window has, so a refusal
// names it as the operator reads it.
TEST_F(ConfigPagesTest, EveryCheckedFieldHasItsLabel) {
    ASSERT_NO_FATAL_FAILURE(StartOnTuningPage());
    for (const auto* checks : {&ostrel::config::ChannelValueChecks(), &ostrel::config::NetworkValueChecks()})
        for (const ostrel::config::ValueCheck& c : *checks) {
            EXPECT_NE(F().findChild<QWidget*>(QLatin1String(c.Control)), nullptr) << c.Control;
            const QWidget* label = F().findChild<QWidget*>(QLatin1String(c.Label));
            ASSERT_NE(label, nullptr) << c.Label;
            EXPECT_FALSE(label->property("text").toString().isEmpty()) << c.Label;
        }
}

// A value the device reads as a number that is none is refused at Apply:
// the box names the field, where it stands and why; nothing is sent, the
// network warning does not even ask, and Apply and Cancel stay. Corrected,
// the same Apply goes through.
TEST_F(ConfigPagesTest, BadValuesAreRefusedAtApplyAndNothingIsSent) {
    ASSERT_NO_FATAL_FAILURE(StartOnTuningPage());
    ASSERT_NO_FATAL_FAILURE(PressChannel(2));
    struct Case {
        int subPage;
        const char* control;
        const char* bad;
        const char* good;
        bool russian;
        const char* line;  // the problem's line of the box
        const char* remote;
        const char* section;
        const char* key;
    };
    const Case cases[] = {
        {0, "sEdit42", "abc", "101.70", false,
         "Tuner frequency (Channel, recorder): \"abc\" is not a frequency in MHz such as 87.50.",
         "~/ARC/2/CONFIG.INI", "tuner", "freq"},
        // A field of another sub-page of the same file.
        {3, "sEdit62", "5 min", "5", true, "Пауза (мин) (Канальные, сканер): «5 min» — не целое число.",
         "~/ARC/2/CONFIG.INI", "scanner", "delay_time"},
        {0, "sRichEdit2", "88.0-90.0\n[evil]", "88.0-90.0\n92.0-94.0", false,
         "Tuner frequency (Channel, scanner): \"[evil]\" is not a frequency range in MHz such as 92.00-108.00.",
         "~/ARC/2/CONFIG.INI", "scanner", "freq"},
        {4, "sEdit31", "http", "8080", false,
         "HTTP server port (Network): \"http\" is not a port number from 1 to 65535.", "~/SYS/NET.INI", "http",
         "std_port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // As the operator switches: the labels that name the fields too.
        c.russian ? F().RussianClick() : F().English1Click();
        if (F().sPageControl2->currentIndex() != c.subPage) {
            ASSERT_NO_FATAL_FAILURE(ShowSubPage(c.subPage));
        }
        auto* edit = F().findChild<QLineEdit*>(c.control);
        auto* lines = F().findChild<QPlainTextEdit*>(c.control);
        ASSERT_TRUE(edit || lines);
        const auto type = [&](const char* text) {
            if (edit)
                edit->setText(QString::fromUtf8(text));
            else
                lines->setPlainText(QString::fromUtf8(text));
        };
        type(c.bad);
        ASSERT_TRUE(ApplyEnabled());
        const int puts = sim_->RequestCount(kPutFile, c.remote);
        boxes_.clear();
        // A warning box that must not come is answered No, and noted.
        bool asked = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                asked = true;
                box->button(QMessageBox::No)->click();
            }
        });
        watch.start(20);
        F().sBitBtn38->click();
        watch.stop();
        EXPECT_FALSE(asked) << "refused before the warning";
        ASSERT_EQ(boxes_.size(), 1);
        EXPECT_EQ(boxes_[0].icon, ostrel::BoxIcon::Warning);
        EXPECT_EQ(boxes_[0].text,
                  (c.russian ? QString::fromUtf8("На устройство ничего не отправлено. Исправьте значения и снова "
                                                 "нажмите «Применить»:\n\n• ")
                             : QString::fromUtf8("Nothing was sent to the device. Correct these values, then press "
                                                 "Apply again:\n\n• ")) +
                      QString::fromUtf8(c.line))
            << boxes_[0].text.toStdString();
        EXPECT_TRUE(ApplyEnabled());
        EXPECT_TRUE(CancelEnabled());
        Settle();
        EXPECT_EQ(sim_->RequestCount(kPutFile, c.remote), puts);

        type(c.good);
        if (c.subPage == 4)
            AnswerYesToTheWarning();
        ASSERT_NO_FATAL_FAILURE(ApplyAndWaitUpload(c.remote));
        EXPECT_FALSE(ApplyEnabled());
        EXPECT_EQ(IniView(ReadTree(QString(c.remote).mid(2))).GetString(c.section, c.key, "", 255),
                  QString::fromUtf8(c.good).replace(u'\n', u','));
    }
    ostrel::RussianUi = false;
}

// The device takes the applied file and never answers: the box says it was
// sent and not confirmed, and Apply and Cancel come back with the edit still
// on the page, on every sub-page that applies a file. A changed alias text
// that was not confirmed is not shown as the device's the next time.
TEST_F(ConfigPagesTest, UnconfirmedApplyLeavesApplyAvailable) {
    ASSERT_NO_FATAL_FAILURE(StartOnTuningPage());
    ostrel::TNetFileLoader::Timing.IdleTimeoutMs = 1500;
    struct Case {
        int subPage;
        bool russian;
        const char* remote;
        const char* text;
    };
    const Case cases[] = {
        {1, false, "~/ARC/2/CONFIG.INI",
         "The file ~/ARC/2/CONFIG.INI was sent to the device, but the device did not confirm that it took it."},
        {4, true, "~/SYS/NET.INI",
         "Файл ~/SYS/NET.INI отправлен на устройство, но устройство не подтвердило его получение."},
        {6, false, "~/SYS/ALIAS.INI",
         "The file ~/SYS/ALIAS.INI was sent to the device, but the device did not confirm that it took it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remote);
        ostrel::RussianUi = c.russian;
        if (c.subPage < 4 && F().SelectedChannel != 2) {
            ASSERT_NO_FATAL_FAILURE(PressChannel(2));
        }
        ASSERT_NO_FATAL_FAILURE(ShowSubPage(c.subPage));
        const QString aliasBefore = F().sRichEdit1->toPlainText();
        QWidget* edited = nullptr;
        QString value;
        switch (c.subPage) {
            case 1:
                F().sEdit2->setText(value = QStringLiteral("2.75"));
                edited = F().sEdit2;
                break;
            case 4:
                F().sEdit25->setText(value = QStringLiteral("Studio-2"));
                edited = F().sEdit25;
                break;
            default:
                F().sRichEdit1->setPlainText(value = aliasBefore + QStringLiteral("\nch.9=x"));
                edited = F().sRichEdit1;
                break;
        }
        ASSERT_TRUE(ApplyEnabled());
        ASSERT_TRUE(sim_->Control("fault stall on"));
        boxes_.clear();
        if (c.subPage == 4)
            AnswerYesToTheWarning();
        F().sBitBtn38->click();
        EXPECT_FALSE(ApplyEnabled()) << "on its way";
        ASSERT_TRUE(WaitUntil([&] { return !boxes_.isEmpty(); }, 15000));
        ASSERT_EQ(boxes_.size(), 1);
        EXPECT_EQ(boxes_[0].icon, ostrel::BoxIcon::Error);
        EXPECT_EQ(boxes_[0].text, QString::fromUtf8(c.text));
        EXPECT_TRUE(ApplyEnabled());
        EXPECT_TRUE(CancelEnabled());
        const QString shown = qobject_cast<QLineEdit*>(edited) ? qobject_cast<QLineEdit*>(edited)->text()
                                                               : F().sRichEdit1->toPlainText();
        EXPECT_EQ(shown, value) << "the edit stays";

        if (c.subPage == 6) {
            // Shown again, the alias sub-page has the text from before.
            ASSERT_NO_FATAL_FAILURE(ShowSubPage(7));
            ASSERT_NO_FATAL_FAILURE(ShowSubPage(6));
            EXPECT_EQ(F().sRichEdit1->toPlainText(), aliasBefore);
            EXPECT_FALSE(ApplyEnabled());
            ASSERT_TRUE(sim_->Control("fault stall off"));
            continue;
        }
        // The device answers again: Apply sends the edit once more.
        ASSERT_TRUE(sim_->Control("fault stall off"));
        boxes_.clear();
        if (c.subPage == 4)
            AnswerYesToTheWarning();
        ASSERT_NO_FATAL_FAILURE(ApplyAndWaitUpload(c.remote));
        EXPECT_FALSE(ApplyEnabled());
        ASSERT_TRUE(WaitUntil([&] { return F().FileLoader && !F().FileLoader->Busy(); }, 8000));
        Settle();
        EXPECT_TRUE(boxes_.isEmpty()) << boxes_.value(0).text.toStdString();
        EXPECT_FALSE(ApplyEnabled());
    }
    ostrel::RussianUi = false;
}

// A line break the device's own value holds stays where it is on an
// unrelated Apply (never a stray line of its own); one pasted into a
// one-line editor is a blank between the words.
TEST_F(ConfigPagesTest, LineBreaksTheDeviceHoldsStayAndPastedOnesAreBlanks) {
    ASSERT_NO_FATAL_FAILURE(StartOnTuningPage());
    WriteFile(TreeFile("ARC/2/CONFIG.INI"), "[channel]\r\nmode=recorder\r\nname=Line\rBreak\r\n");
    ASSERT_NO_FATAL_FAILURE(PressChannel(2));
    EXPECT_EQ(F().sEdit1->text(), QStringLiteral("Line Break"));
    F().sCheckBox10->click();
    ASSERT_NO_FATAL_FAILURE(ApplyAndWaitUpload("~/ARC/2/CONFIG.INI"));
    QByteArray stored = ReadTree("ARC/2/CONFIG.INI");
    EXPECT_TRUE(stored.contains("\r\nname=Line\rBreak\r\n")) << stored.toStdString();

    F().sEdit1->selectAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("Multi\nLine\r\nName"));
    F().sEdit1->paste();
    ASSERT_TRUE(ApplyEnabled());
    ASSERT_NO_FATAL_FAILURE(ApplyAndWaitUpload("~/ARC/2/CONFIG.INI"));
    stored = ReadTree("ARC/2/CONFIG.INI");
    EXPECT_TRUE(stored.contains("\r\nname=Multi Line Name\r\n")) << stored.toStdString();
    EXPECT_EQ(F().sBitBtn2->text(), QStringLiteral("Multi Line Name"));

    // An alias value with a CR: one line in the editor, and an Apply of
    // another line sends it back as it came.
    const QByteArray aliases = "[freq]\r\n106.40=\xD0\xA0\xD0\xB0\xD0\xB4\xD0\xB8\xD0\xBE\r\xD0\xAE\xD0\xB3\r\n";
    WriteFile(TreeFile("SYS/ALIAS.INI"), aliases);
    ASSERT_NO_FATAL_FAILURE(ShowSubPage(4));  // the status poller brings the device's text
    ASSERT_TRUE(WaitUntil(
        [&] {
            return F().DeviceState.AliasStream &&
                   QByteArray::fromStdString(*F().DeviceState.AliasStream).contains("\r\xD0\xAE\xD0\xB3");
        },
        8000));
    ASSERT_NO_FATAL_FAILURE(ShowSubPage(6));
    EXPECT_EQ(F().sRichEdit1->toPlainText(), QString::fromUtf8("[freq]\n106.40=Радио Юг"));
    F().sRichEdit1->appendPlainText(QStringLiteral("92.70=Name"));
    ASSERT_NO_FATAL_FAILURE(ApplyAndWaitUpload("~/SYS/ALIAS.INI"));
    EXPECT_EQ(ReadTree("SYS/ALIAS.INI"), aliases + "92.70=Name\r\n");
}

// The date/time sub-page shows a zone outside the list and minutes between
// two hours as the device holds them, and "Update now" sends them so until
// the operator changes them. A zone longer than the request carries (seven
// characters and a NUL), such as GMT+5:30, is refused in words, never sent
// empty nor cut into another zone.
TEST_F(ConfigPagesTest, DateTimeShowsAndSendsTheDevicesZoneAndPeriod) {
    ASSERT_NO_FATAL_FAILURE(StartOnTuningPage());
    WriteFile(TreeFile("SYS/NET.INI"), "[timeserver]\r\ntmr=90\r\ntmz=GMT+13\r\ntms=ntp:pool.ntp.org\r\n");
    ASSERT_NO_FATAL_FAILURE(ShowSubPage(5));
    EXPECT_EQ(F().sComboBox12->currentText(), QStringLiteral("GMT+13"));
    EXPECT_EQ(F().sSpinEdit10->text(), QStringLiteral("1:30"));
    ASSERT_TRUE(F().sButton7->isEnabled());

    QJsonObject e = UpdateClockNow();
    EXPECT_EQ(e.value("tz").toString(), QStringLiteral("GMT+13"));
    EXPECT_EQ(e.value("period").toInt(), 90);
    EXPECT_EQ(e.value("server").toString(), QStringLiteral("ntp:pool.ntp.org"));
    EXPECT_EQ(e.value("source").toInt(), 1);

    F().sSpinEdit10->stepUp();
    EXPECT_EQ(F().sSpinEdit10->text(), QStringLiteral("2"));
    e = UpdateClockNow();
    EXPECT_EQ(e.value("period").toInt(), 120);
    EXPECT_EQ(e.value("tz").toString(), QStringLiteral("GMT+13"));

    F().sComboBox12->setCurrentText(QStringLiteral("GMT+3"));
    EXPECT_EQ(UpdateClockNow().value("tz").toString(), QStringLiteral("GMT+3"));
    ASSERT_NO_FATAL_FAILURE(ApplyAndWaitUpload("~/SYS/NET.INI"));
    const QByteArray stored = ReadTree("SYS/NET.INI");
    EXPECT_TRUE(stored.contains("tmr=120\r\ntmz=GMT+3\r\n")) << stored.toStdString();
    EXPECT_EQ(ostrel::config::test::KeysAdded("[timeserver]\r\ntmr=90\r\ntmz=GMT+13\r\ntms=x\r\n", stored), "");

    for (const bool russian : {false, true}) {
        SCOPED_TRACE(russian);
        ostrel::RussianUi = russian;
        WriteFile(TreeFile("SYS/NET.INI"), "[timeserver]\r\ntmz=GMT+5:30\r\n");
        F().sBitBtn37Click();
        ASSERT_TRUE(WaitUntil([&] { return F().FileLoader && F().FileLoader->Served() >= 1; }, 8000));
        EXPECT_EQ(F().sComboBox12->currentText(), QStringLiteral("GMT+5:30"));
        const qsizetype before = Events("settime").size();
        boxes_.clear();
        F().sButton7->click();
        ASSERT_EQ(boxes_.size(), 1);
        EXPECT_EQ(boxes_[0].icon, ostrel::BoxIcon::Error);
        EXPECT_TRUE(boxes_[0].text.contains(QStringLiteral("GMT+5:30")));
        EXPECT_TRUE(boxes_[0].text.contains(russian ? QString::fromUtf8("ничего не отправлено")
                                                    : QStringLiteral("nothing was sent")))
            << boxes_[0].text.toStdString();
        Settle();
        EXPECT_EQ(Events("settime").size(), before);
    }
    ostrel::RussianUi = false;
}

// A temporary file that cannot be made is reported, and nothing is sent.
TEST_F(ConfigPagesTest, ApplyThatCannotWriteItsFileReportsAndSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(StartOnTuningPage());
    ASSERT_NO_FATAL_FAILURE(PressChannel(2));
    F().ConfigState().TempDir = dir_->filePath(QStringLiteral("no-such-folder"));
    struct Case {
        int subPage;
        bool russian;
        const char* remote;
    };
    for (const Case c : {Case{0, false, "~/ARC/2/CONFIG.INI"}, Case{2, true, "~/ARC/2/CONFIG.INI"},
                         Case{6, false, "~/SYS/ALIAS.INI"}}) {
        SCOPED_TRACE(c.subPage);
        ostrel::RussianUi = c.russian;
        ASSERT_NO_FATAL_FAILURE(ShowSubPage(c.subPage));
        const QString before = F().sBitBtn2->text();
        if (c.subPage == 6)
            F().sRichEdit1->appendPlainText(QStringLiteral("x=1"));
        else
            F().sEdit1->setText(QStringLiteral("never sent"));
        if (c.subPage == 0) ChooseMode(0);
        boxes_.clear();
        ASSERT_TRUE(ApplyEnabled());
        F().sBitBtn38->click();
        ASSERT_EQ(boxes_.size(), 1);
        EXPECT_EQ(boxes_[0].icon, ostrel::BoxIcon::Error);
        EXPECT_TRUE(boxes_[0].text.contains(c.russian ? QString::fromUtf8("Не удалось записать настройки")
                                                      : QStringLiteral("could not be written")))
            << boxes_[0].text.toStdString();
        EXPECT_TRUE(ApplyEnabled()) << "the edit is still to be applied";
        EXPECT_EQ(F().sBitBtn2->text(), before) << "the buttons follow only what was sent";
        Settle();
        EXPECT_EQ(sim_->RequestCount(kPutFile, c.remote), 0);
    }
}

// Apply, then at once another sub-page, another channel, another page or
// Disconnect: the applied file still reaches the device, and nothing is
// said since nothing failed.
TEST_F(ConfigPagesTest, LeavingRightAfterApplyStillSendsTheFile) {
    ASSERT_NO_FATAL_FAILURE(StartOnTuningPage());
    WriteFile(TreeFile("ARC/2/CONFIG.INI"), kChannelTwo);
    struct Case {
        const char* what;
        std::function<void()> leave;
    };
    const std::vector<Case> cases = {
        {"another sub-page", [&] { F().sPageControl2->setCurrentIndex(2); }},
        {"the same file on another sub-page", [&] { F().sPageControl2->setCurrentIndex(3); }},
        {"another channel", [&] { F().TuningButton(2)->click(); }},
        {"another page", [&] { F().sPageControl1->setCurrentIndex(TOstrelForm::SoundPage); }},
        {"Disconnect", [&] { F().sButton1Click(); }},
    };
    int n = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString gain = QStringLiteral("2.%1").arg(++n);
        ASSERT_NO_FATAL_FAILURE(EditChannelTwoGain(gain));
        const int puts = sim_->RequestCount(kPutFile, "~/ARC/2/CONFIG.INI");
        boxes_.clear();
        F().sBitBtn38->click();
        c.leave();
        ASSERT_TRUE(WaitUntil([&] { return DeviceGain("ARC/2/CONFIG.INI") == gain; }, 8000))
            << "the device still has gain " << DeviceGain("ARC/2/CONFIG.INI").toStdString();
        Settle();
        EXPECT_EQ(sim_->RequestCount(kPutFile, "~/ARC/2/CONFIG.INI"), puts + 1);
        EXPECT_TRUE(boxes_.isEmpty()) << boxes_.value(0).text.toStdString();
        // A page that shows the file again shows the applied one.
        if (F().FileLoader && F().SelectedChannel == 2) {
            ASSERT_TRUE(WaitUntil([&] { return F().FileLoader->Served() >= 1; }, 8000));
            EXPECT_EQ(F().sEdit2->text(), gain);
        }
    }
}

// The device hangs with an applied file on its way, then dies. When it
// comes back the file is sent again; when it stays away, the "could not be
// sent" box says so within seconds, not after the loader's idle time.
TEST_F(ConfigPagesTest, ApplyWhoseDeviceHangsAndDiesIsSentAgainOrReported) {
    ostrel::TNetFileLoader::Timing.IdleTimeoutMs = 30000;
    ostrel::TNetFileLoader::Timing.LinkLostMs = 4000;
    ostrel::TUploadFinisher::Timing.ConnectWaitMs = 2000;
    ASSERT_NO_FATAL_FAILURE(StartOnTuningPage());
    struct Case {
        const char* what;
        bool comesBack;
        bool russian;
    };
    int n = 30;
    for (const Case c : {Case{"the device comes back", true, false}, Case{"the device stays away", false, false},
                         Case{"the device stays away, in Russian", false, true}}) {
        SCOPED_TRACE(c.what);
        if (!sim_->Running()) {
            ASSERT_TRUE(sim_->Restart()) << sim_->ErrorOutput().toStdString();
        }
        const QString gain = QStringLiteral("3.%1").arg(++n);
        ASSERT_NO_FATAL_FAILURE(EditChannelTwoGain(gain));
        ostrel::RussianUi = c.russian;
        boxes_.clear();
        sim_->Freeze();
        F().sBitBtn38->click();
        PumpFor(300);  // into the frozen device's socket
        sim_->Kill();
        QElapsedTimer t;
        t.start();
        if (c.comesBack) {
            ASSERT_TRUE(sim_->Restart()) << sim_->ErrorOutput().toStdString();
            ASSERT_TRUE(WaitUntil([&] { return DeviceGain("ARC/2/CONFIG.INI") == gain; }, 15000));
            Settle();
            EXPECT_TRUE(boxes_.isEmpty()) << boxes_.value(0).text.toStdString();
        } else {
            ASSERT_TRUE(WaitUntil([&] { return !boxes_.isEmpty(); }, 25000));
            // Well before the 30 s a silent device is given.
            EXPECT_LT(t.elapsed(), 20000);
            ASSERT_EQ(boxes_.size(), 1);
            EXPECT_EQ(boxes_[0].icon, ostrel::BoxIcon::Error);
            EXPECT_EQ(boxes_[0].text,
                      c.russian ? QString::fromUtf8("Не удалось отправить файл ~/ARC/2/CONFIG.INI на устройство: "
                                                    "соединение потеряно.")
                                : QStringLiteral("The file ~/ARC/2/CONFIG.INI could not be sent to the device: "
                                                 "the connection was lost."));
            EXPECT_NE(DeviceGain("ARC/2/CONFIG.INI"), gain);
        }
        ostrel::RussianUi = false;
    }
}

}  // namespace
