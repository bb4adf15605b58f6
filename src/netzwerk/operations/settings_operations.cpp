#include "netzwerk/operations/settings_operations.h"

// Placeholder until the load and save operations land.
namespace k31::netzwerk {
Result<NetSettings> LoadSettings(const Dialer&, std::string_view) { return Error{"TODO"}; }
Result<SaveOutcome> SaveSettings(const Dialer&, std::string_view, NetSettings, bool) { return Error{"TODO"}; }
Result<NetSettings> loadSettingsOn(Connection&) { return Error{"TODO"}; }
}  // namespace k31::netzwerk
