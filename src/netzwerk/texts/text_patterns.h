#pragma once

#include <re2/re2.h>

#include <string_view>

// The compiled line patterns of the controller's two files, shared read-only by all requests.
namespace k31::netzwerk {

struct TextPatterns {
  RE2 ifaceLinePattern;
  RE2 blockLinePattern;
  RE2 nameserverPattern;
};

// Compiled on first use; RE2 matching on a const pattern is safe from many threads.
const TextPatterns& textPatterns();

// Matches one line (without its line end). On success groups[0] is the whole match and
// groups[1..count-1] the pattern's groups; count 0 only tests.
bool matchLine(const RE2& pattern, std::string_view line, re2::StringPiece* groups = nullptr, int count = 0);

}  // namespace k31::netzwerk
