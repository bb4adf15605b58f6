#pragma once

#include <string>
#include <string_view>
#include <vector>

// The line model of the controller's text files.
namespace k31::netzwerk {

// "\r\n" when the text holds CR LF anywhere, otherwise "\n".
std::string_view lineEndOf(std::string_view text);

// Turns every CR LF into LF, then splits at every LF. Always one element more than the
// text has LFs; a lone CR stays part of its line.
std::vector<std::string> splitLines(std::string_view text);

// The same split as views into text, which must outlive them.
std::vector<std::string_view> splitLineViews(std::string_view text);

// Concatenates the lines with lineEnd between each two.
std::string joinLines(const std::vector<std::string>& lines, std::string_view lineEnd);
std::string joinLineViews(const std::vector<std::string_view>& lines, std::string_view lineEnd);

}  // namespace k31::netzwerk
