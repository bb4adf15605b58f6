#pragma once

#include <string_view>

#include "netzwerk/ssh/credentials.h"
#include "netzwerk/ssh/known_hosts.h"
#include "netzwerk/ssh/libssh_handles.h"
#include "netzwerk/ssh/tcp_connect.h"
#include "util/result.h"

namespace k31::netzwerk {

// Runs the SSH protocol over an open TCP connection: version and key exchange with the
// program's algorithm lists, the host-key check against the store under knownHostsName,
// and the login as the service account. The error is the SSH client's text.
Result<SessionHandle> logIn(NativeSocket socket, const ServiceAccount& account, HostKeyStore& hostKeys,
                            std::string_view knownHostsName);

}  // namespace k31::netzwerk
