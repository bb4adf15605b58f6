#pragma once

#include <cstdint>
#include <memory>

#include "app/routes.h"
#include "util/result.h"

namespace k31::app {

// A plain HTTP/1.1 server on 127.0.0.1 at a port the system chooses. It has no time limits
// of its own; each client connection is served on a thread of its own, so idle keep-alive
// connections never hold up other requests.
class LoopbackServer {
 public:
  // Opens the listening socket; the error message names what failed and why.
  static Result<LoopbackServer> open();

  LoopbackServer(LoopbackServer&&) noexcept;
  ~LoopbackServer();

  std::uint16_t port() const;

  // Returns only when accepting connections fails for good.
  void serve(const RouteTable& routes);

 private:
  struct Listener;
  explicit LoopbackServer(std::unique_ptr<Listener> listener);
  std::unique_ptr<Listener> listener_;
};

}  // namespace k31::app
