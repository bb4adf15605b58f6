/*
 * Starts the app executable as a child process for black-box tests and lets them observe it from
 * outside. The constructor builds a throwaway home directory holding a fake xdg-open script, then
 * spawns the program with stdout and stderr on pipes and stdin on /dev/null. readLine and
 * waitUntilServing parse the start line, waitExit and running reap the child and cache its status,
 * and the other readers inspect the script's record files and /proc. The destructor kills a
 * still-running child, reaps it, closes the pipes and deletes the home directory.
 */
#include "app_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace k31::blackbox {

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string, which is
// what the browser readers return before the fake browser has run.
std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeExecutable(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file) << text;
  // Replaces the mode with read, write and execute for the owner only, so the script can be run
  // through PATH.
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

}  // namespace

std::string pageFile() { return readAll(K31_PAGE_FILE); }

AppProcess::AppProcess(std::vector<std::string> wrapper) {
  // mkdtemp overwrites the XXXXXX in place, so pattern then holds the created directory's name.
  char pattern[] = "/tmp/k31-blackbox-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  home_ = pattern;
  std::filesystem::create_directories(home_ / "bin");
  // The fake xdg-open overwrites browser-fds with a listing of its own open descriptors and
  // appends its first argument, the address it was asked to open, as one line to browser-calls.
  writeExecutable(home_ / "bin" / "xdg-open",
                  "#!/bin/sh\n"
                  "ls -l /proc/$$/fd > '" +
                      (home_ / "browser-fds").string() +
                      "'\n"
                      "printf '%s\\n' \"$1\" >> '" +
                      (home_ / "browser-calls").string() + "'\n");

  std::vector<std::string> environment;
  // Copies the caller's environment except the three variables replaced below, so none of them
  // appears twice.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (text.starts_with("PATH=") || text.starts_with("HOME=") || text.starts_with("XDG_CONFIG_HOME="))
      continue;
    environment.emplace_back(text);
  }
  const char* path = std::getenv("PATH");
  // home_/bin comes first so the fake xdg-open is found before any real one; without a PATH in the
  // caller, /usr/bin:/bin is used, and the sbin directories are always appended.
  environment.push_back("PATH=" + (home_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin") +
                        ":/usr/sbin:/sbin");
  environment.push_back("HOME=" + home_.string());
  environment.push_back("XDG_CONFIG_HOME=" + (home_ / "config").string());

  // argv and envp point into arguments and environment, which stay alive until posix_spawnp has
  // used them.
  std::vector<std::string> arguments = std::move(wrapper);
  arguments.emplace_back(K31_APP_EXECUTABLE);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int out[2];
  int err[2];
  // Both pipes are close-on-exec; the dup2 actions give the child copies on descriptors 1 and 2
  // without that flag, so only those write ends pass into the program.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  startedAt_ = std::chrono::steady_clock::now();
  int failed = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's write ends lets reads on the pipes reach end of file once the child and
  // everything it started have exited.
  close(out[1]);
  close(err[1]);
  stdoutFd_ = out[0];
  stderrFd_ = err[0];
  if (failed != 0) throw std::runtime_error("cannot start " + arguments[0]);
}

// Kills and reaps a still-running child so no zombie is left, waiting at most five seconds; errors
// while removing the home directory are ignored.
AppProcess::~AppProcess() {
  if (running()) {
    kill(pid_, SIGKILL);
    waitExit(std::chrono::seconds(5));
  }
  close(stdoutFd_);
  close(stderrFd_);
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
}

// Buffers standard output in stdout_ and returns its first line without removing it, so later
// calls return the same line. A poll timeout or error loops back to the deadline check; end of
// file or a read error gives nothing at once.
std::optional<std::string> AppProcess::readLine(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto end = stdout_.find('\n');
    if (end != std::string::npos) return stdout_.substr(0, end + 1);
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd wait{stdoutFd_, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    ssize_t got = read(stdoutFd_, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    stdout_.append(chunk, static_cast<std::size_t>(got));
  }
}

bool AppProcess::waitUntilServing() {
  auto line = readLine(std::chrono::seconds(10));
  if (!line) return false;
  const std::string lead = "K31 Netzwerk-Konfigurator läuft unter ";
  const std::string scheme = "http://127.0.0.1:";
  if (!line->starts_with(lead + scheme) || !line->ends_with("\n")) return false;
  std::string rest = line->substr(lead.size() + scheme.size());
  std::size_t digits = rest.find_first_not_of("0123456789");
  // At least one digit must precede the /?t= marker; a line ending right after the digits gives
  // npos.
  if (digits == 0 || digits == std::string::npos || rest.compare(digits, 4, "/?t=") != 0) return false;
  std::string hex = rest.substr(digits + 4, rest.size() - digits - 5);
  if (hex.size() != 32 || hex.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
  address = line->substr(lead.size(), line->size() - lead.size() - 1);
  port = static_cast<std::uint16_t>(std::stoi(rest.substr(0, digits)));
  token = hex;
  return true;
}

// Polls waitpid without blocking every 2 ms until the deadline. Once reaped, the status is cached
// in exitStatus_, so later calls return it without calling waitpid again. A signal death maps to
// 128 plus the signal, e.g. SIGKILL gives 137.
std::optional<int> AppProcess::waitExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exitStatus_) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return exitStatus_;
}

// A zero timeout makes waitExit check exactly once; true while the child has not been reaped.
bool AppProcess::running() { return !waitExit(std::chrono::milliseconds(0)); }

// Switches the pipe to non-blocking and reads until it is empty or closed, so this returns what
// has arrived so far without waiting; the flag stays set for later calls.
std::string AppProcess::standardError() {
  std::string text;
  char chunk[4096];
  int flags = fcntl(stderrFd_, F_GETFL);
  fcntl(stderrFd_, F_SETFL, flags | O_NONBLOCK);
  ssize_t got;
  while ((got = read(stderrFd_, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
  return text;
}

std::string AppProcess::browserCalls() const { return readAll(home_ / "browser-calls"); }
std::string AppProcess::browserDescriptors() const { return readAll(home_ / "browser-fds"); }

// Parses the number after name and a colon in /proc/<pid>/status, stol skipping leading spaces and
// stopping at the unit, e.g. VmRSS:  1234 kB gives 1234; -1 if the line or the file is absent, as
// after the child was reaped.
long AppProcess::statusField(const std::string& name) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

long AppProcess::residentKiB() const { return statusField("VmRSS"); }
long AppProcess::peakResidentKiB() const { return statusField("VmHWM"); }

}  // namespace k31::blackbox
