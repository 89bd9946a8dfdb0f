// The loaded-file handling of the main window: each mode's branch with a
// file that arrived and with one that did not, the progress bar, and a
// loader made by the window against the simulator.
#include "window_fixture.h"

#include "app/dialogs/text_viewer.h"
#include "devicelink/net_file_loader.h"
#include "platform/language.h"
#include "sim_process.h"
#include "test_files.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <utility>

using ostrel::LoadedFile;
using ostrel::LoaderMode;
using ostrel::TransferFailure;

namespace {

// Fixture that adds a per-test temporary directory and builders for the LoadedFile results the
// window's ApplyLoadedFile receives, so each branch can be driven without a device.
class LoadedFilesTest : public WindowTest {
protected:
    // The base setup runs first; if the temporary directory could not be made, ASSERT ends the
    // test before any TempFile call writes into it.
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(files_.isValid());
    }
    // Each call writes to a new file, f1.tmp, f2.tmp and so on, so paths never collide within a
    // test; a failed open is only an EXPECT, and the path is returned anyway. The QFile closes
    // when it goes out of scope, so the bytes are on disk before the path is used.
    QString TempFile(const QByteArray& bytes) {
        const QString path = files_.filePath(QStringLiteral("f%1.tmp").arg(++count_));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Builds a transfer that arrived: Loaded is set and TempPath names the received data, while
    // Failure keeps its default. DisplayName is empty unless a test passes one.
    static LoadedFile Loaded(LoaderMode mode, const std::string& remote, const QString& path,
                             const std::string& display = {}) {
        LoadedFile f;
        f.Request.Mode = mode;
        f.Request.RemoteName = remote;
        f.Request.DisplayName = display;
        f.Loaded = true;
        f.TempPath = path;
        return f;
    }
    // Builds a transfer that failed: Loaded and TempPath keep their defaults, and only the mode,
    // remote name and failure reason are set.
    static LoadedFile NotLoaded(LoaderMode mode, const std::string& remote, TransferFailure why) {
        LoadedFile f;
        f.Request.Mode = mode;
        f.Request.RemoteName = remote;
        f.Failure = why;
        return f;
    }

    // The window, with the boxes of its first show forgotten.
    TOstrelForm& OpenWindow() {
        TOstrelForm& form = Open();
        boxes_.clear();
        return form;
    }
    // Enabled by the program (its page may be disabled while no session runs).
    static bool SetEnabled(const QWidget* w) { return !w->testAttribute(Qt::WA_ForceDisabled); }

    // QTemporaryDir removes the directory and every TempFile in it when the fixture is destroyed;
    // count_ only numbers the file names.
    QTemporaryDir files_;
    int count_ = 0;
};

}  // namespace

// A sent file changes nothing; one the device did not take says so, since
// Apply has already disabled itself as if it had gone through.
TEST_F(LoadedFilesTest, UploadChangesNothingAndAFailedOneSaysSo) {
    TOstrelForm& form = OpenWindow();
    form.sMemo3->setPlainText(QStringLiteral("kept"));
    // A successful upload must add no box, so the two boxes checked below come only from the
    // failures.
    form.ApplyLoadedFile(Loaded(LoaderMode::Upload, "~/SYS/NET.INI", QString()));
    EXPECT_TRUE(boxes_.isEmpty());
    form.ApplyLoadedFile(NotLoaded(LoaderMode::Upload, "~/SYS/NET.INI", TransferFailure::NoReply));
    // The language is read when each box is built, so the second failure is worded in Russian
    // while the first stays English.
    ostrel::RussianUi = true;
    form.ApplyLoadedFile(NotLoaded(LoaderMode::Upload, "~/ARC/2/CONFIG.INI", TransferFailure::ConnectionLost));
    EXPECT_EQ(form.sMemo3->toPlainText(), QStringLiteral("kept"));
    ASSERT_EQ(boxes_.size(), 2);
    EXPECT_EQ(boxes_[0].text, QStringLiteral("The file ~/SYS/NET.INI could not be sent to the device: the device did not answer."));
    EXPECT_EQ(boxes_[0].icon, ostrel::BoxIcon::Error);
    EXPECT_EQ(boxes_[1].text,
              QStringLiteral("Не удалось отправить файл ~/ARC/2/CONFIG.INI на устройство: соединение потеряно."));
    // Failures are reported through boxes_ without leaving a modal dialog open.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Sent whole but never answered: not "could not be sent".
    boxes_.clear();
    // RussianUi is still true from above, so this box is the Russian one and the next, after
    // switching back, is the English one.
    form.ApplyLoadedFile(NotLoaded(LoaderMode::Upload, "~/SYS/NET.INI", TransferFailure::SentNotConfirmed));
    ostrel::RussianUi = false;
    form.ApplyLoadedFile(NotLoaded(LoaderMode::Upload, "~/SYS/NET.INI", TransferFailure::SentNotConfirmed));
    ASSERT_EQ(boxes_.size(), 2);
    EXPECT_EQ(boxes_[0].text,
              QStringLiteral("Файл ~/SYS/NET.INI отправлен на устройство, но устройство не подтвердило его получение."));
    EXPECT_EQ(boxes_[1].text, QStringLiteral("The file ~/SYS/NET.INI was sent to the device, but the device did not "
                                             "confirm that it took it."));
    EXPECT_EQ(boxes_[1].icon, ostrel::BoxIcon::Error);
}

// The log is decoded as UTF-8, CRLF becomes LF, and everything from the NUL byte onward, including
// "hidden", is dropped.
TEST_F(LoadedFilesTest, UpdateLogTakesTheTextUpToANul) {
    TOstrelForm& form = OpenWindow();
    form.ApplyLoadedFile(Loaded(LoaderMode::ShowLog, "~/SYS/UPD/UPDATE.LOG",
                                TempFile(QByteArray("2024 started\r\nобновление") + QByteArray(1, '\0') + "hidden")));
    EXPECT_EQ(form.sMemo3->toPlainText(), QStringLiteral("2024 started\nобновление"));
}

TEST_F(LoadedFilesTest, UpdateLogSaysWhenTheFileDidNotArrive) {
    struct Case {
        bool russian;
        const char* text;
    };
    for (const Case& c : {Case{false, "The file ~/SYS/UPD/UPDATE.LOG could not be loaded: the device did not answer."},
                          Case{true, "Не удалось загрузить файл ~/SYS/UPD/UPDATE.LOG: устройство не ответило."}}) {
        // Each case reopens the window and closes it at the end of the loop, so the language set
        // next applies to a fresh form. The failure text goes into sMemo3 itself, not into a box.
        TOstrelForm& form = OpenWindow();
        ostrel::RussianUi = c.russian;
        form.sMemo3->clear();
        form.ApplyLoadedFile(NotLoaded(LoaderMode::ShowLog, "~/SYS/UPD/UPDATE.LOG", TransferFailure::NoReply));
        EXPECT_EQ(form.sMemo3->toPlainText(), QString::fromUtf8(c.text));
        CloseWindow();
    }
}

// The parser that runs is chosen by the remote name; the loading marker is
// set while it runs; Apply and Cancel end disabled in every case.
TEST_F(LoadedFilesTest, LoadConfigDispatchesByRemoteName) {
    struct Case {
        std::string remote;
        bool loaded;
        const char* parser;  // "channel", "network" or ""
        bool updateNow;      // sButton7 enabled afterwards
    };
    // CONFIG.INI is matched anywhere in the name, even with text around it, but NET.INI only as
    // the exact, upper-case name. A failed transfer still reaches the parser, with Loaded false,
    // and only a loaded NET.INI leaves sButton7 enabled.
    const std::vector<Case> cases = {
        {"~/ARC/3/CONFIG.INI", true, "channel", false},
        {"~/ARC/3/CONFIG.INI.bak", true, "channel", false},
        {"x~/ARC/CONFIG.INIy", true, "channel", false},
        {"~/SYS/NET.INI", true, "network", true},
        {"~/SYS/NET.INI.old", true, "", false},
        {"~/sys/net.ini", true, "", false},
        {"~/SYS/ALIAS.INI", true, "", false},
        {"~/ARC/3/CONFIG.INI", false, "channel", false},
        {"~/SYS/NET.INI", false, "network", false},
    };
    TOstrelForm& form = OpenWindow();
    std::string ran;
    int markerInside = -1;
    bool loadedInside = false;
    // The outer lambda's parameter ends when hook returns, so the inner one copies name and takes
    // everything else by reference. It records which parser ran, the sEdit25 Tag marker seen
    // during the call and the Loaded flag passed in.
    auto hook = [&](const char* name) {
        return [&, name](const LoadedFile& f) {
            ran = name;
            markerInside = form.sEdit25->property("Tag").toInt();
            loadedInside = f.Loaded;
        };
    };
    form.ChannelConfigParser = hook("channel");
    form.NetworkConfigParser = hook("network");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remote + (c.loaded ? " loaded" : " not loaded"));
        ran.clear();
        markerInside = -1;
        // The buttons start in the opposite of their expected end state, so every check below
        // proves the window itself set them.
        form.sBitBtn37->setEnabled(true);
        form.sBitBtn38->setEnabled(true);
        form.sButton7->setEnabled(false);
        const QString path = c.loaded ? TempFile("[net]\r\nhostname=x\r\n") : QString();
        form.ApplyLoadedFile(c.loaded ? Loaded(LoaderMode::LoadConfig, c.remote, path)
                                      : NotLoaded(LoaderMode::LoadConfig, c.remote, TransferFailure::BadCheck));
        EXPECT_EQ(ran, c.parser);
        if (!ran.empty()) {
            EXPECT_EQ(markerInside, 1);
            EXPECT_EQ(loadedInside, c.loaded);
        }
        // The marker is 1 only while a parser runs and is back to 0 once ApplyLoadedFile returns,
        // even when no parser was chosen.
        EXPECT_EQ(form.sEdit25->property("Tag").toInt(), 0);
        EXPECT_FALSE(SetEnabled(form.sBitBtn37));
        EXPECT_FALSE(SetEnabled(form.sBitBtn38));
        EXPECT_EQ(SetEnabled(form.sButton7), c.updateNow);
    }
    // Without parsers (before the configuration pages fill them) nothing is
    // parsed and Apply and Cancel are still disabled.
    form.ChannelConfigParser = nullptr;
    form.NetworkConfigParser = nullptr;
    form.sBitBtn38->setEnabled(true);
    // An empty file with no parsers set must still end with Cancel disabled.
    form.ApplyLoadedFile(Loaded(LoaderMode::LoadConfig, "~/ARC/1/CONFIG.INI", TempFile("")));
    EXPECT_FALSE(SetEnabled(form.sBitBtn38));
}

TEST_F(LoadedFilesTest, ViewerShowsTheFileWithChannelAndName) {
    TOstrelForm& form = OpenWindow();
    // The viewer's title is the selected channel followed by the display name: channel 3 and
    // "news.txt" give "3news.txt".
    form.SelectedChannel = 3;
    QString title, text;
    QFont font;
    // The viewer is modal, so its title, text and font are captured from inside the handler while
    // it is open.
    OnNextModal([&](QWidget* w) {
        auto* viewer = qobject_cast<ostrel::TForm3*>(w);
        ASSERT_NE(viewer, nullptr);
        title = viewer->windowTitle();
        text = viewer->Memo1->toPlainText();
        font = viewer->Memo1->font();
    });
    form.ApplyLoadedFile(Loaded(LoaderMode::ShowInViewer, "~/REC/3/news.txt",
                                TempFile(QByteArray("\xEF\xBB\xBFnews \xD0\xB4\xFF\r\nend")), "news.txt"));
    EXPECT_EQ(title, QStringLiteral("3news.txt"));
    // The BOM is stripped, valid UTF-8 is decoded, the lone 0xFF byte comes out as U+00FF, and
    // CRLF becomes LF.
    EXPECT_EQ(text, QStringLiteral("news д\u00ff\nend"));
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_TRUE(boxes_.isEmpty());

    // A missing temporary file shows nothing.
    form.ApplyLoadedFile(Loaded(LoaderMode::ShowInViewer, "~/x.txt", files_.filePath("gone.tmp")));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(boxes_.isEmpty());
}

TEST_F(LoadedFilesTest, ViewerAndFetchSayWhenTheFileDidNotArrive) {
    TOstrelForm& form = OpenWindow();
    // A failed viewer transfer and a failed fetch use the same "could not be loaded" wording, each
    // with its own reason.
    form.ApplyLoadedFile(NotLoaded(LoaderMode::ShowInViewer, "~/REC/1/a.txt", TransferFailure::ConnectionLost));
    ostrel::RussianUi = true;
    form.ApplyLoadedFile(NotLoaded(LoaderMode::FetchFile, "~/b.log", TransferFailure::NotFileData));
    ASSERT_EQ(boxes_.size(), 2);
    EXPECT_EQ(boxes_[0].text, QStringLiteral("The file ~/REC/1/a.txt could not be loaded: the connection was lost."));
    EXPECT_EQ(boxes_[0].icon, ostrel::BoxIcon::Error);
    EXPECT_EQ(boxes_[1].text, QStringLiteral("Не удалось загрузить файл ~/b.log: устройство не прислало файл."));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The box names the temporary file, which exists while the box is open.
TEST_F(LoadedFilesTest, FetchFileBoxNamesTheFileWhileItExists) {
    TOstrelForm& form = OpenWindow();
    const QString path = TempFile("fetched");
    QString caption, text;
    bool existed = false;
    // The icon starts as Critical, so reading NoIcon proves the box actually set it.
    QMessageBox::Icon icon = QMessageBox::Critical;
    OnNextModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        // Checked inside the handler, while the box is still modal, so the file must exist for as
        // long as the box is shown.
        existed = QFile::exists(path);
    });
    form.ApplyLoadedFile(Loaded(LoaderMode::FetchFile, "/mnt/ps.log", path));
    EXPECT_EQ(caption, QStringLiteral("File loaded..."));
    EXPECT_EQ(text, path);
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_TRUE(existed);
}

TEST_F(LoadedFilesTest, ProgressBarFollowsTheLoader) {
    TOstrelForm& form = OpenWindow();
    QProgressBar* bar = form.sProgressBar1;
    struct Step {
        uint64_t total, remaining;
        int max, value;
    };
    // The value is total minus remaining, so 4097 with 1 left shows 4096; a finished load shows 0,
    // not the full bar. A total of 0 gets a maximum of 1. When the total is larger than an int can
    // hold, both numbers are halved: 0xC0000000 becomes 0x60000000, and (0xC0000000 - 0x40000000)
    // / 2 gives 0x40000000.
    const std::vector<Step> steps = {
        {4097, 1, 4097, 4096},
        {4097, 0, 4097, 0},
        {0, 0, 1, 0},  // never the busy animation of a 0..0 range
        {0xC0000000ull, 0x40000000ull, 0x60000000, 0x40000000},  // 3 GiB in units of 2 bytes
    };
    for (const Step& s : steps) {
        form.ShowLoadProgress(s.total, s.remaining);
        EXPECT_EQ(bar->maximum(), s.max) << s.total;
        EXPECT_EQ(bar->value(), s.value) << s.total;
    }
}

// A loader made by the window: the update log reaches sMemo3, the bar shows
// 4096 of 4097 and then 0, and goes back to 0 when the loader is freed.
TEST_F(LoadedFilesTest, WindowLoaderFillsTheUpdateLog) {
    SimProcess sim;
    // On failure the simulator's error output is printed with the assertion.
    ASSERT_TRUE(sim.Start()) << sim.ErrorOutput().toStdString();
    // The log is one byte over 4096, so the bar can be seen partway before it resets. Its only
    // line break is a plain LF, so the text shown must equal the bytes read as Latin-1.
    QByteArray log(4097, 'x');
    log.replace(0, 10, "first line");
    log[4000] = '\n';
    ASSERT_NO_FATAL_FAILURE(WriteFile(sim.Root() + "/SYS/UPD/UPDATE.LOG", log));
    // Points the window's single device at the simulator's port before the window opens.
    WriteOneDevice(sim.Port());
    TOstrelForm& form = OpenWindow();
    std::vector<std::pair<int, int>> bar;
    // Each change is recorded together with the maximum at that moment, so the first entry shows
    // both 4096 and 4097.
    QObject::connect(form.sProgressBar1, &QProgressBar::valueChanged,
                     [&](int v) { bar.emplace_back(v, form.sProgressBar1->maximum()); });
    form.sMemo3->clear();
    form.FileLoader = form.MakeFileLoader();
    ASSERT_NE(form.FileLoader, nullptr);
    form.FileLoader->SetMode(LoaderMode::ShowLog);
    form.FileLoader->SetRemoteName("~/SYS/UPD/UPDATE.LOG");
    form.FileLoader->Start();
    // Waits, with 10000 as the limit, until the loader reports that it has served one request.
    ASSERT_TRUE(WaitUntil([&] { return form.FileLoader->Served() == 1; }, 10000));
    EXPECT_EQ(form.sMemo3->toPlainText(), QString::fromLatin1(log));
    ASSERT_FALSE(bar.empty());
    EXPECT_EQ(bar.front(), std::make_pair(4096, 4097));
    EXPECT_EQ(bar.back().first, 0);
    // A nonzero value makes the reset to 0 on deletion observable.
    form.sProgressBar1->setValue(5);
    // std::exchange clears FileLoader before the loader is deleted, so the form never holds a
    // pointer to a freed loader.
    delete std::exchange(form.FileLoader, nullptr);
    EXPECT_EQ(form.sProgressBar1->value(), 0);
}
