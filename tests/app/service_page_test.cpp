// The service page: the update file check with its dialog, the buttons by
// access and service mode, the reboot and the clock synchronisation against
// the simulated device.
#include "window_fixture.h"

#include "app/state/settings.h"
#include "app/window/app_globals.h"
#include "devicelink/conn_device.h"
#include "devicelink/net_file_loader.h"
#include "devicelink/packets.h"
#include "platform/temp_files.h"
#include "platform/language.h"
#include "platform/profile.h"
#include "closed_port.h"
#include "sim_process.h"
#include "test_files.h"
#include "update_file_maker.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QJsonObject>
#include <QMessageBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

namespace {

using Bytes = std::vector<uint8_t>;

QString StoredUpdateFolder(const QString& settingsFile) {
    return ostrel::profile::GetString(settingsFile, QStringLiteral("control"), QStringLiteral("update"),
                                      QStringLiteral("<none>"), 256);
}

// Runs the service page against the simulated device. SetUp shortens the window's reboot and
// upload waits so each test spends tens of milliseconds on them. The reboot tests below measure
// against these figures.
class ServicePageTest : public SimWindowTest {
protected:
    void SetUp() override {
        SimWindowTest::SetUp();
        // Timing is static on TOstrelForm, so these values hold for every window this fixture
        // opens. A test may still override one after SetUp, as the one without a session does with
        // the pause.
        TOstrelForm::Timing.RebootQueuePollMs = 10;
        TOstrelForm::Timing.RebootPauseMs = 50;
        TOstrelForm::Timing.RebootQueueWaitMs = 500;
        TOstrelForm::Timing.CommandUploadPauseMs = 10;
    }

    // Dereferences form_, so it is valid only after Open or OpenWindow has run.
    TOstrelForm& F() { return *form_; }
    // The window, without the boxes of its first show (no sound device here).
    void OpenWindow() {
        Open();
        // Clearing here lets later checks count only the boxes raised by the test's own actions.
        boxes_.clear();
    }

    // What the open dialog showed when it came up.
    struct DialogSeen {
        // Each field is read from the dialog while it is up, before it is answered.
        QStringList filters;
        QString directory;
        QString title;
        QString open, cancel, fileName;
    };
    // Runs "Update FW" and answers its dialog with `path` (cancels when empty).
    DialogSeen RunUpdateCheck(const QString& path) {
        DialogSeen seen;
        QFileDialog* dialog = F().sOpenDialog1;
        // The zero-delay call runs once sButton3Click's modal dialog spins the event loop, so it
        // answers the dialog from inside. The captured references stay valid because this function
        // does not return until sButton3Click does. With the dialog as context object, the call is
        // dropped if the dialog is gone.
        QTimer::singleShot(0, dialog, [&, dialog] {
            seen.filters = dialog->nameFilters();
            seen.directory = dialog->directory().absolutePath();
            seen.title = dialog->windowTitle();
            seen.open = dialog->labelText(QFileDialog::Accept);
            seen.cancel = dialog->labelText(QFileDialog::Reject);
            seen.fileName = dialog->labelText(QFileDialog::FileName);
            if (path.isEmpty()) {
                // An empty path exercises the cancel branch of the update check.
                dialog->reject();
            } else {
                // Typed as a user would; a programmatic selectFile() leaves a
                // focused name field as it was.
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                // Without the field, the test records a failure and rejects the dialog so the
                // modal loop ends instead of blocking the test.
                if (!name) {
                    ADD_FAILURE() << "no file name field";
                    dialog->reject();
                    return;
                }
                name->setText(path);
                static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept checks the choice
            }
        });
        // Shows the dialog. The queued answer above closes it, and the check of the chosen file
        // runs before this returns.
        F().sButton3Click();
        return seen;
    }

    QString WriteUpd(const QString& relative, const Bytes& bytes) {
        // Nested relative paths such as "fw0/name.upd" get their folders created first. EXPECT
        // rather than ASSERT reports a failed write and still returns the path.
        const QString path = dir_->filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(updfile::Write(path, bytes));
        return path;
    }

    // A session with the simulator, connected and with configuration access.
    void StartSession(const QStringList& simArgs = {}) {
        SimProcess::Options o;
        o.extraArgs = simArgs;
        // A fatal failure inside a helper only returns from the helper. Callers therefore wrap
        // StartSession in ASSERT_NO_FATAL_FAILURE, as every test here does.
        ASSERT_NO_FATAL_FAILURE(StartSim(o));
        OpenWindow();
        // Connects. The session counts as started only when both configuration access and the page
        // control are enabled, within 8 s.
        F().sButton1Click();
        ASSERT_TRUE(WaitUntil([&] { return F().DeviceState.ConfigAccess && F().sPageControl1->isEnabled(); }, 8000));
    }

    // Shows the service page of the session; its loader fetches the update
    // log first.
    void EnterServicePage(bool serviceMode) {
        // Set before the page change, so the page preparation it triggers sees the mode.
        // PrepareServicePage reads it, as the button test shows.
        F().ServiceMode = serviceMode;
        F().sPageControl1->setCurrentIndex(TOstrelForm::ServicePage);
        ASSERT_NE(F().FileLoader, nullptr);
        // The update log fetch is the loader's first served request. The later counts
        // (WaitServed(2), served = 1) start from it.
        ASSERT_TRUE(WaitUntil([&] { return F().FileLoader->Served() >= 1; }, 8000));
    }
    // Waits until the page's loader has served `count` requests in all.
    bool WaitServed(int count) {
        // The loader pointer is rechecked on every poll because leaving the page sets it to null.
        // Returns false after 8 s.
        return WaitUntil([&] { return F().FileLoader && F().FileLoader->Served() >= count; }, 8000);
    }

    // Filters the simulator's log by its "event" field and keeps log order. The tests index the
    // result by case number.
    QList<QJsonObject> Events(const QString& event) const {
        QList<QJsonObject> out;
        for (const QJsonObject& o : sim_->Log())
            if (o.value("event").toString() == event) out.append(o);
        return out;
    }
};

TEST_F(ServicePageTest, UpdateCheckReportsOnlyADamagedFileAndKeepsTheFolder) {
    // Each case gets its own folder and file name, so the stored folder can only come from that
    // case's file. The folder is stored for damaged files too.
    OpenWindow();
    struct Case {
        const char* what;
        Bytes bytes;
        bool damaged;
    };
    Bytes lastByte = updfile::Make();
    // Flipping the top bit of the last byte keeps the size right, so only the content check can
    // catch it.
    lastByte.back() ^= 0x80;
    const std::vector<Case> cases = {
        {"sound", updfile::Make(), false},
        {"size off by one", updfile::WithRecordedSize(updfile::Make(), 1041), true},
        {"last byte changed", lastByte, true},
        {"sound, 41 bytes", updfile::Make({.bodySize = 1}), false},
        {"empty", Bytes{}, true},
        {"39 bytes", Bytes(39, 0x11), true},
    };
    // The folder takes n before the name line increments it: the first case writes
    // fw0/OSTRELFM-8_0.upd, the second fw1/OSTRELFM-8_1.upd.
    int n = 0;
    for (const Case& c : cases) {
        boxes_.clear();
        const QString folder = QStringLiteral("fw%1").arg(n);
        const QString name = QStringLiteral("OSTRELFM-8_%1.upd").arg(n++);
        const QString path = WriteUpd(folder + "/" + name, c.bytes);
        RunUpdateCheck(path);
        // The stored value ends in a slash, for example "<dir>/fw0/".
        EXPECT_EQ(StoredUpdateFolder(SettingsFile()), dir_->filePath(folder) + "/") << c.what;
        if (!c.damaged) {
            EXPECT_TRUE(boxes_.isEmpty()) << c.what;
            continue;
        }
        // A damaged file gives exactly one error box, captioned with the product name and quoting
        // only the file name.
        ASSERT_EQ(boxes_.size(), 1) << c.what;
        EXPECT_EQ(boxes_[0].caption, QStringLiteral("OstrelFMpro"));
        EXPECT_EQ(boxes_[0].text, QStringLiteral("The file '%1' is damaged (CRC error)...").arg(name)) << c.what;
        EXPECT_EQ(boxes_[0].icon, ostrel::BoxIcon::Error);
    }
}

TEST_F(ServicePageTest, UpdateDialogStartsInTheStoredFolderAndCancelStoresNothing) {
    OpenWindow();
    const QString first = WriteUpd(QStringLiteral("a/first.upd"), updfile::Make());
    const QString other = WriteUpd(QStringLiteral("b/other.upd"), updfile::Make());

    // Cancelled: nothing stored, no box.
    DialogSeen seen = RunUpdateCheck(QString());
    // With no folder ever chosen, a cancel writes nothing at all.
    EXPECT_EQ(StoredUpdateFolder(SettingsFile()), QStringLiteral("<none>"));
    EXPECT_TRUE(boxes_.isEmpty());
    EXPECT_EQ(seen.filters, (QStringList{"OstrelFM update (*.upd)", "Any files (*)"}));
    EXPECT_EQ(seen.title, QStringLiteral("Firmware update"));
    EXPECT_EQ(seen.open, QStringLiteral("Open"));

    // Choosing the first file stores its folder, "a/". The cancelled dialog after it shows where
    // the next one starts.
    RunUpdateCheck(first);
    seen = RunUpdateCheck(QString());
    // The dialog reports its directory through absolutePath, without a trailing slash, while the
    // stored value keeps one.
    EXPECT_EQ(seen.directory, dir_->filePath(QStringLiteral("a"))) << "the next dialog starts in that folder";
    EXPECT_EQ(StoredUpdateFolder(SettingsFile()), dir_->filePath(QStringLiteral("a/")))
        << "a cancel leaves the stored folder";

    // A stored value naming a file starts in the file's folder.
    ostrel::profile::WriteString(SettingsFile(), "control", "update", other);
    // The stored value now names a file, written straight to the settings. The dialog must start
    // in that file's folder, "b".
    seen = RunUpdateCheck(QString());
    EXPECT_EQ(seen.directory, dir_->filePath(QStringLiteral("b")));
}

TEST_F(ServicePageTest, UpdateCheckSpeaksRussian) {
    // Switching language before the check means the dialog's labels and filters, and the box, come
    // out in Russian.
    OpenWindow();
    F().RussianClick();
    // Ten bytes is a damaged file, so exactly one box follows. The Cyrillic file name must appear
    // in it unchanged.
    const QString path = WriteUpd(QStringLiteral("ru/Прошивка.upd"), Bytes(10, 1));
    const DialogSeen seen = RunUpdateCheck(path);
    EXPECT_EQ(seen.filters, (QStringList{QStringLiteral("Обновление OstrelFM (*.upd)"), QStringLiteral("Все файлы (*)")}));
    EXPECT_EQ(seen.title, QStringLiteral("Обновление ПО устройства"));
    EXPECT_EQ(seen.open, QStringLiteral("Открыть"));
    EXPECT_EQ(seen.cancel, QStringLiteral("Отмена"));
    EXPECT_EQ(seen.fileName, QStringLiteral("Имя файла:"));
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_EQ(boxes_[0].text, QStringLiteral("Файл 'Прошивка.upd' поврежден (ошибка CRC)..."));
}

TEST_F(ServicePageTest, ButtonsFollowAccessAndServiceMode) {
    OpenWindow();
    struct Case {
        bool access, serviceMode;
    };
    // All four combinations of access and service mode. Each one reruns PrepareServicePage on the
    // same window.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        F().DeviceState.ConfigAccess = c.access;
        F().ServiceMode = c.serviceMode;
        // Preset text shows that preparing the page empties the log memo.
        F().sMemo3->setPlainText(QStringLiteral("old log"));
        F().PrepareServicePage();
        const std::string what = std::string(c.access ? "access" : "no access") + (c.serviceMode ? ", /disk" : "");
        EXPECT_TRUE(F().sMemo3->toPlainText().isEmpty()) << what;
        // Enabled as far as the page goes (the page control waits for a session).
        EXPECT_EQ(F().sButton3->isEnabledTo(F().sPageControl1), c.access) << what;
        EXPECT_EQ(F().sButton4->isEnabledTo(F().sPageControl1), c.access) << what;
        // Relative to the tab sheet for the same reason: only the page's own choice of visibility
        // counts.
        for (QWidget* w : std::initializer_list<QWidget*>{F().Edit1, F().sButton5, F().sButton6})
            EXPECT_EQ(w->isVisibleTo(F().sTabSheet5), c.serviceMode) << what << " " << w->objectName().toStdString();
        EXPECT_EQ(F().sButton5->isEnabledTo(F().sPageControl1), c.access) << what;
        EXPECT_EQ(F().sButton6->isEnabledTo(F().sPageControl1), c.access) << what;
    }
}

TEST_F(ServicePageTest, ClockSynchronisationSendsTheSubPageAsItStands) {
    // Each case sets the sub-page's source, period, zone and server, then synchronises. The
    // simulator's i-th "settime" event must show exactly those values.
    ASSERT_NO_FATAL_FAILURE(StartSession());
    struct Case {
        int source, hours;
        const char* zone;
        QString server;
        int period;  // minutes on the wire
    };
    // 60 characters plus ".org" makes 64.
    const QString longServer = QString(60, QChar('s')) + QStringLiteral(".org");  // 64 characters
    const std::vector<Case> cases = {
        {1, 24, "GMT+3", longServer, 1440},
        {0, 0, "GMT", QStringLiteral("ntp:pool.example"), 0},
        {1, 720, "GMT-14", QStringLiteral("ntp:время.рф"), 43200},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Hours go on the wire as minutes: 24 becomes 1440, 720 becomes 43200, 0 stays 0.
        F().sComboBox13->setCurrentIndex(c.source);
        F().sSpinEdit10->setValue(c.hours);
        F().sComboBox12->setCurrentText(QString::fromLatin1(c.zone));
        // setCurrentText on a non-editable combo only selects an existing item. This assertion
        // confirms the zone is actually offered.
        ASSERT_EQ(F().sComboBox12->currentText(), QString::fromLatin1(c.zone));
        F().sEdit70->setText(c.server);
        // The device clock sent is compared with this moment, allowing 2 seconds.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        F().sButton7Click();
        // Waits for an (i+1)-th event, so every case is matched with its own event and not with an
        // earlier one.
        ASSERT_TRUE(sim_->WaitForLog(
            [&](const QList<QJsonObject>&) { return Events("settime").size() > qsizetype(i); }, 3000));
        const QJsonObject e = Events("settime")[qsizetype(i)];
        EXPECT_EQ(e.value("source").toInt(), c.source) << i;
        EXPECT_EQ(e.value("period").toInt(), c.period) << i;
        EXPECT_EQ(e.value("tz").toString(), QString::fromLatin1(c.zone)) << i;
        EXPECT_EQ(e.value("server").toString(), c.server) << i;
        // Bytes, not characters: "ntp:время.рф" is 12 characters but 19 bytes in UTF-8 (4 + 10 + 1
        // + 4).
        EXPECT_EQ(e.value("server_bytes").toInt(), c.server.toUtf8().size()) << i;
        EXPECT_NEAR(double(e.value("clock").toInteger()), double(before), 2.0) << i;
    }
    EXPECT_EQ(Events("settime")[0].value("server_bytes").toInt(), 64) << "the field full, without its zero";
    // One request with 10 per case. Each must have the same length and pass the simulator's check.
    ASSERT_EQ(sim_->RequestsWith(10).size(), qsizetype(cases.size()));
    for (const QJsonObject& r : sim_->RequestsWith(10)) {
        EXPECT_EQ(r.value("len").toInt(), 108);
        EXPECT_EQ(r.value("check").toString(), QStringLiteral("ok"));
        EXPECT_FALSE(r.contains("error"));
    }
}

TEST_F(ServicePageTest, RebootSendsTheCommandAndTheSessionComesBack) {
    // The simulator is asked to stay down for 400 ms after a reboot, so a reconnect can be
    // observed.
    ASSERT_NO_FATAL_FAILURE(StartSession({"--reboot-ms", "400"}));
    F().sPageControl1->setCurrentIndex(TOstrelForm::ServicePage);
    ASSERT_TRUE(F().sButton4->isEnabled());
    // Accepts counted before the click. Only connections made after the reboot count toward the
    // session coming back.
    const int accepted = Events("accept").size();
    F().sButton4->click();

    ASSERT_TRUE(sim_->WaitForLog([&](const QList<QJsonObject>&) { return !Events("reboot").isEmpty(); }, 3000));
    const QList<QJsonObject> runs = sim_->RequestsWith(9);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].value("len").toInt(), 280);
    EXPECT_EQ(runs[0].value("name").toString(), QStringLiteral("reboot"));
    EXPECT_EQ(runs[0].value("check").toString(), QStringLiteral("ok"));
    EXPECT_FALSE(runs[0].contains("error"));
    // The connection was dropped and connects again once the device is up.
    ASSERT_TRUE(WaitUntil(
        [&] {
            int good = 0;
            const QList<QJsonObject> all = Events("accept");
            // Refused accepts are skipped. Only a connection the device took, together with the
            // main connection reaching Connected, proves the session is back.
            for (qsizetype i = accepted; i < all.size(); ++i) good += !all[i].value("refused").toBool();
            return good > 0 && F().MainConnection && F().MainConnection->State == ostrel::ConnState::Connected;
        },
        8000));
}

TEST_F(ServicePageTest, ServicePageShowsTheDevicesUpdateLog) {
    ASSERT_NO_FATAL_FAILURE(StartSession());
    // Stale text shows that entering the page replaces the memo with the fetched log.
    F().sMemo3->setPlainText(QStringLiteral("stale"));
    ASSERT_NO_FATAL_FAILURE(EnterServicePage(false));
    const QString log = F().sMemo3->toPlainText();
    EXPECT_FALSE(log.contains(QStringLiteral("stale")));
    EXPECT_TRUE(log.contains(QString::fromUtf8("проверка обновлений"))) << log.toStdString();
    EXPECT_GE(F().sMemo3->document()->blockCount(), 5) << "one line of the memo per log line";
    // Exactly one request with 7, for the update log. Entering the page fetches it once.
    const QList<QJsonObject> gets = sim_->RequestsWith(7);
    ASSERT_EQ(gets.size(), 1);
    EXPECT_EQ(gets[0].value("name").toString(), QStringLiteral("~/SYS/UPD/UPDATE.LOG"));
    // Another page ends the loader.
    F().sPageControl1->setCurrentIndex(TOstrelForm::SoundPage);
    EXPECT_EQ(F().FileLoader, nullptr);
}

TEST_F(ServicePageTest, HiddenFetchToolLoadsTheNamedFileWhole) {
    ASSERT_NO_FATAL_FAILURE(StartSession());
    // The probe file holds Cyrillic UTF-8 bytes, which must arrive byte for byte.
    ASSERT_NO_FATAL_FAILURE(WriteFile(sim_->Root() + "/SYS/probe.log", "probe \xd0\x9f\xd1\x80\xd0\xbe\xd0\xb1\xd0\xb0\n"));
    ASSERT_NO_FATAL_FAILURE(EnterServicePage(true));
    ASSERT_TRUE(F().sButton6->isVisible());

    QString shown;
    QByteArray content;
    // The box's text is the path of a local copy. It is read while the box is open, because
    // closing the box removes the copy.
    OnNextModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) return;
        shown = box->text();
        QFile f(shown);
        if (f.open(QIODevice::ReadOnly)) content = f.readAll();
    });
    F().Edit1->setText(QStringLiteral("~/SYS/probe.log"));
    F().sButton6->click();
    // Two served requests: the log fetched on entry, then the probe.
    ASSERT_TRUE(WaitServed(2));
    EXPECT_EQ(content, QByteArray("probe \xd0\x9f\xd1\x80\xd0\xbe\xd0\xb1\xd0\xb0\n"));
    EXPECT_FALSE(QFile::exists(shown)) << "the copy goes when the box is closed";

    // A path longer than the name field is not cut into another name.
    boxes_.clear();
    // Six characters of prefix plus 300 makes 306. The test expects a "too long" box instead of a
    // shortened name.
    const QString tooLong = QStringLiteral("~/SYS/") + QString(300, QChar('a'));
    F().Edit1->setText(tooLong);
    F().sButton6->click();
    // The rejected path still counts as a served request, though no request with 7 reaches the
    // device.
    ASSERT_TRUE(WaitServed(3));
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_TRUE(boxes_[0].text.contains(QStringLiteral("too long"))) << boxes_[0].text.toStdString();
    EXPECT_EQ(sim_->RequestsWith(7).size(), 2) << "the log and the probe; nothing for the long path";
}

TEST_F(ServicePageTest, HiddenUploadSendsAPrivateCopyAndKeepsTheOperatorsFile) {
    ASSERT_NO_FATAL_FAILURE(StartSession());
    const QByteArray command = "format /dev/sdb1\nreboot\n";
    const QString local = dir_->filePath(QStringLiteral("System.Cmd"));
    ASSERT_NO_FATAL_FAILURE(WriteFile(local, command));
    ostrel::profile::WriteString(SettingsFile(), "control", "cmdfile", local);
    ASSERT_NO_FATAL_FAILURE(EnterServicePage(true));
    // Two rounds show that a second upload works after the first copy is gone. Round one waits for
    // 2 served requests, round two for 3.
    for (int round = 1; round <= 2; ++round) {
        F().sButton5->click();
        // What went to the loader is a private copy, gone once it was sent.
        const QString sent = F().FileLoader->UploadPath();
        EXPECT_NE(sent, local);
        EXPECT_EQ(QFileInfo(sent).path(), ostrel::PrivateTempDir());
        EXPECT_TRUE(QFileInfo(sent).fileName().startsWith(ostrel::TempPrefix));
        ASSERT_TRUE(WaitServed(1 + round));
        EXPECT_FALSE(QFile::exists(sent));
        const QList<QJsonObject> puts = sim_->RequestsWith(8);
        ASSERT_EQ(puts.size(), round);
        EXPECT_EQ(puts.back().value("name").toString(), QStringLiteral("~/SYS/System.Cmd"));
        EXPECT_EQ(puts.back().value("size").toInt(), command.size());
        QFile stored(sim_->Root() + "/SYS/System.Cmd");
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_EQ(stored.readAll(), command);
        QFile kept(local);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "the operator's file stays";
        EXPECT_EQ(kept.readAll(), command);
    }
    EXPECT_TRUE(boxes_.isEmpty());
}

TEST_F(ServicePageTest, HiddenUploadWithoutAReadableCommandFileSendsNothingAndSaysSo) {
    ASSERT_NO_FATAL_FAILURE(StartSession());
    ASSERT_NO_FATAL_FAILURE(EnterServicePage(true));
    struct Case {
        const char* what;
        QString setting;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"no setting", QString(), "No command file is set"},
        {"missing file", dir_->filePath(QStringLiteral("nowhere.cmd")), "cannot be read"},
        {"a folder", dir_->path(), "cannot be read"},
    };
    // Starts at 1 for the update log fetch. The fetch after each case raises it to 2, 3 and 4.
    int served = 1;
    for (const Case& c : cases) {
        boxes_.clear();
        ostrel::profile::WriteString(SettingsFile(), "control", "cmdfile", c.setting);
        // Each bad setting must give one box and queue nothing. The fetch that follows is then the
        // only new request served.
        F().sButton5->click();
        ASSERT_EQ(boxes_.size(), 1) << c.what;
        EXPECT_TRUE(boxes_[0].text.contains(QString::fromLatin1(c.says))) << c.what << ": "
                                                                           << boxes_[0].text.toStdString();
        // A fetch queued behind it is served: nothing was queued before it.
        F().Edit1->setText(QStringLiteral("~/SYS/UPD/UPDATE.LOG"));
        // Swallows the box that the fetch raises, so the next case's count starts clear.
        OnNextModal([](QWidget*) {});
        F().sButton6->click();
        ASSERT_TRUE(WaitServed(++served)) << c.what;
    }
    EXPECT_TRUE(sim_->RequestsWith(8).isEmpty()) << "no upload";
}

// The page's loader could not open its connection, so its thread ended:
// the hidden Fetch and Upload still answer, with the boxes of a file that
// did not arrive or was not sent, in the chosen language.
TEST_F(ServicePageTest, HiddenToolsOfALoaderThatCouldNotConnectStillAnswer) {
    // Put back also when an assertion ends the test early.
    struct RestoreLoaderTiming {
        // TNetFileLoader::Timing is static. The destructor puts it back even when an assertion
        // leaves the test early.
        ostrel::TNetFileLoader::Timings saved = ostrel::TNetFileLoader::Timing;
        ~RestoreLoaderTiming() { ostrel::TNetFileLoader::Timing = saved; }
    } restore;
    // Shortened so the loader gives up its connection attempt quickly.
    ostrel::TNetFileLoader::Timing.ConnectWaitMs = 300;
    ASSERT_NO_FATAL_FAILURE(StartSession());
    const QString local = dir_->filePath(QStringLiteral("System.Cmd"));
    ASSERT_NO_FATAL_FAILURE(WriteFile(local, "reboot\n"));
    ostrel::profile::WriteString(SettingsFile(), "control", "cmdfile", local);
    // The session's connection stays; the loader's own is refused.
    ASSERT_TRUE(sim_->Control("fault unlisten on"));
    F().ServiceMode = true;
    F().sPageControl1->setCurrentIndex(TOstrelForm::ServicePage);
    ASSERT_NE(F().FileLoader, nullptr);
    // Finished with one served request: the failed log fetch, whose failure text lands in the
    // memo.
    ASSERT_TRUE(WaitUntil([&] { return F().FileLoader->Finished() && F().FileLoader->Served() == 1; }, 8000));
    EXPECT_TRUE(F().sMemo3->toPlainText().contains(QStringLiteral("could not be loaded")))
        << F().sMemo3->toPlainText().toStdString();

    struct Case {
        bool russian;
        const char* fetched;
        const char* sent;
    };
    const std::vector<Case> cases = {
        {false, "The file /mnt/ps.log could not be loaded: the device is not connected.",
         "The file ~/SYS/System.Cmd could not be sent to the device: the device is not connected."},
        {true, "Не удалось загрузить файл /mnt/ps.log: устройство не подключено.",
         "Не удалось отправить файл ~/SYS/System.Cmd на устройство: устройство не подключено."},
    };
    int served = 1;
    for (const Case& c : cases) {
        // Set directly on the global; it is put back to false after the loop.
        ostrel::RussianUi = c.russian;
        boxes_.clear();
        F().Edit1->setText(QStringLiteral("/mnt/ps.log"));
        F().sButton6->click();
        ASSERT_TRUE(WaitUntil([&] { return boxes_.size() == 1; }, 5000));
        EXPECT_EQ(boxes_[0].text, QString::fromUtf8(c.fetched));
        EXPECT_EQ(boxes_[0].icon, ostrel::BoxIcon::Error);
        F().sButton5->click();
        ASSERT_TRUE(WaitUntil([&] { return boxes_.size() == 2; }, 5000));
        EXPECT_EQ(boxes_[1].text, QString::fromUtf8(c.sent));
        // Each language adds two served requests, the fetch and the upload: 1 becomes 3, then 5.
        served += 2;
        EXPECT_EQ(F().FileLoader->Served(), served);
    }
    ostrel::RussianUi = false;
    const QStringList gets = sim_->RequestNames(7);
    // The loader never connected, so neither the fetch nor the upload reached the device.
    EXPECT_FALSE(gets.contains(QStringLiteral("/mnt/ps.log")));
    EXPECT_TRUE(sim_->RequestsWith(8).isEmpty());
    EXPECT_TRUE(QFile::exists(local)) << "the operator's command file stays";
}

TEST_F(ServicePageTest, RebootOfADeviceThatCannotBeReachedDoesNotHangTheWindow) {
    // A closed port, so the connection attempt never completes.
    WriteOneDevice(ClosedPort());
    OpenWindow();
    F().sButton1Click();  // connects for ever
    ASSERT_NE(F().MainConnection, nullptr);

    // Down: the request is dropped; only the pause remains.
    QElapsedTimer t;
    t.start();
    F().sButton4Click();
    // While down, nothing is queued and the reboot skips the queue wait; 0 here is the expected
    // result.
    EXPECT_EQ(F().MainConnection->SendIfConnected(nullptr, 0), 0);
    EXPECT_LT(t.elapsed(), TOstrelForm::Timing.RebootQueueWaitMs);

    // A queue that never leaves: the wait ends at its limit, then the pause.
    F().MainConnection->SendPacket(ostrel::RequestPacket::KeepAlive());
    t.restart();
    F().sButton4Click();
    const qint64 took = t.elapsed();
    EXPECT_GE(took, TOstrelForm::Timing.RebootQueueWaitMs + TOstrelForm::Timing.RebootPauseMs);
    EXPECT_LT(took, 5000) << "bounded";
    F().sButton1Click();  // Disconnect
}

TEST_F(ServicePageTest, WithoutASessionTheServiceButtonsDoNothing) {
    // Set after SetUp. Any pause at all would push the elapsed time past 2 s.
    TOstrelForm::Timing.RebootPauseMs = 2000;  // a wait would show by a wide margin
    OpenWindow();
    QElapsedTimer t;
    t.start();
    // Without a connection, neither reboot nor clock synchronisation may wait or raise a box.
    F().sButton4Click();
    F().sButton7Click();
    EXPECT_LT(t.elapsed(), TOstrelForm::Timing.RebootPauseMs) << "no connection: no wait";
    EXPECT_TRUE(boxes_.isEmpty());
}

}  // namespace
