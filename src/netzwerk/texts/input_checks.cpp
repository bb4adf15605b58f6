#include "netzwerk/texts/input_checks.h"

#include "netzwerk/texts/unicode_text.h"

// Placeholder until the input checks land.
namespace k31::netzwerk {
std::string quoteText(std::string_view text) { return "\"" + std::string(text) + "\""; }
std::string NormalizeNetmask(std::string_view netmask) { return trimSpace(netmask); }
std::string NormalizeDNS(std::string_view dns) { return std::string(dns); }
std::optional<IPv4> parseIPv4(std::string_view) { return std::nullopt; }
std::vector<std::string> validateDNS(std::string_view) { return {"TODO"}; }
std::vector<std::string> validateStatic(const NetSettings&) { return {"TODO"}; }
}  // namespace k31::netzwerk
