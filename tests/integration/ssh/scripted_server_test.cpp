/*
 * Starts a scripted Python SSH server once for the whole suite and checks how the client handles
 * its unusual answers. These include refused channel and global requests, a refused exec, a
 * session closed without an answer, an exit signal carrying a message, a missing exit status and a
 * refused session. The server prints a ready line on its standard output once it listens, and
 * suite setup blocks on that line before any test dials. Each test dials its own connection with a
 * fresh known_hosts file in its own TestFolder.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "netzwerk/ssh/controller_connection.h"
#include "test_controller.h"
#include "test_folder.h"

extern char** environ;

namespace k31::netzwerk {
namespace {

constexpr const char* serverAddress = "127.0.0.8";
// The account the scripted server accepts; it is handed to the server on its command line.
const ServiceAccount serverAccount{"peer", "peer-geheim"};

// The answers that OpenSSH's sshd never gives, from scripted_server.py on 127.0.0.8:22.
class ScriptedServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    int output[2];
    // The pipe captures the server's standard output so setup can wait for the ready line.
    ASSERT_EQ(pipe(output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // The child closes the read end so only the parent holds it.
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::string python = "/usr/bin/python3";
    std::string script = K31_SCRIPTED_SERVER;
    std::string address = serverAddress;
    char* argv[] = {python.data(),
                    script.data(),
                    address.data(),
                    const_cast<char*>(serverAccount.user.c_str()),
                    const_cast<char*>(serverAccount.password.c_str()),
                    nullptr};
    int failed = posix_spawn(&server, python.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end; if the server exits without printing, read then returns 0
    // instead of blocking forever.
    close(output[1]);
    ASSERT_EQ(failed, 0);
    // Reads one byte at a time up to the first newline or end of file, so only the first line is
    // compared.
    std::string ready;
    char byte = 0;
    while (!ready.ends_with('\n') && read(output[0], &byte, 1) == 1) ready.push_back(byte);
    close(output[0]);
    ASSERT_EQ(ready, "ready\n") << "scripted_server.py did not start (port 22 on 127.0.0.8 taken?)";
  }

  static void TearDownTestSuite() {
    // Only a positive pid is signalled and reaped.
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
  }

  void SetUp() override {
    ASSERT_GT(server, 0);
    // A known_hosts path in the test's own folder, so no host key stored by another test is
    // present.
    access = makeControllerAccess(serverAccount, folder / "known_hosts");
    Result<std::unique_ptr<Connection>> dialled = dial(serverAddress, *access);
    ASSERT_TRUE(dialled) << dialled.error().message;
    connection = std::move(*dialled);
  }

  static pid_t server;
  TestFolder folder;
  std::shared_ptr<ControllerAccess> access;
  std::unique_ptr<Connection> connection;
};

// Shared by every test in the suite; set once by SetUpTestSuite.
pid_t ScriptedServerTest::server = 0;

TEST_F(ScriptedServerTest, ChannelsAndRequestsFromTheServerAreRefused) {
  // The server's "report" command prints how the client answered the channel open and the global
  // request the server sent it.
  RunOutcome report = run(*connection, "report");
  EXPECT_FALSE(report.error);
  // Reason 1, administratively prohibited: the only refusal libssh can send.
  EXPECT_EQ(report.output, "channel refused: 1 'Administratively prohibited'\nglobal request refused\n");
}

TEST_F(ScriptedServerTest, ServerAnswersBecomeTheClientsTexts) {
  struct Case {
    const char* reason;
    const char* command;
    std::string output;
    std::string error;
  };
  // Each expected text ends in a blank because the server sends no standard error.
  const Case cases[] = {
      {"exec refused", "refuse", "", "refuse: ssh: command refuse failed "},
      {"session closed instead of an answer", "close-unanswered", "",
       "close-unanswered: ssh: command close-unanswered failed "},
      {"signal with a message", "signal", "",
       "signal: Process exited with status 137 from signal KILL. Reason was: vom Test beendet "},
      {"neither status nor signal", "no-status", "partial",
       "no-status: wait: remote command exited without exit status or exit signal "},
  };
  for (const Case& c : cases) {
    RunOutcome outcome = run(*connection, c.command);
    EXPECT_EQ(outcome.output, c.output) << c.reason;
    ASSERT_TRUE(outcome.error) << c.reason;
    EXPECT_EQ(outcome.error->message, c.error) << c.reason;
  }
}

TEST_F(ScriptedServerTest, RefusedSessionIsReportedAsTheClientSaysIt) {
  // "busy" makes the server refuse the next session open; that refusal is reported with the client
  // library's own text and no command prefix, and the session after it succeeds.
  ASSERT_FALSE(run(*connection, "busy").error);
  RunOutcome refused = run(*connection, "true");
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->message, "ssh: rejected: resource shortage ()");
  EXPECT_FALSE(run(*connection, "true").error) << "the connection serves on";
}

}  // namespace
}  // namespace k31::netzwerk
