// Creation and release of the session's thread objects: one function each,
// so that every page and session path frees an object the same way.
//
// A pointer is nulled before its object is destroyed: destroying a thread
// waits for it while serving its pending calls to the main thread, and such
// a call may run a page switch or the session reset, which must find the
// pointer already empty.
#include "app/window/main_form.h"

#include "app/state/device_state.h"
#include "devicelink/conn_device.h"

#include <QLabel>
#include <QTreeWidget>

#include <utility>

#include "app/state/status_poller.h"
#include "audio/archive_lister.h"
#include "audio/archive_player.h"
#include "audio/online_stream.h"
#include "devicelink/net_file_loader.h"
#include "devicelink/upload_finisher.h"

#include "app/widgets/shadow_label.h"

namespace {
// Frees what `owner` points to, emptying the pointer first.
template <class T>
void Release(T*& owner) {
    delete std::exchange(owner, nullptr);
}
}  // namespace

void TOstrelForm::FreeMainConnection() { Release(MainConnection); }

void TOstrelForm::FreeStatusPoller() {
    Release(StatusPoller);
}

void TOstrelForm::FreeArchiveLister() {
    Release(ArchiveLister);
}

// An upload the loader accepted goes on without it (ReleaseLoader), and a
// failure still reaches this window's "could not be sent" box.
void TOstrelForm::FreeFileLoader() { ostrel::ReleaseLoader(FileLoader); }

void TOstrelForm::FreeLiveStream() {
    Release(LiveStream);
}

void TOstrelForm::FreeArchivePlayer() {
    Release(ArchivePlayer);
    // Nothing plays: the tree draws every item plainly from its next paint.
    if (!ArchivePlayingPath.empty()) {
        ArchivePlayingPath.clear();
        if (sTreeView1) sTreeView1->viewport()->update();
    }
}

// The session's objects in the order the session close frees them.
void TOstrelForm::FreeSessionObjects() {
    FreeFileLoader();
    FreeArchiveLister();
    FreeStatusPoller();
    FreeMainConnection();
    FreeLiveStream();
    FreeArchivePlayer();
}

// The status poller (sound and sensor pages), created running.
void TOstrelForm::CreateStatusPoller() {
    if (StatusPoller || !MainConnection) return;
    // A new poller starts without an alarm of its own.
    DeviceState.SensorAlarm = false;
    DeviceState.AlarmLatch = false;
    StatusPoller = new ostrel::TpStream(*MainConnection, [this](ostrel::TpStream& poller) {
        ApplyStatusReply(poller.Reply(), poller.Bulk(), poller.NextDiskPoll, ostrel::TpStream::Now());
    });
}

// The archive lister (archive page), created running; its results go to the
// page's controls on the main thread.
void TOstrelForm::CreateArchiveLister() {
    if (ArchiveLister || !MainConnection) return;
    sLabelFX111->clear();
    ostrel::ArchiveListerHooks hooks;
    hooks.DiskUsageShown = [this](const ostrel::DiskUsage& usage) {
        sLabelFX111->setText(ostrel::FormatDiskUsageLabel(usage.UsedKiB, usage.TotalKiB, usage.Percent));
    };
    hooks.DiskUsageCleared = [this] { sLabelFX111->clear(); };
    hooks.ArchiveDepthsShown = [this](const std::array<int32_t, 8>& days) { ShowArchiveDepths(days); };
    hooks.TreeRebuilt = [this](const ostrel::ArchiveTreeNode& root) { ShowArchiveTree(root); };
    ArchiveLister = new ostrel::TpAStream(*MainConnection, std::move(hooks));
}

// The service page's loader: created suspended in ShowLog mode with a copy of
// the selected device, remote name "~/SYS/UPD/UPDATE.LOG", then started. It
// stays for the page's hidden tools.
void TOstrelForm::CreateServiceLoader() {
    ostrel::TNetFileLoader* loader = MakeFileLoader();
    if (!loader) return;
    loader->SetMode(ostrel::LoaderMode::ShowLog);
    loader->SetRemoteName("~/SYS/UPD/UPDATE.LOG");
    FileLoader = loader;
    loader->Start();
}

// Asks the archive lister for the selected channel's listing.
void TOstrelForm::RequestArchiveListing() {
    if (ArchiveLister && SelectedChannel != 0) ArchiveLister->RequestDirList(SelectedChannel);
}

void TOstrelForm::RewriteDiskUsage() {
    // Before the first report (or after one without the disk) there are no
    // figures to show.
    if (!ArchiveLister || !ArchiveLister->DiskKnown()) return;
    sLabelFX111->setText(
        ostrel::FormatDiskUsageLabel(ArchiveLister->DiskUsed, ArchiveLister->DiskTotal, ArchiveLister->DiskPercent));
}
