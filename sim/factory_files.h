// The configuration files a device keeps from the factory: what it serves,
// and works by, while its tree does not hold its own copy. Each is the
// device's whole file, with the keys and sections the client edits and some
// it does not know about.
#pragma once

#include <optional>
#include <string>

namespace ostrelsim {

// "ARC/<n>/CONFIG.INI" of channel 1..8.
std::string FactoryChannelConfig(int channel);
// "SYS/NET.INI".
std::string FactoryNetworkConfig();
// "SYS/ALIAS.INI".
std::string FactoryAliases();

// The factory text of a path relative to the tree ("SYS/NET.INI",
// "ARC/3/CONFIG.INI"); nothing for any other path.
std::optional<std::string> FactoryConfigFile(const std::string& relative);

}  // namespace ostrelsim
