#include "netzwerk/texts/resolver_file.h"

// Placeholder until the resolver reader and writer land.
namespace k31::netzwerk {
std::vector<std::string> parseNameservers(std::string_view) { return {}; }
std::string applyDNS(std::string_view text, const std::vector<std::string>&) { return std::string(text); }
}  // namespace k31::netzwerk
