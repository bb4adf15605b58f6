/*
 * Dispatches each request by the exact path of its target and falls back to one handler otherwise.
 * It also builds the page and API handlers, both of which check the token. The API wrapper refuses
 * before doing anything else, and a status 200 JSON body or a status 400 error JSON carries each
 * operation's result.
 */
#include "app/routes.h"

#include "app/request_target.h"
#include "app/token.h"

namespace k31::app {

RouteTable::RouteTable(HttpHandler fallback) : fallback_(std::move(fallback)) {}

// Adding a path twice replaces the earlier handler.
void RouteTable::add(std::string path, HttpHandler handler) { exact_[std::move(path)] = std::move(handler); }

HttpResponse RouteTable::handle(const HttpRequest& request, RequestBody& body) const {
  // The query is cut off before the lookup; std::less<> lets a string_view be looked up without
  // making a string.
  auto route = exact_.find(splitTarget(request.target).path);
  return route == exact_.end() ? fallback_(request, body) : route->second(request, body);
}

HttpResponse refusal(std::string_view message) {
  return {403,
          {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}},
          std::string(message) + "\n"};
}

HttpHandler pageRoute(const ProcessState& state, std::string_view page) {
  // The state is held by reference and the page as a view, so both must outlive the handler.
  return [&state, page](const HttpRequest& request, RequestBody&) {
    RequestTarget target = splitTarget(request.target);
    auto given = firstQueryValue(target.query, "t");
    if (target.path != "/" || !given || !matchesToken(*given, state.token)) {
      return refusal("Bitte das Programm neu starten.");
    }
    return HttpResponse{200,
                        {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}},
                        std::string(page)};
  };
}

HttpHandler api(apiOperation operation, ProcessState& state) {
  return [operation = std::move(operation), &state](const HttpRequest& request, RequestBody& body) {
    // The method comparison is case-sensitive, so "post" is refused; a missing X-Token is empty
    // and differs in length from the token.
    if (request.method != "POST" || !matchesToken(request.xToken, state.token)) return refusal("forbidden");
    // Only calls that pass the check count as activity, so refused requests do not keep the
    // process alive.
    state.stampActivity();
    // The body is read only after the check, so refused requests never have theirs read.
    apiRequest decoded = decodeApiRequest(body.readUpTo(bodyLimit));
    Result<JsonValue> result = operation(decoded);
    HttpResponse response{200, {{"Content-Type", "application/json"}}, {}};
    if (result) {
      response.body = encodeJson(*result);
    } else {
      response.status = 400;
      response.body = encodeJson(errorJson(result.error().message));
    }
    return response;
  };
}

}  // namespace k31::app
