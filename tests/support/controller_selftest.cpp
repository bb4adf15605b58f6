// Checks the test controller itself with OpenSSH's client and a paramiko client, so that the
// integration tests of the program can trust what it does.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "process.h"
#include "test_controller.h"

namespace k31::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The folder path as commands on the controller see it; hostPath maps names to the same folder on
// the host side.
const std::string networkDir = "/boot/Tevrane/Network";

// The original content of a controller file, which is compared after reset.
std::string fixture(const std::string& name) {
  return readHostFile(std::string(K31_CONTROLLER_FIXTURES) + "/" + name);
}

// 0 when the TCP connection is made, otherwise the connect error; ETIMEDOUT when nothing
// answered within the limit.
int connectOutcome(const char* address, std::chrono::milliseconds limit) {
  // A non-blocking socket makes connect return EINPROGRESS, so the limit applies through poll
  // instead of the kernel's own connect timeout.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(22);
  inet_pton(AF_INET, address, &target.sin_addr);
  int outcome = 0;
  if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    outcome = errno;
    if (outcome == EINPROGRESS) {
      pollfd watch{fd, POLLOUT, 0};
      // poll returns 1 once connect has finished either way, and SO_ERROR then holds 0 or the
      // error, for example ECONNREFUSED; a poll timeout or error counts as ETIMEDOUT.
      if (poll(&watch, 1, static_cast<int>(limit.count())) == 1) {
        socklen_t size = sizeof outcome;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &outcome, &size);
      } else {
        outcome = ETIMEDOUT;
      }
    }
  }
  close(fd);
  return outcome;
}

class ControllerSelfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests only work inside the test namespace that serves the controller addresses.
    ASSERT_TRUE(insideTestNamespace()) << testNamespaceHint();
    // Resetting for each test keeps switches, faults and files from a previous test from carrying
    // over.
    controller("reset");
    account_ = testAccount();
  }

  // OpenSSH's client, logging in with the password through sshpass; no user configuration,
  // no key files. Options given first win over the defaults here.
  ProcessResult ssh(const std::string& host, const std::string& command, std::string_view input = {},
                    const std::vector<std::string>& options = {}, std::chrono::milliseconds limit = 20s) {
    // -e makes sshpass read the password from SSHPASS, which is passed below; -F /dev/null leaves
    // out any user configuration.
    std::vector<std::string> argv = {"sshpass", "-e", "ssh", "-F", "/dev/null"};
    // ssh keeps the first value given for an option, so caller options placed here override the
    // defaults that follow, for example StrictHostKeyChecking=yes.
    argv.insert(argv.end(), options.begin(), options.end());
    // Host keys are neither checked nor stored, so the two controllers' keys never block a login;
    // one password prompt makes a wrong password fail at once.
    for (const char* option :
         {"UserKnownHostsFile=/dev/null", "GlobalKnownHostsFile=/dev/null", "StrictHostKeyChecking=no",
          "PubkeyAuthentication=no", "IdentityAgent=none", "NumberOfPasswordPrompts=1", "ConnectTimeout=5"}) {
      argv.insert(argv.end(), {"-o", option});
    }
    argv.insert(argv.end(), {account_.user + "@" + host, command});
    return runProcess(argv, input, limit, {"SSHPASS=" + account_.password});
  }

  // Runs the keyboard-interactive client against its server, with the password taken from the
  // environment.
  ProcessResult kbdint(const std::string& password, const std::string& command, std::string_view input = {}) {
    return runProcess({K31_KBDINT_CLIENT, "127.0.0.5", account_.user, "-", command}, input, 20s,
                      {"K31_SSH_PASSWORD=" + password});
  }

  static std::string hostKey(const std::string& host) {
    // ssh-keyscan prints the host, the key type and the key; cutting at the first blank leaves
    // type and key, which can be compared or used after a host name in a known_hosts line.
    auto scan = runProcess({"ssh-keyscan", "-t", "ed25519", host}, {}, 10s);
    auto blank = scan.out.find(' ');
    return blank == std::string::npos ? "" : scan.out.substr(blank + 1);
  }

  static std::string hostPath(const std::string& name) { return controllerPath("network-dir") + "/" + name; }

  TestAccount account_;
};

TEST_F(ControllerSelfTest, BothControllersAcceptTheAccountAndShowDifferentHostKeys) {
  for (const char* host : {"127.0.0.1", "127.0.0.2"}) {
    auto result = ssh(host, "echo logged in");
    EXPECT_EQ(result.exitCode, 0) << host << ": " << result.err;
    EXPECT_EQ(result.out, "logged in\n") << host;
  }
  std::string a = hostKey("127.0.0.1");
  std::string b = hostKey("127.0.0.2");
  EXPECT_NE(a, "");
  EXPECT_NE(b, "");
  // The two keys must differ so that a client that checks host keys can tell the controllers
  // apart.
  EXPECT_NE(a, b);
}

TEST_F(ControllerSelfTest, AddressesAnswerTheirOwnWay) {
  struct Case {
    const char* why;
    const char* address;
    int outcome;
  };
  const Case cases[] = {
      {"controller A listens", "127.0.0.1", 0},
      {"controller B listens", "127.0.0.2", 0},
      {"nothing listens on 127.0.0.3, so the attempt is refused", "127.0.0.3", ECONNREFUSED},
      {"127.0.0.4 drops every attempt without an answer", "127.0.0.4", ETIMEDOUT},
      {"the keyboard-interactive server listens", "127.0.0.5", 0},
  };
  for (const auto& c : cases) {
    // 1500 ms is enough for the silent address to run into ETIMEDOUT.
    EXPECT_EQ(connectOutcome(c.address, 1500ms), c.outcome) << c.why;
  }
}

TEST_F(ControllerSelfTest, KeyboardInteractiveServerAsksForThePasswordTwiceInOneRequest) {
  auto login = kbdint(account_.password, "cat " + networkDir + "/dns");
  EXPECT_EQ(login.exitCode, 0) << login.err;
  // The client reports on standard error how many prompts came in one request; both must be
  // answered with the password.
  EXPECT_NE(login.err.find("prompts=2\n"), std::string::npos) << login.err;
  EXPECT_EQ(login.out, fixture("dns"));

  auto wrong = kbdint(account_.password + "x", "true");
  // 3 is the exit code the client gives for a failed login.
  EXPECT_EQ(wrong.exitCode, 3) << wrong.err;

  // Ten bytes including CR, NUL and 0xff, checking that standard input passes through this client
  // unchanged.
  std::string bytes("A\r\nB\0C\xff\n\r", 10);
  auto write = kbdint(account_.password, "cat > " + networkDir + "/kbdint.new", bytes);
  EXPECT_EQ(write.exitCode, 0) << write.err;
  EXPECT_EQ(readHostFile(hostPath("kbdint.new")), bytes);
}

TEST_F(ControllerSelfTest, CommandLogHoldsEveryCommandTextInOrder) {
  // Commands go to both controllers and include a detached job; all must appear in the one shared
  // log in the order sent.
  const std::vector<std::pair<const char*, std::string>> commands = {
      {"127.0.0.1", "test -f " + networkDir + "/config"},
      {"127.0.0.1", "cat " + networkDir + "/config"},
      {"127.0.0.2", "cp " + networkDir + "/config " + networkDir + "/config.bak_20250131_235959"},
      {"127.0.0.1", "nohup sh -c 'sleep 0; true' >/dev/null 2>&1 &"},
  };
  std::string expected;
  for (const auto& [host, command] : commands) {
    EXPECT_EQ(ssh(host, command).exitCode, 0) << command;
    expected += command + "\n";
  }
  EXPECT_EQ(readHostFile(controllerPath("command-log")), expected);
}

TEST_F(ControllerSelfTest, FaultRulesChangeHowMatchingCommandsRun) {
  struct Case {
    const char* why;
    std::vector<std::pair<const char*, const char*>> rules;
    int exitCode;
    const char* inStderr;
    const char* out;  // nullptr: not checked
    bool commandRan;
  };
  // fail and signal stop the command before it runs; the cut actions differ only in whether it
  // ran, and output is not checked once the connection is cut. A prefix matches only at the start
  // of the command, and the first matching rule wins.
  const Case cases[] = {
      {"fail ends with status 1 and a message, without running the command",
       {{"fail", "cp "}},
       1,
       "k31 test controller: injected failure",
       "",
       false},
      {"signal ends the command by a signal, reported as exit-signal",
       {{"signal", "cp "}},
       255,
       "rtype exit-signal",
       "",
       false},
      {"cut-before cuts the connection before the command runs",
       {{"cut-before", "cp "}},
       255,
       "closed by remote host",
       nullptr,
       false},
      {"cut-after runs the command, then cuts the connection",
       {{"cut-after", "cp "}},
       255,
       "closed by remote host",
       nullptr,
       true},
      {"garble appends one byte to the output", {{"garble", "cp "}}, 0, "", "copied\n~", true},
      {"a rule for another prefix leaves the command alone", {{"fail", "mv "}}, 0, "", "copied\n", true},
      {"a prefix only matches at the start of the text", {{"fail", "config"}}, 0, "", "copied\n", true},
      {"the first matching rule decides", {{"garble", "cp /boot"}, {"fail", "cp"}}, 0, "", "copied\n~", true},
  };
  // The command creates the copy and then echoes, so the existence of the copy shows whether it
  // ran.
  const std::string command = "cp " + networkDir + "/config " + networkDir + "/copy && echo copied";
  for (const auto& c : cases) {
    controller("reset");
    for (const auto& [action, prefix] : c.rules) controllerFault(action, prefix);
    // At DEBUG1, ssh writes the received request types, such as exit-signal, to standard error.
    auto result = ssh("127.0.0.1", command, {}, {"-o", "LogLevel=DEBUG1"});
    EXPECT_EQ(result.exitCode, c.exitCode) << c.why << "\n" << result.err;
    EXPECT_NE(result.err.find(c.inStderr), std::string::npos) << c.why << "\n" << result.err;
    if (c.out != nullptr) {
      EXPECT_EQ(result.out, c.out) << c.why;
    }
    EXPECT_EQ(std::filesystem::exists(hostPath("copy")), c.commandRan) << c.why;
    // The command is logged even when a fault stops it from running.
    EXPECT_EQ(readHostFile(controllerPath("command-log")), command + "\n") << c.why;
  }
}

TEST_F(ControllerSelfTest, HangDelaysTheCommandTwentySecondsAndResetEndsIt) {
  controllerFault("hang", "touch ");
  // The client gives up after 3 s, long before the hang ends, so the command is abandoned and its
  // file is not yet created.
  auto abandoned = ssh("127.0.0.1", "touch " + networkDir + "/abandoned", {}, {}, 3s);
  EXPECT_TRUE(abandoned.timedOut);
  EXPECT_FALSE(std::filesystem::exists(hostPath("abandoned")));
  // Reset while the abandoned command is still waiting.
  controller("reset");

  controllerFault("hang", "touch ");
  auto start = Clock::now();
  auto waited = ssh("127.0.0.1", "touch " + networkDir + "/waited", {}, {}, 40s);
  EXPECT_EQ(waited.exitCode, 0) << waited.err;
  // At least 19 s shows the twenty-second delay was served before the command ran.
  EXPECT_GE(Clock::now() - start, 19s);
  EXPECT_TRUE(std::filesystem::exists(hostPath("waited")));
  // The command abandoned before the reset must never run, even after its delay would have passed.
  EXPECT_FALSE(std::filesystem::exists(hostPath("abandoned"))) << "reset must end a hung command";
}

TEST_F(ControllerSelfTest, DetachedRebootIsRecordedAfterTheSessionEnded) {
  auto start = Clock::now();
  // The job runs detached in the background, so the session ends at once and the reboot follows
  // three seconds later.
  auto result = ssh("127.0.0.1", "nohup sh -c 'sleep 3; reboot' >/dev/null 2>&1 &");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_LT(Clock::now() - start, 3s) << "the session must not wait for the background job";
  // Right after the session, no reboot has been recorded yet.
  EXPECT_EQ(readHostFile(controllerPath("reboot-log")), "");

  std::string record;
  // Polls every 100 ms for up to 10 s until the delayed reboot is recorded.
  for (auto until = Clock::now() + 10s; record.empty() && Clock::now() < until;) {
    std::this_thread::sleep_for(100ms);
    record = readHostFile(controllerPath("reboot-log"));
  }
  EXPECT_EQ(record, "reboot\n");
}

TEST_F(ControllerSelfTest, SwitchesTakeEffectOnControllerAAndUnsetUndoesThem) {
  std::string knownHosts = ::testing::TempDir() + "k31-controller-known-hosts";
  // known_hosts holding A's current key, used by strictKey so that changed-host-key makes
  // verification fail.
  writeHostFile(knownHosts, "127.0.0.1 " + hostKey("127.0.0.1"));
  // Restricts the client to two key exchange methods; with no-common-kex set, the server offers
  // none of them.
  const std::vector<std::string> noKexOverlap = {
      "-o", "KexAlgorithms=curve25519-sha256,diffie-hellman-group14-sha256"};
  const std::vector<std::string> strictKey = {"-o", "StrictHostKeyChecking=yes", "-o",
                                              "UserKnownHostsFile=" + knownHosts};
  const std::string config = networkDir + "/config";
  const std::string readConfig = "test -f " + config + " && cat " + config;
  struct Case {
    const char* switchName;
    std::string probe;  // fails while the switch is set, succeeds once it is unset
    std::vector<std::string> options;
    const char* inStderr;
    bool sharedWithB;  // the chroot is shared; sshd settings are A's alone
  };
  // File switches change the shared folder, so B fails too; sshd switches affect A only.
  const Case cases[] = {
      {"wrong-password", "true", {}, "", false},
      {"pubkey-only", "true", {}, "Permission denied (publickey)", false},
      {"no-common-kex", "true", noKexOverlap, "no matching key exchange method", false},
      {"max-sessions-0", "true", {}, "open failed: connect failed", false},
      {"changed-host-key", "true", strictKey, "Host key verification failed", false},
      {"config-missing", "cat " + config, {}, "No such file or directory", true},
      {"config-unreadable", readConfig, {}, "Permission denied", true},
      {"config-directory", readConfig, {}, "", true},
      {"network-readonly", "cat > " + config + ".new", {}, "Permission denied", true},
  };
  for (const auto& c : cases) {
    controller(std::string("set ") + c.switchName);
    // "x" is the standard input for the network-readonly probe that writes config.new; the other
    // probes ignore it.
    auto on = ssh("127.0.0.1", c.probe, "x", c.options);
    EXPECT_NE(on.exitCode, 0) << c.switchName;
    EXPECT_NE(on.err.find(c.inStderr), std::string::npos) << c.switchName << "\n" << on.err;
    // config-directory turns config into a directory; test -f then fails silently, which is why
    // inStderr is empty.
    if (std::string_view(c.switchName) == "config-directory") {
      EXPECT_TRUE(std::filesystem::is_directory(controllerPath("config")));
    }
    auto onB = ssh("127.0.0.2", c.probe, "x");
    // B is probed without options, because strictKey's known_hosts holds only A's key.
    EXPECT_EQ(onB.exitCode != 0, c.sharedWithB) << c.switchName << " on B\n" << onB.err;

    controller(std::string("unset ") + c.switchName);
    auto off = ssh("127.0.0.1", c.probe, "x", c.options);
    EXPECT_EQ(off.exitCode, 0) << c.switchName << " unset\n" << off.err;
  }
}

TEST_F(ControllerSelfTest, ResetRestoresFilesSwitchesFaultsAndLogs) {
  std::string keyBefore = hostKey("127.0.0.1");
  // Leaves a reboot record, overwrites dns and adds a stray config.new, all of which reset must
  // undo.
  EXPECT_EQ(
      ssh("127.0.0.1", "reboot; echo junk > " + networkDir + "/dns; touch " + networkDir + "/config.new")
          .exitCode,
      0);
  for (const char* switchName :
       {"wrong-password", "changed-host-key", "config-directory", "network-readonly"}) {
    controller(std::string("set ") + switchName);
  }
  // An empty prefix matches every command.
  controllerFault("fail", "");

  controller("reset");

  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(controllerPath("network-dir"))) {
    files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  // Only config and dns may remain, and config must be a plain file again.
  EXPECT_EQ(files, (std::vector<std::string>{"config", "dns"}));
  EXPECT_EQ(readHostFile(controllerPath("config")), fixture("config"));
  EXPECT_EQ(readHostFile(controllerPath("dns")), fixture("dns"));
  EXPECT_EQ(readHostFile(controllerPath("reboot-log")), "");
  EXPECT_EQ(readHostFile(controllerPath("command-log")), "");

  // After reset the folder is writable, no fault applies and the password is accepted again.
  auto after = ssh("127.0.0.1", "touch " + networkDir + "/new && echo ok");
  EXPECT_EQ(after.exitCode, 0) << after.err;
  EXPECT_EQ(after.out, "ok\n");
  // Reset restores A's original host key after changed-host-key.
  EXPECT_EQ(hostKey("127.0.0.1"), keyBefore);
}

TEST_F(ControllerSelfTest, WrittenBytesArriveUnchangedAndReadBackUnchanged) {
  // 17 bytes with CR LF, a bare LF, NUL and a trailing CR, followed by every byte value and then
  // 0xff, 0xfe and CR LF.
  std::string bytes = std::string("eins\r\nzwei\n\0drei\r", 17);
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  bytes += "\xff\xfe\r\n";

  // The file is checked on the host side, so any change on the way in shows up before the read
  // back.
  auto write = ssh("127.0.0.1", "cat > " + networkDir + "/config.new", bytes);
  EXPECT_EQ(write.exitCode, 0) << write.err;
  EXPECT_EQ(readHostFile(hostPath("config.new")), bytes);

  auto read = ssh("127.0.0.1", "cat " + networkDir + "/config.new");
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(read.out, bytes);
}

}  // namespace
}  // namespace k31::testing
