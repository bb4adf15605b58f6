/*
 * Splits text into lines at each LF, treating a CR just before it as part of the line end. Lines
 * are joined back with the one line end that lineEndOf chooses, so mixed endings come out uniform.
 */
#include "netzwerk/texts/line_model.h"

#include <algorithm>

namespace k31::netzwerk {
namespace {

template <class Line>
std::string join(const std::vector<Line>& lines, std::string_view lineEnd) {
  std::size_t size = 0;
  // Reserves an upper bound: one line end per line, which is one more than the joined text needs.
  for (const auto& line : lines) size += line.size() + lineEnd.size();
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text.append(lineEnd);
    text.append(lines[i]);
  }
  return text;
}

}  // namespace

std::string_view lineEndOf(std::string_view text) {
  return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

std::vector<std::string_view> splitLineViews(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t begin = 0;
  for (;;) {
    std::size_t lf = text.find('\n', begin);
    if (lf == std::string_view::npos) break;
    // The CR of a CR LF belongs to the line end; a CR anywhere else stays in its line.
    std::size_t end = (lf > begin && text[lf - 1] == '\r') ? lf - 1 : lf;
    lines.push_back(text.substr(begin, end - begin));
    begin = lf + 1;
  }
  // The rest after the last LF, which is empty when the text ends with LF: 'x\n' gives {x, ""}.
  lines.push_back(text.substr(begin));
  return lines;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string_view> views = splitLineViews(text);
  return {views.begin(), views.end()};
}

std::string joinLines(const std::vector<std::string>& lines, std::string_view lineEnd) {
  return join(lines, lineEnd);
}

std::string joinLineViews(const std::vector<std::string_view>& lines, std::string_view lineEnd) {
  return join(lines, lineEnd);
}

}  // namespace k31::netzwerk
