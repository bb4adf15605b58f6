/*
 * Reads and rewrites the nameserver lines of the resolver text. parseNameservers keeps the first
 * token of each matching line, in order. applyDNS puts the new lines where the first old
 * nameserver line stood and drops the other old ones. When no nameserver line existed, it appends
 * the new lines at the end.
 */
#include "netzwerk/texts/resolver_file.h"

#include <array>

#include "netzwerk/texts/line_model.h"
#include "netzwerk/texts/text_patterns.h"

namespace k31::netzwerk {
namespace {

bool isNameserverLine(std::string_view line) { return matchLine(textPatterns().nameserverPattern, line); }

}  // namespace

std::vector<std::string> parseNameservers(std::string_view text) {
  std::vector<std::string> servers;
  for (std::string_view line : splitLineViews(text)) {
    std::array<re2::StringPiece, 2> groups;
    if (matchLine(textPatterns().nameserverPattern, line, groups.data(), groups.size())) {
      servers.emplace_back(groups[1]);
    }
  }
  return servers;
}

std::string applyDNS(std::string_view text, const std::vector<std::string>& servers) {
  std::string_view lineEnd = text.empty() ? "\n" : lineEndOf(text);
  std::vector<std::string> serverLines;
  serverLines.reserve(servers.size());
  for (const std::string& server : servers) serverLines.push_back("nameserver " + server);

  std::vector<std::string_view> lines;
  bool replaced = false;
  if (!text.empty()) {
    std::vector<std::string_view> oldLines = splitLineViews(text);
    // Dropping the empty last element keeps the single line end appended below from doubling.
    if (oldLines.back().empty()) oldLines.pop_back();
    lines.reserve(oldLines.size() + serverLines.size());
    for (std::string_view line : oldLines) {
      if (!isNameserverLine(line)) {
        lines.push_back(line);
      } else if (!replaced) {
        lines.insert(lines.end(), serverLines.begin(), serverLines.end());
        replaced = true;
      }
    }
  }
  if (!replaced) lines.insert(lines.end(), serverLines.begin(), serverLines.end());

  std::string result = joinLineViews(lines, lineEnd);
  // The result always ends with a line end; empty text and no servers give '\n'.
  result.append(lineEnd);
  return result;
}

}  // namespace k31::netzwerk
