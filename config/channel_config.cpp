// The channel configuration file as a table, with its parser and writer.
#include "config/channel_config.h"

#include "config/table_codec.h"

namespace ostrel::config {

namespace {

// Free text (names, path templates, passwords, stream texts) is written as
// UTF-8 cut to this many bytes; plain text (numbers, times, words, addresses)
// is written whole.
constexpr int kUtf8Write = 255;
// A limit of 0 means no cut: Plain passes it as the write limit, and kMountLimit passes it as the
// read limit of the mount template.
constexpr int kWhole = 0;

// Read limits raised to what the writer writes, so that a load followed by
// Apply never cuts what the device holds: the name template and the mount
// template are written longer than they were read, and the scanner ranges
// are read longer than they were written.
constexpr int kNameLimit = kUtf8Write;
// The mount template is read whole because Plain writes it whole, so a long template the device
// holds comes back uncut after Apply.
constexpr int kMountLimit = kWhole;
// The scanner's frequency ranges key passes this as both of JoinedLinesKey's limits, so the read
// and write limits of the range list stay equal.
constexpr int kScanRangesLimit = 511;

// These four words are the items of every save2arc and save2ftp list below. They also appear in
// those lists' default strings, such as "rds_file,rec_file,log_file", so they must keep the same
// spelling as those defaults.
const char kRecFile[] = "rec_file";
const char kSegFile[] = "seg_file";
const char kRdsFile[] = "rds_file";
const char kLogFile[] = "log_file";

// This is both the mount default and the tail of the stream_url default, so a change here changes
// the defaults of both keys.
QString MountDefault() {
    return QStringLiteral("$modtype{{$alias{region}_$alias{$freq}_$bitrate.$compr}"
                          "{$alias{region}_$name_$bitrate.$compr}}");
}

// Hands TextKey the key's own read limit and kUtf8Write as the write cut. For example, the email
// subject is read with limit 95 but written up to 255 UTF-8 bytes.
KeySpec Utf8(const char* section, const char* key, const QString& def, int limit, const char* control) {
    return TextKey(section, key, def, limit, control, kUtf8Write);
}

// The same as Utf8 but with kWhole, so numbers, times and addresses are written uncut whatever
// their read limit.
KeySpec Plain(const char* section, const char* key, const QString& def, int limit, const char* control) {
    return TextKey(section, key, def, limit, control, kWhole);
}

// Takes the spec by value and returns the changed copy, so it can wrap a builder call inside the
// list; here only the archive depth key uses it.
KeySpec KeepingEnabled(KeySpec k) {
    k.KeepEnabled = true;
    return k;
}

// The key list is built anew on each call; ChannelTable calls it once, on its first use, to build
// its static table.
std::vector<KeySpec> Keys() {
    KeySpec mode = ChoiceKey("channel", "mode", QStringLiteral("recorder"), 15, "sComboBox2", ChannelModeWords(),
                             0, 0);
    // Captions gets the four pairs of ChannelModeCaptions, which follow the order of
    // ChannelModeWords.
    mode.Captions = ChannelModeCaptions();
    // This is the prefix of every ftp_* path template in the recorder, scheduler and scanner
    // sections.
    const QString region = QStringLiteral("$alias{region}");
    return {
        mode,
        Utf8("channel", "name", QStringLiteral("$alias{$modtype{{$freq}{ch.$chan}}}"), kNameLimit, "sEdit1"),

        ChoiceKey("encoder", "compr", QStringLiteral("mp3"), 7, "sComboBox3",
                  {QStringLiteral("mp3"), QStringLiteral("ogg"), QStringLiteral("aac")}, 0, -1),
        IntChoiceKey("encoder", "samplerate", 48000, "sComboBox4",
                     {"16000", "22050", "24000", "32000", "44100", "48000"}, -1),
        IntChoiceKey("encoder", "bitrate", 128, "sComboBox5",
                     {"24", "32", "40", "48", "56", "64", "80", "96", "112", "128"}, -1),
        Plain("encoder", "gain", QStringLiteral("1.00"), 7, "sEdit2"),
        FlagKey("encoder", "stereo", 1, "sCheckBox2"),

        Plain("tuner", "freq", QStringLiteral("87.00"), 15, "sEdit42"),

        SpinKey("detector", "rssi_value", 20, "sSpinEdit2", 0, 100),
        SpinKey("detector", "snr_value", 20, "sSpinEdit3", 0, 100),
        SpinKey("detector", "pilot_value", 20, "sSpinEdit4", 0, 100),
        SpinKey("detector", "audio_value", 30, "sSpinEdit5", 0, 100),
        SpinKey("detector", "response_time", 30, "sSpinEdit6", 0, 100),
        SpinKey("detector", "recovery_time", 30, "sSpinEdit7", 0, 100),
        FlagKey("detector", "rssi_enabled", 0, "sCheckBox4"),
        FlagKey("detector", "snr_enabled", 0, "sCheckBox5"),
        FlagKey("detector", "pilot_enabled", 0, "sCheckBox6"),
        FlagKey("detector", "audio_enabled", 0, "sCheckBox7"),
        FlagKey("detector", "repeat", 0, "sCheckBox20"),

        // Addresses are plain text; how non-ASCII would be written is ours to
        // choose, and UTF-8 is the only encoding a device file has here.
        Plain("email", "smtp", QStringLiteral("$alias{mail_smtp}"), 95, "sEdit10"),
        Plain("email", "mailfrom", QStringLiteral("$alias{mail_from}"), 95, "sEdit7"),
        Plain("email", "mailto", QStringLiteral("$alias{mail_to}"), 95, "sEdit8"),
        Plain("email", "cc", QStringLiteral("$alias{mail_cc}"), 95, "sEdit9"),
        Utf8("email", "subj", QStringLiteral("$alias{mail_subj}"), 95, "sEdit13"),
        Utf8("email", "login", QStringLiteral("$alias{mail_login}"), 95, "sEdit11"),
        Utf8("email", "pass", QStringLiteral("$alias{mail_pass}"), 95, "sEdit12"),
        FlagKey("email", "enabled", 0, "sCheckBox10"),

        Plain("sms", "to", QStringLiteral("$alias{sms_to}"), 63, "sEdit3"),
        Plain("sms", "url", QStringLiteral("$alias{sms_url}"), 63, "sEdit5"),
        Plain("sms", "api_id", QStringLiteral("$alias{sms_api_id}"), 63, "sEdit6"),
        Plain("sms", "from", QStringLiteral("$alias{sms_from}"), 63, "sEdit4"),
        FlagKey("sms", "modem_enabled", 0, "sCheckBox8"),
        UnreadKey("sms", "internet_enabled", "sCheckBox9"),

        Utf8("ice_cast", "server", QStringLiteral("127.0.0.1:32028"), 31, "sEdit17"),
        InstallationDefault(Utf8("ice_cast", "pass", QString(), 31, "sEdit19")),
        Utf8("ice_cast", "genre", QStringLiteral("pop,news"), 31, "sEdit22"),
        Plain("ice_cast", "mount", MountDefault(), kMountLimit, "sEdit18"),
        Utf8("ice_cast", "stream_url", QStringLiteral("http://0.0.0.0:32028/") + MountDefault(), 127, "sEdit23"),
        Utf8("ice_cast", "icy-meta", QStringLiteral("$modtype{{$alias{$freq}[$rds_rt]}{$name}}"), 127, "sEdit20"),
        Utf8("ice_cast", "describe", QStringLiteral("$modtype{{$alias{$freq}}{$name}}"), 127, "sEdit21"),
        FlagKey("ice_cast", "public", 1, "sCheckBox14"),

        Plain("recorder", "active_time", QStringLiteral("00:00-00:00"), 127, "sEdit71"),
        IntChoiceKey("recorder", "rec_time", 60, "sComboBox6", {"10", "15", "30", "60"}, 3),
        Plain("recorder", "seg_time", QString(), 127, "sEdit43"),
        Utf8("recorder", "log_file", QStringLiteral("recorder/$Y-$M-$D/recorder"), 255, "sEdit50"),
        Utf8("recorder", "rec_file", QStringLiteral("recorder/$Y-$M-$D/$h-$m-$s $name"), 255, "sEdit44"),
        Utf8("recorder", "rds_file", QStringLiteral("recorder/$Y-$M-$D/$name rds"), 255, "sEdit46"),
        Utf8("recorder", "seg_file", QStringLiteral("recorder/$Y-$M-$D.seg/$h-$m-$s $name"), 255, "sEdit45"),
        Utf8("recorder", "ftp_log_file", region + "/$chan/recorder/$Y-$M-$D/recorder", 255, "sEdit51"),
        Utf8("recorder", "ftp_rec_file", region + "/$chan/recorder/$Y-$M-$D/$h-$m-$s $name", 255, "sEdit47"),
        Utf8("recorder", "ftp_rds_file", region + "/$chan/recorder/$Y-$M-$D/$name rds", 255, "sEdit49"),
        Utf8("recorder", "ftp_seg_file", region + "/$chan/recorder/$Y-$M-$D.seg/$h-$m-$s $name", 255, "sEdit48"),
        FileListKey("recorder", "save2arc", QStringLiteral("rds_file,rec_file,log_file"), 255,
                    {{kRecFile, "sCheckBox23"}, {kSegFile, "sCheckBox24"}, {kRdsFile, "sCheckBox25"},
                     {kLogFile, "sCheckBox30"}}),
        FileListKey("recorder", "save2ftp", QString(), 255,
                    {{kRecFile, "sCheckBox26"}, {kSegFile, "sCheckBox27"}, {kRdsFile, "sCheckBox28"},
                     {kLogFile, "sCheckBox31"}}),
        FlagKey("recorder", "ice_cast_enabled", 0, "sCheckBox13"),

        // The archive depth editor: the archive page sets its enabled state.
        KeepingEnabled(Plain("archive", "storage_time", QStringLiteral("90"), 127, "sEdit68")),

        Utf8("ftp_client", "server", QStringLiteral("$alias{ftp_server}"), 63, "sEdit14"),
        Utf8("ftp_client", "login", QStringLiteral("$alias{ftp_login}"), 31, "sEdit15"),
        Utf8("ftp_client", "pass", QStringLiteral("$alias{ftp_pass}"), 31, "sEdit16"),

        Utf8("scheduler", "log_file", QStringLiteral("scheduler/$Y-$M-$D/scheduler"), 255, "sEdit61"),
        Utf8("scheduler", "rec_file", QStringLiteral("scheduler/$Y-$M-$D/$h-$m-$s ($freq)"), 255, "sEdit52"),
        Utf8("scheduler", "rds_file", QStringLiteral("scheduler/$Y-$M-$D/$h-$m-$s ($freq) rds"), 255, "sEdit60"),
        Utf8("scheduler", "ftp_log_file", region + "/scheduler/$Y-$M-$D/scheduler", 255, "sEdit65"),
        Utf8("scheduler", "ftp_rec_file", region + "/scheduler/$Y-$M-$D/$h-$m-$s ($freq)", 255, "sEdit63"),
        Utf8("scheduler", "ftp_rds_file", region + "/scheduler/$Y-$M-$D/($freq) rds", 255, "sEdit64"),
        FileListKey("scheduler", "save2arc", QStringLiteral("rec_file,log_file"), 255,
                    {{kRecFile, "sCheckBox29"}, {kRdsFile, "sCheckBox32"}, {kLogFile, "sCheckBox33"}}),
        FileListKey("scheduler", "save2ftp", QString(), 255,
                    {{kRecFile, "sCheckBox35"}, {kRdsFile, "sCheckBox39"}, {kLogFile, "sCheckBox42"}}),
        FlagKey("scheduler", "ice_cast_enabled", 0, "sCheckBox3"),
        TimetableKey("scheduler", 255, "sRichEdit3"),

        JoinedLinesKey("scanner", "freq", QStringLiteral("87.5-108.0"), kScanRangesLimit, "sRichEdit2",
                       kScanRangesLimit),
        IntTextKey("scanner", "delay_time", 10, "sEdit62"),
        SpinKey("scanner", "rssi_value", 16, "sSpinEdit8", 0, 100),
        SpinKey("scanner", "snr_value", 16, "sSpinEdit9", 0, 100),
        IntTextKey("scanner", "rec_time", 0, "sEdit53"),
        Utf8("scanner", "log_file", QStringLiteral("scanner/$Y-$M-$D/scanner"), 255, "sEdit56"),
        Utf8("scanner", "rec_file", QStringLiteral("scanner/$Y-$M-$D/$h-$m-$s ($freq)"), 255, "sEdit54"),
        Utf8("scanner", "rds_file", QStringLiteral("scanner/$Y-$M-$D/$h-$m-$s ($freq) rds"), 255, "sEdit55"),
        Utf8("scanner", "ftp_log_file", region + "/scanner/$Y-$M-$D/scanner", 255, "sEdit59"),
        Utf8("scanner", "ftp_rec_file", region + "/scanner/$Y-$M-$D/$h-$m-$s ($freq)", 255, "sEdit57"),
        Utf8("scanner", "ftp_rds_file", region + "/scanner/$Y-$M-$D/($freq) rds", 255, "sEdit58"),
        FileListKey("scanner", "save2arc", QStringLiteral("rec_file,log_file"), 255,
                    {{kRecFile, "sCheckBox34"}, {kRdsFile, "sCheckBox36"}, {kLogFile, "sCheckBox37"}}),
        FileListKey("scanner", "save2ftp", QString(), 255,
                    {{kRecFile, "sCheckBox38"}, {kRdsFile, "sCheckBox40"}, {kLogFile, "sCheckBox41"}}),
        FlagKey("scanner", "frq_new", 0, "sCheckBox43"),
        FlagKey("scanner", "frq_free", 0, "sCheckBox58"),
    };
}

}  // namespace

// kChannelFileTemplate is used as a printf format with the channel number as its one int argument.
QString ChannelFileName(int channel) { return QString::asprintf(kChannelFileTemplate, channel); }

// Both substrings may appear anywhere and in any order, and the match is case-sensitive:
// "~/ARC/2/CONFIG.INI" matches, while "~/arc/2/config.ini" does not.
bool IsChannelFileName(const QString& remoteName) {
    return remoteName.contains(QLatin1String("~/ARC/")) && remoteName.contains(QLatin1String("CONFIG.INI"));
}

// Built once on first call; ChannelModeCaptions lists its captions in the same order, from
// disabled at 0 to scheduler at 3.
const QStringList& ChannelModeWords() {
    static const QStringList words{QStringLiteral("disabled"), QStringLiteral("recorder"), QStringLiteral("scanner"),
                                   QStringLiteral("scheduler")};
    return words;
}

const std::vector<TextTwin>& ChannelModeCaptions() {
    static const std::vector<TextTwin> captions{
        {"Off", "Выключен"}, {"Recorder", "Запись"}, {"Scanner", "Сканер"}, {"Scheduler", "Планировщик"}};
    return captions;
}

const QStringList& ModePanels() {
    static const QStringList panels{"sPanel20", "sPanel28", "sPanel29"};
    return panels;
}

// Index 0, and anything outside 1 to 3, gives an empty name; 1 gives "sPanel20", 2 gives
// "sPanel28" and 3 gives "sPanel29".
QString ModePanel(int modeIndex) {
    return modeIndex >= 1 && modeIndex <= ModePanels().size() ? ModePanels()[modeIndex - 1] : QString();
}

// The static table is built from Keys once, on first call; each later call only passes it through
// WithInstallationDefault with the given IcecastPassword.
const FileTable& ChannelTable(const ChannelDefaults& defaults) {
    // The FTP client section is the one closed without an empty line.
    static const FileTable table = MakeTable(Keys(), {QStringLiteral("ftp_client")});
    return WithInstallationDefault(table, defaults.IcecastPassword);
}

LoadedChannelFile ReadChannelFile(const QByteArray& bytes, const ChannelDefaults& defaults, int deviceChannelMode) {
    // Keeps the parsed file beside the values read from it; WriteChannelFile takes such an IniView
    // as `loaded`. Values and LoadedNameTemplate start empty and are filled next.
    LoadedChannelFile out{profile::IniView(bytes), {}, {}};
    out.Values = ReadTable(ChannelTable(defaults), out.File);
    // The name template as it was read, taken before any edit of sEdit1, which Keys binds to the
    // channel name key.
    out.LoadedNameTemplate = out.Values.Text(QStringLiteral("sEdit1"));
    // The tuner frequency is editable on a tuner channel only; the SMS gate
    // is not offered.
    out.Values.SetEnabled(QStringLiteral("sEdit42"), deviceChannelMode == 1);
    // sEdit5, sEdit6 and sEdit4 are the sms url, api_id and from keys, and they are disabled on
    // every load. The sms to key (sEdit3) keeps the state ReadTable gave it.
    for (const char* control : {"sEdit5", "sEdit6", "sEdit4"}) out.Values.SetEnabled(QLatin1String(control), false);
    return out;
}

// Writes with the same ChannelTable that ReadChannelFile reads with, so each key's read and write
// limits come from one KeySpec.
QByteArray WriteChannelFile(const profile::IniView& loaded, const ConfigValues& controls,
                            const ChannelDefaults& defaults) {
    return WriteTable(ChannelTable(defaults), loaded, controls);
}

const QStringList& ChannelHintLabels() {
    static const QStringList labels{"sLabel71", "sLabel65", "sLabel66", "sLabel67"};
    return labels;
}

const QStringList& ChannelEditorsShownByLoad() {
    // Built once by the lambda on first call: fixed names plus inclusive numbered ranges, grouped
    // by the page parts named in the comments below.
    static const QStringList shown = [] {
        QStringList l{"sComboBox2", "sEdit1", "sBevel56", "sLabel5", "sLabel6"};
        // Appends the prefix followed by each number from first to last inclusive; range("sLabel",
        // 7, 14) adds sLabel7 through sLabel14, eight names.
        auto range = [&l](const char* prefix, int first, int last) {
            for (int i = first; i <= last; ++i) l << QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i);
        };
        // "Encoder / sensors"
        l << "sBevel48" << "sBevel49";
        range("sLabel", 7, 14);
        l << "sLabel16" << "sLabel17" << "sEdit2" << "sCheckBox2";
        range("sCheckBox", 4, 7);
        range("sComboBox", 3, 5);
        range("sSpinEdit", 2, 7);
        // "GSM / email"
        l << "sBevel50" << "sBevel51" << "sCheckBox8" << "sCheckBox10" << "sCheckBox9" << "sCheckBox20";
        range("sLabel", 18, 28);
        l << "sEdit13";
        // sEdit13 is added on its own above because this range stops at sEdit12; together they
        // cover sEdit3 through sEdit13.
        range("sEdit", 3, 12);
        // "ftp/icecast"
        l << "sBevel52" << "sBevel53";
        range("sLabel", 29, 38);
        l << "sLabel15" << "sLabel39" << "sCheckBox14";
        // This range adds sEdit14 through sEdit23, the FTP client and Icecast text keys of Keys.
        range("sEdit", 14, 23);
        return l;
    }();
    return shown;
}

}  // namespace ostrel::config
