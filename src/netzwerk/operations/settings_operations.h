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

inline constexpr std::string_view rebootCommand = "nohup sh -c 'sleep 2; reboot' >/dev/null 2>&1 &";

Result<NetSettings> LoadSettings(const Dialer& dial, std::string_view host);
Result<SaveOutcome> SaveSettings(const Dialer& dial, std::string_view host, NetSettings settings,
                                 bool reboot);

// The settings as the save writes them: trimmed, normalised and checked. Mode is
// "static" or "dhcp"; the error holds every message, one per line.
Result<NetSettings> prepareSave(NetSettings settings);

// The remote part of each operation on a connection that is already open; the caller
// closes it. stamp gives the time stamp for backup names, asked at most once.
Result<NetSettings> loadSettingsOn(Connection& connection);
Result<SaveOutcome> saveSettingsOn(Connection& connection, const NetSettings& prepared, bool reboot,
                                   const std::function<std::string()>& stamp);

}  // namespace k31::netzwerk
