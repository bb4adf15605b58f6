#include "netzwerk/texts/unicode_text.h"

#include <cstdint>

namespace k31::netzwerk {
namespace {

// Unicode's White_Space property, the one list of it in the program.
bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length in bytes of the white-space character at the start of text, or 0 if there is none.
// Only well-formed UTF-8 sequences count; any other byte is not white space.
std::size_t whiteSpaceAt(std::string_view text) {
  if (text.empty()) return 0;
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t first = byte(0);
  if (first < 0x80) return isWhiteSpace(first) ? 1 : 0;
  auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  if (first == 0xC2 && continuation(1)) return isWhiteSpace(0x80 | (byte(1) & 0x3F)) ? 2 : 0;
  if ((first == 0xE1 || first == 0xE2 || first == 0xE3) && continuation(1) && continuation(2)) {
    char32_t c = (char32_t(first & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    return isWhiteSpace(c) ? 3 : 0;
  }
  return 0;
}

// Length of the (possibly malformed) character at the start: 1 for a byte that starts no
// well-formed sequence, so every byte is visited once.
std::size_t characterAt(std::string_view text) {
  std::size_t space = whiteSpaceAt(text);
  return space > 0 ? space : 1;
}

}  // namespace

std::string trimSpace(std::string_view text) {
  std::size_t begin = 0;
  while (std::size_t n = whiteSpaceAt(text.substr(begin))) begin += n;
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    std::size_t space = whiteSpaceAt(text.substr(i));
    if (space > 0) {
      i += space;
    } else {
      i += characterAt(text.substr(i));
      end = i;
    }
  }
  return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> splitAtSpace(std::string_view text) {
  std::vector<std::string> pieces;
  std::string current;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t space = whiteSpaceAt(text.substr(i));
    if (space > 0) {
      if (!current.empty()) pieces.push_back(std::move(current));
      current.clear();
      i += space;
    } else {
      current.push_back(text[i]);
      ++i;
    }
  }
  if (!current.empty()) pieces.push_back(std::move(current));
  return pieces;
}

}  // namespace k31::netzwerk
