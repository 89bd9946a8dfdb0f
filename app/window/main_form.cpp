/*
 * Builds the monitor's main window and runs its lifecycle. The constructor creates the five-page
 * tab control, lets the per-page builders fill it, creates both timers, wires the handlers, starts
 * the keep-alive timer and derives this run's temporary-file prefix from the clock. The first
 * showEvent calls FormShow with the window as sender, which loads settings, language, volume and
 * the device list, then closes any session; FormShow without a sender redoes the device list but
 * skips those per-show steps. closeEvent runs FormClose, and the destructor frees session objects
 * again for a window never closed.
 */
#include "app/window/main_form.h"

#include "app/window/app_globals.h"
#include "app/window/config_pages.h"
#include "app/window/form_builder.h"
#include "app/state/settings.h"
#include "app/window/ui_texts.h"
#include "app/widgets/channel_button.h"
#include "app/widgets/page_tabs.h"
#include "devicelink/conn_device.h"
#include "platform/language.h"
#include "platform/temp_files.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QTabWidget>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

// Set by the constructor; the destructor clears it only while it still points at that window.
TOstrelForm* OstrelForm = nullptr;
// Read only when the constructor creates Timer1 and Timer2, so a change made afterwards does not
// alter their intervals.
TOstrelForm::Timings TOstrelForm::Timing;

namespace {
// Client area size in pixels; the window is later fixed to its size hint, so it cannot be resized.
constexpr int kClientWidth = 855;
constexpr int kClientHeight = 430;
}  // namespace

TOstrelForm::TOstrelForm(QWidget* parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    // Set first, before any builder or handler runs.
    OstrelForm = this;
    setObjectName(QString::fromLatin1(ostrel::ui::kMainWindowName));
    ostrel::InitAppResources();
    setWindowIcon(QIcon(QStringLiteral(":/icons/ostrelfm.png")));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("ClientArea"));
    central->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(central);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    OSTREL_CREATE(sPageControl1, ostrel::PageTabs, central);
    OSTREL_CREATE(sTabSheet1, QWidget, sPageControl1);
    OSTREL_CREATE(sTabSheet2, QWidget, sPageControl1);
    OSTREL_CREATE(sTabSheet3, QWidget, sPageControl1);
    OSTREL_CREATE(sTabSheet4, QWidget, sPageControl1);
    OSTREL_CREATE(sTabSheet5, QWidget, sPageControl1);
    // The order of addTab fixes the Page indices: SoundPage 0 through ServicePage 4.
    sPageControl1->addTab(sTabSheet1, QStringLiteral("Sound control"));
    sPageControl1->addTab(sTabSheet2, QStringLiteral("Radio sensors"));
    sPageControl1->addTab(sTabSheet3, QStringLiteral("Archive"));
    sPageControl1->addTab(sTabSheet4, QStringLiteral("Tuning"));
    sPageControl1->addTab(sTabSheet5, QStringLiteral("Service"));
    column->addWidget(sPageControl1, 1);

    // The builders create the sound page's sBitBtn1..8, so ChannelButtons can only be filled after
    // them.
    BuildMenu();
    BuildSoundPage();
    BuildSensorPage();
    BuildArchivePage();
    BuildTuningPage();
    BuildServicePage();
    BuildBars(central);
    ChannelButtons = {sBitBtn1, sBitBtn2, sBitBtn3, sBitBtn4, sBitBtn5, sBitBtn6, sBitBtn7, sBitBtn8};

    // Both timers must exist before ConnectHandlers, which connects Timer2's timeout.
    OSTREL_CREATE(Timer1, QTimer, this);
    Timer1->setInterval(Timing.StatusTimerMs);
    OSTREL_CREATE(Timer2, QTimer, this);
    Timer2->setInterval(Timing.KeepAliveMs);

    ConnectHandlers();
    BuildAudio();

    // The layout opens on the tuning page; the first show's reset moves to
    // the sound page.
    ShowPage(TuningPage);
    // Only the keep-alive timer starts here; Timer1 stays stopped.
    Timer2->start();

    // The PCM ring and its lock belong to the audio playback object, which
    // the audio unit creates beside the window.
    ostrel::TempPrefix = ostrel::MakeTempPrefix(QTime::currentTime());
    // DeviceState keeps its own copy of the run's prefix.
    DeviceState.TempPrefix = ostrel::TempPrefix;

    setWindowTitle(QStringLiteral("Monitor \"Ostrel FM pro\""));
    adjustSize();
    // Fixing the size to the hint removes resizing.
    setFixedSize(sizeHint());
    move(50, 50);
}

TOstrelForm::~TOstrelForm() {
    // FormClose has freed the session; this only covers a window that was
    // never shown or closed.
    FreeSessionObjects();
    if (OstrelForm == this) OstrelForm = nullptr;
}

void TOstrelForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // shown_ makes FormShow run on the first show only; later shows, such as a restore from
    // minimised, skip it.
    if (shown_) return;
    shown_ = true;
    FormShow(this);
}

void TOstrelForm::closeEvent(QCloseEvent* event) {
    FormClose();
    // Always accepted: closing cannot be refused.
    event->accept();
}

void TOstrelForm::FormShow(QObject* sender) {
    ostrel::Settings settings;
    const ostrel::InstallDefaults defaults = ostrel::LoadInstallDefaults();
    // What the configuration pages give keys a device file lacks.
    ConfigState().ChannelDefaults = ostrel::config::ChannelDefaults{defaults.IcecastPassword};
    ConfigState().NetworkDefaults = ostrel::config::NetworkDefaults{defaults.AdminPassword};

    // 1. Displays and channel buttons.
    BindSensorPanels();
    sMemo1->viewport()->setAutoFillBackground(false);

    // 2. Language and the audio device menu.
    if (sender) {
        ostrel::RussianUi = settings.RussianLanguage();
        A1Click();
        ReportMissingAudioDevice();
    }

    // 3. First run.
    settings.EnsureFirstRun(defaults);

    // 4. Alarm switch.
    sCheckBox1->setChecked(settings.AlarmEnabled());

    // 5. Device list, selection, Connect and the comment.
    LoadDeviceList(settings, defaults);

    // 6. The rest of the real show.
    if (sender) {
        English1->setChecked(!ostrel::RussianUi);
        Russian->setChecked(ostrel::RussianUi);

        // A stored value out of range lands on the bar's end; the handler
        // still runs exactly once.
        const int position = std::clamp(31 - settings.Volume(), sTrackBar4->minimum(), sTrackBar4->maximum());
        // setValue to the current value emits no valueChanged, so the handler is called directly.
        if (sTrackBar4->value() == position)
            sTrackBar4Change();
        else
            sTrackBar4->setValue(position);  // runs sTrackBar4Change

        ServiceMode = false;
        SessionActive = false;
        // The service mode depends only on the command line; see ServiceModeFrom.
        ServiceMode = ServiceModeFrom(QCoreApplication::arguments());

        // The stored position replaces the constructor's move(50, 50).
        move(settings.FormLeftPos(), settings.FormTopPos());

        ApplyLanguage();
        // Puts every page into the no-session state.
        CloseSession(true);
    }
}

bool TOstrelForm::ServiceModeFrom(const QStringList& arguments) {
    // Example: "prog /disk" gives true; "prog /DISK" or "prog /disk x" give false.
    return arguments.size() == 2 && arguments.at(1) == QStringLiteral("/disk");
}

void TOstrelForm::LoadDeviceList(const ostrel::Settings& settings, const ostrel::InstallDefaults& defaults) {
    // Both are cleared so that row i of sComboBox1 always matches DeviceEntries[i].
    DeviceEntries.clear();
    sComboBox1->clear();
    ostrel::DeviceList list = ostrel::LoadDeviceList(settings, defaults);
    DeviceEntries = std::move(list.Entries);
    {
        // Blocks the combo's signals while it is refilled; sComboBox1Change is then run exactly
        // once below.
        QSignalBlocker block(sComboBox1);
        for (const QString& text : list.Rows) sComboBox1->addItem(text);
        sComboBox1->setCurrentIndex(list.Selected);
    }
    // An empty list leaves Connect disabled.
    sButton1->setEnabled(sComboBox1->count() > 0);
    sComboBox1Change();
}

void TOstrelForm::SaveWindowPosition() {
    ostrel::Settings().WriteFormPosition(x(), y());
}

void TOstrelForm::FormClose() {
    // 1. Window position.
    SaveWindowPosition();
    // 2. Every session object.
    CloseSession(true);
    // 3. The device list.
    DeviceEntries.clear();
    // 4. This run's temporary files, and nobody else's.
    ostrel::DeleteRunTempFiles(ostrel::TempPrefix);
    // 5. The PCM ring goes with the audio playback object.
    // 6. The temporary copy of the alias text.
    DeviceState.DeleteAliasTempFile();
}

void TOstrelForm::HoldTimer1() {
    // Timer1Tag records whether Timer1 was running, so ReleaseTimer1 restarts it only in that
    // case.
    Timer1Tag = Timer1->isActive() ? 1 : 0;
    Timer1->stop();
}

void TOstrelForm::ReleaseTimer1() {
    if (Timer1Tag != 0) Timer1->start();
}

// Drops the index, since sPageControl2Change reads the current page itself.
void TOstrelForm::CurrentChanged2(int) { sPageControl2Change(); }

void TOstrelForm::ConnectHandlers() {
    connect(sButton1, &QPushButton::clicked, this, &TOstrelForm::sButton1Click);
    connect(sButton2, &QPushButton::clicked, this, &TOstrelForm::SettingUpAccessClick);
    // activated fires only on a user's choice, so the program's own index changes do not run
    // sComboBox1Change.
    connect(sComboBox1, &QComboBox::activated, this, &TOstrelForm::sComboBox1Change);
    connect(sPageControl1, &QTabWidget::currentChanged, this, &TOstrelForm::CurrentChanged1);
    connect(sPageControl2, &QTabWidget::currentChanged, this, &TOstrelForm::CurrentChanged2);
    connect(Timer2, &QTimer::timeout, this, &TOstrelForm::Timer2Timer);
    connect(sTrackBar4, &QSlider::valueChanged, this, &TOstrelForm::sTrackBar4Change);
    connect(sTrackBar2, &QSlider::valueChanged, this, &TOstrelForm::sTrackBar2Change);
    // The lambda passes the combo itself as the sender the handler expects.
    connect(sComboBox2, &QComboBox::activated, this, [this] { sComboBox2Change(sComboBox2); });
    ConnectChannelButtons();
    connect(sCheckBox1, &QCheckBox::clicked, this, &TOstrelForm::sCheckBox1Click);
    // Service page and clock synchronisation.
    connect(sButton3, &QPushButton::clicked, this, &TOstrelForm::sButton3Click);
    connect(sButton4, &QPushButton::clicked, this, &TOstrelForm::sButton4Click);
    connect(sButton5, &QPushButton::clicked, this, &TOstrelForm::sButton5Click);
    connect(sButton6, &QPushButton::clicked, this, &TOstrelForm::sButton6Click);
    connect(sButton7, &QPushButton::clicked, this, &TOstrelForm::sButton7Click);
    connect(sComboBox13, &QComboBox::activated, this, &TOstrelForm::sComboBox13Change);
    ConnectConfigHandlers();
}
