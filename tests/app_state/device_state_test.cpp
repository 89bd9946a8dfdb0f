/*
 * Drives DeviceStateModel with replies from the shared builders and checks where each one lands.
 * Bulk configuration and status replies fill the DeviceState image; short replies set the
 * config-access flag, the alias view, text and file, and the disk readings. Apply copies every
 * payload into an exact-size block before handing it over, and bulk replies of other lengths must
 * be ignored. Derived outputs follow: captions, button states, the sensor reading and the alarm
 * edge. RussianUi is global, so each test that sets it puts it back to false.
 */
#include "app/state/device_state.h"
#include "platform/language.h"
#include "platform/profile.h"
#include "reply_builder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>

namespace {

using ostrel::DeviceStateImage;
using ostrel::DeviceStateModel;
using ostrel::ReplyKind;

// Hands the model a payload in a heap block of exactly its size, so that a
// read past the reply's end is caught by the sanitizer build.
ReplyKind Apply(DeviceStateModel& model, const std::vector<uint8_t>& payload, bool bulk) {
    auto exact = std::make_unique<uint8_t[]>(payload.size());
    std::copy(payload.begin(), payload.end(), exact.get());
    return model.ApplyReply(exact.get(), replies::TotalLength(payload), bulk);
}

// Every value is derived from the channel number, so each field at each index differs and a read
// from the wrong offset or channel shows up. For example, Frequency(7) is 8750 + 700 = 9450 and
// PilotLevel(4) is 0x80 | 4 = 0x84. Channel 7 then fills its RDS fields to their limits, with a
// tail after the radio text, and Reserved fills the bytes checked below.
replies::ConfigPayload FullConfig() {
    replies::ConfigPayload p;
    p.NetConnections(3).Temperature(47).Load(9950).Time(1614834367).Reserved(0xEE);
    for (int c = 0; c < 8; ++c) {
        p.Mode(c, static_cast<uint8_t>(c % 3)).State(c, static_cast<uint8_t>(c == 6 ? 3 : 1));
        p.NameTemplate(c, "ch" + std::to_string(c));
        p.Frequency(c, static_cast<uint16_t>(8750 + 100 * c)).Codec(c, static_cast<uint8_t>(c & 3));
        p.Bitrate(c, static_cast<uint8_t>(c + 1)).SampleRate(c, static_cast<uint8_t>(7 - c));
        p.RssiThreshold(c, static_cast<uint8_t>(10 + c)).SnrThreshold(c, static_cast<uint8_t>(20 + c));
        p.PilotThreshold(c, static_cast<uint8_t>(30 + c)).AudioThreshold(c, static_cast<uint8_t>(40 + c));
        p.RssiLevel(c, static_cast<uint8_t>(50 + c)).SnrLevel(c, static_cast<uint8_t>(60 + c));
        p.PilotLevel(c, static_cast<uint8_t>(0x80 | c)).AudioLevelB(c, static_cast<uint8_t>(70 + c));
        p.AudioLevelA(c, static_cast<uint8_t>(80 + c));
        p.RdsPs(c, "PS" + std::to_string(c)).ArchiveDays(c, 100u + c).RdsRt(c, "RT" + std::to_string(c));
    }
    p.RdsPs(7, "EIGHTCHR").ArchiveDays(7, 0x31313131).RdsRt(7, std::string(64, 'x')).RdsRtTail(7, "TAIL");
    return p;
}

// Status values all differ from the configuration ones, and only channel 2 has state 3. No mode,
// codec, rate or threshold is set here, and the table expects those fields unchanged.
replies::StatusPayload FullStatus() {
    replies::StatusPayload s;
    s.NetConnections(5).Temperature(81).Load(12000).Time(1700000000);
    for (int c = 0; c < 8; ++c) {
        s.State(c, static_cast<uint8_t>(c == 2 ? 3 : 0)).Frequency(c, static_cast<uint16_t>(10000 + c));
        s.RssiLevel(c, static_cast<uint8_t>(150 + c)).SnrLevel(c, static_cast<uint8_t>(160 + c));
        s.PilotLevel(c, static_cast<uint8_t>(c)).AudioLevelB(c, static_cast<uint8_t>(170 + c));
        s.AudioLevelA(c, static_cast<uint8_t>(180 + c));
        s.RdsPs(c, "S" + std::to_string(c)).ArchiveDays(c, 200u + c).RdsRt(c, "status rt " + std::to_string(c));
    }
    return s;
}

// Getters of every width are read as int64_t, so one table holds them all.
struct FieldCase {
    const char* field;
    std::function<int64_t(const DeviceStateImage&)> read;
    int64_t afterConfig;
    int64_t afterStatus;  // config-only fields keep their value
};

// Both replies go into the same model in turn: State[6] is 3 after the configuration and 0 after
// the status, while State[2] goes from 1 to 3. The last row sums reads for channels 8, -1 and 9,
// each of which must give 0.
TEST(DeviceStateModel, RepliesLandInTheirFields) {
    DeviceStateModel model;
    const FieldCase cases[] = {
        {"NetConnections", [](auto& s) { return s.NetConnections(); }, 3, 5},
        {"Temperature", [](auto& s) { return s.Temperature(); }, 47, 81},
        {"Load", [](auto& s) { return s.Load(); }, 9950, 12000},
        {"Time", [](auto& s) { return s.Time(); }, 1614834367, 1700000000},
        {"Mode[2]", [](auto& s) { return s.Mode(2); }, 2, 2},
        {"State[6]", [](auto& s) { return s.State(6); }, 3, 0},
        {"State[2]", [](auto& s) { return s.State(2); }, 1, 3},
        {"Frequency[0]", [](auto& s) { return s.Frequency(0); }, 8750, 10000},
        {"Frequency[7]", [](auto& s) { return s.Frequency(7); }, 9450, 10007},
        {"Codec[3]", [](auto& s) { return s.Codec(3); }, 3, 3},
        {"Bitrate[4]", [](auto& s) { return s.Bitrate(4); }, 5, 5},
        {"SampleRate[0]", [](auto& s) { return s.SampleRate(0); }, 7, 7},
        {"RssiThreshold[1]", [](auto& s) { return s.RssiThreshold(1); }, 11, 11},
        {"SnrThreshold[2]", [](auto& s) { return s.SnrThreshold(2); }, 22, 22},
        {"PilotThreshold[3]", [](auto& s) { return s.PilotThreshold(3); }, 33, 33},
        {"AudioThreshold[7]", [](auto& s) { return s.AudioThreshold(7); }, 47, 47},
        {"RssiLevel[5]", [](auto& s) { return s.RssiLevel(5); }, 55, 155},
        {"SnrLevel[6]", [](auto& s) { return s.SnrLevel(6); }, 66, 166},
        {"PilotLevel[4]", [](auto& s) { return s.PilotLevel(4); }, 0x84, 4},
        {"AudioLevelB[1]", [](auto& s) { return s.AudioLevelB(1); }, 71, 171},
        {"AudioLevelA[7]", [](auto& s) { return s.AudioLevelA(7); }, 87, 187},
        {"ArchiveDays[0]", [](auto& s) { return s.ArchiveDays(0); }, 100, 200},
        {"ArchiveDays[7]", [](auto& s) { return s.ArchiveDays(7); }, 0x31313131, 207},
        {"out-of-range channel", [](auto& s) { return s.Mode(8) + s.Frequency(-1) + s.ArchiveDays(9); }, 0, 0},
    };
    struct TextCase {
        const char* field;
        std::function<std::string_view(const DeviceStateImage&)> read;
        std::string afterConfig, afterStatus;
    };
    const TextCase texts[] = {
        {"NameTemplate[5]", [](auto& s) { return s.NameTemplate(5); }, "ch5", "ch5"},
        {"RdsPs[1]", [](auto& s) { return s.RdsPs(1); }, "PS1", "S1"},
        {"RdsPs[7] of 8 characters", [](auto& s) { return s.RdsPs(7); }, "EIGHTCHR", "S7"},
        {"RdsRt[7] of 64 characters", [](auto& s) { return s.RdsRt(7); }, std::string(64, 'x'), "status rt 7"},
    };

    // ASSERT stops the test if the reply is not taken, so no row is checked against an unfilled
    // image.
    ASSERT_EQ(Apply(model, FullConfig().b, true), ReplyKind::ChannelConfig);
    for (const auto& c : cases) EXPECT_EQ(c.read(model.DeviceState), c.afterConfig) << c.field << " after config";
    for (const auto& t : texts) EXPECT_EQ(t.read(model.DeviceState), t.afterConfig) << t.field << " after config";
    // The model keeps its own mode and state arrays, filled from the configuration reply: c % 3,
    // and state 3 for channel 6 only.
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(model.ChannelModes[c], c % 3);
        EXPECT_EQ(model.ChannelStates[c], c == 6 ? 3 : 1);
    }

    ASSERT_EQ(Apply(model, FullStatus().b, true), ReplyKind::Status);
    for (const auto& c : cases) EXPECT_EQ(c.read(model.DeviceState), c.afterStatus) << c.field << " after status";
    for (const auto& t : texts) EXPECT_EQ(t.read(model.DeviceState), t.afterStatus) << t.field << " after status";
    // The copies follow only the configuration reply.
    EXPECT_EQ(model.ChannelStates[2], 1);
    EXPECT_EQ(model.ChannelStates[6], 3);

    // Reserved bytes are kept as sent, the header holds the plain length.
    const uint8_t* raw = model.DeviceState.Data();
    // Both reserved bytes must still hold 0xEE as Reserved wrote them, and the first two bytes,
    // read little-endian, give the header length.
    EXPECT_EQ(raw[8 + 616], 0xEE);
    EXPECT_EQ(raw[8 + 647], 0xEE);
    EXPECT_EQ(raw[0] | raw[1] << 8, 1336);
}

// Lengths one byte either side of 720 and 1328, plus empty, tiny and oversize blocks, are each
// ignored, and the temperature 47 from the configuration reply survives them all.
TEST(DeviceStateModel, OtherBulkLengthsAreIgnored) {
    DeviceStateModel model;
    ASSERT_EQ(Apply(model, FullConfig().b, true), ReplyKind::ChannelConfig);
    for (size_t size : {0u, 4u, 719u, 721u, 1327u, 1329u, 4000u}) {
        std::vector<uint8_t> junk(size, 0xFF);
        EXPECT_EQ(Apply(model, junk, true), ReplyKind::Ignored) << size;
    }
    EXPECT_EQ(model.DeviceState.Temperature(), 47u);
    // A null buffer is ignored even when a length is given, and so is a 7-byte short reply.
    EXPECT_EQ(model.ApplyReply(nullptr, 728, true), ReplyKind::Ignored);
    uint8_t byte = 0;
    EXPECT_EQ(model.ApplyReply(&byte, 7, false), ReplyKind::Ignored);
}

TEST(DeviceStateModel, ReadingsCaptionsAndButtons) {
    DeviceStateModel model;
    replies::ConfigPayload p;
    p.Time(1614834367);
    p.Mode(0, 1).State(0, 0).Frequency(0, 10270).NameTemplate(0, "$freq $chan").RdsPs(0, "EIGHTCHR").ArchiveDays(0, 7);
    p.RdsRt(0, std::string(64, 'y')).RdsRtTail(0, "TAIL").RssiLevel(0, 20).RssiThreshold(0, 30);
    p.AudioLevelA(0, 40).AudioLevelB(0, 90).AudioThreshold(0, 50).PilotLevel(0, 0x85).PilotThreshold(0, 10);
    p.Mode(1, 0).State(1, 0).NameTemplate(1, "hidden");  // unused channel
    p.Mode(2, 0).State(2, 3).NameTemplate(2, "off");     // unused and off
    p.Mode(3, 2).State(3, 3).NameTemplate(3, "line");    // switched off
    p.Mode(4, 2).State(4, 1).NameTemplate(4, "line $chan");
    ASSERT_EQ(Apply(model, p.b, true), ReplyKind::ChannelConfig);

    ostrel::RussianUi = false;
    EXPECT_EQ(model.ChannelCaption(0), "102.70 1");
    EXPECT_EQ(model.ChannelCaption(1), "");
    EXPECT_EQ(model.ChannelCaption(2), "Off");
    EXPECT_EQ(model.ChannelCaption(3), "Off");
    EXPECT_EQ(model.ChannelCaption(4), "line 5");
    ostrel::RussianUi = true;
    EXPECT_EQ(model.ChannelCaption(3), QString::fromUtf8("Выключен"));
    ostrel::RussianUi = false;

    const bool enabled[] = {true, false, false, false, true, false, false, false};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(model.ChannelButtonEnabled(k), enabled[k]) << k;

    // The 8-letter PS and the 64-letter radio text come back whole, without the tail bytes that
    // follow them. For the switched-off channel 3, LoadReading returns false and leaves both texts
    // empty.
    ASSERT_TRUE(model.LoadReading(0));
    const ostrel::SensorReading& r = model.Reading;
    EXPECT_EQ(r.Frequency, 10270);
    EXPECT_EQ(r.RssiLevel, 20);
    EXPECT_EQ(r.RssiThreshold, 30);
    EXPECT_EQ(r.PilotLevel, 0x85);
    EXPECT_EQ(r.PilotThreshold, 10);
    EXPECT_EQ(r.AudioLevelA, 40);
    EXPECT_EQ(r.AudioLevelB, 90);
    EXPECT_EQ(r.AudioThreshold, 50);
    EXPECT_STREQ(r.RdsPs.data(), "EIGHTCHR");
    EXPECT_EQ(std::string(r.RdsRt.data()), std::string(64, 'y'));
    EXPECT_FALSE(model.LoadReading(3));
    EXPECT_STREQ(model.Reading.RdsPs.data(), "");
    EXPECT_STREQ(model.Reading.RdsRt.data(), "");

    // A channel switched off by a status reply: the button goes at once,
    // the panel keeps being filled until the next configuration reply.
    replies::StatusPayload s;
    // Only the states of channels 0 and 4 are set in this status reply, and channel 0 moves to 3.
    s.State(0, 3).State(4, 1);
    ASSERT_EQ(Apply(model, s.b, true), ReplyKind::Status);
    EXPECT_FALSE(model.ChannelButtonEnabled(0));
    EXPECT_TRUE(model.LoadReading(0));
}

// A sound needs SensorAlarm set, the box checked and no sound already given for this rise. Steps 1
// and 2 sound once; after the fall at step 3, the rise at step 4 sounds again. The fall at step 6
// comes while the box is unchecked, so it does not clear the latch, and step 7 stays silent.
TEST(DeviceStateModel, AlarmSoundsOnTheRisingEdgeOnly) {
    DeviceStateModel model;
    struct Step {
        bool alarm;
        bool boxChecked;
        bool sounds;
    };
    const Step steps[] = {
        {false, true, false}, {true, true, true},   {true, true, false},  // held: once
        {false, true, false}, {true, true, true},                        // fell and rose again
        {true, false, false}, {false, false, false}, {true, true, false}, // unchecked: latch kept
    };
    int i = 0;
    for (const Step& s : steps) {
        model.SensorAlarm = s.alarm;
        EXPECT_EQ(model.TakeAlarmEdge(s.boxChecked), s.sounds) << "step " << i++;
    }
    // Clicking the box sounds a present alarm again.
    model.ResetAlarmLatch();
    model.SensorAlarm = true;
    EXPECT_TRUE(model.TakeAlarmEdge(true));

    // Every bulk reply starts with the alarm clear; the displays raise it.
    model.SensorAlarm = true;
    // A status reply with default values clears SensorAlarm, whatever it held before.
    Apply(model, replies::StatusPayload().b, true);
    EXPECT_FALSE(model.SensorAlarm);
    // Of the three pairs shown, only (true, false) asks for a sound.
    EXPECT_TRUE(ostrel::AlarmShouldSound(true, false));
    EXPECT_FALSE(ostrel::AlarmShouldSound(true, true));
    EXPECT_FALSE(ostrel::AlarmShouldSound(false, false));
}

// Code 3 with value -1 grants access, while 0 and 1 withdraw it. Replies of 15 or 20 bytes and the
// unknown code 9 change nothing, so the flag set by the first reply survives them.
TEST(DeviceStateModel, ConfigAccessNeedsExactly16Bytes) {
    DeviceStateModel model;
    EXPECT_EQ(Apply(model, replies::ShortI32(3, -1), false), ReplyKind::ConfigAccess);
    EXPECT_TRUE(model.ConfigAccess);
    EXPECT_EQ(Apply(model, replies::ShortI32(3, 0, 12), false), ReplyKind::Ignored);  // 20 bytes
    EXPECT_EQ(Apply(model, replies::ShortI32(3, 0, 7), false), ReplyKind::Ignored);   // 15 bytes
    EXPECT_TRUE(model.ConfigAccess);
    EXPECT_EQ(Apply(model, replies::ShortI32(3, 0), false), ReplyKind::ConfigAccess);
    EXPECT_FALSE(model.ConfigAccess);
    EXPECT_EQ(Apply(model, replies::ShortI32(3, 1), false), ReplyKind::ConfigAccess);
    EXPECT_FALSE(model.ConfigAccess);
    EXPECT_EQ(Apply(model, replies::ShortI32(9, -1), false), ReplyKind::Ignored);  // unknown code
    model.ConfigAccess = true;
    model.ReleaseSessionData();
    EXPECT_FALSE(model.ConfigAccess);
}

// Each test gets its own temporary folder, and the prefix "abc" lets the alias test check the
// copy's name; Files lists regular files only.
class AliasReplies : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        model_.TempPrefix = "abc";
        model_.TempDir = dir_.path();
    }
    QStringList Files() const { return QDir(dir_.path()).entryList(QDir::Files); }

    QTemporaryDir dir_;
    DeviceStateModel model_;
};

// One reply gives three forms: a parsed view, the raw text, and a copy on disk under TempDir with
// the prefix. The view decodes "\xD0\x9E" as UTF-8, giving Cyrillic "О".
TEST_F(AliasReplies, TextIsKeptInThreeForms) {
    const std::string text = "[freq]\r\n102.70=Radio \xD0\x9E\r\n[common]\r\nregion=46\r\n";
    ASSERT_EQ(Apply(model_, replies::Short(5, text), false), ReplyKind::Aliases);
    ASSERT_TRUE(model_.AliasIniFile);
    EXPECT_EQ(model_.AliasIniFile->GetString("common", "region", "", 64), "46");
    EXPECT_EQ(model_.AliasIniFile->GetString("freq", "102.70", "", 64), QString::fromUtf8("Radio О"));
    ASSERT_TRUE(model_.AliasStream);
    EXPECT_EQ(*model_.AliasStream, text);
    ASSERT_FALSE(model_.AliasTempPath.isEmpty());
    EXPECT_TRUE(model_.AliasTempPath.startsWith(dir_.path() + "/abc"));
    QFile file(model_.AliasTempPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), text);
    file.close();

    // The next reply replaces all three and deletes the earlier copy.
    const QString first = model_.AliasTempPath;
    ASSERT_EQ(Apply(model_, replies::Short(5, "[common]\nregion=77\n"), false), ReplyKind::Aliases);
    EXPECT_FALSE(QFile::exists(first));
    // Only the new copy is left in the folder.
    EXPECT_EQ(Files().size(), 1);
    EXPECT_EQ(model_.AliasIniFile->GetString("common", "region", "", 64), "77");

    // Closing the session frees the view and the text, not the file.
    model_.ReleaseSessionData();
    EXPECT_FALSE(model_.AliasIniFile);
    EXPECT_FALSE(model_.AliasStream);
    EXPECT_EQ(Files().size(), 1);
    // Deleting the copy removes the file and empties the path.
    model_.DeleteAliasTempFile();
    EXPECT_TRUE(Files().isEmpty());
    EXPECT_TRUE(model_.AliasTempPath.isEmpty());
}

TEST_F(AliasReplies, EmptyReplyDropsAliasesShortOneIsIgnored) {
    ASSERT_EQ(Apply(model_, replies::Short(5, "[common]\nregion=46\n"), false), ReplyKind::Aliases);
    // 11 bytes carry no code: ignored, aliases stay.
    EXPECT_EQ(Apply(model_, std::vector<uint8_t>{5, 0, 0}, false), ReplyKind::Ignored);
    EXPECT_TRUE(model_.AliasIniFile);
    // Exactly 12 bytes: aliases dropped, no file made.
    EXPECT_EQ(Apply(model_, replies::Short(5), false), ReplyKind::Aliases);
    EXPECT_FALSE(model_.AliasIniFile);
    EXPECT_FALSE(model_.AliasStream);
    EXPECT_TRUE(model_.AliasTempPath.isEmpty());
    // The copy written by the first reply is gone as well.
    EXPECT_TRUE(Files().isEmpty());
}

// A plain global counter is used, because qInstallMessageHandler takes a function pointer with no
// state of its own.
int g_warnings = 0;
void CountWarnings(QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type == QtWarningMsg) ++g_warnings;
}

// Two oversize replies in a row are both taken as alias replies, yet they drop the view and remove
// the first reply's copy, and only the first one logs a warning. The earlier handler is restored
// before the count is checked.
TEST_F(AliasReplies, OversizeTextIsDroppedAndLoggedOnce) {
    ASSERT_EQ(Apply(model_, replies::Short(5, "[common]\nregion=46\n"), false), ReplyKind::Aliases);
    g_warnings = 0;
    QtMessageHandler previous = qInstallMessageHandler(CountWarnings);
    const std::string big(DeviceStateModel::kMaxAliasText + 1, 'a');
    EXPECT_EQ(Apply(model_, replies::Short(5, big), false), ReplyKind::Aliases);
    EXPECT_EQ(Apply(model_, replies::Short(5, big), false), ReplyKind::Aliases);
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_warnings, 1);
    EXPECT_FALSE(model_.AliasIniFile);
    EXPECT_TRUE(Files().isEmpty());
    // The largest text the poller can hand over is still taken.
    const std::string largest = "[common]\nk=v\n" + std::string(DeviceStateModel::kMaxAliasText - 13, ';');
    EXPECT_EQ(Apply(model_, replies::Short(5, largest), false), ReplyKind::Aliases);
    ASSERT_TRUE(model_.AliasIniFile);
    EXPECT_EQ(model_.AliasIniFile->GetString("common", "k", "", 8), "v");
}

// With TempDir missing, no copy is written: the path stays empty and the view holds no keys, so
// GetString returns its default "none". The raw text is still kept.
TEST_F(AliasReplies, UnwritableFolderGivesAnEmptyView) {
    model_.TempDir = dir_.path() + "/missing/folder";
    ASSERT_EQ(Apply(model_, replies::Short(5, "[common]\nregion=46\n"), false), ReplyKind::Aliases);
    ASSERT_TRUE(model_.AliasIniFile);
    EXPECT_EQ(model_.AliasIniFile->GetString("common", "region", "none", 8), "none");
    EXPECT_TRUE(model_.AliasTempPath.isEmpty());
    ASSERT_TRUE(model_.AliasStream);  // the editor still gets the text
}

using ostrel::DiskUsage;

// expected stays zero for rows that must not parse.
struct DiskCase {
    const char* label;
    std::string text;
    bool parses;
    DiskUsage expected = {};
};

// The rows expect a "/dev/sd" marker, then a name that only a space ends, then four numbers:
// total, used and free KiB and the percent, with an optional "%". In "/dev/sdc\t1 2 3 4 5" the tab
// belongs to the name, so the numbers are 2 to 5. Signs are read as scanf reads them. Sizes that
// overflow 64 bits or a percent that overflows 32 bits are refused, and a zero byte ends the text,
// hiding anything after it.
TEST(DiskUsage, LineParse) {
    const DiskCase cases[] = {
        {"df line", "/dev/sda1 1000000 250000 750000 25% /mnt", true, {1000000, 250000, 750000, 25}},
        {"header before the line", "Filesystem 1K-blocks Used Available Use% Mounted on\n/dev/sdb2  8 4 4 50% /", true,
         {8, 4, 4, 50}},
        {"tabs and newlines between numbers", "/dev/sdc 1\n2\r3 \t4", true, {1, 2, 3, 4}},
        {"only a space ends the device name", "/dev/sdc\t1 2 3 4 5", true, {2, 3, 4, 5}},
        {"64-bit sizes", "/dev/sda1 9000000000000 8000000000000 1000000000000 89%", true,
         {9000000000000, 8000000000000, 1000000000000, 89}},
        {"signs as scanf takes them", "/dev/sda1 +10 -2 3 -4", true, {10, -2, 3, -4}},
        {"no marker", "/dev/hda1 1 2 3 4", false},
        {"marker without a space", "/dev/sda1", false},
        {"marker at the very end", "x /dev/sd", false},
        {"three numbers", "/dev/sda1 1 2 3", false},
        {"percent not a number", "/dev/sda1 1 2 3 %", false},
        {"size beyond 64 bits", "/dev/sda1 99999999999999999999 1 2 3", false},
        {"percent beyond 32 bits", "/dev/sda1 1 2 3 4294967296", false},
        {"text ends at its zero", std::string("/dev/sda1 1 2\0 3 4", 18), false},
        {"marker after a zero", std::string("x\0/dev/sda1 1 2 3 4", 19), false},
        {"empty", "", false},
    };
    for (const DiskCase& c : cases) {
        SCOPED_TRACE(c.label);
        // An exact-size copy: the parser must not look past the text.
        auto exact = std::make_unique<char[]>(c.text.size() + 1);
        std::copy(c.text.begin(), c.text.end(), exact.get());
        auto got = ostrel::ParseDiskUsage(std::string_view(exact.get(), c.text.size()));
        ASSERT_EQ(got.has_value(), c.parses);
        if (!got) continue;
        EXPECT_EQ(got->TotalKiB, c.expected.TotalKiB);
        EXPECT_EQ(got->UsedKiB, c.expected.UsedKiB);
        EXPECT_EQ(got->FreeKiB, c.expected.FreeKiB);
        EXPECT_EQ(got->Percent, c.expected.Percent);
    }
    // The marker may sit anywhere before the first zero byte.
    EXPECT_TRUE(ostrel::HasDiskMarker("a /dev/sd b"));
    EXPECT_FALSE(ostrel::HasDiskMarker(std::string("a\0/dev/sd", 9)));
}

// Storage is kept as a percent: "97%" gives a total of 100 and 97 used, a zero total gives
// StorageTotal 0, and a percent of 250 is capped at 100 used. Unparsable or empty text is Ignored
// and leaves the last values.
TEST(DiskUsage, ReplySetsStorageAndLabelPrintsThePercentSign) {
    DeviceStateModel model;
    EXPECT_EQ(Apply(model, replies::Short(2, "/dev/sda1 1000000 970000 30000 97% /"), false), ReplyKind::DiskUsage);
    EXPECT_EQ(model.Reading.StorageTotal, 100);
    EXPECT_EQ(model.Reading.StorageUsed, 97);
    EXPECT_EQ(Apply(model, replies::Short(2, "/dev/sda1 0 0 0 0%"), false), ReplyKind::DiskUsage);
    EXPECT_EQ(model.Reading.StorageTotal, 0);
    EXPECT_EQ(Apply(model, replies::Short(2, "/dev/sda1 5 5 5 250"), false), ReplyKind::DiskUsage);
    EXPECT_EQ(model.Reading.StorageUsed, 100);
    // Unparsable text, no text at all: nothing changes.
    EXPECT_EQ(Apply(model, replies::Short(2, "none here"), false), ReplyKind::Ignored);
    EXPECT_EQ(Apply(model, replies::Short(2), false), ReplyKind::Ignored);
    EXPECT_EQ(model.Reading.StorageUsed, 100);

    ostrel::RussianUi = false;
    // Sizes in KiB are shown in units of 1048576 KiB with three decimals: 250000 / 1048576 = 0.238
    // and 1000000 / 1048576 = 0.954. The percent is printed as given.
    EXPECT_EQ(ostrel::FormatDiskUsageLabel(250000, 1000000, 25), "Using disk space: 0.238G from 0.954G (25%)");
    ostrel::RussianUi = true;
    EXPECT_EQ(ostrel::FormatDiskUsageLabel(250000, 1000000, 25),
              QString::fromUtf8("Использование диска: 0.238 ГБ из 0.954 ГБ (25%)"));
    ostrel::RussianUi = false;
}

}  // namespace
