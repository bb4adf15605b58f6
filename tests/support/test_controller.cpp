/*
 * Wraps the controller shell script for integration tests. Each call runs the script through
 * /bin/sh via runProcess and turns a nonzero exit into std::runtime_error carrying both outputs.
 * Arguments are single-quoted before joining, so blanks and quotes reach the script unchanged.
 * Further helpers read and write whole host files and read the test account from a key file.
 * Another checks that this process shares the named network namespace and that an SSH server
 * greets on loopback port 22.
 */
#include "test_controller.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "process.h"

namespace k31::testing {
namespace {

const std::string script = K31_CONTROLLER_SCRIPT;

// Wraps the text in single quotes and turns each ' into '\'' (close quote, escaped quote, reopen).
// For example, it's becomes 'it'\''s'.
std::string shellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string runScript(const std::string& args) {
  // This uses runProcess's default 60 s limit with no input. A time-out leaves exitCode at -1, so
  // it also throws.
  auto result = runProcess({"/bin/sh", "-c", shellQuote(script) + " " + args});
  if (result.exitCode != 0) {
    throw std::runtime_error("controller.sh " + args + " failed (exit status " +
                             std::to_string(result.exitCode) + "): " + result.err + result.out);
  }
  return result.out;
}

// An unset or empty K31_NETNS falls back to the default name.
std::string namespaceName() {
  const char* name = std::getenv("K31_NETNS");
  return name != nullptr && *name != '\0' ? name : "k31ctl";
}

// Two namespace paths name the same namespace when their device and inode match. If either stat
// fails, the answer is false.
bool sameNetworkNamespace() {
  struct stat mine {};
  struct stat named {};
  std::string path = "/run/netns/" + namespaceName();
  return stat("/proc/self/ns/net", &mine) == 0 && stat(path.c_str(), &named) == 0 &&
         mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

// Reads the first bytes that 127.0.0.1:22 sends, waiting at most about two seconds.
std::string greetingOfControllerA() {
  // A non-blocking socket makes connect return EINPROGRESS instead of waiting, so the single poll
  // bounds the whole wait at 2000 ms. A refused connection wakes poll, recv fails and the greeting
  // stays empty.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(22);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string greeting;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 || errno == EINPROGRESS) {
    pollfd watch{fd, POLLIN, 0};
    char buffer[64];
    if (poll(&watch, 1, 2000) == 1) {
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) greeting.assign(buffer, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  return greeting;
}

}  // namespace

std::string controllerPath(std::string_view name) {
  // The script's output ends in a line feed, which would otherwise become part of the path.
  std::string path = runScript("path " + shellQuote(name));
  while (!path.empty() && path.back() == '\n') path.pop_back();
  return path;
}

void controller(std::string_view args) { runScript(std::string(args)); }

void controllerFault(std::string_view action, std::string_view prefix) {
  runScript("fault " + shellQuote(action) + " " + shellQuote(prefix));
}

std::string readHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeHostFile(const std::string& path, std::string_view content) {
  struct stat existing {};
  // Whether the file existed is recorded before opening, because the ofstream creates it.
  bool created = stat(path.c_str(), &existing) != 0;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
  }
  struct stat folder {};
  // For "/a/b.txt" this gives "/a/."; a path without '/' gives "." because npos + 1 wraps to 0.
  std::string parent = path.substr(0, path.find_last_of('/') + 1) + ".";
  // Only a file created here changes owner; an existing file keeps its owner.
  if (created && stat(parent.c_str(), &folder) == 0 &&
      chown(path.c_str(), folder.st_uid, folder.st_gid) != 0) {
    throw std::runtime_error("cannot hand " + path + " to the owner of its folder");
  }
}

TestAccount testAccount() {
  std::ifstream in(K31_TEST_ACCOUNT_FILE);
  TestAccount account;
  for (std::string line; std::getline(in, line);) {
    // 13 and 17 are the lengths of the two prefixes. A later matching line overwrites an earlier
    // one, and a missing file reads no lines and throws below.
    if (line.rfind("K31_SSH_USER=", 0) == 0) account.user = line.substr(13);
    if (line.rfind("K31_SSH_PASSWORD=", 0) == 0) account.password = line.substr(17);
  }
  if (account.user.empty() || account.password.empty()) {
    throw std::runtime_error("no test account in " K31_TEST_ACCOUNT_FILE);
  }
  return account;
}

bool insideTestNamespace() {
  // rfind with position 0 is a prefix test, so the greeting must start with the SSH version
  // string.
  return sameNetworkNamespace() && greetingOfControllerA().rfind("SSH-2.0-", 0) == 0;
}

std::string testNamespaceHint() {
  return "not inside the test controller's namespace '" + namespaceName() +
         "': run scripts/test.sh, or as root: K31_NETNS=" + namespaceName() + " " + script +
         " up && ip netns exec " + namespaceName() + " ctest --preset release -L integration";
}

}  // namespace k31::testing
