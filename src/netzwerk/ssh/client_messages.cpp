/*
 * Turns libssh's error texts into the SSH client's own wording and picks the message the user sees
 * when a dial fails. handshakeFailure and sessionRejected find libssh's fixed sentence shapes with
 * plain string searches. When the shape does not match, they fall back to libssh's raw text or to
 * nothing. dialFailureMessage then looks for key phrases in such client texts, so the wording
 * built here decides which message the user gets.
 */
#include "netzwerk/ssh/client_messages.h"

#include <algorithm>
#include <array>
#include <utility>

#include "netzwerk/ssh/controller_connection.h"
#include "netzwerk/texts/unicode_text.h"

namespace k31::netzwerk {
namespace {

// Splits on every comma without trimming: "a,b" gives two names and "a,,b" keeps an empty middle
// name. An empty list gives no names, not one empty name.
std::vector<std::string> splitCommas(std::string_view list) {
  std::vector<std::string> names;
  if (list.empty()) return names;
  while (true) {
    std::size_t comma = list.find(',');
    names.emplace_back(list.substr(0, comma));
    if (comma == std::string_view::npos) return names;
    list.remove_prefix(comma + 1);
  }
}

// libssh's names for the negotiated lists, and the client's.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> negotiatedLists{{
    {"kex algos", "key exchange"},
    {"server host key algo", "host key"},
    {"encryption client->server", "client to server cipher"},
    {"encryption server->client", "server to client cipher"},
    {"mac algo client->server", "client to server MAC"},
    {"mac algo server->client", "server to client MAC"},
    {"compression algo client->server", "client to server compression"},
    {"compression algo server->client", "server to client compression"},
}};

// When libssh's message leaves these out, they are appended in this order after the key-exchange
// client list.
constexpr std::array<std::string_view, 2> firstKeyExchangeExtensions{"ext-info-c",
                                                                     "kex-strict-c-v00@openssh.com"};

// "kex error : no match for method kex algos: server [a,b], client [c,d]"
std::optional<std::string> noCommonAlgorithm(std::string_view libsshError) {
  constexpr std::string_view intro = "no match for method ";
  std::size_t at = libsshError.find(intro);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = libsshError.substr(at + intro.size());
  // Both markers must be there, with the server marker before the client marker, and the text must
  // end with the client list's closing bracket. Anything else leaves the caller with libssh's own
  // text.
  std::size_t serverAt = rest.find(": server [");
  std::size_t clientAt = rest.find("], client [");
  if (serverAt == std::string_view::npos || clientAt == std::string_view::npos || clientAt < serverAt ||
      !rest.ends_with(']')) {
    return std::nullopt;
  }
  std::string_view method = rest.substr(0, serverAt);
  // The offsets 10 and 11 are the lengths of ": server [" and "], client ["; the client slice also
  // drops the final ']'. For "kex algos: server [a,b], client [c,d]" the method is "kex algos",
  // the server list "a,b" and the client list "c,d".
  std::string_view server = rest.substr(serverAt + 10, clientAt - serverAt - 10);
  std::vector<std::string> client = splitCommas(rest.substr(clientAt + 11, rest.size() - clientAt - 12));
  const auto* list = std::find_if(negotiatedLists.begin(), negotiatedLists.end(),
                                  [&](const auto& names) { return names.first == method; });
  if (list == negotiatedLists.end()) return std::nullopt;
  // libssh names its list without the two extensions it added to the (first) key exchange
  // that failed; the message shows what the server really got.
  if (list == negotiatedLists.begin() &&
      std::find(client.begin(), client.end(), "ext-info-c") == client.end()) {
    client.insert(client.end(), firstKeyExchangeExtensions.begin(), firstKeyExchangeExtensions.end());
  }
  return "ssh: no common algorithm for " + std::string(list->second) +
         "; client offered: " + bracketList(client) + ", server offered: " + bracketList(splitCommas(server));
}

// The returned view may point into unknown, so the caller must keep that string alive while it
// uses the result. Codes 1 to 4 get fixed phrases; 7, for example, gives "unknown reason 7".
std::string_view rejectionReason(unsigned long code, std::string& unknown) {
  switch (code) {
    case 1:
      return "administratively prohibited";
    case 2:
      return "connect failed";
    case 3:
      return "unknown channel type";
    case 4:
      return "resource shortage";
    default:
      unknown = "unknown reason " + std::to_string(code);
      return unknown;
  }
}

constexpr std::array<std::pair<std::string_view, int>, 11> knownSignals{{
    {"ABRT", 6},
    {"ALRM", 14},
    {"FPE", 8},
    {"HUP", 1},
    {"ILL", 4},
    {"INT", 2},
    {"KILL", 9},
    {"PIPE", 13},
    {"QUIT", 3},
    {"SEGV", 11},
    {"TERM", 15},
}};

}  // namespace

std::string bracketList(const std::vector<std::string>& names) {
  std::string text = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ' ';
    text += names[i];
  }
  return text + "]";
}

std::string handshakeFailure(std::string_view libsshError) {
  std::optional<std::string> rewritten = noCommonAlgorithm(libsshError);
  return std::string(handshakePrefix) + (rewritten ? *rewritten : std::string(libsshError));
}

std::string unableToAuthenticate(const std::vector<std::string>& attemptedMethods) {
  return "ssh: unable to authenticate, attempted methods " + bracketList(attemptedMethods) +
         ", no supported methods remain";
}

// "Channel opening failure: channel 43 error (2) connect failed"
std::optional<std::string> sessionRejected(std::string_view libsshError) {
  constexpr std::string_view intro = "Channel opening failure: channel ";
  if (!libsshError.starts_with(intro)) return std::nullopt;
  std::size_t open = libsshError.find(" error (");
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view rest = libsshError.substr(open + 8);
  std::size_t close = rest.find(')');
  if (close == 0 || close == std::string_view::npos) return std::nullopt;
  unsigned long code = 0;
  for (char digit : rest.substr(0, close)) {
    if (digit < '0' || digit > '9' || code > 0xFFFFFFFFUL) return std::nullopt;
    code = code * 10 + static_cast<unsigned long>(digit - '0');
  }
  std::string_view message = rest.substr(close + 1);
  if (message.starts_with(' ')) message.remove_prefix(1);
  std::string unknown;
  // For "Channel opening failure: channel 43 error (2) connect failed" the code is 2, the message
  // loses its leading blank, and the result is "ssh: rejected: connect failed (connect failed)".
  return "ssh: rejected: " + std::string(rejectionReason(code, unknown)) + " (" + std::string(message) + ")";
}

std::string exitStatusFailure(int status) { return "Process exited with status " + std::to_string(status); }

std::string exitSignalFailure(std::string_view signal, std::string_view message) {
  int number = 0;
  for (const auto& [name, value] : knownSignals) {
    // The loop does not stop at a match, but the names are distinct, so at most one entry sets
    // number. An unlisted name leaves it at 0.
    if (name == signal) number = value;
  }
  // "TERM" gives "Process exited with status 143 from signal TERM"; an unlisted signal gives
  // status 128.
  std::string text = exitStatusFailure(128 + number) + " from signal " + std::string(signal);
  if (!message.empty()) text += ". Reason was: " + std::string(message);
  return text;
}

std::string commandRefused(std::string_view command) {
  return "ssh: command " + std::string(command) + " failed";
}

std::string commandFailure(std::string_view command, std::string_view clientText, std::string_view errors) {
  // Only the standard error is trimmed, and one blank always comes before it, so empty errors
  // leave a trailing blank. existenceOf in remote_files compares a failed test's error with this
  // exact output.
  return std::string(command) + ": " + std::string(clientText) + " " + trimSpace(errors);
}

std::string dialFailureMessage(std::string_view clientError, std::string_view trimmedHost,
                               std::string_view dialledAddress) {
  // The phrases are checked in this order and the first one found wins, so a text holding both
  // "timeout" and "refused" gets the time-out message. hostKeyChangedText avoids all three phrases
  // so that it falls through to the last case.
  if (clientError.find("unable to authenticate") != std::string_view::npos) {
    return "Anmeldung am Controller fehlgeschlagen – Zugangsdaten werden nicht akzeptiert.";
  }
  if (clientError.find("timeout") != std::string_view::npos) {
    return "Der Controller unter " + std::string(trimmedHost) +
           " antwortet nicht. Ist die IP-Adresse richtig und der PC im selben Netz?";
  }
  if (clientError.find("refused") != std::string_view::npos) {
    return "Verbindung von " + std::string(trimmedHost) + " abgelehnt – ist SSH auf Port " +
           std::to_string(sshPort) + " aktiv?";
  }
  // The last case names the address as dialled, with the port, rather than the trimmed host, and
  // appends the client's text.
  return "Keine SSH-Verbindung zu " + std::string(dialledAddress) + " möglich: " + std::string(clientError);
}

}  // namespace k31::netzwerk
