#pragma once

#include <string>
#include <string_view>
#include <vector>

// The nameserver lines of the resolver file.
namespace k31::netzwerk {

std::vector<std::string> parseNameservers(std::string_view text);

// The whole text with its nameserver lines replaced by one line per server.
std::string applyDNS(std::string_view text, const std::vector<std::string>& servers);

}  // namespace k31::netzwerk
