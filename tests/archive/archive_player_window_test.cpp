// The archive page's playback against the simulated device, with a manual
// sound output the test pulls: double click plays, resumes and opens text
// files; play/pause, stop, previous and next; the length line and the step
// to the next recording from the status timer; the seek bar; save a copy.
#include "archive_window_fixture.h"

#include "app/state/settings.h"
#include "app/window/app_globals.h"
#include "app/widgets/channel_button.h"
#include "app/widgets/segment_gauge.h"
#include "app/widgets/shadow_label.h"
#include "app/window/form_audio.h"
#include "audio/archive_lister.h"
#include "audio/archive_player.h"
#include "audio/manual_output.h"
#include "devicelink/conn_device.h"
#include "devicelink/net_file_loader.h"
#include "interface_language.h"
#include "platform/language.h"
#include "sim_process.h"
#include "test_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>

#include <sys/mount.h>
#include <sys/resource.h>

namespace {

class ArchivePlayerWindowTest : public ArchiveWindowFixture {
protected:
    void SetUp() override {
        ArchiveWindowFixture::SetUp();
        savedFactory_ = ostrel::FormAudio::MakeOutput;
        ostrel::FormAudio::MakeOutput = [this](ostrel::BlockSource& source) -> std::unique_ptr<ostrel::AudioOutput> {
            auto out = std::make_unique<ostrel::ManualOutput>(source);
            out->SetDevices({QStringLiteral("Card")});
            output_ = out.get();
            return out;
        };
        TOstrelForm::Timing.StatusTimerMs = 50;

        long_ = ReadFixture("long-l440-r660-44100-stereo-cbr128-60s.mp3");
        glide_ = ReadFixture("archive-m500to1000-22050-mono-q0-150s.ogg");
        ASSERT_FALSE(long_.isEmpty() || glide_.isEmpty()) << "fixtures missing";
        const QString root = dir_->filePath(QStringLiteral("device"));
        WriteFile(root + "/ARC/1/CONFIG.INI", "[channel]\r\nmode=recorder\r\nname=Radio $chan\r\n");
        WriteFile(root + "/REC/1/2024/1 long.mp3", long_);
        WriteFile(root + "/REC/1/2024/2.ogg", glide_);
        WriteFile(root + "/REC/1/2024/3.mp3", long_);
        WriteFile(root + "/REC/1/2024/notes.txt", "first line\nвторая строка\n");
        WriteFile(root + "/REC/1/2024/image.jpg", "jpeg");
        WriteFile(root + "/REC/1/short.mp3", long_.left(3000));
        // A second folder, holding some of the first one's names.
        WriteFile(root + "/REC/1/2025/1 long.mp3", long_);
        WriteFile(root + "/REC/1/2025/3.mp3", long_);
        // Channel 1 live, its first two seconds at once.
        WriteFile(root + "/sim/stream1.mp3", ReadFixture("tone-l440-r660-44100-stereo-cbr128.mp3"));
        SimProcess::Options o;
        o.root = root;
        o.extraArgs = QStringList{"--burst-ms", "1900"};
        ASSERT_NO_FATAL_FAILURE(StartSim(o));
        Open();
        OwnTempPrefix();
        boxes_.clear();
    }
    void TearDown() override {
        ArchiveWindowFixture::TearDown();
        ostrel::FormAudio::MakeOutput = savedFactory_;
    }

    // Connected, archive page, channel 1, folder 2024 listed.
    void OpenYear() { ArchiveWindowFixture::OpenYear(QStringLiteral("2.ogg")); }
    // Waits while the sound output takes what the ring holds (`blocks` per
    // turn), at a recording's end its last part of less than a block too.
    bool PlayUntil(const std::function<bool()>& pred, int timeoutMs, int blocks = 2) {
        return WaitUntil(
            [&] {
                ostrel::AudioPlayback& pb = F().Audio().Playback;
                for (int i = 0; i < blocks && output_ && output_->Running() && !pb.PlaybackPaused.load() &&
                                (pb.Ring().Fill() >= ostrel::PcmRing::BlockSamples || pb.Ring().EndMarked());
                     ++i)
                    output_->Pull(1);
                return pred();
            },
            timeoutMs);
    }
    std::string Playing() { return F().ArchivePlayer ? F().ArchivePlayer->DisplayPath : std::string("none"); }

    // The folder copies are saved to, made and remembered as the last save's.
    QString SavesFolder() {
        const QString saves = dir_->filePath(QStringLiteral("saves"));
        QDir().mkpath(saves);
        ostrel::Settings().WriteSaveFolder(saves + "/");
        return saves;
    }
    // What the save dialog proposed.
    struct Proposed {
        QString directory, name, suffix;
    };
    // Save a copy through the dialog: the copy goes to target, or the
    // dialog is cancelled for an empty target.
    Proposed SaveAs(const QString& target) {
        Proposed seen;
        QFileDialog* dialog = F().SaveDialog1;
        QTimer::singleShot(0, dialog, [&seen, target, dialog] {
            seen.directory = dialog->directory().absolutePath();
            seen.suffix = dialog->defaultSuffix();
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) {
                ADD_FAILURE() << "no file name field";
                dialog->reject();
                return;
            }
            seen.name = name->text();
            if (target.isEmpty()) {
                dialog->reject();
                return;
            }
            name->setText(target);
            dialog->QDialog::accept();  // past the file dialog's own checks and prompts
        });
        F().sBitBtn39Click();
        return seen;
    }

    ostrel::FormAudio::OutputFactory savedFactory_;
    ostrel::ManualOutput* output_ = nullptr;
    QByteArray long_, glide_;
};

TEST_F(ArchivePlayerWindowTest, PlaysPausesResumesStepsAndRunsOnByItself) {
    OpenYear();
    ostrel::AudioPlayback& pb = F().Audio().Playback;

    // A double click plays the recording while it downloads.
    DoubleClick(Item({"[/]", "[2024]", "1 long.mp3"}));
    ASSERT_NE(F().ArchivePlayer, nullptr);
    ostrel::TOnlineFile* first = F().ArchivePlayer;
    EXPECT_EQ(first->RemotePath, "~/REC/1/2024/1 long.mp3");
    EXPECT_EQ(F().ArchivePlayingPath, "/2024/1 long.mp3");
    EXPECT_TRUE(Buttons(false, true, true, true));
    ASSERT_TRUE(PlayUntil([&] { return output_->Running() && F().sBitBtn39->isEnabled(); }, 8000));
    EXPECT_EQ(F().sLabelFX114->text(), QStringLiteral("/2024/1 long.mp3"));
    EXPECT_EQ(F().sGauge1->value(), F().sGauge1->maximum());
    EXPECT_EQ(F().sGauge1->maximum(), int(long_.size() / 1024));
    EXPECT_TRUE(F().sTrackBar1->isEnabled());
    EXPECT_EQ(F().sTrackBar1->maximum(), int(long_.size() / 1024));

    // The status timer averages the bit rates, then writes the length line,
    // and the time runs.
    ASSERT_TRUE(PlayUntil([&] { return !F().sLabelFX112->text().isEmpty(); }, 8000));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^0h1m[01]s, mp3, 44\\.100 kHz, stereo, 128\\.00 kbit/s$"))
                    .match(F().sLabelFX112->text())
                    .hasMatch())
        << F().sLabelFX112->text().toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^00:00:\\d\\d$")).match(F().sLabelFX116->text()).hasMatch())
        << F().sLabelFX116->text().toStdString();

    // Play pauses and plays on; a double click on the paused recording
    // resumes it without fetching it again.
    F().sBitBtn10->click();
    EXPECT_TRUE(pb.PlaybackPaused.load());
    F().sBitBtn10->click();
    EXPECT_FALSE(pb.PlaybackPaused.load());
    F().sBitBtn10->click();
    DoubleClick(Item({"[/]", "[2024]", "1 long.mp3"}));
    EXPECT_FALSE(pb.PlaybackPaused.load());
    EXPECT_EQ(F().ArchivePlayer, first);
    EXPECT_EQ(sim_->RequestCount(7, "~/REC/1/2024/1 long.mp3"), 1);

    // Played to its end, the next recording follows by itself.
    ASSERT_TRUE(PlayUntil([&] { return Playing() == "/2024/2.ogg"; }, 20000, 40));
    EXPECT_EQ(F().ArchivePlayingPath, "/2024/2.ogg");
    EXPECT_EQ(F().ArchiveLister->CurrentPath, "/2024/2.ogg");
    EXPECT_TRUE(Buttons(true, true, true, true));
    ASSERT_TRUE(PlayUntil([&] { return F().sLabelFX112->text().startsWith("0h"); }, 8000));
    EXPECT_TRUE(F().sLabelFX112->text().contains(QStringLiteral(", ogg, 22.050 kHz, mono, ")))
        << F().sLabelFX112->text().toStdString();

    // Next and previous by hand.
    F().sBitBtn12->click();
    EXPECT_EQ(Playing(), "/2024/3.mp3");
    EXPECT_TRUE(Buttons(true, true, true, false));
    F().sBitBtn9->click();
    EXPECT_EQ(Playing(), "/2024/2.ogg");
    F().sBitBtn12->click();
    // The last one played out: nothing follows, the player stays.
    ASSERT_TRUE(PlayUntil([&] { return pb.ArchivePlaybackEnded != 0; }, 20000, 40));
    PlayUntil([] { return false; }, 300);
    EXPECT_EQ(Playing(), "/2024/3.mp3");

    // Stop ends it and empties the player's controls.
    F().sBitBtn11->click();
    EXPECT_EQ(F().ArchivePlayer, nullptr);
    EXPECT_TRUE(F().ArchivePlayingPath.empty());
    EXPECT_TRUE(F().sLabelFX114->text().isEmpty());
    EXPECT_TRUE(F().sLabelFX112->text().isEmpty());
    EXPECT_TRUE(F().sLabelFX116->text().isEmpty());
    EXPECT_FALSE(F().sTrackBar1->isEnabled());
    EXPECT_EQ(F().sGauge1->value(), 0);
    EXPECT_FALSE(F().sBitBtn39->isEnabled());
    EXPECT_FALSE(output_->Running());
    EXPECT_TRUE(boxes_.isEmpty());
}

TEST_F(ArchivePlayerWindowTest, SeekBarPausesWhileHeldAndPlaysOnFromWhereItIsReleased) {
    OpenYear();
    ostrel::AudioPlayback& pb = F().Audio().Playback;
    DoubleClick(Item({"[/]", "[2024]", "1 long.mp3"}));
    ASSERT_TRUE(PlayUntil([&] { return F().sBitBtn39->isEnabled() && pb.AverageBitrate == 128000; }, 10000));
    ostrel::TOnlineFile* player = F().ArchivePlayer;

    // Held: paused, the time of the place chosen shown, nothing read.
    F().sTrackBar1MouseDown();
    EXPECT_TRUE(pb.PlaybackPaused.load());
    EXPECT_EQ(F().sTrackBar1->property("Tag").toInt(), 1);
    F().sTrackBar1->setValue(500);
    EXPECT_EQ(player->SeekTarget, 500 * 1024);
    EXPECT_EQ(F().sLabelFX116->text(), QStringLiteral("00:00:32"));
    const uint64_t before = player->PlayPosition;
    PlayUntil([] { return false; }, 200);
    EXPECT_EQ(player->PlayPosition, before);
    EXPECT_EQ(F().sTrackBar1->value(), 500);

    // Released: from there on, playing (also when it was paused before).
    F().sTrackBar1MouseUp();
    EXPECT_FALSE(pb.PlaybackPaused.load());
    EXPECT_EQ(F().sTrackBar1->property("Tag").toInt(), 0);
    ASSERT_TRUE(PlayUntil([&] { return output_->Running() && player->Resync == 0; }, 5000));
    EXPECT_GE(player->PlayPosition, 500u * 1024);
    EXPECT_LT(player->PlayPosition, 560u * 1024);

    // A press on the groove, three quarters along, seeks there.
    F().sBitBtn10->click();  // paused before: the seek leaves it playing
    QSlider* bar = F().sTrackBar1;
    const QPoint at(bar->width() * 3 / 4, bar->height() / 2);
    QTest::mousePress(bar, Qt::LeftButton, {}, at);
    EXPECT_TRUE(pb.PlaybackPaused.load());
    EXPECT_NEAR(bar->value(), bar->maximum() * 3 / 4, bar->maximum() / 10);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, at);
    EXPECT_FALSE(pb.PlaybackPaused.load());
    EXPECT_EQ(player->SeekTarget, int64_t(bar->value()) * 1024);
    ASSERT_TRUE(PlayUntil([&] { return player->Resync == 0; }, 5000));
    EXPECT_GE(player->PlayPosition, uint64_t(player->SeekTarget));
}

TEST_F(ArchivePlayerWindowTest, DoubleClickOpensTextFilesInTheViewerOnly) {
    OpenYear();
    QString title, text;
    OnNextModal([&](QWidget* w) {
        title = w->windowTitle();
        if (auto* memo = w->findChild<QPlainTextEdit*>()) text = memo->toPlainText();
    });
    DoubleClick(Item({"[/]", "[2024]", "notes.txt"}));
    ASSERT_NE(F().FileLoader, nullptr);
    EXPECT_EQ(F().FileLoader->RemoteName(), "~/REC/1/2024/notes.txt");
    ASSERT_TRUE(WaitUntil([&] { return !title.isEmpty(); }, 5000));
    EXPECT_EQ(title, QStringLiteral("1/2024/notes.txt"));
    EXPECT_TRUE(text.contains(QStringLiteral("вторая строка"))) << text.toStdString();
    EXPECT_EQ(F().ArchivePlayer, nullptr);

    // A folder double-clicked after it opens nothing; neither does an image.
    const int loads = sim_->RequestCount(7, "~/REC/1/2024/notes.txt");
    const ostrel::TNetFileLoader* const notesLoader = F().FileLoader;
    DoubleClick(Item({"[/]", "[2024]"}));
    ASSERT_EQ(F().FileLoader, notesLoader);  // neither freed nor replaced
    EXPECT_EQ(F().FileLoader->RemoteName(), "~/REC/1/2024/notes.txt");
    EXPECT_EQ(F().ArchivePlayer, nullptr);
    QTest::qWait(300);
    EXPECT_EQ(sim_->RequestCount(7, "~/REC/1/2024/notes.txt"), loads);
    DoubleClick(Item({"[/]", "[2024]", "image.jpg"}));
    EXPECT_EQ(F().FileLoader, nullptr);
    EXPECT_EQ(F().ArchivePlayer, nullptr);
    EXPECT_EQ(sim_->RequestCount(7, "~/REC/1/2024/image.jpg"), 0);
    EXPECT_TRUE(boxes_.isEmpty());
}

// A recording that will never play says why on the format line, in the
// chosen language, and the status timer leaves that line alone.
TEST_F(ArchivePlayerWindowTest, ARecordingThatCannotPlaySaysWhy) {
    OpenYear();
    // The lister's periodic queries have been answered: the next reply is the player's.
    ASSERT_TRUE(
        sim_->WaitForLog([](const QList<QJsonObject>& log) { return SimProcess::RequestCount(log, 11) > 0; }, 5000));
    PlayUntil([] { return false; }, 300);
    const struct {
        const char* fault;  // control line before the double click, or null
        QStringList item;
        bool russian;
        const char* text;
    } cases[] = {
        {"fault badcheck-next", {"[/]", "[2024]", "1 long.mp3"}, false,
         "Download failed: the device's reply was damaged."},
        {"fault badcheck-next", {"[/]", "[2024]", "1 long.mp3"}, true,
         "Загрузка не удалась: ответ устройства повреждён."},
        {nullptr, {"[/]", "short.mp3"}, false, "This recording cannot be played."},
        {nullptr, {"[/]", "short.mp3"}, true, "Эту запись нельзя воспроизвести."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.last().toStdString() + (c.russian ? " ru" : " en"));
        ostrel::RussianUi = c.russian;
        F().sBitBtn11->click();
        if (c.fault) {
            ASSERT_TRUE(sim_->Control(c.fault));
        }
        DoubleClick(Item(c.item));
        ASSERT_NE(F().ArchivePlayer, nullptr);
        ASSERT_TRUE(PlayUntil([&] { return !F().sLabelFX112->text().isEmpty(); }, 8000));
        EXPECT_EQ(F().sLabelFX112->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(F().sLabelFX114->text(), QString::fromStdString(F().ArchivePlayer->DisplayPath));
        PlayUntil([] { return false; }, 150);  // three status timer ticks
        EXPECT_EQ(F().sLabelFX112->text(), QString::fromUtf8(c.text));
        EXPECT_FALSE(F().sBitBtn39->isEnabled());
        EXPECT_FALSE(F().sTrackBar1->isEnabled());
    }
    ostrel::RussianUi = false;
    // Stop still ends it at once.
    F().sBitBtn11->click();
    EXPECT_EQ(F().ArchivePlayer, nullptr);
    EXPECT_TRUE(F().sLabelFX112->text().isEmpty());
}

// The session's connection lost for good: the live controls are reset and
// the sound page shown; the recording does not go on (silent, without its
// decoder) on a connection of its own.
TEST_F(ArchivePlayerWindowTest, LostSessionConnectionEndsThePlayer) {
    OpenYear();
    DoubleClick(Item({"[/]", "[2024]", "1 long.mp3"}));
    ASSERT_TRUE(PlayUntil([&] { return output_->Running(); }, 8000));
    // The device goes away and does not come back.
    sim_->Stop();
    ASSERT_TRUE(WaitUntil([&] { return F().sPageControl1->currentIndex() == TOstrelForm::SoundPage; }, 8000));
    EXPECT_EQ(F().ArchivePlayer, nullptr);
    EXPECT_TRUE(F().ArchivePlayingPath.empty());
    EXPECT_FALSE(output_->Running());
    // The session itself stays open until the user disconnects.
    EXPECT_TRUE(F().SessionActive);
}

// Save a copy: the dialog proposes the recording's name in the folder of
// the last save; the copy is the device's file; a copy that cannot be
// written is reported and leaves nothing under the chosen name.
TEST_F(ArchivePlayerWindowTest, SaveCopyWritesTheWholeFileOrReportsWhyNot) {
    OpenYear();
    DoubleClick(Item({"[/]", "[2024]", "2.ogg"}));
    ASSERT_TRUE(PlayUntil([&] { return F().sBitBtn39->isEnabled(); }, 8000));
    const QString saves = SavesFolder();

    const QString copy = saves + "/copy.ogg";
    const Proposed seen = SaveAs(copy);
    EXPECT_EQ(seen.directory, saves);
    EXPECT_EQ(seen.name, QStringLiteral("2.ogg"));
    EXPECT_EQ(seen.suffix, QStringLiteral("ogg"));
    QFile saved(copy);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll() == glide_);
    EXPECT_EQ(ostrel::Settings().SaveFolder(), QDir::toNativeSeparators(saves) + "/");
    EXPECT_TRUE(boxes_.isEmpty());

    // Cancelled: nothing written.
    SaveAs(QString());
    EXPECT_EQ(QDir(saves).entryList(QDir::Files), QStringList{"copy.ogg"});

    // A folder that does not exist: the reason in a box, in either language.
    for (bool russian : {false, true}) {
        ostrel::RussianUi = russian;
        boxes_.clear();
        const QString missing = saves + "/no such folder/copy.ogg";
        SaveAs(missing);
        ASSERT_EQ(boxes_.size(), 1);
        EXPECT_EQ(boxes_[0].icon, ostrel::BoxIcon::Error);
        EXPECT_TRUE(boxes_[0].text.startsWith(russian ? QStringLiteral("Не удалось сохранить копию")
                                                      : QStringLiteral("The copy could not be saved as ")))
            << boxes_[0].text.toStdString();
        EXPECT_TRUE(boxes_[0].text.contains(QStringLiteral("no such folder"))) << boxes_[0].text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(missing));
    }
    ostrel::RussianUi = false;

    // The downloaded file gone: reported, no dialog, nothing written.
    boxes_.clear();
    QFile::remove(F().ArchivePlayer->TempPath());
    F().sBitBtn39Click();
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_TRUE(boxes_[0].text.startsWith(QStringLiteral("The downloaded recording could not be opened")))
        << boxes_[0].text.toStdString();
    EXPECT_EQ(QDir(saves).entryList(QDir::Files), QStringList{"copy.ogg"});
}

// A replaced file under the chosen name stays whole when the copy fails
// half-way: the copy goes to a temporary name beside it first.
TEST_F(ArchivePlayerWindowTest, AFailedCopyLeavesTheEarlierFileWhole) {
    OpenYear();
    DoubleClick(Item({"[/]", "[2024]", "2.ogg"}));
    ASSERT_TRUE(PlayUntil([&] { return F().sBitBtn39->isEnabled(); }, 8000));
    const QString saves = SavesFolder();
    const QString target = saves + "/keep.ogg";
    WriteFile(target, "earlier copy");
    // A source that opens but cannot be read: the process's own memory
    // file gives an error at offset 0.
    const QString source = F().ArchivePlayer->TempPath();
    ASSERT_TRUE(QFile::remove(source));
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), source));
    SaveAs(target);
    QFile::remove(source);
    ASSERT_EQ(boxes_.size(), 1) << "no report";
    EXPECT_TRUE(boxes_[0].text.startsWith(QStringLiteral("The copy could not be saved as "))) << boxes_[0].text.toStdString();
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("earlier copy"));
    EXPECT_EQ(QDir(saves).entryList(QDir::Files), QStringList{"keep.ogg"});
}

// A pause belongs to the recording that was paused: however that recording
// goes, the live channel played next is heard.
TEST_F(ArchivePlayerWindowTest, APauseEndsWithItsRecording) {
    ostrel::AudioPlayback& pb = F().Audio().Playback;
    auto connect = [&] {
        if (F().SessionActive) return;
        F().sButton1Click();
        ASSERT_TRUE(WaitUntil([&] { return F().sBitBtn1->isEnabled(); }, 8000));
    };
    // A recording of 2024 plays, and is paused.
    auto playAndPause = [&] {
        ASSERT_NO_FATAL_FAILURE(connect());
        F().sPageControl1->setCurrentIndex(TOstrelForm::ArchivePage);
        F().sBitBtn21->click();
        ASSERT_TRUE(WaitUntil([&] { return Item({"[/]", "[2024]"}) != nullptr; }, 5000));
        Click(Item({"[/]", "[2024]"}));
        ASSERT_TRUE(WaitUntil([&] { return Item({"[/]", "[2024]", "1 long.mp3"}) != nullptr; }, 5000));
        DoubleClick(Item({"[/]", "[2024]", "1 long.mp3"}));
        ASSERT_TRUE(PlayUntil([&] { return output_->Running(); }, 8000));
        F().sBitBtn10->click();
        ASSERT_TRUE(pb.PlaybackPaused.load());
    };
    const struct {
        const char* how;
        bool plays;  // a recording plays and is paused before the end
        std::function<void()> end;
    } ways[] = {
        {"stopped", true, [&] { F().sBitBtn11->click(); }},
        {"page left", true, [] {}},
        {"session closed and opened again", true,
         [&] {
             F().sButton1Click();  // disconnect
             ASSERT_FALSE(F().SessionActive);
             ASSERT_NO_FATAL_FAILURE(connect());
         }},
        {"paused without a recording", false, [&] { pb.PlaybackPaused = true; }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        if (way.plays) {
            ASSERT_NO_FATAL_FAILURE(playAndPause());
        } else {
            ASSERT_NO_FATAL_FAILURE(connect());
        }
        ASSERT_NO_FATAL_FAILURE(way.end());
        F().sPageControl1->setCurrentIndex(TOstrelForm::SoundPage);
        EXPECT_EQ(F().ArchivePlayer, nullptr);
        // Channel 1 live (the page may have started it again by itself).
        if (!F().LiveStream) F().sBitBtn1Click(F().sBitBtn1);
        ASSERT_NE(F().LiveStream, nullptr);
        // Heard: not paused, the ring drained by the output, the meter up.
        EXPECT_FALSE(pb.PlaybackPaused.load());
        EXPECT_TRUE(PlayUntil(
            [&] { return output_->Running() && F().ILProgressBar3->Value() > 50 && F().ILProgressBar4->Value() > 50; },
            8000, 4))
            << "paused " << pb.PlaybackPaused.load() << ", fill " << pb.Ring().Fill() << " of " << pb.Ring().Size()
            << ", meter " << F().ILProgressBar3->Value();
        EXPECT_LT(pb.Ring().Fill(), pb.Ring().Size());
        F().sBitBtn1Click(F().sBitBtn1);  // released: silence again
        ASSERT_EQ(F().LiveStream, nullptr);
    }
    EXPECT_TRUE(boxes_.isEmpty());
}

// Previous, next and the advance at the end walk the folder of the
// recording that plays, whatever folder has been opened since; play after
// stop plays only a recording that is selected.
TEST_F(ArchivePlayerWindowTest, StepsWalkTheFolderOfTheRecordingThatPlays) {
    OpenYear();
    DoubleClick(Item({"[/]", "[2024]", "1 long.mp3"}));
    ASSERT_TRUE(PlayUntil([&] { return output_->Running(); }, 8000));
    // Another folder, holding 1 long.mp3 and 3.mp3 only, is opened.
    Click(Item({"[/]", "[2025]"}));
    ASSERT_TRUE(WaitUntil([&] { return Item({"[/]", "[2025]", "3.mp3"}) != nullptr; }, 5000));
    EXPECT_EQ(F().ArchiveLister->CurrentPath, "/2025");
    EXPECT_TRUE(Buttons(false, true, true, true));

    F().sBitBtn12->click();
    EXPECT_EQ(Playing(), "/2024/2.ogg");
    ASSERT_NE(F().ArchivePlayer, nullptr);
    EXPECT_EQ(F().ArchivePlayer->RemotePath, "~/REC/1/2024/2.ogg");
    EXPECT_EQ(F().ArchivePlayingPath, "/2024/2.ogg");
    // The selection stays where the operator put it.
    EXPECT_EQ(F().ArchiveLister->CurrentPath, "/2025");
    EXPECT_TRUE(Buttons(true, true, true, true));
    F().sBitBtn9->click();
    EXPECT_EQ(Playing(), "/2024/1 long.mp3");
    F().sBitBtn12->click();
    EXPECT_EQ(Playing(), "/2024/2.ogg");

    // 2.ogg is not in the folder shown; played to its end (a seek there),
    // the next recording of its own folder follows by itself.
    ASSERT_TRUE(PlayUntil([&] { return F().sBitBtn39->isEnabled() && F().sTrackBar1->isEnabled(); }, 8000));
    F().sTrackBar1MouseDown();
    F().sTrackBar1->setValue(F().sTrackBar1->maximum());
    F().sTrackBar1MouseUp();
    ASSERT_TRUE(PlayUntil([&] { return Playing() == "/2024/3.mp3"; }, 10000, 40));
    EXPECT_TRUE(Buttons(true, true, true, false));

    // Stopped while a folder is selected: play has nothing to play and asks
    // the device for nothing.
    F().sBitBtn11->click();
    EXPECT_TRUE(Buttons(false, false, false, false));
    const int gets = int(sim_->RequestsWith(7).size());
    F().sBitBtn10Click();
    EXPECT_EQ(F().ArchivePlayer, nullptr);
    PlayUntil([] { return false; }, 300);
    EXPECT_EQ(int(sim_->RequestsWith(7).size()), gets);
    EXPECT_EQ(sim_->RequestCount(7, "~/REC/1/2025"), 0);

    // A recording of the folder shown plays with that folder's names.
    Click(Item({"[/]", "[2025]", "1 long.mp3"}));
    EXPECT_TRUE(Buttons(false, true, true, true));
    F().sBitBtn10->click();
    EXPECT_EQ(Playing(), "/2025/1 long.mp3");
    F().sBitBtn12->click();
    EXPECT_EQ(Playing(), "/2025/3.mp3");
    EXPECT_EQ(F().ArchiveLister->CurrentPath, "/2025/3.mp3");
    EXPECT_TRUE(Buttons(true, true, true, false));
    EXPECT_TRUE(boxes_.isEmpty());
}

// A copy that does not fit says why in the system's words, inside the
// sentence of either language, and leaves nothing under the chosen name.
TEST_F(ArchivePlayerWindowTest, ACopyThatDoesNotFitSaysWhy) {
    OpenYear();
    DoubleClick(Item({"[/]", "[2024]", "2.ogg"}));
    ASSERT_TRUE(PlayUntil([&] { return F().sBitBtn39->isEnabled(); }, 8000));
    ASSERT_GT(glide_.size(), 2 * 65536);
    const QString saves = SavesFolder();

    // A file size limit of this process: the write stops at 64 KiB.
    struct FileSizeLimit {
        rlimit saved{};
        void (*savedSignal)(int) = nullptr;
        FileSizeLimit() {
            ::getrlimit(RLIMIT_FSIZE, &saved);
            savedSignal = std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved;
            small.rlim_cur = 65536;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        ~FileSizeLimit() {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, savedSignal);
        }
    };
    // A full disk: a 64 KiB file system, where mounting one is allowed.
    struct SmallDisk {
        QByteArray at;
        bool mounted = false;
        explicit SmallDisk(const QString& folder) : at(folder.toLocal8Bit()) {
            QDir().mkpath(folder);
            mounted = ::mount("tmpfs", at.constData(), "tmpfs", 0, "size=64k") == 0;
            if (!mounted)
                std::cout << "[ INFO ] no tmpfs here (" << std::strerror(errno) << "): the full disk is not tried\n";
        }
        ~SmallDisk() {
            if (mounted) ::umount2(at.constData(), MNT_DETACH);
        }
    };
    const QString small = dir_->filePath(QStringLiteral("small disk"));
    const SmallDisk disk(small);
    const bool mounted = disk.mounted;

    // The cause in the box's language: the system's own text follows the
    // system's locale.
    struct Case {
        const char* what;
        QString folder;
        int error;
        const char* russianCause;
        bool limit;
    };
    std::vector<Case> cases{{"file size limit", saves, EFBIG, "Файл слишком велик", true}};
    if (mounted) cases.push_back({"full disk", small, ENOSPC, "На устройстве не осталось свободного места", false});
    for (const Case& c : cases) {
        for (bool russian : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (russian ? " ru" : " en"));
            ostrel::RussianUi = russian;
            boxes_.clear();
            const QString target = c.folder + "/copy.ogg";
            {
                std::optional<FileSizeLimit> limit;
                if (c.limit) limit.emplace();
                SaveAs(target);
            }
            ASSERT_EQ(boxes_.size(), 1);
            const QString& text = boxes_[0].text;
            EXPECT_TRUE(text.startsWith(russian ? QStringLiteral("Не удалось сохранить копию в файл ")
                                                : QStringLiteral("The copy could not be saved as ")))
                << text.toStdString();
            const QString cause =
                russian ? QString::fromUtf8(c.russianCause) : CLocaleErrorText(c.error);
            EXPECT_TRUE(text.endsWith(QStringLiteral(": ") + cause + ".")) << text.toStdString();
            EXPECT_FALSE(QFileInfo::exists(target));
            EXPECT_TRUE(QDir(c.folder).entryList(QDir::Files | QDir::Hidden).isEmpty())
                << QDir(c.folder).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString();
        }
    }
    ostrel::RussianUi = false;

    // Room enough again: the copy is whole.
    SaveAs(saves + "/copy.ogg");
    QFile saved(saves + "/copy.ogg");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll() == glide_);
}

}  // namespace
