/*
 * POSIX versions of the platform functions: kernel random bytes, SIGPIPE ignored, and the browser
 * started through xdg-open in a detached child. The rest give the XDG config folder, a local time
 * stamp and a read-permission check.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <thread>

#include "platform/platform.h"

// The process environment, handed to posix_spawnp so that xdg-open sees the same variables.
extern char** environ;

namespace k31::platform {

Result<std::string> secureRandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    // getrandom may fill fewer bytes than asked, so the loop continues from filled; EINTR is
    // retried.
    ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error{"Der Zufallsgenerator des Betriebssystems ist nicht verfügbar."};
    }
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

void ignoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

void openBrowser(const std::string& address) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // A browser started here can outlive us; it must not keep our listening socket open.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored SIGPIPE survives exec, so the child gets the default action back. SETSID puts the
  // child in its own session.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
  // posix_spawnp takes non-const char* arguments, hence the writable copies.
  std::string program = "xdg-open";
  std::string url = address;
  char* argv[] = {program.data(), url.data(), nullptr};
  pid_t browser = 0;
  // Searches PATH for xdg-open and returns an error number rather than setting errno.
  int failed = posix_spawnp(&browser, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed == 0) {
    // Reaped on the side so no zombie is left; start-up never waits for the browser.
    try {
      std::thread([browser] { waitpid(browser, nullptr, 0); }).detach();
    } catch (const std::system_error&) {
      // Without a thread the finished browser stays a zombie until we end; harmless.
    }
  }
}

std::filesystem::path userConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME counts only when it is an absolute path. Otherwise the folder is HOME/.config,
  // or ./.config when HOME is unset or empty.
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / "k31-netzwerk-konfigurator";
  const char* home = std::getenv("HOME");
  std::filesystem::path base = (home != nullptr && home[0] != '\0') ? home : ".";
  return base / ".config" / "k31-netzwerk-konfigurator";
}

std::string localTimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  // The stamp needs 15 characters plus the terminator.
  std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
  return text;
}

bool isPrivateToOwner(const std::filesystem::path& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) return false;
  // Only the read bits for group and others decide the answer; a failed stat above already
  // returned false.
  return (info.st_mode & (S_IRGRP | S_IROTH)) == 0;
}

}  // namespace k31::platform
