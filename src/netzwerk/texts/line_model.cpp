#include "netzwerk/texts/line_model.h"

namespace k31::netzwerk {

std::string_view lineEndOf(std::string_view text) {
  return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // CR LF counts as LF
    if (c == '\n') {
      lines.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  lines.push_back(std::move(current));
  return lines;
}

std::string joinLines(const std::vector<std::string>& lines, std::string_view lineEnd) {
  std::size_t size = 0;
  for (const auto& line : lines) size += line.size() + lineEnd.size();
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text.append(lineEnd);
    text.append(lines[i]);
  }
  return text;
}

}  // namespace k31::netzwerk
