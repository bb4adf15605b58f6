#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

// The few things that differ between Windows and POSIX systems.
namespace k31::platform {

// Bytes from the operating system's cryptographically secure random source.
Result<std::string> secureRandomBytes(std::size_t count);

// Lets writes to a closed pipe or socket fail with an error instead of ending the process.
void ignoreBrokenPipe();

// Asks the desktop to open the address in the default browser. Returns at once; the
// browser's output is discarded and a failure to start it is ignored.
void openBrowser(const std::string& address);

// The per-user folder for this program's files (credentials, known host keys). It may
// not exist yet.
std::filesystem::path userConfigDir();

// The local date and time now as "YYYYMMDD_HHMMSS".
std::string localTimeStamp();

// False when users other than the file's owner may read it (or it cannot be examined).
bool isPrivateToOwner(const std::filesystem::path& file);

}  // namespace k31::platform
