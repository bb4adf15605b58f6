#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>

#include "netzwerk/net_settings.h"
#include "netzwerk/texts/unicode_text.h"

namespace k31::netzwerk {

// Readable failure output for settings records, with odd bytes escaped.
inline void PrintTo(const NetSettings& s, std::ostream* out) {
  *out << "{Mode " << quoteText(s.Mode) << ", Address " << quoteText(s.Address) << ", Netmask "
       << quoteText(s.Netmask) << ", Gateway " << quoteText(s.Gateway) << ", DNS " << quoteText(s.DNS) << "}";
}

namespace {

// Failing table cases print as their name rather than as raw bytes. The case structs live in
// each test file's unnamed namespace, which is where argument-dependent lookup finds this.
template <class Case>
requires requires(const Case& c) {
  { c.name } -> std::convertible_to<const char*>;
}
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

}  // namespace

namespace testing_support {

// Names each case of a table after its `name` field, the reason for the case.
struct CaseName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& tested) const {
    return tested.param.name;
  }
};

}  // namespace testing_support
}  // namespace k31::netzwerk
