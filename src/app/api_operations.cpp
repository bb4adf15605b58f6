/*
 * Builds the API operations as closures over a dialer or a quit callback, then binds them into a
 * route table whose fallback is the page route. Each operation takes a decoded request and yields
 * either JSON or an error; the api wrapper turns that error into a status 400 answer.
 */
#include "app/api_operations.h"

#include <utility>

namespace k31::app {

Result<JsonValue> ping(const apiRequest&) { return jsonText("ok"); }

apiOperation quitOperation(std::function<void()> startTimer) {
  // The timer is started before the answer is built, so the reply to the quit call has to go out
  // within the timer's delay.
  return [startTimer = std::move(startTimer)](const apiRequest&) -> Result<JsonValue> {
    startTimer();
    return jsonText("bye");
  };
}

apiOperation loadOperation(netzwerk::Dialer dial) {
  return [dial = std::move(dial)](const apiRequest& request) -> Result<JsonValue> {
    auto settings = netzwerk::LoadSettings(dial, request.Conn.Host);
    // An error from the remote side is passed on unchanged.
    if (!settings) return settings.error();
    return toJson(*settings);
  };
}

apiOperation saveOperation(netzwerk::Dialer dial) {
  return [dial = std::move(dial)](const apiRequest& request) -> Result<JsonValue> {
    auto outcome = netzwerk::SaveSettings(dial, request.Conn.Host, request.Settings, request.Reboot);
    if (!outcome) return outcome.error();
    return toJson(toSaveResult(*outcome));
  };
}

// Copies the three fields in order: unchanged, backup paths, rebooting.
SaveResult toSaveResult(const netzwerk::SaveOutcome& outcome) {
  return {outcome.unchanged, outcome.backup, outcome.rebooting};
}

RouteTable makeRouteTable(ProcessState& state, std::string_view page, netzwerk::Dialer dial,
                          std::function<void()> startQuitTimer) {
  // Every path not added below, "/" included, goes to the page route.
  RouteTable routes(pageRoute(state, page));
  routes.add("/api/load", api(loadOperation(dial), state));
  routes.add("/api/save", api(saveOperation(dial), state));
  routes.add("/api/ping", api(ping, state));
  routes.add("/api/quit", api(quitOperation(std::move(startQuitTimer)), state));
  return routes;
}

}  // namespace k31::app
