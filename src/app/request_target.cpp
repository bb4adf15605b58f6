/*
 * Splits a request target at the first "?" and finds a query parameter among the "&"-separated
 * pieces. The key and value of each piece are decoded, with "%" escapes and "+" for a space.
 */
#include "app/request_target.h"

namespace k31::app {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> queryUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // A "%" needs two characters after it; "%4" at the end or "%zz" makes the whole text
      // undecodable.
      if (i + 2 >= text.size()) return std::nullopt;
      int high = hexValue(text[i + 1]);
      int low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // Example: "%2F" gives 2 * 16 + 15 = 47, the character "/".
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

RequestTarget splitTarget(std::string_view target) {
  auto mark = target.find('?');
  if (mark == std::string_view::npos) return {target, {}};
  // Both parts are views into the target, valid only as long as its buffer.
  return {target.substr(0, mark), target.substr(mark + 1)};
}

std::optional<std::string> firstQueryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    // A trailing "&" leaves the query empty and ends the loop; "a&&b" yields an empty piece, which
    // is skipped.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (piece.empty()) continue;
    auto equals = piece.find('=');
    auto key = queryUnescape(piece.substr(0, equals));
    // Keys are compared after decoding, so "%74=x" matches the name "t".
    if (!key || *key != name) continue;
    auto value =
        queryUnescape(equals == std::string_view::npos ? std::string_view{} : piece.substr(equals + 1));
    // A value that fails to decode is skipped, and a later piece with the same key can still
    // match.
    if (value) return value;
  }
  return std::nullopt;
}

}  // namespace k31::app
