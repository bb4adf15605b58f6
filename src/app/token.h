#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace k31::app {

// 16 secure random bytes as 32 lowercase hexadecimal digits, high half of each byte first.
Result<std::string> makeToken();

std::string lowercaseHex(std::string_view bytes);

// Takes the same time for every given text of the token's length, so the answer time
// tells an attacker nothing about how much of a guess was right.
bool matchesToken(std::string_view given, std::string_view token);

}  // namespace k31::app
