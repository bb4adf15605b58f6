#pragma once

#include <functional>

#include "app/api_json.h"
#include "app/routes.h"
#include "netzwerk/operations/settings_operations.h"

// The four operations behind the API and the route table that binds them.
namespace k31::app {

Result<JsonValue> ping(const apiRequest& request);

// Starts the quit timer and answers at once.
apiOperation quitOperation(std::function<void()> startTimer);

apiOperation loadOperation(netzwerk::Dialer dial);
apiOperation saveOperation(netzwerk::Dialer dial);

SaveResult toSaveResult(const netzwerk::SaveOutcome& outcome);

RouteTable makeRouteTable(ProcessState& state, std::string_view page, netzwerk::Dialer dial,
                          std::function<void()> startQuitTimer);

}  // namespace k31::app
