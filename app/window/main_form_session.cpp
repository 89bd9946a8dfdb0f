// The device session: Connect and Disconnect, the connection's status hook,
// the keep-alive timer, the session reset and the page switch that decides
// which worker threads run.
#include "app/window/main_form.h"

#include "app/window/app_globals.h"
#include "app/state/settings.h"
#include "app/state/status_poller.h"
#include "app/window/ui_texts.h"
#include "app/widgets/channel_button.h"
#include "app/widgets/segment_gauge.h"
#include "audio/archive_browser.h"
#include "devicelink/conn_device.h"
#include "devicelink/packets.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>

#include <mutex>

const DeviceRecord* TOstrelForm::SelectedDevice() const {
    const int row = sComboBox1->currentIndex();
    if (row < 0 || row >= int(DeviceEntries.size())) return nullptr;
    return &DeviceEntries[size_t(row)];
}

void TOstrelForm::sButton1Click() {
    if (SessionActive) {  // Disconnect
        CloseSession(true);
        return;
    }
    const DeviceRecord* device = SelectedDevice();
    if (!device) return;  // the button is disabled without rows

    ShowPage(SoundPage);
    SessionActive = true;
    sLabel2->clear();
    sButton1->setText(ostrel::ui::kDisconnectCaption.Pick());
    SettingUpAccess->setEnabled(false);
    L1->menuAction()->setEnabled(false);
    sComboBox1->setEnabled(false);
    sButton2->setEnabled(false);

    auto* connection = new ostrel::TConnDevice(true);
    connection->Device = *device;
    connection->OnStatus = [this, connection] { OnConnectionStatus(*connection); };
    MainConnection = connection;
    connection->Start();

    if (!linkWatch_) {
        linkWatch_ = new QTimer(this);
        connect(linkWatch_, &QTimer::timeout, this, &TOstrelForm::WatchSessionLink);
    }
    linkWatch_->setInterval(Timing.LinkWatchMs);
    linkAnimation_ = 1;
    linkShownLost_ = false;
    linkWatch_->start();

    ostrel::Settings().WriteSelectedDevice(sComboBox1->currentText());
}

void TOstrelForm::OnConnectionStatus(const ostrel::TConnDevice& connection) {
    const ostrel::ConnState state = connection.State.load();
    // A connection on its way out (it is no longer MainConnection) only
    // resets the live controls; it must never start workers of its own.
    const bool current = &connection == MainConnection;
    switch (state) {
        case ostrel::ConnState::Disconnected:
            CloseSession(false);
            ShowPage(SoundPage);
            break;
        case ostrel::ConnState::Connected:
            if (!current) break;
            sLabel2->setText(connection.StatusText);
            sPageControl1Change();
            Timer2->start();
            break;
        case ostrel::ConnState::Connecting:
            if (!current) break;
            sLabel2->setText(connection.StatusText);
            break;
    }
}

void TOstrelForm::CloseSession(bool closeSession) {
    if (closeSession) {
        SessionActive = false;
        Timer1->stop();
        Timer2->stop();
        if (linkWatch_) linkWatch_->stop();
        FreeSessionObjects();
        DeviceState.ConfigAccess = false;
        SettingUpAccess->setEnabled(true);
        L1->menuAction()->setEnabled(true);
        sButton2->setEnabled(true);
        ShowPage(SoundPage);
        sComboBox1->setEnabled(true);
        sButton1->setText(ostrel::ui::kConnectCaption.Pick());
        // The alias view and text.
        DeviceState.ReleaseSessionData();
    }

    // No channel stays pressed, so none may go on playing: a live stream
    // would ask its device again on a connection of its own and be heard
    // with no button showing it. The same holds for an archive recording:
    // the sound page is shown, and without its decoder the player would
    // only go on fetching in silence.
    FreeLiveStream();
    FreeArchivePlayer();
    StopPlayback(true);
    ClearStreamFormat();
    sLabel3->clear();
    sLabel2->clear();
    sPageControl1->setEnabled(false);  // the first status reply enables it again
    sProgressBar2->setValue(0);
    for (ostrel::SegmentGauge* meter : {ILProgressBar1, ILProgressBar2, ILProgressBar3, ILProgressBar4})
        meter->SetValue(0);
    for (ostrel::ChannelButton* master : ChannelButtons) {
        master->setEnabled(false);
        master->setText(QString());
    }
    ReleaseAllChannelButtons();
    sLabel4->clear();
    sMemo1->clear();
    EmptyPcmRing();
    {
        std::lock_guard lock(ostrel::StatusLock);
        ClearSensorPanel(-1);
    }
    SelectedChannel = 0;
}

void TOstrelForm::Timer2Timer() {
    if (!MainConnection) return;
    ostrel::RequestPacket keepAlive = ostrel::RequestPacket::KeepAlive();
    keepAlive.Scramble();
    MainConnection->SendIfConnected(keepAlive);
}

void TOstrelForm::WatchSessionLink() {
    const ostrel::TConnDevice* connection = MainConnection;
    // A pass that reports its states keeps the line itself.
    if (!SessionActive || !connection || connection->ReportingStates || connection->Finished()) {
        linkShownLost_ = false;
        return;
    }
    const int64_t lostMs = connection->MsWithoutLink();
    // A connection that is up but brings no replies (the poller forced it
    // anew) is no live link either: the pages keep their last values, and
    // the line says they are not live.
    const bool silent = StatusPoller && StatusPoller->AwaitingReply();
    if (lostMs == 0 && !silent) {
        if (linkShownLost_) sLabel2->setText(ostrel::TConnDevice::ConnectedText(connection->Device));
        linkShownLost_ = false;
        linkAnimation_ = 1;
        return;
    }
    if (!silent && lostMs <= Timing.LinkLostMs) return;
    sLabel2->setText(ostrel::TConnDevice::ConnectingText(linkAnimation_));
    linkAnimation_ = ostrel::TConnDevice::NextAnimationStep(linkAnimation_);
    linkShownLost_ = true;
}

void TOstrelForm::ShowPage(int index) {
    QSignalBlocker block(sPageControl1);
    sPageControl1->setCurrentIndex(index);
    shownPage_ = sPageControl1->currentIndex();
    // No page handler runs to take them off another page (a lost link
    // shows the sound page from the tuning page).
    ShowConfigButtons();
}

void TOstrelForm::ShowConfigButtons() {
    const bool shown = DeviceState.ConfigAccess && sPageControl1->currentIndex() == TuningPage;
    sBitBtn37->setVisible(shown);
    sBitBtn38->setVisible(shown);
}

void TOstrelForm::ShowConfigSubPage(int index) {
    QSignalBlocker block(sPageControl2);
    sPageControl2->setCurrentIndex(index);
}

void TOstrelForm::CurrentChanged1(int index) {
    const int leaving = shownPage_;
    shownPage_ = index;
    sPageControl1Changing(leaving);
    sPageControl1Change();
}

void TOstrelForm::sPageControl1Changing(int leaving) {
    if (leaving != TuningPage) return;
    SelectedChannel = 0;
    ReleaseAllChannelButtons();
}

void TOstrelForm::sPageControl1Change() {
    HoldTimer1();
    FreeFileLoader();
    const int page = sPageControl1->currentIndex();
    ShowConfigButtons();

    switch (page) {
        case SoundPage:
        case SensorPage:
            FreeArchiveLister();
            FreeArchivePlayer();
            if (sPageControl1->isEnabled()) {
                if (page == SoundPage)
                    FocusSoundChannelButton();
                else
                    FocusSensorChannelButton();
            }
            if (!StatusPoller) {
                CreateStatusPoller();
                if (StatusPoller && SelectedChannel != 0) RestartSelectedChannel();
            }
            Timer1Tag = 1;
            break;
        case ArchivePage:
            FreeStatusPoller();
            FreeLiveStream();
            UpdatePlaybackButtons(ostrel::SelectKind::NeedsListing);
            if (!ArchiveLister) CreateArchiveLister();
            if (ArchiveLister && SelectedChannel != 0) RequestArchiveListing();
            ResetArchivePage();
            Timer1Tag = 1;
            break;
        case TuningPage:
            FreeStatusPoller();
            FreeArchiveLister();
            FreeArchivePlayer();
            FreeLiveStream();
            ClearConfigPages();
            ConfigSubPage = -1;
            ShowConfigSubPage(0);
            ResetTuningPage();
            Timer1Tag = 0;
            break;
        case ServicePage:
            FreeArchiveLister();
            FreeArchivePlayer();
            FreeStatusPoller();
            FreeLiveStream();
            CreateServiceLoader();
            PrepareServicePage();
            Timer1Tag = 0;
            break;
        default:
            break;
    }

    MirrorChannelButtons();
    ReleaseTimer1();
}

void TOstrelForm::sComboBox1Change() {
    sMemo2->clear();
    const DeviceRecord* device = SelectedDevice();
    if (!device) return;
    const QString comment = FieldText(device->Comment);
    if (!comment.isEmpty()) sMemo2->setPlainText(comment);
}
