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

void compileTextPatterns() { textPatterns(); }

}  // namespace k31::netzwerk
