#include "netzwerk/texts/resolver_file.h"

#include <array>
#include <optional>

#include "netzwerk/texts/line_model.h"
#include "netzwerk/texts/text_patterns.h"

namespace k31::netzwerk {
namespace {

std::optional<std::string> nameserverOf(const std::string& line) {
  std::array<re2::StringPiece, 2> groups;
  if (!textPatterns().nameserverPattern.Match(line, 0, line.size(), RE2::ANCHOR_START, groups.data(),
                                              groups.size())) {
    return std::nullopt;
  }
  return std::string(groups[1]);
}

bool isNameserverLine(const std::string& line) {
  return textPatterns().nameserverPattern.Match(line, 0, line.size(), RE2::ANCHOR_START, nullptr, 0);
}

}  // namespace

std::vector<std::string> parseNameservers(std::string_view text) {
  std::vector<std::string> servers;
  for (const std::string& line : splitLines(text)) {
    if (std::optional<std::string> server = nameserverOf(line)) servers.push_back(std::move(*server));
  }
  return servers;
}

std::string applyDNS(std::string_view text, const std::vector<std::string>& servers) {
  std::string_view lineEnd = text.empty() ? "\n" : lineEndOf(text);
  std::vector<std::string> serverLines;
  serverLines.reserve(servers.size());
  for (const std::string& server : servers) serverLines.push_back("nameserver " + server);

  std::vector<std::string> lines;
  bool replaced = false;
  if (!text.empty()) {
    std::vector<std::string> oldLines = splitLines(text);
    if (oldLines.back().empty()) oldLines.pop_back();
    lines.reserve(oldLines.size() + serverLines.size());
    for (std::string& line : oldLines) {
      if (!isNameserverLine(line)) {
        lines.push_back(std::move(line));
      } else if (!replaced) {
        lines.insert(lines.end(), serverLines.begin(), serverLines.end());
        replaced = true;
      }
    }
  }
  if (!replaced) lines.insert(lines.end(), serverLines.begin(), serverLines.end());

  std::string result = joinLines(lines, lineEnd);
  result.append(lineEnd);
  return result;
}

}  // namespace k31::netzwerk
