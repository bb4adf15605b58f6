/*
 * Decodes bytes as strict UTF-8 one character at a time, and a byte that starts no well-formed
 * sequence counts as one invalid character. Trimming, splitting and quoting are all built on that
 * walk. Whitespace comes from the White_Space list here, and printability from utf8proc's general
 * category. Invalid bytes never count as whitespace, so trimSpace and splitAtSpace keep them as
 * content, and quoteText writes each one as \xNN.
 */
#include "netzwerk/texts/unicode_text.h"

#include <utf8proc.h>

#include <cstdint>

namespace k31::netzwerk {
namespace {

// One decoded character; a byte that starts no well-formed UTF-8 sequence decodes alone,
// as invalid, so every byte is visited exactly once.
struct Character {
  char32_t code = 0;
  std::size_t width = 1;
  bool valid = false;
};

Character characterAt(std::string_view text) {
  // Reading past the end yields 0, which no continuation range accepts, so a cut-off sequence
  // decodes as invalid.
  auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0; };
  auto in = [](std::uint8_t b, std::uint8_t low, std::uint8_t high) { return b >= low && b <= high; };
  std::uint8_t first = byte(0);
  // Empty text also lands here as U+0000; whiteSpaceAt checks for empty text before calling.
  if (first < 0x80) return {first, 1, true};
  // Second-byte ranges exclude overlong forms, surrogates and code points above U+10FFFF.
  std::size_t width = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  if (in(first, 0xC2, 0xDF)) {
    width = 2;
  } else if (in(first, 0xE0, 0xEF)) {
    width = 3;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (in(first, 0xF0, 0xF4)) {
    width = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    // Lone continuation bytes, C0, C1 and F5 to FF never start a sequence.
    return {};
  }
  if (!in(byte(1), low, high)) return {};
  // 0x7F >> width keeps the lead byte's payload bits. For E2 82 AC: 0xE2 & 0x0F = 0x2, then (0x2
  // << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C = U+20AC.
  char32_t code = first & (0x7F >> width);
  for (std::size_t i = 1; i < width; ++i) {
    if (i > 1 && !in(byte(i), 0x80, 0xBF)) return {};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  return {code, width, true};
}

// Unicode's White_Space property, the one list of it in the program.
bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length in bytes of the white-space character at the start of text, or 0 if there is none.
std::size_t whiteSpaceAt(std::string_view text) {
  if (text.empty()) return 0;
  Character c = characterAt(text);
  return c.valid && isWhiteSpace(c.code) ? c.width : 0;
}

// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrintable(char32_t c) {
  if (c == U' ') return true;
  utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_SO;
}

void appendHex(std::string& out, char32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Writes lower-case hex, zero-padded to digits places: (0x1F, 2) gives '1f'.
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
}

void appendEscaped(std::string& out, char32_t c) {
  switch (c) {
    case U'\a':
      out += "\\a";
      return;
    case U'\b':
      out += "\\b";
      return;
    case U'\f':
      out += "\\f";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (c < 0x20 || c == 0x7F) {
    out += "\\x";
    appendHex(out, c, 2);
  } else if (c < 0x10000) {
    out += "\\u";
    appendHex(out, c, 4);
  } else {
    out += "\\U";
    appendHex(out, c, 8);
  }
}

}  // namespace

std::string trimSpace(std::string_view text) {
  std::size_t begin = 0;
  while (std::size_t n = whiteSpaceAt(text.substr(begin))) begin += n;
  // end follows the last byte of non-space content, so trailing whitespace is left out: ' a b'
  // followed by U+3000 gives 'a b'.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    std::size_t space = whiteSpaceAt(text.substr(i));
    if (space > 0) {
      i += space;
    } else {
      i += characterAt(text.substr(i)).width;
      end = i;
    }
  }
  return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> splitAtSpace(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t pieceStart = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t space = whiteSpaceAt(text.substr(i));
    if (space == 0) {
      i += characterAt(text.substr(i)).width;
      continue;
    }
    // Leading whitespace and runs of whitespace give no empty pieces.
    if (i > pieceStart) pieces.emplace_back(text.substr(pieceStart, i - pieceStart));
    i += space;
    pieceStart = i;
  }
  if (text.size() > pieceStart) pieces.emplace_back(text.substr(pieceStart));
  return pieces;
}

std::string quoteText(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    Character c = characterAt(text.substr(i));
    if (!c.valid) {
      out += "\\x";
      appendHex(out, static_cast<std::uint8_t>(text[i]), 2);
    } else if (c.code == U'"' || c.code == U'\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c.code));
    } else if (isPrintable(c.code)) {
      // Copies the original bytes rather than re-encoding the code point.
      out.append(text.substr(i, c.width));
    } else {
      appendEscaped(out, c.code);
    }
    i += c.width;
  }
  out.push_back('"');
  return out;
}

}  // namespace k31::netzwerk
