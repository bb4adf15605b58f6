#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "netzwerk/net_settings.h"
#include "netzwerk/ssh/connection.h"
#include "util/result.h"

// The load and save operations behind the API.
namespace k31::netzwerk {

// Opens a connection to the controller at the given host (dial, bound to its settings).
using Dialer = std::function<Result<std::unique_ptr<Connection>>(std::string_view host)>;

// What a successful save did.
struct SaveOutcome {
  bool unchanged = false;
  std::string backup;  // backup paths joined by LF, configuration file first
  bool rebooting = false;
};

Result<NetSettings> LoadSettings(const Dialer& dial, std::string_view host);
Result<SaveOutcome> SaveSettings(const Dialer& dial, std::string_view host, NetSettings settings, bool reboot);

// The same on a connection that is already open; the caller closes it.
Result<NetSettings> loadSettingsOn(Connection& connection);

}  // namespace k31::netzwerk
