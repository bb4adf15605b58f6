// One load's worth of SSH work against the test controller (connect, log in, test and read
// both files, close), timed for this program's client and for OpenSSH's ssh sharing one
// ControlMaster connection, whose start-up is counted too.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "netzwerk/ssh/controller_connection.h"
#include "netzwerk/ssh/remote_files.h"
#include "test_controller.h"

// Lets posix_spawnp hand this process's environment, with the SSH_ASKPASS variables set in main,
// to each ssh child.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using k31::netzwerk::configPath;
using k31::netzwerk::dnsPath;

// An even count of timed rounds, so median averages the 10th and 11th smallest of the 20 times.
constexpr int rounds = 20;
const std::string host = "127.0.0.1";

// Both clients run these four commands, in this order, as separate remote commands.
const std::vector<std::string> commands = {"test -f " + std::string(configPath),
                                           "cat " + std::string(configPath),
                                           "test -f " + std::string(dnsPath), "cat " + std::string(dnsPath)};

// Sorts its own copy. For 20 values it averages sorted indices 10 and 9; for an odd count both
// indices name the middle one. The list must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return (values[values.size() / 2] + values[(values.size() - 1) / 2]) / 2;
}

// Runs a program with its output read to the end, as a caller of ssh would; its chatter on
// standard error is dropped.
int spawn(const std::vector<std::string>& arguments) {
  // Carries the child's standard output; spawn returns -1 at once if the pipe cannot be made.
  int output[2];
  if (pipe(output) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end, or the read loop would never see end of file.
  close(output[1]);
  char buffer[65536];
  // The output is discarded; draining it keeps the child from stalling on a full pipe.
  while (read(output[0], buffer, sizeof buffer) > 0) {
  }
  close(output[0]);
  int status = 0;
  // A failed spawn, a failed wait or a child ended by a signal gives -1; otherwise the result is
  // the child's exit status.
  if (failed != 0 || waitpid(child, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Any failure ends the program with status 1 rather than returning a partial time.
double oursOnce(k31::netzwerk::ControllerAccess& access) {
  Clock::time_point start = Clock::now();
  auto connection = k31::netzwerk::dial(host, access);
  if (!connection) {
    std::fprintf(stderr, "dial: %s\n", connection.error().message.c_str());
    std::exit(1);
  }
  for (const std::string& command : commands) {
    if (run(**connection, command).error) {
      std::fprintf(stderr, "run failed: %s\n", command.c_str());
      std::exit(1);
    }
  }
  // Drops the connection before the clock is read, so closing it is measured too.
  connection->reset();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double openSshOnce(const std::filesystem::path& folder, const std::string& user) {
  const std::string control = (folder / "control").string();
  // No config file, host keys accepted into folder/kh, and password as the only method, so the
  // askpass helper set up in main answers the login.
  const std::vector<std::string> options = {"-F", "/dev/null",
                                            "-o", "LogLevel=ERROR",
                                            "-o", "StrictHostKeyChecking=no",
                                            "-o", "UserKnownHostsFile=" + (folder / "kh").string(),
                                            "-o", "GlobalKnownHostsFile=/dev/null",
                                            "-o", "PubkeyAuthentication=no",
                                            "-o", "PreferredAuthentications=password",
                                            "-S", control,
                                            "-l", user};
  auto ssh = [&](std::vector<std::string> head, std::vector<std::string> tail) {
    std::vector<std::string> arguments = {"ssh"};
    arguments.insert(arguments.end(), head.begin(), head.end());
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    return spawn(arguments);
  };
  Clock::time_point start = Clock::now();
  // -M makes this the master, -f sends it to the background after login, -N runs no command; only
  // this step's failure ends the program.
  if (ssh({"-M", "-f", "-N"}, {host}) != 0) {
    std::fprintf(stderr, "ssh master did not start\n");
    std::exit(1);
  }
  // The exit statuses of these clients and of the -O exit call are not checked.
  for (const std::string& command : commands) ssh({}, {host, command});
  ssh({"-O", "exit"}, {host});
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  if (!k31::testing::insideTestNamespace()) {
    std::fprintf(stderr,
                 "The test controller does not answer; run inside its namespace (ip netns exec k31ctl).\n");
    return 1;
  }
  k31::testing::TestAccount account = k31::testing::testAccount();
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("k31-ssh-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);

  // OpenSSH reads the password from this helper instead of a terminal.
  std::filesystem::path askpass = folder / "askpass";
  // The script holds no password; it prints the one exported in K31_BENCH_PASSWORD.
  std::ofstream(askpass) << "#!/bin/sh\nprintf '%s\\n' \"$K31_BENCH_PASSWORD\"\n";
  std::filesystem::permissions(askpass, std::filesystem::perms::owner_all);
  setenv("SSH_ASKPASS", askpass.c_str(), 1);
  // force makes ssh use the helper even when a terminal is present.
  setenv("SSH_ASKPASS_REQUIRE", "force", 1);
  setenv("K31_BENCH_PASSWORD", account.password.c_str(), 1);

  auto access = k31::netzwerk::makeControllerAccess(
      k31::netzwerk::ServiceAccount{account.user, account.password}, folder / "known_hosts");
  // An untimed warm-up for each client, so the first runs, made while the fresh folder holds no
  // known-hosts files yet, are not measured.
  oursOnce(*access);
  openSshOnce(folder, account.user);
  std::vector<double> ours, openSsh;
  // Alternating the clients within each round lets drifts in machine load touch both series alike.
  for (int i = 0; i < rounds; ++i) {
    ours.push_back(oursOnce(*access));
    openSsh.push_back(openSshOnce(folder, account.user));
  }
  std::filesystem::remove_all(folder);

  double oursMedian = median(ours), openSshMedian = median(openSsh);
  std::printf("dial + test -f + cat config + test -f + cat dns + close, median of %d:\n", rounds);
  std::printf("  this program (libssh):          %7.1f ms\n", oursMedian);
  std::printf("  OpenSSH ssh with ControlMaster: %7.1f ms\n", openSshMedian);
  std::printf("  ratio this program / OpenSSH:   %7.2f\n", oursMedian / openSshMedian);
  // Returns 0 only when this program's median is not above OpenSSH's, so the run doubles as a
  // verdict.
  return oursMedian <= openSshMedian ? 0 : 1;
}
