/*
 * Reads INI text into a map of sections to key-value maps, with section and key names lowered so
 * that lookups ignore case. Load reads the whole file and hands it to Parse, and the getters lower
 * their arguments and search the same maps, so they see what the last Load or Parse left. A failed
 * Load leaves the maps empty, and keys that come before any section header go into the section
 * named by the empty string.
 */
#include "ini_file.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ostrelsim {

std::string Lower(std::string s) {
    // The cast through unsigned char matters because passing a negative char, such as a UTF-8
    // byte, to tolower is undefined.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

bool IniFile::Load(const std::string& path) {
    data_.clear();
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    Parse(ss.str());
    return true;
}

void IniFile::Parse(const std::string& text) {
    data_.clear();
    std::string section;
    size_t at = 0;
    // The <= lets a last line without a newline be read; for text ending in '\n' the extra pass
    // sees an empty line and skips it.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        // Trimming also drops the CR of CR LF lines, so files from the device parse the same as LF
        // files.
        std::string line = Trim(text.substr(at, end - at));
        at = end + 1;
        // Comments are recognised only at the start of a line; a ';' after a value stays part of
        // the value.
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // Without a ']' the rest of the line becomes the name; "[Net]" gives section "net".
            section = Lower(Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            // Creates the section even when no keys follow, so Section returns non-null for an
            // empty section.
            data_[section];
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = Lower(Trim(line.substr(0, eq)));
        std::string value = Trim(line.substr(eq + 1));
        if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                                  (value.front() == '\'' && value.back() == '\'')))
            value = value.substr(1, value.size() - 2);
        auto& sec = data_[section];
        if (!sec.count(key)) sec[key] = value;  // the first occurrence wins, as the profile reader does
    }
}

const std::map<std::string, std::string>* IniFile::Section(const std::string& section) const {
    auto it = data_.find(Lower(section));
    return it == data_.end() ? nullptr : &it->second;
}

bool IniFile::Has(const std::string& section, const std::string& key) const {
    const auto* s = Section(section);
    return s && s->count(Lower(key));
}

std::string IniFile::Get(const std::string& section, const std::string& key,
                         const std::string& def) const {
    const auto* s = Section(section);
    if (!s) return def;
    auto it = s->find(Lower(key));
    return it == s->end() ? def : it->second;
}

int IniFile::GetInt(const std::string& section, const std::string& key, int def) const {
    if (!Has(section, key)) return def;
    // atoi gives 0 for text that is not a number, so a key that is present but empty or
    // non-numeric yields 0, not def.
    return std::atoi(Get(section, key).c_str());
}

}  // namespace ostrelsim
