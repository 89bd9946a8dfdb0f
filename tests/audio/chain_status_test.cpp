// The once-a-second status lines, the archive length estimate and the
// device submenu.
#include "audio/manual_output.h"
#include "audio/playback.h"
#include "platform/language.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ostrel {
namespace {

// Builds a format record as a decoder would report it, with Changed set to 1. The tests copy it
// whole into CurrentFormat or hand it straight to StreamFormatText.
StreamFormat Format(const char* codec, int32_t channels, int32_t rate, int32_t bitrate) {
    StreamFormat f;
    f.SetCodec(codec);
    f.Channels = channels;
    f.SampleRate = rate;
    f.Bitrate = bitrate;
    f.Changed = 1;
    return f;
}

TEST(StreamFormatLine, ReadsCodecRateChannelsAndBitRate) {
    const struct {
        StreamFormat format;
        const char* text;
    } cases[] = {
        {Format("mp3", 2, 44100, 128000), "mp3, 44.100 kHz, stereo, 128.00 kbit/s"},
        {Format("aac", 1, 22050, 64000), "aac, 22.050 kHz, mono, 64.00 kbit/s"},
        {Format("ogg", 2, 48000, 112248), "ogg, 48.000 kHz, stereo, 112.25 kbit/s"},
        {Format("mp3", 1, 8000, 8000), "mp3, 8.000 kHz, mono, 8.00 kbit/s"},
        {Format("mp3", 2, 44100, 127706), "mp3, 44.100 kHz, stereo, 127.71 kbit/s"},
        {Format("aac", 2, 32000, 0), "aac, 32.000 kHz, stereo, 0.00 kbit/s"},
    };
    // The rate is printed in kHz with three decimals, so 22050 gives "22.050". The bit rate is
    // printed in kbit/s with two rounded decimals, so 112248 gives "112.25" and 127706 gives
    // "127.71".
    for (const auto& c : cases) EXPECT_EQ(StreamFormatText(c.format).toStdString(), c.text);

    // A codec tag without its terminating zero stays within the record.
    StreamFormat f = Format("mp3", 2, 44100, 128000);
    // Filling the whole codec field with 'x' leaves no terminator. The expected length allows
    // exactly 32 codec characters before the rest of the line, so the text stops at the field's
    // end.
    std::memset(f.Codec, 'x', sizeof f.Codec);
    EXPECT_EQ(StreamFormatText(f).size(), 32 + int(std::strlen(", 44.100 kHz, stereo, 128.00 kbit/s")));

    // In Russian, the words and units of the line are Russian, the figures the same.
    RussianUi = true;
    EXPECT_EQ(StreamFormatText(Format("mp3", 2, 44100, 128000)),
              QString::fromUtf8("mp3, 44.100 кГц, стерео, 128.00 кбит/с"));
    EXPECT_EQ(StreamFormatText(Format("aac", 1, 22050, 64000)), QString::fromUtf8("aac, 22.050 кГц, моно, 64.00 кбит/с"));
    RussianUi = false;
}

// FillHistory stands in for count decoded frames. It writes the same kbit value into that many
// history slots and sets BitrateCount to match.
class Timer1 : public testing::Test {
protected:
    void FillHistory(int32_t count, int32_t kbit) {
        for (int32_t i = 0; i < count; ++i) pb.BitrateHistory[i] = kbit;
        pb.BitrateCount = count;
    }
    AudioPlayback pb;
};

// With the default CurrentFormat, neither line is offered, even when Timer1Status is told nothing
// about an archive.
TEST_F(Timer1, NothingWhileNoFormatIsKnown) {
    const auto lines = pb.Timer1Status(false, false, 0);
    EXPECT_FALSE(lines.setFormatLine);
    EXPECT_FALSE(lines.setLengthLine);
}

TEST_F(Timer1, LiveStreamShowsTheFormatLine) {
    pb.CurrentFormat = Format("aac", 2, 48000, 96000);
    const auto lines = pb.Timer1Status(false, false, 0);
    EXPECT_TRUE(lines.setFormatLine);
    EXPECT_EQ(lines.formatLine.toStdString(), "aac, 48.000 kHz, stereo, 96.00 kbit/s");
    EXPECT_FALSE(lines.setLengthLine);
}

// Two entries of 127 and 128 average to 127.5 kbit, truncated to 127000, and the history stays
// open. With 256 entries the average is 128000 and the count becomes HistoryFrozen, but still with
// no line. The next call estimates 1440000 * 8 / 128000 = 90 s, and one byte more rounds up to 91
// s.
TEST_F(Timer1, ArchiveFileAveragesThenFreezesThenEstimates) {
    pb.CurrentFormat = Format("mp3", 2, 44100, 128000);
    pb.BitrateHistory[0] = 127;
    pb.BitrateHistory[1] = 128;
    pb.BitrateCount = 2;
    auto lines = pb.Timer1Status(true, false, 1440000);
    EXPECT_EQ(pb.AverageBitrate, 127000);
    EXPECT_EQ(pb.BitrateCount, 2);
    EXPECT_FALSE(lines.setFormatLine);
    EXPECT_FALSE(lines.setLengthLine);

    FillHistory(256, 128);
    lines = pb.Timer1Status(true, false, 1440000);
    EXPECT_EQ(pb.AverageBitrate, 128000);
    EXPECT_EQ(pb.BitrateCount, AudioPlayback::HistoryFrozen);
    EXPECT_FALSE(lines.setLengthLine);

    lines = pb.Timer1Status(true, false, 1440000);
    EXPECT_TRUE(lines.setLengthLine);
    EXPECT_EQ(lines.lengthLine.toStdString(), "0h1m30s, mp3, 44.100 kHz, stereo, 128.00 kbit/s");
    lines = pb.Timer1Status(true, false, 1440001);
    EXPECT_EQ(lines.lengthLine.left(7).toStdString(), "0h1m31s");
}

// A format bit rate of zero blocks the estimate, and the full history is not frozen either: the
// count stays 256.
TEST_F(Timer1, NoBitRateNoEstimate) {
    pb.CurrentFormat = Format("mp3", 2, 44100, 0);
    FillHistory(256, 128);
    const auto lines = pb.Timer1Status(true, false, 1440000);
    EXPECT_FALSE(lines.setLengthLine);
    EXPECT_EQ(pb.BitrateCount, 256);
}

// The first call freezes the history at a zero average. The second call would estimate, but a zero
// average yields no length line and leaves DurationScale at 1.0.
TEST_F(Timer1, AZeroAverageShowsNoLength) {
    pb.CurrentFormat = Format("ogg", 2, 44100, 400);
    FillHistory(256, 0);
    pb.Timer1Status(true, true, 1000000);
    EXPECT_EQ(pb.AverageBitrate, 0);
    const auto lines = pb.Timer1Status(true, true, 1000000);
    EXPECT_FALSE(lines.setLengthLine);
    EXPECT_EQ(pb.DurationScale, 1.0);
}

// One row: the file size in bytes, the average in bit/s, whether the file is Ogg, and the expected
// seconds and scale.
struct LengthCase {
    uint64_t fileSize;
    int32_t average;
    bool ogg;
    uint64_t seconds;
    double scale;
};

// Plain seconds are fileSize * 8 / average, rounded up. For Ogg the figure is raised further, and
// scale holds its ratio to the plain seconds. For example, 899 * 16000 bytes at 128000 bit/s is
// 899 s, estimated as 900 with a scale of 900 / 899.
TEST(ArchiveLength, EstimatesRoundUp) {
    const LengthCase cases[] = {
        {1440000, 128000, false, 90, 1.0},
        {1440001, 128000, false, 91, 1.0},
        {899 * 16000, 128000, true, 900, 900.0 / 899.0},     // to the next 300 s
        {1200 * 16000, 128000, true, 1800, 1800.0 / 1200.0},  // whole step on a multiple
        {1199 * 14000, 112000, true, 1200, 1200.0 / 1199.0},
        {3601 * 20000, 160000, true, 4200, 4200.0 / 3601.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fileSize << " bytes at " << c.average);
        double scale = 1.0;
        uint64_t seconds = 0;
        ASSERT_TRUE(EstimateArchiveSeconds(c.fileSize, c.average, c.ogg, scale, seconds));
        EXPECT_EQ(seconds, c.seconds);
        EXPECT_DOUBLE_EQ(scale, c.scale);
    }
    // No average, or an Ogg file under a second at it: no length, nothing changed.
    const struct {
        uint64_t fileSize;
        int32_t average;
        bool ogg;
    } none[] = {{1000, 0, false}, {1000, 0, true}, {100, 128000, true}, {15999, 128000, true}};
    // Each failing row seeds the outputs with 1.25 and 7 to prove they are left untouched. 15999
    // bytes at 128000 bit/s is 127992 bits, just under one second.
    for (const auto& c : none) {
        SCOPED_TRACE(testing::Message() << c.fileSize << " bytes at " << c.average << (c.ogg ? " ogg" : ""));
        double scale = 1.25;
        uint64_t seconds = 7;
        EXPECT_FALSE(EstimateArchiveSeconds(c.fileSize, c.average, c.ogg, scale, seconds));
        EXPECT_EQ(seconds, 7u);
        EXPECT_EQ(scale, 1.25);
    }
}

// Hours, minutes and seconds are printed unpadded, with a letter after each; zero hours still
// shows as "0h".
TEST(ArchiveLength, TextOfHoursMinutesSeconds) {
    EXPECT_EQ(ArchiveLengthText(900).toStdString(), "0h15m0s");
    EXPECT_EQ(ArchiveLengthText(1800).toStdString(), "0h30m0s");
    EXPECT_EQ(ArchiveLengthText(3 * 3600 + 5 * 60 + 7).toStdString(), "3h5m7s");
    RussianUi = true;
    EXPECT_EQ(ArchiveLengthText(3 * 3600 + 5 * 60 + 7), QString::fromUtf8("3ч5м7с"));
    RussianUi = false;
}

// The entries are whole kbit, averaged with integer division and scaled to bit/s. A count of zero
// gives 0 instead of dividing.
TEST(ArchiveLength, HistoryAverageUsesWholeKbit) {
    const int32_t h[] = {127, 128};
    EXPECT_EQ(HistoryAverageBitrate(h, 2), 127000);
    EXPECT_EQ(HistoryAverageBitrate(h, 0), 0);
}

// The case table switches RussianUi per row, so the fixture clears it even when an assertion ends
// the test early.
class DeviceMenuTest : public testing::Test {
protected:
    ~DeviceMenuTest() override { RussianUi = false; }
};

// Index 0 is always the default entry, in the current language, followed by the devices, so
// checked 2 means "HDMI Output". Stored names match case-insensitively. An unknown name, or the
// English "Default" under a Russian UI, falls back to index 0, with chosen being the localized
// default label.
TEST_F(DeviceMenuTest, StoredNameIsCheckedOrFallsBackToDefault) {
    const QStringList devices{QStringLiteral("Speakers"), QStringLiteral("HDMI Output")};
    const struct {
        bool russian;
        const char* stored;
        int checked;
        const char* chosen;
    } cases[] = {
        {false, "HDMI Output", 2, "HDMI Output"},
        {false, "hdmi output", 2, "HDMI Output"},
        {false, "Default", 0, "Default"},
        {false, "Gone", 0, "Default"},
        {true, "Gone", 0, "По умолчанию"},
        {true, "Default", 0, "По умолчанию"},
        {true, "Speakers", 1, "Speakers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        RussianUi = c.russian;
        const DeviceMenu m = BuildDeviceMenu(devices, QString::fromUtf8(c.stored));
        ASSERT_EQ(m.entries.size(), 3);
        EXPECT_EQ(m.entries[0].toStdString(), c.russian ? "По умолчанию" : "Default");
        EXPECT_EQ(m.checked, c.checked);
        EXPECT_EQ(m.chosen.toStdString(), c.chosen);
        EXPECT_TRUE(m.enabled);
    }
}

// When the output lists no devices, the menu is empty and disabled, checked is -1, and the output
// keeps its device. Once devices exist, a stored name missing from the list selects the default
// and switches the output to "Default".
TEST_F(DeviceMenuTest, NoDevicesLeavesTheMenuEmptyAndTheOutputAlone) {
    AudioPlayback pb;
    auto o = std::make_unique<ManualOutput>(pb.Chain());
    ManualOutput* out = o.get();
    pb.SetOutput(std::move(o));
    out->SetDeviceName(QStringLiteral("Speakers"));

    DeviceMenu m = pb.RebuildDeviceMenu(QStringLiteral("Speakers"));
    EXPECT_TRUE(m.entries.isEmpty());
    EXPECT_FALSE(m.enabled);
    EXPECT_EQ(m.checked, -1);
    EXPECT_EQ(out->DeviceName().toStdString(), "Speakers");

    out->SetDevices({QStringLiteral("Speakers"), QStringLiteral("USB")});
    m = pb.RebuildDeviceMenu(QStringLiteral("Removed"));
    EXPECT_EQ(m.checked, 0);
    EXPECT_EQ(out->DeviceName().toStdString(), "Default");
    pb.ChooseDevice(QStringLiteral("USB"));
    EXPECT_EQ(out->DeviceName().toStdString(), "USB");
}

// An empty name and both languages' default labels all mean the system default, so a setting saved
// under either UI language still resolves.
TEST(DefaultDevice, BothLanguagesMeanTheSystemDefault) {
    EXPECT_TRUE(IsDefaultDeviceName(QString()));
    EXPECT_TRUE(IsDefaultDeviceName(QStringLiteral("Default")));
    EXPECT_TRUE(IsDefaultDeviceName(QString::fromUtf8("По умолчанию")));
    EXPECT_FALSE(IsDefaultDeviceName(QStringLiteral("Speakers")));
}

}  // namespace
}  // namespace ostrel
