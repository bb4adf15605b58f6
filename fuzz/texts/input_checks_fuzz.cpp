/*
 * Checks properties of the input helpers on random text. The input is cut into address, netmask
 * and gateway strings of up to 64 bytes and a DNS string that holds the rest. Quoting must be
 * undone exactly by unquote, trimming and splitting must leave no outer white space, accepted
 * addresses must be canonical, normalising must be stable, and the validators' message counts and
 * order must follow from their input. Every check goes through require, so a violation aborts and
 * libFuzzer keeps the input.
 */
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "netzwerk/texts/input_checks.h"
#include "netzwerk/texts/unicode_text.h"

using namespace k31::netzwerk;
using fuzzing::require;

namespace {

std::string dotted(const IPv4& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
         std::to_string(a[3]);
}

// Encodes a code point in one to four bytes; for U+00E9 it writes 0xC3 0xA9.
void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Undoes the %q form; the quoted text must consist of printable ASCII and UTF-8 only.
std::string unquote(const std::string& quoted) {
  require(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"', "quoted in double quotes");
  std::string out;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(quoted[i]);
    // Bytes from 0x80 up pass unchanged, so UTF-8 may stand raw, while control bytes, DEL and bare
    // quotes must have been escaped.
    require(c >= 0x20 && c != 0x7F && c != '"', "no raw control character or quote");
    if (c != '\\') {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // A backslash needs at least its letter before the closing quote.
    require(i + 2 < quoted.size(), "escape complete");
    char kind = quoted[++i];
    std::size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
    if (digits == 0) {
      // Holds pairs of an escape letter and the character it yields, and the match must fall on an
      // even index. For \n it finds n at 6 and appends named[7], a line feed.
      std::string_view named = "a\ab\bf\fn\nr\rt\tv\v\\\\\"\"";
      std::size_t at = named.find(kind);
      require(at != std::string_view::npos && at % 2 == 0, "known escape");
      out.push_back(named[at + 1]);
      continue;
    }
    // The digits must end before the closing quote; \x needs two of them.
    require(i + digits < quoted.size(), "escape digits present");
    // A stoul exception on bad digits escapes and is reported as a crash.
    std::uint32_t value = static_cast<std::uint32_t>(std::stoul(quoted.substr(i + 1, digits), nullptr, 16));
    i += digits;
    if (kind == 'x') {
      out.push_back(static_cast<char>(value));
    } else {
      appendUtf8(out, value);
    }
  }
  return out;
}

// Prefixes of the validateStatic messages, in the order they must appear; the sixth is a prefix
// because the message goes on after it.
const std::vector<std::string> kStaticMessageOrder = {
    "IP-Adresse ist ungültig.",
    "Netzmaske ist ungültig.",
    "Standard-Gateway ist ungültig.",
    "Die IP-Adresse ist die Netz- oder Broadcast-Adresse dieses Subnetzes.",
    "Die IP-Adresse ist keine gültige Geräteadresse.",
    "Das Gateway liegt nicht im Netz ",
    "Gateway und IP-Adresse dürfen nicht gleich sein.",
};

// Returns the index of the first matching prefix; an unknown message aborts.
std::size_t staticMessageRank(const std::string& message) {
  for (std::size_t i = 0; i < kStaticMessageOrder.size(); ++i) {
    if (message.starts_with(kStaticMessageOrder[i])) return i;
  }
  require(false, "known validateStatic message");
  return 0;
}

void checkAddress(const std::string& text) {
  std::optional<IPv4> address = parseIPv4(text);
  std::string trimmed = trimSpace(text);
  if (trimmed.find(':') == std::string::npos) {
    require(address.has_value() == (address && dotted(*address) == trimmed), "dotted text is canonical");
  }
  // Every accepted address must parse to the same value from its ::ffff: form.
  if (address) require(parseIPv4("::ffff:" + dotted(*address)) == address, "mapped form agrees");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  NetSettings settings;
  settings.Address = input.ConsumeRandomLengthString(64);
  settings.Netmask = input.ConsumeRandomLengthString(64);
  settings.Gateway = input.ConsumeRandomLengthString(64);
  settings.DNS = input.ConsumeRemainingBytesAsString();

  require(unquote(quoteText(settings.DNS)) == settings.DNS, "quoting is reversible");
  std::string trimmed = trimSpace(settings.DNS);
  require(trimSpace(trimmed) == trimmed && settings.DNS.find(trimmed) != std::string::npos, "trim is stable");
  for (const std::string& piece : splitAtSpace(settings.DNS)) {
    require(!piece.empty() && trimSpace(piece) == piece, "pieces hold no outer white space");
  }

  checkAddress(settings.Address);
  checkAddress(settings.DNS);

  std::string netmask = NormalizeNetmask(settings.Netmask);
  // When normalising did more than trim, its result must parse and be in canonical dotted form.
  if (netmask != trimSpace(settings.Netmask)) {
    std::optional<IPv4> mask = parseIPv4(netmask);
    require(mask && dotted(*mask) == netmask, "normalised netmask is dotted");
  }
  settings.Netmask = netmask;

  std::string dns = NormalizeDNS(settings.DNS);
  require(NormalizeDNS(dns) == dns, "DNS normalising is stable");
  require(dns.find_first_of(",;\t") == std::string::npos && dns.find("  ") == std::string::npos &&
              !dns.starts_with(' ') && !dns.ends_with(' '),
          "DNS entries separated by single spaces");

  std::vector<std::string> entries = splitAtSpace(dns);
  std::vector<std::string> dnsMessages = validateDNS(dns);
  std::size_t refused = 0;
  for (const std::string& entry : entries) refused += !parseIPv4(entry);
  require(dnsMessages.size() == refused + (entries.size() > 3),
          "one message per refused entry, one for the count");

  std::vector<std::string> messages = validateStatic(settings);
  for (std::size_t i = 1; i < messages.size(); ++i) {
    require(staticMessageRank(messages[i - 1]) < staticMessageRank(messages[i]), "messages in their order");
  }
  // An empty message list is allowed only when both address and netmask parse.
  if (messages.empty()) {
    require(parseIPv4(settings.Address).has_value() && parseIPv4(settings.Netmask).has_value(),
            "valid only with address and netmask");
  }
  return 0;
}
