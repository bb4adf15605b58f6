#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netzwerk/net_settings.h"

// Tidying and checking the user's entries before anything reaches the controller.
namespace k31::netzwerk {

using IPv4 = std::array<std::uint8_t, 4>;

std::string NormalizeNetmask(std::string_view netmask);
std::string NormalizeDNS(std::string_view dns);
std::optional<IPv4> parseIPv4(std::string_view text);

// Ordered German messages; empty when the input is valid.
std::vector<std::string> validateDNS(std::string_view normalizedDns);
std::vector<std::string> validateStatic(const NetSettings& settings);

}  // namespace k31::netzwerk
