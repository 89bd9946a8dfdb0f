/*
 * Loads an audio file whole and cuts it into units (MPEG frames, ADTS frames, Ogg pages or fixed
 * raw chunks), each with its byte range and play time in seconds. FromBytes picks a cutter by
 * kind, falls back to raw chunks when that cutter finds nothing, then sums the unit times into the
 * total. The free header parsers serve the cutters. UnitBytes hands out one unit at a time and,
 * for Ogg, rewrites each page of later loops so that the stream can repeat.
 */
#include "audio_source.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ostrelsim {
namespace {

// Raw units are 4096 bytes; at the raw byte rate a full chunk plays 4096 / 16000 = 0.256 s.
constexpr size_t kRawChunk = 4096;
constexpr double kRawBytesPerSecond = 16000;  // 128 kbit/s when the file cannot be cut

// Gives the lower-cased text after the last dot, so "A/Song.MP3" yields "mp3".
std::string Extension(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a directory name ("dir.v/file"), so such a path has
    // no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = path.substr(dot + 1);
    for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

// Little-endian: bytes 01 02 00 00 give 0x0201.
uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// Reads only h[0] to h[2], so the caller must have at least three bytes there. Any output pointer
// may be null. Example: MPEG 1 layer III at 128 kbps and 44100 Hz without padding gives 144000 *
// 128 / 44100 = 417 bytes (integer division) and 1152 samples, about 0.026 s.
int ParseMpegHeader(const unsigned char* h, int* samples, int* sampleRate, int* bitrateKbps) {
    static const int kBitrates[2][3][16] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
    static const int kRates[3] = {44100, 48000, 32000};
    // The first eleven bits must all be set (frame sync); anything else is no header.
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
    const int version = (h[1] >> 3) & 3;  // 3 = MPEG 1, 2 = MPEG 2, 0 = MPEG 2.5
    const int layer = (h[1] >> 1) & 3;    // 1 = III, 2 = II, 3 = I
    const int brIndex = h[2] >> 4;
    const int srIndex = (h[2] >> 2) & 3;
    const int padding = (h[2] >> 1) & 1;
    // These rejections keep the lookup in range: the zero and fifteen entries of each bitrate row
    // are never used, and srIndex stays below 3.
    if (version == 1 || layer == 0 || brIndex == 0 || brIndex == 15 || srIndex == 3) return 0;
    // Only version 3 uses the first bitrate table; versions 2 and 0 share the second.
    const int lsf = version == 3 ? 0 : 1;
    const int li = 3 - layer;  // 0 = I, 1 = II, 2 = III
    const int kbps = kBitrates[lsf][li][brIndex];
    int rate = kRates[srIndex];
    // Version 2 halves the base sample rate, version 0 quarters it, e.g. 44100 becomes 22050 or
    // 11025.
    if (version == 2) rate /= 2;
    if (version == 0) rate /= 4;
    int spf, len;
    if (li == 0) {
        spf = 384;
        len = (12000 * kbps / rate + padding) * 4;
    } else if (li == 1) {
        spf = 1152;
        len = 144000 * kbps / rate + padding;
    } else {
        spf = lsf ? 576 : 1152;
        len = (lsf ? 72000 : 144000) * kbps / rate + padding;
    }
    if (samples) *samples = spf;
    if (sampleRate) *sampleRate = rate;
    if (bitrateKbps) *bitrateKbps = kbps;
    return len;
}

// The frame length this returns includes the header; samples is 1024 times the number of raw data
// blocks, so 1024 to 4096.
int ParseAdtsHeader(const unsigned char* h, size_t avail, int* samples, int* sampleRate) {
    static const int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                   22050, 16000, 12000, 11025, 8000,  7350};
    // The 0xF6 mask checks the remaining sync bits and the two layer bits (must be zero) and
    // ignores the version bit and the protection-absent bit.
    if (avail < 7 || h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) return 0;
    const int srIndex = (h[2] >> 2) & 0xF;
    if (srIndex > 12) return 0;
    // A 13-bit length split over three bytes: h[3]&3 = 0, h[4] = 0x2E, h[5] = 0x20 gives 368 + 1 =
    // 369 bytes.
    const int len = ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5);
    // With protection present (bit clear) two CRC bytes follow, so the header is 9 bytes; a length
    // shorter than its own header is refused.
    const int headerLen = (h[1] & 1) ? 7 : 9;
    if (len < headerLen) return 0;
    if (samples) *samples = 1024 * ((h[6] & 3) + 1);
    if (sampleRate) *sampleRate = kRates[srIndex];
    return len;
}

// The table is built once on the first call. The CRC runs most significant bit first, starts at
// zero and has no final inversion, so the page's CRC field must be zeroed before the page is
// passed in.
uint32_t OggCrc(const unsigned char* data, size_t n) {
    static const auto table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

// An empty file passes the open check here and is turned into null by FromBytes.
std::shared_ptr<const AudioSource> AudioSource::Load(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return nullptr;
    std::ostringstream ss;
    ss << f.rdbuf();
    const std::string ext = Extension(path);
    // Any extension other than mp3, aac or ogg, or none at all, is cut as raw chunks.
    const Kind kind = ext == "mp3" ? Kind::Mp3 : ext == "aac" ? Kind::Aac : ext == "ogg" ? Kind::Ogg : Kind::Raw;
    return FromBytes(ss.str(), kind);
}

// Null only for empty bytes. kind_ keeps the requested kind even when the raw fallback cuts the
// bytes, so ContentType and UnitBytes still follow the requested kind.
std::shared_ptr<const AudioSource> AudioSource::FromBytes(std::string bytes, Kind kind) {
    if (bytes.empty()) return nullptr;
    auto s = std::make_shared<AudioSource>();
    s->bytes_ = std::move(bytes);
    s->kind_ = kind;
    switch (kind) {
        case Kind::Mp3: s->CutMp3(); break;
        case Kind::Aac: s->CutAdts(); break;
        case Kind::Ogg: s->CutOgg(); break;
        case Kind::Raw: break;
    }
    if (s->units_.empty()) s->CutRaw();  // not cuttable: paced by a plain byte rate
    // The total is exactly the sum of the unit times, whichever cutter made them.
    for (const Unit& u : s->units_) s->total_ += u.seconds;
    return s;
}

// Raw sources are served as audio/mpeg, the same as MP3.
const char* AudioSource::ContentType() const {
    switch (kind_) {
        case Kind::Aac: return "audio/aac";
        case Kind::Ogg: return "audio/ogg";
        default: return "audio/mpeg";
    }
}

// The last chunk holds the remainder: 10000 bytes give 4096, 4096 and 1808 bytes, the last one
// lasting 0.113 s.
void AudioSource::CutRaw() {
    units_.clear();
    for (size_t at = 0; at < bytes_.size(); at += kRawChunk) {
        const size_t n = std::min(kRawChunk, bytes_.size() - at);
        units_.push_back({at, n, double(n) / kRawBytesPerSecond});
    }
}

void AudioSource::CutMp3() {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes_.data());
    const size_t n = bytes_.size();
    size_t at = 0;
    // ID3v2 tag in front.
    if (n >= 10 && std::memcmp(b, "ID3", 3) == 0) {
        // The tag size keeps seven bits per byte: size bytes 00 00 02 01 give 2 << 7 | 1 = 257, so
        // frames start at 267. A size past the end of the data leaves no frames, and the raw
        // fallback then applies.
        const size_t tag = size_t(b[6] & 0x7F) << 21 | size_t(b[7] & 0x7F) << 14 |
                           size_t(b[8] & 0x7F) << 7 | size_t(b[9] & 0x7F);
        // Flag bit 0x10 announces a 10-byte footer after the tag.
        at = 10 + tag + ((b[5] & 0x10) ? 10 : 0);
    }
    while (at + 4 <= n) {
        int spf = 0, rate = 0;
        const int len = ParseMpegHeader(b + at, &spf, &rate, nullptr);
        // A frame counts when it is complete and followed by another header
        // (or by the end of the file): that skips false syncs in tags.
        if (len > 4 && at + len <= n) {
            // Fewer than four bytes after this frame cannot hold another header, so the frame is
            // taken as the last one without checking what follows.
            const bool lastOne = at + len + 4 > n;
            if (lastOne || ParseMpegHeader(b + at + len, nullptr, nullptr, nullptr) > 0) {
                units_.push_back({at, size_t(len), double(spf) / rate});
                at += len;
                continue;
            }
        }
        // No usable frame here: move on one byte and look for the next sync.
        ++at;
    }
    // The Xing/Info frame that encoders put first decodes as silence: leave it
    // out so that the loop is seamless.
    if (units_.size() > 1) {
        // A source of one frame keeps it, so the file never ends up with no units. The markers are
        // searched anywhere in the whole first frame.
        const std::string_view first(bytes_.data() + units_[0].offset, units_[0].size);
        if (first.find("Xing") != std::string_view::npos || first.find("Info") != std::string_view::npos ||
            first.find("VBRI") != std::string_view::npos)
            units_.erase(units_.begin());
    }
}

void AudioSource::CutAdts() {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes_.data());
    const size_t n = bytes_.size();
    size_t at = 0;
    // Same acceptance rule as for MPEG, with seven bytes as the smallest header.
    while (at + 7 <= n) {
        int spf = 0, rate = 0;
        // The remaining byte count goes in so that a tail shorter than a header is refused by the
        // parser rather than read past.
        const int len = ParseAdtsHeader(b + at, n - at, &spf, &rate);
        if (len > 0 && at + len <= n) {
            const bool lastOne = at + len + 7 > n;
            if (lastOne || ParseAdtsHeader(b + at + len, n - at - len, nullptr, nullptr) > 0) {
                units_.push_back({at, size_t(len), double(spf) / rate});
                at += len;
                continue;
            }
        }
        ++at;
    }
}

void AudioSource::CutOgg() {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes_.data());
    const size_t n = bytes_.size();
    size_t at = 0;
    uint32_t serial = 0;
    bool haveSerial = false;
    double rate = 0;
    int64_t lastGranule = 0;
    while (at + 27 <= n) {
        // A page must start with "OggS" followed by a zero version byte; otherwise the scan
        // resyncs one byte on.
        if (std::memcmp(b + at, "OggS", 4) != 0 || b[at + 4] != 0) {
            ++at;
            continue;
        }
        const size_t segs = b[at + 26];
        // A page cut off by the end of the data ends the scan; the pages before it are kept.
        if (at + 27 + segs > n) break;
        size_t body = 0;
        for (size_t i = 0; i < segs; ++i) body += b[at + 27 + i];
        // The body is the sum of the lacing values: 3 segments of 255, 255 and 10 give 520 body
        // bytes and a page of 27 + 3 + 520 = 550 bytes.
        const size_t size = 27 + segs + body;
        if (at + size > n) break;
        // The stream serial sits at page offset 14; the first complete page seen fixes which
        // stream is kept.
        const uint32_t pageSerial = Le32(b + at + 14);
        if (!haveSerial) {
            serial = pageSerial;
            haveSerial = true;
        }
        if (pageSerial != serial) {  // only the first logical stream is served
            at += size;
            continue;
        }
        const unsigned char* payload = b + at + 27 + segs;
        // The rate is taken once, from the first page of the kept stream whose payload is a Vorbis
        // identification header, out of the little-endian field at payload offset 12.
        if (rate == 0 && body >= 16 && payload[0] == 1 && std::memcmp(payload + 1, "vorbis", 6) == 0)
            rate = Le32(payload + 12);
        int64_t granule = 0;
        std::memcpy(&granule, b + at + 6, 8);  // little-endian host
        double seconds = 0;
        // Pages before the rate is known, pages with a granule of zero or below, and pages whose
        // granule goes backwards all count 0 s and leave lastGranule as it was. Example: granules
        // 44100 then 88200 at 44100 Hz give 1 s and 1 s.
        if (granule > 0 && rate > 0 && granule >= lastGranule) {
            seconds = double(granule - lastGranule) / rate;
            lastGranule = granule;
        }
        units_.push_back({at, size, seconds});
        at += size;
    }
    // Without a usable granule clock, pace by an even byte rate over the pages.
    double total = 0;
    for (const Unit& u : units_) total += u.seconds;
    // This also covers streams that are not Vorbis, since for them the rate stays zero and every
    // page counts 0 s.
    if (!units_.empty() && total <= 0)
        for (Unit& u : units_) u.seconds = double(u.size) / kRawBytesPerSecond;
}

// i must be below Units().size(); the index is not checked. Loop 0, and every kind other than Ogg,
// returns the stored bytes unchanged.
std::string AudioSource::UnitBytes(size_t i, int loop) const {
    const Unit& u = units_[i];
    std::string s = bytes_.substr(u.offset, u.size);
    if (kind_ == Kind::Ogg && loop > 0 && s.size() >= 27) {
        auto* p = reinterpret_cast<unsigned char*>(s.data());
        // Serial 0x1000 in loop 2 becomes 0x1002, wrapping at 2^32; it is written back
        // little-endian at offset 14.
        const uint32_t serial = Le32(p + 14) + uint32_t(loop);
        for (int k = 0; k < 4; ++k) p[14 + k] = uint8_t(serial >> (8 * k));
        // The CRC field must be zero while the CRC is computed over the whole page, and then it
        // receives the result.
        std::memset(p + 22, 0, 4);
        const uint32_t crc = OggCrc(p, s.size());
        for (int k = 0; k < 4; ++k) p[22 + k] = uint8_t(crc >> (8 * k));
    }
    return s;
}

}  // namespace ostrelsim
