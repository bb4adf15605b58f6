#include "netzwerk/texts/text_patterns.h"

#include "netzwerk/texts/interfaces_file.h"

namespace k31::netzwerk {
namespace {

// Latin-1 makes every byte one character, so values with any bytes (also invalid UTF-8)
// match, and \s, \w and (?i) keep their ASCII meaning.
RE2::Options latin1Options() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);  // the program writes no log
  return options;
}

}  // namespace

const TextPatterns& textPatterns() {
  static const TextPatterns patterns{
      RE2(R"((?i)^\s*iface\s+eth0\s+inet\s+(\w+))", latin1Options()),
      RE2(R"((?i)^\s*(#)?\s*(address|netmask|gateway|dns-nameservers)\s+(.+?)\s*$)", latin1Options()),
      RE2(R"(^\s*nameserver\s+(\S+))", latin1Options()),
  };
  return patterns;
}

bool matchLine(const RE2& pattern, std::string_view line, re2::StringPiece* groups, int count) {
  // Without submatches RE2 answers from its DFA alone, far faster than a submatch search, and
  // most lines do not match.
  if (!pattern.Match(line, 0, line.size(), RE2::ANCHOR_START, nullptr, 0)) return false;
  return count == 0 || pattern.Match(line, 0, line.size(), RE2::ANCHOR_START, groups, count);
}

void compileTextPatterns() { textPatterns(); }

}  // namespace k31::netzwerk
