/*
 * Checks the helpers that turn SSH client and library failure texts into the messages the program
 * shows. dialFailureMessage tests the client's error text for fixed words in a set order, with a
 * fallback. handshakeFailure rewrites a no-match text into the lists each side offered.
 * sessionRejected names channel-open reason codes, and the remaining helpers rebuild the client's
 * wording for exit status, signals, refused commands and failed authentication.
 */
#include "netzwerk/ssh/client_messages.h"

#include <gtest/gtest.h>

namespace k31::netzwerk {
namespace {

struct DialCase {
  const char* reason;
  const char* clientError;
  const char* message;
};

TEST(DialFailureMessage, RowsAreTestedInOrderOnTheClientsText) {
  // The checks run in order: "unable to authenticate", then "timeout", then "refused", each
  // case-sensitive. The timeout and refused messages name the host argument; the fallback names
  // the host:port argument and appends the raw text.
  const DialCase cases[] = {
      {"wrong password",
       "ssh: handshake failed: ssh: unable to authenticate, attempted methods [none password], "
       "no supported methods remain",
       "Anmeldung am Controller fehlgeschlagen – Zugangsdaten werden nicht akzeptiert."},
      {"authentication wins over a later timeout text", "unable to authenticate after timeout",
       "Anmeldung am Controller fehlgeschlagen – Zugangsdaten werden nicht akzeptiert."},
      {"connect ran out of time", "dial tcp 127.0.0.4:22: i/o timeout",
       "Der Controller unter fe80::1 antwortet nicht. Ist die IP-Adresse richtig und der PC im selben Netz?"},
      {"timeout wins over refused", "timeout, then refused",
       "Der Controller unter fe80::1 antwortet nicht. Ist die IP-Adresse richtig und der PC im selben Netz?"},
      {"refused by the operating system", "dial tcp 127.0.0.3:22: connect: Connection refused",
       "Verbindung von fe80::1 abgelehnt – ist SSH auf Port 22 aktiv?"},
      {"tests are case-sensitive", "Timeout Refused",
       "Keine SSH-Verbindung zu [fe80::1]:22 möglich: Timeout Refused"},
      {"anything else names the dialled address", "dial tcp: lookup x: no such host",
       "Keine SSH-Verbindung zu [fe80::1]:22 möglich: dial tcp: lookup x: no such host"},
  };
  for (const DialCase& c : cases) {
    EXPECT_EQ(dialFailureMessage(c.clientError, "fe80::1", "[fe80::1]:22"), c.message) << c.reason;
  }
}

TEST(HandshakeFailure, NoCommonKeyExchangeIsRewrittenWithTheListsAsSent) {
  // Commas in the lists become blanks, and the client list gains two more names at its end. The
  // method label "kex algos" becomes "key exchange".
  EXPECT_EQ(
      handshakeFailure(
          "kex error : no match for method kex algos: server [sntrup761x25519-sha512@openssh.com,"
          "kex-strict-s-v00@openssh.com], client [curve25519-sha256,diffie-hellman-group1-sha1]"),
      "ssh: handshake failed: ssh: no common algorithm for key exchange; client offered: [curve25519-sha256 "
      "diffie-hellman-group1-sha1 ext-info-c kex-strict-c-v00@openssh.com], server offered: "
      "[sntrup761x25519-sha512@openssh.com kex-strict-s-v00@openssh.com]");
}

TEST(HandshakeFailure, OtherListsKeepTheirNamesAndOtherTextsPassThrough) {
  // Each method label maps to its own wording, such as "server host key algo" becoming "host key".
  // A text without a no-match pattern only gets the handshake prefix.
  EXPECT_EQ(
      handshakeFailure("kex error : no match for method server host key algo: server [ssh-dss], client "
                       "[ssh-ed25519,ssh-rsa]"),
      "ssh: handshake failed: ssh: no common algorithm for host key; client offered: [ssh-ed25519 ssh-rsa], "
      "server offered: [ssh-dss]");
  EXPECT_EQ(handshakeFailure(
                "kex error : no match for method mac algo server->client: server [umac-64@openssh.com], "
                "client [hmac-sha1]"),
            "ssh: handshake failed: ssh: no common algorithm for server to client MAC; client offered: "
            "[hmac-sha1], "
            "server offered: [umac-64@openssh.com]");
  EXPECT_EQ(handshakeFailure("Socket error: disconnected"),
            "ssh: handshake failed: Socket error: disconnected");
}

TEST(SessionRejected, ReasonCodesAreNamedAndTheServersMessageKept) {
  // Codes 1 to 4 are named and any other code reads "unknown reason N". The server's trailing text
  // goes in parentheses, stays empty when absent, and keeps its own parentheses.
  const std::pair<const char*, const char*> cases[] = {
      {"Channel opening failure: channel 43 error (1) ", "ssh: rejected: administratively prohibited ()"},
      {"Channel opening failure: channel 43 error (2) open failed",
       "ssh: rejected: connect failed (open failed)"},
      {"Channel opening failure: channel 0 error (3) no such type",
       "ssh: rejected: unknown channel type (no such type)"},
      {"Channel opening failure: channel 0 error (4) busy", "ssh: rejected: resource shortage (busy)"},
      {"Channel opening failure: channel 0 error (77) odd (really)",
       "ssh: rejected: unknown reason 77 (odd (really))"},
  };
  for (const auto& [libsshText, expected] : cases)
    EXPECT_EQ(sessionRejected(libsshText), expected) << libsshText;
  // A text that is not a channel-opening failure yields no message at all.
  EXPECT_EQ(sessionRejected("Socket error: disconnected"), std::nullopt);
}

TEST(CommandFailureTexts, MatchTheClientsWording) {
  // A signal's status is 128 plus its number, as TERM gives 143 and KILL gives 137. USR1 gives 128
  // alone. A reason is appended only when it is not empty.
  EXPECT_EQ(exitStatusFailure(1), "Process exited with status 1");
  EXPECT_EQ(exitSignalFailure("TERM", ""), "Process exited with status 143 from signal TERM");
  EXPECT_EQ(exitSignalFailure("KILL", "killed by the watchdog"),
            "Process exited with status 137 from signal KILL. Reason was: killed by the watchdog");
  EXPECT_EQ(exitSignalFailure("USR1", ""), "Process exited with status 128 from signal USR1");
  EXPECT_EQ(commandRefused("cat /x"), "ssh: command cat /x failed");
  // Attempted methods are joined by blanks inside one pair of brackets, in the order given.
  EXPECT_EQ(unableToAuthenticate({"none"}),
            "ssh: unable to authenticate, attempted methods [none], no supported methods remain");
  EXPECT_EQ(
      unableToAuthenticate({"none", "password", "keyboard-interactive"}),
      "ssh: unable to authenticate, attempted methods [none password keyboard-interactive], no supported "
      "methods remain");
}

}  // namespace
}  // namespace k31::netzwerk
