/*
 * Expands a channel's caption template into display text. ExpandTemplate cuts the template at its
 * first NUL and to kTemplateMax bytes, then resolves every $modtype construct in the whole text
 * before anything else. An Expander then scans the text once from left to right, copying plain
 * characters and appending keyword values under the byte bounds. Each Expander reads the device
 * clock and the channel frequency once, when it is built, so every keyword in one scan sees the
 * same values. A $alias key is scanned by a second Expander with aliases off and then looked up in
 * the alias file.
 */
#include "app/state/caption_template.h"

#include "app/state/device_state.h"
#include "platform/profile.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>

namespace ostrel {

namespace {

constexpr std::string_view kModTypeOpen = "$modtype{{";
constexpr std::string_view kAliasOpen = "$alias{";

// Indexed by the low two bits of the codec byte, so any byte value picks one of these four
// entries. The last entry prints nothing.
constexpr std::array<const char*, 4> kCodecNames = {"mp3", "ogg", "aac", ""};
// Used for $bitrate only when the codec's low two bits are 0. An index of 12 or more prints
// nothing.
constexpr std::array<int, 12> kMpegBitrates = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128};
// Indexed by the sample rate byte. An index of 8 or more prints nothing, but the keyword is still
// consumed.
constexpr std::array<int, 8> kSampleRates = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000};

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Bytes of the character that starts at i: a valid lead byte takes its
// continuation bytes along, anything else stands alone.
size_t CharLength(std::string_view t, size_t i) {
    unsigned char lead = static_cast<unsigned char>(t[i]);
    // F0..F7 wants 4 bytes, E0..FF wants 3, C0..DF wants 2, and any other byte, continuation bytes
    // included, wants 1; the next line sends F8..FF back to 1. Only continuations that are
    // actually present are counted, so C3 41 gives 1 and C3 A9 gives 2.
    size_t want = lead >= 0xF0 && lead <= 0xF7 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (lead >= 0xF8) want = 1;
    size_t n = 1;
    while (n < want && i + n < t.size() && IsContinuation(static_cast<unsigned char>(t[i + n]))) ++n;
    return n;
}

// Appends as much of text as fits below limit, on a character boundary.
void AppendBounded(std::string& out, std::string_view text, size_t limit) {
    // Once out has reached limit, each further piece is dropped whole, while the scan still
    // consumes its template bytes.
    if (out.size() >= limit) return;
    out.append(Utf8Prefix(text, limit - out.size()));
}

std::string_view UpToNul(std::string_view text) {
    size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

std::string Printf(const char* format, int value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

struct ClockFields {
    int day = 1, month = 1, year = 1970, hour = 0, minute = 0, second = 0;
};

ClockFields BreakDownUtc(uint32_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    ClockFields f;
    // When gmtime_r fails the defaults stay, so the date and time keywords print 01, 01, 1970 and
    // zeros.
    if (gmtime_r(&t, &tm)) {
        f.day = tm.tm_mday;
        f.month = tm.tm_mon + 1;
        f.year = tm.tm_year + 1900;
        f.hour = tm.tm_hour;
        f.minute = tm.tm_min;
        f.second = tm.tm_sec;
    }
    return f;
}

std::string LookupAlias(const profile::IniView* aliases, const char* section, const std::string& key) {
    // Without an alias file every lookup is empty, and ExpandAlias then prints the key itself.
    if (!aliases) return {};
    // Read generously; the value is cut to its byte bound afterwards.
    QString value = aliases->GetString(QString::fromLatin1(section), QString::fromUtf8(key.data(), key.size()),
                                       QString(), 4096);
    return value.toUtf8().toStdString();
}

class Expander {
public:
    Expander(const TemplateSources& s, int c) : s_(s), c_(c) {
        // Read once here, so every $D, $h or $freq in one scan shows the same instant and
        // frequency. This needs a non-null State.
        clock_ = BreakDownUtc(s.State->Time());
        freq_ = FrequencyText(s.State->Frequency(c));
    }

    // Scans t and appends to out. Alias keys are scanned with aliases off, so
    // a lookup never recurses.
    void Scan(std::string_view t, std::string& out, size_t limit, size_t stop, bool aliases) const {
        size_t i = 0;
        while (i < t.size()) {
            // A backslash before "$" keeps that "$" literal. The backslash itself is copied too,
            // as an ordinary character.
            bool escaped = i > 0 && t[i - 1] == '\\';
            if (t[i] != '$' || escaped) {
                size_t n = CharLength(t, i);
                AppendBounded(out, t.substr(i, n), limit);
                i += n;
            } else {
                i += Keyword(t.substr(i), out, limit, aliases);
            }
            // A piece that crosses stop is still kept up to limit. With 500 and 511, a result that
            // reaches the stop therefore ends between 500 and 511 bytes.
            if (out.size() >= stop) break;
        }
    }

    std::string_view Freq() const { return freq_; }

private:
    // kw starts with "$". Appends the keyword's value; returns the bytes used.
    size_t Keyword(std::string_view kw, std::string& out, size_t limit, bool aliases) const {
        const DeviceStateImage& st = *s_.State;
        std::string_view rest = kw.substr(1);
        auto starts = [&](std::string_view word) { return rest.substr(0, word.size()) == word; };
        auto put = [&](std::string_view value) { AppendBounded(out, value, limit); };

        if (rest.empty()) {
            put("$");
            return 1;
        }
        // Single-letter keywords are tried first by their letter. "$h" and "$s" check their longer
        // words before falling back, so "$hour" prints the hour followed by "our".
        switch (rest[0]) {
        case 'D': put(Printf("%02d", clock_.day)); return 2;
        case 'M': put(Printf("%02d", clock_.month)); return 2;
        case 'Y': put(Printf("%04d", clock_.year)); return 2;
        case 'm': put(Printf("%02d", clock_.minute)); return 2;
        case 'h':
            if (starts("hostname")) {
                put(Utf8Prefix(s_.HostName, kHostNameMax));
                return 9;
            }
            put(Printf("%02d", clock_.hour));
            return 2;
        case 's':
            if (starts("samplerate")) {
                int index = st.SampleRate(c_);
                if (index < static_cast<int>(kSampleRates.size())) put(Printf("%d", kSampleRates[index]));
                return 11;
            }
            put(Printf("%02d", clock_.second));
            return 2;
        default: break;
        }
        if (starts("freq")) {
            put(freq_);
            return 5;
        }
        if (starts("name")) {
            // The name template goes in as raw bytes, and keywords inside it are not expanded
            // again.
            put(st.NameTemplate(c_));
            return 5;
        }
        // With aliases off, as inside an alias key, "$alias{" reaches the end of this chain and
        // comes out as a literal "$" followed by plain text.
        if (aliases && starts("alias{")) {
            std::string value;
            // kw still starts with "$", so skipping kAliasOpen's 7 bytes lands just past the "{".
            // The returned count is measured from the "$".
            size_t used = static_cast<size_t>(ExpandAlias(s_, c_, kw.substr(kAliasOpen.size()), value));
            put(value);
            return used;
        }
        if (starts("compr")) {
            put(kCodecNames[st.Codec(c_) & 3]);
            return 6;
        }
        if (starts("chan")) {
            put(Printf("%d", c_ + 1));
            return 5;
        }
        if (starts("bitrate")) {
            int index = st.Bitrate(c_);
            // A codec whose low bits are not 0 prints the raw byte. Codec 0 maps the byte through
            // kMpegBitrates, so index 7 prints "64".
            if ((st.Codec(c_) & 3) != 0)
                put(Printf("%d", index));
            else if (index < static_cast<int>(kMpegBitrates.size()))
                put(Printf("%d", kMpegBitrates[index]));
            return 8;
        }
        if (starts("rds_ps")) {
            put(st.RdsPs(c_));
            return 7;
        }
        if (starts("rds_rt")) {
            put(st.RdsRt(c_));
            return 7;
        }
        // For an unknown keyword only the "$" is taken and the rest of the word is copied as plain
        // text, so "$xyz" comes out unchanged.
        put("$");
        return 1;
    }

    const TemplateSources& s_;
    int c_;
    ClockFields clock_;
    std::string freq_;
};

}  // namespace

std::string_view Utf8Prefix(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t n = maxBytes;
    // Moves n back onto the lead byte when the cut falls inside a character. For 61 C3 A9 with
    // maxBytes 2, text[2] is a continuation byte, n becomes 1, and "a" is returned.
    for (int back = 0; back < 3 && n > 0 && IsContinuation(static_cast<unsigned char>(text[n])); ++back) --n;
    // More than three continuation bytes in a row is no character at all.
    if (n > 0 && IsContinuation(static_cast<unsigned char>(text[n]))) n = maxBytes;
    return text.substr(0, n);
}

std::string FrequencyText(uint16_t frequency) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d.%02d", frequency / 100, frequency % 100);
    return buf;
}

std::string LocalHostName() {
    char buf[kHostNameMax + 2] = {};
    // gethostname gets one byte less than the buffer, and that last byte is forced to zero, so the
    // name is terminated even when it was cut.
    if (gethostname(buf, sizeof buf - 1) != 0) return {};
    buf[sizeof buf - 1] = '\0';
    return std::string(Utf8Prefix(buf, kHostNameMax));
}

int ExpandModType(int mode, std::string& text) {
    int resolved = 0;
    size_t from = 0;
    for (;;) {
        size_t at = text.find(kModTypeOpen, from);
        if (at == std::string::npos) break;
        if (at > 0 && text[at - 1] == '\\') {
            from = at + kModTypeOpen.size();
            continue;
        }
        size_t a = at + kModTypeOpen.size();
        size_t sep = text.find("}{", a);
        // A construct without "}{" or "}}" ends all resolving, and it stays as written together
        // with everything after it.
        if (sep == std::string::npos) break;
        size_t b = sep + 2;
        size_t end = text.find("}}", b);
        if (end == std::string::npos) break;
        // With mode 1, "$modtype{{X}{Y}}" becomes "X"; any other mode gives "Y". The separator
        // used is the first "}{" after the opener.
        std::string chosen = mode == kChannelModeTuner ? text.substr(a, sep - a) : text.substr(b, end - b);
        text.replace(at, end + 2 - at, chosen);
        ++resolved;
        from = 0;  // a construct inside the chosen branch is resolved next turn
    }
    return resolved;
}

int ExpandAlias(const TemplateSources& sources, int channel, std::string_view afterOpen, std::string& out) {
    const int opened = static_cast<int>(kAliasOpen.size());
    size_t close = std::string_view::npos;
    int depth = 1;
    // Braces are counted, so "$alias{a{b}c}" takes "a{b}c" as its key.
    for (size_t i = 0; i < afterOpen.size(); ++i) {
        if (afterOpen[i] == '{') ++depth;
        if (afterOpen[i] == '}' && --depth == 0) {
            close = i;
            break;
        }
    }
    if (close == std::string_view::npos) return opened;

    Expander expander(sources, channel);
    std::string_view rawKey = Utf8Prefix(afterOpen.substr(0, close), kAliasKeyMax);
    std::string key;
    const char* section = "common";
    // Only the exact key "$freq" uses the "freq" section, looked up by the frequency text such as
    // "102.70". Every other key is expanded and looked up in "common".
    if (rawKey == "$freq") {
        key = expander.Freq();
        section = "freq";
    } else {
        // Keywords inside a key are expanded, so "ch.$chan" finds "ch.1".
        expander.Scan(rawKey, key, kAliasKeyMax, kAliasKeyMax, false);
    }
    std::string value = LookupAlias(sources.Aliases, section, key);
    // A missing or empty alias prints the expanded key itself.
    if (value.empty()) value = key;
    out.append(Utf8Prefix(value, kAliasValueMax));
    // For "$alias{ab}" close is 2, so the result is 7 + 2 + 1 = 10, the length of the whole
    // construct.
    return opened + static_cast<int>(close) + 1;
}

int ExpandTemplate(const TemplateSources& sources, int channel, std::string_view tmpl, std::string& result) {
    // Cleared first, so each -1 return leaves result empty.
    result.clear();
    if (!sources.State || channel < 0 || channel >= kChannelCount) return -1;
    int mode = sources.State->Mode(channel);
    if (mode == kChannelModeUnused) return -1;

    std::string text(Utf8Prefix(UpToNul(tmpl), kTemplateMax));
    // The count is not used. Keyword values appended later are never rescanned, so they cannot
    // form a new $modtype.
    ExpandModType(mode, text);

    Expander expander(sources, channel);
    expander.Scan(text, result, kTemplateResultMax, kTemplateResultStop, true);
    return 0;
}

int ExpandTemplate(const DeviceStateImage& state, const profile::IniView* aliases, int channel,
                   std::string_view tmpl, std::string& result) {
    std::string host = LocalHostName();
    // sources holds only a view of host, which lives until this call returns.
    TemplateSources sources{&state, aliases, host};
    return ExpandTemplate(sources, channel, tmpl, result);
}

}  // namespace ostrel
