/*
 * Tests dial, the login and the host-key store against the test controllers and their sshd.
 * Results are checked through the debug lines sshd logs, through ssh-keygen reading the recorded
 * known_hosts file, and through the exact error messages. Helpers pull algorithm lists and
 * authentication methods out of the log. clientLoginError exposes the raw client error that dial
 * turns into its own message.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "controller_fixture.h"
#include "netzwerk/ssh/known_hosts.h"
#include "netzwerk/ssh/ssh_login.h"

namespace k31::netzwerk {
namespace {

// The message dial gives for every rejected login, whether the password is wrong or no method
// remains.
const std::string wrongCredentials =
    "Anmeldung am Controller fehlgeschlagen – Zugangsdaten werden nicht akzeptiert.";

// Runs a shell command and returns everything it writes to standard output. The exit status is
// ignored, and an empty string comes back if popen fails.
std::string runShell(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// The value of the sshd debug line "NAME: VALUE [preauth]" that follows the marker.
std::string loggedList(const std::string& log, const std::string& marker, const std::string& name) {
  // Searches for the name only after the marker. The client and server proposals log the same
  // names, so the marker picks which one is read. A missing part comes back as a placeholder, so a
  // failed comparison shows what was absent.
  std::size_t start = log.find(marker);
  if (start == std::string::npos) return "<no " + marker + ">";
  std::size_t at = log.find(name + ": ", start);
  if (at == std::string::npos) return "<no " + name + ">";
  at += name.size() + 2;
  std::string value = log.substr(at, log.find('\n', at) - at);
  if (value.ends_with('\r')) value.pop_back();
  // Drops the " [preauth]" suffix, ten characters, which sshd adds before login.
  if (value.ends_with(" [preauth]")) value.resize(value.size() - 10);
  return value;
}

// Lists the method of each "userauth-request" line in log order, up to the next blank or line end.
// It stops at the first request that has no method marker after it.
std::vector<std::string> authenticationMethods(const std::string& log) {
  std::vector<std::string> methods;
  const std::string marker = " service ssh-connection method ";
  for (std::size_t at = log.find("userauth-request for user "); at != std::string::npos;
       at = log.find("userauth-request for user ", at + 1)) {
    std::size_t method = log.find(marker, at);
    if (method == std::string::npos) break;
    method += marker.size();
    methods.push_back(log.substr(method, log.find_first_of(" \r\n", method) - method));
  }
  return methods;
}

// The SSH client's own text for a failed login, which dial turns into the message above.
std::string clientLoginError(const char* host, const ServiceAccount& account, HostKeyStore& store) {
  // Bypasses dial and calls the TCP connection with an eight-second limit and then the login
  // directly. It returns the client's own error text, or "logged in" on success.
  Result<Socket> socket = connectTcp(host, sshPort, std::chrono::seconds(8));
  if (!socket) return socket.error().message;
  Result<SessionHandle> session = logIn(socket->get(), account, store, host);
  return session ? "logged in" : session.error().message;
}

using DialTest = ControllerTest;

TEST_F(DialTest, LogsInAndRecordsTheFirstKeyWhereOpenSshFindsIt) {
  // The host is wrapped in white space, including a multibyte blank at the end, and must be
  // trimmed before connecting and before the key is recorded.
  Result<std::unique_ptr<Connection>> connection = dial(" \t127.0.0.1\xC2\xA0", *access);
  ASSERT_TRUE(connection) << connection.error().message;
  RunOutcome config = run(**connection, "cat /boot/Tevrane/Network/config");
  EXPECT_FALSE(config.error);
  EXPECT_EQ(config.output, controllerFile("config"));

  std::string recorded = knownHostsText();
  EXPECT_TRUE(recorded.starts_with("127.0.0.1 ")) << recorded;
  EXPECT_EQ(std::count(recorded.begin(), recorded.end(), '\n'), 1);
  EXPECT_NE(runShell("ssh-keygen -F 127.0.0.1 -f " + knownHosts().string()).find("found: line 1"),
            std::string::npos);
  EXPECT_NE(runShell("ssh-keygen -lf " + knownHosts().string()).find("SHA256:"), std::string::npos);

  // Closes the first connection before dialling again. The second dial must accept the stored key
  // without adding a line.
  connection->reset();
  ASSERT_TRUE(dialA());
  EXPECT_EQ(knownHostsText(), recorded);
}

// Reads the client's proposal from sshd's debug log and compares each list with its full order,
// because order decides which algorithm is chosen.
TEST_F(DialTest, OffersTheAlgorithmListsInOrder) {
  ASSERT_TRUE(dialA());
  const std::string log = sshdLog();
  const std::string client = "peer client KEXINIT proposal";
  EXPECT_EQ(
      loggedList(log, client, "KEX algorithms"),
      "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,"
      "ecdh-sha2-nistp521,diffie-hellman-group14-sha256,diffie-hellman-group16-sha512,"
      "diffie-hellman-group-exchange-sha256,diffie-hellman-group14-sha1,diffie-hellman-group-exchange-sha1,"
      "diffie-hellman-group1-sha1,ext-info-c,kex-strict-c-v00@openssh.com");
  // The sixteen names less what libssh cannot offer: the certificate names and DSA.
  EXPECT_EQ(loggedList(log, client, "host key algorithms"),
            "ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-256,rsa-sha2-512,ssh-rsa,"
            "ssh-ed25519");
  const std::string ciphers =
      "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,aes128-ctr,aes192-ctr,"
      "aes256-ctr";
  EXPECT_EQ(loggedList(log, client, "ciphers ctos"), ciphers);
  EXPECT_EQ(loggedList(log, client, "ciphers stoc"), ciphers);
  // hmac-sha1-96 is not offered: libssh lacks it.
  const std::string macs =
      "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha2-256,hmac-sha2-512,"
      "hmac-sha1";
  EXPECT_EQ(loggedList(log, client, "MACs ctos"), macs);
  EXPECT_EQ(loggedList(log, client, "MACs stoc"), macs);
  EXPECT_EQ(loggedList(log, client, "compression ctos"), "none");
  EXPECT_EQ(loggedList(log, client, "compression stoc"), "none");
  const std::string versionMarker = "remote software version ";
  std::size_t versionAt = log.find(versionMarker);
  ASSERT_NE(versionAt, std::string::npos);
  versionAt += versionMarker.size();
  std::string version = log.substr(versionAt, log.find_first_of("\r\n", versionAt) - versionAt);
  EXPECT_TRUE(version.starts_with("libssh_")) << version;
  EXPECT_EQ(version.find(' '), std::string::npos) << "identification line without comments";
  // A normal login sends "none" first, then "password".
  EXPECT_EQ(authenticationMethods(log), (std::vector<std::string>{"none", "password"}));
}

// With the password rejected, the client tries none, password and keyboard-interactive in that
// order, each once, and then gives up with the common message.
TEST_F(DialTest, WrongPasswordTriesEachAllowedMethodOnceInOrder) {
  k31::testing::controller("set wrong-password");
  Result<std::unique_ptr<Connection>> connection = dial(controllerA, *access);
  ASSERT_FALSE(connection);
  EXPECT_EQ(connection.error().message, wrongCredentials);
  EXPECT_EQ(authenticationMethods(sshdLog()),
            (std::vector<std::string>{"none", "password", "keyboard-interactive"}));

  HostKeyStore store(knownHosts());
  EXPECT_EQ(clientLoginError(controllerA, account(), store),
            "ssh: handshake failed: ssh: unable to authenticate, attempted methods [none password "
            "keyboard-interactive], no supported methods remain");
}

// The server allows only public keys, so after "none" the client has no method it can use and
// stops.
TEST_F(DialTest, PublicKeyOnlyServerLeavesNothingButNone) {
  k31::testing::controller("set pubkey-only");
  Result<std::unique_ptr<Connection>> connection = dial(controllerA, *access);
  ASSERT_FALSE(connection);
  EXPECT_EQ(connection.error().message, wrongCredentials);
  EXPECT_EQ(authenticationMethods(sshdLog()), (std::vector<std::string>{"none"}));

  HostKeyStore store(knownHosts());
  EXPECT_EQ(
      clientLoginError(controllerA, account(), store),
      "ssh: handshake failed: ssh: unable to authenticate, attempted methods [none], no supported methods "
      "remain");
}

// This server sends two prompts in one keyboard-interactive request. Both must be answered with
// the password, and with a wrong password the login fails with the common message.
TEST_F(DialTest, TwoPromptsInOneRequestGetThePasswordTwice) {
  Result<std::unique_ptr<Connection>> connection = dial(twoPromptServer, *access);
  ASSERT_TRUE(connection) << connection.error().message;
  RunOutcome echoed = run(**connection, "echo angemeldet");
  EXPECT_FALSE(echoed.error) << echoed.error->message;
  EXPECT_EQ(echoed.output, "angemeldet\n");

  auto wrong = makeControllerAccess(ServiceAccount{account().user, account().password + "x"}, knownHosts());
  Result<std::unique_ptr<Connection>> refused = dial(twoPromptServer, *wrong);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, wrongCredentials);
}

TEST_F(DialTest, NoCommonKeyExchangeShowsBothListsAsSent) {
  k31::testing::controller("set no-common-kex");
  // Marks again after changing the controller, so the log read below covers only this dial.
  mark();
  Result<std::unique_ptr<Connection>> connection = dial(controllerA, *access);
  ASSERT_FALSE(connection);
  const std::string log = sshdLog();
  // Turns a logged comma-separated list into the bracketed, space-separated form that appears in
  // the error message.
  auto names = [](std::string list) {
    std::replace(list.begin(), list.end(), ',', ' ');
    return "[" + list + "]";
  };
  EXPECT_EQ(
      connection.error().message,
      "Keine SSH-Verbindung zu 127.0.0.1:22 möglich: ssh: handshake failed: ssh: no common algorithm for key "
      "exchange; client offered: " +
          names(loggedList(log, "peer client KEXINIT proposal", "KEX algorithms")) +
          ", server offered: " + names(loggedList(log, "local server KEXINIT proposal", "KEX algorithms")));
  // The connection failed before any host key was exchanged, so no known_hosts file may be
  // created.
  EXPECT_FALSE(std::filesystem::exists(knownHosts())) << "no key exchange, nothing to record";
}

// Every host here fails before reaching controller A. Messages are compared as prefixes because
// the resolver's text after "lookup …: " can vary.
TEST_F(DialTest, RefusedAndMalformedHostsGiveClearMessages) {
  struct Case {
    const char* reason;
    std::string host;
    std::string message;
  };
  const std::string garbage(10'000, '\x7F');
  // A host holding a colon is bracketed as given, so "[::1]" shows as "[[::1]]:22". Ports and
  // brackets are not parsed out of the host.
  const Case cases[] = {
      {"refused, blanks around", "  127.0.0.3 ",
       "Verbindung von 127.0.0.3 abgelehnt – ist SSH auf Port 22 aktiv?"},
      {"refused over IPv6", "\t::1\n", "Verbindung von ::1 abgelehnt – ist SSH auf Port 22 aktiv?"},
      {"only white space", " \t\xE2\x80\x83 ", "Bitte die aktuelle IP-Adresse des Controllers eingeben."},
      {"brackets are part of the host", "[::1]",
       "Keine SSH-Verbindung zu [[::1]]:22 möglich: dial tcp: lookup [::1]: "},
      {"a port is part of the host", "127.0.0.1:2222",
       "Keine SSH-Verbindung zu [127.0.0.1:2222]:22 möglich: dial tcp: lookup 127.0.0.1:2222: "},
      {"blank inside", "k31 steuerung.invalid",
       "Keine SSH-Verbindung zu k31 steuerung.invalid:22 möglich: dial tcp: lookup k31 steuerung.invalid: "},
      {"non-ASCII name", "steuerung-ä.invalid",
       "Keine SSH-Verbindung zu steuerung-ä.invalid:22 möglich: dial tcp: lookup steuerung-ä.invalid: "},
      {"10 KB of garbage", garbage, "Keine SSH-Verbindung zu " + garbage + ":22 möglich: dial tcp: lookup "},
      {"NUL inside", std::string("127.0.0.1\0x", 11),
       "Keine SSH-Verbindung zu " + std::string("127.0.0.1\0x", 11) + ":22 möglich: dial tcp: lookup "},
  };
  // ASSERT_FALSE inside the loop stops the test at the first case that connects.
  for (const Case& c : cases) {
    Result<std::unique_ptr<Connection>> connection = dial(c.host, *access);
    ASSERT_FALSE(connection) << c.reason;
    EXPECT_TRUE(connection.error().message.starts_with(c.message))
        << c.reason << ": " << connection.error().message;
  }
  EXPECT_EQ(sshdLog().find("Connection from"), std::string::npos) << "none of these reached controller A";
  EXPECT_FALSE(std::filesystem::exists(knownHosts()));
}

// Records controller A's key, then has A present a different one. The dial must be refused before
// any login, leave the file untouched, and accept the new key once its line is removed.
TEST_F(DialTest, ChangedKeyIsRefusedBeforeTheLoginAndAcceptedOnceItsLineIsDeleted) {
  ASSERT_TRUE(dialA());
  const std::string recorded = knownHostsText();
  k31::testing::controller("set changed-host-key");
  mark();

  Result<std::unique_ptr<Connection>> refused = dial(controllerA, *access);
  ASSERT_FALSE(refused);
  const std::string message = refused.error().message;
  std::size_t fingerprintAt = message.find("SHA256:");
  ASSERT_NE(fingerprintAt, std::string::npos) << message;
  // Takes "SHA256:" plus 43 base64 characters, 50 in all, and checks that they use only the base64
  // alphabet.
  const std::string fingerprint = message.substr(fingerprintAt, 7 + 43);
  EXPECT_EQ(fingerprint.find_first_not_of(
                "SHA256:ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
            std::string::npos);
  EXPECT_EQ(message,
            "Keine SSH-Verbindung zu 127.0.0.1:22 möglich: ssh: handshake failed: Der Controller zeigt "
            "einen anderen Host-Schlüssel (" +
                fingerprint + ") als beim ersten Kontakt. Der bisherige Schlüssel steht in " +
                knownHosts().string() +
                ", Zeile 1. Wurde der Controller ausgetauscht, diese Zeile löschen und erneut verbinden; "
                "sonst antwortet unter dieser Adresse womöglich ein fremdes Gerät.");
  // No userauth-request since the mark means the password never reached the changed host.
  EXPECT_EQ(sshdLog().find("userauth-request"), std::string::npos) << "no login was attempted";
  EXPECT_EQ(knownHostsText(), recorded);

  // Removes the line for controller A with ssh-keygen. The next dial then records a key as on
  // first contact.
  runShell("ssh-keygen -R 127.0.0.1 -f " + knownHosts().string() + " 2>/dev/null");
  ASSERT_TRUE(dialA());
  EXPECT_NE(runShell("ssh-keygen -lf " + knownHosts().string()).find(fingerprint), std::string::npos)
      << "the refused key is the one now recorded";
}

// Eight threads dial at once, even ones to controller A and odd ones to controller B, all through
// one access object and store. Each must read the configuration. The file must end with exactly
// two lines, one per controller, with no duplicates from the race.
TEST_F(DialTest, ConcurrentDialsShareTheStoreSafely) {
  const std::string config = controllerFile("config");
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      Result<std::unique_ptr<Connection>> connection = dial(i % 2 == 0 ? controllerA : controllerB, *access);
      // Inside the thread's lambda, ASSERT_TRUE only returns from that lambda.
      ASSERT_TRUE(connection) << connection.error().message;
      RunOutcome read = run(**connection, "cat /boot/Tevrane/Network/config");
      EXPECT_FALSE(read.error);
      EXPECT_EQ(read.output, config);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string recorded = knownHostsText();
  EXPECT_EQ(std::count(recorded.begin(), recorded.end(), '\n'), 2) << recorded;
  EXPECT_NE(recorded.find("127.0.0.1 "), std::string::npos);
  EXPECT_NE(recorded.find("127.0.0.2 "), std::string::npos);
}

TEST_F(DialTest, NoDescriptorIsLeftOpenOnAnyPath) {
  // A key for controller B that B does not have, so dialling B fails after the key exchange.
  const HostKey wrongKey{"ssh-ed25519",
                         std::string("\0\0\0\x0bssh-ed25519\0\0\0\x20", 19) + std::string(32, 'k')};
  // Seeds known_hosts with this key for controller B, so dialling B fails after the key exchange.
  folder.write("known_hosts", "127.0.0.2 ssh-ed25519 " + encodeBase64(wrongKey.blob) + "\n");
  auto wrongPassword = makeControllerAccess(ServiceAccount{account().user, "falsch"}, knownHosts());
  // One cycle covers a refused TCP connection, a host-key mismatch, and a successful login
  // followed by a command.
  auto cycle = [&] {
    EXPECT_FALSE(dial(refusingAddress, *access));
    EXPECT_FALSE(dial(controllerB, *access));
    std::unique_ptr<Connection> connection = dialA();
    if (connection) {
      EXPECT_FALSE(run(*connection, "true").error);
    }
  };
  // The count is taken after the first cycle, so anything that cycle opens and keeps for the rest
  // of the process is part of the baseline.
  cycle();
  const int before = openDescriptors();
  for (int i = 0; i < 3; ++i) cycle();
  EXPECT_FALSE(dial(controllerA, *wrongPassword));
  // Three more cycles and a failed login must leave the descriptor count where it was.
  EXPECT_EQ(openDescriptors(), before);
}

// With the session limit at zero, the login succeeds but opening the command channel is rejected.
// The reason arrives as the run's error, with empty output.
TEST_F(DialTest, SessionsRefusedByTheServerReportTheReason) {
  k31::testing::controller("set max-sessions-0");
  std::unique_ptr<Connection> connection = dialA();
  ASSERT_TRUE(connection);
  RunOutcome outcome = run(*connection, "true");
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->message, "ssh: rejected: connect failed (open failed)");
  EXPECT_EQ(outcome.output, "");
}

}  // namespace
}  // namespace k31::netzwerk
