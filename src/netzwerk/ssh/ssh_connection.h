#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "netzwerk/ssh/connection.h"
#include "netzwerk/ssh/libssh_handles.h"
#include "netzwerk/ssh/tcp_connect.h"
#include "util/result.h"

namespace k31::netzwerk {

inline constexpr std::chrono::seconds commandTimeLimit{15};
// Output beyond this is not kept: a controller file is a few kilobytes, and a peer that
// sends without end must not exhaust the PC's memory within the time limit.
inline constexpr std::size_t commandOutputLimit = std::size_t{16} << 20;

// A logged-in connection; each run is one session of its own. Used by one thread at a time.
class SshConnection final : public Connection {
 public:
  SshConnection(Socket socket, SessionHandle session, EventHandle event);
  ~SshConnection() override;
  SshConnection(const SshConnection&) = delete;
  SshConnection& operator=(const SshConnection&) = delete;

  RunOutcome run(std::string_view command, std::optional<std::string_view> input) override;

 private:
  // Handles the connection's traffic for at most the given time (-1: until something
  // happens); false once the connection is gone.
  bool pump(int milliseconds);

  // Destroyed in reverse order: the session lets go of the socket before it is closed.
  Socket socket_;
  SessionHandle session_;
  EventHandle event_;
};

// Switches the logged-in session to the non-blocking form that run needs.
Result<std::unique_ptr<Connection>> makeSshConnection(Socket socket, SessionHandle session);

}  // namespace k31::netzwerk
