// A stream source file cut into units (MP3 frames, ADTS frames or Ogg pages)
// with their play time, so that a stream can be paced at real time and looped
// at unit boundaries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ostrelsim {

class AudioSource {
public:
    enum class Kind { Mp3, Aac, Ogg, Raw };
    struct Unit {
        size_t offset = 0;
        size_t size = 0;
        double seconds = 0;  // play time of the unit
    };

    // Reads and cuts a file; the kind comes from its extension. Returns null
    // when the file cannot be read or is empty.
    static std::shared_ptr<const AudioSource> Load(const std::string& path);
    // Cuts bytes already in memory (tests, fallbacks).
    static std::shared_ptr<const AudioSource> FromBytes(std::string bytes, Kind kind);

    Kind kind() const { return kind_; }
    const std::vector<Unit>& Units() const { return units_; }
    const std::string& Bytes() const { return bytes_; }
    double TotalSeconds() const { return total_; }
    // Content type of the kind.
    const char* ContentType() const;

    // Bytes of unit i as sent in loop number `loop` (Ogg pages of later loops
    // get a new serial number so that each loop is a new chained stream).
    std::string UnitBytes(size_t i, int loop) const;

private:
    void CutMp3();
    void CutAdts();
    void CutOgg();
    void CutRaw();

    Kind kind_ = Kind::Raw;
    std::string bytes_;
    std::vector<Unit> units_;
    double total_ = 0;
};

// Parses an MPEG audio frame header; returns the frame length in bytes (0 when
// invalid) and the samples per frame and sample rate.
int ParseMpegHeader(const unsigned char* h, int* samples, int* sampleRate, int* bitrateKbps);
// Same for an ADTS header (at least 7 bytes); frame length or 0.
int ParseAdtsHeader(const unsigned char* h, size_t avail, int* samples, int* sampleRate);
// CRC of an Ogg page (with its CRC field zeroed).
uint32_t OggCrc(const unsigned char* data, size_t n);

}  // namespace ostrelsim
