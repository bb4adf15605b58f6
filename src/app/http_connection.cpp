#include "app/http_connection.h"

#include <algorithm>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace k31::app {

namespace {

namespace http = boost::beast::http;
using boost::asio::ip::tcp;
using RequestParser = http::request_parser<http::buffer_body>;

// Room for one full header plus whatever the client sent behind it in the same reads.
constexpr std::size_t bufferLimit = 2 * headerLimit;
// How long unread input may wait before the close; without it the kernel answers the
// unread bytes with a reset that can destroy the answer still on its way to the client.
constexpr std::chrono::milliseconds lingerBeforeReset{500};

class SocketBody final : public RequestBody {
 public:
  SocketBody(tcp::socket& socket, boost::beast::flat_buffer& buffer, RequestParser& parser)
      : socket_(socket), buffer_(buffer), parser_(parser) {}

  std::string readUpTo(std::size_t limit) override {
    std::string body;
    if (parser_.is_done()) return body;
    confirmContinue();
    char chunk[8192];
    while (!parser_.is_done() && body.size() < limit) {
      std::size_t room = std::min(sizeof chunk, limit - body.size());
      parser_.get().body().data = chunk;
      parser_.get().body().size = room;
      boost::system::error_code ec;
      http::read(socket_, buffer_, parser_, ec);
      if (ec == http::error::need_buffer) ec = {};
      body.append(chunk, room - parser_.get().body().size);
      if (ec) {
        failed_ = true;
        break;
      }
    }
    return body;
  }

  bool failed() const { return failed_; }

 private:
  // A client that waits for permission to send its body gets it once the body is wanted.
  void confirmContinue() {
    const auto& header = parser_.get();
    auto expect = header.find(http::field::expect);
    if (header.version() != 11 || expect == header.end() ||
        !boost::beast::iequals(expect->value(), "100-continue")) {
      return;
    }
    boost::system::error_code ec;
    boost::asio::write(socket_, boost::asio::buffer(std::string_view("HTTP/1.1 100 Continue\r\n\r\n")), ec);
  }

  tcp::socket& socket_;
  boost::beast::flat_buffer& buffer_;
  RequestParser& parser_;
  bool failed_ = false;
};

std::string_view firstField(const http::request_header<>& header, std::string_view name) {
  auto field = header.find(name);
  return field == header.end() ? std::string_view{} : std::string_view(field->value());
}

bool send(tcp::socket& socket, HttpResponse answer, bool headOnly, bool keepAlive) {
  http::response<http::string_body> response;
  response.version(11);
  response.result(answer.status);
  for (auto& [name, value] : answer.headers) response.set(name, value);
  response.body() = std::move(answer.body);
  response.keep_alive(keepAlive);
  response.prepare_payload();
  http::response_serializer<http::string_body> serializer(response);
  boost::system::error_code ec;
  if (headOnly) {
    http::write_header(socket, serializer, ec);
  } else {
    http::write(socket, serializer, ec);
  }
  return !ec;
}

void closeConnection(tcp::socket& socket, bool inputLeft) {
  boost::system::error_code ec;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  if (inputLeft && !ec) std::this_thread::sleep_for(lingerBeforeReset);
  socket.close(ec);
}

void serveRequests(tcp::socket& socket, const RouteTable& routes) {
  boost::system::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  boost::beast::flat_buffer buffer(bufferLimit);
  for (;;) {
    RequestParser parser;
    parser.header_limit(headerLimit);
    parser.body_limit(boost::none);
    http::read_header(socket, buffer, parser, ec);
    if (ec) return closeConnection(socket, false);

    const auto& header = parser.get();
    HttpRequest request{header.method_string(), header.target(), firstField(header, "X-Token")};
    SocketBody body(socket, buffer, parser);
    HttpResponse answer = routes.handle(request, body);

    bool keepAlive = parser.keep_alive() && parser.is_done() && !body.failed();
    bool sent = send(socket, std::move(answer), header.method() == http::verb::head, keepAlive);
    if (!sent || !keepAlive) return closeConnection(socket, !parser.is_done() && !body.failed());
  }
}

}  // namespace

void serveConnection(tcp::socket socket, const RouteTable& routes) {
  try {
    serveRequests(socket, routes);
  } catch (...) {
    // Out of memory or a library fault: only this connection is given up.
  }
}

}  // namespace k31::app
