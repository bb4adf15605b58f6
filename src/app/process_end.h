#pragma once

#include <chrono>
#include <string_view>

namespace k31::app {

inline constexpr std::chrono::milliseconds quitDelay{300};

// Ends the process at once: running requests and their connections are cut off, nothing is
// cleaned up.
[[noreturn]] void endProcess(int status);

// Writes the message and a line feed to standard error, then ends with status 1.
[[noreturn]] void fatal(std::string_view message);

// Ends the process quitDelay from now, leaving time to send the answer to the quit call.
// Every call starts a timer of its own.
void startQuitTimer();

}  // namespace k31::app
