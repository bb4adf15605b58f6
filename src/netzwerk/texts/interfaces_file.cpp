#include "netzwerk/texts/interfaces_file.h"

// Placeholder until the stanza reader and writer land.
namespace k31::netzwerk {
void compileTextPatterns() {}
Result<Eth0Block> findEth0Block(const std::vector<std::string>&) { return Error{"TODO"}; }
Result<std::string> applyChanges(std::string_view, const NetSettings&) { return Error{"TODO"}; }
}  // namespace k31::netzwerk
