#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The SSH client's error texts as the user sees them, rebuilt from what libssh reports,
// and dial's choice of message from them.
namespace k31::netzwerk {

// "[a b c]": names in square brackets, separated by blanks.
std::string bracketList(const std::vector<std::string>& names);

inline constexpr std::string_view handshakePrefix = "ssh: handshake failed: ";

// libssh's text for a failure after the TCP connection is up, in the client's words.
std::string handshakeFailure(std::string_view libsshError);

std::string unableToAuthenticate(const std::vector<std::string>& attemptedMethods);

// The text of a refused session, or nothing when libssh's text is not a refusal.
std::optional<std::string> sessionRejected(std::string_view libsshError);

std::string exitStatusFailure(int status);
std::string exitSignalFailure(std::string_view signal, std::string_view message);
inline constexpr std::string_view exitMissing =
    "wait: remote command exited without exit status or exit signal";
std::string commandRefused(std::string_view command);

// run's error for a command that failed: "%s: %v %s" with the command, the client's text
// and the standard error with white space trimmed at both ends.
std::string commandFailure(std::string_view command, std::string_view clientText, std::string_view errors);

// The message for the user when dial fails; clientError is the SSH client's error text.
std::string dialFailureMessage(std::string_view clientError, std::string_view trimmedHost,
                               std::string_view dialledAddress);

}  // namespace k31::netzwerk
