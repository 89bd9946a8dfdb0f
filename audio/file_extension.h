// The extension of a file name or path as the archive code compares it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel {

// The text from the last "." of a name or path on, dot included, at most
// maxBytes bytes, ASCII letters in lower case; empty without a ".". A "/"
// does not end it: the last "." of a whole path counts even inside a
// directory component.
inline std::string LowerExtension(std::string_view path, size_t maxBytes = std::string_view::npos) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(path.substr(dot, maxBytes));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

}  // namespace ostrel
