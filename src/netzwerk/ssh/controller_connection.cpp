/*
 * Opens authenticated SSH connections to a controller. dial trims and checks the host; connect
 * then opens a TCP socket within a time limit and logs in over it with libssh, checking the host
 * key against the shared store. ControllerAccess carries the service account or the error from
 * loading it, so every dial repeats that error instead of the program failing at start-up.
 */
#include "netzwerk/ssh/controller_connection.h"

#include <chrono>
#include <mutex>

#include "netzwerk/ssh/client_messages.h"
#include "netzwerk/ssh/known_hosts.h"
#include "netzwerk/ssh/ssh_connection.h"
#include "netzwerk/ssh/ssh_login.h"
#include "netzwerk/ssh/tcp_connect.h"
#include "netzwerk/texts/unicode_text.h"

namespace k31::netzwerk {

class ControllerAccess {
 public:
  ControllerAccess(Result<ServiceAccount> account, std::filesystem::path knownHostsFile)
      : account_(std::move(account)), hostKeys_(std::move(knownHostsFile)) {}

  const Result<ServiceAccount>& account() const { return account_; }
  HostKeyStore& hostKeys() { return hostKeys_; }

 private:
  Result<ServiceAccount> account_;
  HostKeyStore hostKeys_;
};

namespace {

// Resolving a name and establishing the TCP connection together.
constexpr std::chrono::seconds connectTimeLimit{8};

void initialiseLibssh() {
  // call_once runs ssh_init exactly once, even when the first dials happen at the same time.
  static std::once_flag initialised;
  std::call_once(initialised, [] { ssh_init(); });
}

// The SSH client's part of dial; its errors are the client's texts.
Result<std::unique_ptr<Connection>> connect(const std::string& host, ControllerAccess& access,
                                            const ServiceAccount& account) {
  initialiseLibssh();
  Result<Socket> socket = connectTcp(host, sshPort, connectTimeLimit);
  if (!socket) return socket.error();
  // logIn is given only the raw socket handle, while the Socket stays here until the connection
  // takes it. The key is looked up under the known_hosts name, which on port 22 is the plain host.
  Result<SessionHandle> session =
      logIn(socket->get(), account, access.hostKeys(), knownHostsName(host, sshPort));
  if (!session) return session.error();
  return makeSshConnection(std::move(*socket), std::move(*session));
}

}  // namespace

std::shared_ptr<ControllerAccess> makeControllerAccess(const std::filesystem::path& configDir) {
  return std::make_shared<ControllerAccess>(loadServiceAccount(configDir), configDir / knownHostsFileName);
}

std::shared_ptr<ControllerAccess> makeControllerAccess(ServiceAccount account,
                                                       const std::filesystem::path& knownHostsFile) {
  return std::make_shared<ControllerAccess>(std::move(account), knownHostsFile);
}

std::string dialledAddress(std::string_view trimmedHost) {
  std::string port = std::to_string(sshPort);
  if (trimmedHost.find(':') != std::string_view::npos) return "[" + std::string(trimmedHost) + "]:" + port;
  return std::string(trimmedHost) + ":" + port;
}

Result<std::unique_ptr<Connection>> dial(std::string_view host, ControllerAccess& access) {
  std::string trimmed = trimSpace(host);
  // An empty host is reported before a missing account.
  if (trimmed.empty()) return Error{"Bitte die aktuelle IP-Adresse des Controllers eingeben."};
  std::string address = dialledAddress(trimmed);
  if (!access.account()) return access.account().error();

  Result<std::unique_ptr<Connection>> connection = connect(trimmed, access, *access.account());
  // Only connect's failures are translated; the account error above is returned exactly as it was
  // loaded.
  if (!connection) return Error{dialFailureMessage(connection.error().message, trimmed, address)};
  return connection;
}

}  // namespace k31::netzwerk
