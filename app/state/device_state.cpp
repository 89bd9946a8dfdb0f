/*
 * Reads the device's state image through fixed-offset accessors and applies the poller's replies
 * to the model. ApplyReply tells bulk replies apart by their length. A status reply overwrites
 * only the live pieces of the image, while a configuration reply replaces the whole payload and
 * copies each channel's mode and state into ChannelModes and ChannelStates. Other replies are
 * dispatched by the code in their first four payload bytes. LoadReading and ChannelCaption then
 * turn the image into what one channel's display shows.
 */
#include "app/state/device_state.h"

#include "app/state/caption_template.h"
#include "platform/language.h"
#include "platform/profile.h"

#include <algorithm>
#include <cstring>

namespace ostrel {

namespace {

bool ValidChannel(int c) { return c >= 0 && c < kChannelCount; }

// strnlen bounds the scan, so a field with no zero yields all size bytes.
std::string_view UpToNul(const uint8_t* p, size_t size) {
    const char* s = reinterpret_cast<const char*>(p);
    return std::string_view(s, strnlen(s, size));
}

// Pieces of the 720-byte status payload and where they land in the image.
struct StatusPiece {
    int from;
    int to;
    int size;
};
// The pieces lie back to back in the payload and fill all 720 bytes. A status reply never touches
// the modes, name templates, codecs, rates or thresholds. The last piece spans both RDS tables, 96
// + 544 bytes.
constexpr StatusPiece kStatusPieces[] = {
    {0x00, DeviceStateImage::Offset::NetConnections, 12},  // connections, temperature, load
    {0x0C, DeviceStateImage::Offset::Time, 4},
    {0x10, DeviceStateImage::Offset::States, 8},
    {0x18, DeviceStateImage::Offset::Frequencies, 16},
    {0x28, DeviceStateImage::Offset::RssiLevels, 40},  // RSSI, SNR, pilot, audio B, audio A
    {0x50, DeviceStateImage::Offset::Rds, 640},        // RDS PS + archive days, RDS text
};

}  // namespace

uint8_t DeviceStateImage::Byte(int payloadOffset, int c) const {
    // An invalid channel reads 0 without touching the array.
    return ValidChannel(c) ? bytes_[kHeaderSize + payloadOffset + c] : 0;
}

uint32_t DeviceStateImage::U32(int payloadOffset) const { return GetU32(&bytes_[kHeaderSize + payloadOffset]); }

std::string_view DeviceStateImage::NameTemplate(int c) const {
    if (!ValidChannel(c)) return {};
    return UpToNul(&bytes_[kHeaderSize + Offset::NameTemplates + c * kNameTemplateSize], kNameTemplateSize);
}

uint16_t DeviceStateImage::Frequency(int c) const {
    return ValidChannel(c) ? GetU16(&bytes_[kHeaderSize + Offset::Frequencies + 2 * c]) : 0;
}

std::string_view DeviceStateImage::RdsPs(int c) const {
    if (!ValidChannel(c)) return {};
    // Each 12-byte record holds 8 PS bytes followed by the u32 archive days. For channel 2 the PS
    // starts at payload 0x2C8 and the days at 0x2D0.
    return UpToNul(&bytes_[kHeaderSize + Offset::Rds + c * kRdsRecordSize], kRdsPsSize);
}

uint32_t DeviceStateImage::ArchiveDays(int c) const {
    if (!ValidChannel(c)) return 0;
    return GetU32(&bytes_[kHeaderSize + Offset::Rds + c * kRdsRecordSize + kRdsPsSize]);
}

std::string_view DeviceStateImage::RdsRt(int c) const {
    if (!ValidChannel(c)) return {};
    // Only the first 64 bytes of each 68-byte record are read.
    return UpToNul(&bytes_[kHeaderSize + Offset::RdsText + c * kRdsTextRecordSize], kRdsRtSize);
}

void DeviceStateImage::ApplyChannelConfig(const uint8_t* payload) {
    // The header stays as the plain length; nothing reads it again.
    std::fill(bytes_.begin(), bytes_.begin() + kHeaderSize, 0);
    PutU32(bytes_.data(), kChannelConfigReplyLength);
    // Every field of the payload, reserved stretches included, comes from this reply.
    std::memcpy(bytes_.data() + kHeaderSize, payload, kPayloadSize);
}

void DeviceStateImage::ApplyStatus(const uint8_t* payload) {
    for (const StatusPiece& piece : kStatusPieces)
        std::memcpy(bytes_.data() + kHeaderSize + piece.to, payload + piece.from, piece.size);
}

DeviceStateModel::DeviceStateModel() = default;

DeviceStateModel::~DeviceStateModel() = default;

ReplyKind DeviceStateModel::ApplyReply(const uint8_t* payload, int totalLength, bool bulk) {
    // A null payload, or one shorter than the header, is ignored outright.
    if (!payload || totalLength < DeviceStateImage::kHeaderSize) return ReplyKind::Ignored;

    if (bulk) {
        // A status reply is the status payload plus the header, and a configuration reply is the
        // full image size. Any other bulk length changes nothing.
        const bool status = totalLength == DeviceStateImage::kStatusPayloadSize + DeviceStateImage::kHeaderSize;
        if (status) {
            DeviceState.ApplyStatus(payload);
        } else if (totalLength == DeviceStateImage::kSize) {
            DeviceState.ApplyChannelConfig(payload);
            for (int k = 0; k < kChannelCount; ++k) {
                // Only a configuration reply refreshes these copies. A status reply rewrites the
                // State bytes in the image but leaves ChannelStates as it was.
                ChannelStates[k] = DeviceState.State(k);
                ChannelModes[k] = DeviceState.Mode(k);
            }
        } else {
            return ReplyKind::Ignored;
        }
        // The displays that follow raise it again for this reply.
        SensorAlarm = false;
        return status ? ReplyKind::Status : ReplyKind::ChannelConfig;
    }

    // A code reply carries the header, a four-byte code, then text. The text therefore starts at
    // payload byte 4 and runs for totalLength - 12 bytes.
    if (totalLength < 12) return ReplyKind::Ignored;  // no room for a code
    const uint32_t code = GetU32(payload);
    const int textLength = totalLength - 12;
    switch (static_cast<ReplyCode>(code)) {
    case ReplyCode::DiskUsage: {
        if (textLength <= 0) return ReplyKind::Ignored;
        auto usage = ParseDiskUsage(std::string_view(reinterpret_cast<const char*>(payload + 4), textLength));
        if (!usage) return ReplyKind::Ignored;
        // Storage is kept as a share of 100. Percent 25 with a non-zero total gives StorageUsed 25
        // and StorageTotal 100, while a zero total gives StorageTotal 0.
        Reading.StorageTotal = usage->TotalKiB != 0 ? 100 : 0;
        Reading.StorageUsed = std::clamp(usage->Percent, 0, 100);
        return ReplyKind::DiskUsage;
    }
    case ReplyCode::ConfigAccess:
        // The reply must be exactly header, code and one four-byte value. ConfigAccess is set only
        // when that value is -1 and is cleared for any other value.
        if (totalLength != 16) return ReplyKind::Ignored;
        ConfigAccess = static_cast<int32_t>(GetU32(payload + 4)) == -1;
        return ReplyKind::ConfigAccess;
    case ReplyCode::AliasIni:
        return ApplyAliasText(payload + 4, textLength);
    default:
        return ReplyKind::Ignored;
    }
}

bool DeviceStateModel::LoadReading(int channel) {
    if (!ValidChannel(channel)) return false;
    const int i = channel;
    // Tests the state copied at the last configuration reply, not the live state byte. An off
    // channel keeps its previous numeric readings.
    if (ChannelStates[i] == kChannelStateOff) {
        Reading.RdsPs.fill(0);
        Reading.RdsRt.fill(0);
        return false;
    }
    const DeviceStateImage& s = DeviceState;
    Reading.Frequency = s.Frequency(i);
    Reading.RssiLevel = s.RssiLevel(i);
    Reading.RssiThreshold = s.RssiThreshold(i);
    Reading.SnrLevel = s.SnrLevel(i);
    Reading.SnrThreshold = s.SnrThreshold(i);
    Reading.PilotLevel = s.PilotLevel(i);
    Reading.PilotThreshold = s.PilotThreshold(i);
    Reading.AudioLevelA = s.AudioLevelA(i);
    Reading.AudioLevelB = s.AudioLevelB(i);
    Reading.AudioThreshold = s.AudioThreshold(i);
    Reading.RdsPs.fill(0);
    Reading.RdsRt.fill(0);
    std::string_view ps = s.RdsPs(i);
    std::string_view rt = s.RdsRt(i);
    // PS is at most 8 bytes and RT at most 64, each one less than its array, so the zero left by
    // fill stays as the terminator.
    std::memcpy(Reading.RdsPs.data(), ps.data(), ps.size());
    std::memcpy(Reading.RdsRt.data(), rt.data(), rt.size());
    return true;
}

QString DeviceStateModel::ChannelCaption(int channel) const {
    if (!ValidChannel(channel)) return {};
    // The off test reads the live state byte, while the unused test reads the mode copied at the
    // last configuration reply.
    if (DeviceState.State(channel) == kChannelStateOff) return Tr("Off", "Выключен");
    if (ChannelModes[channel] == kChannelModeUnused) return {};
    // Decoding and re-encoding turns broken UTF-8 from the device into U+FFFD.
    QByteArray tmpl = QString::fromUtf8(DeviceState.NameTemplate(channel).data(),
                                        static_cast<qsizetype>(DeviceState.NameTemplate(channel).size()))
                          .toUtf8();
    std::string result;
    // The return value is not checked, because the unused case has already returned here. The
    // result is bounded by kTemplateResultMax bytes.
    ExpandTemplate(DeviceState, AliasIniFile.get(), channel, std::string_view(tmpl.constData(), tmpl.size()),
                   result);
    return QString::fromUtf8(result.data(), static_cast<qsizetype>(result.size()));
}

bool DeviceStateModel::ChannelButtonEnabled(int channel) const {
    return ValidChannel(channel) && ChannelModes[channel] != kChannelModeUnused &&
           DeviceState.State(channel) != kChannelStateOff;
}

bool DeviceStateModel::TakeAlarmEdge(bool alarmBoxChecked) {
    if (!alarmBoxChecked) return false;
    // Sounds only on a rising edge. With SensorAlarm true and the latch false it sounds and the
    // latch becomes true; the next reply with the alarm still on stays silent, and a reply without
    // the alarm clears the latch again.
    const bool sound = AlarmShouldSound(SensorAlarm, AlarmLatch);
    AlarmLatch = SensorAlarm;
    return sound;
}

void DeviceStateModel::ReleaseSessionData() {
    AliasIniFile.reset();
    AliasStream.reset();
    ConfigAccess = false;
}

}  // namespace ostrel
