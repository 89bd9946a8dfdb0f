/*
 * Each test gets its own temporary directory holding the settings file, the config home and the
 * stored-password keys, so no test sees another's state. SetUp routes every message box to the
 * notifier, which appends it to boxes_ instead of showing it, and TearDown closes the window
 * before it clears that notifier and resets the shared statics. Open builds and shows the main
 * window, and WaitUntil pumps events until a predicate holds. SimWindowTest adds shortened
 * connection timings and a simulator process whose port is written as the only device. OnNextModal
 * polls for the next modal window, inspects it and closes it.
 */
#include "window_fixture.h"

#include "app/window/application.h"
#include "app/state/settings.h"
#include "platform/language.h"
#include "platform/stored_password.h"
#include "platform/worker_thread.h"
#include "pump.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

void WindowTest::SetUp() {
    dir_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dir_->isValid());
    // Points the config home at the temporary directory, so code that resolves paths from it never
    // reaches the user's real files.
    qputenv("XDG_CONFIG_HOME", dir_->path().toUtf8());
    ostrel::SetSettingsPath(dir_->filePath(QStringLiteral("ostrelfm.ini")));
    ostrel::SetStoredPasswordKeyDir(dir_->path());
    ostrel::RussianUi = false;
    // Every box a test triggers lands in boxes_, so tests can count the boxes and check their
    // captions and texts.
    ostrel::SetNotifier([this](const QString& caption, const QString& text, ostrel::BoxIcon icon) {
        boxes_.append({caption, text, icon});
    });
    ostrel::TApplication::ApplyStyle();
}

void WindowTest::TearDown() {
    // The window is closed first, while its settings path and notifier are still set, because
    // close handlers may still write settings or raise boxes.
    CloseWindow();
    ostrel::SetNotifier(nullptr);
    ostrel::SetSettingsPath(QString());
    ostrel::SetStoredPasswordKeyDir(QString());
    ostrel::RussianUi = false;
    ostrel::TApplication::UseQtTexts(false);
    // Timing is static, and tests shorten fields such as KeepAliveMs, so the defaults are restored
    // for the next test.
    TOstrelForm::Timing = TOstrelForm::Timings{};
}

QString WindowTest::SettingsFile() const { return dir_->filePath(QStringLiteral("ostrelfm.ini")); }

// Truncate replaces the whole file, so each call starts from exactly the given text.
void WindowTest::WriteSettings(const QString& text) {
    QFile f(SettingsFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

void WindowTest::WriteOneDevice(quint16 port, const QString& name) {
    WriteSettings(QStringLiteral("[devlist]\ncount=1\n[dev_1]\nname=%1\nip=127.0.0.1\nhttp=%2\nlogin=admin\n"
                                 "disabled=0\ncomment=first device\n[control]\nvolume=19\n")
                      .arg(name)
                      .arg(port));
}

TOstrelForm& WindowTest::Open() {
    form_ = std::make_unique<TOstrelForm>();
    form_->show();
    QCoreApplication::processEvents();
    return *form_;
}

// Does nothing when no window is open. The processEvents after reset runs deferred deletions that
// are still queued.
void WindowTest::CloseWindow() {
    if (!form_) return;
    if (form_->isVisible()) form_->close();
    form_.reset();
    QCoreApplication::processEvents();
}

bool WindowTest::WaitUntil(const std::function<bool()>& pred, int timeoutMs) { return PumpUntil(pred, timeoutMs); }

void SimWindowTest::SetUp() {
    WindowTest::SetUp();
    savedConn_ = ostrel::TConnDevice::Timing;
    ostrel::TConnDevice::Timing.ConnectSliceMs = 100;
    ostrel::TConnDevice::Timing.FailurePauseMs = 100;
}

void SimWindowTest::TearDown() {
    WindowTest::TearDown();
    // Uploads the closed window handed over end while the simulator answers.
    ostrel::JoinSelfFreeingWorkers();
    sim_.reset();
    ostrel::TConnDevice::Timing = savedConn_;
}

void SimWindowTest::StartSim(SimProcess::Options options) {
    sim_ = std::make_unique<SimProcess>(std::move(options));
    ASSERT_TRUE(sim_->Start()) << sim_->ErrorOutput().toStdString();
    WriteOneDevice(sim_->Port());
    // This is the password of the simulator's account, so a session can gain configuration access.
    ostrel::Settings().SetPassword(ostrel::keys::DevPass, QStringLiteral("ostrel"), 1);
}

void OnNextModal(std::function<void(QWidget*)> inspect) {
    // Callers capture their locals: a watch that never sees a modal window
    // must not outlive the test by much.
    constexpr qint64 kLimitMs = 10000;
    // The timer has no parent and frees itself with deleteLater once it fires for the last time.
    // It polls every 10 ms.
    auto* timer = new QTimer;
    QElapsedTimer since;
    since.start();
    QObject::connect(timer, &QTimer::timeout, [timer, since, inspect = std::move(inspect)] {
        QWidget* modal = QApplication::activeModalWidget();
        // Keeps polling while no modal window is up and the 10 s limit has not passed. After that
        // it fails once and stops.
        if (!modal && since.elapsed() < kLimitMs) return;
        timer->stop();
        timer->deleteLater();
        if (!modal) {
            ADD_FAILURE() << "no modal window";
            return;
        }
        inspect(modal);
        // Closing the modal window after the inspection lets the modal loop that opened it return.
        modal->close();
    });
    timer->start(10);
}
