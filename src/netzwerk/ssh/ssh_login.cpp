/*
 * Runs the client side of the SSH handshake over a socket that is already connected. configure
 * fixes every libssh option first; ssh_connect performs version and key exchange; checkHostKey
 * compares the server's key with the program's HostKeyStore; and authenticate logs in as the
 * service account. The host key is checked before any password is sent. Each failure becomes an
 * Error made by handshakeFailure from libssh's error text, or from "connection lost" when that
 * text is empty.
 */
#include "netzwerk/ssh/ssh_login.h"

#include <libssh/server.h>

#include <string>
#include <vector>

#include "netzwerk/ssh/client_messages.h"

namespace k31::netzwerk {
namespace {

// The lists offered to the controller, in this order. libssh silently drops what it cannot
// offer (the certificate host-key names, DSA, hmac-sha1-96).
constexpr const char* keyExchanges =
    "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,"
    "ecdh-sha2-nistp521,diffie-hellman-group14-sha256,diffie-hellman-group16-sha512,"
    "diffie-hellman-group-exchange-sha256,diffie-hellman-group14-sha1,diffie-hellman-group-exchange-sha1,"
    "diffie-hellman-group1-sha1";
constexpr const char* hostKeyAlgorithms =
    "rsa-sha2-256-cert-v01@openssh.com,rsa-sha2-512-cert-v01@openssh.com,ssh-rsa-cert-v01@openssh.com,"
    "ssh-dss-cert-v01@openssh.com,ecdsa-sha2-nistp256-cert-v01@openssh.com,"
    "ecdsa-sha2-nistp384-cert-v01@openssh.com,ecdsa-sha2-nistp521-cert-v01@openssh.com,"
    "ssh-ed25519-cert-v01@openssh.com,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,"
    "rsa-sha2-256,rsa-sha2-512,ssh-rsa,ssh-dss,ssh-ed25519";
constexpr const char* ciphers =
    "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,aes128-ctr,aes192-ctr,"
    "aes256-ctr";
constexpr const char* macs =
    "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha2-256,hmac-sha2-512,hmac-sha1,"
    "hmac-sha1-96";
// "no" would offer "none,zlib@openssh.com".
constexpr const char* noCompression = "none";
// The protocol run has no time limit of its own; without this libssh gives up after 10 s.
constexpr long protocolTimeLimitSeconds = 2'000'000;
// Holds no keys, so libssh cannot reorder the host-key list from a file of its own.
#ifdef _WIN32
constexpr const char* emptyKnownHosts = "NUL";
#else
constexpr const char* emptyKnownHosts = "/dev/null";
#endif

std::string libsshError(ssh_session session) {
  std::string text = ssh_get_error(session);
  return text.empty() ? "connection lost" : text;
}

Error handshakeError(ssh_session session) { return Error{handshakeFailure(libsshError(session))}; }

// The && chain stops at the first option libssh rejects; the caller then reads libssh's error
// text. SSH_OPTIONS_FD makes libssh use the given socket instead of connecting by itself, and
// turning off PROCESS_CONFIG keeps it from reading the user's ssh configuration files.
bool configure(ssh_session session, NativeSocket socket, const std::string& user) {
  bool processConfig = false;
  long timeLimit = protocolTimeLimitSeconds;
  return ssh_options_set(session, SSH_OPTIONS_FD, &socket) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &processConfig) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, emptyKnownHosts) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, emptyKnownHosts) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_USER, user.c_str()) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_KEY_EXCHANGE, keyExchanges) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_HOSTKEYS, hostKeyAlgorithms) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_CIPHERS_C_S, ciphers) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_CIPHERS_S_C, ciphers) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_HMAC_C_S, macs) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_HMAC_S_C, macs) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_COMPRESSION_C_S, noCompression) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_COMPRESSION_S_C, noCompression) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeLimit) == SSH_OK;
}

// The server may not open channels to us or make requests of us; answering keeps it from
// waiting. libssh's answer to a channel offer is "administratively prohibited".
int refuseServerMessage(ssh_session, ssh_message, void*) { return 1; }

// The algorithm name is the first string of the key's wire form.
std::string keyType(const std::string& blob) {
  // The wire form starts with a 4-byte big-endian length followed by the name: bytes 00 00 00 0b
  // followed by "ssh-ed25519" give length 11 and that name. Too short a blob, or a length running
  // past its end, gives an empty type.
  if (blob.size() < 4) return {};
  std::size_t length = (std::size_t(static_cast<unsigned char>(blob[0])) << 24) |
                       (std::size_t(static_cast<unsigned char>(blob[1])) << 16) |
                       (std::size_t(static_cast<unsigned char>(blob[2])) << 8) |
                       std::size_t(static_cast<unsigned char>(blob[3]));
  // The comparison is written as length > size - 4 rather than length + 4 > size so that a huge
  // length cannot wrap around; the check above guarantees size >= 4.
  if (length > blob.size() - 4) return {};
  return blob.substr(4, length);
}

// Falls back to "SHA256:?" when hashing or formatting fails. The raw hash is freed before the text
// is checked, so neither path leaks it.
std::string sha256Fingerprint(ssh_key key) {
  unsigned char* hash = nullptr;
  std::size_t length = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) return "SHA256:?";
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  ssh_clean_pubkey_hash(&hash);
  if (text == nullptr) return "SHA256:?";
  std::string fingerprint = text;
  ssh_string_free_char(text);
  return fingerprint;
}

// KeyHandle owns the presented key, so it is freed on every return. The key goes out as base64 and
// is decoded back into its raw wire form, which is what the store compares.
Result<void> checkHostKey(ssh_session session, HostKeyStore& hostKeys, std::string_view name) {
  ssh_key presented = nullptr;
  if (ssh_get_server_publickey(session, &presented) != SSH_OK) return handshakeError(session);
  KeyHandle key(presented);
  char* base64 = nullptr;
  if (ssh_pki_export_pubkey_base64(key.get(), &base64) != SSH_OK) return handshakeError(session);
  std::optional<std::string> blob = decodeBase64(base64);
  ssh_string_free_char(base64);
  if (!blob) return Error{handshakeFailure("unreadable host key")};

  // The type comes from the key's own wire form, not from libssh's name for it.
  Result<HostKeyVerdict> verdict = hostKeys.verify(name, HostKey{keyType(*blob), *blob});
  if (!verdict) return Error{handshakeFailure(verdict.error().message)};
  // Only a verdict marked changed stops the login; every other verdict lets it go on.
  if (verdict->changed) {
    return Error{
        handshakeFailure(hostKeyChangedText(sha256Fingerprint(key.get()), hostKeys.file(), verdict->line))};
  }
  return {};
}

// Every prompt of every request gets the password, whatever it asks.
int keyboardInteractive(ssh_session session, const std::string& password) {
  // SSH_AUTH_INFO means the server sent a round of prompts. Each round is answered in full and the
  // next is requested, until the server gives any other result, which is returned as it is. An
  // answer libssh refuses ends the loop with SSH_AUTH_ERROR.
  int result = ssh_userauth_kbdint(session, nullptr, nullptr);
  while (result == SSH_AUTH_INFO) {
    int prompts = ssh_userauth_kbdint_getnprompts(session);
    for (int i = 0; i < prompts; ++i) {
      if (ssh_userauth_kbdint_setanswer(session, static_cast<unsigned int>(i), password.c_str()) < 0) {
        return SSH_AUTH_ERROR;
      }
    }
    result = ssh_userauth_kbdint(session, nullptr, nullptr);
  }
  return result;
}

// "none" first; then password and keyboard-interactive, each once and only while the
// server's latest answer allows it.
Result<void> authenticate(ssh_session session, const std::string& password) {
  // attempted feeds the final error message. Partial success also keeps the loop going, with the
  // next method the new list allows. For example, a server that offers only publickey and
  // password, and denies the password, ends with an error naming "none" and "password".
  std::vector<std::string> attempted{"none"};
  bool passwordUsed = false;
  bool keyboardUsed = false;
  int result = ssh_userauth_none(session, nullptr);
  while (result != SSH_AUTH_SUCCESS) {
    // SSH_AUTH_ERROR is a protocol or connection failure, unlike a plain denial, which leads on to
    // the next method.
    if (result == SSH_AUTH_ERROR) return handshakeError(session);
    // The list is the one from the server's latest answer, so it can change after a partial
    // success.
    int allowed = ssh_userauth_list(session, nullptr);
    if (!passwordUsed && (allowed & SSH_AUTH_METHOD_PASSWORD) != 0) {
      passwordUsed = true;
      attempted.emplace_back("password");
      result = ssh_userauth_password(session, nullptr, password.c_str());
    } else if (!keyboardUsed && (allowed & SSH_AUTH_METHOD_INTERACTIVE) != 0) {
      keyboardUsed = true;
      attempted.emplace_back("keyboard-interactive");
      result = keyboardInteractive(session, password);
    } else {
      return Error{handshakeFailure(unableToAuthenticate(attempted))};
    }
  }
  return {};
}

}  // namespace

Result<SessionHandle> logIn(NativeSocket socket, const ServiceAccount& account, HostKeyStore& hostKeys,
                            std::string_view knownHostsName) {
  SessionHandle session(ssh_new());
  if (!session) return Error{handshakeFailure("out of memory")};
  if (!configure(session.get(), socket, account.user)) return handshakeError(session.get());
  // The callback is set before ssh_connect so that the server's requests are refused during the
  // whole handshake as well.
  ssh_set_message_callback(session.get(), refuseServerMessage, nullptr);

  if (ssh_connect(session.get()) != SSH_OK) return handshakeError(session.get());
  Result<void> known = checkHostKey(session.get(), hostKeys, knownHostsName);
  if (!known) return known.error();
  Result<void> loggedIn = authenticate(session.get(), account.password);
  if (!loggedIn) return loggedIn.error();
  return session;
}

}  // namespace k31::netzwerk
