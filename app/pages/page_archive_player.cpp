// The archive page's playback: double click (resume, play another, open a
// text file in the viewer), play/pause, stop, previous and next by the
// lister's play list, the seek bar, and saving a copy of the recording.
// The player itself (audio/archive_player.h) reports through hooks bound
// here to the page's controls.
#include "app/window/main_form.h"

#include "app/pages/archive_tree_view.h"
#include "app/state/settings.h"
#include "app/window/app_globals.h"
#include "app/window/form_audio.h"
#include "app/window/ui_texts.h"
#include "app/widgets/shadow_label.h"
#include "audio/archive_lister.h"
#include "audio/archive_listing.h"
#include "audio/archive_player.h"
#include "devicelink/net_file_loader.h"
#include "platform/language.h"
#include "platform/notifier.h"
#include "platform/system_errors.h"
#include "platform/temp_files.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSlider>
#include <QTreeWidget>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

using ostrel::Tr;

constexpr ostrel::TextTwin kDownloadFailed{"Download failed: %1.", "Загрузка не удалась: %1."};
constexpr ostrel::TextTwin kNotPlayable{"This recording cannot be played.", "Эту запись нельзя воспроизвести."};
constexpr ostrel::TextTwin kSourceNotOpened{"The downloaded recording could not be opened: %1.",
                                            "Не удалось открыть загруженную запись: %1."};
constexpr ostrel::TextTwin kCopyNotSaved{"The copy could not be saved as %1: %2.",
                                         "Не удалось сохранить копию в файл %1: %2."};

bool IsTextFileExtension(const std::string& lowerExtension) {
    return lowerExtension == ".txt" || lowerExtension == ".ini" || lowerExtension == ".log" ||
           lowerExtension == ".rds";
}

int ClampToInt(uint64_t v) { return int(std::min<uint64_t>(v, uint64_t(INT_MAX))); }

// The player's reports on the page's controls.
ostrel::ArchivePlayerHooks PlayerHooks(TOstrelForm& form) {
    QPointer<TOstrelForm> self(&form);
    ostrel::ArchivePlayerHooks h;
    h.DownloadShown = [self](uint64_t receivedKiB, uint64_t sizeKiB) {
        if (!self) return;
        self->sTrackBar1->setMaximum(ClampToInt(receivedKiB));
        // A range of 0..0 would show the busy animation.
        const int maximum = std::max(1, ClampToInt(sizeKiB));
        self->sGauge1->setRange(0, maximum);
        self->sGauge1->setValue(std::min(ClampToInt(receivedKiB), maximum));
    };
    h.SeekEnabled = [self](bool on) {
        if (self) self->sTrackBar1->setEnabled(on);
    };
    h.SeekPositionShown = [self](int64_t kib) {
        if (self) self->sTrackBar1->setValue(int(std::clamp<int64_t>(kib, 0, INT_MAX)));
    };
    h.SeekHeld = [self] { return self && self->sTrackBar1->property("Tag").toInt() != 0; };
    h.ElapsedShown = [self](const QString& text) {
        if (self) self->sLabelFX116->setText(text);
    };
    h.SaveEnabled = [self](bool on) {
        if (self) self->sBitBtn39->setEnabled(on);
    };
    h.PathShown = [self](const QString& text) {
        if (!self) return;
        self->sLabelFX114->setText(text);
        // A long path does not fit the line.
        self->sLabelFX114->setToolTip(text);
    };
    // What went wrong takes the format line, which stays empty then.
    h.DownloadFailed = [self](ostrel::TransferFailure failure) {
        if (!self) return;
        const QString text = kDownloadFailed.Pick().arg(ostrel::ui::TransferFailureReason(failure));
        self->sLabelFX112->setText(text);
        self->sLabelFX112->setToolTip(text);
    };
    h.NotPlayable = [self] {
        if (!self) return;
        self->sLabelFX112->setText(kNotPlayable.Pick());
        self->sLabelFX112->setToolTip(kNotPlayable.Pick());
    };
    h.Cleared = [self] {
        if (!self) return;
        self->sBitBtn39->setEnabled(false);
        self->sLabelFX114->clear();
        self->sLabelFX114->setToolTip(QString());
        self->sLabelFX112->clear();
        self->sLabelFX112->setToolTip(QString());
        self->sGauge1->setRange(0, 1);
        self->sGauge1->setValue(0);
        self->sTrackBar1->setEnabled(false);
        self->sTrackBar1->setValue(0);
        self->sLabelFX116->clear();
    };
    return h;
}

}  // namespace

void TOstrelForm::sTreeView1DblClick() {
    if (!ArchiveLister) return;
    // The double click acts on the item it hit (the click before it selected
    // it), not on a text file selected earlier.
    bool directory = false;
    const std::string clicked = ostrel::ArchiveItemPath(sTreeView1->currentItem(), &directory);
    if (directory) return;
    ostrel::SelectKind kind = ArchiveLister->SelectionKind;
    if (!ArchiveLister->OtherFile.empty() && ArchiveLister->OtherFile == clicked) kind = ostrel::SelectKind::OtherFile;

    switch (kind) {
        case ostrel::SelectKind::AudioFile:
            if (ArchivePlayer) {
                // The recording that plays (or is paused) goes on.
                if (ArchivePlayer->RemotePath == ArchiveLister->RootPath + ArchiveLister->CurrentPath) {
                    Audio().Playback.PlaybackPaused = false;
                    return;
                }
                FreeArchivePlayer();
            }
            sBitBtn10Click();
            return;
        case ostrel::SelectKind::OtherFile: {
            FreeFileLoader();
            if (clicked.empty() || !IsTextFileExtension(ostrel::LowerExtension(clicked))) return;
            ostrel::TNetFileLoader* loader = MakeFileLoader();
            if (!loader) return;
            loader->SetMode(ostrel::LoaderMode::ShowInViewer);
            loader->SetRemoteName(ArchiveLister->RootPath + clicked);
            loader->SetDisplayName(clicked);
            FileLoader = loader;
            loader->Start();
            return;
        }
        case ostrel::SelectKind::NeedsListing:
            return;
    }
}

namespace {

// A new player for a recording of the folder whose playable names are
// playList; root is the channel's archive root ("~/REC/3").
void StartArchivePlayer(TOstrelForm& form, const std::string& root, const std::string& path,
                        std::vector<std::string> playList) {
    const DeviceRecord* device = form.SelectedDevice();
    if (!device || path.empty()) return;
    ostrel::FormAudio& audio = form.Audio();
    form.sTrackBar1->setValue(0);
    auto* player = new ostrel::TOnlineFile(audio.Slots, audio.Playback, PlayerHooks(form));
    player->RemotePath = root + path;
    player->DisplayPath = path;
    player->PlayList = std::move(playList);
    player->Device = *device;
    player->TempPrefix = ostrel::TempPrefix;
    form.sBitBtn11->setEnabled(true);
    form.ArchivePlayingPath = player->DisplayPath;
    form.ArchivePlayer = player;
    player->Start();
}

}  // namespace

void TOstrelForm::sBitBtn10Click() {
    if (ArchivePlayer) {
        ostrel::AudioPlayback& playback = Audio().Playback;
        playback.PlaybackPaused = !playback.PlaybackPaused.load();
    } else {
        // Only a recording the model knows is fetched: a folder selected
        // since the last one stopped is never asked for as a file.
        if (!ArchiveLister || ArchiveLister->SelectionKind != ostrel::SelectKind::AudioFile ||
            ArchiveLister->CurrentPath.empty())
            return;
        StartArchivePlayer(*this, ArchiveLister->RootPath, ArchiveLister->CurrentPath, ArchiveLister->PlayList());
    }
    sTreeView1->viewport()->update();
}

void TOstrelForm::sBitBtn11Click() {
    if (!ArchivePlayer) return;
    FreeArchivePlayer();
    // Play now starts the selection, if it is a recording.
    if (ArchiveLister && !ArchiveLister->CurrentPath.empty())
        UpdatePlaybackButtons(ArchiveLister->SelectionKind);
    else
        UpdatePlaybackButtons(ostrel::SelectKind::NeedsListing);
}

// Previous, next and the advance at the end of a recording walk the folder
// of the recording that plays, by the names it started with.
void TOstrelForm::StepArchivePlayer(bool next) {
    const ostrel::TOnlineFile* playing = ArchivePlayer;
    if (!playing || !ArchiveLister) return;
    std::string path = playing->DisplayPath;
    std::vector<std::string> playList = playing->PlayList;
    const int found = next ? ostrel::NextInPlayList(playList, path) : ostrel::PrevInPlayList(playList, path);
    if (found != 0) return;
    // The same channel's archive as the recording that plays.
    const std::string& remote = playing->RemotePath;
    const std::string root = remote.ends_with(playing->DisplayPath)
                                 ? remote.substr(0, remote.size() - playing->DisplayPath.size())
                                 : ArchiveLister->RootPath;
    // The selection follows the recording, unless another item has been
    // chosen since.
    if (ArchiveLister->CurrentPath == playing->DisplayPath) ArchiveLister->CurrentPath = path;
    FreeArchivePlayer();
    sBitBtn9->setEnabled(ostrel::HasPrevInPlayList(playList, path));
    sBitBtn12->setEnabled(ostrel::HasNextInPlayList(playList, path));
    // A new player for the new path, from its beginning.
    StartArchivePlayer(*this, root, path, std::move(playList));
    sTreeView1->viewport()->update();
}

void TOstrelForm::sBitBtn12Click() { StepArchivePlayer(true); }

void TOstrelForm::sBitBtn9Click() { StepArchivePlayer(false); }

// ---- Seek bar -------------------------------------------------------------------

void TOstrelForm::sTrackBar1MouseDown() {
    Audio().Playback.PlaybackPaused = true;
    sTrackBar1->setProperty("Tag", 1);
    sTrackBar1Change();
}

void TOstrelForm::sTrackBar1Change() {
    if (!ArchivePlayer) return;
    ArchivePlayer->SeekTarget = int64_t(sTrackBar1->value()) * 1024;
    const int32_t average = Audio().Playback.AverageBitrate;
    // While the bar is held it shows the time of the place chosen.
    if (average != 0 && sTrackBar1->property("Tag").toInt() == 1)
        sLabelFX116->setText(ostrel::ElapsedTimeText(ArchivePlayer->SeekTarget * 8 / average));
}

void TOstrelForm::sTrackBar1MouseUp() {
    if (ArchivePlayer) {
        // The ring is emptied while the pause of the press still holds; the
        // pause is lifted last, so a seek always leaves playback running.
        ArchivePlayer->SeekToTarget();
        Audio().Playback.PlaybackPaused = false;
    }
    sTrackBar1->setProperty("Tag", 0);
}

// ---- Save a copy ------------------------------------------------------------------

void TOstrelForm::sBitBtn39Click() {
    if (!ArchivePlayer) return;
    // Opened first: the copy is taken from this file even if the player ends
    // while the dialog is open.
    QFile source(ArchivePlayer->TempPath());
    if (source.fileName().isEmpty() || !source.open(QIODevice::ReadOnly)) {
        const QString reason =
            source.fileName().isEmpty() ? Tr("no file", "нет файла") : ostrel::SystemReasonText(source.errorString());
        ostrel::ShowMessageBox(QString::fromLatin1(ostrel::ui::kBoxCaption), kSourceNotOpened.Pick().arg(reason),
                               ostrel::BoxIcon::Error);
        return;
    }
    const std::string& remote = ArchivePlayer->RemotePath;
    const size_t slash = remote.rfind('/');
    const QString proposed =
        ostrel::CleanLocalName(QString::fromStdString(slash == std::string::npos ? remote : remote.substr(slash + 1)));

    ostrel::Settings settings;
    const QString folder = settings.SaveFolder();
    if (!folder.isEmpty()) SaveDialog1->setDirectory(folder);
    SaveDialog1->setDefaultSuffix(QFileInfo(proposed).suffix());
    SaveDialog1->selectFile(proposed);
    SaveDialog1->setWindowTitle(Tr("Save a copy", "Сохранить копию"));
    SaveDialog1->setLabelText(QFileDialog::Accept, ostrel::ui::kDialogSave.Pick());
    SaveDialog1->setLabelText(QFileDialog::Reject, ostrel::ui::kDialogCancel.Pick());
    SaveDialog1->setLabelText(QFileDialog::FileName, ostrel::ui::kDialogFileName.Pick());
    SaveDialog1->setLabelText(QFileDialog::LookIn, ostrel::ui::kDialogLookIn.Pick());
    SaveDialog1->setLabelText(QFileDialog::FileType, ostrel::ui::kDialogFileType.Pick());
    if (SaveDialog1->exec() != QDialog::Accepted) return;
    const QStringList chosen = SaveDialog1->selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) return;
    const QFileInfo target(chosen.first());
    QString chosenFolder = QDir::toNativeSeparators(target.absolutePath());
    if (!chosenFolder.endsWith(QDir::separator())) chosenFolder += QDir::separator();
    settings.WriteSaveFolder(chosenFolder);

    // Written under a temporary name beside the chosen one and renamed when
    // complete: a failed copy never leaves a part under the chosen name.
    QSaveFile copy(target.absoluteFilePath());
    // The file's reason is the system's text, in the system's locale.
    auto fail = [&](const QString& systemReason) {
        copy.cancelWriting();
        ostrel::ShowMessageBox(QString::fromLatin1(ostrel::ui::kBoxCaption),
                               kCopyNotSaved.Pick().arg(QDir::toNativeSeparators(target.absoluteFilePath()),
                                                        ostrel::SystemReasonText(systemReason)),
                               ostrel::BoxIcon::Error);
    };
    // Unbuffered, and what a short write left is written again: the write
    // that then fails carries the system's reason (a full disk says so),
    // where a short or buffered write leaves only "Unknown error".
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return fail(copy.errorString());
    std::vector<char> block(131072);
    for (;;) {
        const qint64 n = source.read(block.data(), qint64(block.size()));
        if (n < 0) return fail(source.errorString());
        if (n == 0) break;
        for (qint64 done = 0; done < n;) {
            const qint64 w = copy.write(block.data() + done, n - done);
            if (w <= 0) return fail(copy.errorString());
            done += w;
        }
    }
    if (!copy.commit()) fail(copy.errorString());
}
