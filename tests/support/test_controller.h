#pragma once

#include <string>
#include <string_view>

// The test controller (tests/controller/controller.sh) as integration tests see it. The tests
// run inside its network namespace (K31_NETNS, default k31ctl) and as root.
namespace k31::testing {

// A host-side path of the controller: "config", "dns", "network-dir", "command-log",
// "reboot-log", "sshd-log", "sshd-log-b", "kbdint-log" or "chroot".
std::string controllerPath(std::string_view name);

// Runs "controller.sh ARGS" through /bin/sh, so ARGS is quoted as on a shell's command line.
// Throws std::runtime_error, which fails the running test, when the script fails.
void controller(std::string_view args);

// Adds a fault rule with the prefix taken exactly as given, blanks included.
void controllerFault(std::string_view action, std::string_view prefix);

// Whole files, byte for byte. Both throw std::runtime_error when the file cannot be read or
// written. A file that writeHostFile creates belongs to the owner of its folder, as if the
// controller's account had written it.
std::string readHostFile(const std::string& path);
void writeHostFile(const std::string& path, std::string_view content);

struct TestAccount {
  std::string user, password;
};
TestAccount testAccount();

// True when this process runs in the test controller's network namespace and controller A
// answers there with an SSH greeting.
bool insideTestNamespace();

// What to do when insideTestNamespace() is false.
std::string testNamespaceHint();

}  // namespace k31::testing
