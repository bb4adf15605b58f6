#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace k31::netzwerk::fuzzing {

// A wrong result is a finding just like a crash: report it and abort so libFuzzer saves the input.
inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property violated: %s\n", property);
  std::abort();
}

// The white space of the line patterns: space, tab, LF, form feed, CR.
inline bool isPatternSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace k31::netzwerk::fuzzing
