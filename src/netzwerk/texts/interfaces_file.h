#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "netzwerk/net_settings.h"
#include "util/result.h"

// The eth0 stanza of the interface configuration file.
namespace k31::netzwerk {

struct Eth0Block {
  NetSettings settings;   // Mode, Address, Netmask, Gateway; DNS stays empty
  std::size_t start = 0;  // index of the iface line
  std::size_t end = 0;    // index of the first line after the option lines
};

// Compiles the patterns; called once at process start. Later calls do nothing.
void compileTextPatterns();

Result<Eth0Block> findEth0Block(const std::vector<std::string>& lines);

// The whole text with the eth0 stanza replaced by one built from the settings.
Result<std::string> applyChanges(std::string_view text, const NetSettings& settings);

}  // namespace k31::netzwerk
