// A small reader for the device's INI files: names match ignoring case,
// values are trimmed and one pair of quotes is stripped.
#pragma once

#include <map>
#include <string>

namespace ostrelsim {

class IniFile {
public:
    bool Load(const std::string& path);  // false when the file cannot be read (stays empty)
    void Parse(const std::string& text);
    std::string Get(const std::string& section, const std::string& key,
                    const std::string& def = {}) const;
    bool Has(const std::string& section, const std::string& key) const;
    int GetInt(const std::string& section, const std::string& key, int def) const;
    const std::map<std::string, std::string>* Section(const std::string& section) const;

private:
    std::map<std::string, std::map<std::string, std::string>> data_;
};

std::string Lower(std::string s);
std::string Trim(const std::string& s);

}  // namespace ostrelsim
