#include "netzwerk/ssh/controller_connection.h"

// Placeholder until the SSH client lands.
namespace k31::netzwerk {
class ControllerAccess {};
std::shared_ptr<ControllerAccess> makeControllerAccess(const std::filesystem::path&) {
  return std::make_shared<ControllerAccess>();
}
Result<std::unique_ptr<Connection>> dial(std::string_view, ControllerAccess&) { return Error{"TODO"}; }
}  // namespace k31::netzwerk
