// The main window without a device: controls and their names, languages,
// first show and close, page switching, the About box.
#include "window_fixture.h"

#include "app/dialogs/about_box.h"
#include "app/window/app_globals.h"
#include "app/window/captions.h"
#include "app/state/device_state.h"
#include "app/window/form_audio.h"
#include "app/window/gui_notifier.h"
#include "app/state/settings.h"
#include "app/window/ui_texts.h"
#include "app/widgets/channel_button.h"
#include "app/widgets/shadow_label.h"
#include "platform/language.h"
#include "platform/profile.h"
#include "platform/temp_files.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include <map>
#include <set>

namespace {

// Converts the Russian half of a text twin from UTF-8, so captions can be compared with what the
// language switch should have written.
QString Ru(const ostrel::TextTwin& t) { return QString::fromUtf8(t.ru); }
QString En(const ostrel::TextTwin& t) { return QString::fromUtf8(t.en); }

// The rows of the controls table: container -> names.
std::vector<std::pair<QString, QStringList>> ControlsTable() {
    // Each kept line of the table becomes one row: its container name and the control names listed
    // for it. Lines that do not fit are skipped.
    std::vector<std::pair<QString, QStringList>> rows;
    QFile f(QStringLiteral(OSTREL_CONTROLS_TABLE));
    // An unreadable file gives no rows. The test then stops at its row-count check instead of
    // passing with nothing to compare.
    if (!f.open(QIODevice::ReadOnly)) return rows;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // A row such as "| sTabSheet3 | sLabel1 sLabel2 | x |" splits into an empty cell, the
        // container, the names and more. Fewer than four cells means fewer than three pipes, so
        // the line is no table row.
        const QStringList cells = line.split(QLatin1Char('|'));
        if (cells.size() < 4) continue;
        const QString container = cells.at(1).trimmed();
        // Header and separator rows fall out here: only containers starting with sTabSheet, or the
        // form itself, are kept.
        if (!container.startsWith(QLatin1String("sTabSheet")) && container != QLatin1String("OstrelForm")) continue;
        // SkipEmptyParts drops the empty pieces that runs of spaces would give, so no empty name
        // is looked up.
        rows.emplace_back(container, cells.at(2).split(QLatin1Char(' '), Qt::SkipEmptyParts));
    }
    return rows;
}

// The walk starts at the object itself, so an object counts as its own ancestor. It ends at the
// top, where parent() is null.
bool HasAncestor(const QObject* object, const QObject* ancestor) {
    for (const QObject* o = object; o; o = o->parent())
        if (o == ancestor) return true;
    return false;
}

// Checks every caption of the tables against the chosen language's twin.
void ExpectCaptions(TOstrelForm& form, bool russian) {
    using namespace ostrel::ui;
    // ASSERT_NE here leaves only this helper when a control is missing. The remaining tables are
    // then not checked in this call.
    for (const ControlText& t : MainWindowTexts()) {
        QObject* control = FindControl(&form, t.control);
        ASSERT_NE(control, nullptr) << t.control;
        // The caption must equal the half of the twin for the chosen language, whatever the
        // control held before.
        EXPECT_EQ(Caption(control), russian ? Ru(t.text) : En(t.text)) << t.control;
    }
    for (const ItemText& t : MainWindowItemTexts()) {
        auto* combo = qobject_cast<QComboBox*>(FindControl(&form, t.control));
        ASSERT_NE(combo, nullptr) << t.control;
        // Combo box items are checked by index, so an item added or moved ahead of this one shifts
        // what is compared.
        EXPECT_EQ(combo->itemText(t.item), russian ? Ru(t.text) : En(t.text)) << t.control << " item " << t.item;
    }
    // Copies hold no text of their own: the target must read exactly as its source, in either
    // language.
    for (const TextCopy& c : MainWindowCopies())
        EXPECT_EQ(Caption(FindControl(&form, c.target)), Caption(FindControl(&form, c.source)))
            << c.source << " -> " << c.target;
}

}  // namespace

TEST_F(WindowTest, EveryControlOfTheTablesExistsByName) {
    TOstrelForm& form = Open();
    // Every name the text tables use must resolve. Otherwise the caption checks below would meet a
    // null control.
    for (const char* name : ostrel::ui::ControlsNamedInTexts())
        EXPECT_NE(ostrel::ui::FindControl(&form, name), nullptr) << name;

    // And every control of the page table, inside its container, once.
    const auto rows = ControlsTable();
    // The table has more than 40 rows. The floor keeps an emptied or unreadable table from passing
    // vacuously.
    ASSERT_GT(rows.size(), 40u);
    std::set<QString> seen;
    for (const auto& [container, names] : rows) {
        QObject* box = ostrel::ui::FindControl(&form, container.toLatin1().constData());
        ASSERT_NE(box, nullptr) << container.toStdString();
        for (const QString& name : names) {
            // One set spans all containers, so a name listed under two containers is reported as
            // well.
            EXPECT_TRUE(seen.insert(name).second) << "listed twice: " << name.toStdString();
            const QList<QObject*> found = form.findChildren<QObject*>(name);
            // findChildren searches the whole subtree by object name. Exactly one hit means the
            // name is unique in the window.
            ASSERT_EQ(found.size(), 1) << name.toStdString();
            // The control must sit below its listed container at any depth, not only as a direct
            // child.
            EXPECT_TRUE(HasAncestor(found.first(), box)) << name.toStdString() << " not in " << container.toStdString();
        }
    }
}

TEST_F(WindowTest, LanguageSwitchRewritesEveryCaptionBothWays) {
    TOstrelForm& form = Open();
    // Before any switch the opened window shows the English captions.
    ExpectCaptions(form, false);

    // Spoil every caption first, so that a caption the switch skipped shows.
    for (const char* name : ostrel::ui::ControlsNamedInTexts())
        if (QObject* c = ostrel::ui::FindControl(&form, name); c && c != &form) ostrel::ui::SetCaption(c, "x");
    // The loop above skips the form itself and overwrites every other named caption with "x". Any
    // caption the Russian handler does not rewrite then fails below.
    form.Russian->trigger();
    EXPECT_TRUE(ostrel::RussianUi);
    EXPECT_TRUE(form.Russian->isChecked());
    EXPECT_FALSE(form.English1->isChecked());
    ExpectCaptions(form, true);
    EXPECT_EQ(form.sButton1->text(), QStringLiteral("Подключить"));
    EXPECT_EQ(form.sLabel29->text(), QStringLiteral("сервер:"));
    EXPECT_EQ(form.sLabel32->text(), QStringLiteral("сервер:"));
    // Both labels have Russian captions of their own. A shared or copied text would make them
    // equal.
    EXPECT_NE(form.sLabel62->text(), form.sLabel58->text());
    // The switch is stored at once as "RU". The default "EN" means a missing key would also fail
    // here.
    EXPECT_EQ(ostrel::profile::GetString(SettingsFile(), "control", "language", "EN", 4), QStringLiteral("RU"));

    for (const char* name : ostrel::ui::ControlsNamedInTexts())
        if (QObject* c = ostrel::ui::FindControl(&form, name); c && c != &form) ostrel::ui::SetCaption(c, "x");
    // The captions were spoilt again above, so the English switch must also rewrite every caption
    // itself.
    form.English1->trigger();
    EXPECT_FALSE(ostrel::RussianUi);
    ExpectCaptions(form, false);
    EXPECT_EQ(form.sButton1->text(), QStringLiteral("Connect"));
    EXPECT_EQ(form.sLabel62->text(), QStringLiteral("Archive record duration (min):"));
    EXPECT_EQ(form.sBitBtn40->text(), QStringLiteral("Apply"));
    EXPECT_EQ(ostrel::profile::GetString(SettingsFile(), "control", "language", "EN", 4), QStringLiteral("EN"));

    // Twice in a row gives the same captions as once.
    form.English1Click();
    // Calling the English handler while English is already active must leave the captions exactly
    // as they were.
    ExpectCaptions(form, false);
}

// Captions as the operator reads them, as laid out and after each switch:
// spelt right, and the Russian words for what the controls do.
TEST_F(WindowTest, CaptionsAreSpeltRight) {
    // Each case pairs a control with its expected English and Russian captions.
    struct Case {
        const char* control;
        const char* en;
        const char* ru;
    };
    const Case cases[] = {
        {"sTabSheet11", "Aliases", "Подстановки"},
        {"sLabel16", "Response time (sec):", "Время срабатывания (сек):"},
        {"sLabel17", "Recovery time (sec):", "Время восстановления (сек):"},
        {"sCheckBox18", "Explicit TLS", "Явный TLS"},
        {"sCheckBox58", "Station shutdown", "Выключение работающей радиостанции"},
    };
    // Built directly rather than through Open, so no language handler has run. This checks the
    // laid-out captions.
    TOstrelForm form;  // as laid out, before any language is applied
    for (const Case& c : cases)
        EXPECT_EQ(ostrel::ui::Caption(ostrel::ui::FindControl(&form, c.control)), QString::fromUtf8(c.en)) << c.control;
    TOstrelForm& shown = Open();
    for (bool russian : {true, false}) {
        // Russian is applied first, so the English pass checks captions restored by a switch, not
        // the initial ones.
        russian ? shown.RussianClick() : shown.English1Click();
        for (const Case& c : cases)
            EXPECT_EQ(ostrel::ui::Caption(ostrel::ui::FindControl(&shown, c.control)),
                      QString::fromUtf8(russian ? c.ru : c.en))
                << c.control;
    }
}

// The stored value is lower-case "ru", and the window still starts in Russian.
TEST_F(WindowTest, StoredRussianStartsInRussianWithTheConnectCaptionByState) {
    WriteSettings(QStringLiteral("[devlist]\ncount=0\n[control]\nlanguage=ru\n"));
    TOstrelForm& form = Open();
    EXPECT_TRUE(ostrel::RussianUi);
    EXPECT_TRUE(form.Russian->isChecked());
    ExpectCaptions(form, true);
    // The Connect button's caption depends on the session flag. Setting it and reapplying the
    // language gives the disconnect caption.
    form.SessionActive = true;
    form.ApplyLanguage();
    EXPECT_EQ(form.sButton1->text(), QStringLiteral("Отключить"));
    // The flag was set only to pick that caption and is put back.
    form.SessionActive = false;
}

// No settings are written first, so the first show meets a new file.
TEST_F(WindowTest, FirstShowOfANewFileWritesTheFirstRunValuesAndLoadsTheList) {
    TOstrelForm& form = Open();
    // The first show writes a device count of 2 to the file and loads those two rows into the
    // list.
    EXPECT_EQ(ostrel::profile::GetInt(SettingsFile(), "devlist", "count", 0), 2);
    ASSERT_EQ(form.sComboBox1->count(), 2);
    EXPECT_EQ(form.DeviceEntries.size(), 2u);
    EXPECT_TRUE(form.sButton1->isEnabled());
    // Selected: the stored entry when it names a row, else the first row.
    const QString stored = ostrel::profile::GetString(SettingsFile(), "devlist", "select", "", 64);
    const int storedRow = form.sComboBox1->findText(stored, Qt::MatchFixedString);
    // With no stored selection, or one matching no row, the first row is chosen. MatchFixedString
    // compares without regard to case.
    EXPECT_EQ(form.sComboBox1->currentIndex(), stored.isEmpty() || storedRow < 0 ? 0 : storedRow);

    // Idle: sound page, page control off, timers off, channel buttons
    // disabled and released.
    EXPECT_EQ(form.sPageControl1->currentIndex(), TOstrelForm::SoundPage);
    // Stays disabled until a device replies; see the later test that enables it by hand.
    EXPECT_FALSE(form.sPageControl1->isEnabled());
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_FALSE(form.Timer2->isActive());
    EXPECT_FALSE(form.ServiceMode);
    EXPECT_FALSE(form.SessionActive);
    // findChild searches the whole window, so these buttons may sit on any page.
    for (const char* name : {"sBitBtn1", "sBitBtn8", "sBitBtn13", "sBitBtn21", "sBitBtn36"}) {
        auto* b = form.findChild<ostrel::ChannelButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(b->Down()) << name;
    }
    // ChannelButtons is the form's own list of the main channel buttons. None may be usable before
    // a session.
    for (ostrel::ChannelButton* master : form.ChannelButtons) EXPECT_FALSE(master->isEnabled());
}

// Both entries carry a nonzero disabled value, 1 and 3, and neither reaches the list.
TEST_F(WindowTest, NoEnabledEntryLeavesConnectDisabledAndTheCommentEmpty) {
    WriteSettings(QStringLiteral("[devlist]\ncount=2\n[dev_1]\nname=A\nip=1.2.3.4\ndisabled=1\n"
                                 "[dev_2]\nname=B\nip=1.2.3.5\ndisabled=3\ncomment=hidden\n"));
    TOstrelForm& form = Open();
    EXPECT_EQ(form.sComboBox1->count(), 0);
    // An empty combo box reports index -1, which leaves nothing to connect to.
    EXPECT_EQ(form.sComboBox1->currentIndex(), -1);
    EXPECT_FALSE(form.sButton1->isEnabled());
    // The comment box stays empty, even though the hidden entry has a comment.
    EXPECT_TRUE(form.sMemo2->toPlainText().isEmpty());
}

TEST_F(WindowTest, CommentFollowsTheChosenRowWithoutWritingTheSelection) {
    WriteSettings(QStringLiteral("[devlist]\ncount=2\nselect=B (10.0.0.2)\n[dev_1]\nname=A\nip=10.0.0.1\ncomment=first\n"
                                 "[dev_2]\nname=B\nip=10.0.0.2\ncomment=second\n"));
    TOstrelForm& form = Open();
    ASSERT_EQ(form.sComboBox1->count(), 2);
    EXPECT_EQ(form.sComboBox1->currentIndex(), 1);
    EXPECT_EQ(form.sMemo2->toPlainText(), QStringLiteral("second"));
    form.sComboBox1->setCurrentIndex(0);
    // setCurrentIndex alone is not relied on here; the change handler is called directly, as the
    // user's choice would run it.
    form.sComboBox1Change();
    EXPECT_EQ(form.sMemo2->toPlainText(), QStringLiteral("first"));
    // Choosing another row changes the comment shown but leaves the stored selection untouched.
    EXPECT_EQ(ostrel::profile::GetString(SettingsFile(), "devlist", "select", "", 64), QStringLiteral("B (10.0.0.2)"));
}

// The stored Left and Top place the window when it is shown.
TEST_F(WindowTest, WindowPositionIsReadAtShowAndWrittenAtClose) {
    WriteSettings(QStringLiteral("[devlist]\ncount=0\n[form]\nLeft=123\nTop=77\n"));
    TOstrelForm& form = Open();
    EXPECT_EQ(form.x(), 123);
    EXPECT_EQ(form.y(), 77);
    form.move(210, 140);
    // Closing stores where the window is now, not where it was opened.
    CloseWindow();
    EXPECT_EQ(ostrel::profile::GetInt(SettingsFile(), "form", "Left", 0), 210);
    EXPECT_EQ(ostrel::profile::GetInt(SettingsFile(), "form", "Top", 0), 140);
}

TEST_F(WindowTest, StoredVolumeOutOfRangeStillRunsTheVolumeHandler) {
    // The bar starts at 0: a value above 31 lands there without a change of
    // position, so the first show must call the handler itself.
    WriteSettings(QStringLiteral("[devlist]\ncount=0\n[control]\nvolume=40\n"));
    // The stored 40 is clamped to the highest level, 31. The clamped value reaches playback and is
    // written back to the file.
    TOstrelForm& form = Open();
    EXPECT_EQ(form.sTrackBar4->value(), 0);
    EXPECT_EQ(form.Audio().Playback.Volume(), 31);
    EXPECT_EQ(ostrel::profile::GetInt(SettingsFile(), "control", "volume", -1), 31);
}

TEST_F(WindowTest, CloseDeletesOnlyThisRunsTemporaryFiles) {
    WriteSettings(QStringLiteral("[devlist]\ncount=0\n"));
    Open();
    // A file made with this run's prefix must land in the private temp directory.
    const QString mine = ostrel::MakeTempFile(ostrel::TempPrefix);
    ASSERT_FALSE(mine.isEmpty());
    // Another run's prefix: never the same as ours.
    QString other = ostrel::TempPrefix;
    // Flips the second character of the prefix between '0' and '1', so the other prefix differs
    // from ours however it began. The prefix needs at least two characters.
    other[1] = other[1] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    const QString theirs = ostrel::MakeTempFile(other);
    ASSERT_FALSE(theirs.isEmpty());
    EXPECT_TRUE(mine.startsWith(ostrel::PrivateTempDir()));
    CloseWindow();
    EXPECT_FALSE(QFile::exists(mine));
    // The other run's file survives the close, so the test removes it itself.
    EXPECT_TRUE(QFile::exists(theirs));
    QFile::remove(theirs);
}

// Page handlers must run only for the user's changes, not for pages the program selects.
TEST_F(WindowTest, PagesSetByTheProgramRunNoPageHandler) {
    WriteSettings(QStringLiteral("[devlist]\ncount=0\n"));
    TOstrelForm& form = Open();
    // Enabled by hand so that the index changes below take effect as they would in a session.
    form.sPageControl1->setEnabled(true);  // as after the first status reply

    // Selecting a page through ShowPage must not start Timer1; only the handler of a user's change
    // starts it.
    form.ShowPage(TOstrelForm::SensorPage);
    EXPECT_FALSE(form.Timer1->isActive());  // the handler did not run

    // The user's change runs both handlers: the archive page runs Timer1 ...
    form.sPageControl1->setCurrentIndex(TOstrelForm::ArchivePage);
    EXPECT_TRUE(form.Timer1->isActive());
    // ... the tuning page stops it and shows its first sub-page.
    form.sPageControl2->setCurrentIndex(4);
    form.sPageControl1->setCurrentIndex(TOstrelForm::TuningPage);
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_EQ(form.sPageControl2->currentIndex(), 0);
    // -1 marks no configuration sub-page chosen on entering the tuning page.
    EXPECT_EQ(form.ConfigSubPage, -1);
    EXPECT_FALSE(form.sBitBtn38->isVisibleTo(&form));  // no configuration access

    // Leaving the tuning page deselects the channel on all four rows.
    form.sBitBtn3->SetDown(true);
    // The channel is pressed on one row and mirrored, so the three rows checked below all start
    // pressed.
    form.MirrorChannelButtons();
    form.SelectedChannel = 3;
    form.sPageControl1->setCurrentIndex(TOstrelForm::SoundPage);
    EXPECT_EQ(form.SelectedChannel, 0);
    EXPECT_FALSE(form.sBitBtn3->Down());
    EXPECT_FALSE(form.sBitBtn18->Down());
    EXPECT_FALSE(form.sBitBtn23->Down());
    // Leaving the tuning page for the sound page starts Timer1 again.
    EXPECT_TRUE(form.Timer1->isActive());

    // With configuration access, Apply and Cancel show on the tuning page only.
    form.DeviceState.ConfigAccess = true;
    form.sPageControl1->setCurrentIndex(TOstrelForm::TuningPage);
    EXPECT_TRUE(form.sBitBtn38->isVisibleTo(&form));
    EXPECT_TRUE(form.sBitBtn37->isVisibleTo(&form));
    // Apply and Cancel hide again once another page is shown, even with configuration access.
    form.sPageControl1->setCurrentIndex(TOstrelForm::ServicePage);
    EXPECT_FALSE(form.sBitBtn38->isVisibleTo(&form));
    // The service page shows the hidden tools only in service mode.
    EXPECT_FALSE(form.sButton6->isVisibleTo(&form));
    EXPECT_TRUE(form.sButton4->isEnabled());
    // Access was granted only for this check and is withdrawn.
    form.DeviceState.ConfigAccess = false;
}

TEST_F(WindowTest, SessionResetClearsTheLiveControls) {
    WriteSettings(QStringLiteral("[devlist]\ncount=0\n"));
    TOstrelForm& form = Open();
    form.sLabel3->setText(QStringLiteral("mp3, 44.100 kHz"));
    form.sLabel4->setText(QStringLiteral("RADIO"));
    form.sMemo1->setPlainText(QStringLiteral("text"));
    form.sLabelFX17->setText(QStringLiteral("102.70"));
    form.sLabelFX95->setText(QStringLiteral("99.10"));
    form.sBitBtn2->setEnabled(true);
    form.sBitBtn2->setText(QStringLiteral("Radio 2"));
    form.sBitBtn2->SetDown(true);
    form.SelectedChannel = 2;
    form.sPageControl1->setEnabled(true);
    // Every live control filled above is cleared, except the sensor page panels, which keep their
    // values.
    form.CloseSession(false);
    EXPECT_TRUE(form.sLabel3->text().isEmpty());
    EXPECT_TRUE(form.sLabel4->text().isEmpty());
    EXPECT_TRUE(form.sMemo1->toPlainText().isEmpty());
    EXPECT_TRUE(form.sLabelFX17->text().isEmpty());
    EXPECT_EQ(form.sLabelFX95->text(), QStringLiteral("99.10"));  // sensor page panels stay
    EXPECT_FALSE(form.sBitBtn2->isEnabled());
    EXPECT_TRUE(form.sBitBtn2->text().isEmpty());
    EXPECT_FALSE(form.sBitBtn2->Down());
    EXPECT_EQ(form.SelectedChannel, 0);
    EXPECT_FALSE(form.sPageControl1->isEnabled());
}

TEST_F(WindowTest, AboutBoxShowsTheCaptionAndVersionInTheChosenLanguage) {
    WriteSettings(QStringLiteral("[devlist]\ncount=0\n"));
    TOstrelForm& form = Open();
    {
        ostrel::TAboutBox box(&form);
        EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
        EXPECT_EQ(box.sButton1->text(), QStringLiteral("Ok"));
        EXPECT_EQ(box.ProductName->text(),
                  form.windowTitle() + QStringLiteral(" (version: %1.0)").arg(QStringLiteral(OSTREL_VERSION)));
        EXPECT_FALSE(box.Copyright->text().isEmpty());
    }
    // The box is built anew after the switch, so its captions come from the language active at
    // construction.
    form.RussianClick();
    {
        ostrel::TAboutBox box(&form);
        EXPECT_EQ(box.windowTitle(), QStringLiteral("О программе"));
        EXPECT_EQ(box.sButton1->text(), QStringLiteral("ОК"));
        EXPECT_TRUE(box.ProductName->text().startsWith(QStringLiteral("Монитор \"Острел FM про\" (версия: ")));
    }
    // An empty or non-numeric version falls back to 3.0.0.0. A well-formed one is taken part by
    // part.
    const std::array<int, 4> fallback{3, 0, 0, 0};
    EXPECT_EQ(ostrel::ParseProgramVersion(""), fallback);
    EXPECT_EQ(ostrel::ParseProgramVersion("1.x.0"), fallback);
    EXPECT_EQ(ostrel::ParseProgramVersion("2.1.0.7"), (std::array<int, 4>{2, 1, 0, 7}));
}

// Reopening the list after the access dialog re-reads only the devices; position and language are
// left as they are.
TEST_F(WindowTest, ReloadAfterTheAccessDialogReadsOnlyTheDeviceList) {
    WriteSettings(QStringLiteral("[devlist]\ncount=1\n[dev_1]\nname=A\nip=10.0.0.1\n[form]\nLeft=60\nTop=70\n"));
    TOstrelForm& form = Open();
    ASSERT_EQ(form.sComboBox1->count(), 1);
    form.move(300, 200);
    // What the access dialog may write meanwhile.
    ostrel::profile::WriteString(SettingsFile(), "devlist", "count", "2");
    ostrel::profile::WriteString(SettingsFile(), "dev_2", "name", "B");
    ostrel::profile::WriteString(SettingsFile(), "dev_2", "ip", "10.0.0.2");
    ostrel::profile::WriteString(SettingsFile(), "dev_2", "comment", "new one");
    ostrel::profile::WriteString(SettingsFile(), "devlist", "select", "B (10.0.0.2)");
    ostrel::profile::WriteString(SettingsFile(), "control", "language", "RU");
    // The dialog is closed unchanged; the reload reads what is in the file.
    OnNextModal([](QWidget*) {});
    form.SettingUpAccessClick();
    // The position was stored before the dialog; the window stays put.
    EXPECT_EQ(ostrel::profile::GetInt(SettingsFile(), "form", "Left", 0), 300);
    EXPECT_EQ(form.x(), 300);
    ASSERT_EQ(form.sComboBox1->count(), 2);
    EXPECT_EQ(form.sComboBox1->currentText(), QStringLiteral("B (10.0.0.2)"));
    EXPECT_EQ(form.sMemo2->toPlainText(), QStringLiteral("new one"));
    // RU was written to the file, but the window stays in English.
    EXPECT_FALSE(ostrel::RussianUi);  // the language is read at the first show only
    EXPECT_EQ(form.sButton1->text(), QStringLiteral("Connect"));
}

TEST(ServiceMode, OnlyTheSingleLowerCaseDiskParameter) {
    const struct {
        QStringList args;
        bool on;
    } cases[] = {
        {{"ostrelfm", "/disk"}, true},
        {{"ostrelfm"}, false},
        {{"ostrelfm", "/DISK"}, false},
        {{"ostrelfm", "/disk", "/disk"}, false},
        {{"ostrelfm", "disk"}, false},
    };
    // Only exactly one extra argument, lower-case "/disk", turns service mode on. Repeats, upper
    // case and a missing slash leave it off.
    for (const auto& c : cases) EXPECT_EQ(TOstrelForm::ServiceModeFrom(c.args), c.on) << c.args.join(' ').toStdString();
}

TEST_F(WindowTest, DiskUsageLineShowsThePercentSign) {
    // 10485760 is 10 × 1048576 and shows as 10.000G, so sizes arrive in units of which 1048576
    // make one G. The percent is passed in, not computed.
    EXPECT_EQ(ostrel::FormatDiskUsageLabel(10485760, 31457280, 33),
              QStringLiteral("Using disk space: 10.000G from 30.000G (33%)"));
}

// A channel's caption on a narrow button breaks between words onto a second
// line rather than being cut; only what fits nowhere ends in "…".
TEST(ChannelButtonCaption, BreaksBetweenWordsBeforeCutting) {
    // The same metrics measure both the room and the fitted lines. The checks therefore hold for
    // whatever font is actually substituted.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    const QFontMetrics m(font);
    auto width = [&](const char* text) { return m.horizontalAdvance(QString::fromUtf8(text)); };
    // The room is the width of "Classic FM" plus 2 pixels. That phrase fits one line, and "[ogg]"
    // must move to the second.
    const int room = width("Classic FM") + 2;
    struct Case {
        const char* caption;
        int lines;
        const char* shown;
        bool cut;
    };
    // A null shown text skips the exact comparison. Those cases are checked only for line count,
    // width and cut.
    const Case cases[] = {
        {"ch.7", 2, "ch.7", false},
        {"Classic FM", 2, "Classic FM", false},
        {"Classic FM [ogg]", 2, "Classic FM\n[ogg]", false},
        {"Classic  FM   [ogg]", 2, "Classic FM\n[ogg]", false},
        // A word longer than the line is broken where it must be.
        {"ClassicalMusicFM", 2, nullptr, false},
        {"Classic FM [ogg] 128 kbit/s", 2, nullptr, true},
        {"Classic FM [ogg]", 1, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // The fitted caption is the text with its line breaks, plus whether anything was dropped.
        const auto fitted = ostrel::ChannelButton::FitCaption(QString::fromUtf8(c.caption), m, room, c.lines);
        if (c.shown) EXPECT_EQ(fitted.Text, QString::fromUtf8(c.shown));
        EXPECT_EQ(fitted.Cut, c.cut);
        const QStringList lines = fitted.Text.split(u'\n');
        EXPECT_LE(lines.size(), c.lines);
        for (const QString& line : lines) EXPECT_LE(m.horizontalAdvance(line), room) << line.toStdString();
        // An uncut caption keeps every non-space character in order; only spaces and break points
        // may differ.
        if (!c.cut) EXPECT_EQ(QString(fitted.Text).replace(u'\n', QString()).remove(u' '),
                              QString::fromUtf8(c.caption).remove(u' '));
        else EXPECT_TRUE(fitted.Text.endsWith(QStringLiteral("…")));
    }
}

// On the window: the rows of narrow buttons (sound, archive, tuning) show
// "Classic FM [ogg]" whole on two lines; the sensor page's wide buttons on one.
TEST_F(WindowTest, ChannelButtonsShowACaptionWhole) {
    // Each main page is visited in turn after the caption is mirrored to its buttons.
    TOstrelForm& form = Open();
    form.sBitBtn2->setText(QStringLiteral("Classic FM [ogg]"));
    form.MirrorChannelButtons();
    for (int page : {TOstrelForm::SoundPage, TOstrelForm::SensorPage, TOstrelForm::ArchivePage, TOstrelForm::TuningPage}) {
        form.ShowPage(page);
        // Lets the page lay out and paint, so Shown reflects the final button size.
        QApplication::processEvents();
        for (ostrel::ChannelButton* b : form.sPageControl1->currentWidget()->findChildren<ostrel::ChannelButton*>()) {
            // Only buttons with Tag 1 are checked, as the caption was set on sBitBtn2 alone.
            if (b->Tag() != 1) continue;
            SCOPED_TRACE(b->objectName().toStdString());
            const auto shown = b->Shown();
            EXPECT_FALSE(shown.Cut) << shown.Text.toStdString();
            // The sensor page's wide buttons take the caption on one line; the other pages need
            // two.
            EXPECT_EQ(shown.Text.count(u'\n') + 1, page == TOstrelForm::SensorPage ? 1 : 2) << shown.Text.toStdString();
            // The button must be at least as tall as it asks to be, so the second line is not
            // clipped.
            EXPECT_GE(b->height(), b->sizeHint().height());
        }
    }
}

TEST(GuiNotifier, ShowsABoxWithTheMatchingIconLater) {
    // A notifier is installed with a null argument for this test. It is cleared again at the end.
    ostrel::InstallGuiNotifier(nullptr);
    QMessageBox::Icon shown = QMessageBox::NoIcon;
    QString text;
    // Every 10 ms the timer looks for a modal message box, records its icon and text, and accepts
    // it, so the event loop never blocks.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->icon();
            text = box->text();
            box->accept();
        }
    });
    closer.start(10);
    ostrel::ShowMessageBox(QStringLiteral("OstrelFMpro"), QStringLiteral("damaged"), ostrel::BoxIcon::Error);
    // ShowMessageBox returns before any box appears; the box is shown later from the event loop.
    EXPECT_EQ(shown, QMessageBox::NoIcon);  // not shown inside the caller
    // Waits up to 3000 ms for the timer to find and close the box.
    EXPECT_TRUE(WindowTest::WaitUntil([&] { return !text.isEmpty(); }, 3000));
    EXPECT_EQ(shown, QMessageBox::Critical);
    EXPECT_EQ(text, QStringLiteral("damaged"));
    // Removes the notifier this test installed.
    ostrel::SetNotifier(nullptr);
}
