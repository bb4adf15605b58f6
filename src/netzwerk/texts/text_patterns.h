#pragma once

#include <re2/re2.h>

// The compiled line patterns of the controller's two files, shared read-only by all requests.
namespace k31::netzwerk {

struct TextPatterns {
  RE2 ifaceLinePattern;
  RE2 blockLinePattern;
  RE2 nameserverPattern;
};

// Compiled on first use; RE2 matching on a const pattern is safe from many threads.
const TextPatterns& textPatterns();

}  // namespace k31::netzwerk
