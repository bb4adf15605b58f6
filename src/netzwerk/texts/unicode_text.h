#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text helpers that follow Unicode's rules, for bytes that are mostly UTF-8.
namespace k31::netzwerk {

// Removes Unicode White_Space characters (UTF-8 encoded) at both ends.
std::string trimSpace(std::string_view text);

// Splits at runs of Unicode White_Space; no empty pieces.
std::vector<std::string> splitAtSpace(std::string_view text);

// The text in double quotes with Go-style escapes (the "%q" form of messages).
std::string quoteText(std::string_view text);

}  // namespace k31::netzwerk
