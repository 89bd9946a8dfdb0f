// Renders the main window on every page and sub-page, in English and in
// Russian, as PNG files: app_window_shots <output folder>. The window is
// filled with sample values as a connected session would show them, every
// editor visible, so that overlaps and cut texts show. The access dialog is
// rendered too, on its list and on its editor.
//
// app_window_shots --access-live en|ru opens the access dialog from the menu
// on a real display (under Xvfb, for a screenshot of the screen): the list
// for 3 s, then the editor for 3 s, then it ends.
#include "app/dialogs/about_box.h"
#include "app/dialogs/access_dialog.h"
#include "app/window/application.h"
#include "app/window/main_form.h"
#include "app/state/backup_folder.h"
#include "app/state/device_state.h"
#include "app/state/settings.h"
#include "app/widgets/channel_button.h"
#include "app/widgets/directory_edit.h"
#include "app/widgets/segment_gauge.h"
#include "app/widgets/shadow_label.h"
#include "audio/playback.h"
#include "config/channel_config.h"
#include "devicelink/conn_device.h"
#include "platform/language.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QListWidget>
#include <QTimer>
#include <QDir>
#include <QFileDialog>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>

namespace {

// What the program writes in the language of the moment: the stream
// format, the recording's length, the status line.
void FillLanguageTexts(TOstrelForm& f) {
    // The texts below come from the program's own formatters, so they follow the language switch;
    // main calls this after each switch to overwrite the English literals that Fill put in sLabel3
    // and sLabelFX112.
    StreamFormat format;
    format.SetCodec("mp3");
    format.Channels = 2;
    format.SampleRate = 44100;
    format.Bitrate = 128000;
    f.sLabel3->setText(ostrel::StreamFormatText(format));
    f.sLabelFX112->setText(ostrel::ArchiveLengthText(3599) + QStringLiteral(", ") + ostrel::StreamFormatText(format));
    // Guarded so an empty device list leaves sLabel2 as it is; with the sample settings file there
    // are four entries, so entry 0 is named.
    if (!f.DeviceEntries.empty()) f.sLabel2->setText(ostrel::TConnDevice::ConnectedText(f.DeviceEntries[0]));
    f.sLabelFX111->setText(ostrel::FormatDiskUsageLabel(312352768, 976762584, 32));
}

// A restore into a long folder with two files failed, as the backup page
// and the status line show it.
void FillBackupOutcome(TOstrelForm& f) {
    // One file per selection from 0 to kBackupFileCount - 1; selections 2 and 9 are marked not
    // done, which gives the two failed files.
    ostrel::BackupSummary run;
    run.Restore = true;
    run.Folder = QStringLiteral("/home/operator/OstrelFM/Backups/192.168.1.20/2025-03-05");
    for (int selection = 0; selection < ostrel::kBackupFileCount; ++selection) {
        ostrel::BackupSummary::File file;
        file.Selection = selection;
        file.Local = QString::fromLatin1(ostrel::BackupFileBySelection(selection).Local);
        file.Result.Done = selection != 2 && selection != 9;
        run.Files.push_back(file);
    }
    f.sLabel2->setText(ostrel::BackupSummaryText(run));
    // The same summary goes to both labels so the backup page and the status line agree in the
    // picture.
    f.sLabel70->setText(f.sLabel2->text());
}

// The mode items as a load lists them, in the language of the moment.
void FillModes(TOstrelForm& f) {
    // clear() leaves the combo with no selection, so the index is saved first and set again after
    // the captions are added in the new language.
    const int mode = f.sComboBox2->currentIndex();
    f.sComboBox2->clear();
    for (const ostrel::TextTwin& caption : ostrel::config::ChannelModeCaptions()) f.sComboBox2->addItem(caption.Pick());
    f.sComboBox2->setCurrentIndex(mode);
}

void Fill(TOstrelForm& f) {
    // Turns on what a connected session with config access would enable, so no page is drawn
    // greyed out.
    f.sPageControl1->setEnabled(true);
    f.DeviceState.ConfigAccess = true;
    const char* names[8] = {"102.70 Radio Record", "Classic FM [ogg]", "ch.3", "Off", "105.30 Radio Maximum",
                            "LineIn.6", "ch.7", "88.30"};
    // Entry 3 is the "Off" channel and is the only disabled button; every channel gets mode 1.
    for (int k = 0; k < 8; ++k) {
        f.ChannelButtons[size_t(k)]->setText(QString::fromUtf8(names[k]));
        f.ChannelButtons[size_t(k)]->setEnabled(k != 3);
        f.DeviceState.ChannelModes[size_t(k)] = 1;
    }
    f.sBitBtn2->SetDown(true);
    // Runs only after all eight buttons have their texts and enabled states.
    f.MirrorChannelButtons();
    f.sPageControl2->setVisible(true);
    f.sBitBtn37->setVisible(true);
    f.sBitBtn38->setVisible(true);

    f.sLabelFX16->setText(QStringLiteral("2025.03.05 / 14:37:52"));
    f.sLabelFX17->setText(QStringLiteral("102.70"));
    for (auto* l : {f.sLabelFX18, f.sLabelFX19, f.sLabelFX20, f.sLabelFX21, f.sLabelFX23}) l->setText(QStringLiteral("57"));
    // One label gets a red shadow so both shadow colours show in the shots.
    f.sLabelFX19->SetShadowColor(Qt::red);
    // A threshold of 30 with a value of 57 puts every gauge above its threshold.
    for (auto* g : {f.ILProgressBar5, f.ILProgressBar6, f.ILProgressBar7, f.ILProgressBar8, f.ILProgressBar49,
                    f.ILProgressBar10}) {
        g->SetThreshold(30);
        g->SetFirstColor(QColor(0x2e, 0xa0, 0x43));
        g->SetValue(57);
    }
    // Comes after the loop, which set green on every gauge; placed before it, the loop would paint
    // this gauge green again.
    f.ILProgressBar6->SetFirstColor(Qt::red);
    f.ILProgressBar12->SetFirstColor(QColor(0x2e, 0xa0, 0x43));
    f.sLabel4->setText(QStringLiteral("RECORD"));
    f.sMemo1->setPlainText(QStringLiteral("Radio Record - Dance Radio No.1 - Artist - Title of the song"));
    f.sLabel3->setText(QStringLiteral("mp3, 44.100 kHz, stereo, 128.00 kbit/s"));
    f.sProgressBar2->setValue(70);
    f.ILProgressBar3->SetValue(65);
    f.ILProgressBar4->SetValue(85);
    f.ILProgressBar1->SetValue(40);
    f.ILProgressBar2->SetValue(90);
    // Panel k's bars get the value 20 + 10k, from 20 at panel 0 (at the threshold) to 90 at panel
    // 7; panel 2 is drawn red and the stereo bar is red on odd panels.
    for (int k = 0; k < 8; ++k) {
        SensorPanel* p = f.Panel(k);
        p->FrequencyLabel->setText(QStringLiteral("102.70"));
        for (auto* l : {p->RssiLabel, p->SnrLabel, p->PilotLabel, p->AudioLabel}) l->setText(QStringLiteral("100"));
        for (auto* g : {p->RssiBar, p->SnrBar, p->PilotBar, p->AudioBarA, p->AudioBarB}) {
            g->SetThreshold(20);
            g->SetFirstColor(k == 2 ? Qt::red : QColor(0x2e, 0xa0, 0x43));
            g->SetValue(20 + 10 * k);
        }
        p->StereoBar->SetFirstColor(k % 2 ? Qt::red : QColor(0x2e, 0xa0, 0x43));
    }
    for (auto* l : {f.sLabelFX106, f.sLabelFX108, f.sLabelFX110}) {
        l->setVisible(true);
        l->setText(QStringLiteral("42"));
    }
    for (auto* l : {f.sLabelFX105, f.sLabelFX107, f.sLabelFX109}) l->setEnabled(true);
    f.ILProgressBar61->SetValue(42);
    f.ILProgressBar62->SetValue(80);

    // Each item is given its parent on construction, so the tree owns the whole hierarchy and
    // nothing here deletes it.
    auto* root = new QTreeWidgetItem(f.sTreeView1, {QStringLiteral("[/]")});
    auto* year = new QTreeWidgetItem(root, {QStringLiteral("[2025-03-05]")});
    for (const char* file : {"14-00-00 Radio Record.mp3", "15-00-00 Radio Record.mp3", "notes.txt"})
        new QTreeWidgetItem(year, {QString::fromLatin1(file)});
    f.sTreeView1->expandAll();
    f.sTreeView1->setEnabled(true);
    f.sLabelFX114->setText(QStringLiteral("/2025-03-05/14-00-00 Radio Record.mp3"));
    f.sLabelFX112->setText(QStringLiteral("0h59m59s, mp3, 44.100 kHz, stereo, 128.00 kbit/s"));
    f.sLabelFX116->setText(QStringLiteral("00:12:34"));
    f.sGauge1->setValue(64);
    // The pointers are of different widget types, and a braced list cannot deduce one element type
    // from them; naming QWidget* makes each of them convert.
    for (QWidget* w : std::initializer_list<QWidget*>{f.sBitBtn9, f.sBitBtn10, f.sBitBtn11, f.sBitBtn12, f.sBitBtn39,
                                                      f.sTrackBar1, f.sEdit68, f.sBitBtn40})
        w->setEnabled(true);
    f.sEdit68->setText(QStringLiteral("90"));
    f.sMemo3->setPlainText(QStringLiteral("2025-03-01 10:00:01 update 3.2.1 started\n2025-03-01 10:02:13 done"));
    f.sLabel2->setText(QStringLiteral("Connected to \"Local (192.168.0.100)\""));
    f.sProgressBar1->setValue(30);

    // Every editor as after a load.
    for (QLabel* hint : {f.sLabel71, f.sLabel65, f.sLabel66, f.sLabel67}) hint->setVisible(false);
    for (QWidget* w : f.ChannelEditors()) w->setVisible(true);
    f.sComboBox2->setVisible(true);
    // Fills the mode combo, which this loop has just made visible.
    FillModes(f);
    f.sEdit1->setText(QStringLiteral("$alias{$modtype{{$freq}{ch.$chan}}}"));
    f.sEdit44->setText(QStringLiteral("recorder/$Y-$M-$D/$h-$m-$s $name"));
    f.sEdit47->setText(QStringLiteral("$alias{region}/$chan/recorder/$Y-$M-$D/$h-$m-$s $name"));
    f.sRichEdit2->setPlainText(QStringLiteral("87.5-108.0"));
    f.sRichEdit3->setPlainText(QStringLiteral("1,08:00,09:00,102.70\n2,12:00,13:00,105.30"));
}

// processEvents lets pending layout and painting finish before grab(); "en-page0" becomes
// "<dir>/en-page0.png", and the path is printed so the caller gets the list of files.
void Save(QWidget& w, const QString& dir, const QString& name) {
    QApplication::processEvents();
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    w.grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

// The four [dev_N] sections match count=4; select= names entry 2 by its list text, and entry 4 has
// no name, so the list shows its address alone.
const char kSampleDevices[] =
    "[devlist]\ncount=4\nselect=Studio receiver (192.168.1.20)\n"
    "[dev_1]\nname=Local\nip=127.0.0.1\n"
    "[dev_2]\nname=Studio receiver\nip=192.168.1.20\n"
    "[dev_3]\nname=Transmitter site, roof\nip=monitor.example.org\nhttp=8080\ndisabled=2\n"
    "[dev_4]\nip=10.0.0.5\nhttp=9000\ndisabled=1\n"
    "[proxy]\nmode=7\naddr=proxy.example.org:1080\nlogin=operator\n";

// Writes to SettingsPath(), which main has set to the temporary folder; it must run before the
// window is constructed so that the window reads these entries. If the open fails, no file is
// written.
void WriteSampleDevices() {
    QFile f(ostrel::SettingsPath());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(kSampleDevices);
}

// The dialog's editor as Add leaves it after some typing.
void FillEditor(ostrel::TForm2& d) {
    // Clicks sButton1 first so that the editor is open before its edits get text.
    d.sButton1Click();
    d.sEdit3->setText(QStringLiteral("Studio receiver 2"));
    d.sEdit4->setText(QStringLiteral("192.168.1.21:8080"));
    d.sEdit5->setText(QStringLiteral("admin"));
    d.sMaskEdit1->setText(QStringLiteral("secret"));
    d.sEdit7->setText(QStringLiteral("second rack, left"));
    d.sCheckBox1->setChecked(true);
}

void SaveAccessDialog(QWidget* owner, const QString& dir, const QString& lang) {
    // The second argument is the list text of the entry that the sample file selects.
    ostrel::TForm2 d(owner, QStringLiteral("Studio receiver (192.168.1.20)"));
    d.show();
    QApplication::processEvents();
    // The first pass saves "<lang>-access-list.png"; the second fills the editor and saves
    // "<lang>-access-editor.png".
    for (bool editor : {false, true}) {
        if (editor) FillEditor(d);
        QApplication::processEvents();
        const QString path = QDir(dir).filePath(QStringLiteral("%1-access-%2.png").arg(lang, editor ? "editor" : "list"));
        d.grab().save(path);
        std::printf("%s\n", qPrintable(path));
    }
    d.reject();
}

// The next modal dialog, in detail view once its list has been read, saved
// as a picture and closed.
void GrabNextModal(const QString& dir, const QString& name) {
    // Called before the call that opens the dialog: exec() blocks, so these timers fire inside the
    // dialog's own event loop. The first timer fires after 200 ms and switches a file dialog to
    // detail view; the second waits 800 ms more, saves the picture and rejects the dialog, which
    // returns from exec(). Captures are by value because this function returns long before the
    // timers fire.
    QTimer::singleShot(200, [dir, name] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* files = qobject_cast<QFileDialog*>(modal)) files->setViewMode(QFileDialog::Detail);
        QTimer::singleShot(800, [dir, name] {
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!modal) return;
            Save(*modal, dir, name);
            modal->reject();
        });
    });
}

// The file dialogs (firmware file, save a copy, backup folder) over a folder
// with a few files, and the About box.
void SaveDialogs(TOstrelForm& form, const QString& out, const QString& lang, const QString& files) {
    // Set before sButton3Click so the firmware dialog opens in the folder of sample files; each
    // GrabNextModal is queued just before the call that blocks.
    ostrel::Settings().WriteUpdateFolder(files + "/");
    GrabNextModal(out, lang + "-dialog-update");
    form.sButton3Click();
    // Starts the save dialog in the sample folder, with the recording already selected.
    form.SaveDialog1->setDirectory(files);
    form.SaveDialog1->selectFile(QStringLiteral("14-00-00 Radio Record.mp3"));
    GrabNextModal(out, lang + "-dialog-save");
    form.SaveDialog1->exec();
    // Set before the button is clicked so the folder dialog starts in the sample folder.
    form.sDirectoryEdit1->SetDialogText(files);
    GrabNextModal(out, lang + "-dialog-folder");
    form.sDirectoryEdit1->Button()->click();
    // The About box is shown without a modal loop, so it is grabbed directly and is destroyed when
    // the function returns.
    ostrel::TAboutBox about(&form);
    about.show();
    Save(about, out, lang + "-about");
}

// The dialog from the menu on a real display, then the end of the program.
int AccessLive(TOstrelForm& form, bool russian) {
    // The language is set first so the dialog opens with its texts in that language.
    russian ? form.RussianClick() : form.English1Click();
    // Both timers are queued before the dialog opens so they fire while it is up: the editor is
    // filled at 3 s and whatever modal is on top is closed at 6 s.
    QTimer::singleShot(3000, [] {
        if (auto* d = qobject_cast<ostrel::TForm2*>(QApplication::activeModalWidget())) FillEditor(*d);
    });
    QTimer::singleShot(6000, [] {
        if (QWidget* d = QApplication::activeModalWidget()) d->close();
    });
    // Last, because the dialog runs inside this call; afterwards the program ends without entering
    // app.exec().
    form.SettingUpAccessClick();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Live mode needs both "--access-live" and a language argument. "app_window_shots shots"
    // writes to "shots", no argument writes to ".", and "--access-live" given alone is taken as a
    // folder name.
    const bool live = argc > 2 && QByteArray(argv[1]) == "--access-live";
    const QString out = argc > 1 && !live ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    if (!live) QDir().mkpath(out);
    // The settings file and XDG_CONFIG_HOME both point into a temporary folder that is removed
    // when main returns, so a run never reads or writes the user's own settings.
    QTemporaryDir settingsDir;
    ostrel::SetSettingsPath(settingsDir.filePath(QStringLiteral("ostrelfm.ini")));
    qputenv("XDG_CONFIG_HOME", settingsDir.path().toUtf8());
    ostrel::TApplication::ApplyStyle();

    // The settings are written before the window exists so that its first load sees the four
    // sample entries.
    WriteSampleDevices();
    TOstrelForm form;
    form.show();
    // Lets the first show run before the form is filled or grabbed.
    QApplication::processEvents();
    if (live) return AccessLive(form, QByteArray(argv[2]) == "ru");
    Fill(form);
    // A subfolder and three files of fixed sizes give the file dialogs something to list in detail
    // view; resize() sets each size without writing any content.
    QTemporaryDir files;
    QDir(files.path()).mkpath(QStringLiteral("2025-03-05"));
    for (const auto& [name, size] : {std::pair{"14-00-00 Radio Record.mp3", 57600000}, std::pair{"notes.txt", 1},
                                     std::pair{"update.upd", 3}}) {
        QFile f(QDir(files.path()).filePath(QString::fromLatin1(name)));
        if (f.open(QIODevice::WriteOnly)) f.resize(size);
    }
    // English first, then Russian; after each switch the mode captions and the formatted texts are
    // redone in that language.
    for (bool russian : {false, true}) {
        russian ? form.RussianClick() : form.English1Click();
        FillModes(form);
        FillLanguageTexts(form);
        const QString lang = russian ? QStringLiteral("ru") : QStringLiteral("en");
        // Every page except TuningPage is saved once, as "<lang>-page<n>".
        for (int page = 0; page < 5; ++page) {
            form.ShowPage(page);
            if (page != TOstrelForm::TuningPage) {
                Save(form, out, QStringLiteral("%1-page%2").arg(lang).arg(page));
                continue;
            }
            // Sub-page 0 is saved once for each of the modes 1 to 3; sComboBox2Change is called so
            // the page reacts as it would to an operator's choice.
            for (int sub = 0; sub < form.sPageControl2->count(); ++sub) {
                form.ShowConfigSubPage(sub);
                if (sub != 0) {
                    // FillBackupOutcome overwrites sLabel2, so FillLanguageTexts afterwards puts
                    // the connected status line back for the later shots.
                    if (form.sPageControl2->widget(sub) == form.sTabSheet12) FillBackupOutcome(form);
                    Save(form, out, QStringLiteral("%1-page3-sub%2").arg(lang).arg(sub));
                    FillLanguageTexts(form);
                    continue;
                }
                for (int mode = 1; mode <= 3; ++mode) {
                    form.sComboBox2->setCurrentIndex(mode);
                    form.sComboBox2Change(nullptr);
                    Save(form, out, QStringLiteral("%1-page3-sub0-mode%2").arg(lang).arg(mode));
                }
            }
        }
        SaveAccessDialog(&form, out, lang);
        SaveDialogs(form, out, lang, files.path());
    }
    form.hide();
    return 0;
}
