#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace k31::blackbox {

struct Answer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& name) const;
};

// One client connection to 127.0.0.1, speaking HTTP/1.1 by hand so tests can send anything.
class ClientConnection {
 public:
  explicit ClientConnection(std::uint16_t port);
  ~ClientConnection();
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // False once the server no longer takes bytes.
  bool send(std::string_view bytes);
  // The next answer; nothing if the connection closed or no full answer came in time.
  // headOnly: the answer to a HEAD request, which has no body.
  std::optional<Answer> readAnswer(std::chrono::milliseconds timeout = std::chrono::seconds(5),
                                   bool headOnly = false);
  // True if the server closed the connection within the timeout, without sending anything
  // more.
  bool closedWithoutAnswer(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Bytes received but not yet taken by readAnswer.
  const std::string& pending() const { return received_; }

 private:
  bool receiveMore(std::chrono::steady_clock::time_point deadline);
  int fd_ = -1;
  std::string received_;
  bool closed_ = false;
};

// A request text with the headers given, a Content-Length for a body and nothing else.
std::string requestText(std::string_view method, std::string_view target,
                        const std::map<std::string, std::string>& headers = {}, std::string_view body = "");

// Sends one request on a fresh connection and reads the answer.
std::optional<Answer> exchange(std::uint16_t port, std::string_view method, std::string_view target,
                               const std::map<std::string, std::string>& headers = {},
                               std::string_view body = "");

}  // namespace k31::blackbox
