// The main window. Every control keeps its given name as member and as
// objectName; the members are grouped by the page that holds them (the
// table app/window/controls_by_page.md lists them the same way). Layouts are built
// in code, one unit per page. Handlers keep their given names.
//
// The window owns every session object through one pointer each; a pointer
// is null while its object does not exist and is always freed as
// delete std::exchange(ptr, nullptr), because a nested handler that runs
// while a thread is being destroyed may look at it.
#pragma once

#include "app/state/device_state.h"
#include "devicelink/device_record.h"

#include <QMainWindow>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QColor;
class QFont;
class QModelIndex;

namespace ostrel {
class Settings;
struct InstallDefaults;
enum class SelectKind : int;

// Thread objects of the session; each unit that builds one gives its class.
class TpStream;
class TpAStream;
class TNetFileLoader;
struct LoadedFile;
class TOnlineStream;
class TOnlineFile;
struct BackupSummary;
class FormAudio;
struct ArchiveTreeNode;

class AnalogClock;
class ChannelButton;
class DirectoryEdit;
class SegmentGauge;
class ShadowLabel;
class TConnDevice;
struct ConfigPagesState;
}  // namespace ostrel

// The controls of one sensor display; a reference may be null.
struct SensorPanel {
    ostrel::ShadowLabel* DateTimeLabel = nullptr;
    ostrel::ShadowLabel* FrequencyLabel = nullptr;
    ostrel::ShadowLabel* RssiLabel = nullptr;
    ostrel::SegmentGauge* RssiBar = nullptr;
    ostrel::ShadowLabel* SnrLabel = nullptr;
    ostrel::SegmentGauge* SnrBar = nullptr;
    ostrel::ShadowLabel* PilotLabel = nullptr;
    ostrel::SegmentGauge* PilotBar = nullptr;
    ostrel::SegmentGauge* StereoBar = nullptr;
    ostrel::ShadowLabel* AudioLabel = nullptr;
    ostrel::SegmentGauge* AudioBarA = nullptr;
    ostrel::SegmentGauge* AudioBarB = nullptr;
    ostrel::ShadowLabel* StorageLabel = nullptr;
    ostrel::SegmentGauge* StorageBar = nullptr;
};

class TOstrelForm : public QMainWindow {
    Q_OBJECT
public:
    // Every timing of the window; tests may shorten them before the window
    // is built.
    struct Timings {
        int KeepAliveMs = 5000;    // Timer2
        int StatusTimerMs = 1000;  // Timer1
        int LinkWatchMs = 500;     // look at a silently reconnecting session connection
        int LinkLostMs = 3000;     // without a socket this long: the connecting line again
        // Reboot: the longest wait for the send queue, its poll, the pause after.
        int RebootQueueWaitMs = 5000;
        int RebootQueuePollMs = 100;
        int RebootPauseMs = 3000;
        // After the hidden command upload is queued.
        int CommandUploadPauseMs = 1000;
        // After an alias upload is queued.
        int AliasUploadPauseMs = 1000;
    };
    static Timings Timing;

    // Page indices of sPageControl1.
    enum Page { SoundPage = 0, SensorPage = 1, ArchivePage = 2, TuningPage = 3, ServicePage = 4 };

    explicit TOstrelForm(QWidget* parent = nullptr);
    ~TOstrelForm() override;

    // ---- Lifecycle --------------------------------------------------------
    // With a sender: the real first show. Without: the reload after the
    // access dialog (device list, selection, Connect button, comment).
    void FormShow(QObject* sender);
    void FormClose();
    // The command line (program name first) asks for the hidden service
    // tools: exactly one parameter, "/disk", in this letter case.
    static bool ServiceModeFrom(const QStringList& arguments);

    // ---- Session and pages -------------------------------------------------
    void sButton1Click();
    // The status hook of MainConnection; `connection` is the one reporting
    // (a connection being destroyed reports once more on its way out).
    void OnConnectionStatus(const ostrel::TConnDevice& connection);
    // true: close the session (free every session object); false: reset the
    // live controls only.
    void CloseSession(bool closeSession);
    void Timer2Timer();
    // While the session connection reconnects silently (after a forced
    // reconnect), keeps the status line honest: the animated connecting
    // line once it has been without a socket for LinkLostMs, or at once
    // while the status poller waits for replies after forcing it, and its
    // "Connected to" line when it is back. Nothing else is touched.
    void WatchSessionLink();
    // Runs before a page change by the user; `leaving` is the page left.
    void sPageControl1Changing(int leaving);
    void sPageControl1Change();
    void S1Click();
    void SettingUpAccessClick();
    void E1Click();
    void sComboBox1Change();
    // Shows a page from the program: no page handler runs.
    void ShowPage(int index);
    // Apply and Cancel of the configuration: shown only on the tuning page
    // with configuration access.
    void ShowConfigButtons();
    void ShowConfigSubPage(int index);
    // The device entry of the selected row of sComboBox1, or null.
    const DeviceRecord* SelectedDevice() const;

    // ---- Language -----------------------------------------------------------
    void English1Click();
    void RussianClick();
    void ApplyLanguage();

    // ---- Sensor displays and channel buttons --------------------------------
    SensorPanel* Panel(int index);  // -1..7, null outside
    void BindSensorPanels();
    void ClearSensorPanel(int index);
    void MirrorChannelButtons();
    void FocusSoundChannelButton();
    void FocusSensorChannelButton();
    void RestartSelectedChannel();
    // The 32 channel buttons, released.
    void ReleaseAllChannelButtons();
    // The mirror of master k on the sensor, archive and tuning pages.
    ostrel::ChannelButton* SensorButton(int k) const;
    ostrel::ChannelButton* ArchiveButton(int k) const;
    ostrel::ChannelButton* TuningButton(int k) const;
    // Click handler of all 32 channel buttons; the button's Tag is the channel.
    void sBitBtn1Click(ostrel::ChannelButton* button);
    // Live listening of a channel (0..7) on the sound and sensor pages, and
    // its end; the channel buttons call them.
    void StartLiveChannel(int channelIndex0);
    void StopLiveChannel();

    // ---- Status replies, sensor displays, device clock, alarm ---------------
    // Applies one status poller reply (8-byte header holding the plain total,
    // unmasked payload) under StatusLock. nextDiskPoll and now are in the
    // poller's clock; an empty storage display pulls the disk poll forward.
    void ApplyStatusReply(const uint8_t* reply, bool bulk, int64_t& nextDiskPoll, int64_t now);
    void ShowSensorFrequency(int index, const ostrel::SensorReading& reading);
    void ShowSensorRssi(SensorPanel* panel, const ostrel::SensorReading& reading);
    void ShowSensorSnr(SensorPanel* panel, const ostrel::SensorReading& reading);
    void ShowSensorPilot(SensorPanel* panel, const ostrel::SensorReading& reading);
    void ShowSensorAudio(SensorPanel* panel, const ostrel::SensorReading& reading);
    void ShowStorageUsage(int index, const ostrel::SensorReading& reading);
    void ShowDeviceTime(int year, int month, int day, int hour, int minute, int second);
    // The alarm switch on the sensor page.
    void sCheckBox1Click();

    // ---- Page resets ----------------------------------------------------------
    void StopPlayback(bool destroyDecoders);
    void ClearStreamFormat();  // no stream format known
    void EmptyPcmRing();
    void UpdatePlaybackButtons(ostrel::SelectKind kind);
    void ResetArchivePage();
    void ClearConfigPages();
    void ResetTuningPage();
    // The channel sub-pages' editors that a loaded configuration shows.
    std::vector<QWidget*> ChannelEditors() const;
    void sPageControl2Change();
    void sComboBox2Change(QObject* sender);
    void sEdit25Change(QObject* sender);

    // ---- Configuration sub-pages (page_tuning_config.cpp, page_tuning_files.cpp) ----
    void sBitBtn38Click();      // Apply
    void sBitBtn37Click();      // Cancel
    void sRadioButton1Click();  // DHCP
    void sRadioButton2Click();  // manual addressing
    // What an Apply of one file came to.
    enum class ApplyOutcome {
        Nothing,   // nothing to write: no loader, another file, or nothing loaded
        Queued,    // the whole file was written and its upload queued
        Failed,    // the file could not be written; reported, nothing sent
        Refused,   // a value the device could not read; reported, nothing sent
        Declined,  // the network warning was answered No; nothing sent
    };
    // The loaded-file hooks' parsers: a file that did not arrive leaves the
    // sub-pages unloaded.
    void ParseChannelConfig(const ostrel::LoadedFile& file);
    void ParseNetworkConfig(const ostrel::LoadedFile& file);
    ApplyOutcome SaveChannelConfig();
    ApplyOutcome SaveNetworkConfig();
    // The network values Apply would write hold what the device reads;
    // false, with the refusal reported, when one does not.
    bool NetworkValuesFit();
    // An upload of an Apply ended: one that did not arrive puts Apply and
    // Cancel back while its edit is still on the page.
    void ApplyUploadEnded(const ostrel::LoadedFile& file);
    // The alias editor from AliasStream (empty without one).
    void FillAliasEditor();
    ApplyOutcome SaveAliases();
    // The editors whose changes run the common change handler.
    std::vector<QWidget*> CommonChangeEditors() const;
    // What the configuration sub-pages hold beyond their controls.
    ostrel::ConfigPagesState& ConfigState();
    void PrepareServicePage();
    // Service page and the clock synchronisation of the date/time sub-page.
    void sButton3Click();  // update file check
    void sButton4Click();  // reboot
    void sButton5Click();  // hidden: upload the local command file
    void sButton6Click();  // hidden: fetch the device file named in Edit1
    void sButton7Click();  // synchronise the device clock now
    void sComboBox13Change();
    void A1Click();
    void sTrackBar4Change();
    void sTrackBar2Change();

    // ---- Backups sub-page (page_tuning_backup.cpp) ----------------------------
    // The sub-page switch's case for "Backups": the selected entry's folder
    // (stored, or the default) into sDirectoryEdit1, the checklist, and no
    // status poller.
    void BackupSubPageShown();
    // Ticks the box of every file of the set that the entry's folder holds,
    // except those the last backup into that folder failed to save (an
    // earlier copy there is not the device's file of now).
    void RefreshBackupChecklist();
    void sDirectoryEdit1BeforeDialog();
    // chosen: the folder picked in the dialog, empty when it was cancelled.
    void sDirectoryEdit1AfterDialog(const QString& chosen);
    void sBitBtn41Click();  // Download: device -> folder
    void sBitBtn42Click();  // Upload: ticked files of the folder -> device
    // A backup or restore run has ended: the status line, the checklist,
    // and a box naming every file that failed with its cause.
    void ShowBackupOutcome(const ostrel::BackupSummary& summary);

    // ---- Archive page (page_archive.cpp) ---------------------------------------
    void sTreeView1Click();
    void sTreeView1DblClick();
    // The font and colour of one item of sTreeView1; true when it is the
    // recording that plays (drawn blue and underlined).
    bool sTreeView1CustomDrawItem(const QModelIndex& item, QFont& font, QColor& colour) const;
    void sBitBtn9Click();   // previous
    void sBitBtn10Click();  // play / pause
    void sBitBtn11Click();  // stop
    void sBitBtn12Click();  // next
    void sBitBtn39Click();  // save a copy
    void sTrackBar1MouseDown();
    void sTrackBar1Change();
    void sTrackBar1MouseUp();
    void sBitBtn40Click();  // archive depth Apply
    // The archive-relative path of the recording that plays, as the tree
    // shows it ("/2024/10.mp3"); set with the player, emptied when it goes.
    std::string ArchivePlayingPath;

    // ---- Audio output, volume and stream format (main_form_audio.cpp) --------
    // The playback chain, the decoder slots and the sound output of the window.
    ostrel::FormAudio& Audio();
    void Timer1Timer();
    // An item of the "Audio Device" submenu was chosen.
    void D1Click(QAction* item);
    // The sound output's error event: answered as handled, playback goes on.
    static void ALAudioOut1Error(const QString& text, int code, bool& handled);
    // The first show's box when no sound output device exists.
    void ReportMissingAudioDevice();

    // ---- File loader and loaded files (loaded_files.cpp) ------------------------
    // A new suspended loader for the selected device (null without one): the
    // run's temporary prefix, progress on sProgressBar1 (set to 0 now),
    // finished files to ApplyLoadedFile. The caller sets its mode and names or
    // queues entries, stores it (FileLoader) and starts it.
    ostrel::TNetFileLoader* MakeFileLoader();
    // The loader's progress: sProgressBar1 shows total - remaining of total,
    // 0 once nothing remains.
    void ShowLoadProgress(uint64_t total, uint64_t remaining);
    // One finished request of a loader, by its mode: viewer, update log,
    // configuration parsers, "File loaded..." box, nothing for an upload.
    void ApplyLoadedFile(const ostrel::LoadedFile& file);
    // The configuration parsers a LoadConfig download reaches, filled by the
    // configuration pages. A file that did not arrive reaches them too, with
    // Loaded clear and no TempPath, so that the pages can stay unloaded.
    std::function<void(const ostrel::LoadedFile& file)> ChannelConfigParser;
    std::function<void(const ostrel::LoadedFile& file)> NetworkConfigParser;

    // ---- Process-wide values of the window -------------------------------------
    std::vector<DeviceRecord> DeviceEntries;  // row i of sComboBox1
    bool SessionActive = false;
    bool ServiceMode = false;
    int SelectedChannel = 0;  // 1..8, 0 = none
    int ConfigSubPage = -1;
    std::string LoadedNameTemplate;
    // Replies of the status poller (configuration access, aliases, alarm).
    ostrel::DeviceStateModel DeviceState;
    std::array<SensorPanel, 9> SensorPanels{};  // indices -1..7 at 0..8
    std::array<ostrel::ChannelButton*, 8> ChannelButtons{};
    // Timer1's Tag: its enabled state kept while a page or channel handler runs.
    int Timer1Tag = 0;
    // Address, mask, gateway and the two DNS servers as they stood when DHCP
    // was last chosen.
    std::array<QString, 5> ManualAddressCopies;

    ostrel::TConnDevice* MainConnection = nullptr;
    ostrel::TpStream* StatusPoller = nullptr;
    ostrel::TpAStream* ArchiveLister = nullptr;
    ostrel::TNetFileLoader* FileLoader = nullptr;
    ostrel::TOnlineStream* LiveStream = nullptr;
    ostrel::TOnlineFile* ArchivePlayer = nullptr;

    // ---- Window, menu and bars ----------------------------------------------------
    QMenuBar* MainMenu1 = nullptr;
    QMenu* A1 = nullptr;  // "Configuration"
    QAction* SettingUpAccess = nullptr;
    QMenu* A2 = nullptr;  // "Audio Device", filled at run time
    QMenu* L1 = nullptr;  // "Language(Язык)"
    QAction* English1 = nullptr;
    QAction* Russian = nullptr;
    QAction* N1 = nullptr;  // separator
    QAction* E1 = nullptr;  // "Exit"
    QAction* S1 = nullptr;  // "About"
    QFrame* sPanel1 = nullptr;  // bottom bar
    QLabel* sLabel1 = nullptr;
    QComboBox* sComboBox1 = nullptr;
    QPushButton* sButton1 = nullptr;
    QPushButton* sButton2 = nullptr;
    QPlainTextEdit* sMemo2 = nullptr;  // comment of the selected device
    QTabWidget* sPageControl1 = nullptr;
    QWidget* sTabSheet1 = nullptr;
    QWidget* sTabSheet2 = nullptr;
    QWidget* sTabSheet3 = nullptr;
    QWidget* sTabSheet4 = nullptr;
    QWidget* sTabSheet5 = nullptr;
    QFrame* sPanel2 = nullptr;  // status bar
    QLabel* sLabel2 = nullptr;  // status text
    QProgressBar* sProgressBar1 = nullptr;  // file loader progress
    QPushButton* sBitBtn37 = nullptr;  // configuration Cancel
    QPushButton* sBitBtn38 = nullptr;  // configuration Apply
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QFileDialog* sOpenDialog1 = nullptr;  // firmware update file (from the first show on)
    QFileDialog* SaveDialog1 = nullptr;   // copy of a recording (from the first show on)

    // ---- Page 0: sound ---------------------------------------------------------------
    ostrel::ChannelButton *sBitBtn1 = nullptr, *sBitBtn2 = nullptr, *sBitBtn3 = nullptr, *sBitBtn4 = nullptr,
                          *sBitBtn5 = nullptr, *sBitBtn6 = nullptr, *sBitBtn7 = nullptr, *sBitBtn8 = nullptr;
    QFrame* sPanel9 = nullptr;  // status display of the pressed channel
    ostrel::ShadowLabel *sLabelFX8 = nullptr, *sLabelFX9 = nullptr, *sLabelFX10 = nullptr, *sLabelFX11 = nullptr,
                        *sLabelFX12 = nullptr, *sLabelFX13 = nullptr, *sLabelFX14 = nullptr, *sLabelFX15 = nullptr;
    ostrel::ShadowLabel *sLabelFX16 = nullptr, *sLabelFX17 = nullptr, *sLabelFX18 = nullptr, *sLabelFX19 = nullptr,
                        *sLabelFX20 = nullptr, *sLabelFX21 = nullptr, *sLabelFX23 = nullptr;
    ostrel::SegmentGauge *ILProgressBar5 = nullptr, *ILProgressBar6 = nullptr, *ILProgressBar7 = nullptr,
                         *ILProgressBar12 = nullptr, *ILProgressBar8 = nullptr, *ILProgressBar49 = nullptr,
                         *ILProgressBar10 = nullptr;
    QFrame* sPanel7 = nullptr;  // RDS
    QLabel* sLabel4 = nullptr;  // RDS PS
    QPlainTextEdit* sMemo1 = nullptr;  // RDS RT
    QLabel* sLabel3 = nullptr;  // stream format line
    QProgressBar* sProgressBar2 = nullptr;  // PCM ring fill
    ostrel::SegmentGauge *ILProgressBar3 = nullptr, *ILProgressBar4 = nullptr;  // level meters
    QSlider* sTrackBar4 = nullptr;  // volume

    // ---- Page 1: sensors -----------------------------------------------------------
    QFrame *sPanel17 = nullptr, *sPanel15 = nullptr, *sPanel14 = nullptr, *sPanel13 = nullptr, *sPanel12 = nullptr,
           *sPanel11 = nullptr, *sPanel10 = nullptr, *sPanel16 = nullptr;
    ostrel::ChannelButton *sBitBtn20 = nullptr, *sBitBtn19 = nullptr, *sBitBtn18 = nullptr, *sBitBtn17 = nullptr,
                          *sBitBtn16 = nullptr, *sBitBtn15 = nullptr, *sBitBtn14 = nullptr, *sBitBtn13 = nullptr;
    // Frequency captions, then per panel: frequency, RSSI, SNR, pilot, audio.
    ostrel::ShadowLabel *sLabelFX24 = nullptr, *sLabelFX34 = nullptr, *sLabelFX44 = nullptr, *sLabelFX54 = nullptr,
                        *sLabelFX64 = nullptr, *sLabelFX74 = nullptr, *sLabelFX84 = nullptr, *sLabelFX94 = nullptr;
    ostrel::ShadowLabel *sLabelFX95 = nullptr, *sLabelFX97 = nullptr, *sLabelFX99 = nullptr, *sLabelFX101 = nullptr,
                        *sLabelFX102 = nullptr;  // panel 0
    ostrel::ShadowLabel *sLabelFX85 = nullptr, *sLabelFX87 = nullptr, *sLabelFX89 = nullptr, *sLabelFX91 = nullptr,
                        *sLabelFX92 = nullptr;  // panel 1
    ostrel::ShadowLabel *sLabelFX75 = nullptr, *sLabelFX77 = nullptr, *sLabelFX79 = nullptr, *sLabelFX81 = nullptr,
                        *sLabelFX82 = nullptr;  // panel 2
    ostrel::ShadowLabel *sLabelFX65 = nullptr, *sLabelFX67 = nullptr, *sLabelFX69 = nullptr, *sLabelFX71 = nullptr,
                        *sLabelFX72 = nullptr;  // panel 3
    ostrel::ShadowLabel *sLabelFX55 = nullptr, *sLabelFX57 = nullptr, *sLabelFX59 = nullptr, *sLabelFX61 = nullptr,
                        *sLabelFX62 = nullptr;  // panel 4
    ostrel::ShadowLabel *sLabelFX45 = nullptr, *sLabelFX47 = nullptr, *sLabelFX49 = nullptr, *sLabelFX51 = nullptr,
                        *sLabelFX52 = nullptr;  // panel 5
    ostrel::ShadowLabel *sLabelFX35 = nullptr, *sLabelFX37 = nullptr, *sLabelFX39 = nullptr, *sLabelFX41 = nullptr,
                        *sLabelFX42 = nullptr;  // panel 6
    ostrel::ShadowLabel *sLabelFX25 = nullptr, *sLabelFX27 = nullptr, *sLabelFX29 = nullptr, *sLabelFX31 = nullptr,
                        *sLabelFX33 = nullptr;  // panel 7
    // Per panel: RSSI, SNR, stereo lamp, pilot, audio A, audio B.
    ostrel::SegmentGauge *ILProgressBar56 = nullptr, *ILProgressBar57 = nullptr, *ILProgressBar58 = nullptr,
                         *ILProgressBar59 = nullptr, *ILProgressBar60 = nullptr, *ILProgressBar9 = nullptr;
    ostrel::SegmentGauge *ILProgressBar50 = nullptr, *ILProgressBar51 = nullptr, *ILProgressBar52 = nullptr,
                         *ILProgressBar53 = nullptr, *ILProgressBar54 = nullptr, *ILProgressBar11 = nullptr;
    ostrel::SegmentGauge *ILProgressBar44 = nullptr, *ILProgressBar45 = nullptr, *ILProgressBar46 = nullptr,
                         *ILProgressBar47 = nullptr, *ILProgressBar48 = nullptr, *ILProgressBar13 = nullptr;
    ostrel::SegmentGauge *ILProgressBar38 = nullptr, *ILProgressBar39 = nullptr, *ILProgressBar40 = nullptr,
                         *ILProgressBar41 = nullptr, *ILProgressBar42 = nullptr, *ILProgressBar19 = nullptr;
    ostrel::SegmentGauge *ILProgressBar32 = nullptr, *ILProgressBar33 = nullptr, *ILProgressBar34 = nullptr,
                         *ILProgressBar35 = nullptr, *ILProgressBar36 = nullptr, *ILProgressBar25 = nullptr;
    ostrel::SegmentGauge *ILProgressBar26 = nullptr, *ILProgressBar27 = nullptr, *ILProgressBar28 = nullptr,
                         *ILProgressBar29 = nullptr, *ILProgressBar30 = nullptr, *ILProgressBar31 = nullptr;
    ostrel::SegmentGauge *ILProgressBar20 = nullptr, *ILProgressBar21 = nullptr, *ILProgressBar22 = nullptr,
                         *ILProgressBar23 = nullptr, *ILProgressBar24 = nullptr, *ILProgressBar37 = nullptr;
    ostrel::SegmentGauge *ILProgressBar14 = nullptr, *ILProgressBar15 = nullptr, *ILProgressBar16 = nullptr,
                         *ILProgressBar17 = nullptr, *ILProgressBar18 = nullptr, *ILProgressBar43 = nullptr;
    // Device values.
    ostrel::ShadowLabel *sLabelFX104 = nullptr, *sLabelFX105 = nullptr, *sLabelFX106 = nullptr,
                        *sLabelFX107 = nullptr, *sLabelFX108 = nullptr, *sLabelFX109 = nullptr,
                        *sLabelFX110 = nullptr, *sLabelFX113 = nullptr;
    ostrel::SegmentGauge *ILProgressBar61 = nullptr, *ILProgressBar62 = nullptr;  // load, temperature
    QCheckBox* sCheckBox1 = nullptr;  // sound alarm

    // ---- Page 2: archive -----------------------------------------------------------
    ostrel::ChannelButton *sBitBtn21 = nullptr, *sBitBtn22 = nullptr, *sBitBtn23 = nullptr, *sBitBtn24 = nullptr,
                          *sBitBtn25 = nullptr, *sBitBtn26 = nullptr, *sBitBtn27 = nullptr, *sBitBtn28 = nullptr;
    QTreeWidget* sTreeView1 = nullptr;
    QPushButton *sBitBtn9 = nullptr, *sBitBtn10 = nullptr, *sBitBtn11 = nullptr, *sBitBtn12 = nullptr;  // prev, play, stop, next
    QPushButton* sBitBtn39 = nullptr;  // save a copy
    QSlider* sTrackBar1 = nullptr;     // seek bar (KiB)
    QSlider* sTrackBar2 = nullptr;     // volume
    ostrel::ShadowLabel *sLabelFX116 = nullptr, *sLabelFX114 = nullptr, *sLabelFX112 = nullptr;  // time, path, format
    QProgressBar* sGauge1 = nullptr;   // download share
    ostrel::SegmentGauge *ILProgressBar1 = nullptr, *ILProgressBar2 = nullptr;  // level meters
    ostrel::ShadowLabel *sLabelFX111 = nullptr, *sLabelFX115 = nullptr;  // disk usage, depth caption
    QLineEdit* sEdit68 = nullptr;      // archive depth (days)
    QPushButton* sBitBtn40 = nullptr;  // its Apply

    // ---- Page 3: tuning ------------------------------------------------------------
    ostrel::ChannelButton *sBitBtn29 = nullptr, *sBitBtn30 = nullptr, *sBitBtn31 = nullptr, *sBitBtn32 = nullptr,
                          *sBitBtn33 = nullptr, *sBitBtn34 = nullptr, *sBitBtn35 = nullptr, *sBitBtn36 = nullptr;
    QTabWidget* sPageControl2 = nullptr;
    QWidget *sTabSheet6 = nullptr, *sTabSheet7 = nullptr, *sTabSheet8 = nullptr, *sTabSheet9 = nullptr,
            *sTabSheet10 = nullptr, *sTabSheet13 = nullptr, *sTabSheet11 = nullptr, *sTabSheet12 = nullptr;

    // Sub-page 0, "Channel": common part.
    QLabel *sLabel71 = nullptr, *sLabel5 = nullptr, *sLabel6 = nullptr;
    QComboBox* sComboBox2 = nullptr;  // mode
    QLineEdit* sEdit1 = nullptr;      // name template
    QFrame* sBevel56 = nullptr;
    // Recorder panel.
    QFrame* sPanel20 = nullptr;
    QLabel *sLabel57 = nullptr, *sLabel58 = nullptr, *sLabel59 = nullptr, *sLabel74 = nullptr;
    QLineEdit *sEdit42 = nullptr, *sEdit43 = nullptr, *sEdit71 = nullptr;
    QComboBox* sComboBox6 = nullptr;  // record length
    QCheckBox *sCheckBox23 = nullptr, *sCheckBox24 = nullptr, *sCheckBox25 = nullptr, *sCheckBox30 = nullptr;
    QLineEdit *sEdit44 = nullptr, *sEdit45 = nullptr, *sEdit46 = nullptr, *sEdit50 = nullptr;
    QCheckBox *sCheckBox26 = nullptr, *sCheckBox27 = nullptr, *sCheckBox28 = nullptr, *sCheckBox31 = nullptr;
    QLineEdit *sEdit47 = nullptr, *sEdit48 = nullptr, *sEdit49 = nullptr, *sEdit51 = nullptr;
    QCheckBox* sCheckBox13 = nullptr;  // Icecast
    // Scanner panel.
    QFrame* sPanel28 = nullptr;
    QLabel *sLabel60 = nullptr, *sLabel61 = nullptr, *sLabel62 = nullptr, *sLabel63 = nullptr, *sLabel64 = nullptr,
           *sLabel72 = nullptr;
    QPlainTextEdit* sRichEdit2 = nullptr;  // frequency ranges
    QLineEdit *sEdit62 = nullptr, *sEdit53 = nullptr;
    QSpinBox *sSpinEdit8 = nullptr, *sSpinEdit9 = nullptr;
    QCheckBox *sCheckBox43 = nullptr, *sCheckBox58 = nullptr;
    QCheckBox *sCheckBox34 = nullptr, *sCheckBox36 = nullptr, *sCheckBox37 = nullptr;
    QLineEdit *sEdit54 = nullptr, *sEdit55 = nullptr, *sEdit56 = nullptr;
    QCheckBox *sCheckBox38 = nullptr, *sCheckBox40 = nullptr, *sCheckBox41 = nullptr;
    QLineEdit *sEdit57 = nullptr, *sEdit58 = nullptr, *sEdit59 = nullptr;
    // Scheduler panel.
    QFrame* sPanel29 = nullptr;
    QCheckBox* sCheckBox3 = nullptr;  // Icecast
    QCheckBox *sCheckBox29 = nullptr, *sCheckBox32 = nullptr, *sCheckBox33 = nullptr;
    QLineEdit *sEdit52 = nullptr, *sEdit60 = nullptr, *sEdit61 = nullptr;
    QCheckBox *sCheckBox35 = nullptr, *sCheckBox39 = nullptr, *sCheckBox42 = nullptr;
    QLineEdit *sEdit63 = nullptr, *sEdit64 = nullptr, *sEdit65 = nullptr;
    QPlainTextEdit* sRichEdit3 = nullptr;  // timetable

    // Sub-page 1, "Encoder/sensors".
    QLabel* sLabel65 = nullptr;
    QFrame *sBevel48 = nullptr, *sBevel49 = nullptr;
    QLabel *sLabel7 = nullptr, *sLabel8 = nullptr, *sLabel9 = nullptr, *sLabel10 = nullptr;
    QLineEdit* sEdit2 = nullptr;  // gain
    QComboBox *sComboBox3 = nullptr, *sComboBox4 = nullptr, *sComboBox5 = nullptr;  // codec, rate, bitrate
    QCheckBox* sCheckBox2 = nullptr;  // stereo
    QLabel *sLabel11 = nullptr, *sLabel12 = nullptr, *sLabel13 = nullptr, *sLabel14 = nullptr;
    QSpinBox *sSpinEdit2 = nullptr, *sSpinEdit3 = nullptr, *sSpinEdit4 = nullptr, *sSpinEdit5 = nullptr;
    QCheckBox *sCheckBox4 = nullptr, *sCheckBox5 = nullptr, *sCheckBox6 = nullptr, *sCheckBox7 = nullptr;
    QLabel *sLabel16 = nullptr, *sLabel17 = nullptr;
    QSpinBox *sSpinEdit6 = nullptr, *sSpinEdit7 = nullptr;

    // Sub-page 2, "SMS/email".
    QLabel* sLabel66 = nullptr;
    QFrame *sBevel50 = nullptr, *sBevel51 = nullptr;
    QCheckBox *sCheckBox8 = nullptr, *sCheckBox9 = nullptr, *sCheckBox10 = nullptr, *sCheckBox20 = nullptr;
    QLabel *sLabel18 = nullptr, *sLabel19 = nullptr, *sLabel20 = nullptr, *sLabel21 = nullptr;
    QLineEdit *sEdit3 = nullptr, *sEdit4 = nullptr, *sEdit5 = nullptr, *sEdit6 = nullptr;
    QLabel *sLabel22 = nullptr, *sLabel23 = nullptr, *sLabel24 = nullptr, *sLabel25 = nullptr, *sLabel26 = nullptr,
           *sLabel27 = nullptr, *sLabel28 = nullptr;
    QLineEdit *sEdit7 = nullptr, *sEdit8 = nullptr, *sEdit9 = nullptr, *sEdit10 = nullptr, *sEdit11 = nullptr,
              *sEdit12 = nullptr, *sEdit13 = nullptr;

    // Sub-page 3, "ftp/icecast".
    QLabel* sLabel67 = nullptr;
    QFrame *sBevel52 = nullptr, *sBevel53 = nullptr;
    QLabel *sLabel15 = nullptr, *sLabel29 = nullptr, *sLabel30 = nullptr, *sLabel31 = nullptr;
    QLineEdit *sEdit14 = nullptr, *sEdit15 = nullptr, *sEdit16 = nullptr;
    QLabel *sLabel39 = nullptr, *sLabel32 = nullptr, *sLabel34 = nullptr, *sLabel33 = nullptr, *sLabel35 = nullptr,
           *sLabel36 = nullptr, *sLabel37 = nullptr, *sLabel38 = nullptr;
    QLineEdit *sEdit17 = nullptr, *sEdit19 = nullptr, *sEdit18 = nullptr, *sEdit20 = nullptr, *sEdit21 = nullptr,
              *sEdit22 = nullptr, *sEdit23 = nullptr;
    QCheckBox* sCheckBox14 = nullptr;  // public

    // Sub-page 4, "Network".
    QLabel* sLabel40 = nullptr;
    QLineEdit* sEdit25 = nullptr;  // device name; its Tag is the loading marker
    QCheckBox* sCheckBox48 = nullptr;
    QRadioButton *sRadioButton1 = nullptr, *sRadioButton2 = nullptr;
    QLabel *sLabel41 = nullptr, *sLabel42 = nullptr, *sLabel43 = nullptr, *sLabel44 = nullptr, *sLabel45 = nullptr,
           *sLabel47 = nullptr;
    QLineEdit *sEdit26 = nullptr, *sEdit27 = nullptr, *sEdit28 = nullptr, *sEdit29 = nullptr, *sEdit30 = nullptr,
              *sEdit32 = nullptr;
    QLabel *sLabel46 = nullptr, *sLabel48 = nullptr, *sLabel50 = nullptr, *sLabel51 = nullptr, *sLabel52 = nullptr,
           *sLabel54 = nullptr, *sLabel53 = nullptr;
    QLineEdit *sEdit31 = nullptr, *sEdit34 = nullptr, *sEdit33 = nullptr, *sEdit35 = nullptr, *sEdit36 = nullptr,
              *sEdit37 = nullptr, *sEdit39 = nullptr, *sEdit38 = nullptr;
    QCheckBox *sCheckBox17 = nullptr, *sCheckBox18 = nullptr, *sCheckBox19 = nullptr;
    QLabel *sLabel55 = nullptr, *sLabel56 = nullptr;
    QLineEdit* sEdit40 = nullptr;
    QLineEdit* sMaskEdit2 = nullptr;  // administrator password

    // Sub-page 5, "Date/time".
    QGroupBox *sGroupBox3 = nullptr, *sGroupBox4 = nullptr, *sGroupBox5 = nullptr, *sGroupBox6 = nullptr;
    QCalendarWidget* sMonthCalendar1 = nullptr;
    ostrel::AnalogClock* ILAnalogClock1 = nullptr;
    QComboBox* sComboBox12 = nullptr;  // time zone
    QComboBox* sComboBox13 = nullptr;  // time source
    QLineEdit* sEdit70 = nullptr;      // time server
    QLabel* sLabel73 = nullptr;
    QSpinBox* sSpinEdit10 = nullptr;   // period (hours)
    QPushButton* sButton7 = nullptr;   // update now

    // Sub-page 6, "Aliases".
    QPlainTextEdit* sRichEdit1 = nullptr;

    // Sub-page 7, "Backups".
    QLabel *sLabel68 = nullptr, *sLabel69 = nullptr;
    ostrel::DirectoryEdit* sDirectoryEdit1 = nullptr;
    QCheckBox *sCheckBox11 = nullptr, *sCheckBox12 = nullptr, *sCheckBox15 = nullptr, *sCheckBox16 = nullptr,
              *sCheckBox21 = nullptr, *sCheckBox22 = nullptr, *sCheckBox44 = nullptr, *sCheckBox45 = nullptr;
    QCheckBox *sCheckBox46 = nullptr, *sCheckBox47 = nullptr, *sCheckBox49 = nullptr, *sCheckBox50 = nullptr,
              *sCheckBox51 = nullptr;
    QPushButton *sBitBtn41 = nullptr, *sBitBtn42 = nullptr;  // Download, Upload
    // The last run's start and outcome, whole: the status line has no room
    // for a folder and the failed files.
    QLabel* sLabel70 = nullptr;

    // ---- Page 4: service -----------------------------------------------------------
    QPlainTextEdit* sMemo3 = nullptr;  // update log
    QPushButton *sButton3 = nullptr, *sButton4 = nullptr, *sButton5 = nullptr, *sButton6 = nullptr;
    QLineEdit* Edit1 = nullptr;        // remote path of the hidden fetch tool

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Builders, one per part of the window.
    void BuildMenu();
    void BuildBars(QWidget* central);
    void BuildSoundPage();
    void BuildSensorPage();
    void BuildArchivePage();
    void BuildTuningPage();
    void BuildChannelSubPage();
    void BuildEncoderSubPage();
    void BuildSmsSubPage();
    void BuildFtpSubPage();
    void BuildNetworkSubPage();
    void BuildDateTimeSubPage();
    void BuildAliasSubPage();
    void BuildBackupSubPage();
    void BuildServicePage();
    // The file dialogs, made by ApplyLanguage (the first show's included)
    // and anew on each change of language: Qt takes a dialog's own words
    // when it is made.
    void MakeUpdateDialog();
    void MakeSaveDialog();
    void ConnectHandlers();
    void ConnectConfigHandlers();
    // The channel sub-pages' editors hidden and the "Select channel" labels shown.
    void HideChannelEditors();
    void UpdateChannelButtonsAfterApply();
    // The file of the shown sub-page is loaded (the alias text always is).
    bool ShownSubPageLoaded() const;
    void ShowConfigNotLoaded(const ostrel::LoadedFile& file);
    void ShowConfigLoaded();
    void StartConfigLoader(const QString& remoteName);
    // A private temporary copy of bytes; empty, with the error box shown, when it cannot be written.
    QString WriteUploadFile(const QByteArray& bytes);
    // The upload of the local file (deleted once sent) queued on FileLoader as its current request.
    void QueueLoaderUpload(const QString& path, const std::string& remoteName);
    ApplyOutcome QueueConfigUpload(const QByteArray& bytes, const std::string& remoteName);

    // Timer1's Tag protocol of the page and channel handlers.
    void HoldTimer1();
    void ReleaseTimer1();

    // Session objects, freed through one path each.
    void FreeMainConnection();
    void FreeStatusPoller();
    void FreeArchiveLister();
    void FreeFileLoader();
    void FreeLiveStream();
    void FreeArchivePlayer();
    void FreeSessionObjects();
    // Previous (false) or next (true) in the playing recording's folder.
    void StepArchivePlayer(bool next);
    void CreateStatusPoller();
    void CreateArchiveLister();
    void CreateServiceLoader();
    void RequestArchiveListing();
    // Rewrites the disk usage line from the archive lister's last report.
    void RewriteDiskUsage();
    // The archive page's side of the lister (page_archive.cpp).
    void ConnectArchiveHandlers();
    void ShowArchiveDepths(const std::array<int32_t, 8>& days);
    void ShowArchiveTree(const ostrel::ArchiveTreeNode& root);
    // Parts of a status reply's display.
    void ShowChannelCaptions();
    void ShowChannelDisplays();
    void ShowDeviceStatus(int64_t& nextDiskPoll, int64_t now);
    void RaiseAlarmIfRed(const ostrel::ShadowLabel* label);
    void ConnectChannelButtons();
    // Creates the audio state and hooks Timer1 (main_form_audio.cpp).
    void BuildAudio();

    void LoadDeviceList(const ostrel::Settings& settings, const ostrel::InstallDefaults& defaults);
    void SaveWindowPosition();
    void CurrentChanged1(int index);
    void CurrentChanged2(int index);
    // Starts a backup (restore false) or a restore of the selected entry.
    void StartBackupRun(bool restore);
    // The entry's backup folder, in the dialog, the entry and its stored section.
    void StoreBackupFolder(DeviceRecord& entry, const QString& folder);

    bool shown_ = false;
    ostrel::FormAudio* audio_ = nullptr;  // a child object of the window
    QTimer* linkWatch_ = nullptr;  // runs WatchSessionLink during a session
    int linkAnimation_ = 1;        // its connecting line's bar counter
    bool linkShownLost_ = false;   // it shows the connecting line
    int shownPage_ = 0;
    std::shared_ptr<ostrel::ConfigPagesState> configPages_;
    // By backup folder: the check box indexes of the files its last backup failed to save.
    std::vector<std::pair<QString, std::vector<int>>> backupFailures_;
    // The backup runs' reports reach the window through this; declared last
    // so that it goes first: a run that ends later finds the window gone.
    std::shared_ptr<TOstrelForm*> backupReports_ = std::make_shared<TOstrelForm*>(this);
};

// The one main window of the run.
extern TOstrelForm* OstrelForm;
