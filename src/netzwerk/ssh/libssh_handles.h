#pragma once

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <memory>

// Owners for libssh's handles.
namespace k31::netzwerk {

struct SessionRelease {
  // Disconnecting first makes libssh forget the socket it was given instead of closing it;
  // the socket's own owner closes it afterwards.
  void operator()(ssh_session session) const {
    ssh_disconnect(session);
    ssh_free(session);
  }
};
using SessionHandle = std::unique_ptr<ssh_session_struct, SessionRelease>;

struct KeyRelease {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};
using KeyHandle = std::unique_ptr<ssh_key_struct, KeyRelease>;

struct EventRelease {
  void operator()(ssh_event event) const { ssh_event_free(event); }
};
using EventHandle = std::unique_ptr<ssh_event_struct, EventRelease>;

}  // namespace k31::netzwerk
