#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/api_json.h"
#include "app/process_state.h"

// The route table, the page route and the api wrapper, apart from any socket.
namespace k31::app {

inline constexpr std::size_t bodyLimit = 65536;

struct HttpRequest {
  std::string_view method;  // the bytes sent, letter case kept
  std::string_view target;
  std::string_view xToken;  // first "X-Token" value; empty when missing
};

// The request body, read only when a handler asks for it.
class RequestBody {
 public:
  virtual ~RequestBody() = default;
  // At most limit bytes; a body going on beyond them is cut there, and so is one whose
  // reading failed.
  virtual std::string readUpTo(std::size_t limit) = 0;
};

struct HttpResponse {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&, RequestBody&)>;

// Exact paths, and one handler for everything else.
class RouteTable {
 public:
  explicit RouteTable(HttpHandler fallback);
  void add(std::string path, HttpHandler handler);
  HttpResponse handle(const HttpRequest& request, RequestBody& body) const;

 private:
  std::map<std::string, HttpHandler, std::less<>> exact_;
  HttpHandler fallback_;
};

// Hands out the page for "/" with the token as first "t" parameter, for any method.
HttpHandler pageRoute(const ProcessState& state, std::string_view page);

// Turns an operation into an authenticated JSON endpoint.
HttpHandler api(apiOperation operation, ProcessState& state);

HttpResponse refusal(std::string_view message);

}  // namespace k31::app
