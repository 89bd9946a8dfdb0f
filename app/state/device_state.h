// The device's channel configuration and live status, merged into one image,
// and the headless part of applying the status poller's replies.
//
// The image is a wire format: fixed offsets, little-endian, reserved
// stretches included. It is kept as raw bytes and read through explicit
// accessors, never through a packed struct.
#pragma once

#include "devicelink/packets.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::profile {
class IniView;
}

namespace ostrel {

inline constexpr int kChannelCount = 8;

// The longest reply the status poller hands over.
inline constexpr int kMaxStatusReplyLength = 4095;

inline constexpr int kChannelModeUnused = 0;
inline constexpr int kChannelModeTuner = 1;
inline constexpr int kChannelStateOff = 3;

class DeviceStateImage {
public:
    static constexpr int kHeaderSize = static_cast<int>(kReplyHeaderSize);
    static constexpr int kSize = static_cast<int>(kChannelConfigReplyLength);  // header + 1328-byte payload
    static constexpr int kPayloadSize = kSize - kHeaderSize;
    static constexpr int kStatusPayloadSize = static_cast<int>(kStatusReplyLength) - kHeaderSize;

    // Payload offsets of the configuration reply (the image offset is +8).
    struct Offset {
        static constexpr int NetConnections = 0x000;
        static constexpr int Temperature = 0x004;
        static constexpr int Load = 0x008;
        static constexpr int Modes = 0x00C;
        static constexpr int States = 0x014;
        static constexpr int NameTemplates = 0x01C;  // 8 x 64
        static constexpr int Time = 0x21C;
        static constexpr int Frequencies = 0x220;  // 8 x u16
        static constexpr int Codecs = 0x230;
        static constexpr int Bitrates = 0x238;
        static constexpr int SampleRates = 0x240;
        static constexpr int RssiThresholds = 0x248;
        static constexpr int SnrThresholds = 0x250;
        static constexpr int PilotThresholds = 0x258;
        static constexpr int AudioThresholds = 0x260;
        static constexpr int Reserved = 0x268;  // 32 bytes, not read
        static constexpr int RssiLevels = 0x288;
        static constexpr int SnrLevels = 0x290;
        static constexpr int PilotLevels = 0x298;
        static constexpr int AudioLevelsB = 0x2A0;
        static constexpr int AudioLevelsA = 0x2A8;
        static constexpr int Rds = 0x2B0;       // 8 x (8 PS bytes + u32 archive days)
        static constexpr int RdsText = 0x310;   // 8 x (64 RT bytes + 4 unused)
        static constexpr int End = 0x530;
    };
    static constexpr int kNameTemplateSize = 64;
    static constexpr int kRdsPsSize = 8;
    static constexpr int kRdsRecordSize = 12;
    static constexpr int kRdsRtSize = 64;
    static constexpr int kRdsTextRecordSize = 68;

    DeviceStateImage() { bytes_.fill(0); }

    uint32_t NetConnections() const { return U32(Offset::NetConnections); }
    uint32_t Temperature() const { return U32(Offset::Temperature); }
    uint32_t Load() const { return U32(Offset::Load); }  // hundredths of a per cent
    uint32_t Time() const { return U32(Offset::Time); }  // seconds since 1970, UTC

    // Per channel, c = 0..7 (anything else reads 0 / empty).
    uint8_t Mode(int c) const { return Byte(Offset::Modes, c); }
    uint8_t State(int c) const { return Byte(Offset::States, c); }
    // Raw template bytes up to the first zero within the 64-byte field.
    std::string_view NameTemplate(int c) const;
    uint16_t Frequency(int c) const;  // 10 kHz units
    uint8_t Codec(int c) const { return Byte(Offset::Codecs, c); }
    uint8_t Bitrate(int c) const { return Byte(Offset::Bitrates, c); }
    uint8_t SampleRate(int c) const { return Byte(Offset::SampleRates, c); }
    uint8_t RssiThreshold(int c) const { return Byte(Offset::RssiThresholds, c); }
    uint8_t SnrThreshold(int c) const { return Byte(Offset::SnrThresholds, c); }
    uint8_t PilotThreshold(int c) const { return Byte(Offset::PilotThresholds, c); }
    uint8_t AudioThreshold(int c) const { return Byte(Offset::AudioThresholds, c); }
    uint8_t RssiLevel(int c) const { return Byte(Offset::RssiLevels, c); }
    uint8_t SnrLevel(int c) const { return Byte(Offset::SnrLevels, c); }
    uint8_t PilotLevel(int c) const { return Byte(Offset::PilotLevels, c); }  // bit 7 stereo
    uint8_t AudioLevelB(int c) const { return Byte(Offset::AudioLevelsB, c); }
    uint8_t AudioLevelA(int c) const { return Byte(Offset::AudioLevelsA, c); }
    // RDS texts up to the first zero (all 8 / 64 bytes when none).
    std::string_view RdsPs(int c) const;
    std::string_view RdsRt(int c) const;
    uint32_t ArchiveDays(int c) const;

    // A configuration reply replaces the whole image; payload holds 1328 bytes.
    void ApplyChannelConfig(const uint8_t* payload);
    // A status reply updates only the live fields; payload holds 720 bytes.
    void ApplyStatus(const uint8_t* payload);

    const uint8_t* Data() const { return bytes_.data(); }

private:
    uint8_t Byte(int payloadOffset, int c) const;
    uint32_t U32(int payloadOffset) const;

    std::array<uint8_t, kSize> bytes_;
};

// What the display routines read for one channel.
struct SensorReading {
    int32_t Frequency = 0;
    int32_t RssiLevel = 0;
    int32_t RssiThreshold = 0;
    int32_t SnrLevel = 0;
    int32_t SnrThreshold = 0;
    int32_t PilotLevel = 0;
    int32_t PilotThreshold = 0;
    int32_t AudioLevelA = 0;
    int32_t AudioLevelB = 0;
    int32_t AudioThreshold = 0;
    int64_t StorageUsed = 0;
    int64_t StorageTotal = 0;
    std::array<char, 9> RdsPs{};   // NUL-terminated
    std::array<char, 65> RdsRt{};  // NUL-terminated
};

// One df line of the device's disk.
struct DiskUsage {
    int64_t TotalKiB = 0;
    int64_t UsedKiB = 0;
    int64_t FreeKiB = 0;
    int32_t Percent = 0;
};

// Finds "/dev/sd" in text (up to its first zero), skips to the next space and
// reads total, used and free KiB and the percentage. Nothing when the marker
// is missing or fewer than four numbers parse.
std::optional<DiskUsage> ParseDiskUsage(std::string_view text);
// True when the text holds "/dev/sd" at all (the archive page empties its
// line otherwise).
bool HasDiskMarker(std::string_view text);
// "Using disk space: 0.238G from 0.954G (25%)" and its Russian twin, whose
// unit is "ГБ".
QString FormatDiskUsageLabel(int64_t usedKiB, int64_t totalKiB, int32_t percent);

// The alarm sound plays only when the sensor alarm rises.
constexpr bool AlarmShouldSound(bool sensorAlarm, bool alarmLatch) { return sensorAlarm && !alarmLatch; }

enum class ReplyKind {
    Ignored,        // unknown code, wrong length, unparsable text: nothing changed
    Status,         // live fields of DeviceState updated
    ChannelConfig,  // DeviceState replaced, ChannelModes/ChannelStates copied
    DiskUsage,      // Reading.StorageUsed/StorageTotal set
    ConfigAccess,   // ConfigAccess set or cleared
    Aliases,        // alias text replaced (or dropped)
};

// The state the status replies write. Main thread only; the caller holds
// StatusLock around ApplyReply and the display that follows it.
class DeviceStateModel {
public:
    DeviceStateModel();
    ~DeviceStateModel();
    DeviceStateModel(const DeviceStateModel&) = delete;
    DeviceStateModel& operator=(const DeviceStateModel&) = delete;

    // payload: the unscrambled bytes after the 8-byte header, at least
    // totalLength - 8 of them. Bulk replies are told apart by length,
    // others by the code at payload byte 0.
    ReplyKind ApplyReply(const uint8_t* payload, int totalLength, bool bulk);

    // Fills Reading for channel i from DeviceState. Returns false (and empties
    // the RDS texts) when the channel was switched off at the last
    // configuration; storage fields are never touched.
    bool LoadReading(int channel);

    // Caption of master button k after a configuration reply: "Off" for a
    // switched-off channel, "" for an unused one, else the expanded template.
    QString ChannelCaption(int channel) const;
    // Master button k is enabled when the channel is in use and running now.
    bool ChannelButtonEnabled(int channel) const;

    // Alarm step of a bulk reply, after the displays have set SensorAlarm.
    // With the box unchecked nothing sounds and the latch stays.
    bool TakeAlarmEdge(bool alarmBoxChecked);
    // The alarm check box was clicked: a present alarm sounds again.
    void ResetAlarmLatch() { AlarmLatch = false; }

    // The session closed: the alias view and text go, so does ConfigAccess.
    // The temporary copy stays until the next alias reply or DeleteAliasTempFile.
    void ReleaseSessionData();
    void DeleteAliasTempFile();

    const profile::IniView* Aliases() const { return AliasIniFile.get(); }

    DeviceStateImage DeviceState;
    std::array<uint8_t, kChannelCount> ChannelModes{};
    std::array<uint8_t, kChannelCount> ChannelStates{};
    SensorReading Reading;
    bool SensorAlarm = false;
    bool AlarmLatch = false;
    bool ConfigAccess = false;
    std::unique_ptr<profile::IniView> AliasIniFile;
    std::unique_ptr<std::string> AliasStream;  // UTF-8 text for the alias editor
    QString AliasTempPath;  // temporary copy of the last alias text; empty when none

    // Where the alias copy goes: this run's prefix, and the private
    // temporary folder unless a test names another.
    QString TempPrefix;
    QString TempDir;

    // Longest alias text taken: the poller's reply buffer less the code.
    static constexpr int kMaxAliasText = kMaxStatusReplyLength - 12;

private:
    ReplyKind ApplyAliasText(const uint8_t* text, int length);

    bool loggedOversizeAlias_ = false;
};

}  // namespace ostrel
