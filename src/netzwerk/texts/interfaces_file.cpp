/*
 * Finds the first eth0 iface line in the interface configuration text and rewrites that stanza
 * from NetSettings. findStanza locates the iface line with the shared ifaceLinePattern, then
 * extends the block over each following line that blockLinePattern matches, commented or not, so
 * [start, end) is exactly the span to replace. applyChanges splits the text into views, remembers
 * its line end and whether it ended with one, swaps that span for the lines stanzaLines builds,
 * and joins everything with the original line end.
 */
#include "netzwerk/texts/interfaces_file.h"

#include <array>
#include <cctype>
#include <optional>
#include <span>

#include "netzwerk/texts/line_model.h"
#include "netzwerk/texts/text_patterns.h"

namespace k31::netzwerk {
namespace {

constexpr char kNotFound[] = "In der Konfiguration wurde keine Zeile 'iface eth0 inet ...' gefunden.";
constexpr char kLineBreakInValue[] =
    "IP-Adresse, Netzmaske und Gateway dürfen keinen Zeilenumbruch enthalten.";

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::optional<std::string> ifaceMethod(std::string_view line) {
  std::array<re2::StringPiece, 2> groups;
  if (!matchLine(textPatterns().ifaceLinePattern, line, groups.data(), groups.size())) return std::nullopt;
  return lowerAscii(groups[1]);
}

struct OptionLine {
  std::string key;  // lower case
  std::string value;
};

std::optional<OptionLine> optionLine(std::string_view line) {
  std::array<re2::StringPiece, 4> groups;
  if (!matchLine(textPatterns().blockLinePattern, line, groups.data(), groups.size())) return std::nullopt;
  return OptionLine{lowerAscii(groups[2]), std::string(groups[3])};
}

Result<Eth0Block> findStanza(std::span<const std::string_view> lines) {
  std::size_t start = 0;
  std::optional<std::string> method;
  for (; start < lines.size(); ++start) {
    method = ifaceMethod(lines[start]);
    if (method) break;
  }
  if (!method) return Error{kNotFound};

  Eth0Block block;
  block.start = start;
  block.end = start + 1;
  // The block ends at the first line that is no option line, such as a blank line or the next
  // iface line. A repeated key keeps its last value. dns-nameservers lines widen the block but
  // their values are not kept.
  for (; block.end < lines.size(); ++block.end) {
    std::optional<OptionLine> option = optionLine(lines[block.end]);
    if (!option) break;
    if (option->key == "address") block.settings.Address = std::move(option->value);
    if (option->key == "netmask") block.settings.Netmask = std::move(option->value);
    if (option->key == "gateway") block.settings.Gateway = std::move(option->value);
  }
  // Any method other than static, such as manual or dhcp, becomes dhcp. The method was lowercased,
  // so 'Static' counts as static.
  block.settings.Mode = *method == "static" ? "static" : "dhcp";
  return block;
}

bool holdsLineBreak(const std::string& value) { return value.find_first_of("\r\n") != std::string::npos; }

std::vector<std::string> stanzaLines(const NetSettings& settings) {
  bool isStatic = settings.Mode == "static";
  std::vector<std::string> lines{isStatic ? "iface eth0 inet static" : "iface eth0 inet dhcp"};
  auto addOption = [&](std::string_view key, const std::string& value) {
    if (value.empty()) return;
    // In dhcp mode the values stay as commented lines, which blockLinePattern still matches, so a
    // later findStanza reads them back. Empty values get no line at all.
    std::string line(isStatic ? "\t" : "#\t");
    line.append(key).append(" ").append(value);
    lines.push_back(std::move(line));
  };
  addOption("address", settings.Address);
  addOption("netmask", settings.Netmask);
  addOption("gateway", settings.Gateway);
  return lines;
}

}  // namespace

Result<Eth0Block> findEth0Block(const std::vector<std::string>& lines) {
  std::vector<std::string_view> views(lines.begin(), lines.end());
  return findStanza(views);
}

Result<std::string> applyChanges(std::string_view text, const NetSettings& settings) {
  std::string_view lineEnd = lineEndOf(text);
  std::vector<std::string_view> lines = splitLineViews(text);
  // splitLineViews returns at least one element, so back() is valid even for empty text; 'a\nb\n'
  // gives {a, b, ""}.
  bool endsWithLineEnd = lines.back().empty();
  if (endsWithLineEnd) lines.pop_back();

  Result<Eth0Block> block = findStanza(lines);
  if (!block) return block.error();
  if (holdsLineBreak(settings.Address) || holdsLineBreak(settings.Netmask) ||
      holdsLineBreak(settings.Gateway)) {
    return Error{kLineBreakInValue};
  }

  std::vector<std::string> stanza = stanzaLines(settings);
  auto first = lines.begin() + static_cast<std::ptrdiff_t>(block->start);
  first = lines.erase(first, lines.begin() + static_cast<std::ptrdiff_t>(block->end));
  // The insert goes where erase returned, the old start. lines now holds views into stanza, which
  // stays alive until the join below.
  lines.insert(first, stanza.begin(), stanza.end());

  std::string joined = joinLineViews(lines, lineEnd);
  if (endsWithLineEnd) joined.append(lineEnd);
  return joined;
}

}  // namespace k31::netzwerk
