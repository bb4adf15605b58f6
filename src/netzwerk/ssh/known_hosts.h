#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

// The host-key store: the key each controller address presented at first contact, kept in
// a file of OpenSSH's known_hosts format so ssh-keygen -F, -R and -lf work on it.
namespace k31::netzwerk {

inline constexpr std::string_view knownHostsFileName = "known_hosts";

// A public key as it travels in the protocol: its algorithm name and its wire-format bytes.
struct HostKey {
  std::string type;
  std::string blob;
};

// How OpenSSH names an address in known_hosts: the plain host on port 22 (also an IPv6
// address, without brackets), "[host]:port" on any other port.
std::string knownHostsName(std::string_view host, int port);

std::string encodeBase64(std::string_view bytes);
std::optional<std::string> decodeBase64(std::string_view text);

// How a presented key compares with the store.
struct HostKeyVerdict {
  bool changed = false;  // a different key is recorded for the address
  int line = 0;          // the line holding that recorded key (counted from 1)
};

class HostKeyStore {
 public:
  explicit HostKeyStore(std::filesystem::path file) : file_(std::move(file)) {}

  const std::filesystem::path& file() const { return file_; }

  // Accepts a key recorded for the name, records a key for a name met the first time
  // (a store that cannot be written does not stop the connection) and reports a different
  // key. Fails only when an existing store cannot be read.
  Result<HostKeyVerdict> verify(std::string_view name, const HostKey& key);

 private:
  std::filesystem::path file_;
  std::mutex lock_;
};

// The explanation for a refused connection; it must not contain "unable to authenticate",
// "timeout" or "refused", which select other messages.
std::string hostKeyChangedText(std::string_view fingerprint, const std::filesystem::path& file, int line);

}  // namespace k31::netzwerk
