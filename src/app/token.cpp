/*
 * Makes the access token from 16 random platform bytes written as hex. A given text is compared
 * against it without stopping at the first byte that differs.
 */
#include "app/token.h"

#include <cstddef>

#include "platform/platform.h"

namespace k31::app {

namespace {
constexpr std::size_t tokenBytes = 16;
}

Result<std::string> makeToken() {
  auto bytes = platform::secureRandomBytes(tokenBytes);
  if (!bytes) return bytes.error();
  return lowercaseHex(*bytes);
}

std::string lowercaseHex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    // Example: byte 0x3c gives "3" and then "c".
    hex += digits[byte >> 4];
    hex += digits[byte & 0x0f];
  }
  return hex;
}

bool matchesToken(std::string_view given, std::string_view token) {
  // Only a length mismatch ends the comparison early.
  if (given.size() != token.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    // OR-ing the XOR of every pair of bytes leaves zero only when all of them match.
    difference |= static_cast<unsigned char>(given[i] ^ token[i]);
  }
  return difference == 0;
}

}  // namespace k31::app
