// Caption templates: the "$" keyword language of the channel names.
//
// Texts are UTF-8 bytes (this platform's 8-bit code page). Every bound is a
// byte bound, and every cut backs off to a character boundary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::profile {
class IniView;
}

namespace ostrel {

class DeviceStateImage;

inline constexpr int kTemplateResultMax = 511;  // result bytes, without the NUL
inline constexpr int kTemplateResultStop = 500;  // the scan stops once the result reaches this
inline constexpr int kTemplateMax = 511;         // longer templates are cut first
inline constexpr int kAliasKeyMax = 100;
inline constexpr int kAliasValueMax = 255;
inline constexpr int kHostNameMax = 255;

struct TemplateSources {
    const DeviceStateImage* State = nullptr;    // required
    const profile::IniView* Aliases = nullptr;  // the device's alias file; may be absent
    std::string_view HostName;                  // the PC's host name
};

// Expands the template of channel 0..7 into result. Returns -1 with an empty
// result when the channel is not in use (or out of range), else 0.
int ExpandTemplate(const TemplateSources& sources, int channel, std::string_view tmpl, std::string& result);
// Same, with this PC's host name.
int ExpandTemplate(const DeviceStateImage& state, const profile::IniView* aliases, int channel,
                   std::string_view tmpl, std::string& result);

// Resolves every unescaped "$modtype{{A}{B}}" in text: A for mode 1, B else.
// Never makes the text longer. Returns the number of constructs resolved.
int ExpandModType(int mode, std::string& text);

// Expands "$alias{...}"; afterOpen is the text after "$alias{". Appends the
// value (at most 255 bytes) to out and returns the template bytes consumed
// from the "$": 7 when the closing brace is missing (nothing appended).
int ExpandAlias(const TemplateSources& sources, int channel, std::string_view afterOpen, std::string& out);

// "%d.%02d" of a frequency in 10 kHz units: 10270 gives "102.70".
std::string FrequencyText(uint16_t frequency);

// The PC's host name, at most 255 bytes.
std::string LocalHostName();

// The longest prefix of text of at most maxBytes bytes that does not end
// inside a UTF-8 character.
std::string_view Utf8Prefix(std::string_view text, size_t maxBytes);

}  // namespace ostrel
