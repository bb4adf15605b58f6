#include "app/http_server.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <thread>

#include "app/http_connection.h"

namespace k31::app {

namespace {

using boost::asio::ip::tcp;
namespace errc = boost::system::errc;

// The back-off starts at 5 ms and doubles per failure up to 1 s: 5, 10, 20, ..., 640, then 1000.
constexpr std::chrono::milliseconds firstBackOff{5};
constexpr std::chrono::milliseconds longestBackOff{1000};

// Errors after which a later accept can succeed again.
bool isPassing(const boost::system::error_code& ec) {
  return ec == errc::too_many_files_open || ec == errc::too_many_files_open_in_system ||
         ec == errc::no_buffer_space || ec == errc::not_enough_memory || ec == errc::connection_aborted ||
         ec == errc::connection_reset || ec == errc::interrupted || ec == errc::protocol_error ||
         ec == errc::resource_unavailable_try_again || ec == errc::operation_not_permitted;
}

Error listenError(std::string_view step, const std::string& reason) {
  return Error{std::string(step) + " 127.0.0.1:0: " + reason};
}

}  // namespace

struct LoopbackServer::Listener {
  // Accepts here are synchronous on the calling thread, so one concurrency hint is enough.
  boost::asio::io_context io{1};
  tcp::acceptor acceptor{io};
};

LoopbackServer::LoopbackServer(std::unique_ptr<Listener> listener) : listener_(std::move(listener)) {}
LoopbackServer::LoopbackServer(LoopbackServer&&) noexcept = default;
LoopbackServer::~LoopbackServer() = default;

Result<LoopbackServer> LoopbackServer::open() {
  try {
    auto listener = std::make_unique<Listener>();
    boost::system::error_code ec;
    // Opened step by step: the endpoint constructor would set SO_REUSEADDR, which on
    // Windows lets another process take over the port.
    listener->acceptor.open(tcp::v4(), ec);
    if (ec) return listenError("socket", ec.message());
    // Port 0 lets the system choose a free port; port() reports which one it chose.
    listener->acceptor.bind(tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0), ec);
    if (ec) return listenError("bind", ec.message());
    listener->acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
    if (ec) return listenError("listen", ec.message());
    return LoopbackServer(std::move(listener));
  } catch (const std::exception& e) {
    // Exceptions, such as a failed allocation of the listener, are reported under the listen step.
    return listenError("listen", e.what());
  }
}

std::uint16_t LoopbackServer::port() const {
  boost::system::error_code ec;
  // On error local_endpoint yields a default endpoint, so the port is then 0.
  return listener_->acceptor.local_endpoint(ec).port();
}

void LoopbackServer::serve(const RouteTable& routes) {
  auto backOff = firstBackOff;
  for (;;) {
    boost::system::error_code ec;
    // Each attempt gets a fresh socket, because the previous one was either moved into a thread or
    // left behind by a failed accept.
    tcp::socket socket(listener_->io);
    listener_->acceptor.accept(socket, ec);
    if (!ec) {
      try {
        // The thread owns the socket; routes is passed by reference, so the table must outlive
        // every connection thread.
        std::thread(serveConnection, std::move(socket), std::cref(routes)).detach();
        // A successful hand-off resets the back-off.
        backOff = firstBackOff;
        continue;
      } catch (const std::exception&) {
        // No thread to be had right now: the connection is dropped, the server waits a little.
      }
    } else if (!isPassing(ec)) {
      return;
    }
    std::this_thread::sleep_for(backOff);
    // Example: after three failures in a row the waits were 5, 10 and 20 ms, and the next one is
    // 40 ms.
    backOff = std::min(backOff * 2, longestBackOff);
  }
}

}  // namespace k31::app
