#pragma once

#include <chrono>
#include <string>

#include "util/result.h"

#ifdef _WIN32
#include <winsock2.h>
#endif

// The TCP connection under the SSH protocol, opened by hand so that name resolution and
// the connection attempt share one time limit.
namespace k31::netzwerk {

#ifdef _WIN32
using NativeSocket = SOCKET;
inline constexpr NativeSocket noSocket = INVALID_SOCKET;
#else
using NativeSocket = int;
inline constexpr NativeSocket noSocket = -1;
#endif

// Owns one socket and closes it.
class Socket {
 public:
  Socket() = default;
  explicit Socket(NativeSocket handle) : handle_(handle) {}
  Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = noSocket; }
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  NativeSocket get() const { return handle_; }

 private:
  NativeSocket handle_ = noSocket;
};

// Resolves host and connects to port within limit, with Nagle's algorithm off (each
// command's small packets would otherwise wait for the peer's delayed ACK). The error is
// the network layer's text: it contains "i/o timeout" when the limit ran out and
// "refused" when the peer refused the connection.
Result<Socket> connectTcp(const std::string& host, int port, std::chrono::milliseconds limit);

}  // namespace k31::netzwerk
