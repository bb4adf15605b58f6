#include "netzwerk/ssh/remote_files.h"

// Placeholder until the remote file operations land.
namespace k31::netzwerk {
Result<RemoteFile> readFile(Connection&, std::string_view) { return Error{"TODO"}; }
Result<std::string> readConfig(Connection&) { return Error{"TODO"}; }
WriteOutcome writeFile(Connection&, std::string_view, std::string_view, bool, std::string_view) {
  return {"", Error{"TODO"}};
}
}  // namespace k31::netzwerk
