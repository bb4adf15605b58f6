#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace k31::app {

// A request target as sent: the path before the first "?", and the query after it.
struct RequestTarget {
  std::string_view path;
  std::string_view query;
};

RequestTarget splitTarget(std::string_view target);

// The first value of the query parameter with the given name, URL-decoded ("+" is a space).
// Pieces that cannot be decoded are passed over.
std::optional<std::string> firstQueryValue(std::string_view query, std::string_view name);

}  // namespace k31::app
