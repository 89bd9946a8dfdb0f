// The channel configuration file: parser and writer against each other,
// against the file's own rules, and against what a device file may hold.
#include "config/channel_config.h"

#include "config_test_support.h"
#include "device_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace ostrel::config;
using ostrel::config::test::Backwards;
using ostrel::config::test::Count;
using ostrel::config::test::Crlf;
using ostrel::config::test::Item;
using ostrel::config::test::KeysAdded;
using ostrel::config::test::Show;
using ostrel::config::test::WrittenValue;
using ostrel::config::test::DeviceFileCase;
using ostrel::config::test::KeysNotKept;

// The one value given is the Icecast source password default: a file without one shows it in
// sEdit19 and, laid out in full, writes pass=src-pass. IcecastPasswordWithoutAnyValueIsLeftOut
// builds its own empty defaults instead.
const ChannelDefaults kDefaults{QStringLiteral("src-pass")};

// Mode 1 is the device mode in which the tuner frequency (sEdit42) is editable, as ModeCombo
// checks. Most tests read with it, so that control is enabled in their values.
LoadedChannelFile Read(const QByteArray& bytes, int deviceMode = 1) {
    return ReadChannelFile(bytes, kDefaults, deviceMode);
}

// The values are written over f.File, the file as loaded, so any key the controls do not change
// keeps its loaded bytes. Passing another file here changes what counts as the device's.
QByteArray Write(const LoadedChannelFile& f, const ConfigValues& controls) {
    return WriteChannelFile(f.File, controls, kDefaults);
}

// What a load followed by Apply of untouched controls gives, and what a load
// of that gives: the same values again.
QByteArray RoundTrip(const QByteArray& bytes) {
    // Load once and Apply the controls exactly as loaded, as an operator pressing Apply without
    // touching anything would.
    const LoadedChannelFile first = Read(bytes);
    const QByteArray written = Write(first, first.Values);
    const LoadedChannelFile second = Read(written);
    // Reloading what was written must give the values the first load gave, or an untouched Apply
    // would change what the page shows.
    EXPECT_EQ(second.Values, first.Values) << "values changed by a round trip of\n" << bytes.toStdString();
    // Apply must be stable: a second untouched Apply over the written file gives the same bytes,
    // so repeated Apply never drifts.
    EXPECT_EQ(Write(second, second.Values), written) << "a second Apply wrote other bytes";
    // Callers inspect the bytes of the first Apply.
    return written;
}

// Every key of the file with its default, as the writer lays it out:
// transcribed from the file's key tables.
const char kDefaultFile[] = R"([channel]
mode=recorder
name=$alias{$modtype{{$freq}{ch.$chan}}}

[encoder]
compr=mp3
samplerate=48000
bitrate=128
gain=1.00
stereo=1

[tuner]
freq=87.00

[detector]
rssi_value=20
snr_value=20
pilot_value=20
audio_value=30
response_time=30
recovery_time=30
rssi_enabled=0
snr_enabled=0
pilot_enabled=0
audio_enabled=0
repeat=0

[email]
smtp=$alias{mail_smtp}
mailfrom=$alias{mail_from}
mailto=$alias{mail_to}
cc=$alias{mail_cc}
subj=$alias{mail_subj}
login=$alias{mail_login}
pass=$alias{mail_pass}
enabled=0

[sms]
to=$alias{sms_to}
url=$alias{sms_url}
api_id=$alias{sms_api_id}
from=$alias{sms_from}
modem_enabled=0
internet_enabled=0

[ice_cast]
server=127.0.0.1:32028
pass=src-pass
genre=pop,news
mount=$modtype{{$alias{region}_$alias{$freq}_$bitrate.$compr}{$alias{region}_$name_$bitrate.$compr}}
stream_url=http://0.0.0.0:32028/$modtype{{$alias{region}_$alias{$freq}_$bitrate.$compr}{$alias{region}_$name_$bitrate.$compr}}
icy-meta=$modtype{{$alias{$freq}[$rds_rt]}{$name}}
describe=$modtype{{$alias{$freq}}{$name}}
public=1

[recorder]
active_time=00:00-00:00
rec_time=60
seg_time=
log_file=recorder/$Y-$M-$D/recorder
rec_file=recorder/$Y-$M-$D/$h-$m-$s $name
rds_file=recorder/$Y-$M-$D/$name rds
seg_file=recorder/$Y-$M-$D.seg/$h-$m-$s $name
ftp_log_file=$alias{region}/$chan/recorder/$Y-$M-$D/recorder
ftp_rec_file=$alias{region}/$chan/recorder/$Y-$M-$D/$h-$m-$s $name
ftp_rds_file=$alias{region}/$chan/recorder/$Y-$M-$D/$name rds
ftp_seg_file=$alias{region}/$chan/recorder/$Y-$M-$D.seg/$h-$m-$s $name
save2arc=rec_file,rds_file,log_file
save2ftp=
ice_cast_enabled=0

[archive]
storage_time=90

[ftp_client]
server=$alias{ftp_server}
login=$alias{ftp_login}
pass=$alias{ftp_pass}
[scheduler]
log_file=scheduler/$Y-$M-$D/scheduler
rec_file=scheduler/$Y-$M-$D/$h-$m-$s ($freq)
rds_file=scheduler/$Y-$M-$D/$h-$m-$s ($freq) rds
ftp_log_file=$alias{region}/scheduler/$Y-$M-$D/scheduler
ftp_rec_file=$alias{region}/scheduler/$Y-$M-$D/$h-$m-$s ($freq)
ftp_rds_file=$alias{region}/scheduler/$Y-$M-$D/($freq) rds
save2arc=rec_file,log_file
save2ftp=
ice_cast_enabled=0
0=

[scanner]
freq=87.5-108.0
delay_time=10
rssi_value=16
snr_value=16
rec_time=0
log_file=scanner/$Y-$M-$D/scanner
rec_file=scanner/$Y-$M-$D/$h-$m-$s ($freq)
rds_file=scanner/$Y-$M-$D/$h-$m-$s ($freq) rds
ftp_log_file=$alias{region}/scanner/$Y-$M-$D/scanner
ftp_rec_file=$alias{region}/scanner/$Y-$M-$D/$h-$m-$s ($freq)
ftp_rds_file=$alias{region}/scanner/$Y-$M-$D/($freq) rds
save2arc=rec_file,log_file
save2ftp=
frq_new=0
frq_free=0

)";

// A file without sections (empty, or only stray lines) fills every control
// with its default, and Apply adds none of them: the defaults are the
// client's, not the device's. A file holding every key gets them back in the
// tables' layout.
TEST(ChannelConfig, FileWithoutSectionsGivesDefaultsAndApplyAddsNothing) {
    // Three inputs with no section: nothing, a lone CR LF, and a stray line before any section
    // would start.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("\r\n"), QByteArray("no section here")}) {
        SCOPED_TRACE(bytes.toStdString());
        const LoadedChannelFile f = Read(bytes);
        const ConfigValues& v = f.Values;
        // Expected display strings per control. For example sComboBox2 "#1" is Recorder, index 1
        // of {Off, Recorder, Scanner, Scheduler} from ModeCombo, matching the default
        // mode=recorder. "[x]" is a ticked box and "=30" a spin at 30.
        const std::vector<std::pair<const char*, const char*>> want = {
            {"sComboBox2", "#1"},   {"sEdit1", "$alias{$modtype{{$freq}{ch.$chan}}}"},
            {"sComboBox3", "#0"},   {"sComboBox4", "#5"}, {"sComboBox5", "#9"}, {"sEdit2", "1.00"},
            {"sCheckBox2", "[x]"},  {"sEdit42", "87.00"}, {"sSpinEdit5", "=30"}, {"sCheckBox20", "[ ]"},
            {"sEdit4", "$alias{sms_from}(off)"}, {"sEdit5", "$alias{sms_url}(off)"},
            {"sEdit6", "$alias{sms_api_id}(off)"}, {"sCheckBox9", "[ ](off)"},
            {"sEdit17", "127.0.0.1:32028"}, {"sEdit19", "src-pass"}, {"sCheckBox14", "[x]"},
            {"sEdit71", "00:00-00:00"}, {"sComboBox6", "#3"}, {"sEdit43", ""},
            {"sCheckBox23", "[x]"}, {"sCheckBox24", "[ ]"}, {"sCheckBox25", "[x]"}, {"sCheckBox30", "[x]"},
            {"sCheckBox26", "[ ]"}, {"sEdit68", "90"},    {"sEdit16", "$alias{ftp_pass}"},
            {"sCheckBox29", "[x]"}, {"sCheckBox32", "[ ]"}, {"sCheckBox33", "[x]"}, {"sRichEdit3", ""},
            {"sRichEdit2", "87.5-108.0"}, {"sEdit62", "10"}, {"sSpinEdit8", "=16"}, {"sEdit53", "0"},
            {"sCheckBox34", "[x]"}, {"sCheckBox36", "[ ]"}, {"sCheckBox37", "[x]"}, {"sCheckBox58", "[ ]"},
        };
        // Each control is named in the failure message, since one loop checks them all.
        for (const auto& [control, shown] : want) EXPECT_EQ(Show(v.Find(control)), shown) << control;
        // With no name key in the file, the loaded name template is the default template, the same
        // text sEdit1 shows.
        EXPECT_EQ(f.LoadedNameTemplate, "$alias{$modtype{{$freq}{ch.$chan}}}");
        // A line before the first section stays where it was.
        const QByteArray kept = bytes.startsWith("no") ? bytes + "\r\n" : QByteArray();
        // Defaults are never written: the empty and lone CR LF inputs write nothing at all, and
        // the stray line comes back alone, gaining its CR LF.
        EXPECT_EQ(Write(f, v), kept);
    }
    // The transcribed file holding every key at its default, after Backwards, must load to the
    // same values as an empty file. So the transcription and the parser's defaults agree.
    const LoadedChannelFile every = Read(Backwards(kDefaultFile));
    EXPECT_EQ(every.Values, Read("").Values);
    // Writing that file back gives the transcription itself in CR LF, which pins the writer's
    // section and key order to the tables.
    EXPECT_EQ(Write(every, every.Values), Crlf(kDefaultFile));
}

TEST(ChannelConfig, ModeCombo) {
    // Captions come from the global language flag at load time, so each read is made under the
    // flag it tests.
    ostrel::RussianUi = false;
    const ConfigValues en = Read("").Values;
    EXPECT_EQ(en.Find("sComboBox2")->Items, (QStringList{"Off", "Recorder", "Scanner", "Scheduler"}));
    ostrel::RussianUi = true;
    const ConfigValues ru = Read("").Values;
    // The flag is cleared before the assertions, so a failure cannot leave Russian captions on for
    // later tests.
    ostrel::RussianUi = false;
    EXPECT_EQ(ru.Find("sComboBox2")->Items,
              (QStringList{QString::fromUtf8("Выключен"), QString::fromUtf8("Запись"), QString::fromUtf8("Сканер"),
                           QString::fromUtf8("Планировщик")}));
    // Only indexes 2 (Scanner) and 3 (Scheduler) have a panel. Off, -1 for nothing selected, and
    // 4, past the four items, give an empty name.
    EXPECT_EQ(ModePanel(0), "");
    EXPECT_EQ(ModePanel(-1), "");
    EXPECT_EQ(ModePanel(2), "sPanel28");
    EXPECT_EQ(ModePanel(3), "sPanel29");
    EXPECT_EQ(ModePanel(4), "");
    // The tuner frequency is editable on a tuner channel only; it is written
    // either way.
    for (int mode : {0, 1, 2}) EXPECT_EQ(Read("", mode).Values.Enabled("sEdit42"), mode == 1) << mode;
}

// Builds long values for the limit cases; a count of zero or less gives an empty string.
std::string Repeat(const char* piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

// One load case. Its written values include "<missing>" where the key must be absent from the
// written file, as WrittenValue reports it.
struct LoadCase {
    const char* what;
    std::string file;  // "\n" becomes CR LF
    std::vector<std::pair<const char*, std::string>> shown;           // control -> Show()
    std::vector<std::tuple<const char*, const char*, std::string>> written;  // section, key, value
};

// Edge cases of a load and of Apply right after it (nothing edited); each
// round trip must also give the same values when loaded again.
TEST(ChannelConfig, LoadThenApply) {
    // name300 is 150 two-byte letters, 300 bytes. Shown cut to 255 bytes on a character boundary
    // it keeps 127 letters, 254 bytes, because byte 255 would split a letter.
    const std::string name200 = Repeat("n", 200), name300 = Repeat("\xD1\x8F", 150);  // 300 bytes of "я"
    // Each range with its comma is 12 bytes: 25 of them make 300, within the 511 the editor shows;
    // 50 make 600, which shows cut at 511.
    const std::string ranges300 = Repeat("92.00-93.00,", 25), ranges600 = Repeat("92.00-93.00,", 50);
    // Keys 0 to 129 each hold "line i". The expected display joins the lines with "|", the form
    // Show gives a multi-line editor.
    std::string timetable130 = "[scheduler]\n";
    std::string lines130;
    for (int i = 0; i < 130; ++i) {
        timetable130 += std::to_string(i) + "=line " + std::to_string(i) + "\n";
        lines130 += (i ? "|line " : "line ") + std::to_string(i);
    }
    // Cases trace the display rules. rec_time 15 shows #1 and 60 #3, while 45, outside the list,
    // becomes a fifth item #4. rssi 150 is held at 100 but shown "as 150" and written 150.
    // delay_time=abc shows 0, and rec_time=-1 shows 4294967295, which is 2^32 - 1.
    const std::vector<LoadCase> cases = {
        {"mode disabled", "[channel]\nmode=disabled\n", {{"sComboBox2", "#0"}}, {{"channel", "mode", "disabled"}}},
        {"mode with a capital shows as the device's word, written as it was", "[channel]\nmode=Recorder\n",
         {{"sComboBox2", "#4"}}, {{"channel", "mode", "Recorder"}}},
        {"mode scanner", "[CHANNEL]\nMODE=scanner\n", {{"sComboBox2", "#2"}}, {{"channel", "mode", "scanner"}}},
        {"mode scheduler", "[channel]\nmode = scheduler \n", {{"sComboBox2", "#3"}},
         {{"channel", "mode", "scheduler"}}},
        {"mode empty shows Off, written empty", "[channel]\nmode=\n", {{"sComboBox2", "#0"}},
         {{"channel", "mode", ""}}},
        {"rec_time 45 shows 45, written as it was", "[recorder]\nrec_time=45\n", {{"sComboBox6", "#4"}},
         {{"recorder", "rec_time", "45"}}},
        {"rec_time empty shows 60, written empty", "[recorder]\nrec_time=\n", {{"sComboBox6", "#3"}},
         {{"recorder", "rec_time", ""}}},
        {"rec_time 15", "[recorder]\nrec_time=15\n", {{"sComboBox6", "#1"}}, {{"recorder", "rec_time", "15"}}},
        {"file list in any order, blank between", "[recorder]\nsave2arc=log_file rec_file\n",
         {{"sCheckBox23", "[x]"}, {"sCheckBox24", "[ ]"}, {"sCheckBox25", "[ ]"}, {"sCheckBox30", "[x]"}},
         {{"recorder", "save2arc", "log_file rec_file"}}},
        {"file list present but empty", "[recorder]\nsave2arc=\nsave2ftp=seg_file,x\n",
         {{"sCheckBox23", "[ ]"}, {"sCheckBox25", "[ ]"}, {"sCheckBox30", "[ ]"}, {"sCheckBox27", "[x]"}},
         {{"recorder", "save2arc", ""}, {"recorder", "save2ftp", "seg_file,x"}}},
        {"seg_file is no word of the scanner", "[scanner]\nsave2arc=seg_file,rds_file\n",
         {{"sCheckBox34", "[ ]"}, {"sCheckBox36", "[x]"}, {"sCheckBox37", "[ ]"}},
         {{"scanner", "save2arc", "seg_file,rds_file"}}},
        {"samplerate 8000 and bitrate 192 show as items of their own, written as they were",
         "[encoder]\nsamplerate=8000\nbitrate=192\n", {{"sComboBox4", "#6"}, {"sComboBox5", "#10"}},
         {{"encoder", "samplerate", "8000"}, {"encoder", "bitrate", "192"}}},
        {"samplerate 44100", "[encoder]\nsamplerate=44100\nbitrate=64\n", {{"sComboBox4", "#4"}, {"sComboBox5", "#5"}},
         {{"encoder", "samplerate", "44100"}, {"encoder", "bitrate", "64"}}},
        {"compr in capitals shows as it is, written as it was", "[encoder]\ncompr=AAC\n", {{"sComboBox3", "#3"}},
         {{"encoder", "compr", "AAC"}}},
        {"compr aac", "[encoder]\ncompr=aac\n", {{"sComboBox3", "#2"}}, {{"encoder", "compr", "aac"}}},
        {"rssi 150 held as 100 but shown as 150, written as it was",
         "[detector]\nrssi_value=150\nsnr_value=-4\n[scanner]\nrssi_value=101\n",
         {{"sSpinEdit2", "=100 as 150"}, {"sSpinEdit3", "=0 as -4"}, {"sSpinEdit8", "=100 as 101"}},
         {{"detector", "rssi_value", "150"}, {"detector", "snr_value", "-4"}, {"scanner", "rssi_value", "101"}}},
        {"integers as text", "[scanner]\ndelay_time=abc\nrec_time=-1\n",
         {{"sEdit62", "0"}, {"sEdit53", "4294967295"}},
         {{"scanner", "delay_time", "abc"}, {"scanner", "rec_time", "-1"}}},
        {"empty integer reads 0, not the default", "[encoder]\nstereo=\n[detector]\naudio_value=\n",
         {{"sCheckBox2", "[ ]"}, {"sSpinEdit5", "=0"}}, {{"encoder", "stereo", ""}, {"detector", "audio_value", ""}}},
        {"Cyrillic name through UTF-8", "[channel]\nname=Радио $freq\n", {{"sEdit1", "Радио $freq"}},
         {{"channel", "name", "Радио $freq"}}},
        {"name of 200 bytes read and written whole", "[channel]\nname=" + name200 + "\n",
         {{"sEdit1", name200}}, {{"channel", "name", name200}}},
        {"name of 300 bytes shows cut to 255 on a character, written whole", "[channel]\nname=" + name300 + "\n",
         {{"sEdit1", name300.substr(0, 254)}}, {{"channel", "name", name300}}},
        {"mount of 200 bytes read and written whole", "[ice_cast]\nmount=" + name200 + "\n",
         {{"sEdit18", name200}}, {{"ice_cast", "mount", name200}}},
        {"icy-meta shows its 127, written whole", "[ice_cast]\nicy-meta=" + name200 + "\n",
         {{"sEdit20", name200.substr(0, 127)}}, {{"ice_cast", "icy-meta", name200}}},
        {"scanner ranges of 300 bytes written whole", "[scanner]\nfreq=" + ranges300 + "\n",
         {{"sRichEdit2", ranges300}}, {{"scanner", "freq", ranges300}}},
        {"scanner ranges show cut at 511, written whole", "[scanner]\nfreq=" + ranges600 + "\n",
         {{"sRichEdit2", ranges600.substr(0, 511)}}, {{"scanner", "freq", ranges600}}},
        {"timetable of 130 lines read whole", timetable130, {{"sRichEdit3", lines130}},
         {{"scheduler", "0", "line 0"}, {"scheduler", "129", "line 129"}, {"scheduler", "130", "<missing>"}}},
        {"timetable ends at the first empty value; what follows stays", "[scheduler]\n0=a\n1=\n2=b\n3=\n",
         {{"sRichEdit3", "a"}},
         {{"scheduler", "0", "a"}, {"scheduler", "1", ""}, {"scheduler", "2", "b"}, {"scheduler", "3", ""}}},
        {"timetable ends at the first missing key; what follows stays", "[scheduler]\n0=a\n2=b\n01=kept\n",
         {{"sRichEdit3", "a"}},
         {{"scheduler", "0", "a"}, {"scheduler", "1", "<missing>"}, {"scheduler", "2", "b"},
          {"scheduler", "01", "kept"}}},
        {"timetable ends at a value of blanks or empty quotes", "[scheduler]\n0=a\n1=\"\"\n2=b\n",
         {{"sRichEdit3", "a"}}, {{"scheduler", "1", "\"\""}, {"scheduler", "2", "b"}}},
        {"no timetable in the file: an empty one, and none added", "[scheduler]\nrec_file=x\n", {{"sRichEdit3", ""}},
         {{"scheduler", "0", "<missing>"}}},
        {"internet gate never read, written as it was", "[sms]\ninternet_enabled=1\n", {{"sCheckBox9", "[ ](off)"}},
         {{"sms", "internet_enabled", "1"}}},
        {"internet gate missing: not added", "[sms]\nto=1\n", {{"sCheckBox9", "[ ](off)"}},
         {{"sms", "internet_enabled", "<missing>"}}},
        {"no ice_cast section: loopback server and the password setting shown, neither added",
         "[channel]\nmode=recorder\n", {{"sEdit17", "127.0.0.1:32028"}, {"sEdit19", "src-pass"}},
         {{"ice_cast", "server", "<missing>"}, {"ice_cast", "pass", "<missing>"}}},
        {"keys the file lacks are not added: the archive depth, paths, the log lists",
         "[recorder]\nrec_time=30\n[scanner]\nfreq=88.0-90.0\n",
         {{"sEdit68", "90"}, {"sEdit50", "recorder/$Y-$M-$D/recorder"}},
         {{"archive", "storage_time", "<missing>"}, {"recorder", "log_file", "<missing>"},
          {"recorder", "save2arc", "<missing>"}, {"scanner", "ftp_rec_file", "<missing>"}}},
        {"quoted value kept as the file held it", "[channel]\nname=\"  x  \"\n[email]\npass=' p '\n",
         {{"sEdit1", "x"}, {"sEdit12", "p"}}, {{"channel", "name", "\"  x  \""}, {"email", "pass", "' p '"}}},
        {"bytes that are no UTF-8 kept as they were", "[recorder]\nrec_file=a\xFF\xFE" "b\n",
         {{"sEdit44", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"}}, {{"recorder", "rec_file", "a\xFF\xFE" "b"}}},
        {"a NUL in a value shows as nothing, written as it was", std::string("[channel]\nname=a\0b\n", 19),
         {{"sEdit1", "ab"}}, {{"channel", "name", std::string("a\0b", 3)}}},
        {"a CR in a value shows as a blank, written as it was", "[channel]\nname=Line\rBreak\n[scheduler]\n0=a\rb\n",
         {{"sEdit1", "Line Break"}, {"sRichEdit3", "a b"}},
         {{"channel", "name", "Line\rBreak"}, {"scheduler", "0", "a\rb"}, {"scheduler", "1", "<missing>"}}},
        {"first of two keys, once", "[encoder]\ngain=2.00\ngain=3.00\n", {{"sEdit2", "2.00"}},
         {{"encoder", "gain", "2.00"}}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The text is built from its data and size so the NUL case, made with an explicit length
        // of 19, keeps its NUL. Each LF then becomes CR LF.
        const QByteArray raw = QByteArray(c.file.data(), qsizetype(c.file.size())).replace("\n", "\r\n");
        const LoadedChannelFile f = Read(raw);
        for (const auto& [control, shown] : c.shown) EXPECT_EQ(Show(f.Values.Find(control)), shown) << control;
        // Besides giving the written bytes, RoundTrip checks that a reload keeps the values and
        // that a second Apply is stable.
        const QByteArray written = RoundTrip(raw);
        for (const auto& [section, key, value] : c.written)
            EXPECT_EQ(WrittenValue(written, section, key).toStdString(), value) << section << " " << key;
        // A duplicated key is written once: the first gain=2.00 wins, and the second is not kept
        // as a stray line.
        EXPECT_LE(Count(written, "\r\ngain="), 1);
        // An untouched Apply adds no key the file lacked, whatever defaults the controls showed.
        EXPECT_EQ(KeysAdded(raw, written), "");
    }
}

// A combo shows the device's value outside its list as an item of its own
// after the list's: the word as it is, in quotes among captions.
TEST(ChannelConfig, CombosShowTheDevicesValueOutsideTheirLists) {
    // Each of the five combos gets a value outside its list: a capitalised mode, a codec in
    // capitals, and a sample rate, bitrate and recording time the lists lack.
    const QByteArray file = Crlf("[channel]\nmode=Recorder\n[encoder]\ncompr=AAC\nsamplerate=8000\nbitrate=192\n"
                                 "[recorder]\nrec_time=45\n");
    // item is the extra entry's text, and items the count including it, one more than the plain
    // list.
    const struct {
        const char* control;
        bool russian;
        const char* item;
        int items;
    } cases[] = {
        {"sComboBox2", false, "\"Recorder\"", 5}, {"sComboBox2", true, "«Recorder»", 5},
        {"sComboBox3", false, "AAC", 4},          {"sComboBox4", false, "8000", 7},
        {"sComboBox5", false, "192", 11},          {"sComboBox6", false, "45", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        // The mode combo quotes the device's word among captions, with straight quotes in English
        // and guillemets in Russian; the other combos show the bare word.
        ostrel::RussianUi = c.russian;
        const LoadedChannelFile f = Read(file);
        ostrel::RussianUi = false;
        EXPECT_EQ(Item(f.Values.Find(c.control)), c.item);
        EXPECT_EQ(f.Values.Find(c.control)->Items.size(), c.items);
        // The next file's value is in the list: no such item then.
        EXPECT_EQ(Read("").Values.Find(c.control)->Items.size(), c.items - 1);
    }
    // Another item chosen is written as that item's word.
    const LoadedChannelFile f = Read(file);
    ConfigValues v = f.Values;
    // Index 1 of the recording time list writes 15, and index 2 of the mode list writes its word,
    // scanner, not the caption.
    v.SetIndex("sComboBox6", 1);
    v.SetIndex("sComboBox2", 2);
    const QByteArray written = Write(f, v);
    EXPECT_EQ(WrittenValue(written, "recorder", "rec_time"), "15");
    EXPECT_EQ(WrittenValue(written, "channel", "mode"), "scanner");
    // The bitrate combo was not touched, so its out-of-list value 192 is written as loaded.
    EXPECT_EQ(WrittenValue(written, "encoder", "bitrate"), "192");
}

// One edit case: the edit applied to freshly loaded values, the expected key values in the written
// file, and the display after reloading it.
struct EditCase {
    const char* what;
    std::function<void(ConfigValues&)> edit;
    std::vector<std::tuple<const char*, const char*, std::string>> written;  // section, key, value
    std::vector<std::pair<const char*, std::string>> reloaded;               // control -> Show()
};

// Apply after edits: the forms of each kind, and no value becoming several
// keys or sections.
TEST(ChannelConfig, EditThenApply) {
    // 150 two-byte letters make 300 bytes, so the 255-byte cut keeps 254.
    const std::string cyrillic300 = Repeat("\xD0\x96", 150);  // "Ж", 300 bytes
    // "a value in quotes keeps them": typing "1.5" in quotes writes it wrapped in a second pair.
    // The reader strips one pair, as the load case for name shows, so the reload shows the typed
    // quotes. The FTP login is written whole up to 255 but shown only to 31.
    const std::vector<EditCase> cases = {
        {"no mode selected is written disabled", [](ConfigValues& v) { v.SetIndex("sComboBox2", -1); },
         {{"channel", "mode", "disabled"}}, {{"sComboBox2", "#0"}}},
        {"no codec selected is written empty", [](ConfigValues& v) { v.SetIndex("sComboBox3", -1); },
         {{"encoder", "compr", ""}}, {{"sComboBox3", "#0"}}},
        {"boxes in the fixed order",
         [](ConfigValues& v) {
             // Per the load cases, box 23 is rec_file, 24 seg_file, 25 rds_file and 30 log_file.
             // Ticked in the opposite order, they are still written seg_file first.
             v.SetChecked("sCheckBox30", true);
             v.SetChecked("sCheckBox24", true);
             v.SetChecked("sCheckBox23", false);
             v.SetChecked("sCheckBox25", false);
         },
         {{"recorder", "save2arc", "seg_file,log_file"}}, {{"sCheckBox24", "[x]"}, {"sCheckBox23", "[ ]"}}},
        {"timetable without its empty lines",
         [](ConfigValues& v) { v.SetLines("sRichEdit3", {"a", "", "b", "", "c\r"}); },
         {{"scheduler", "0", "a"}, {"scheduler", "1", "b"}, {"scheduler", "2", "c"}, {"scheduler", "3", ""}},
         {{"sRichEdit3", "a|b|c"}}},
        {"scanner ranges from several lines",
         [](ConfigValues& v) { v.SetLines("sRichEdit2", {"64.00-78.00", " 92.00-108.00 ", "", "\r"}); },
         {{"scanner", "freq", "64.00-78.00,92.00-108.00"}}, {{"sRichEdit2", "64.00-78.00,92.00-108.00"}}},
        {"CR and LF never start a key or a section: in a one-line editor they are blanks",
         [](ConfigValues& v) {
             // CR and LF in a one-line editor become blanks, so nothing typed can open a section
             // or key.
             v.SetText("sEdit1", "a\r\n[evil]\r\nmode=x");
             v.SetText("sEdit62", "5\n[x]");
             // The explicit length keeps the NUL, which is dropped; the LF after it becomes a
             // blank, giving "88.00 [y]".
             v.SetText("sEdit42", QString::fromUtf8("88.00\0\n[y]", 10));
             // The timetable is split at each line break into keys 0, 1 and 2, so "[z]" is only a
             // value.
             v.SetLines("sRichEdit3", {"t1\r\n[z]\r\nq=1"});
             // Scanner lines are trimmed of the CR and joined with commas.
             v.SetLines("sRichEdit2", {"1-2\r", "[w]"});
         },
         {{"channel", "name", "a [evil] mode=x"}, {"scanner", "delay_time", "5 [x]"}, {"tuner", "freq", "88.00 [y]"},
          {"scheduler", "0", "t1"}, {"scheduler", "1", "[z]"}, {"scheduler", "2", "q=1"},
          {"scanner", "freq", "1-2,[w]"}},
         {{"sEdit1", "a [evil] mode=x"}, {"sComboBox2", "#1"}}},
        {"a pasted multi-line name: its words stay apart",
         [](ConfigValues& v) { v.SetText("sEdit1", "Multi\nLine\r\nName\n"); },
         {{"channel", "name", "Multi Line Name"}}, {{"sEdit1", "Multi Line Name"}}},
        {"typed name cut to 255 bytes on a character", [&](ConfigValues& v) { v.SetText("sEdit1", QString::fromStdString(cyrillic300)); },
         {{"channel", "name", cyrillic300.substr(0, 254)}}, {{"sEdit1", cyrillic300.substr(0, 254)}}},
        {"typed FTP login written to 255, read back to 31",
         [&](ConfigValues& v) { v.SetText("sEdit15", QString(40, u'L')); },
         {{"ftp_client", "login", std::string(40, 'L')}}, {{"sEdit15", std::string(31, 'L')}}},
        {"a value in quotes keeps them", [](ConfigValues& v) { v.SetText("sEdit2", "\"1.5\""); },
         {{"encoder", "gain", "\"\"1.5\"\""}}, {{"sEdit2", "\"1.5\""}}},
        {"blanks at the ends go", [](ConfigValues& v) { v.SetText("sEdit43", "  0-2  "); },
         {{"recorder", "seg_time", "0-2"}}, {{"sEdit43", "0-2"}}},
        {"spin outside its range is kept in it", [](ConfigValues& v) { v.SetNumber("sSpinEdit6", 250); },
         {{"detector", "response_time", "100"}}, {{"sSpinEdit6", "=100"}}},
        {"a control given as another kind writes what was loaded",
         [](ConfigValues& v) { v.Set("sCheckBox2", ControlValue{}); }, {{"encoder", "stereo", "0"}}, {}},
    };
    // A small device file with one key in each of two sections. The edits are checked against it,
    // so extra keys or sections would show.
    const QByteArray device = Crlf("[encoder]\nstereo=0\n[channel]\nname=Old\n");
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        const LoadedChannelFile f = Read(device);
        ConfigValues v = f.Values;
        c.edit(v);
        const QByteArray written = Write(f, v);
        for (const auto& [section, key, value] : c.written)
            EXPECT_EQ(WrittenValue(written, section, key).toStdString(), value) << section << " " << key;
        // The written file is reloaded to check what the page then shows and which sections and
        // keys it holds.
        const LoadedChannelFile again = Read(written);
        for (const auto& [control, shown] : c.reloaded)
            EXPECT_EQ(Show(again.Values.Find(control)), shown) << control;
        // Only sections of the table, each once, and only the keys the
        // device had or the operator changed.
        const QStringList table{"channel", "encoder", "tuner",  "detector",   "email",     "sms",
                                "ice_cast", "recorder", "archive", "ftp_client", "scheduler", "scanner"};
        for (const QString& section : again.File.SectionNames()) {
            EXPECT_TRUE(table.contains(section)) << section.toStdString();
            // Each section header appears exactly once in the bytes, so no edit splits a value
            // into a second section.
            EXPECT_EQ(Count(written, "[" + section.toUtf8() + "]"), 1) << section.toStdString();
        }
        // Channel keys must be name, plus mode where an edit wrote it, in either order; any other
        // key means a value leaked into a new key.
        const QStringList channelKeys = again.File.KeyNames("channel");
        EXPECT_TRUE(channelKeys == QStringList{"name"} || channelKeys == (QStringList{"name", "mode"}) ||
                    channelKeys == (QStringList{"mode", "name"}))
            << channelKeys.join(' ').toStdString();
    }
}

// Apply keeps what it does not know: other keys of a known section after the
// known ones, comments, lines before the first section at the top, other
// sections after the known ones, all byte for byte.
TEST(ChannelConfig, KeepsWhatItDoesNotKnow) {
    // The file holds a comment before any section, [Recorder] in capitals ahead of [recorder], an
    // unknown [ops] with a quoted key and a line without '=', and a last line, x=y, with no line
    // end.
    const QByteArray device = Crlf(
        "; written by the device\n"
        "[Recorder]\n"
        "hw_buffer = 4 \n"
        "rec_time=15\n"
        "; local note\n"
        "\n"
        "[ops]\n"
        "Key=\"quoted\"\n"
        "line without equals\n"
        "\n"
        "[encoder]\n"
        "compr=ogg\n"
        "agc=on\n"
        "[recorder]\n"
        "rec_time=30\n"
        "tail=1\n"
        "[scheduler]\n"
        "0=mon 08:00\n"
        "00=not a line\n"
        "[ZZ]\n"
        "x=y");
    const LoadedChannelFile f = Read(device);
    // Section names match in any case, and the first section of a name counts, so rec_time=15 from
    // [Recorder] shows #1.
    EXPECT_EQ(Show(f.Values.Find("sComboBox6")), "#1");  // the first [recorder] counts
    const QByteArray written = RoundTrip(device);

    // Only the sections the device had, in the tables' order.
    EXPECT_TRUE(written.startsWith("; written by the device\r\n[encoder]\r\ncompr=ogg\r\nagc=on\r\n\r\n[recorder]\r\n"))
        << written.toStdString();
    // Both recorder sections become one under the lowercase name. The first one's rec_time comes
    // first, then the keys and comment the client does not know, in file order; rec_time=30 of the
    // second section goes.
    EXPECT_TRUE(written.contains("[recorder]\r\nrec_time=15\r\nhw_buffer = 4 \r\n; local note\r\ntail=1\r\n\r\n"
                                 "[scheduler]"))
        << written.toStdString();
    // Unknown sections follow the known ones in file order, byte for byte, and the last line gains
    // CR LF.
    EXPECT_TRUE(written.endsWith("[scheduler]\r\n0=mon 08:00\r\n00=not a line\r\n\r\n[ops]\r\nKey=\"quoted\"\r\n"
                                 "line without equals\r\n\r\n[ZZ]\r\nx=y\r\n"));
    EXPECT_EQ(Count(written, "rec_time="), 1);
    EXPECT_EQ(WrittenValue(written, "recorder", "rec_time"), "15");
    EXPECT_EQ(Count(written, "[recorder]"), 1);
    EXPECT_EQ(Count(written, "[Recorder]"), 0);
}

// One control changed and Apply: every key of the device's file goes back as
// the file held it, whatever the page made of it; the change is written.
TEST(ChannelConfig, UnrelatedEditKeepsEveryKeyAsTheFileHeldIt) {
    // Each device file holds a key whose value the page cannot show as it is. Each case names a
    // box to toggle and the key that toggling adds.
    for (const DeviceFileCase& c : ostrel::config::test::ChannelFilesBeyondThePage()) {
        SCOPED_TRACE(c.what);
        const LoadedChannelFile f = Read(c.bytes);
        // An Apply with nothing changed must first keep every key as the file held it.
        EXPECT_EQ(KeysNotKept(c.bytes, Write(f, f.Values)), "") << "Apply with nothing changed";
        ConfigValues v = f.Values;
        // The box must exist and take the toggle, or the rest of the case would test nothing.
        ASSERT_TRUE(v.SetChecked(c.control, !v.Checked(c.control)));
        const QByteArray written = Write(f, v);
        EXPECT_EQ(KeysNotKept(c.bytes, written), "") << written.toStdString();
        // Only the toggled control's key may be new.
        EXPECT_EQ(KeysAdded(c.bytes, written), c.key) << "only the key of the control changed";
        // Loaded again, the page shows what it showed, and the change.
        EXPECT_EQ(Read(written).Values, v);
    }
}

// The fragments timer that the client writes whole (longer than the page
// reads) survives the next Apply, before and after the file is loaded again.
TEST(ChannelConfig, FragmentsTimerWrittenWholeSurvivesTheNextApply) {
    // The timer is longer than the 127 characters sEdit43 reads back.
    const QByteArray timer = ostrel::config::test::LongFragmentsTimer();
    const LoadedChannelFile f = Read(Crlf("[recorder]\nseg_time=0-2\n"));
    ConfigValues v = f.Values;
    // The whole timer is typed into the editor, so the first Apply writes all of it.
    v.SetText("sEdit43", QString::fromLatin1(timer));
    QByteArray written = Write(f, v);
    EXPECT_EQ(WrittenValue(written, "recorder", "seg_time"), timer);

    // The window keeps the uploaded file as the device's, and the editors
    // keep what was typed.
    v.SetChecked("sCheckBox10", true);
    // Uploaded bytes stand in as the device's file, and the values still hold the whole typed
    // timer. A second Apply with another box changed writes it whole again.
    written = WriteChannelFile(ostrel::profile::IniView(written), v, kDefaults);
    EXPECT_EQ(WrittenValue(written, "recorder", "seg_time"), timer);

    const LoadedChannelFile again = Read(written);
    // Loaded back, the page reads only 127 characters of the timer.
    EXPECT_EQ(again.Values.Text("sEdit43").size(), 127) << "the page reads its 127";
    ConfigValues w = again.Values;
    // With seg_time untouched, the device's whole value goes back instead of the 127 characters
    // shown.
    w.SetChecked("sCheckBox14", !w.Checked("sCheckBox14"));
    EXPECT_EQ(WrittenValue(Write(again, w), "recorder", "seg_time"), timer);
}

// The timetable ends where the device ends it: at the first key missing or
// empty. Untouched, its keys stay as they were, those after the end too;
// edited, it is written anew and what stood after the end goes.
TEST(ChannelConfig, TimetableEndsWhereTheDeviceEndsIt) {
    struct Case {
        const char* what;
        const char* file;
        QStringList typed;  // empty: untouched
        const char* shown;  // after the load
        std::vector<std::pair<const char*, const char*>> written;  // key -> value
        const char* reloaded;
    };
    // "first of a number counts": 0=a, 0=z, 1=b shows "a|b". "edited" types {a, c}, which writes
    // 0=a, 1=c and 2 as an empty end marker, replacing the old 2=b, with nothing at 3.
    const std::vector<Case> cases = {
        {"empty key ends it", "[scheduler]\n0=a\n1=\n2=b\n", {}, "a",
         {{"0", "a"}, {"1", ""}, {"2", "b"}, {"3", "<missing>"}}, "a"},
        {"missing key ends it", "[scheduler]\n0=a\n2=b\n", {}, "a", {{"0", "a"}, {"1", "<missing>"}, {"2", "b"}},
         "a"},
        {"first of a number counts", "[scheduler]\n0=a\n0=z\n1=b\n", {}, "a|b",
         {{"0", "a"}, {"1", "b"}, {"2", "<missing>"}}, "a|b"},
        {"edited: written anew, the rest goes", "[scheduler]\n0=a\n1=\n2=b\n", {"a", "c"}, "a",
         {{"0", "a"}, {"1", "c"}, {"2", ""}, {"3", "<missing>"}}, "a|c"},
        {"edited to nothing", "[scheduler]\n0=a\n1=\n2=b\n", {""}, "a", {{"0", ""}, {"1", "<missing>"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LoadedChannelFile f = Read(Crlf(c.file));
        EXPECT_EQ(Show(f.Values.Find("sRichEdit3")), c.shown);
        ConfigValues v = f.Values;
        // An empty typed list means untouched, so a case cannot type an empty list; "edited to
        // nothing" types one empty line.
        if (!c.typed.isEmpty()) v.SetLines("sRichEdit3", c.typed);
        const QByteArray written = Write(f, v);
        for (const auto& [key, value] : c.written)
            EXPECT_EQ(WrittenValue(written, "scheduler", key), value) << key;
        // The reload shows where the written timetable ends, the empty key included.
        EXPECT_EQ(Show(Read(written).Values.Find("sRichEdit3")), c.reloaded);
    }
}

// Without the installation's defaults the Icecast password has no default:
// a file without one gets none, rather than an empty one.
TEST(ChannelConfig, IcecastPasswordWithoutAnyValueIsLeftOut) {
    struct Case {
        const char* what;
        const char* file;
        const char* typed;  // null: untouched
        const char* written;
    };
    for (const Case& c : {Case{"no section", "[channel]\nmode=scanner\n", nullptr, "<missing>"},
                          Case{"section without the key", "[ice_cast]\ngenre=x\n", nullptr, "<missing>"},
                          Case{"typed blanks", "[ice_cast]\ngenre=x\n", "  ", "<missing>"},
                          Case{"typed", "[ice_cast]\ngenre=x\n", "secret", "secret"},
                          Case{"the device's empty one stays", "[ice_cast]\npass=\n", nullptr, ""},
                          Case{"the device's one emptied", "[ice_cast]\npass=old\n", "", ""}}) {
        SCOPED_TRACE(c.what);
        // Empty defaults carry no Icecast password.
        const ChannelDefaults none{};
        const LoadedChannelFile f = ReadChannelFile(Crlf(c.file), none, 1);
        ConfigValues v = f.Values;
        // A null typed value leaves the loaded password as it is; an empty string empties it.
        if (c.typed) v.SetText("sEdit19", QString::fromUtf8(c.typed));
        const QByteArray written = WriteChannelFile(f.File, v, none);
        EXPECT_EQ(WrittenValue(written, "ice_cast", "pass"), c.written);
        // Without defaults the server key is never added either.
        EXPECT_EQ(WrittenValue(written, "ice_cast", "server"), "<missing>") << "nor is the server added";
        // The written file is read back, once for its file and once for its values, and Apply over
        // that must give the same bytes.
        EXPECT_EQ(WriteChannelFile(ReadChannelFile(written, none, 1).File, ReadChannelFile(written, none, 1).Values,
                                   none),
                  written);
    }
}

// Byte-order marks: however many open the file, the first section is read;
// Apply writes each section once, opens the file with no mark, and writing
// what it wrote gives the same bytes.
TEST(ChannelConfig, ByteOrderMarks) {
    // The UTF-8 byte order mark.
    const QByteArray mark = "\xEF\xBB\xBF";
    // Marks are placed before the file, before a comment after a blank line, before a header
    // inside the file and before a key; every case holds mode=scanner.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"two marks", mark + mark + Crlf("[channel]\nmode=scanner\n[encoder]\ngain=2.00\n")},
        {"three marks and a comment", mark + mark + mark + Crlf("; c\n[channel]\nmode=scanner\n")},
        {"a marked comment after a blank line", Crlf("\n") + mark + Crlf("; c\n[channel]\nmode=scanner\n")},
        {"a marked header inside the file", Crlf("x=1\n") + mark + Crlf("[channel]\nmode=scanner\n")},
        {"a marked key", Crlf("[channel]\n") + mark + Crlf("mode=scanner\n")},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        const LoadedChannelFile f = Read(bytes);
        // #2 is Scanner, so the marked line was still read as the mode in each case.
        EXPECT_EQ(Show(f.Values.Find("sComboBox2")), "#2");
        ConfigValues v = f.Values;
        v.SetChecked("sCheckBox10", true);
        // Both an untouched Apply and one with a box changed are checked.
        for (const QByteArray& written : {Write(f, f.Values), Write(f, v)}) {
            EXPECT_FALSE(written.startsWith(mark));
            // The count is made on lowercased bytes, so a header in any case counts as the same
            // section.
            EXPECT_EQ(Count(written.toLower(), "[channel]"), 1) << written.toStdString();
            EXPECT_EQ(WrittenValue(written, "channel", "mode"), "scanner");
            const LoadedChannelFile again = Read(written);
            // Apply over what was written gives the same bytes again.
            EXPECT_EQ(Write(again, again.Values), written);
        }
    }
}

TEST(ChannelConfig, FileNames) {
    // The file of channel 3 sits under that channel's number in the device's archive path.
    EXPECT_EQ(ChannelFileName(3), "~/ARC/3/CONFIG.INI");
    EXPECT_TRUE(IsChannelFileName("~/ARC/3/CONFIG.INI"));
    // A .bak copy of the file also counts as a channel file.
    EXPECT_TRUE(IsChannelFileName("~/ARC/3/CONFIG.INI.bak"));
    EXPECT_FALSE(IsChannelFileName("~/SYS/NET.INI"));
    // The match is case-sensitive: the same path in lowercase is not a channel file.
    EXPECT_FALSE(IsChannelFileName("~/arc/3/config.ini"));
}

}  // namespace
