// Small helpers of the proxy tests: protocol bytes written as numbers, and
// an environment of the test's own for the system proxy.
#pragma once

#include "platform/system_proxy.h"

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace proxy_test {

inline std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

// Looks names up in vars only.
inline ostrel::EnvironmentLookup Env(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

}  // namespace proxy_test
