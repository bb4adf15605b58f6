#pragma once

#include <string>
#include <string_view>

#include "netzwerk/ssh/connection.h"
#include "util/result.h"

// Reading and safely replacing files on the controller, all through shell commands.
namespace k31::netzwerk {

inline constexpr std::string_view configPath = "/boot/Tevrane/Network/config";
inline constexpr std::string_view dnsPath = "/boot/Tevrane/Network/dns";

struct RemoteFile {
  std::string content;  // empty when the file does not exist
  bool exists = false;
};

// A file that test -f plainly reports missing is no error; an existence test that gives no
// answer (time-out, signal, lost connection) is, like a failed read.
Result<RemoteFile> readFile(Connection& connection, std::string_view path);

// The content of configPath; a missing file is an error.
Result<std::string> readConfig(Connection& connection);

// What writeFile did: the backup copy's path (empty when none was made), also when a
// later step failed, and the error of the step that failed.
struct WriteOutcome {
  std::string backupPath;
  std::optional<Error> error;
};

// Backup copy (when asked for), temporary file, atomic rename with flush, read-back check.
WriteOutcome writeFile(Connection& connection, std::string_view path, std::string_view content, bool backup,
                       std::string_view stamp);

}  // namespace k31::netzwerk
