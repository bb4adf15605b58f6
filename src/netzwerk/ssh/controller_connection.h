#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "netzwerk/ssh/connection.h"
#include "netzwerk/ssh/credentials.h"
#include "util/result.h"

namespace k31::netzwerk {

inline constexpr int sshPort = 22;

// Everything dial needs besides the host: the service account (or the reason there is
// none) and the host-key store. Made once at start-up, then shared by all requests.
class ControllerAccess;

// Reads the service account from the environment or from the credentials file in
// configDir, and keeps the host-key store in that folder.
std::shared_ptr<ControllerAccess> makeControllerAccess(const std::filesystem::path& configDir);

// The same with a given account and host-key store file.
std::shared_ptr<ControllerAccess> makeControllerAccess(ServiceAccount account,
                                                       const std::filesystem::path& knownHostsFile);

// The host and port as dialled: "[host]:22" when the host contains a colon, else "host:22".
std::string dialledAddress(std::string_view trimmedHost);

// Opens one authenticated SSH connection to the controller at host, port sshPort.
Result<std::unique_ptr<Connection>> dial(std::string_view host, ControllerAccess& access);

}  // namespace k31::netzwerk
