#pragma once

#include <gtest/gtest.h>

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
