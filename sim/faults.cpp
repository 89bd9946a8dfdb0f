/*
 * Turns one `fault` name and its value text into a change of the matching field of Faults. Values
 * follow one of two grammars, switches (on/off words) and counts (decimal numbers or "off"), and a
 * few names add their own range rules on top. A field is left as it was when its value fails to
 * parse, and why receives "unknown fault" or "bad value".
 */
#include "faults.h"

#include <cstdlib>

namespace ostrelsim {
namespace {

// An empty value counts as on, so a bare "--fault stall" switches the fault on; matching is
// case-sensitive, so "On" or "TRUE" is refused.
bool ParseSwitch(const std::string& v, bool* out) {
    if (v.empty() || v == "on" || v == "1" || v == "true" || v == "yes") {
        *out = true;
        return true;
    }
    if (v == "off" || v == "0" || v == "false" || v == "no") {
        *out = false;
        return true;
    }
    return false;
}

// "off" gives 0, which each count field treats as switched off.
bool ParseCount(const std::string& v, uint64_t* out) {
    if (v == "off") {
        *out = 0;
        return true;
    }
    // Needed because on an empty string strtoull stops at the terminator, so the end check below
    // alone would accept it as 0.
    if (v.empty()) return false;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v.c_str(), &end, 10);
    // The end check demands that the whole text be digits; the first-byte check refuses "-5",
    // which strtoull would otherwise wrap to a huge count.
    if (*end != '\0' || v[0] == '-') return false;
    *out = n;
    return true;
}

}  // namespace

bool Faults::Apply(const std::string& name, const std::string& value, std::string* why) {
    bool ok = true;
    uint64_t n = 0;
    if (name == "refuse") ok = ParseSwitch(value, &refuse);
    else if (name == "refuse-next") ok = ParseSwitch(value, &refuseNext);
    else if (name == "unlisten") ok = ParseSwitch(value, &unlisten);
    else if (name == "close-after") ok = ParseCount(value, &closeAfter);
    else if (name == "stall") ok = ParseSwitch(value, &stall);
    else if (name == "slow") ok = ParseCount(value, &slow);
    else if (name == "split") ok = ParseSwitch(value, &split);
    else if (name == "garbage") ok = ParseCount(value, &garbage);
    else if (name == "garbage-always") ok = ParseCount(value, &garbageAlways);
    else if (name == "badcheck-next") ok = ParseSwitch(value, &badcheckNext);
    else if (name == "oversize-next") {
        // Switch words come first, so "1" means on with the default length 70000, not length 1,
        // and "0" or "off" switch the fault off and reset the length; other numbers from 1 up to
        // 0x7FFFFFFF turn it on with that length, e.g. "100000" gives true and 100000.
        if (ParseSwitch(value, &oversizeNext)) {
            oversizeLength = 70000;
        } else if ((ok = ParseCount(value, &n)) && n > 0 && n <= 0x7FFFFFFF) {
            oversizeNext = true;
            oversizeLength = uint32_t(n);
        } else {
            ok = false;
        }
    } else if (name == "stall-body-next") ok = ParseSwitch(value, &stallBodyNext);
    else if (name == "short-next") {
        // Only lengths too short for a reply code: the header and up to 3 bytes.
        if (value.empty()) n = 8;
        else ok = ParseCount(value, &n);
        // An empty value means 8 and "short-next=10" stores 10; 0 or "off" parse as 0, fail the
        // range check and leave shortNext as it was.
        ok = ok && n >= 8 && n <= 11;
        if (ok) shortNext = uint32_t(n);
    }
    else if (name == "http-midframe") ok = ParseSwitch(value, &httpMidframe);
    else if (name == "http-split-header") ok = ParseSwitch(value, &httpSplitHeader);
    else if (name == "http-ctype") httpCtype = value == "off" ? std::string() : value;
    else if (name == "http-noheader") ok = ParseSwitch(value, &httpNoHeader);
    else if (name == "http-close-after") ok = ParseCount(value, &httpCloseAfter);
    else if (name == "http-404") ok = ParseSwitch(value, &http404);
    else if (name == "listdir-dirs-first") ok = ParseSwitch(value, &listDirsFirst);
    else if (name == "file-rate") ok = ParseCount(value, &fileRate);
    else if (name == "ignore-get") ignoreGet = value == "off" ? std::string() : value;
    else {
        *why = "unknown fault";
        return false;
    }
    if (!ok) *why = "bad value";
    return ok;
}

}  // namespace ostrelsim
