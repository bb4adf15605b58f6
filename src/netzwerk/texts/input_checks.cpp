/*
 * Parses and checks the network settings a user types in: IPv4 addresses, as a dotted quad or as
 * IPv4-mapped IPv6 text, netmasks given as prefix lengths, and DNS server lists. The Normalize
 * functions rewrite input into one canonical form; the validate functions return German messages
 * for the user, where an empty vector means the input is valid. The parsers are strict
 * hand-written ones that return nothing instead of throwing. Subnet arithmetic works on big-endian
 * 32-bit values made with toBits and fromBits.
 */
#include "netzwerk/texts/input_checks.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "netzwerk/texts/unicode_text.h"

namespace k31::netzwerk {
namespace {

using IPv6 = std::array<std::uint8_t, 16>;

constexpr int kMaxDnsServers = 3;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An optional sign and decimal digits, leading zeros allowed; nothing when the text is not
// such a number. Magnitudes beyond any netmask are clamped: they are refused all the same.
std::optional<long> parseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // An empty text or a lone sign is no number.
  if (text.empty()) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (!isDigit(c)) return std::nullopt;
    // The clamp keeps value * 10 from overflowing on long inputs: "0000024" gives 24, while
    // "99999999999" gives 1000, which the range check in NormalizeNetmask refuses.
    value = std::min(value * 10 + (c - '0'), 1000L);
  }
  return negative ? -value : value;
}

// Exactly four fields of one to three digits, each 0..255, without leading zeros.
std::optional<IPv4> parseDottedQuad(std::string_view text) {
  IPv4 bytes{};
  for (std::size_t field = 0; field < bytes.size(); ++field) {
    if (field > 0) {
      if (text.empty() || text[0] != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    std::size_t digits = 0;
    int value = 0;
    // Up to four digits are read, so "1234" is refused as too long instead of being split into two
    // fields.
    while (digits < text.size() && digits < 4 && isDigit(text[digits])) {
      value = value * 10 + (text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[0] == '0')) return std::nullopt;
    bytes[field] = static_cast<std::uint8_t>(value);
    text.remove_prefix(digits);
  }
  if (!text.empty()) return std::nullopt;
  return bytes;
}

// RFC 4291 text: up to eight groups of one to four hex digits, at most one "::" standing
// for one or more zero groups, optionally a dotted IPv4 tail in place of the last two groups.
std::optional<IPv6> parseIPv6(std::string_view text) {
  std::array<std::uint16_t, 8> groups{};
  std::size_t count = 0;
  std::optional<std::size_t> ellipsis;
  std::size_t i = 0;
  // A leading "::" is consumed here so that the loop, which expects a group first, can handle the
  // rest.
  if (text.substr(0, 2) == "::") {
    ellipsis = 0;
    i = 2;
  }
  while (i < text.size()) {
    if (count == groups.size()) return std::nullopt;
    std::size_t digits = 0;
    while (i + digits < text.size() && hexValue(text[i + digits]) >= 0) ++digits;
    // Digits followed by a dot mean the rest, counted from the start of this group, is a dotted
    // IPv4 tail; it must end the text and fill two groups.
    if (i + digits < text.size() && text[i + digits] == '.') {
      std::optional<IPv4> tail = parseDottedQuad(text.substr(i));
      if (!tail || count + 2 > groups.size()) return std::nullopt;
      groups[count++] = static_cast<std::uint16_t>((*tail)[0] << 8 | (*tail)[1]);
      groups[count++] = static_cast<std::uint16_t>((*tail)[2] << 8 | (*tail)[3]);
      i = text.size();
      break;
    }
    if (digits == 0 || digits > 4) return std::nullopt;
    std::uint16_t group = 0;
    for (std::size_t d = 0; d < digits; ++d)
      group = static_cast<std::uint16_t>(group << 4 | hexValue(text[i + d]));
    groups[count++] = group;
    i += digits;
    if (i == text.size()) break;
    if (text[i] != ':') return std::nullopt;
    ++i;
    // A second ':' sets the ellipsis position to the number of groups read so far; a second "::"
    // is refused. A single trailing ':' is refused, while a trailing "::" ends the loop and is
    // allowed.
    if (i < text.size() && text[i] == ':') {
      if (ellipsis) return std::nullopt;
      ellipsis = count;
      ++i;
    } else if (i == text.size()) {
      return std::nullopt;
    }
  }
  // With "::" at least one zero group must be left for it, so at most seven groups may be written
  // out; without it, exactly eight are needed.
  if (ellipsis ? count >= groups.size() : count != groups.size()) return std::nullopt;

  IPv6 bytes{};
  // Groups after the ellipsis are moved to the end: "fe80::1" has count 2 and ellipsis 1, so
  // tailStart is 8 - 1 = 7, and group 1 goes to slot 7 while group 0 stays at slot 0.
  std::size_t tailStart = groups.size() - (count - ellipsis.value_or(count));
  for (std::size_t g = 0; g < count; ++g) {
    std::size_t at = (ellipsis && g >= *ellipsis) ? tailStart + (g - *ellipsis) : g;
    bytes[2 * at] = static_cast<std::uint8_t>(groups[g] >> 8);
    bytes[2 * at + 1] = static_cast<std::uint8_t>(groups[g] & 0xFF);
  }
  return bytes;
}

std::optional<IPv4> ipv4MappedTail(const IPv6& bytes) {
  for (std::size_t i = 0; i < 10; ++i) {
    if (bytes[i] != 0) return std::nullopt;
  }
  if (bytes[10] != 0xFF || bytes[11] != 0xFF) return std::nullopt;
  return IPv4{bytes[12], bytes[13], bytes[14], bytes[15]};
}

std::uint32_t toBits(const IPv4& address) {
  return std::uint32_t{address[0]} << 24 | std::uint32_t{address[1]} << 16 | std::uint32_t{address[2]} << 8 |
         address[3];
}

IPv4 fromBits(std::uint32_t bits) {
  return {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
          static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
}

std::string dotted(const IPv4& address) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) +
         "." + std::to_string(address[3]);
}

// One bits from the top, then only zero bits, at least one one bit.
bool isValidNetmask(std::uint32_t bits) {
  std::uint32_t hostBits = ~bits;
  return bits != 0 && (hostBits & (hostBits + 1)) == 0;
}

bool isDnsSeparator(char c) { return c == ' ' || c == ',' || c == ';' || c == '\t'; }

}  // namespace

std::string NormalizeNetmask(std::string_view netmask) {
  std::string trimmed = trimSpace(netmask);
  std::string_view number = trimmed;
  if (!number.empty() && number[0] == '/') number.remove_prefix(1);
  std::optional<long> prefix = parseDecimal(number);
  // Anything that is not a prefix from 0 to 32 is returned only trimmed, for example a dotted
  // mask, which is checked later.
  if (!prefix || *prefix < 0 || *prefix > 32) return trimmed;
  // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined. For 24, ~0 << 8
  // is 0xFFFFFF00, which gives 255.255.255.0.
  std::uint32_t bits = *prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - *prefix);
  return dotted(fromBits(bits));
}

std::string NormalizeDNS(std::string_view dns) {
  std::string joined;
  std::size_t i = 0;
  while (i < dns.size()) {
    while (i < dns.size() && isDnsSeparator(dns[i])) ++i;
    std::size_t start = i;
    while (i < dns.size() && !isDnsSeparator(dns[i])) ++i;
    // Only separators were left, so there is nothing more to add.
    if (i == start) break;
    if (!joined.empty()) joined.push_back(' ');
    joined.append(dns.substr(start, i - start));
  }
  return joined;
}

std::optional<IPv4> parseIPv4(std::string_view text) {
  std::string trimmed = trimSpace(text);
  if (std::optional<IPv4> address = parseDottedQuad(trimmed)) return address;
  // IPv6 text other than the mapped form gives nothing through ipv4MappedTail.
  if (std::optional<IPv6> address = parseIPv6(trimmed)) return ipv4MappedTail(*address);
  return std::nullopt;
}

std::vector<std::string> validateDNS(std::string_view normalizedDns) {
  std::vector<std::string> messages;
  // Entries are split at spaces, so the input is expected to have gone through NormalizeDNS.
  std::vector<std::string> entries = splitAtSpace(normalizedDns);
  for (const std::string& entry : entries) {
    if (!parseIPv4(entry)) messages.push_back("DNS-Server " + quoteText(entry) + " ist ungültig.");
  }
  // Invalid entries and too many entries are both reported when both occur.
  if (entries.size() > kMaxDnsServers) {
    messages.push_back("Maximal " + std::to_string(kMaxDnsServers) + " DNS-Server möglich.");
  }
  return messages;
}

std::vector<std::string> validateStatic(const NetSettings& settings) {
  std::vector<std::string> messages;
  std::optional<IPv4> address = parseIPv4(settings.Address);
  if (!address) messages.push_back("IP-Adresse ist ungültig.");

  std::optional<IPv4> netmask = parseIPv4(settings.Netmask);
  // A parsable but non-contiguous mask is reported like an unreadable one.
  if (netmask && !isValidNetmask(toBits(*netmask))) netmask.reset();
  if (!netmask) messages.push_back("Netzmaske ist ungültig.");

  std::optional<IPv4> gateway;
  // A blank gateway means there is none and is no error.
  if (!trimSpace(settings.Gateway).empty()) {
    gateway = parseIPv4(settings.Gateway);
    if (!gateway) messages.push_back("Standard-Gateway ist ungültig.");
  }
  // The subnet checks need both address and mask, so they are skipped while either one is invalid;
  // the messages so far are returned.
  if (!address || !netmask) return messages;

  std::uint32_t addressBits = toBits(*address);
  std::uint32_t maskBits = toBits(*netmask);
  // popcount gives the prefix length only because the mask has already been shown to be
  // contiguous.
  int prefixLength = std::popcount(maskBits);
  std::uint32_t network = addressBits & maskBits;
  std::uint32_t broadcast = network | ~maskBits;

  if (prefixLength <= 30 && (addressBits == network || addressBits == broadcast)) {
    messages.push_back("Die IP-Adresse ist die Netz- oder Broadcast-Adresse dieses Subnetzes.");
  }
  std::uint8_t first = (*address)[0];
  // Refuses 127.x.x.x, 224.x.x.x to 239.x.x.x and 0.0.0.0.
  if (first == 127 || (first >= 224 && first <= 239) || addressBits == 0) {
    messages.push_back("Die IP-Adresse ist keine gültige Geräteadresse.");
  }
  if (gateway) {
    std::uint32_t gatewayBits = toBits(*gateway);
    if ((gatewayBits & maskBits) != network) {
      messages.push_back("Das Gateway liegt nicht im Netz " + dotted(fromBits(network)) + "/" +
                         std::to_string(prefixLength) + ".");
    }
    if (gatewayBits == addressBits) messages.push_back("Gateway und IP-Adresse dürfen nicht gleich sein.");
  }
  return messages;
}

}  // namespace k31::netzwerk
