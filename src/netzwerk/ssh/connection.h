#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace k31::netzwerk {

// What a remote command gave: its standard output (also on failure, as far as captured)
// and the error, if it failed.
struct RunOutcome {
  std::string output;
  std::optional<Error> error;
};

// An open, logged-in connection to a controller. Destroying it closes it, and with it
// every session still open on it. The seam between the SSH client and everything that
// works with remote commands and files, so those can be tested with a scripted fake.
class Connection {
 public:
  virtual ~Connection() = default;

  // Runs one shell command in a session of its own, within the command time limit.
  // With no input the command sees end of input at once; otherwise exactly these bytes.
  virtual RunOutcome run(std::string_view command, std::optional<std::string_view> input) = 0;
};

inline RunOutcome run(Connection& connection, std::string_view command,
                      std::optional<std::string_view> input = std::nullopt) {
  return connection.run(command, input);
}

}  // namespace k31::netzwerk
