// The simulated device's state: channel configuration from its file tree,
// live values that move over time (or are pinned by sim/channels.ini and
// `set` control lines), the clock, archive depths and disk usage.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ini_file.h"

namespace ostrelsim {

inline constexpr int kChannels = 8;
inline constexpr size_t kStatusPayload = 720;
inline constexpr size_t kConfigPayload = 1328;

// Codec index as the device reports it (low two bits of the codec byte).
enum Codec : uint8_t { kMp3 = 0, kOgg = 1, kAac = 2, kNoCodec = 3 };

struct ChannelConfig {
    std::string modeWord = "recorder";
    std::string name = "$alias{$modtype{{$freq}{ch.$chan}}}";
    int freq10k = 8700;
    uint8_t codec = kMp3;
    int bitrateKbps = 128;
    int sampleRate = 48000;
    int thresholds[4] = {20, 20, 20, 30};  // rssi, snr, pilot, audio
    int storageDays = 90;
    std::vector<std::pair<int, int>> scanRanges;  // 10 kHz units
};

// One channel's live values at a moment (what the status reply carries).
struct ChannelLive {
    uint8_t mode = 1;   // 0 unused, 1 tuner, 2 line input
    uint8_t state = 1;  // 3 = switched off
    uint16_t freq10k = 0;
    uint8_t rssi = 0, snr = 0, pilot = 0, audioA = 0, audioB = 0;
    std::string rdsPs, rdsRt;
};

class DeviceState {
public:
    using Clock = std::chrono::steady_clock;

    DeviceState(std::filesystem::path root, uint64_t seed);

    const std::filesystem::path& Root() const { return root_; }

    // Re-reads the channel files and sim/channels.ini.
    void Reload();
    const ChannelConfig& Config(int ch) const { return config_[ch]; }

    // Bulk payloads; netConnections = open connections of the device.
    std::string StatusPayload(int netConnections);
    std::string ConfigPayload(int netConnections);
    std::string DiskUsageText();
    std::string AliasText() const;  // ~/SYS/ALIAS.INI, or the factory text when missing
    // The device's own text of a file missing from the tree (the update log
    // "~/SYS/UPD/UPDATE.LOG"); `full` as MapDevicePath gives it.
    std::optional<std::string> FactoryFile(const std::filesystem::path& full) const;
    std::array<int32_t, kChannels> ArchiveDepths() const;
    bool SetArchiveDepth(int index, int days, std::string* why);
    void ForgetDepthOverride(int index) { depthOverride_.erase(index); }

    // `set ch <n> <key> <value>`: pins a live value ("auto" releases it).
    bool SetChannelValue(int ch1, const std::string& key, const std::string& value, std::string* why);
    // `set device <key> <value>`.
    bool SetDeviceValue(const std::string& key, const std::string& value, std::string* why);

    void SetClock(uint32_t secondsSince1970);
    uint32_t DeviceClock() const;

    // Codec the channel's stream should carry ("mp3", "aac", "ogg").
    std::string StreamCodec(int ch);

    ChannelLive Live(int ch);

private:
    std::optional<std::string> Pinned(int ch, const std::string& key) const;
    std::optional<std::string> PinnedDevice(const std::string& key) const;
    double Seconds() const;
    int64_t RecordingsKiB();
    void FillCommon(std::string& p, int netConnections, size_t timeAt);

    std::filesystem::path root_;
    Clock::time_point start_ = Clock::now();
    std::mt19937 rng_;
    std::array<ChannelConfig, kChannels> config_{};
    IniFile channelsIni_;
    std::map<std::string, std::string> pins_[kChannels];
    std::map<std::string, std::string> devicePins_;
    std::map<int, int> depthOverride_;
    int64_t clockOffset_ = 0;
    int64_t recKiB_ = 0;
    Clock::time_point recKiBAt_{};
};

// Maps a device path ("~/..." ) into the tree below root. Refuses paths that
// leave the tree (".." components, symlinks pointing outside, other forms).
std::optional<std::filesystem::path> MapDevicePath(const std::filesystem::path& root,
                                                   const std::string& name, std::string* why);

// Cuts UTF-8 text to at most n bytes without splitting a character.
std::string CutUtf8(const std::string& s, size_t n);

}  // namespace ostrelsim
