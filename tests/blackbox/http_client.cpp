/*
 * Hand-written HTTP/1.1 client over a loopback TCP socket for black-box tests. ClientConnection
 * buffers everything received in received_. receiveMore is the only method that reads the socket
 * and records end of stream in closed_; readAnswer cuts one answer off the front of that buffer,
 * and closedWithoutAnswer drains it to detect a silent close. requestText builds raw request bytes
 * and exchange sends them on a throwaway connection.
 */
#include "http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace k31::blackbox {

// Lower-cases the name to match the keys readAnswer stores, and returns the marker <missing> so an
// absent header differs from an empty one.
std::string Answer::header(const std::string& name) const {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  auto found = headers.find(lower);
  return found == headers.end() ? std::string("<missing>") : found->second;
}

// A failed connect leaves fd_ at -1, which connected() reports, and later sends then fail.
ClientConnection::ClientConnection(std::uint16_t port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  int on = 1;
  // Disables Nagle's algorithm so small requests go out at once instead of being held back.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

ClientConnection::~ClientConnection() {
  if (fd_ >= 0) close(fd_);
}

// Loops because send may take only part of the bytes; MSG_NOSIGNAL turns writing to a closed peer
// into an error return instead of SIGPIPE.
bool ClientConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Returns false on timeout without marking the connection closed, but sets closed_ on end of
// stream or a receive error, after which every call returns false at once.
bool ClientConnection::receiveMore(std::chrono::steady_clock::time_point deadline) {
  if (closed_) return false;
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() < 0) return false;
  pollfd wait{fd_, POLLIN, 0};
  if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) return false;
  char chunk[65536];
  ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
  if (got <= 0) {
    closed_ = true;
    return false;
  }
  received_.append(chunk, static_cast<std::size_t>(got));
  return true;
}

// Bytes past this answer stay in received_ for the next call. Example: HTTP/1.1 200 OK with
// Content-Length: 5 gives status 200 (three characters from offset 9) and a five-byte body.
std::optional<Answer> ClientConnection::readAnswer(std::chrono::milliseconds timeout, bool headOnly) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t headerEnd;
  while ((headerEnd = received_.find("\r\n\r\n")) == std::string::npos) {
    if (!receiveMore(deadline)) return std::nullopt;
  }
  Answer answer;
  // Keeps the last header line's CRLF so each line in the loop below ends with one.
  std::string head = received_.substr(0, headerEnd + 2);
  std::size_t lineEnd = head.find("\r\n");
  std::string statusLine = head.substr(0, lineEnd);
  if (!statusLine.starts_with("HTTP/1.1 ") || statusLine.size() < 12) return std::nullopt;
  answer.status = std::stoi(statusLine.substr(9, 3));
  for (std::size_t at = lineEnd + 2; at < head.size();) {
    std::size_t end = head.find("\r\n", at);
    std::string line = head.substr(at, end - at);
    at = end + 2;
    std::size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::size_t valueStart = line.find_first_not_of(' ', colon + 1);
    answer.headers[name] = valueStart == std::string::npos ? "" : line.substr(valueStart);
  }
  received_.erase(0, headerEnd + 4);
  std::size_t length = 0;
  // A body is read only when Content-Length is given, the status is at least 200 and the request
  // was not HEAD; otherwise the body is empty.
  if (!headOnly && answer.status >= 200 && answer.headers.count("content-length") != 0) {
    length = std::stoul(answer.headers["content-length"]);
  }
  while (received_.size() < length) {
    if (!receiveMore(deadline)) return std::nullopt;
  }
  answer.body = received_.substr(0, length);
  received_.erase(0, length);
  return answer;
}

// Reads until the peer closes or the deadline passes; true only if it closed and nothing,
// including leftovers from earlier answers, is buffered.
bool ClientConnection::closedWithoutAnswer(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (receiveMore(deadline)) {
  }
  return closed_ && received_.empty();
}

std::string requestText(std::string_view method, std::string_view target,
                        const std::map<std::string, std::string>& headers, std::string_view body) {
  // Host is always sent; the other headers follow in the map's sorted order, and Content-Length is
  // added only for a non-empty body.
  std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "\r\n";
  text += body;
  return text;
}

std::optional<Answer> exchange(std::uint16_t port, std::string_view method, std::string_view target,
                               const std::map<std::string, std::string>& headers, std::string_view body) {
  // The connection closes when it goes out of scope on return.
  ClientConnection connection(port);
  if (!connection.send(requestText(method, target, headers, body))) return std::nullopt;
  return connection.readAnswer();
}

}  // namespace k31::blackbox
