/*
 * Simulates a device's state under a root directory. Reload reads each channel's CONFIG.INI under
 * ARC/<n> and the sim/channels.ini overrides. Live combines those settings with the time since
 * start and the shared random generator into readings. StatusPayload and ConfigPayload pack the
 * readings into fixed binary layouts, reloading first so that file edits show up at the next
 * request. Pins set at run time win over channels.ini, which wins over simulated values.
 * MapDevicePath keeps "~/" device paths inside the root. Further helpers supply disk usage text,
 * alias text, a device clock kept as an offset and archive depths.
 */
#include "device_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace ostrelsim {
namespace fs = std::filesystem;

namespace {

// ConfigPayload stores an MP3 bitrate as an index into this table, not as kbps.
constexpr int kMp3Rates[12] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128};
// Sample rates are stored as an index into this table; a rate not listed is stored as 7.
constexpr int kSampleRates[8] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000};

// Alias text served when SYS/ALIAS.INI cannot be read; its lines end in CR LF.
const char* const kFactoryAliases =
    "[freq]\r\n92.70=Name\r\n\r\n[common]\r\nregion=46\r\n"
    "ch.1=LineIn.1\r\nch.2=LineIn.2\r\nch.3=LineIn.3\r\nch.4=LineIn.4\r\n"
    "ch.5=LineIn.5\r\nch.6=LineIn.6\r\nch.7=LineIn.7\r\nch.8=LineIn.8\r\n";

// The update log a device keeps from the factory: UTF-8, one event a line.
const char* const kFactoryUpdateLog =
    "2024-11-02 03:00:01 update check: no update files\n"
    "2024-11-02 03:00:02 firmware 2.4.1 is current\n"
    "2025-01-15 03:00:01 проверка обновлений: найден файл OSTRELFM-8_2.4.2.upd\n"
    "2025-01-15 03:00:09 обновление 2.4.2 установлено, перезагрузка\n"
    "2025-01-15 03:01:12 firmware 2.4.2 started\n";

// Little-endian writes into a preallocated payload; there is no bounds check, so the caller must
// leave room at the offset.
void PutU32(std::string& p, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + i] = char(v >> (8 * i));
}
void PutU16(std::string& p, size_t at, uint16_t v) {
    p[at] = char(v & 0xFF);
    p[at + 1] = char(v >> 8);
}
// Copies at most width bytes with no terminator; the rest of the field keeps the zero bytes the
// payload was created with.
void PutText(std::string& p, size_t at, size_t width, const std::string& text) {
    const std::string t = CutUtf8(text, width);
    std::memcpy(p.data() + at, t.data(), t.size());
}

// MHz text becomes hundredths of MHz: "92.70" gives 9270. Trailing text is ignored ("92.7 MHz"
// gives 9270), while no number, zero or below, NaN or more than 600 return def.
int ParseFreq10k(const std::string& text, int def) {
    char* end = nullptr;
    const double mhz = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !(mhz > 0) || mhz > 600) return def;
    return int(std::lround(mhz * 100));
}

// Comma-separated MHz ranges: "87.5-108.0, 66-74" gives (8750, 10800) and (6600, 7400). Parts
// without a dash, with an unparsable end, or with an end not above the start are dropped.
std::vector<std::pair<int, int>> ParseRanges(const std::string& text) {
    std::vector<std::pair<int, int>> out;
    std::stringstream ss(text);
    std::string part;
    while (std::getline(ss, part, ',')) {
        const size_t dash = part.find('-');
        if (dash == std::string::npos) continue;
        const int a = ParseFreq10k(Trim(part.substr(0, dash)), -1);
        const int b = ParseFreq10k(Trim(part.substr(dash + 1)), -1);
        if (a > 0 && b > a) out.emplace_back(a, b);
    }
    return out;
}

// Rounds to the nearest integer first, then clamps: 12.6 within 0 to 10 gives 10.
int Clamp(double v, int lo, int hi) { return int(std::clamp(std::lround(v), long(lo), long(hi))); }

// The whole string must be a decimal number within lo to hi; empty text or trailing characters
// fail and leave *out untouched.
bool ParseInt(const std::string& s, long lo, long hi, long* out) {
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Keys that SetChannelValue accepts, matched after lower-casing.
const char* const kChannelKeys[] = {"mode", "state", "input", "freq", "rssi", "snr", "pilot",
                                    "stereo", "level", "level_a", "level_b", "rds_ps",
                                    "rds_rt", "alarm", "codec", "name"};

}  // namespace

// Cuts to at most n bytes without splitting a UTF-8 character: when byte n is a continuation byte,
// the cut backs up to that character's lead byte. For a text of two-byte letters, n = 3 cuts at 2.
std::string CutUtf8(const std::string& s, size_t n) {
    if (s.size() <= n) return s;
    size_t cut = n;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return s.substr(0, cut);
}

// why may be null. Example: "~/ARC//1/./CONFIG.INI" maps to <root>/ARC/1/CONFIG.INI, while
// "~/../x", "foo" or "~\\x" are refused.
std::optional<fs::path> MapDevicePath(const fs::path& root, const std::string& name,
                                      std::string* why) {
    auto refuse = [&](const char* reason) -> std::optional<fs::path> {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (name != "~" && name.rfind("~/", 0) != 0) return refuse("path does not start with ~/");
    if (name.find('\\') != std::string::npos) return refuse("backslash in path");
    fs::path rel;
    // Skips the leading "~/"; a bare "~" leaves rel empty and maps to the root itself.
    std::stringstream ss(name.size() > 2 ? name.substr(2) : std::string());
    std::string part;
    while (std::getline(ss, part, '/')) {
        if (part.empty() || part == ".") continue;
        if (part == "..") return refuse("path leaves the device tree");
        rel /= part;
    }
    std::error_code ec;
    // weakly_canonical resolves symlinks in the parts that exist, so the component check below
    // compares real locations.
    const fs::path base = fs::weakly_canonical(root, ec);
    if (ec) return refuse("device tree missing");
    const fs::path full = fs::weakly_canonical(base / rel, ec);
    if (ec) return refuse("path cannot be resolved");
    // A symlink inside the tree must not lead out of it.
    auto b = base.begin();
    auto f = full.begin();
    // Every component of base must open full in the same order; a full path shorter than base, or
    // one that differs in any component, lies outside the tree.
    for (; b != base.end(); ++b, ++f)
        if (f == full.end() || *b != *f) return refuse("path leaves the device tree");
    return full;
}

// Only the low 32 bits of the seed reach the generator. The configuration is read once here, so
// Live works even before any payload is asked for.
DeviceState::DeviceState(fs::path root, uint64_t seed) : root_(std::move(root)), rng_(uint32_t(seed)) {
    Reload();
}

double DeviceState::Seconds() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

// Every channel is read again on each call; a missing file or key gives the defaults shown, and a
// frequency that fails to parse gives 87.00 MHz (8700).
void DeviceState::Reload() {
    for (int ch = 0; ch < kChannels; ++ch) {
        IniFile ini;
        ini.Load((root_ / "ARC" / std::to_string(ch + 1) / "CONFIG.INI").string());
        ChannelConfig c;
        c.modeWord = ini.Get("channel", "mode", "recorder");
        c.name = ini.Get("channel", "name", c.name);
        c.freq10k = ParseFreq10k(ini.Get("tuner", "freq", "87.00"), 8700);
        const std::string compr = Lower(ini.Get("encoder", "compr", "mp3"));
        // Any encoder word other than aac or ogg, case-insensitively, counts as MP3.
        c.codec = compr == "aac" ? kAac : compr == "ogg" ? kOgg : kMp3;
        c.bitrateKbps = ini.GetInt("encoder", "bitrate", 128);
        c.sampleRate = ini.GetInt("encoder", "samplerate", 48000);
        c.thresholds[0] = ini.GetInt("detector", "rssi_value", 20);
        c.thresholds[1] = ini.GetInt("detector", "snr_value", 20);
        c.thresholds[2] = ini.GetInt("detector", "pilot_value", 20);
        c.thresholds[3] = ini.GetInt("detector", "audio_value", 30);
        c.storageDays = ini.GetInt("archive", "storage_time", 90);
        c.scanRanges = ParseRanges(ini.Get("scanner", "freq", "87.5-108.0"));
        config_[ch] = std::move(c);
    }
    channelsIni_.Load((root_ / "sim" / "channels.ini").string());
}

// ch is 0-based, while the channels.ini section is 1-based: channel 0 reads [ch1].
std::optional<std::string> DeviceState::Pinned(int ch, const std::string& key) const {
    auto it = pins_[ch].find(key);
    if (it != pins_[ch].end()) return it->second;
    const std::string sec = "ch" + std::to_string(ch + 1);
    if (channelsIni_.Has(sec, key)) return channelsIni_.Get(sec, key);
    return std::nullopt;
}

std::optional<std::string> DeviceState::PinnedDevice(const std::string& key) const {
    auto it = devicePins_.find(key);
    if (it != devicePins_.end()) return it->second;
    if (channelsIni_.Has("device", key)) return channelsIni_.Get("device", key);
    return std::nullopt;
}

// ch1 is 1-based and why must not be null. Values are not checked here; Live clamps the numeric
// ones when it uses them. "auto" removes the run-time pin, so channels.ini or the simulation
// applies again.
bool DeviceState::SetChannelValue(int ch1, const std::string& key, const std::string& value,
                                  std::string* why) {
    if (ch1 < 1 || ch1 > kChannels) {
        *why = "channel must be 1-8";
        return false;
    }
    const std::string k = Lower(key);
    if (std::find(std::begin(kChannelKeys), std::end(kChannelKeys), k) == std::end(kChannelKeys)) {
        *why = "unknown key";
        return false;
    }
    if (value == "auto") pins_[ch1 - 1].erase(k);
    else pins_[ch1 - 1][k] = value;
    return true;
}

bool DeviceState::SetDeviceValue(const std::string& key, const std::string& value, std::string* why) {
    const std::string k = Lower(key);
    // The clock is not stored as a pin: it is turned into an offset at once and keeps running from
    // the value set.
    if (k == "clock") {
        long v = 0;
        if (!ParseInt(value, 0, 0xFFFFFFFFL, &v)) {
            *why = "clock wants seconds since 1970";
            return false;
        }
        SetClock(uint32_t(v));
        return true;
    }
    if (k != "temperature" && k != "load" && k != "connections") {
        *why = "unknown key";
        return false;
    }
    if (value == "auto") devicePins_.erase(k);
    else devicePins_[k] = value;
    return true;
}

// full must be in the canonical form MapDevicePath returns, since it is compared with the
// canonical root. Only the update log has built-in content.
std::optional<std::string> DeviceState::FactoryFile(const fs::path& full) const {
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(root_, ec);
    if (ec) return std::nullopt;
    if (full == base / "SYS" / "UPD" / "UPDATE.LOG") return std::string(kFactoryUpdateLog);
    return std::nullopt;
}

// Example: setting 1000 when the system time is 1500 stores -500, so ten seconds later DeviceClock
// returns 1010. Values are wrapped to 32 bits when read.
void DeviceState::SetClock(uint32_t s) { clockOffset_ = int64_t(s) - int64_t(std::time(nullptr)); }

uint32_t DeviceState::DeviceClock() const { return uint32_t(int64_t(std::time(nullptr)) + clockOffset_); }

std::string DeviceState::StreamCodec(int ch) {
    // A pinned codec is returned lower-cased but otherwise as written, so it may be a word other
    // than mp3, aac or ogg.
    if (auto c = Pinned(ch, "codec")) return Lower(*c);
    const uint8_t codec = config_[ch].codec;
    return codec == kAac ? "aac" : codec == kOgg ? "ogg" : "mp3";
}

ChannelLive DeviceState::Live(int ch) {
    const ChannelConfig& c = config_[ch];
    ChannelLive v;
    const double t = Seconds();
    // Numeric pins go through atoi, so text that is not a number reads as 0 before the clamp.
    auto pinnedInt = [&](const char* key, int lo, int hi) -> std::optional<int> {
        auto s = Pinned(ch, key);
        if (!s) return std::nullopt;
        return std::clamp(std::atoi(s->c_str()), lo, hi);
    };

    // Without an input or mode pin, v.mode keeps ChannelLive's default. The mode pin is applied
    // second and overrides the input pin.
    if (auto input = Pinned(ch, "input")) v.mode = Lower(*input) == "line" ? 2 : 1;
    if (auto m = pinnedInt("mode", 0, 255)) v.mode = uint8_t(*m);
    const std::string word = c.modeWord;
    // Any channel mode word other than the three running modes reports state 3; the running modes
    // report 1.
    const bool off = word != "recorder" && word != "scanner" && word != "scheduler";
    v.state = off ? 3 : 1;
    if (auto s = pinnedInt("state", 0, 255)) v.state = uint8_t(*s);

    // Frequency: fixed for a recorder, sweeping for a scanner.
    int freq = c.freq10k;
    // Each range gives one step per 0.1 MHz, ends included, and the sweep moves one step every 2
    // s, wrapping over all ranges. For 87.5-108.0 that is (10800 - 8750) / 10 + 1 = 206 steps; at
    // t = 10 s the step is 5, i.e. 88.00 MHz.
    if (word == "scanner" && !c.scanRanges.empty()) {
        int span = 0;
        for (auto& r : c.scanRanges) span += (r.second - r.first) / 10 + 1;
        int step = int(t / 2) % std::max(span, 1);
        for (auto& r : c.scanRanges) {
            const int n = (r.second - r.first) / 10 + 1;
            if (step < n) {
                freq = r.first + step * 10;
                break;
            }
            step -= n;
        }
    }
    // An unparsable frequency pin keeps the computed frequency.
    if (auto f = Pinned(ch, "freq")) freq = ParseFreq10k(*f, freq);
    v.freq10k = uint16_t(std::clamp(freq, 0, 65535));

    // Levels: comfortably above their thresholds, with a short dip below
    // every 40 s (staggered per channel) so that alarms come and go.
    const bool alarm = pinnedInt("alarm", 0, 1).value_or(0) == 1;
    // Example: channel 1 at t = 35 s gives fmod(42, 40) = 2, which is below 4, so it is in a dip.
    // The alarm pin forces a dip all the time.
    const bool dip = alarm || std::fmod(t + ch * 7.0, 40.0) < 4.0;
    // The jitter draws come from the shared generator in a fixed order (rssi, snr, level, level
    // B), so a given seed repeats the same sequence only if the calls repeat in the same order.
    std::uniform_real_distribution<double> jitter(-3.0, 3.0);
    const int* thr = c.thresholds;
    v.rssi = uint8_t(dip ? Clamp(thr[0] - 8, 0, 100)
                         : Clamp(thr[0] + 25 + 12 * std::sin(t / 6 + ch) + jitter(rng_), thr[0] + 1, 100));
    v.snr = uint8_t(dip ? Clamp(thr[1] - 6, 0, 100)
                        : Clamp(thr[1] + 20 + 10 * std::sin(t / 5 + ch * 1.3) + jitter(rng_), thr[1] + 1, 100));
    int pilotLevel = dip ? Clamp(thr[2] - 5, 0, 127)
                         : Clamp(thr[2] + 15 + 5 * std::sin(t / 4 + ch), thr[2] + 1, 127);
    bool stereo = !dip;
    const int level = dip ? Clamp(thr[3] - 10, 0, 100)
                          : Clamp(thr[3] + 20 + 25 * std::fabs(std::sin(t * 1.7 + ch)) + jitter(rng_),
                                  thr[3] + 1, 100);
    int levelA = level, levelB = Clamp(level + jitter(rng_), 0, 100);
    // Pins are applied after the simulation and override it, even during a dip.
    if (auto p = pinnedInt("rssi", 0, 255)) v.rssi = uint8_t(*p);
    if (auto p = pinnedInt("snr", 0, 255)) v.snr = uint8_t(*p);
    if (auto p = pinnedInt("pilot", 0, 127)) pilotLevel = *p;
    if (auto p = pinnedInt("stereo", 0, 1)) stereo = *p == 1;
    // "level" sets both sides; level_a and level_b are applied after it and override it per side.
    if (auto p = pinnedInt("level", 0, 255)) levelA = levelB = *p;
    if (auto p = pinnedInt("level_a", 0, 255)) levelA = *p;
    if (auto p = pinnedInt("level_b", 0, 255)) levelB = *p;
    // Bit 7 of the pilot byte carries the stereo flag and the low seven bits the pilot level.
    v.pilot = uint8_t((stereo ? 0x80 : 0) | (pilotLevel & 0x7F));
    v.audioA = uint8_t(levelA);
    v.audioB = uint8_t(levelB);

    // RDS only on a tuner channel; the programme service name alternates like
    // a dynamic PS, the radio text rotates.
    if (v.mode == 1) {
        char ps[16];
        std::snprintf(ps, sizeof ps, (int(t / 8) % 2) ? "CH %d" : "OSTREL", ch + 1);
        v.rdsPs = ps;
        static const char* const kTexts[] = {"OstrelFM channel %d: news at the top of the hour",
                                             "Now playing: demo track %d",
                                             "Frequency %d.%02d MHz, stay tuned"};
        const int which = int(t / 20) % 3;
        char rt[96];
        if (which == 2) std::snprintf(rt, sizeof rt, kTexts[2], v.freq10k / 100, v.freq10k % 100);
        else std::snprintf(rt, sizeof rt, kTexts[which], ch + 1);
        v.rdsRt = rt;
    }
    // RDS pins apply in every mode, also where no RDS is simulated.
    if (auto p = Pinned(ch, "rds_ps")) v.rdsPs = *p;
    if (auto p = Pinned(ch, "rds_rt")) v.rdsRt = *p;
    return v;
}

// p must hold at least timeAt + 4 bytes. Device pins go through atoi, so text that is not a number
// gives 0.
void DeviceState::FillCommon(std::string& p, int netConnections, size_t timeAt) {
    const double t = Seconds();
    int temperature = Clamp(48 + 5 * std::sin(t / 30), 0, 200);
    // This draw also advances the shared generator, once for each payload built.
    int load = Clamp(1500 + 1000 * std::sin(t / 5) + std::uniform_int_distribution<int>(-200, 200)(rng_), 0, 10000);
    if (auto s = PinnedDevice("temperature")) temperature = std::atoi(s->c_str());
    if (auto s = PinnedDevice("load")) load = std::atoi(s->c_str());
    if (auto s = PinnedDevice("connections")) netConnections = std::atoi(s->c_str());
    PutU32(p, 0, uint32_t(netConnections));
    PutU32(p, 4, uint32_t(temperature));
    PutU32(p, 8, uint32_t(load));
    PutU32(p, timeAt, DeviceClock());
}

// Offsets hold arrays of eight per-channel bytes, with side B's level stored before side A's. From
// 0x50 each channel has 12 bytes (8 of PS text and a 4-byte depth), and from 0xB0 a 68-byte slot
// holds up to 64 bytes of radio text.
std::string DeviceState::StatusPayload(int netConnections) {
    Reload();
    std::string p(kStatusPayload, '\0');
    FillCommon(p, netConnections, 0x0C);
    const auto depths = ArchiveDepths();
    for (int ch = 0; ch < kChannels; ++ch) {
        const ChannelLive v = Live(ch);
        p[0x10 + ch] = char(v.state);
        PutU16(p, 0x18 + 2 * ch, v.freq10k);
        p[0x28 + ch] = char(v.rssi);
        p[0x30 + ch] = char(v.snr);
        p[0x38 + ch] = char(v.pilot);
        p[0x40 + ch] = char(v.audioB);
        p[0x48 + ch] = char(v.audioA);
        PutText(p, 0x50 + 12 * ch, 8, v.rdsPs);
        PutU32(p, 0x50 + 12 * ch + 8, uint32_t(depths[ch]));
        PutText(p, 0x50 + 96 + 68 * ch, 64, v.rdsRt);
    }
    return p;
}

std::string DeviceState::ConfigPayload(int netConnections) {
    Reload();
    std::string p(kConfigPayload, '\0');
    // Calls Live again for each channel, so the readings and the generator move on between
    // payloads.
    FillCommon(p, netConnections, 0x21C);
    const auto depths = ArchiveDepths();
    for (int ch = 0; ch < kChannels; ++ch) {
        const ChannelConfig& c = config_[ch];
        const ChannelLive v = Live(ch);
        p[0x0C + ch] = char(v.mode);
        p[0x14 + ch] = char(v.state);
        std::string name = c.name;
        if (auto n = Pinned(ch, "name")) name = *n;
        // At most 63 bytes go into a 64-byte slot, so each name keeps at least one zero byte after
        // it.
        PutText(p, 0x1C + 64 * ch, 63, name);
        PutU16(p, 0x220 + 2 * ch, v.freq10k);

        uint8_t codec = c.codec;
        const std::string sc = StreamCodec(ch);
        // The codec pin, through StreamCodec, decides the codec byte; the configured codec counts
        // only when nothing is pinned.
        codec = sc == "aac" ? kAac : sc == "ogg" ? kOgg : kMp3;
        p[0x230 + ch] = char(codec);
        int rate = std::clamp(c.bitrateKbps, 0, 255);
        // For MP3 this takes the highest table entry not above the bitrate: 128 gives index 11,
        // 100 gives 9 (96 kbps), and anything below 8 gives 0. Other codecs store kbps clamped to
        // 0-255.
        if (codec == kMp3) {
            int idx = 0;
            for (int i = 0; i < 12; ++i)
                if (kMp3Rates[i] <= c.bitrateKbps) idx = i;
            rate = idx;
        }
        p[0x238 + ch] = char(rate);
        int srIdx = 7;
        for (int i = 0; i < 8; ++i)
            if (kSampleRates[i] == c.sampleRate) srIdx = i;
        p[0x240 + ch] = char(srIdx);
        // Four rows of eight bytes, one row per threshold kind (rssi, snr, pilot, audio) and one
        // byte per channel.
        for (int k = 0; k < 4; ++k) p[0x248 + 8 * k + ch] = char(std::clamp(c.thresholds[k], 0, 255));
        p[0x288 + ch] = char(v.rssi);
        p[0x290 + ch] = char(v.snr);
        p[0x298 + ch] = char(v.pilot);
        p[0x2A0 + ch] = char(v.audioB);
        p[0x2A8 + ch] = char(v.audioA);
        PutText(p, 0x2B0 + 12 * ch, 8, v.rdsPs);
        PutU32(p, 0x2B0 + 12 * ch + 8, uint32_t(depths[ch]));
        PutText(p, 0x310 + 68 * ch, 64, v.rdsRt);
    }
    return p;
}

int64_t DeviceState::RecordingsKiB() {
    const auto now = Clock::now();
    // The total is cached for 10 s; a default time point marks that nothing has been counted yet.
    if (recKiBAt_ != Clock::time_point{} && now - recKiBAt_ < std::chrono::seconds(10)) return recKiB_;
    recKiBAt_ = now;
    uint64_t bytes = 0;
    std::error_code ec;
    // An error while walking the tree ends the walk, and the sum so far is kept. KiB are
    // truncated: 2047 bytes count as 1.
    for (fs::recursive_directory_iterator it(root_ / "REC", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (it->is_regular_file(e2)) bytes += it->file_size(e2);
    }
    recKiB_ = int64_t(bytes / 1024);
    return recKiB_;
}

std::string DeviceState::DiskUsageText() {
    const int64_t total = 976762584;  // a 1 TB disk
    // Usage grows by the recordings plus 4 KiB for each 10 s since start, and is capped at the
    // disk size.
    const int64_t used = std::min<int64_t>(total, 312345678 + RecordingsKiB() + int64_t(Seconds() / 10) * 4);
    const int64_t avail = total - used;
    // The percentage is rounded up: 312345678 of 976762584 is 31.98 %, shown as 32 %.
    const int pct = int((used * 100 + total - 1) / total);
    char line[256];
    std::snprintf(line, sizeof line,
                  "Filesystem     1K-blocks      Used Available Use%% Mounted on\n"
                  "/dev/sda1      %lld %lld %lld %d%% /mnt/archive\n",
                  static_cast<long long>(total), static_cast<long long>(used),
                  static_cast<long long>(avail), pct);
    return line;
}

std::string DeviceState::AliasText() const {
    std::ifstream f(root_ / "SYS" / "ALIAS.INI", std::ios::binary);
    if (!f) return kFactoryAliases;
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A depth set by SetArchiveDepth is kept in its own map and so survives Reload; channels without
// one report storage_time.
std::array<int32_t, kChannels> DeviceState::ArchiveDepths() const {
    std::array<int32_t, kChannels> d{};
    for (int ch = 0; ch < kChannels; ++ch) {
        auto it = depthOverride_.find(ch);
        d[ch] = it != depthOverride_.end() ? it->second : config_[ch].storageDays;
    }
    return d;
}

// Unlike SetChannelValue, index is 0-based here; why must not be null when a check fails.
bool DeviceState::SetArchiveDepth(int index, int days, std::string* why) {
    if (index < 0 || index >= kChannels) {
        *why = "channel index outside 0-7";
        return false;
    }
    if (days < 0 || days > 36500) {
        *why = "depth outside 0-36500 days";
        return false;
    }
    depthOverride_[index] = days;
    return true;
}

}  // namespace ostrelsim
